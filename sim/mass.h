// Giving bodies their masses. ODE (as Debian builds it, with its checks on)
// aborts the process when a body's mass is invalid or its centre is not at the
// body's origin, and masses built from translated and rotated parts (wheel
// rings, fork legs, swingarm boxes) end a rounding error away from it. Every
// mass the simulation builds goes to its body through mass_set_body.
#pragma once

#include <ode/ode.h>

// Largest centre offset (feet, per axis) that counts as a rounding error.
constexpr double mass_centre_tolerance = 1e-9;

// Sets centre components within mass_centre_tolerance of zero to exactly zero.
void mass_snap_centre(dMass* mass);

// Snaps the centre, then sets the mass on the body. Returns 1 on success; 0
// (body unchanged, reason logged) when the body is null, the centre is really
// off the origin, or the mass fails ODE's own check.
int mass_set_body(dBodyID body, dMass* mass);
