// The engine's speed and torque, the automatic shift and the clutch. Single
// precision throughout, as in the rest of the bike simulation: values read from
// the rigid-body engine are rounded first.
#include "sim/engine.h"

#include <cmath>

#include "resources/mathlib.h"
#include "sim/rider.h"
#include "sim/world.h"

// Torque curve points lie every 500 rpm.
constexpr float torque_points_per_rpm = 0.002f;
// The stop-wheelies cut holds back only while the nose is not already falling.
constexpr float wheelie_pitch_rate_limit = -0.03125f;
// Bit 1 of setup_flags: stop wheelies.
constexpr unsigned stop_wheelies_bit = 1u << 1;

float engine_rpm(const rider* r)
{
    return r->engine_speed * engine_rpm_per_rad_s;
}

float engine_torque(const rider* r)
{
    float rpm = engine_rpm(r);
    float x = rpm * torque_points_per_rpm;
    // A speed that is not a number counts as standing still, so the curve index
    // stays inside the table.
    if (!(x > 0)) x = 0;
    if (x > bike_torque_points - 1) x = bike_torque_points - 1;
    int i = (int)floorf(x);
    float f = x - (float)i;
    int i0 = i < 0 ? 0 : i > bike_torque_points - 1 ? bike_torque_points - 1 : i;
    int i1 = i + 1 > bike_torque_points - 1 ? bike_torque_points - 1 : i + 1;
    const float* kc = r->bike.closed_throttle_torque;
    const float* kf = r->bike.full_throttle_torque;
    float closed = kc[i0] + (kc[i1] - kc[i0]) * f;
    float full = kf[i0] + (kf[i1] - kf[i0]) * f;
    float t = closed + (full - closed) * r->throttle;

    if ((r->setup_flags & stop_wheelies_bit) && t > 0 && r->frame_body) {
        bool front_touches = r->wheel_contacts[0].contact.depth > 0;
        bool rear_touches = r->wheel_contacts[1].contact.depth > 0;
        if (!front_touches && rear_touches) {
            const dReal* w = dBodyGetAngularVel(r->frame_body);
            dVector3 local;
            dBodyVectorFromWorld(r->frame_body, w[0], w[1], w[2], local);
            if ((float)local[0] > wheelie_pitch_rate_limit) t = 0;
        }
    }
    return t;
}

// ---- the drivetrain: automatic shift, clutch and crankshaft ----------------

// The automatic clutch is fully in this many rpm above auto_clutch_rpms.
constexpr float auto_clutch_span = 2000;
// Bit 5 of setup_flags: automatic shifting.
constexpr unsigned auto_shift_bit = 1u << 5;
// Limits of the clutch's slip torque and of its whole torque.
constexpr float clutch_slip_limit = 500;
constexpr float clutch_torque_limit = 1000000;

float engine_clutch_engagement(float clutch, float rpm, float auto_clutch_rpms, float clutch_torque)
{
    // The automatic clutch never holds back engine braking.
    if (clutch_torque < 0) return clutch;
    if (rpm <= auto_clutch_rpms + auto_clutch_span)
        return std::fmin(clutch, clamp_nan_passes((rpm - auto_clutch_rpms) / auto_clutch_span, 0, 1));
    return clutch;
}

float engine_overall_ratio(const rider* r)
{
    return r->bike.gear_ratios[r->gear] * r->bike.primary_ratio * r->final_ratio;
}

// Squared slip speed above which a tyre counts as skidding (2 ft/s).
constexpr float skid_speed_sq = 4;

static float squared3(const float v[3]) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

void engine_auto_shift(rider* r)
{
    if (!(r->setup_flags & auto_shift_bit)) return;
    // Only with the rear suspension loaded, every 32 ticks, and with the rear
    // tyre gripping or off the ground.
    if (!((float)dJointGetHingeAngle(r->swingarm_joint) < -0.01f)) return;
    if ((sim_tick & 31) != 0) return;
    const contact_report& rear = r->wheel_contacts[1].contact;
    if (rear.depth > 0 && squared3(rear.velocity) > skid_speed_sq) return;

    const float n = (float)dJointGetHingeAngleRate(r->rear_axle_joint) * engine_overall_ratio(r) * engine_rpm_per_rad_s;
    if (n < r->bike.shift_down_rpm)
        rider_set_gear(r, r->gear - 1);
    else if (n > r->bike.shift_up_rpm)
        rider_set_gear(r, r->gear + 1);
}

// Brings an angle into [-pi, pi].
static float wrap_angle(float a)
{
    // A value that is not finite would never leave the loops.
    if (!std::isfinite(a)) return a;
    while (a > pi_f) a -= 2 * pi_f;
    while (a < -pi_f) a += 2 * pi_f;
    return a;
}

void engine_clutch_step(rider* r)
{
    const float h = (float)sim_dt;
    const float G = engine_overall_ratio(r);
    const float te = engine_torque(r);

    // The clutch spring's twist, wrapped once.
    const float theta = (float)dJointGetHingeAngle(r->rear_axle_joint);
    float d = r->clutch_angle - theta;
    if (d > pi_f)
        d -= 2 * pi_f;
    else if (d < -pi_f)
        d += 2 * pi_f;

    // Spring and slip damper of the clutch.
    const float omega = (float)dJointGetHingeAngleRate(r->rear_axle_joint);
    const float slip = clamp_nan_passes((r->engine_speed - omega * G) * r->bike.clutch_damping,
                                        -clutch_slip_limit, clutch_slip_limit);
    float t = slip + r->bike.clutch_stiffness * d;
    const float e = engine_clutch_engagement(r->clutch, engine_rpm(r), r->auto_clutch_rpms, t);
    t = clamp_nan_passes(t, -clutch_torque_limit, clutch_torque_limit);

    // The twist never exceeds a quarter turn times the engagement: beyond it
    // the clutch slips.
    const float reach = e * (pi_f / 4);
    if (d > reach)
        r->clutch_angle = theta + reach;
    else if (d < -reach)
        r->clutch_angle = theta - reach;

    // About each body's own axle direction; positive drives the bike forward.
    const float tc = e * e * t;
    dBodyAddRelTorque(r->rear_wheel_body, -tc, 0, 0);
    dBodyAddRelTorque(r->frame_body, tc, 0, 0);

    const float alpha = (te - tc / G) / r->engine_inertia;
    r->engine_speed = r->engine_speed + h * alpha;
    r->clutch_angle = wrap_angle(r->clutch_angle + h * r->engine_speed / G);
}
