// The low-speed fall assist: the foot going down, the realign motor and the
// righting push.
#include "sim/fall.h"

#include <cassert>
#include <cmath>

#include "resources/mathlib.h"
#include "sim/body.h"
#include "sim/contact.h"
#include "sim/gate_log.h"
#include "sim/physics.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "terrain/terrain.h"
#include "track/gates.h"

fall_services fall_hooks;

// How fast the foot goes out, per second (tether_update takes 4 back).
constexpr float dab_level_rise = 8;
// Lean limits of the realign aid: from pi/8 to 0.35 pi.
constexpr float realign_min_lean = pi_f / 8;
constexpr float realign_max_lean = 1.0995574287564276f;
// Above dab_speed the assist needs this much lean: 3 pi / 16.
constexpr float fast_dab_lean = 0.5890486225480862f;
// Largest righting push, lbf, and the height of its point up the frame, ft.
constexpr float righting_push = 400;
constexpr float push_height = 4;

// Wheel 0 is the front, 1 the rear.
static bool touches(const rider* r, int wheel)
{
    assert(wheel == 0 || wheel == 1);
    return r->wheel_contacts[wheel].contact.depth > 0;
}

static void raise_dab_level(rider* r)
{
    r->dab_level += dab_level_rise * (float)sim_dt;
    if (r->dab_level > 1) r->dab_level = 1;
}

// The dab limit: the rider's dab speed, at least 75 ft/s right after a hard
// hit by another rider.
static float dab_limit(const rider* r)
{
    return r->bump_timer <= -512 ? std::fmax(r->max_dab_speed, 75.0f) : r->max_dab_speed;
}

enum class realign { none, turning, lifted };

// The realign aid's motor: turns the fallen bike about the world's up axis
// toward the auto pilot's target point. `lifted` when the bike points away
// from it: then its wheels are lifted too and the righting push waits.
static realign realign_motor(rider* r)
{
    const float W = r->bump_timer < 0 ? pi_f : pi_f / 2;
    if (rider_check_finished(r)) return realign::none;
    if (!(r->setup_flags & setup_flag_auto_align) || r->back_up > 0.125f) return realign::none;

    if (!fall_hooks.target_point) return realign::none;
    const dReal* p = dBodyGetPosition(r->frame_body);
    float target[3];
    fall_hooks.target_point(r, target);
    const float dx = target[0] - (float)p[0];
    const float dz = target[2] - (float)p[2];
    // No way on to turn toward (a target at the bike itself).
    if (!(dx * dx + dz * dz > 0)) return realign::none;
    dVector3 z;
    dBodyVectorToWorld(r->frame_body, 0, 0, 1, z);
    float zx = (float)z[0], zz = (float)z[2];
    const float zh = zx * zx + zz * zz;
    if (zh <= 1.0f / 1024) return realign::none;  // standing on its end
    const float inverse = 1 / std::sqrt(zh);
    zx *= inverse;
    zz *= inverse;
    const float e = zz * dx - zx * dz;  // which side the target lies on
    const float a = zx * dx + zz * dz;  // negative when it lies ahead
    const float Fm = 320 * r->total_mass;

    dJointID motor = dJointCreateAMotor(ode_world, ode_contacts);
    dJointAttach(motor, r->frame_body, nullptr);
    dJointSetAMotorNumAxes(motor, 1);
    dJointSetAMotorAxis(motor, 0, 0, 0, 1, 0);
    dJointSetAMotorParam(motor, dParamVel, e < 0 ? W : -W);
    if (std::fabs(e) < -0.25f * a) {
        // Nearly pointing at it: the force fades out.
        dJointSetAMotorParam(motor, dParamFMax, Fm * std::fabs(e / (0.25f * a)));
        return realign::turning;
    }
    dJointSetAMotorParam(motor, dParamFMax, Fm);
    // Each touching wheel is lifted by the bike's weight so that it turns.
    const float lift = 32 * r->total_mass;
    if (touches(r, 1)) dBodyAddForce(r->rear_wheel_body, 0, lift, 0);
    if (touches(r, 0)) dBodyAddForce(r->front_wheel_body, 0, lift, 0);
    return realign::lifted;
}

float fall_max_roll(float s2, float max_dab_speed, float roll_limit_angle)
{
    const float M2 = max_dab_speed * max_dab_speed;
    if (s2 <= 0) return 0;
    if (s2 >= M2) return two_pi_f;
    if (s2 > dab_speed * dab_speed)
        return roll_limit_angle + (two_pi_f - roll_limit_angle) * clamp_nan_low((s2 - 225) / (M2 - 225), 0, 1);
    float x = 1 - clamp_nan_low(s2 / M2, 0, 1);
    for (int i = 0; i < 5; i++) x *= x;  // to the 32nd power
    return roll_limit_angle * (1 - x);
}

float fall_righting_torque(const rider* r, float phi, float roll_rate, float s2)
{
    const float lean = std::fabs(phi);
    float t = phi >= 0 ? -pi_f / 8 : pi_f / 8;  // target roll rate, back toward upright
    if ((r->setup_flags & setup_flag_auto_dab) && r->bump_timer < 0) t *= 3;
    if (lean < pi_f / 16) t *= lean * 5.092958178940651f;

    float tau = 0;
    if (t > 0 && t > roll_rate) tau = -righting_push;
    else if (t < 0 && t < roll_rate) tau = righting_push;
    if (lean < pi_f / 32) tau *= lean * 10.185916357881302f;

    if (r->back_up < 0.125f) {
        // Below the lean the player may hold (1.25 theta), the push waits for
        // him to steer toward upright.
        const float theta = fall_max_roll(s2, r->max_dab_speed, r->roll_limit_angle);
        const float sigma = t >= 0 ? -r->steer : r->steer;
        const float u = clamp_nan_low(2 * (sigma - 0.5f), 0, 1);
        const float q = clamp_nan_low(4 * (lean - 1.25f * theta), 0, 1);
        tau *= q + (1 - q) * u;
        if (s2 > slow_speed * slow_speed) tau *= r->lean_assist;
    }
    return tau;
}

void rider_fall_assist(rider* r)
{
    if (r->crash_timer > 0) {
        raise_dab_level(r);
        return;
    }
    if (r->dab == 0) return;
    // With the front wheel up, only a rider near the ground gets help.
    if (!touches(r, 0)) {
        const dReal* c = dBodyGetPosition(r->rider_body);
        const float centre[3] = {(float)c[0], (float)c[1], (float)c[2]};
        float point[3], normal[3], depth;
        if (!contact_sphere_deepest(terrain_current, centre, r->bike.rider_position[1] + 1, point, normal, &depth))
            return;
    }
    const dReal* v = dBodyGetLinearVel(r->frame_body);
    const float vx = (float)v[0], vy = (float)v[1], vz = (float)v[2];
    const float s2 = vx * vx + vy * vy + vz * vz;
    const float L = dab_limit(r);
    if (s2 > L * L) return;
    const float phi = body_roll_angle(r->frame_body);
    const float lean = std::fabs(phi);
    if (s2 > dab_speed * dab_speed && !(touches(r, 0) && touches(r, 1) && lean >= fast_dab_lean)) return;

    raise_dab_level(r);
    if ((r->arcade_flags & arcade_flag_arcade) || r->bump_timer > 0) return;

    if (s2 < slow_speed * slow_speed && lean > realign_min_lean && lean < realign_max_lean &&
        track_checkpoint_list.count != 0 && r->gates_passed > 0 && r->finished == 0) {
        if (realign_motor(r) == realign::lifted) return;
    }

    dVector3 w;
    const dReal* omega = dBodyGetAngularVel(r->frame_body);
    dBodyVectorFromWorld(r->frame_body, omega[0], omega[1], omega[2], w);
    const float tau = fall_righting_torque(r, phi, (float)w[2], s2);
    if (tau == 0) return;
    dVector3 up;
    dBodyVectorToWorld(r->frame_body, 0, 1, 0, up);
    if ((float)up[1] >= 0.707f) {
        // Near upright: a sideways push up the frame, a roll torque of -4 tau.
        dBodyAddForceAtRelPos(r->frame_body, 0, std::fabs(tau) / 8, 0, 0, push_height, 0);
        dBodyAddRelForceAtRelPos(r->frame_body, tau, 0, 0, 0, push_height, 0);
    } else {
        // Lying over: lift it up by the frame.
        dBodyAddForceAtRelPos(r->frame_body, 0, std::fabs(tau), 0, 0, push_height, 0);
    }
}
