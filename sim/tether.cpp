// Soft springs between bodies and the tethered feet of a crashed rider.
#include "sim/tether.h"

#include <cmath>

#include "resources/mathlib.h"
#include "sim/contact.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "terrain/height.h"
#include "terrain/terrain.h"

static void world_point(dBodyID body, const float p[3], float out[3])
{
    dVector3 w;
    dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
    for (int i = 0; i < 3; i++) out[i] = (float)w[i];
}

static void point_velocity(dBodyID body, const float p[3], float out[3])
{
    dVector3 v;
    dBodyGetPointVel(body, p[0], p[1], p[2], v);
    for (int i = 0; i < 3; i++) out[i] = (float)v[i];
}

// vel keeps its part across the unit direction n and takes target's along it.
static void replace_along(float vel[3], const float n[3], const float target[3])
{
    const float own = dot3(vel, n);
    const float theirs = dot3(target, n);
    for (int i = 0; i < 3; i++) vel[i] = vel[i] - own * n[i] + theirs * n[i];
}

// Height of a foot's rest above the ground, feet.
constexpr float foot_clearance = 0.25f;
// Share of a foot's velocity kept each tick (air and leg drag).
constexpr float foot_drag = 0.9375f;
// How fast dab_level falls back, per second.
constexpr float dab_level_fall = 4;

static void move_foot(rider* r, float pos[3], float vel[3], const float hip[3], float leg, const float p0[3],
                      const float down[3], float h)
{
    vel[1] -= 32 * h;
    const float ground = terrain_height_at(terrain_current, pos[0], pos[2]);
    if (pos[1] < ground + foot_clearance) {
        pos[1] = ground + foot_clearance;
        vel[0] = vel[1] = vel[2] = 0;
    }
    for (int i = 0; i < 3; i++) vel[i] *= foot_drag;
    tether_clamp_distance(r->rider_body, hip, leg, pos, vel);
    tether_clamp_plane(r->rider_body, p0, down, pos, vel);
}

dJointID spring_joint_between(dBodyID a, const float pa[3], dBodyID b, const float pb[3], float rest)
{
    float wa[3], wb[3];
    world_point(a, pa, wa);
    world_point(b, pb, wb);
    const float d[3] = {wb[0] - wa[0], wb[1] - wa[1], wb[2] - wa[2]};
    const float d2 = dot3(d, d);
    if (rest * rest >= d2) return nullptr;
    contact_spec spec{};
    for (int i = 0; i < 3; i++) {
        spec.point[i] = wa[i];
        // The difference itself, not its direction: the pull's stiffness
        // along the line scales with the stretch.
        spec.normal[i] = d[i];
    }
    spec.depth = std::sqrt(d2) - rest;
    spec.kp = spring_joint_spring;
    spec.kd = spring_joint_damping;
    spec.mu = 0;
    spec.soft_only = 1;
    return contact_make(a, b, &spec);
}

void tether_clamp_distance(dBodyID body, const float anchor[3], float radius, float pos[3], float vel[3])
{
    const float d[3] = {pos[0] - anchor[0], pos[1] - anchor[1], pos[2] - anchor[2]};
    const float d2 = dot3(d, d);
    if (radius * radius > d2) return;
    const float length = std::sqrt(d2);
    // A point exactly at the anchor of a sphere of no size has no direction.
    if (!(length > 0)) return;
    const float n[3] = {d[0] / length, d[1] / length, d[2] / length};
    for (int i = 0; i < 3; i++) pos[i] = anchor[i] + radius * n[i];
    float va[3];
    point_velocity(body, anchor, va);
    replace_along(vel, n, va);
}

void tether_clamp_plane(dBodyID body, const float p0[3], const float normal[3], float pos[3], float vel[3])
{
    const float q[3] = {pos[0] - p0[0], pos[1] - p0[1], pos[2] - p0[2]};
    const float r = dot3(q, normal);
    if (r >= 0) return;
    for (int i = 0; i < 3; i++) pos[i] -= r * normal[i];
    float vp[3];
    point_velocity(body, pos, vp);
    replace_along(vel, normal, vp);
}

float tether_dab_level_fallen(float level)
{
    level -= dab_level_fall * (float)sim_dt;
    return level > 0 ? level : 0;
}

void tether_update(rider* r)
{
    const float h = (float)sim_dt;
    r->dab_level = tether_dab_level_fallen(r->dab_level);
    if (r->crash_timer <= 0) return;

    for (int i = 0; i < 3; i++) {
        r->tether_a_pos[i] += r->tether_a_vel[i] * h;
        r->tether_b_pos[i] += r->tether_b_vel[i] * h;
    }
    const bike_type& b = r->bike;
    float hip_left[3], hip_right[3];
    world_point(r->rider_body, b.pose_hips[0], hip_left);
    world_point(r->rider_body, b.pose_hips[1], hip_right);
    const float leg = b.pose_leg_lengths[0] + b.pose_leg_lengths[1];
    dVector3 d;
    dBodyVectorToWorld(r->rider_body, 0, -1, 0, d);
    const float down[3] = {(float)d[0], (float)d[1], (float)d[2]};
    // One plane for both feet, a foot below the left hip.
    const float p0[3] = {hip_left[0] + down[0], hip_left[1] + down[1], hip_left[2] + down[2]};
    move_foot(r, r->tether_a_pos, r->tether_a_vel, hip_left, leg, p0, down, h);
    move_foot(r, r->tether_b_pos, r->tether_b_vel, hip_right, leg, p0, down, h);
}
