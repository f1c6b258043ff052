// Seat contacts, seat damping, fork and shock. Single precision throughout;
// values read from the rigid-body engine are rounded first.
#include "sim/suspension.h"

#include <cmath>

#include "resources/mathlib.h"
#include "sim/contact.h"
#include "sim/rider.h"
#include "sim/world.h"

// Column `c` of a body's rotation: that own axis in world coordinates.
static void body_axis(dBodyID body, int c, float out[3])
{
    const dReal* m = dBodyGetRotation(body);
    for (int i = 0; i < 3; i++) out[i] = (float)m[4 * i + c];
}

// Normal +axis when the error is not negative, else -axis.
static void signed_axis(const float axis[3], float error, float out[3])
{
    const float s = error >= 0 ? 1.0f : -1.0f;
    for (int i = 0; i < 3; i++) out[i] = s * axis[i];
}

// Fore-aft and vertical windows of the soft seat, feet from the seat point;
// outside them the seat holds the rider stiffly.
constexpr float seat_reach = 0.75f;
constexpr float seat_reach_up = 0.5f;
constexpr float seat_stiff = 2500;

void suspension_seat_contacts(const rider* r, seat_contact out[2])
{
    const bike_type& b = r->bike;
    const float k0 = b.rider_mass * suspension_seat_scale;

    const dReal* pos = dBodyGetPosition(r->rider_body);
    const float P[3] = {(float)pos[0], (float)pos[1], (float)pos[2]};
    dVector3 seat;
    dBodyGetRelPointPos(r->frame_body, b.rider_position[0] - b.frame_position[0],
                        b.rider_position[1] - b.frame_position[1], b.rider_position[2] - b.frame_position[2], seat);
    const float off[3] = {(float)seat[0] - P[0], (float)seat[1] - P[1], (float)seat[2] - P[2]};
    float Y[3], Z[3];
    body_axis(r->frame_body, 1, Y);
    body_axis(r->frame_body, 2, Z);
    const float ey = dot3(off, Y);  // positive: the rider sits below the seat point
    const float ez = dot3(off, Z);  // positive: the rider sits ahead of it

    for (int i = 0; i < 2; i++) {
        for (int k = 0; k < 3; k++) out[i].point[k] = P[k];
        out[i].made = 0;
    }

    // Fore-aft: the lean control moves the target along the frame, and a rider
    // pressed below the seat has it moved forward (fully with the foot down).
    const float q = clamp_nan_passes((0.5f * r->dab + 0.5f) * ey - r->lean, -seat_reach, seat_reach);
    const float f = ez - q;
    float kp, kd;
    if (ez >= -seat_reach && ez <= seat_reach) {
        kp = 100 * std::fabs(f) + 600 * r->rider_zspring;
        kd = 0;
    } else {
        kp = kd = seat_stiff;
    }
    out[0].kp = kp * k0;
    out[0].kd = kd * k0;
    out[0].depth = std::fabs(f);
    signed_axis(Z, f, out[0].normal);
    // A contact of no depth only constrains the solver (at the design pose, or
    // with the foot a quarter down, where it keeps it from converging) and
    // pushes nothing: none is made.
    out[0].made = out[0].kp > 0 && out[0].depth > 0;

    // Vertical: the height target is 1/8 ft above the seat point, or 3/8 ft
    // below it with the foot down. The window is tested on the offset itself.
    const float v = ey + 0.125f - 0.5f * r->dab;
    if (ey >= -seat_reach && ey <= seat_reach_up) {
        kp = 400 * r->rider_yspring;
        kd = 100 * r->rider_ydamping;
    } else {
        kp = kd = seat_stiff;
    }
    out[1].kp = kp * k0;
    out[1].kd = kd * k0;
    out[1].depth = std::fabs(v);
    signed_axis(Y, v, out[1].normal);
    out[1].made = out[1].kp + out[1].kd > 0 && out[1].depth > 0;
}

float suspension_fork_force(const rider* r, float x, float v)
{
    const float travel = r->bike.fork_travel;
    const float damping = v >= 0 ? r->fork_rebound : r->fork_compression;
    float force = r->fork_spring * (r->fork_preload - x) - v * damping;

    // The air above the oil is compressed as the fork dives.
    const float y = clamp_nan_passes(-x, 0, travel);
    const float column = travel + r->fork_oil_level;
    const float air = (float)((double)suspension_air_force * std::pow((double)(column / (column - y)),
                                                                     suspension_air_exponent) -
                              (double)suspension_air_force);
    force += air;

    // Faded out over the last 1/32 of the travel before full extension.
    return force * clamp_nan_passes(-32 * x / travel, 0, 1);
}

float suspension_shock_force(const rider* r, float a, float rate)
{
    const bike_type& b = r->bike;
    const float travel = b.swingarm_travel;
    const float l1 = b.linkage_ratios[0];
    const float l2 = b.linkage_ratios[1];
    const float u = -a / travel;  // 0 extended, 1 compressed
    const float slope = (l2 - l1) / travel;
    const float leverage = l1 + slope * u;
    const float stroke = l1 * u + 0.5f * slope * u * u;
    const float spring = (stroke + r->shock_preload) * r->shock_spring * leverage;
    const float damping = rate >= 0 ? r->shock_rebound : r->shock_compression;
    const float force = spring + (-rate * damping) * leverage * leverage;
    return force * clamp_nan_passes(-32 * a / travel, 0, 1);
}

// A positive force drives the joint toward extension with at most that force;
// a negative one only brakes its motion.
static float motor_speed(float force) { return force >= 0 ? suspension_motor_speed : 0; }

void suspension_step(rider* r)
{
    seat_contact seat[2];
    suspension_seat_contacts(r, seat);
    for (const seat_contact& c : seat) {
        if (!c.made) continue;
        contact_spec spec{};
        for (int k = 0; k < 3; k++) {
            spec.point[k] = c.point[k];
            spec.normal[k] = c.normal[k];
        }
        spec.depth = c.depth;
        spec.kp = c.kp;
        spec.kd = c.kd;
        spec.mu = 0;
        spec.soft_only = 1;
        contact_make(r->rider_body, r->frame_body, &spec);
    }

    // The seat joint's suspension axis: no spring, only damping.
    const float k0 = r->bike.rider_mass * suspension_seat_scale;
    dJointSetHinge2Param(r->rider_joint, dParamSuspensionERP, 0);
    dJointSetHinge2Param(r->rider_joint, dParamSuspensionCFM, 1.0f / ((30 * r->rider_zdamping + 5) * k0));

    const float fork = suspension_fork_force(r, (float)dJointGetSliderPosition(r->fork_joint),
                                             (float)dJointGetSliderPositionRate(r->fork_joint));
    dJointSetSliderParam(r->fork_joint, dParamVel, motor_speed(fork));
    dJointSetSliderParam(r->fork_joint, dParamFMax, std::fabs(fork));

    const float shock = suspension_shock_force(r, (float)dJointGetHingeAngle(r->swingarm_joint),
                                               (float)dJointGetHingeAngleRate(r->swingarm_joint));
    dJointSetHingeParam(r->swingarm_joint, dParamVel, motor_speed(shock));
    dJointSetHingeParam(r->swingarm_joint, dParamFMax, std::fabs(shock));
}
