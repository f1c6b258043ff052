// Packing a rider into a state record and rebuilding the bike from one.
#include "sim/state.h"

#include <ode/ode.h>

#include <cmath>
#include <cstring>

#include "resources/le.h"
#include "resources/mathlib.h"
#include "sim/feet.h"
#include "sim/rider.h"
#include "sim/tether.h"
#include "sim/world.h"
#include "terrain/terrain.h"

// Engine speed: rad/s to rpm and back.
constexpr float rad_to_rpm = 9.549296585513721f;
constexpr float rpm_to_rad = 0.10471975511965977f;

// A value that is not a number counts as 0; infinities stay for the clamp.
static float number_or_zero(float v) { return std::isnan(v) ? 0 : v; }

// ---- fields: k little-endian bytes holding floor(f * (256^k - 1)) ----

static uint32_t field_max(int k) { return (uint32_t)((1ull << (8 * k)) - 1); }

// Rounds down, so a value that falls between two steps reads back slightly low: 0.5 in one byte
// scales to 127.5, is stored as 127 and comes back from get_field as about 0.498.
static void put_field(uint8_t* p, int k, float f)
{
    const uint32_t top = field_max(k);
    const float scaled = clamp_nan_low(f, 0, 1) * (float)top;
    uint32_t n = scaled >= (float)top ? top : (uint32_t)std::floor(scaled);
    le_write_bytes(p, k, n);
}

// N / 256^k * 256^k / (256^k - 1), in single precision.
static float fraction_of(uint32_t n, int k)
{
    // The scale is a power of two, so dividing by it loses nothing; the second factor stretches
    // the range so that the largest field reads as 1. One byte of 128 gives 0.5 * 256 / 255, about
    // 0.502.
    const float scale = (float)(1ull << (8 * k));
    return (float)n / scale * (scale / (scale - 1));
}

static float get_field(const uint8_t* p, int k) { return fraction_of(le_read_bytes(p, k), k); }

// The upper seven bits of a joint byte.
static float get_joint_byte(uint8_t b) { return fraction_of(b & state_joint_mask, 1); }

// Stores the four components in ODE's order, w first, two bytes each. One component that is not
// finite discards all four, since the remaining three would describe some other orientation.
static void put_quaternion(uint8_t* p, const dReal* q)
{
    float v[4];
    bool ok = true;
    for (int i = 0; i < 4; i++) {
        v[i] = (float)q[i];
        if (!std::isfinite(v[i])) ok = false;
    }
    if (!ok) {  // an orientation that is no longer one: send the identity
        v[0] = 1;
        v[1] = v[2] = v[3] = 0;
    }
    // Maps -1 .. 1 onto 0 .. 1. A component of 0 lands on 32767.5, is stored as 32767 and reads
    // back as about -0.000015.
    for (int i = 0; i < 4; i++) put_field(p + 2 * i, 2, (clamp_nan_low(v[i], -1, 1) + 1) / 2);
}

// Because each component was rounded by itself, the result is only close to unit length; whoever
// builds a rotation from it has to normalise it, as dBodySetQuaternion does.
static void get_quaternion(const uint8_t* p, dQuaternion q)
{
    for (int i = 0; i < 4; i++) q[i] = get_field(p + 2 * i, 2) * 2 - 1;
}

// f for a value in [-travel, 0]; a bike without travel packs 0.
static float travel_fraction(float a, float travel)
{
    // The negated test also catches a travel that is not a number, so the division below has a
    // positive divisor. With a travel of 0.5, a position of -0.125 gives 0.75.
    if (!(travel > 0)) return 0;
    return (clamp_nan_low(number_or_zero(a), -travel, 0) + travel) / travel;
}

// Maps -pi .. pi onto 0 .. 1. An angle of 0 becomes 0.5, is stored in its byte as 127 and reads
// back as about -0.012 rad.
static float angle_fraction(float a) { return (clamp_nan_low(number_or_zero(a), -pi_f, pi_f) + pi_f) / (2 * pi_f); }

static void set_position(dBodyID b, const float p[3]) { dBodySetPosition(b, p[0], p[1], p[2]); }

// World point of the body-relative offset.
static void body_point(dBodyID b, const float offset[3], float out[3])
{
    dVector3 w;
    dBodyGetRelPointPos(b, offset[0], offset[1], offset[2], w);
    to_float(out, w);
}

// Unit vector of v; (0, 0, 0) for a vector without length.
static void unit(const float v[3], float out[3])
{
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; i++) out[i] = len > 0 ? v[i] / len : 0;
}

// The frame point of a design position: its offset from the frame's design
// position taken through the frame body.
static void frame_point(const rider* r, const float design[3], float out[3])
{
    float offset[3];
    // Design positions share one coordinate system, so this difference is an offset in the frame
    // body's own axes. The result follows the frame body's present place, which is why the frame
    // must be placed before the parts that hang on it.
    sub3(offset, design, r->bike.frame_position);
    body_point(r->frame_body, offset, out);
}

// rotation = base * rotation by angle about axis.
static void turned_rotation(const dReal* base, float ax, float ay, float az, float angle, dMatrix3 out)
{
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, ax, ay, az, angle);
    // Multiplying the turn on the right makes the axis count in the axes of base, not in world
    // axes. The axis may have any length above zero, as ODE scales it.
    dMultiply0_333(out, base, turn);
}

static void body_quaternion(dBodyID b, float q[4])
{
    // ODE returns a pointer into the body, whose contents change when the body is turned; the copy
    // keeps the old orientation.
    const dReal* v = dBodyGetQuaternion(b);
    for (int i = 0; i < 4; i++) q[i] = (float)v[i];
}

// Whether frame lies further from the frame's place at the last state than
// state_jump_speed covers in ticks ticks (a distance that is not a number too).
static bool moved_beyond(const rider* r, const float frame[3], int ticks)
{
    float d[3];
    for (int k = 0; k < 3; k++) d[k] = frame[k] - r->body_positions[body_frame][k];
    // A negative tick count must not give a negative reach, since squaring it below would make it
    // positive again. At reach 0 only a frame exactly on its remembered place passes.
    const float reach = ticks > 0 ? state_jump_speed * (float)(ticks * sim_dt) : 0.0f;
    const float dd = dot3(d, d);
    return !(dd <= reach * reach);
}

static void stop_bodies(rider* r)
{
    for (dBodyID b : rider_bodies(r).at) {
        dBodySetLinearVel(b, 0, 0, 0);
        dBodySetAngularVel(b, 0, 0, 0);
    }
}

// Velocities of the step from the remembered state to the new one over ticks
// ticks, then body_positions = the new positions.
static void finish_step(rider* r, const float (*old_q)[4], int ticks)
{
    // Expects the bodies at their new places already, while body_positions and old_q still
    // describe the previous state.
    const rider_body_list bs = rider_bodies(r);
    float frame[3];
    to_float(frame, dBodyGetPosition(r->frame_body));
    // Must be decided before the loop below overwrites body_positions. With ticks at 0 nothing
    // counts as a jump, so the velocities stay as they are.
    const bool jumped = ticks > 0 && moved_beyond(r, frame, ticks);
    if (jumped) stop_bodies(r);
    // Callers fill old_q only when sim_tick is above 0; before that it holds zeros, which are no
    // orientation to measure a turn from.
    const bool moving = ticks > 0 && sim_tick > 0 && !jumped;
    const float span = moving ? (float)(ticks * sim_dt) : 1;
    for (int i = 0; i < rider_body_count; i++) {
        float p[3];
        to_float(p, dBodyGetPosition(bs.at[i]));
        if (moving) {
            float v[3], w[3], q[4];
            for (int k = 0; k < 3; k++) v[k] = (p[k] - r->body_positions[i][k]) / span;
            if (!finite3(v)) v[0] = v[1] = v[2] = 0;
            body_quaternion(bs.at[i], q);
            quat_angular_velocity(old_q[i], q, w);
            // quat_angular_velocity treats the whole turn as made in one tick, so a turn spread
            // over 4 ticks comes out four times too fast until it is divided here.
            for (int k = 0; k < 3; k++) w[k] /= (float)ticks;
            dBodySetLinearVel(bs.at[i], v[0], v[1], v[2]);
            dBodySetAngularVel(bs.at[i], w[0], w[1], w[2]);
        }
        // Remembered even when no velocity was set, so that the next state and the next jump test
        // measure from this place.
        for (int k = 0; k < 3; k++) r->body_positions[i][k] = p[k];
    }
}

float state_field_fraction(const uint8_t* p, int k) { return get_field(p, k); }

void state_field_pack(uint8_t* p, int k, float f) { put_field(p, k, f); }

void state_record_encode(const rider* r, uint8_t out[state_record_bytes])
{
    // The zero bytes matter when there is no terrain: the position fields are then skipped below
    // and stay 0.
    memset(out, 0, state_record_bytes);
    const state_record_layout& L = state_layout_v5;
    const terrain* t = terrain_current;
    const float extent = t ? t->extent : 0;
    const float min_height = t ? t->min_height : 0;
    const bike_type& B = r->bike;

    float frame[3], seat[3];
    to_float(frame, dBodyGetPosition(r->frame_body));
    to_float(seat, dBodyGetPosition(r->rider_body));

    // Guards the divisions by extent. The box is a cube with side extent whose height starts at
    // min_height; with an extent of 1000 feet one step of a 3-byte field is about 0.00006 feet.
    if (extent > 0) {
        const float x = clamp_nan_low(number_or_zero(frame[0]), 0, extent);
        const float y = clamp_nan_low(number_or_zero(frame[1]), min_height, min_height + extent);
        const float z = clamp_nan_low(number_or_zero(frame[2]), 0, extent);
        put_field(out + state_at_frame_position, 3, x / extent);
        put_field(out + state_at_frame_position + 3, 3, (y - min_height) / extent);
        put_field(out + state_at_frame_position + 6, 3, z / extent);
    }
    put_quaternion(out + state_at_frame_quaternion, dBodyGetQuaternion(r->frame_body));

    // Steering beyond an eighth of a turn to either side is cut off. Straight ahead gives 0.5,
    // hence byte 127, which reads back as about -0.003 rad.
    const float steering =
        clamp_nan_low(number_or_zero((float)dJointGetHingeAngle(r->steering_joint)), -pi_f / 4, pi_f / 4);
    put_field(out + state_at_steering, 1, (steering + pi_f / 4) * (2 / pi_f));
    put_field(out + state_at_swingarm, 1,
              travel_fraction((float)dJointGetHingeAngle(r->swingarm_joint), B.swingarm_travel));
    put_field(out + state_at_fork, 1, travel_fraction((float)dJointGetSliderPosition(r->fork_joint), B.fork_travel));

    // The offset is taken along the world axes, not the frame's, and state_record_apply adds it
    // back the same way. Over a range of 32 feet, one step of two bytes is about 0.0005 feet.
    for (int i = 0; i < 3; i++) {
        const float d =
            clamp_nan_low(number_or_zero(seat[i] - frame[i]), -state_rider_offset_range, state_rider_offset_range);
        put_field(out + L.rider + 2 * i, 2, (d + state_rider_offset_range) / (2 * state_rider_offset_range));
    }
    put_quaternion(out + L.rider_quaternion, dBodyGetQuaternion(r->rider_body));

    put_field(out + L.axles, 1, angle_fraction((float)dJointGetHingeAngle(r->front_axle_joint)));
    put_field(out + L.axles + 1, 1, angle_fraction((float)dJointGetHingeAngle(r->rear_axle_joint)));

    uint8_t control;
    if (r->crash_timer > 0) {
        // Wide arithmetic: the knock-out table may make the timer huge.
        int64_t left = (15 * (int64_t)r->crash_timer - 15) / 127;
        // The level counts in units of 127/15 ticks, rounded down, and tops out at 15 from a timer
        // of 128. A timer of 64 gives 945 / 127 = 7, which state_record_apply turns back into 7 *
        // 127 / 15 + 1 = 60.
        if (left > 15) left = 15;
        control = (uint8_t)(state_crash_gear | (left << state_control_level_shift));
    } else {
        // Capped at 6 because 7 in these bits means a crash.
        const int gear = r->gear < 0 ? 0 : (r->gear > 6 ? 6 : r->gear);
        const float throttle = number_or_zero(r->throttle) * 15;
        // Full throttle is tested before the conversion, because number_or_zero lets infinities
        // through and converting one to int is undefined. Half throttle is 7.5, stored as 7 and
        // read back as about 0.467.
        const int level = throttle > 0 ? (throttle >= 15 ? 15 : (int)throttle) : 0;
        const uint8_t dab = r->dab_level > 0 ? state_control_dab : 0;
        control = (uint8_t)(gear | dab | (level << state_control_level_shift));
    }
    out[L.control] = control;

    const float rpm = clamp_nan_low(number_or_zero(r->engine_speed * rad_to_rpm), 0, state_rpm_range);
    put_field(out + L.rpm, 2, rpm / state_rpm_range);

    // Has to follow the put_field calls, which fill all eight bits. A joint at position 0 packs as
    // 255, is cut to 254 here and reads back 1/255 of its travel below 0.
    out[state_at_swingarm] &= state_joint_mask;
    out[state_at_fork] &= state_joint_mask;
}

void state_record_frame_position(const uint8_t* rec, float out[3])
{
    // Without terrain both values are 0, so any record gives the origin.
    const terrain* t = terrain_current;
    const float extent = t ? t->extent : 0;
    const float min_height = t ? t->min_height : 0;
    const uint8_t* position = rec + state_at_frame_position;
    out[0] = get_field(position, 3) * extent;
    out[1] = get_field(position + 3, 3) * extent + min_height;
    out[2] = get_field(position + 6, 3) * extent;
}

void state_record_front_wheel(const rider* r, const uint8_t* rec, float out[3])
{
    // The chain state_record_apply places the front wheel by, in one place so
    // that a rider ridden here and the record of it meet a gate alike: frame
    // position and orientation, the upper fork turned by the steering about
    // the fork axis, the lower fork slid along it, the wheel at its foot.
    const bike_type& B = r->bike;
    float frame[3];
    state_record_frame_position(rec, frame);
    dQuaternion q;
    get_quaternion(rec + state_at_frame_quaternion, q);
    // A quaternion without length has no direction to normalise, so the identity takes its place.
    if (!(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3] > 0)) q[0] = 1, q[1] = q[2] = q[3] = 0;
    // The unpacked components are rounded and dQtoR expects unit length. dBodySetQuaternion
    // normalises too, so both routes reach the same frame rotation.
    dNormalize4(q);
    dMatrix3 frame_rotation, fork_rotation;
    dQtoR(q, frame_rotation);
    float axis[3], d[3], down[3], u[3], foot[3];
    sub3(axis, B.fork_upper_position, B.fork_lower_position);
    const float steering = get_field(rec + state_at_steering, 1) * (pi_f / 2) - pi_f / 4;
    turned_rotation(frame_rotation, axis[0], axis[1], axis[2], steering, fork_rotation);
    // Byte 0 means the whole travel, byte 254 nearly none. The slide is negative for a positive
    // travel and, added along the downward direction u, draws the lower fork toward the steering
    // head.
    const float slide = get_joint_byte(rec[state_at_fork]) * B.fork_travel - B.fork_travel;
    sub3(down, B.fork_lower_position, B.fork_upper_position);
    unit(down, u);
    sub3(foot, B.front_wheel.centre, B.fork_lower_position);
    // Frame to steering head in the frame's axes; head to axle in the fork's.
    sub3(d, B.fork_upper_position, B.frame_position);
    for (int i = 0; i < 3; i++) down[i] += slide * u[i] + foot[i];
    // An ODE dMatrix3 stores each row as four values, the fourth being padding, hence the step of
    // 4. The leg to the steering head turns with the frame alone, the rest with the steered fork.
    for (int i = 0; i < 3; i++)
        out[i] = (float)(frame[i] + frame_rotation[4 * i] * d[0] + frame_rotation[4 * i + 1] * d[1] +
                         frame_rotation[4 * i + 2] * d[2] + fork_rotation[4 * i] * down[0] +
                         fork_rotation[4 * i + 1] * down[1] + fork_rotation[4 * i + 2] * down[2]);
}

float state_record_wheel_reach(const rider* r)
{
    // The chain of offsets state_record_apply places the wheel by: frame to
    // steering head, down the fork (at most its whole travel further), fork
    // foot to axle; rotations keep each length.
    const bike_type& B = r->bike;
    float d[3];
    sub3(d, B.fork_upper_position, B.frame_position);
    // Adds up the lengths of the legs, which bounds the distance however they are turned against
    // each other: legs of 2, 3 with a travel of 1, and 0.5 give 6.5 feet.
    float reach = std::sqrt(dot3(d, d));
    sub3(d, B.fork_lower_position, B.fork_upper_position);
    reach += std::sqrt(dot3(d, d)) + std::fabs(B.fork_travel);
    sub3(d, B.front_wheel.centre, B.fork_lower_position);
    return reach + std::sqrt(dot3(d, d));
}

// Whether a record raises the dab level: crashed, or the dab bit set.
static bool record_raises_dab(const uint8_t* rec, int version)
{
    // The crash needs its own test, since state_record_encode leaves the dab bit clear while the
    // rider is crashed.
    const uint8_t control = rec[(version == 4 ? state_layout_v4 : state_layout_v5).control];
    return (control & state_control_gear_mask) == state_crash_gear || (control & state_control_dab) != 0;
}

// The dab level one tick's rise later, up to 1.
static float dab_risen(float level)
{
    // The level climbs by 8 per simulated second, so going from 0 to 1 takes an eighth of a second
    // when nothing lowers it in between.
    const float risen = level + 8 * (float)sim_dt;
    return risen < 1 ? risen : 1;
}

float state_record_dab_level(float before, const uint8_t* rec, int version)
{
    // The fall comes first and the rise second, the order in which state_record_apply calls
    // tether_update and then dab_risen; swapping them would change the result near the upper
    // limit.
    const float fallen = tether_dab_level_fallen(before);
    return record_raises_dab(rec, version) ? dab_risen(fallen) : fallen;
}

void state_record_apply(rider* r, const uint8_t* rec, int version, int ticks)
{
    const bool v4 = version == 4;
    const state_record_layout& L = v4 ? state_layout_v4 : state_layout_v5;
    const bike_type& B = r->bike;
    const rider_body_list bs = rider_bodies(r);
    const terrain* t = terrain_current;
    const float extent = t ? t->extent : 0;
    const float min_height = t ? t->min_height : 0;

    // The old orientations have to be saved before the first body moves, because finish_step
    // derives the spin from them. At tick 0 they stay zero and go unused.
    float old_q[rider_body_count][4] = {};
    if (sim_tick > 0)
        for (int i = 0; i < rider_body_count; i++) body_quaternion(bs.at[i], old_q[i]);

    // Frame.
    const uint8_t* position = rec + state_at_frame_position;
    const float frame[3] = {get_field(position, 3) * extent, get_field(position + 3, 3) * extent + min_height,
                            get_field(position + 6, 3) * extent};
    dQuaternion q;
    get_quaternion(rec + state_at_frame_quaternion, q);
    set_position(r->frame_body, frame);
    dBodySetQuaternion(r->frame_body, q);
    // Points into the frame body, so it is valid for the new orientation only after the quaternion
    // has been set. The frame is not moved again below, and the parts that follow build on it.
    const dReal* frame_rotation = dBodyGetRotation(r->frame_body);

    // Upper fork: turned by the steering about the fork axis.
    float p[3], axis[3];
    frame_point(r, B.fork_upper_position, p);
    set_position(r->fork_upper_body, p);
    sub3(axis, B.fork_upper_position, B.fork_lower_position);
    const float steering = get_field(rec + state_at_steering, 1) * (pi_f / 2) - pi_f / 4;
    dMatrix3 m;
    turned_rotation(frame_rotation, axis[0], axis[1], axis[2], steering, m);
    dBodySetRotation(r->fork_upper_body, m);

    // Swingarm: its design point turned about the pivot.
    const float phi = get_joint_byte(rec[state_at_swingarm]) * B.swingarm_travel - B.swingarm_travel;
    float o[3];
    sub3(o, B.swingarm_position, B.swingarm_pivot);
    // Turns the offset from the pivot about the x axis, still in design coordinates. An offset of
    // (0, 0, 2) with phi = -0.1 becomes about (0, 0.2, 1.99). The body's own rotation below uses
    // the same phi, so place and orientation agree.
    const float c = std::cos(phi), s = std::sin(phi);
    const float arm[3] = {B.swingarm_pivot[0] + o[0], B.swingarm_pivot[1] + c * o[1] - s * o[2],
                          B.swingarm_pivot[2] + s * o[1] + c * o[2]};
    frame_point(r, arm, p);
    set_position(r->swingarm_body, p);
    turned_rotation(frame_rotation, 1, 0, 0, phi, m);
    dBodySetRotation(r->swingarm_body, m);

    // Lower fork: slid along the fork's own axis.
    const float slide = get_joint_byte(rec[state_at_fork]) * B.fork_travel - B.fork_travel;
    float down[3], u[3];
    sub3(down, B.fork_lower_position, B.fork_upper_position);
    unit(down, u);
    for (int i = 0; i < 3; i++) down[i] += slide * u[i];
    // Goes through the upper fork body, which must already be placed and steered; the lower fork
    // thereby follows the steering and takes over its rotation.
    body_point(r->fork_upper_body, down, p);
    set_position(r->fork_lower_body, p);
    dBodySetRotation(r->fork_lower_body, dBodyGetRotation(r->fork_upper_body));

    // Rider body.
    if (v4) {
        // Spreads the byte evenly from lean_min to lean_max: 51 lies a fifth of the way. This
        // layout has no rider quaternion, so the rider body takes the frame's rotation.
        const float lean = B.lean_min + (B.lean_max - B.lean_min) * (float)rec[L.rider] / 255;
        float dir[3], place[3];
        unit(B.lean_direction, dir);
        for (int i = 0; i < 3; i++) place[i] = B.rider_position[i] + lean * dir[i];
        frame_point(r, place, p);
        set_position(r->rider_body, p);
        dBodySetRotation(r->rider_body, frame_rotation);
    } else {
        for (int i = 0; i < 3; i++)
            p[i] = frame[i] + get_field(rec + L.rider + 2 * i, 2) * (2 * state_rider_offset_range) -
                   state_rider_offset_range;
        set_position(r->rider_body, p);
        get_quaternion(rec + L.rider_quaternion, q);
        dBodySetQuaternion(r->rider_body, q);
    }

    // Wheels, turned backwards about their axles by the axle angles.
    const float front_angle = get_field(rec + L.axles, 1) * (2 * pi_f) - pi_f;
    const float rear_angle = get_field(rec + L.axles + 1, 1) * (2 * pi_f) - pi_f;
    state_record_front_wheel(r, rec, p);
    set_position(r->front_wheel_body, p);
    turned_rotation(dBodyGetRotation(r->fork_lower_body), -1, 0, 0, front_angle, m);
    dBodySetRotation(r->front_wheel_body, m);
    // The rear wheel hangs on the swingarm body as just placed, so it follows the swing angle
    // without further arithmetic.
    sub3(o, B.rear_wheel.centre, B.swingarm_position);
    body_point(r->swingarm_body, o, p);
    set_position(r->rear_wheel_body, p);
    turned_rotation(dBodyGetRotation(r->swingarm_body), -1, 0, 0, rear_angle, m);
    dBodySetRotation(r->rear_wheel_body, m);

    // Controls and the crash state.
    const uint8_t control = rec[L.control];
    const int gear = control & state_control_gear_mask;
    const bool dab_rises = record_raises_dab(rec, version);
    const int level = control >> state_control_level_shift;
    if (gear == state_crash_gear) {
        // Only the first crashed record takes the foot points; later ones find the timer running
        // and leave them alone. The point velocities come from the motion before this record,
        // because finish_step sets the new velocities at the very end.
        if (r->crash_timer == 0) {
            rider_foot_points(r, r->tether_a_pos, nullptr, r->tether_b_pos, nullptr);
            dVector3 v;
            dBodyGetPointVel(r->rider_body, r->tether_a_pos[0], r->tether_a_pos[1], r->tether_a_pos[2], v);
            to_float(r->tether_a_vel, v);
            dBodyGetPointVel(r->rider_body, r->tether_b_pos[0], r->tether_b_pos[1], r->tether_b_pos[2], v);
            to_float(r->tether_b_vel, v);
        }
        // Attaching a joint to no body takes it out of the simulation, so the rider body is no
        // longer held to the seat.
        dJointAttach(r->rider_joint, nullptr, nullptr);
        r->throttle = 0;
        // Gives 1 for level 0 and 128 for level 15. The added 1 keeps the timer above zero, so the
        // next crashed record does not count as a new crash.
        r->crash_timer = level * 127 / 15 + 1;
    } else {
        if (r->crash_timer != 0) {
            // The seat joint takes its frame from the bodies' places when it
            // is attached: attach it in the design seat, then put the body back.
            float seat[3];
            dQuaternion seat_q;
            to_float(seat, dBodyGetPosition(r->rider_body));
            // Copied out because the pointer leads into the rider body, whose orientation is about
            // to be overwritten by the seat's.
            const dReal* now = dBodyGetQuaternion(r->rider_body);
            for (int i = 0; i < 4; i++) seat_q[i] = now[i];
            frame_point(r, B.rider_position, p);
            set_position(r->rider_body, p);
            dBodySetRotation(r->rider_body, frame_rotation);
            dJointAttach(r->rider_joint, r->rider_body, r->frame_body);
            set_position(r->rider_body, seat);
            dBodySetQuaternion(r->rider_body, seat_q);
        }
        // Cleared only after the test above, which needs the old value to notice that a crash has
        // ended.
        r->crash_timer = 0;
        // The three bits can also hold 6, which is brought down to 5.
        rider_set_gear(r, gear < 5 ? gear : 5);
        r->throttle = clamp_nan_low((float)level / 15, 0, 1);
    }
    tether_update(r);
    if (dab_rises) r->dab_level = dab_risen(r->dab_level);
    r->engine_speed = get_field(rec + L.rpm, 2) * state_rpm_range * rpm_to_rad;

    finish_step(r, old_q, ticks);
}

int state_record_jumps(const rider* r, const uint8_t* record, int ticks)
{
    // Makes the same distance test as finish_step, but from the record alone, so it can be asked
    // before the record is applied. Afterwards body_positions already holds the new place and the
    // answer would be about no move at all.
    float frame[3];
    state_record_frame_position(record, frame);
    return moved_beyond(r, frame, ticks) ? 1 : 0;
}

void state_record_place(rider* r, const uint8_t* record, int version)
{
    // With 0 ticks no velocities are derived, yet body_positions takes the new places. The bodies
    // still carry their former velocities after this call, hence the stop that follows.
    state_record_apply(r, record, version, 0);
    stop_bodies(r);
}

void quat_to_matrix(const float q[4], float m[9])
{
    // Holds for unit length only; other lengths give a matrix that is no rotation. A quarter turn
    // about z, (0.7071, 0, 0, 0.7071), gives the rows (0, -1, 0), (1, 0, 0) and (0, 0, 1).
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    m[0] = 1 - 2 * y * y - 2 * z * z;
    m[1] = 2 * x * y - 2 * w * z;
    m[2] = 2 * x * z + 2 * w * y;
    m[3] = 2 * x * y + 2 * w * z;
    m[4] = 1 - 2 * x * x - 2 * z * z;
    m[5] = 2 * y * z - 2 * w * x;
    m[6] = 2 * x * z - 2 * w * y;
    m[7] = 2 * y * z + 2 * w * x;
    m[8] = 1 - 2 * x * x - 2 * y * y;
}

void rotation_between_vectors(const float n[3], const float v[3], const float d[3], float out[3])
{
    out[0] = out[1] = out[2] = 0;
    const float nn = dot3(n, n);
    // Turns away an axis that has no length, is not a number or overflows when squared, before the
    // division by nn.
    if (!(nn > 0) || !std::isfinite(nn)) return;
    const float along = dot3(v, n) / nn;
    float perp[3], moved[3], side[3];
    for (int i = 0; i < 3; i++) perp[i] = v[i] - n[i] * along;
    // Adds the change whole, so it should itself be square to n. For n = (0, 0, 1), v = (1, 0, 0)
    // and d = (-1, 1, 0) this gives (0, 1, 0), and the result is (0, 0, pi/2).
    for (int i = 0; i < 3; i++) moved[i] = perp[i] + d[i];
    const float perp_len = std::sqrt(dot3(perp, perp));
    const float moved_len = std::sqrt(dot3(moved, moved));
    // An axis along the rotation axis, or one turned onto it, tells no angle.
    if (!(perp_len > 0) || !(moved_len > 0)) return;
    const float n_len = std::sqrt(nn);
    cross3(side, n, perp);
    // The arc cosine has no sign. The side vector points where a positive turn would carry perp,
    // so a change against it means a negative turn; an exact half turn counts as positive.
    const float sign = dot3(side, d) < 0 ? -1.0f : 1.0f;
    // Rounding can push the quotient just past 1, where acos would return no number.
    const float cosine = clamp_nan_low(dot3(perp, moved) / (perp_len * moved_len), -1, 1);
    const float angle = std::acos(cosine);
    for (int i = 0; i < 3; i++) out[i] = sign * n[i] / n_len * angle;
    if (!finite3(out)) out[0] = out[1] = out[2] = 0;
}

void quat_angular_velocity(const float a[4], const float b[4], float out[3])
{
    out[0] = out[1] = out[2] = 0;
    float ma[9], mb[9];
    // Working on matrices makes q and -q, which are the same orientation, give the same result, so
    // a flipped sign between two states causes no false spin.
    quat_to_matrix(a, ma);
    quat_to_matrix(b, mb);
    float old_axis[3][3], change[3][3];
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 3; i++) {
            // Column k of a matrix is the world direction of the body's axis k. A rotation moves
            // each such direction square to the rotation axis, so the cross product of two changes
            // points along that axis.
            old_axis[k][i] = ma[3 * i + k];
            change[k][i] = mb[3 * i + k] - ma[3 * i + k];
        }
    // Candidates in the order n_xy, n_yz, n_zx, each with the old axis and
    // change it was built from.
    static const int first[3] = {0, 1, 2}, second[3] = {1, 2, 0};
    static const int from[3] = {0, 1, 2};
    float n[3][3], len[3];
    for (int c = 0; c < 3; c++) {
        cross3(n[c], change[first[c]], change[second[c]]);
        len[c] = dot3(n[c], n[c]);
    }
    // A body axis lying on the rotation axis does not change, and cross products with it vanish:
    // in a turn about the body's z only n_xy is left. The longest product is the least disturbed
    // by rounding, and on a tie the earlier one stays.
    int best = 0;
    for (int c = 1; c < 3; c++)
        if (len[c] > len[best]) best = c;
    // No usable product, as when both orientations are equal: the result stays zero.
    if (!(len[best] > 0)) return;
    rotation_between_vectors(n[best], old_axis[from[best]], change[from[best]], out);
    const float per_second = (float)(1 / sim_dt);
    for (int i = 0; i < 3; i++) out[i] *= per_second;
    if (!finite3(out)) out[0] = out[1] = out[2] = 0;
}

void state_snapshot_pose(const rider* r, float pose[state_pose_floats])
{
    const rider_body_list bs = rider_bodies(r);
    for (int i = 0; i < rider_body_count; i++) {
        to_float(pose + 7 * i, dBodyGetPosition(bs.at[i]));
        body_quaternion(bs.at[i], pose + 7 * i + 3);
    }
    // Seven bodies of seven floats fill 0 to 48, so the two single values follow at 49 and 50;
    // state_apply_pose reads the same places.
    pose[49] = r->throttle;
    pose[50] = r->engine_speed * rad_to_rpm;
}

void state_apply_pose(rider* r, const float pose[state_pose_floats])
{
    const rider_body_list bs = rider_bodies(r);
    float old_q[rider_body_count][4] = {};
    if (sim_tick > 0)
        for (int i = 0; i < rider_body_count; i++) body_quaternion(bs.at[i], old_q[i]);
    for (int i = 0; i < rider_body_count; i++) {
        const float* p = pose + 7 * i;
        // A position that is not finite leaves the body where it stands, while its quaternion is
        // judged separately below.
        if (finite3(p)) set_position(bs.at[i], p);
        const float* qf = p + 3;
        const float len = qf[0] * qf[0] + qf[1] * qf[1] + qf[2] * qf[2] + qf[3] * qf[3];
        // Any positive finite length will do, since ODE normalises the quaternion when it is set.
        if (len > 0 && std::isfinite(len)) {
            const dQuaternion q = {qf[0], qf[1], qf[2], qf[3]};
            dBodySetQuaternion(bs.at[i], q);
        }
    }
    r->throttle = clamp_nan_low(number_or_zero(pose[49]), 0, 1);
    r->engine_speed = number_or_zero(pose[50]) * rpm_to_rad;
    // The change counts as one tick's motion, so a frame moved further than state_jump_speed
    // covers in a single tick leaves the bodies at rest.
    finish_step(r, old_q, 1);
}
