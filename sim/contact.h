// Contact joints: every touch the program's own geometry finds reaches the
// rigid-body engine through contact_make, as a one-step joint in ode_contacts.
#pragma once

#include <ode/ode.h>

// One contact as the collision code measured it (single precision).
struct contact_spec {
    float point[3];       // world contact point
    float normal[3];      // unit normal from the obstacle toward the first body
    float depth;          // penetration, > 0
    float kp;             // spring, pounds-force per foot
    float kd;             // damper, pounds-force per foot per second
    float mu;             // Coulomb friction (first direction)
    const float* fdir1;   // first friction direction, or null for none
    int use_mu2;          // 1: mu2 applies to the second direction
    float mu2;
};

// Turns a spring and damper into the soft ERP and CFM of one step sim_dt.
void contact_soft_params(float kp, float kd, float* erp, float* cfm);
// Creates the contact joint in ode_world / ode_contacts between first and second
// (null for the static world) and returns it; null when the contact holds a
// value that is not finite.
dJointID contact_make(dBodyID first, dBodyID second, const contact_spec* spec);
