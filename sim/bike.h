// The built-in bike table: one read-only bike_type record per bike model the
// player can choose, with the lookup and the suspension and gearing figures
// the bike-setup menu shows.
#pragma once

// Points of a torque curve: point i lies at i x 500 rpm.
constexpr int bike_torque_points = 50;
// Gearbox ratios a bike_type can hold; a ratio not above 0 marks a missing gear.
constexpr int bike_gear_count = 6;
// Models in the table.
constexpr int bike_type_count = 45;
// Points of the shared rest pose.
constexpr int bike_rest_pose_points = 9;

// One wheel's geometry and masses (feet, slugs).
struct bike_wheel {
    float centre[3];     // design position of the wheel centre
    float major_radius;  // wheel centre to the centre of the tyre section
    float minor_radius;  // radius of the tyre section
    float tyre_mass;
    float hub_radius;
    float hub_mass;
};

// Everything that makes a bike model. Design positions are those of the bike
// standing upright at the origin: x to its right, y up, z backwards (it rides
// toward -z). Feet, slugs, seconds, radians; spring rates lbf/ft, damping
// lbf/(ft/s), torque lbf ft, engine speeds rpm.
struct bike_type {
    const char* name;        // model name, the key the game uses for the bike
    const char* bike_class;  // "450f", "250f", "250", "125" or "50"
    bike_wheel front_wheel;
    bike_wheel rear_wheel;
    float frame_position[3];
    float frame_mass;  // frame body without the rider
    float frame_size[3];  // side lengths of the frame's box mass
    float fork_upper_position[3];  // also the steering head, top of the fork axis
    float swingarm_position[3];
    float swingarm_pivot[3];
    float fork_lower_position[3];  // the fork axis runs from here to the upper fork
    float fork_spacing;            // distance between the two fork legs
    float fork_length;
    float fork_mass;  // of the upper fork body, and again of the lower one
    float fork_spring_min, fork_spring_max;  // both legs together, setting 0 and 1
    float fork_preload_min, fork_preload_max;
    float fork_oil_level_low, fork_oil_level_high;
    float fork_compression_base, fork_rebound_base;  // damping at factor 1
    float fork_travel;    // the fork slider moves between -fork_travel and 0
    float swingarm_mass;  // each of the two arms
    float shock_spring_min, shock_spring_max;
    float shock_preload_min, shock_preload_max;
    float shock_compression_base, shock_rebound_base;
    float swingarm_travel;    // the swingarm hinge moves between -swingarm_travel and 0
    float linkage_ratios[2];  // leverage at full extension, and its growth term
    float primary_ratio;      // engine to gearbox
    float front_sprocket, rear_sprocket;  // stock teeth
    float gear_ratios[bike_gear_count];
    float engine_inertia;
    float clutch_stiffness;  // torque per radian of clutch twist
    float clutch_damping;    // torque per radian per second of slip
    float closed_throttle_torque[bike_torque_points];
    float full_throttle_torque[bike_torque_points];
    float shift_down_rpm, shift_up_rpm;  // automatic shifting
    float max_rpm;
    float lean_direction[3];  // line along which version-4 state records place the rider
    float rider_position[3];  // design position of the rider body
    float lean_min, lean_max;  // range of the rider's place along lean_direction
    float rider_mass;          // split between the frame and rider bodies
    const char* frame_model_name;
    const char* frame_shape_name;
    const char* bike_texture_name;
    const char* fork_upper_model_name;
    const char* fork_upper_shape_name;
    const char* fork_lower_model_name;
    const char* fork_lower_shape_name;
    const char* swingarm_model_name;
    const char* swingarm_shape_name;
    const char* front_wheel_model_name;
    const char* front_wheel_shape_name;
    const char* rear_wheel_model_name;
    const char* rear_wheel_shape_name;
    const char* wheel_texture_name;
    const char* head_model_name;
    const char* head_texture_name;
    const char* rider_model_name;
    const char* rider_fp_model_name;  // the body drawn in the first-person view
    const char* rider_shape_name;
    const char* rider_texture_name;
    const char* side_plates_model_name;
    const char* front_plate_model_name;
    const char* rider_plate_model_name;
    float pose_torso[3];         // upper-body point
    float pose_shoulders[2][3];  // left, right, in the rider body's frame
    float pose_hips[2][3];       // left, right, in the rider body's frame
    float pose_grips[2][3];      // left, right hand, in the upper fork's frame
    float pose_pegs[2][3];       // left, right foot peg, relative to the frame
    float pose_arm_lengths[2];   // upper arm, forearm
    float pose_leg_lengths[2];   // thigh, shin
    const float (*rest_pose)[3];  // bike_rest_pose_points points shared by all models
};

// The 45 models in table order, then a null.
extern const bike_type* const bike_types[bike_type_count + 1];

// The first model whose name equals `name` exactly (case-sensitive), or null.
const bike_type* bike_type_lookup(const char* name);

// Figures of the bike-setup menu; each setting s is clamped to [0, 1] first.
// One fork spring's rate in kgf/mm.
float bike_type_fork_spring_display(const bike_type* type, float s);
// Fork preload in mm.
float bike_type_fork_preload_display(const bike_type* type, float s);
// Fork oil level in mm.
float bike_type_fork_oil_display(const bike_type* type, float s);
// Shock spring rate in kgf/mm.
float bike_type_shock_spring_display(const bike_type* type, float s);
// Shock preload in mm.
float bike_type_shock_preload_display(const bike_type* type, float s);
// The stock sprocket tooth counts.
float bike_type_front_sprocket(const bike_type* type);
float bike_type_rear_sprocket(const bike_type* type);
