// Steering and balance aids of the physics step, in single precision: values
// read from the rigid-body engine are rounded to float first.
#include "sim/steer.h"

#include <cmath>

#include "resources/mathlib.h"
#include "sim/body.h"
#include "sim/physics.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "terrain/height.h"
#include "terrain/terrain.h"

constexpr float quarter_pi = pi_f / 4;
// Largest steering lock, either way.
constexpr float full_lock = quarter_pi;
// The servo's dead band and its rate band (rad, rad/s).
constexpr float servo_dead_band = 1.0f / 32;
constexpr float servo_rate_band = 0.0004166666666666667f;
constexpr float servo_limit = 0.6666667f;
// Target roll rates of the target-roll steering: leaning in, and righting.
constexpr float lean_in_rate = 3.926991f;
constexpr float righting_rate = 9.817477f;
// Torque limit of the arcade roll motor.
constexpr float arcade_roll_force = 1000;
// Bars angle (pi/12) from which the lean assist starts to count, and its scale.
constexpr float assist_bars_angle = 0.2617994f;
constexpr float assist_bars_scale = 3.8197186f;

static int crashed(const rider* r)
{
    return r->crash_timer > 0;
}

void steer_axis(const rider* r, float axis[3])
{
    const float* upper = r->bike.fork_upper_position;
    const float* lower = r->bike.fork_lower_position;
    float d[3];
    for (int i = 0; i < 3; i++) d[i] = upper[i] - lower[i];
    const double length2 = (double)d[0] * d[0] + (double)d[1] * d[1] + (double)d[2] * d[2];
    // A bike whose fork points are one point has no axis; the bars then turn
    // about the frame's up axis.
    if (!(length2 > 0)) {
        axis[0] = 0;
        axis[1] = 1;
        axis[2] = 0;
        return;
    }
    const float inverse = (float)(1.0 / std::sqrt(length2));
    for (int i = 0; i < 3; i++) axis[i] = d[i] * inverse;
}

void steer_apply_torque(rider* r, float t)
{
    float a[3];
    steer_axis(r, a);
    dVector3 w;
    dBodyVectorToWorld(r->frame_body, a[0], a[1], a[2], w);
    const float tau[3] = {t * (float)w[0], t * (float)w[1], t * (float)w[2]};
    dBodyAddTorque(r->front_wheel_body, tau[0], tau[1], tau[2]);
    dBodyAddTorque(r->frame_body, -tau[0], -tau[1], -tau[2]);
}

float steer_front_slip_angle(const rider* r)
{
    float a[3];
    steer_axis(r, a);
    const dReal* v = dBodyGetLinearVel(r->front_wheel_body);
    dVector3 local;
    dBodyVectorFromWorld(r->fork_upper_body, v[0], v[1], v[2], local);
    float l[3];
    to_float(l, local);
    // The velocity along p = (0, -az, ay), across the axis within the bike's plane.
    const float g = a[1] * l[2] - a[2] * l[1];
    if (!(l[0] * l[0] + g * g > 1)) return 0;
    return (float)-std::atan2((double)l[0], (double)-g);
}

float steer_servo(const rider* r, float target)
{
    const float angle = (float)dJointGetHingeAngle(r->steering_joint);
    const float rate = (float)dJointGetHingeAngleRate(r->steering_joint);
    const float e = clamp_nan_passes(target - angle, -0.25f, 0.25f);
    float g = 0;
    if (e > servo_dead_band) g = 8 * (e - servo_dead_band);
    else if (e < -servo_dead_band) g = 8 * (e + servo_dead_band);
    const float d = g - rate;
    float rest;
    if (d >= 0) {
        rest = d - servo_rate_band;
        if (rest < 0) return 0;
    } else if (d < 0) {
        rest = d + servo_rate_band;
        if (rest > 0) return 0;
    } else {
        return 0;  // not a number: no torque
    }
    return clamp_nan_passes(0.5f * rest, -servo_limit, servo_limit);
}

float steer_lock_blend(float v, float full_lock_speed, float restricted_lock_speed)
{
    const float vm = v > 1 ? v : 1;
    const float full = full_lock_speed;
    const float restricted = restricted_lock_speed > full + 1 ? restricted_lock_speed : full + 1;
    return clamp_nan_passes((1 / vm - 1 / restricted) / (1 / full - 1 / restricted), 0, 1);
}

float steer_lock_angle(float restricted_lock, float mu, float l)
{
    if (!(mu >= 0.125f)) mu = 0.125f;
    float a = restricted_lock / mu;
    if (!(a < full_lock)) a = full_lock;
    return a + (full_lock - a) * l;
}

float steer_ground_grip(float x, float z)
{
    const float mu = terrain_tile_friction_at(x, z);
    return mu >= 0.125f ? mu : 0.125f;
}

float steer_max_roll(float s2, float max_dab_speed, float roll_limit_angle)
{
    const float m2 = max_dab_speed * max_dab_speed;
    if (s2 <= 0) return 0;
    if (s2 >= m2) return two_pi_f;
    const float dab2 = dab_speed * dab_speed;
    if (s2 > dab2)
        return roll_limit_angle + (two_pi_f - roll_limit_angle) * clamp_nan_passes((s2 - dab2) / (m2 - dab2), 0, 1);
    const float f = 1 - clamp_nan_passes(s2 / m2, 0, 1);
    return roll_limit_angle * (1 - f * f * f * f);
}

float steer_bump_shape(float t, float b)
{
    if (b > 192) return -clamp_nan_passes((b - 192) / 64, 0, 1) * t;
    if (b > 0) {
        const float l = 200 * clamp_nan_passes((192 - b) / 192, 0, 1);
        return clamp_nan_passes(t, -l, l);
    }
    return t;
}

// 1 when a and b have the same sign, 0 counting as positive.
static int same_sign(float a, float b)
{
    return (a >= 0) == (b >= 0);
}

// Share of the way from lo to hi that x has gone, in [0, 1]; a step at lo
// when the two meet (a lock of 0).
static float ramp(float x, float lo, float hi)
{
    if (!(hi > lo)) return x > lo ? 1.0f : 0.0f;
    return clamp_nan_passes((x - lo) / (hi - lo), 0, 1);
}

void steer_assist(rider* r)
{
    r->lean_assist = 0;
    if (crashed(r)) return;

    const float max_force = r->max_steering_force;
    float hi = max_force, lo = -max_force;
    float direct = r->steering_strength * r->steer * r->direct_steering;

    const float wheel_rate = (float)dJointGetHingeAngleRate(r->front_axle_joint);
    const float radius = r->bike.front_wheel.major_radius + r->bike.front_wheel.minor_radius;
    const float v = radius * wheel_rate;
    const float roll = body_roll_angle(r->frame_body);
    const float bars = (float)dJointGetHingeAngle(r->steering_joint);
    const float slip = steer_front_slip_angle(r);

    // The lock the bars may reach: full at walking pace, restricted (more so on
    // slippery ground) at speed.
    const float blend = steer_lock_blend(v, r->full_lock_speed, r->restricted_lock_speed);
    float wheel[3];
    to_float(wheel, dBodyGetPosition(r->front_wheel_body));
    const float lock = steer_lock_angle(r->restricted_lock, steer_ground_grip(wheel[0], wheel[2]), blend);

    // Slip limit: past the lock the torque is bent back toward the other side.
    const terrain* t = terrain_current;
    if (v > 1 && t->heights) {
        const float clearance = wheel[1] - terrain_height_at(t, wheel[0], wheel[2]) - radius;
        if (clearance < 0.5f) {
            const float u = clamp_nan_passes(2 * clearance, 0, 1);
            const float lock2 = lock + (full_lock - lock) * u;
            const float lock3 = 1.125f * lock2 + 0.015f;
            if (slip > lock2) {
                const float k = clamp_nan_passes((slip - lock3) / (lock2 - lock3), 0, 1);
                lo = -max_force * (1.25f * k - 0.25f);
            } else if (slip < -lock2) {
                const float k = clamp_nan_passes((slip + lock3) / (lock3 - lock2), 0, 1);
                hi = max_force * (1.25f * k - 0.25f);
            }
        }
    }

    float torque;
    const int touches = r->wheel_contacts[0].contact.depth > 0;
    if (!touches || !(wheel_rate > quarter_pi)) {
        // In the air or barely rolling: the bars centre on a spring, and the
        // landing boost is armed for the next ground tick.
        r->land_damping = r->land_damping_factor;
        torque = -50 * bars;
        if (!(r->setup_flags & setup_flag_aid_term)) direct = 0;
    } else {
        dVector3 local;
        const dReal* w = dBodyGetAngularVel(r->frame_body);
        dBodyVectorFromWorld(r->frame_body, w[0], w[1], w[2], local);
        const float roll_rate = (float)local[2];

        torque = roll_rate * r->roll_damping * r->land_damping;
        if (r->land_damping > 1) {
            if (r->land_damping_falloff == 0) {
                r->land_damping = 1;
            } else {
                const float fallen = r->land_damping - (r->land_damping_factor - 1) * (float)sim_dt /
                                                           r->land_damping_falloff;
                r->land_damping = fallen > 1 ? fallen : 1;
            }
        }

        float vel[3];
        to_float(vel, dBodyGetLinearVel(r->frame_body));
        const float s2 = vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2];
        const float s = std::sqrt(s2);
        float level = roll * r->leveling;
        if (s < r->slow_damping_speed) {
            const float m = r->slow_damping_factor +
                            (1 - r->slow_damping_factor) * clamp_nan_passes(s / r->slow_damping_speed, 0, 1);
            torque *= m;
            level *= m;
        }
        const float lean = std::fabs(roll);
        if (same_sign(roll_rate, roll) && lean > r->roll_limit_angle)
            torque *= 1 + (lean - r->roll_limit_angle) * r->roll_limit_factor;
        torque += level;

        if (r->direct_steering < 1) {
            // The input asks for a roll angle; the bars chase the roll rate
            // that leads there.
            const float target = -r->steer * steer_max_roll(s2, r->max_dab_speed, r->roll_limit_angle);
            float q = 2.5f * (target - roll);
            const float qmax = same_sign(q, roll) ? lean_in_rate : righting_rate;
            q = clamp_nan_passes(q, -qmax, qmax);
            const float e = clamp_nan_passes(q - roll_rate, -0.125f, 0.125f);
            const float y = clamp_nan_passes(4 * (roll_rate - (q - e)), -1, 1);
            const float ys = y * r->steering_strength;
            direct = ys + (direct - ys) * r->direct_steering;
        }
    }

    torque = steer_bump_shape(torque, r->bump_timer);
    float steer_torque = (torque + direct) * 1.5f;

    // How far the front wheel is steered or slipping toward the lean, for the
    // fall assist.
    const float f = clamp_nan_passes((v - slow_speed) / (dab_speed - slow_speed), 0, 1);
    const float a0 = 0.25f * f * lock;
    const float a1 = (0.625f * f + 0.125f) * lock;
    float q1, q2;
    if (roll >= 0) {
        q1 = ramp(-slip, a0, a1);
        q2 = clamp_nan_passes((bars - assist_bars_angle) * assist_bars_scale, 0, 1);
    } else {
        q1 = ramp(slip, a0, a1);
        q2 = clamp_nan_passes((-bars - assist_bars_angle) * assist_bars_scale, 0, 1);
    }
    r->lean_assist = q1 > q2 ? q1 : q2;

    steer_torque = clamp_nan_passes(steer_torque, lo, hi);
    steer_apply_torque(r, steer_torque);
}

void steer_arcade(rider* r)
{
    const float roll = body_roll_angle(r->frame_body);
    const float g = clamp_nan_passes((r->roll_damping - 40) * 0.025f, 0, 1);
    const float k = 1.5f - 0.5f * g;
    // The bike is held at a roll of -pi/4 x steer.
    const float target = -quarter_pi * r->steer;
    const float e = roll + quarter_pi * r->steer;
    float w = 16 * k * std::fmin(std::fabs(e), 1.0f / 16);
    if (!(target > roll)) w = -w;

    dVector3 z;
    dBodyVectorToWorld(r->frame_body, 0, 0, 1, z);
    const float zf[3] = {(float)z[0], (float)z[1], (float)z[2]};
    dJointID motor = dJointCreateAMotor(ode_world, ode_contacts);
    dJointAttach(motor, r->frame_body, nullptr);
    dJointSetAMotorNumAxes(motor, 1);
    dJointSetAMotorAxis(motor, 0, 0, zf[0], zf[1], zf[2]);
    dJointSetAMotorParam(motor, dParamVel, w);
    dJointSetAMotorParam(motor, dParamFMax, arcade_roll_force);

    steer_apply_torque(r, steer_servo(r, steer_front_slip_angle(r) - 0.5f * r->steer) * r->steering_strength);

    // Tail drag: a point far behind the frame is slowed, so the bike runs
    // straight behind its front wheel.
    dVector3 u;
    dBodyGetRelPointVel(r->frame_body, 0, 0, 20, u);
    float uf[3];
    to_float(uf, u);
    dBodyAddForceAtRelPos(r->frame_body, -0.25f * uf[0], -0.25f * uf[1], -0.25f * uf[2], 0, 0, 20);
}
