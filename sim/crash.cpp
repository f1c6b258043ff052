// The crash test, the crash-timer stage and the recovery of a crashed rider.
#include "sim/crash.h"

#include <cmath>

#include "resources/mathlib.h"
#include "sim/body.h"
#include "sim/collide.h"
#include "sim/contact.h"
#include "sim/rider.h"
#include "sim/tether.h"
#include "sim/world.h"

// The rider's seat point in the frame body's coordinates.
static void seat_offset(const rider* r, float s[3])
{
    for (int i = 0; i < 3; i++) s[i] = r->bike.rider_position[i] - r->bike.frame_position[i];
}

// The rider's shape against one part's shape: one-step contact joints.
static void shape_against_rider(rider* r, shape* part, dBodyID part_body)
{
    if (!part || !part_body) return;
    float pa[3], ra[9], pb[3], rb[9];
    body_placement(part_body, pa, ra);
    body_placement(r->rider_body, pb, rb);
    contact_shape_shape(part, part_body, pa, ra, r->rider_shape, r->rider_body, pb, rb, contact_mode_joint);
}

static void remount(rider* r)
{
    float s[3];
    seat_offset(r, s);
    dVector3 seat;
    dBodyGetRelPointPos(r->frame_body, s[0], s[1], s[2], seat);
    dBodySetPosition(r->rider_body, seat[0], seat[1], seat[2]);
    dBodySetRotation(r->rider_body, dBodyGetRotation(r->frame_body));
    dJointAttach(r->rider_joint, r->rider_body, r->frame_body);
}

void rider_check_crash(rider* r)
{
    if (r->crash_timer != 0) return;
    const float h = (float)sim_dt;

    // Against the bike: the frame's own velocity at the rider's position, so
    // a fast ride that holds together never trips it.
    const dReal* p = dBodyGetPosition(r->rider_body);
    dVector3 frame_there;
    dBodyGetPointVel(r->frame_body, p[0], p[1], p[2], frame_there);
    float w[3], f[3];
    to_float(w, dBodyGetLinearVel(r->rider_body));
    to_float(f, frame_there);
    const float u[3] = {w[0] - f[0], w[1] - f[1], w[2] - f[2]};
    if (dot3(u, u) > crash_impact_speed_sq && r->crash_timer <= 0 && r->bump_timer >= 0) collide_crash_start(r);

    // Deceleration: the mean over the last four ticks, felt against gravity.
    const float* then = r->velocity_ring[sim_tick & 3];
    const float k = 0.25f / h;
    const float a[3] = {(w[0] - then[0]) * k, (w[1] - then[1]) * k + 32, (w[2] - then[2]) * k};
    if (dot3(a, a) > crash_deceleration_sq && r->crash_timer <= 0 && r->bump_timer >= 0) collide_crash_start(r);
}

void rider_crash_stage(rider* r)
{
    if (r->crash_timer <= 0) return;
    const bike_type& b = r->bike;
    float v[3];
    to_float(v, dBodyGetLinearVel(r->rider_body));
    if (dot3(v, v) >= crash_moving_speed_sq) {
        // The hands stay near the grips while the body tumbles.
        const float arm = (b.pose_arm_lengths[0] + b.pose_arm_lengths[1]) * 0.875f;
        for (int side = 0; side < 2; side++)
            spring_joint_between(r->rider_body, b.pose_shoulders[side], r->fork_upper_body, b.pose_grips[side], arm);
        // Knocked out: the middle of the hips stays within 8 ft of a point
        // 10 ft behind the bars.
        if (r->crash_timer > crash_knockout_until) {
            const float hips[3] = {0, b.pose_hips[1][1], b.pose_hips[1][2]};
            const float behind[3] = {0, b.pose_grips[1][1], b.pose_grips[1][2] + 10};
            spring_joint_between(r->rider_body, hips, r->fork_upper_body, behind, 8);
        }
        if (r->rider_shape) {
            shape_against_rider(r, r->frame_shape, r->frame_body);
            shape_against_rider(r, r->fork_upper_shape, r->fork_upper_body);
        }
    } else {
        r->crash_timer -= 1;
    }
    if (r->crash_timer <= crash_knockout_until) rider_crash_recovery(r);
    if (r->crash_timer == 0) remount(r);
}

float crash_recovery_rest(int32_t crash_timer)
{
    float k = (float)(crash_timer - 128) * 0.0026041667f;
    k = k < 0 ? 0 : (k > 1 ? 1 : k);
    return 5 * k;
}

void rider_crash_recovery(rider* r)
{
    const bike_type& b = r->bike;
    const float rest = crash_recovery_rest(r->crash_timer);
    float s[3];
    seat_offset(r, s);
    // The two upper springs also turn the rider body back to the frame's
    // orientation.
    const float origin[3] = {0, 0, 0};
    const float left[3] = {-5, 10, 0}, right[3] = {5, 10, 0};
    const float seat_left[3] = {s[0] - 5, s[1] + 10, s[2]};
    const float seat_right[3] = {s[0] + 5, s[1] + 10, s[2]};
    spring_joint_between(r->frame_body, s, r->rider_body, origin, rest);
    spring_joint_between(r->frame_body, seat_left, r->rider_body, left, rest);
    spring_joint_between(r->frame_body, seat_right, r->rider_body, right, rest);
    if (r->crash_timer > crash_feet_ticks) return;

    // The foot of the upper side goes back toward its peg.
    const float phi = body_roll_angle(r->frame_body);
    const float* peg = phi < 0 ? b.pose_pegs[0] : b.pose_pegs[1];
    float* pos = phi < 0 ? r->tether_a_pos : r->tether_b_pos;
    float* vel = phi < 0 ? r->tether_a_vel : r->tether_b_vel;
    dVector3 target;
    dBodyGetRelPointPos(r->frame_body, peg[0], peg[1] + 3, peg[2] + 1, target);
    const float d[3] = {(float)target[0] - pos[0], (float)target[1] - pos[1], (float)target[2] - pos[2]};
    if (!(dot3(d, d) > 0)) return;
    float step[3] = {32 * d[0], 32 * d[1], 32 * d[2]};
    const float m2 = dot3(step, step);
    if (m2 > 1) {
        const float m = std::sqrt(m2);
        for (float& c : step) c /= m;
    }
    // 4 ft/s toward the target, slowing within 1/32 ft of it.
    for (int i = 0; i < 3; i++) vel[i] = 4 * step[i];
}
