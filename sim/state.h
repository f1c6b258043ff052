// The packed rider state: everything needed to show a rider and its bike in
// 39 bytes (record version 5), as demos store it per tick and the network
// sends it, and the rebuilding of the seven bodies from such a record. The
// 26-byte records of version-4 demos are still read, never written.
#pragma once

#include <cstdint>

struct rider;

// Size of a version-5 record, the one that is written.
constexpr int state_record_bytes = 39;
// Size of a version-4 record, only read.
constexpr int state_record_v4_bytes = 26;
// The version state_record_encode writes.
constexpr int state_record_version = 5;

// Half-range of the rider body's offset from the frame, feet per axis.
constexpr float state_rider_offset_range = 16;
// Top of the packed engine-speed range, rpm.
constexpr float state_rpm_range = 32768;
// The control byte's gear value that marks a crashed rider.
constexpr int state_crash_gear = 7;

// Byte offsets of a record's fields. The first 20 bytes are alike in both
// versions: the frame's position in the terrain's box (three fields of 3 bytes)
// and its quaternion (four of 2), then one byte each for the steering, the
// swingarm and the fork (those two carry their value in the upper seven bits,
// state_joint_mask).
constexpr int state_at_frame_position = 0;
constexpr int state_at_frame_quaternion = 9;
constexpr int state_at_steering = 17;
constexpr int state_at_swingarm = 18;
constexpr int state_at_fork = 19;
constexpr uint8_t state_joint_mask = 0xFE;
// Where the fields from byte 20 on lie in one version.
struct state_record_layout {
    int rider;             // version 5: the rider body's offset from the frame (three of
                           // 2 bytes); version 4: the rider's lean (1 byte)
    int rider_quaternion;  // the rider body's quaternion (four of 2 bytes); -1 in version 4
    int axles;             // the front, then the rear axle angle, 1 byte each
    int control;           // the control byte
    int rpm;               // the engine speed, 2 bytes
};
constexpr state_record_layout state_layout_v5 = {20, 26, 34, 36, 37};
constexpr state_record_layout state_layout_v4 = {20, -1, 21, 23, 24};
// The control byte: the gear (0 = first; state_crash_gear while crashed) in
// its low three bits, the dab in bit 3, and in the high four bits the
// throttle in 15ths (while crashed, the crash ticks left in 127/15ths).
constexpr uint8_t state_control_gear_mask = 7;
constexpr uint8_t state_control_dab = 8;
constexpr int state_control_level_shift = 4;

// One packed state (version 5), a plain value.
struct rider_state_record {
    uint8_t bytes[state_record_bytes];
};

// Packs the rider as a version-5 record. Positions are taken relative to
// terrain_current's box; every value is clamped into its range, and a value
// that is not a number packs as if it were 0 (a quaternion as the identity).
void state_record_encode(const rider* r, uint8_t out[state_record_bytes]);
// Rebuilds the rider from a record: version 4 reads the 26-byte layout, any
// other the 39-byte one. ticks is how many ticks lie between the state the
// rider shows now and the new one; with ticks > 0 (and sim_tick > 0) the
// bodies get the velocities that lead there, 0 leaves velocities alone. A
// jump (state_record_jumps) gives no velocity: the bodies stop.
void state_record_apply(rider* r, const uint8_t* record, int version, int ticks);
// A frame faster than this (ft/s) from one state to the next was put there, not
// ridden there: no bike goes that fast.
constexpr float state_jump_speed = 300.0f;
// 1 when the record's frame lies further from the frame's place at the last
// state (or reset) than state_jump_speed covers in ticks ticks (ticks <= 0:
// any move is a jump).
int state_record_jumps(const rider* r, const uint8_t* record, int ticks);
// Rebuilds the rider from a record as a placement: every body at rest there.
void state_record_place(rider* r, const uint8_t* record, int version);

// The frame's position that state_record_apply would give the rider from the
// record (either version: the first bytes are alike), without touching a body.
void state_record_frame_position(const uint8_t* record, float out[3]);
// The front wheel's centre that state_record_apply gives the rider from the
// record (either version), without touching a body: where the gates of a
// race and of its demo are judged.
void state_record_front_wheel(const rider* r, const uint8_t* record, float out[3]);
// The dab level state_record_apply leaves a rider that showed `before`: the
// one value a record does not set outright (it falls back, and rises while
// the record has the dab bit or a crash, over several ticks).
float state_record_dab_level(float before, const uint8_t* record, int version);
// The farthest the front wheel's centre can lie from the frame's position in
// any record of the rider's bike, whatever its orientation, steering and fork
// travel (feet).
float state_record_wheel_reach(const rider* r);

// A k-byte field (k = 1..3): the fraction it holds, N / 256^k * 256^k /
// (256^k - 1) in single precision, and the packing of f clamped to [0, 1] as
// floor(f * (256^k - 1)).
float state_field_fraction(const uint8_t* p, int k);
void state_field_pack(uint8_t* p, int k, float f);

// The 3x3 rotation matrix (row by row) of the unit quaternion q = (w, x, y, z).
void quat_to_matrix(const float q[4], float m[9]);
// The angular velocity (rad/s) that turns orientation a into b in one tick;
// (0, 0, 0) when it cannot be told.
void quat_angular_velocity(const float a[4], const float b[4], float out[3]);
// The rotation vector that turns v's part square to axis toward that part plus
// change; (0, 0, 0) when either part has no length.
void rotation_between_vectors(const float axis[3], const float v[3], const float change[3], float out[3]);

// Floats in a pose snapshot: seven bodies' positions and quaternions, then
// the throttle and the engine speed in rpm.
constexpr int state_pose_floats = 51;
// Copies the seven bodies' positions and quaternions (body order, three then
// four floats each), the throttle and the rpm into pose.
void state_snapshot_pose(const rider* r, float pose[state_pose_floats]);
// Puts a snapshot back, setting velocities from the change in one tick like
// state_record_apply; a body whose quaternion is unusable keeps its own.
void state_apply_pose(rider* r, const float pose[state_pose_floats]);
