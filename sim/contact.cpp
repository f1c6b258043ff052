// The one place contact joints are made.
#include "sim/contact.h"

#include <cmath>

#include "shell/sim_world.h"

void contact_soft_params(float kp, float kd, float* erp, float* cfm)
{
    const float h = (float)sim_dt;
    const float denominator = h * kp + kd;
    *erp = h * kp / denominator;
    *cfm = 1.0f / denominator;
}

static bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

dJointID contact_make(dBodyID first, dBodyID second, const contact_spec* spec)
{
    // A value that is not a number would spread through the whole world.
    if (!finite3(spec->point) || !finite3(spec->normal) || !std::isfinite(spec->depth)) return nullptr;
    if (spec->fdir1 && !finite3(spec->fdir1)) return nullptr;

    dContact contact{};
    float erp, cfm;
    contact_soft_params(spec->kp, spec->kd, &erp, &cfm);
    contact.surface.mode = dContactApprox1 | dContactSoftERP | dContactSoftCFM;
    contact.surface.mu = spec->mu;
    contact.surface.soft_erp = erp;
    contact.surface.soft_cfm = cfm;
    if (spec->use_mu2) {
        contact.surface.mode |= dContactMu2;
        contact.surface.mu2 = spec->mu2;
    }
    for (int i = 0; i < 3; i++) {
        contact.geom.pos[i] = spec->point[i];
        contact.geom.normal[i] = spec->normal[i];
    }
    contact.geom.depth = spec->depth;
    if (spec->fdir1) {
        contact.surface.mode |= dContactFDir1;
        for (int i = 0; i < 3; i++) contact.fdir1[i] = spec->fdir1[i];
    }
    dJointID joint = dJointCreateContact(ode_world, ode_contacts, &contact);
    dJointAttach(joint, first, second);
    return joint;
}
