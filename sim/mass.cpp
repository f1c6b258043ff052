// Masses onto bodies without tripping ODE's fatal argument checks.
#include "sim/mass.h"

#include <cmath>

#include "platform/log.h"

void mass_snap_centre(dMass* mass)
{
    for (int i = 0; i < 3; i++)
        if (std::fabs(mass->c[i]) <= mass_centre_tolerance) mass->c[i] = 0;
}

int mass_set_body(dBodyID body, dMass* mass)
{
    if (!body) return 0;
    // This edits the caller's own mass, which keeps the snapped centre even when a later check
    // refuses it.
    mass_snap_centre(mass);
    // Comparing exactly with 0 works because rounding errors are already true zeros: 4e-10 arrives
    // as 0, 2e-9 is refused. A NaN centre escapes the snap but differs from 0, so it is refused
    // too.
    if (mass->c[0] != 0 || mass->c[1] != 0 || mass->c[2] != 0) {
        vorl_log("mass centre (%g %g %g) is off the body's origin; mass not set\n", (double)mass->c[0],
                 (double)mass->c[1], (double)mass->c[2]);
        return 0;
    }
    // NaN compares false with every limit, so a test like mass <= 0 would let it through.
    if (!std::isfinite(mass->mass)) {
        vorl_log("invalid mass %g; mass not set\n", (double)mass->mass);
        return 0;
    }
    // dMassCheck reports its reason through ODE's message handler.
    if (!dMassCheck(mass)) {
        vorl_log("invalid mass %g; mass not set\n", (double)mass->mass);
        return 0;
    }
    dBodySetMass(body, mass);
    return 1;
}
