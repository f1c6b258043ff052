// The rider physics step in its fixed order of stages, the low-speed aids,
// brakes, steering damper and the joint-reaction compensation, and the mend
// for a rider whose bodies stop being finite. Intermediate values are single
// precision: what is read from the rigid-body engine is rounded first.
#include "sim/physics.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "game/race.h"
#include "platform/log.h"
#include "resources/mathlib.h"
#include "sim/body.h"
#include "sim/crash.h"
#include "sim/engine.h"
#include "sim/fall.h"
#include "sim/rider.h"
#include "sim/steer.h"
#include "sim/suspension.h"
#include "sim/tether.h"
#include "sim/world.h"

// 2 pi / 127: the back-up push pulses once per 128 ticks.
constexpr float backup_phase_step = 0.049473900056532176f;
// setup_flags bits read here.
constexpr unsigned stop_wheelies_release_bit = 1u << 2;  // front brake released in a stoppie
constexpr unsigned front_antilock_bit = 1u << 3;
constexpr unsigned rear_antilock_bit = 1u << 4;
constexpr unsigned dab_when_stopped_bit = 1u << 6;
// Squared slip speed above which a tyre skids (2 ft/s).
constexpr float skid_speed_sq = 4;

// Wheel 0 is the front, 1 the rear.
static bool touches(const rider* r, int wheel)
{
    assert(wheel == 0 || wheel == 1);
    return r->wheel_contacts[wheel].contact.depth > 0;
}

static bool skids(const rider* r, int wheel)
{
    const float* v = r->wheel_contacts[wheel].contact.velocity;
    return touches(r, wheel) && v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > skid_speed_sq;
}

static bool crashed(const rider* r) { return r->crash_timer > 0; }

// ---- the mend ----

static bool finite_n(const dReal* v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Every value of the bodies that the step would build forces or joints from,
// and the joint forces the compensation would hand back.
static bool rider_finite(const rider* r)
{
    for (dBodyID b : rider_bodies(r).at) {
        if (!finite_n(dBodyGetPosition(b), 3) || !finite_n(dBodyGetQuaternion(b), 4) ||
            !finite_n(dBodyGetLinearVel(b), 3) || !finite_n(dBodyGetAngularVel(b), 3) ||
            !finite_n(dBodyGetForce(b), 3) || !finite_n(dBodyGetTorque(b), 3))
            return false;
    }
    for (const dJointFeedback& f : r->joint_feedback)
        if (!finite_n(f.f1, 3) || !finite_n(f.t1, 3) || !finite_n(f.f2, 3) || !finite_n(f.t2, 3)) return false;
    return true;
}

static void save_good_pose(rider* r)
{
    const rider_body_list bodies = rider_bodies(r);
    for (int i = 0; i < rider_body_count; i++) {
        memcpy(r->good_positions[i], dBodyGetPosition(bodies.at[i]), sizeof r->good_positions[i]);
        memcpy(r->good_quaternions[i], dBodyGetQuaternion(bodies.at[i]), sizeof r->good_quaternions[i]);
    }
    r->good_pose_saved = 1;
}

// Back to the last good pose, at rest and without forces. Race progress,
// setup and controls stay. Before any good pose was seen, the positions of the
// last reset with the bodies unturned.
static void mend(rider* r)
{
    const rider_body_list bodies = rider_bodies(r);
    for (int i = 0; i < rider_body_count; i++) {
        dBodyID b = bodies.at[i];
        if (r->good_pose_saved) {
            const double* p = r->good_positions[i];
            dBodySetPosition(b, p[0], p[1], p[2]);
            dBodySetQuaternion(b, r->good_quaternions[i]);
        } else {
            const float* p = r->body_positions[i];
            dBodySetPosition(b, p[0], p[1], p[2]);
            dMatrix3 identity;
            dRSetIdentity(identity);
            dBodySetRotation(b, identity);
        }
        dBodySetLinearVel(b, 0, 0, 0);
        dBodySetAngularVel(b, 0, 0, 0);
        dBodySetForce(b, 0, 0, 0);
        dBodySetTorque(b, 0, 0, 0);
    }
    memset(r->joint_feedback, 0, sizeof r->joint_feedback);
    // The crash test would read the sudden stop as an impact.
    memset(r->velocity_ring, 0, sizeof r->velocity_ring);
    if (!std::isfinite(r->engine_speed)) r->engine_speed = 0;
    if (!std::isfinite(r->clutch_angle)) r->clutch_angle = 0;
    vorl_log("rider %d: its bodies are no longer finite; back to its last good pose\n", (int)r->slot_tag);
}

// ---- stages ----

static void run_spoiled_check(rider* r, float speed)
{
    const float h = (float)sim_dt;
    if (r->spoiled == 0 && (float)race_session.start_tick * h + 2 < (float)sim_tick * h && speed < slow_speed)
        r->spoiled = 1;
}

static void bump_timer_stage(rider* r)
{
    if (r->bump_timer < -1)
        r->bump_timer += 1;
    else if (r->bump_timer > 1)
        r->bump_timer -= 1;
    else
        r->bump_timer = 0;
}

// The frame's own axis `c` in world coordinates.
static void frame_axis(const rider* r, int c, float out[3])
{
    const dReal* m = dBodyGetRotation(r->frame_body);
    for (int i = 0; i < 3; i++) out[i] = (float)m[4 * i + c];
}

// Pushes a stopped bike backwards, turning it with the steering.
static void back_up_aid(rider* r)
{
    float p = (1 - std::cos((float)(sim_tick & 127) * backup_phase_step)) * 0.5f;
    // Before the start the push pulses one second in four.
    const int first_beat = (race_session.start_tick + 128) & ~127;
    if (sim_tick < first_beat && (sim_tick & 0x180) != 0) p = 0;

    r->dab = crashed(r) ? 0 : 1;
    float back[3];
    frame_axis(r, 2, back);
    const float target[3] = {4 * p * back[0], 4 * p * back[1], 4 * p * back[2]};
    body_push_velocity_toward(r->frame_body, 2000, target);

    dJointID yaw = dJointCreateAMotor(ode_world, ode_contacts);
    dJointAttach(yaw, r->frame_body, nullptr);
    dJointSetAMotorNumAxes(yaw, 1);
    dJointSetAMotorAxis(yaw, 0, 0, 0, 1, 0);
    dJointSetAMotorParam(yaw, dParamVel, -r->steer * p * (pi_f / 2));
    dJointSetAMotorParam(yaw, dParamFMax, 2000);
}

// Puts the rider's foot down and holds a stopped bike.
static void dab_when_stopped(rider* r, float speed, float speed_sq)
{
    float limit = r->max_dab_speed;
    if (r->bump_timer <= -512) limit = std::fmax(r->max_dab_speed, 75.0f);
    if (speed_sq > limit * limit) return;
    const float roll = body_roll_angle(r->frame_body);
    // Between 15 and 30 ft/s the dab needs a growing lean, up to pi/4.
    if (speed_sq > dab_speed * dab_speed) {
        const float t = clamp_nan_passes((speed - 15) / 15, 0, 1);
        if (std::fabs(roll) < t * (pi_f / 4)) return;
    }
    const bool driving_off = !(r->throttle == 0 || r->clutch == 0);
    if (driving_off && !(speed_sq < slow_speed * slow_speed) && !(std::fabs(roll) > pi_f / 16)) return;

    const float d = clamp_nan_passes(1 - speed / limit, 0, 1);
    r->dab = crashed(r) ? 0 : clamp_nan_passes(std::fmax(d, r->dab), 0, 1);

    if (speed_sq < slow_speed * slow_speed && !driving_off && touches(r, 0) && touches(r, 1)) {
        r->front_brake = 1;
        r->rear_brake = 1;
        const float still[3] = {0, 0, 0};
        body_push_velocity_toward(r->frame_body, 1000, still);
    }
}

static void steering_stage(rider* r)
{
    if (!(r->arcade_flags & arcade_flag_arcade))
        steer_assist(r);
    else if (!crashed(r))
        steer_arcade(r);
}

// The axle hinges' motors with target speed 0 are the brakes.
static void brakes_stage(rider* r)
{
    float front, rear;
    rider_brake_torques(r, &front, &rear);
    dJointSetHingeParam(r->front_axle_joint, dParamVel, 0);
    dJointSetHingeParam(r->front_axle_joint, dParamFMax, front);
    dJointSetHingeParam(r->rear_axle_joint, dParamVel, 0);
    dJointSetHingeParam(r->rear_axle_joint, dParamFMax, rear);
}

// Damps the front wheel's turning about every axis but its axle.
static void steering_damper(rider* r)
{
    dVector3 axle;
    dBodyVectorToWorld(r->front_wheel_body, 1, 0, 0, axle);
    float a[3], w[3];
    to_float(a, axle);
    to_float(w, dBodyGetAngularVel(r->front_wheel_body));
    const float along = w[0] * a[0] + w[1] * a[1] + w[2] * a[2];
    const float k = r->steering_damping;
    const float tau[3] = {k * (along * a[0] - w[0]), k * (along * a[1] - w[1]), k * (along * a[2] - w[2])};
    dBodyAddTorque(r->front_wheel_body, tau[0], tau[1], tau[2]);
    dBodyAddTorque(r->frame_body, -tau[0], -tau[1], -tau[2]);
}

void rider_brake_torques(const rider* r, float* front, float* rear)
{
    float b = r->brake_torque * r->front_brake;
    if ((r->setup_flags & front_antilock_bit) && skids(r, 0)) b = 0;
    if ((r->setup_flags & stop_wheelies_release_bit) && touches(r, 0) && !touches(r, 1)) b = 0;
    *front = b;
    b = r->rear_brake_torque * r->rear_brake;
    if ((r->setup_flags & rear_antilock_bit) && skids(r, 1)) b = 0;
    *rear = b;
}

void rider_compensate_joint_reaction(rider* r)
{
    if (sim_tick <= 1 || crashed(r)) return;
    float p0[3];
    to_float(p0, dBodyGetPosition(r->frame_body));
    float F[3] = {0, 0, 0}, T[3] = {0, 0, 0};
    const rider_joint_list joints = rider_joints(r);
    for (int i = 0; i < rider_joint_count; i++) {
        dJointID j = joints.at[i];
        dBodyID b1 = dJointGetBody(j, 0), b2 = dJointGetBody(j, 1);
        // A joint without its bodies (the seat while detached) makes the whole
        // compensation wrong for this tick: none is applied.
        if (!b1 || !b2) return;
        const dJointFeedback& fb = r->joint_feedback[i];
        float f1[3], t1[3], f2[3], t2[3], p1[3], p2[3];
        to_float(f1, fb.f1);
        to_float(t1, fb.t1);
        to_float(f2, fb.f2);
        to_float(t2, fb.t2);
        to_float(p1, dBodyGetPosition(b1));
        to_float(p2, dBodyGetPosition(b2));
        const float d1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float d2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        const float c1[3] = {d1[1] * f1[2] - d1[2] * f1[1], d1[2] * f1[0] - d1[0] * f1[2], d1[0] * f1[1] - d1[1] * f1[0]};
        const float c2[3] = {d2[1] * f2[2] - d2[2] * f2[1], d2[2] * f2[0] - d2[0] * f2[2], d2[0] * f2[1] - d2[1] * f2[0]};
        for (int k = 0; k < 3; k++) {
            F[k] += f1[k] + f2[k];
            T[k] += t1[k] + t2[k] + c1[k] + c2[k];
        }
    }
    dBodyAddForce(r->frame_body, -F[0], -F[1], -F[2]);
    dBodyAddTorque(r->frame_body, -T[0], -T[1], -T[2]);
}

void rider_physics_step(rider* r, int local)
{
    // Right after the world step, before anything is built from the bodies.
    if (!rider_finite(r)) {
        mend(r);
        return;
    }
    save_good_pose(r);

    float v[3];
    to_float(v, dBodyGetLinearVel(r->frame_body));
    const float speed_sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const float speed = std::sqrt(speed_sq);

    run_spoiled_check(r, speed);
    if (!local) {
        for (dBodyID b : rider_bodies(r).at) {
            dBodySetForce(b, 0, 0, 0);
            dBodySetTorque(b, 0, 0, 0);
        }
        return;
    }

    bump_timer_stage(r);
    rider_check_crash(r);
    if (crashed(r)) rider_crash_stage(r);

    // The aids change these controls for this tick only.
    const float saved_dab = r->dab, saved_front_brake = r->front_brake, saved_rear_brake = r->rear_brake;
    if (r->back_up > 0 && speed_sq < slow_speed * slow_speed)
        back_up_aid(r);
    else if (r->setup_flags & dab_when_stopped_bit)
        dab_when_stopped(r, speed, speed_sq);

    suspension_step(r);
    steering_stage(r);
    engine_auto_shift(r);
    engine_clutch_step(r);
    brakes_stage(r);
    steering_damper(r);
    rider_compensate_joint_reaction(r);
    rider_fall_assist(r);

    r->dab = saved_dab;
    r->front_brake = saved_front_brake;
    r->rear_brake = saved_rear_brake;

    tether_update(r);

    float* ring = r->velocity_ring[sim_tick & 3];
    to_float(ring, dBodyGetLinearVel(r->rider_body));
}
