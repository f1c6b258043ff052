// Contacts: every touch the program's own geometry finds between a bike, its
// rider and the world reaches the rigid-body engine here, as a one-step joint
// in ode_contacts (or, between two riders' spheres, as a clamped penalty
// force). Tyres are tori tested against the terrain's triangles; everything
// else is a list of spheres (a shape) tested against the terrain, against
// another shape, or against a tyre.
#pragma once

#include <ode/ode.h>

#include <vector>

struct terrain;
struct shape;
struct shape_sphere;
struct wheel_contact;
struct contact_report;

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
    int soft_only;        // 1: soft ERP and CFM alone, without the friction approximation
    dJointFeedback* feedback;  // where the joint reports its forces, or null
};

// Spring and damper of sphere contacts against the terrain.
constexpr float contact_sphere_spring = 2500;
constexpr float contact_sphere_damping = 250;
// The tyre as an obstacle for shapes: its stiffness at full compression.
constexpr float contact_tyre_spring_max = 25000;
constexpr float contact_tyre_damping_max = 2500;
// Largest penalty force between two spheres, pounds-force.
constexpr float contact_penalty_limit = 1000;

// Sphere-against-sphere modes: test only, one contact joint; any other value
// applies a penalty force (the passes use contact_mode_penalty).
constexpr int contact_mode_test = -1;
constexpr int contact_mode_joint = 0;
constexpr int contact_mode_penalty = 1;

// Turns a spring and damper into the soft ERP and CFM of one step sim_dt.
void contact_soft_params(float kp, float kd, float* erp, float* cfm);
// Creates the contact joint in ode_world / ode_contacts between first and second
// (null for the static world) and returns it; null when the contact holds a
// value that is not finite, and while the calling thread logs its contacts.
dJointID contact_make(dBodyID first, dBodyID second, const contact_spec* spec);

// Contact joints held back: a collision test run off the main thread logs the
// joints it would make, and the main thread makes them afterwards in order.
struct contact_logged {
    dBodyID first, second;
    dContact contact;
    dJointFeedback* feedback;
};
struct contact_log {
    std::vector<contact_logged> joints;
};
// From now on contact_make on this thread appends to log instead of making the
// joint; null makes joints again.
void contact_log_start(contact_log* log);
// Makes the logged joints, in the order they were logged, and empties the log.
void contact_log_commit(contact_log* log);

// ---- tyres on the terrain ----

// The tyre's spring and damper at this depth: they stiffen with the cube of
// the squash s = min(depth / minor_radius, 1).
void contact_tyre_spring(float depth, float minor_radius, float* kp, float* kd);
// Friction coefficient of tile type `type` at the squared slip speed q,
// interpolated linearly in the squared speed between the type's points.
float contact_tile_friction(const terrain* t, int type, float q);
// The k-th index (k = 0 ... n - 1) of a walk over n indices from the middle
// outward: middle, middle + 1, middle - 1, middle + 2, ...
inline int contact_search_index(int k, int n)
{
    const int m = (n - 1) / 2;
    return (k % 2 == 0) ? m - k / 2 : m + 1 + (k - 1) / 2;
}
// The deepest contact of the wheel's tyre torus with the terrain triangles
// under it: 1 with point, normal (never pointing down) and depth, 0 when
// nothing touches (outputs untouched).
int contact_wheel_deepest(const terrain* t, const wheel_contact* wc, float point[3], float normal[3], float* depth);
// The first contact found searching the wheel's cells from the middle outward
// with the face-only kernel (for particle effects); 1 or 0 as above.
int contact_wheel_first_hit(const terrain* t, const wheel_contact* wc, float point[3], float normal[3], float* depth);
// The tyre's contact of this tick: 1 when it touches (contact joint with its
// feedback in wc, rolling drag applied, wc's contact filled); 0 when not
// (only wc's depth set to 0). grip scales the tile friction.
int contact_wheel_terrain(const terrain* t, wheel_contact* wc, float grip);

// ---- spheres and shapes ----

// The deepest penetration of the sphere into the terrain triangles near it: 1
// with point, normal and depth, 0 when none (outputs untouched).
int contact_sphere_deepest(const terrain* t, const float centre[3], float radius, float point[3], float normal[3],
                           float* depth);
// 1 when the sphere touches the terrain; with a body, one contact joint too.
int contact_sphere_terrain(const terrain* t, const float centre[3], float radius, float friction, dBodyID body);
// As contact_sphere_terrain, with the first friction direction across
// `direction` and friction2 in the second (both dropped when direction is
// along the normal).
int contact_sphere_terrain_dir(const terrain* t, const float centre[3], float radius, float friction, float friction2,
                               const float direction[3], dBodyID body);
// 1 when spheres a and b overlap (centres as given); by mode nothing more, one
// joint (b's body first) or a penalty force on both bodies. Either body may be
// null; with a report, the contact is written into it. Spheres with equal
// centres have no normal and make no contact.
int contact_sphere_pair(const shape_sphere* a, dBodyID body_a, const shape_sphere* b, dBodyID body_b, int mode,
                        contact_report* report);
// Places both shape instances (position, rotation as three rows) and tests
// every sphere of a against every sphere of b: 1 when any pair overlaps.
int contact_shape_shape(shape* a, dBodyID body_a, const float position_a[3], const float rotation_a[9], shape* b,
                        dBodyID body_b, const float position_b[3], const float rotation_b[9], int mode);
// Places the shape and tests it against the wheel's tyre: 1 when any sphere
// overlaps it. When the tyre has no ground contact this tick, the deepest
// touch is copied into wc (its normal pointing from the tyre to the obstacle).
int contact_shape_wheel(shape* s, dBodyID body, const float position[3], const float rotation[9], wheel_contact* wc,
                        int mode);
// Places the shape and tests each sphere against the terrain: 1 when any
// touches; with a body, one contact joint per touching sphere.
int contact_shape_terrain(shape* s, dBodyID body, const float position[3], const float rotation[9], const terrain* t);

// What contact_shape_shape and contact_shape_wheel return, found without
// writing anything (the spheres are placed in this thread's scratch, nothing is
// made or copied), so that tests of one shape may run side by side.
int contact_shape_shape_touch(const shape* a, dBodyID body_a, const float position_a[3], const float rotation_a[9],
                              const shape* b, dBodyID body_b, const float position_b[3], const float rotation_b[9]);
int contact_shape_wheel_touch(const shape* s, dBodyID body, const float position[3], const float rotation[9],
                              const wheel_contact* wc);
