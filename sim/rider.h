// The rider record: the whole state of one bike with its rider (a private copy
// of its bike type, the bodies and joints that model it, controls, setup,
// drivetrain, race progress, crash state, graphics and histories), and the
// small API through which the shell, the menus, the network and the robots
// change controls and setup values. Every setter clamps into a fixed range
// and never fails. Creating a rider in the rigid-body world is rider_create.h.
#pragma once

#include <ode/ode.h>

#include <cassert>
#include <cstdint>

#include "resources/util.h"
#include "sim/bike.h"
#include "sim/rut.h"

struct model_mesh;
struct shape;

// One tyre's or sphere's contact of this tick, as the contact passes report it.
struct contact_report {
    float point[3];     // world position of the contact
    float velocity[3];  // velocity of the body at that point (world frame)
    float normal[3];    // unit normal, from the ground into the wheel
    float depth;        // penetration in feet; above 0 when it touched this tick
    dJointFeedback feedback;  // forces of the contact joint, filled by the world step
};

// One wheel's contact state inside the rider (front, then rear).
struct wheel_contact {
    dBodyID body;        // the wheel body
    float axle[3];       // axle direction in the wheel body's frame, (1, 0, 0)
    float major_radius;  // tyre torus: wheel centre to the centre of the tyre section
    float minor_radius;  // tyre torus: radius of the tyre section
    contact_report contact;
};

// Bodies and joints of a rider.
constexpr int rider_body_count = 7;
constexpr int rider_joint_count = 6;
// Body indices in body order.
enum { body_frame, body_front_wheel, body_rear_wheel, body_fork_upper, body_fork_lower, body_swingarm, body_rider };

// setup_flags bits.
constexpr uint8_t setup_flag_aid_term = 1 << 0;          // direct-steering term kept in the air
constexpr uint8_t setup_flag_stop_wheelies_shift = 1;    // bits 1-2: stop-wheelies setting
constexpr uint8_t setup_flag_stop_wheelies_mask = 3 << 1;
constexpr uint8_t setup_flag_front_antilock = 1 << 3;
constexpr uint8_t setup_flag_rear_antilock = 1 << 4;
constexpr uint8_t setup_flag_auto_shift = 1 << 5;
constexpr uint8_t setup_flag_auto_dab = 1 << 6;
constexpr uint8_t setup_flag_auto_align = 1 << 7;
// arcade_flags bits.
constexpr uint8_t arcade_flag_arcade = 1 << 0;

// One bike with its rider. Vectors are three floats in feet; angles radians.
// The bodies run in body order (frame, front wheel, rear wheel, upper fork,
// lower fork, swingarm, rider) and the joints in joint order (as declared).
struct rider {
    bike_type bike;  // private copy of the bike type, taken at creation

    dBodyID frame_body;        // box mass of frame and part of the rider
    dBodyID front_wheel_body;  // finite rotation mode on
    dBodyID rear_wheel_body;   // finite rotation mode on
    dBodyID fork_upper_body;   // with the handlebars; turns with the steering
    dBodyID fork_lower_body;   // slides along the upper fork
    dBodyID swingarm_body;
    dBodyID rider_body;  // a sphere of radius 1 ft

    dJointID front_axle_joint;  // hinge lower fork - front wheel
    dJointID rear_axle_joint;   // hinge swingarm - rear wheel
    dJointID steering_joint;    // hinge upper fork - frame
    dJointID fork_joint;        // slider upper fork - lower fork
    dJointID swingarm_joint;    // hinge swingarm - frame
    dJointID rider_joint;       // hinge-2 rider - frame; detached while crashed
    dJointFeedback joint_feedback[rider_joint_count];  // in joint order

    wheel_contact wheel_contacts[2];  // front, rear

    // Controls.
    float throttle;     // 0..1
    float clutch;       // 0..1, 1 = engaged
    float front_brake;  // 0..1
    float rear_brake;   // 0..1
    float steer;        // -1..1
    float dab;          // 0..1
    float dab_level;    // how far the foot is out, 0..1
    float back_up;      // 0..1
    float lean;         // -1..1

    // Drivetrain.
    int32_t gear;        // 0..5, 0 = first gear
    int32_t last_shift;  // last shift input seen by rider_shift_gear (-1, 0, 1)
    float clutch_angle;  // clutch output angle, radians in rear-wheel terms
    float engine_speed;  // crankshaft speed, rad/s
    float engine_inertia;
    float final_ratio;  // rear / front sprocket teeth after the adjustments

    // Suspension and seat.
    float fork_compression;
    float fork_rebound;
    float fork_spring;  // lbf/ft, both legs together
    float fork_preload;
    float fork_oil_level;
    float shock_compression;
    float shock_rebound;
    float shock_spring;
    float shock_preload;
    float rider_yspring;   // 0..1
    float rider_ydamping;  // 0..1
    float rider_zspring;   // 0..1
    float rider_zdamping;  // 0..1

    // Race progress. The robots' record of the rider is robots/'s, by slot.
    int32_t gates_passed;            // lap-sequence entries passed
    grow_array gate_log;             // int32 tick per entry passed, -1 = unknown

    float total_mass;  // of the seven bodies at creation, slugs

    // Setup values.
    float roll_damping;
    float leveling;
    float roll_limit_factor;
    float roll_limit_angle;
    float steering_damping;
    float steering_strength;
    float max_steering_force;
    float direct_steering;
    float slow_damping_speed;
    float slow_damping_factor;
    float land_damping_falloff;
    float land_damping_factor;
    float auto_clutch_rpms;
    float brake_torque;       // front, at full input
    float rear_brake_torque;  // at full input
    float max_dab_speed;      // ft/s
    float full_lock_speed;
    float restricted_lock_speed;
    float restricted_lock;

    // Graphics. Models and textures other than the plate come from the caches.
    model_mesh* frame_model;
    shape* frame_shape;  // private instances, owned by the record
    unsigned int bike_texture;
    unsigned int bike_normal_map;
    unsigned int bike_specular_map;
    model_mesh* fork_upper_model;
    shape* fork_upper_shape;
    model_mesh* fork_lower_model;
    shape* fork_lower_shape;
    model_mesh* swingarm_model;
    shape* swingarm_shape;
    model_mesh* front_wheel_model;
    shape* front_wheel_shape;
    model_mesh* rear_wheel_model;
    shape* rear_wheel_shape;
    unsigned int wheel_texture;
    unsigned int wheel_normal_map;
    unsigned int wheel_specular_map;
    model_mesh* head_model;
    model_mesh* rider_model;
    model_mesh* rider_fp_model;
    shape* rider_shape;
    unsigned int head_texture;
    unsigned int head_normal_map;
    unsigned int head_specular_map;
    unsigned int rider_texture;
    unsigned int rider_normal_map;
    unsigned int rider_specular_map;
    model_mesh* side_plates_model;
    model_mesh* front_plate_model;
    model_mesh* rider_plate_model;
    unsigned int plate_texture;  // the number texture, owned by the record
    char number[8];              // race number, at most 7 characters

    int32_t slot_tag;       // the creator's slot number
    int32_t pair_hit_tick;  // sim_tick of the last rider-against-rider hit
    // Runs of ticks without a break in which this rider touched another of a
    // higher slot (kept by the race's pair pass): that slot (-1 none), the
    // run's first and last tick.
    struct touch_run {
        int32_t slot, from, last;
    } touch_runs[4];
    int32_t spoiled;        // run spoiled: 0 clean, 1 crashed or stopped, 2 seen by the line progress
    float land_damping;     // current landing damping multiplier
    int32_t crash_timer;    // ticks left of the current crash, 0 = riding
    int32_t crash_count;    // crashes since the last reset
    float tether_a_pos[3], tether_a_vel[3];  // tethered foot masses while crashed
    float tether_b_pos[3], tether_b_vel[3];
    float velocity_ring[4][3];  // rider body velocity of the last four ticks
    int32_t finished;           // latched by rider_check_finished
    float bump_timer;
    float lean_assist;
    float body_positions[rider_body_count][3];         // at the last reset or state application
    float saved_linear_velocity[rider_body_count][3];  // before a world step
    float saved_angular_velocity[rider_body_count][3];
    rut_mark ruts[rut_ring_size];  // pending wheel marks
    int32_t rut_tail, rut_head;
    uint8_t setup_flags;   // setup_flag_* bits
    uint8_t arcade_flags;  // arcade_flag_* bits
    // The bodies' pose (positions, rotations as quaternions) when the physics
    // step last found them finite: where a rider whose bodies stop being
    // finite is put back.
    double good_positions[rider_body_count][3];
    double good_quaternions[rider_body_count][4];
    int32_t good_pose_saved;  // 1 once a pose is held
};

// The seven bodies in body order and the six joints in joint order, as arrays.
struct rider_body_list {
    dBodyID at[rider_body_count];
};
struct rider_joint_list {
    dJointID at[rider_joint_count];
};
inline rider_body_list rider_bodies(const rider* r)
{
    return {{r->frame_body, r->front_wheel_body, r->rear_wheel_body, r->fork_upper_body, r->fork_lower_body,
             r->swingarm_body, r->rider_body}};
}
inline rider_joint_list rider_joints(const rider* r)
{
    return {{r->front_axle_joint, r->rear_axle_joint, r->steering_joint, r->fork_joint, r->swingarm_joint,
             r->rider_joint}};
}
// Body i of the body order and joint i of the joint order.
inline dBodyID rider_body(const rider* r, int i)
{
    assert(i >= 0 && i < rider_body_count);
    return rider_bodies(r).at[i];
}
inline dJointID rider_joint(const rider* r, int i)
{
    assert(i >= 0 && i < rider_joint_count);
    return rider_joints(r).at[i];
}

// ---- controls (each clamps; the crash-aware ones store 0 while crashed) ----

void rider_set_throttle(rider* r, float value);         // [0, 1], 0 while crashed
void rider_set_clutch(rider* r, float value);           // [0, 1]
void rider_set_front_brake_input(rider* r, float value);  // [0, 1]
void rider_set_rear_brake_input(rider* r, float value);   // [0, 1]
void rider_set_steer(rider* r, float value);            // [-1, 1]
void rider_set_dab(rider* r, float value);              // [0, 1], 0 while crashed
void rider_set_back_up(rider* r, float value);          // [0, 1], 0 while crashed
void rider_set_lean(rider* r, float value);             // [-1, 1], 0 while crashed
// Edge-triggered shift by the shift axis (-1, 0, 1): one gear per change of input.
void rider_shift_gear(rider* r, int direction);
// Selects a gear (0 = first), settled to the nearest present gear below.
void rider_set_gear(rider* r, int gear);

// ---- setup ----

void rider_set_roll_damping(rider* r, float value);           // [0, 100]
void rider_set_leveling(rider* r, float value);               // [0, 100]
void rider_set_roll_limit_factor(rider* r, float value);      // [0, 64]
void rider_set_roll_limit_angle(rider* r, float value);       // [0, pi]
void rider_set_steering_damping(rider* r, float value);       // [0, 100]
void rider_set_steering_strength(rider* r, float value);      // [0, 100]
void rider_set_max_steering_force(rider* r, float value);     // [0, 1000]
void rider_set_direct_steering(rider* r, float value);        // [0, 1]
void rider_set_slow_damping_speed(rider* r, float value);     // [0, 100]
void rider_set_slow_damping_factor(rider* r, float value);    // [1, 10]
void rider_set_land_damping_falloff(rider* r, float value);   // [0, 0.5]
void rider_set_land_damping_factor(rider* r, float value);    // [1, 3]
void rider_set_auto_clutch_rpms(rider* r, float value);       // [0, 5000]
void rider_set_brake_torque(rider* r, float value);           // [0, 500]
void rider_set_rear_brake_torque(rider* r, float value);      // [0, 500]
void rider_set_max_dab_speed(rider* r, float value);          // [7, 100] ft/s
void rider_set_full_lock_speed(rider* r, float value);        // [1, 100]
void rider_set_restricted_lock_speed(rider* r, float value);  // [1, 100]
void rider_set_restricted_lock(rider* r, float value);        // [0, pi/4]
void rider_set_rider_springs(rider* r, float y, float z);     // each [0, 1]
void rider_set_rider_damping(rider* r, float y, float z);     // each [0, 1]
// Sprocket adjustments in teeth, each [-2, 2]; sets final_ratio.
void rider_set_sprockets(rider* r, float front_adjust, float rear_adjust);
// Damping factors [0.5, 2] of the bike's base values; spring, preload and oil
// level as settings [0, 1] between the bike's limits.
void rider_set_fork(rider* r, float compression, float rebound, float spring, float preload, float oil_level);
void rider_set_shock(rider* r, float compression, float rebound, float spring, float preload);
// Share x of the rider's mass carried by the rider body, [0.33, 0.5]; the
// frame body carries the rest. Sets both bodies' masses.
void rider_set_mass_distribution(rider* r, float x);
// Stores the setup defaults: the setters' defaults, setup_flags 141, arcade off.
void rider_setup_defaults(rider* r);

// ---- flags (only the low bit of the value is used; two for stop wheelies) ----

void rider_set_flag_bit0(rider* r, int value);
void rider_set_stop_wheelies(rider* r, int value);
void rider_set_front_brake(rider* r, int value);  // front antilock
void rider_set_rear_brake(rider* r, int value);   // rear antilock
void rider_set_auto_shift(rider* r, int value);
void rider_set_auto_dab(rider* r, int value);
void rider_set_auto_align(rider* r, int value);
void rider_set_arcade(rider* r, int value);

// ---- getters ----

dBodyID rider_get_frame_body(const rider* r);
dBodyID rider_get_rider_body(const rider* r);
float rider_get_throttle(const rider* r);
float rider_get_clutch(const rider* r);
int rider_get_gear(const rider* r);
float rider_get_direct_steering(const rider* r);
float rider_get_slow_damping_speed(const rider* r);
float rider_get_slow_damping_factor(const rider* r);
float rider_get_leveling(const rider* r);
float rider_get_max_steering_force(const rider* r);
float rider_get_roll_damping(const rider* r);
float rider_get_roll_limit_angle(const rider* r);
float rider_get_roll_limit_factor(const rider* r);
float rider_get_steering_damping(const rider* r);
float rider_get_steering_strength(const rider* r);
int rider_get_flag_bit0(const rider* r);
int rider_get_front_antilock(const rider* r);
int rider_get_rear_antilock(const rider* r);
int rider_get_auto_shift(const rider* r);
int rider_get_auto_dab(const rider* r);
int rider_get_stop_wheelies(const rider* r);  // 0..3
int rider_get_arcade(const rider* r);
const char* rider_get_bike_name(const rider* r);
const char* rider_get_bike_class(const rider* r);
const char* rider_get_number(const rider* r);
float rider_get_max_rpm(const rider* r);
// Names of the rider's textures in the texture manager, or null.
const char* rider_get_rider_texture_name(const rider* r);
const char* rider_get_head_texture_name(const rider* r);
const char* rider_get_bike_texture_name(const rider* r);
const char* rider_get_wheel_texture_name(const rider* r);
// Forward speed of the frame in miles per hour (negative when rolling back).
float rider_get_speed_mph(const rider* r);
// 1 while the run is spoiled and the rider has not finished.
int rider_get_spoiled(const rider* r);
