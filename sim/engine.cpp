// The engine's speed and torque. Single precision throughout, as in the rest of
// the bike simulation: values read from the rigid-body engine are rounded first.
#include "sim/engine.h"

#include <cmath>

#include "sim/rider.h"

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
