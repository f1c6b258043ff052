// The settings records' storage and built-in defaults: the run-time
// switches, the menu records of every page and the control bindings.
#include "game/settings.h"

#include <cstdio>

#include "game/lineup.h"

// Holds the one copy of the run-time switches, menu records and key bindings as mutable globals,
// with their values before any other code touches them. A choice record points at a table of names
// and keeps an index into it, a slider keeps its number with a step and limits, a text record
// works on a buffer defined beside it, and a binding joins a label to a key name. The gates are
// filled during static initialisation. Start-up then applies the presets before it reads the
// settings file. Reordering a name table changes what a stored index means.
runtime_settings_t runtime_settings;
int opt_message_lines = 5;
int draw_fps;
int draw_time;
int draw_ping = 1;
int draw_render_stats;
int spy_mode;
int opt_billboard_lookahead = 8;
int rotate_lineup;
int editor_enabled;
// Points at a string literal, so code that picks another track must replace the pointer, and must
// neither write through it nor free this first value.
const char* config_track_name = "ridevazava";
// Static storage starts zeroed, so each entry is an empty string until a server name is put in.
char server_history[server_history_entries][server_history_chars];
// -1 lies outside the valid indices, which start at 0, so it must be tested before it is used to
// index server_history.
int server_history_cursor = -1;

// "No" comes first so that the index of a choice using this table also works as a truth value: 0
// is off, 1 is on.
static const char* no_yes_names[] = {"No", "Yes"};

// ---- New Race, Time Trial and Playback ----

static const char* robot_skill_names[] = {"Novice", "Amateur", "Expert"};
// By lineup code.
static const char* gate_names[lineup_gate_choice_count] = {"Empty", "Human", "Robot", "Robot (2 stroke)",
                                                           "Robot (4 stroke)"};
// Index 0 only plays the demo back and index 1 races against it, so the default index of 0 below
// means plain playback.
static const char* playback_mode_names[] = {"Playback Only", "Race Against"};

// The list is empty here: no names, count 0. Index 0 therefore names nothing until a track list is
// installed, and must not be looked up before then.
widget_choice opt_track = {"Track", nullptr, 0, 0, {}};
const char** track_folder_names;
widget_choice opt_record = {"Record Demo", no_yes_names, 2, 0, {}};
widget_choice opt_robot_skill = {"Robot Skill", robot_skill_names, 3, 0, {}};
// 0 minutes with the 5 laps below describes a race by laps alone, matching
// race_session.time_limit, where 0 means no time limit.
widget_slider opt_minutes = {"Minutes", 0.0, 1.0, 0.0, 60.0, {}, 0, 0};
widget_slider opt_laps = {"Laps", 5.0, 1.0, 0.0, 50.0, {}, 0, 0};
// No initialiser here: the entries are zero until gates_filled below runs. C++ gives no order
// between that and the dynamic initialisers of other source files, so those must not read the
// gates.
widget_choice opt_gates[opt_gate_count];
widget_slider opt_ghost_fade_distance = {"Ghost Fade Distance", 10.0, 1.0, 0.0, 40.0, {}, 0, 0};
widget_choice opt_time_trial_abort = {"Backing Up Aborts Attempt", no_yes_names, 2, 1, {}};
widget_choice opt_playback_mode = {"Playback Mode", playback_mode_names, 2, 0, {}};

// "Gate 1" ... "Gate 40": Gate 20 "Human", Gates 18, 19, 21, 22, 23 "Robot".
static const bool gates_filled = [] {
    // Static because the gate records go on using these labels after the lambda returns. "Gate 40"
    // is 7 characters and its ending zero takes the eighth; a three-digit gate would be cut, "Gate
    // 100" becoming "Gate 10".
    static char labels[opt_gate_count][8];
    for (int i = 0; i < opt_gate_count; i++) {
        snprintf(labels[i], sizeof labels[i], "Gate %d", i + 1);
        const int gate = i + 1;
        // Gate 20 must be tested first, since it also lies within 18 to 23. So i = 19 gives gate
        // 20 and the human, i = 17 gives gate 18 and a robot, and i = 0 gives gate 1 and an empty
        // gate: six riders in all.
        const int index = gate == 20 ? lineup_human : (gate >= 18 && gate <= 23) ? lineup_robot : lineup_empty;
        opt_gates[i] = {labels[i], gate_names, lineup_gate_choice_count, index, {}};
    }
    // The value itself carries nothing; a static needs an initialiser, and that is what makes the
    // lambda run once before main.
    return true;
}();

// ---- Bike Setup ----

static const char* default_skin_names[] = {"default"};
// An array and not a pointer to a literal, so the text can be changed in place. The record's limit
// of 63 leaves one byte for the ending zero, and the two sizes must change together.
static char name_buffer[64] = "Ridgewick";
// Three characters and a zero, the same size as net_slot_table's number field.
static char number_buffer[4] = "999";
static const char* brake_names[] = {"Normal", "Antilock"};
// Three states, not a switch: testing the index for non-zero would treat "Front Only" the same as
// "Yes".
static const char* stop_wheelies_names[] = {"No", "Yes", "Front Only"};

widget_text opt_name = {"Name", 63, name_buffer, 0, 1, {}};
widget_text opt_number = {"Number", 3, number_buffer, 0, 0, {}};
// The four skin choices share a one-entry list at first, so index 0 is valid even before any skins
// have been looked for.
widget_choice opt_rider_texture = {"Riding Gear", default_skin_names, 1, 0, {}};
widget_choice opt_head_texture = {"Helmet", default_skin_names, 1, 0, {}};
widget_choice opt_bike_texture = {"Bike Graphics", default_skin_names, 1, 0, {}};
widget_choice opt_wheel_texture = {"Wheel Graphics", default_skin_names, 1, 0, {}};
// Start-up passes this value, cut to an int, to apply_stability_preset before it reads the
// settings file. Changing the default here therefore changes which preset a fresh start begins
// from.
widget_slider opt_stability = {"Stability", 100.0, 1.0, 0.0, 100.0, {}, 0, 0};
widget_slider opt_auto_clutch_rpms = {"Auto Clutch RPMs", 5000.0, 100.0, 0.0, 5000.0, {}, 0, 0};
widget_slider opt_brake_torque = {"Braking Torque (Front)", 250.0, 10.0, 0.0, 500.0, {}, 0, 0};
widget_slider opt_rear_brake_torque = {"Braking Torque (Rear)", 250.0, 10.0, 0.0, 500.0, {}, 0, 0};
widget_slider opt_max_dab_speed = {"Max Dab Speed (MPH)", 20.0, 1.0, 5.0, 60.0, {}, 0, 0};
widget_choice opt_arcade = {"Arcade Physics", no_yes_names, 2, 1, {}};
// The brakes start out different: index 1 gives the front "Antilock", while index 0 gives the rear
// "Normal".
widget_choice opt_front_brake = {"Front Brake", brake_names, 2, 1, {}};
widget_choice opt_rear_brake = {"Rear Brake", brake_names, 2, 0, {}};
widget_choice opt_stop_wheelies = {"Stop Wheelies", stop_wheelies_names, 3, 0, {}};
widget_choice opt_auto_shift = {"Automatic Shifting", no_yes_names, 2, 1, {}};
widget_choice opt_auto_dab = {"Dab When Stopped", no_yes_names, 2, 1, {}};
widget_choice opt_sticky_dab = {"Sticky Sit/Dab", no_yes_names, 2, 0, {}};
widget_choice opt_auto_align = {"Realign After Fall", no_yes_names, 2, 1, {}};
widget_choice opt_reverse_steering = {"Reversed Steering", no_yes_names, 2, 1, {}};
widget_choice opt_lean_indicator = {"Lean Indicator", no_yes_names, 2, 1, {}};

// Expands to a whole brace initialiser: value 50, step 1, limits 0 and 100. It can only stand as
// an initialiser, and a slider needing other limits is written out in full.
#define SLIDER_0_100(label) {label, 50.0, 1.0, 0.0, 100.0, {}, 0, 0}
widget_slider opt_fork_compression = SLIDER_0_100("Fork Compression Damping");
widget_slider opt_fork_rebound = SLIDER_0_100("Fork Rebound Damping");
widget_slider opt_fork_spring_rate = SLIDER_0_100("Fork Spring Rate");
widget_slider opt_fork_preload = SLIDER_0_100("Fork Preload");
widget_slider opt_fork_oil_level = SLIDER_0_100("Fork Oil Level");
widget_slider opt_shock_compression = SLIDER_0_100("Shock Compression Damping");
widget_slider opt_shock_rebound = SLIDER_0_100("Shock Rebound Damping");
widget_slider opt_shock_spring_rate = SLIDER_0_100("Shock Spring Rate");
widget_slider opt_shock_preload = SLIDER_0_100("Shock Preload");
// A signed offset around 0, so code using it must accept negative values; the slider has five
// positions, from -2 to 2.
widget_slider opt_front_sprocket = {"Countershaft Sprocket", 0.0, 1.0, -2.0, 2.0, {}, 0, 0};
widget_slider opt_rear_sprocket = {"Rear Sprocket", 0.0, 1.0, -2.0, 2.0, {}, 0, 0};
widget_slider opt_rider_yspring = SLIDER_0_100("Rider Vertical Spring");
widget_slider opt_rider_ydamping = SLIDER_0_100("Rider Vertical Damping");
widget_slider opt_rider_zspring = SLIDER_0_100("Rider Forward Spring");
widget_slider opt_rider_zdamping = SLIDER_0_100("Rider Forward Damping");
#undef SLIDER_0_100
// The start value is also the lower limit, so the slider can only move up at first: 17 steps of
// 0.01 reach 0.5. As 0.01 has no exact binary form, stepped values should not be compared for
// equality.
widget_slider opt_rider_mass_distribution = {"Rider Mass Distribution", 0.33, 0.01, 0.33, 0.5, {}, 0, 0};

// The records' own values; the start-up applies the Stability preset over them.
widget_slider opt_leveling = {"Leveling", 20.0, 1.0, 0.0, 100.0, {}, 0, 0};
widget_slider opt_roll_damping = {"Roll Damping", 60.0, 1.0, 0.0, 100.0, {}, 0, 0};
widget_slider opt_roll_limit_angle = {"Roll Limit Angle", 45.0, 1.0, 0.0, 180.0, {}, 0, 0};
widget_slider opt_roll_limit_factor = {"Roll Limit Factor", 10.0, 1.0, 0.0, 64.0, {}, 0, 0};
widget_slider opt_steering_damping = {"Steering Damping", 45.0, 1.0, 0.0, 100.0, {}, 0, 0};
widget_slider opt_steering_strength = {"Steering Strength", 75.0, 1.0, 0.0, 100.0, {}, 0, 0};
widget_slider opt_max_steering_force = {"Max Steering Force", 400.0, 5.0, 0.0, 1000.0, {}, 0, 0};
widget_slider opt_direct_steering = {"Direct Steering", 1.0, 0.125, 0.0, 1.0, {}, 0, 0};
widget_slider opt_slow_damping_speed = {"Slow Damping Speed", 40.0, 1.0, 0.0, 100.0, {}, 0, 0};
widget_slider opt_slow_damping_factor = {"Slow Damping Factor", 2.0, 0.25, 1.0, 10.0, {}, 0, 0};
// 0.0625 is a power of two, so stepping adds no rounding error: four steps down from 0.25 give
// exactly 0.
widget_slider opt_land_damping_falloff = {"Landing Damping Falloff", 0.25, 0.0625, 0.0, 0.5, {}, 0, 0};
widget_slider opt_land_damping_factor = {"Landing Damping Factor", 2.0, 0.25, 1.0, 3.0, {}, 0, 0};
widget_slider opt_full_lock_speed = {"Full Lock Speed", 10.0, 1.0, 1.0, 100.0, {}, 0, 0};
widget_slider opt_restricted_lock_speed = {"Restricted Lock Speed", 50.0, 1.0, 1.0, 100.0, {}, 0, 0};
widget_slider opt_restricted_lock = {"Restricted Lock Angle", 7.5, 0.125, 0.0, 45.0, {}, 0, 0};

// ---- skin lists ----

grow_array skin_variant_paths[skin_list_count];
// Uses the same list index as skin_variant_paths, so a path and its name must be added and removed
// together to keep their positions matched.
grow_array skin_variant_names[skin_list_count];

// ---- Controls ----

#define BINDING(label, key) {label, key, 0, nullptr, nullptr, 0.0f, 1.0f, {}}
key_binding bind_throttle = BINDING("Throttle", "x");
key_binding bind_front_brake = BINDING("Front Brake", "c");
key_binding bind_rear_brake = BINDING("Rear Brake", "v");
key_binding bind_left = BINDING("Left", "left");
key_binding bind_right = BINDING("Right", "right");
key_binding bind_clutch = BINDING("Clutch", "z");
key_binding bind_upshift = BINDING("Upshift", "up");
key_binding bind_downshift = BINDING("Downshift", "down");
// The key name holds a space, so code that splits it at blanks would be left with just "right".
key_binding bind_dab = BINDING("Sit/Dab", "right ctrl");
key_binding bind_back_up = BINDING("Back up", "b");
key_binding bind_lean_forward = BINDING("Lean Forward", "n");
key_binding bind_lean_backward = BINDING("Lean Backward", "m");
key_binding bind_pause = BINDING("Pause", "pause");
key_binding bind_step = BINDING("Step", ".");
// The escape yields a single backslash character as the key name.
key_binding bind_rewind = BINDING("Rewind", "\\");
key_binding bind_skip = BINDING("Skip", "/");
key_binding bind_prev = BINDING("Previous Bike", "[");
key_binding bind_next = BINDING("Next Bike", "]");
key_binding bind_console = BINDING("Chat", "t");
key_binding bind_screenshot = BINDING("Screenshot", "s");
#undef BINDING

key_binding* const key_bindings[key_binding_count] = {
    &bind_throttle, &bind_front_brake, &bind_rear_brake, &bind_left,     &bind_right,
    &bind_clutch,   &bind_upshift,     &bind_downshift,  &bind_dab,      &bind_back_up,
    &bind_lean_forward, &bind_lean_backward, &bind_pause, &bind_step,   &bind_rewind,
    &bind_skip,     &bind_prev,        &bind_next,       &bind_console,  &bind_screenshot,
};
// Paired with key_bindings by position: entry 8 is "dab_key" and bind_dab. An insertion or a swap
// must be made in both tables, or a name would reach the wrong binding. The names are independent
// of the menu labels: "console_key" belongs to the binding labelled "Chat".
const char* const key_binding_keys[key_binding_count] = {
    "throttle_key", "front_brake_key", "rear_brake_key", "left_key",       "right_key",
    "clutch_key",   "upshift_key",     "downshift_key",  "dab_key",        "back_up_key",
    "lean_forward_key", "lean_backward_key", "pause_key", "step_key",      "rewind_key",
    "skip_key",     "prev_key",        "next_key",       "console_key",    "screenshot_key",
};

// ---- Graphics/Sound ----

static const char* ground_texture_dim_names[] = {"32x32",   "64x64",   "128x128",
                                                 "256x256", "512x512", "1024x1024"};
// "Always" is a third state beyond "Yes", so the index has to be compared and not just tested for
// non-zero.
static const char* texture_compress_names[] = {"No", "Yes", "Always"};
static const char* render_texture_names[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                             "Shaders/Direct"};

// Like opt_track, it has no names and a count of 0 until a mode list is built, which start-up does
// before it reads the settings file.
widget_choice opt_video_mode = {"Video Mode", nullptr, 0, 0, {}};
widget_choice opt_hide_rider = {"Hide 1st Person Rider", no_yes_names, 2, 0, {}};
widget_choice opt_rigid_camera = {"Rigid 3rd person camera", no_yes_names, 2, 0, {}};
// The upper limit stays below 180 degrees, where the tangent of half the angle, used in a
// perspective projection, has no finite value.
widget_slider opt_fov = {"Field Of View", 110.0, 1.0, 10.0, 170.0, {}, 0, 0};
widget_slider opt_first_person_height = {"1st Person Height", 0.0, 0.03125, 0.0, 1.0, {}, 0, 0};
widget_slider opt_first_person_angle = {"1st Person Angle", 0.0, 1.0, 0.0, 40.0, {}, 0, 0};
widget_slider opt_third_person_height = {"3rd Person Height", 5.0, 1.0, 0.0, 20.0, {}, 0, 0};
widget_slider opt_third_person_distance = {"3rd Person Distance", 10.0, 1.0, 5.0, 40.0, {}, 0, 0};
widget_slider opt_volume = {"Volume", 10.0, 1.0, 0.0, 10.0, {}, 0, 0};
widget_slider opt_comp_volume = {"Competitor Volume", 8.0, 1.0, 0.0, 10.0, {}, 0, 0};
widget_slider opt_ground_detail = {"Ground Geometric Detail", 50.0, 1.0, 0.0, 100.0, {}, 0, 0};
widget_slider opt_ground_texture_detail = {"Ground Texture Levels", 9.0, 1.0, 0.0, 10.0, {}, 0, 0};
// Each index doubles the side from 32, so the size is 32 shifted left by the index: the default 2
// gives 128, and 5 gives 1024.
widget_choice opt_ground_texture_dim = {"Ground Texture Resolution", ground_texture_dim_names, 6, 2, {}};
widget_choice opt_ground_mipmaps = {"Enable Ground Mipmaps", no_yes_names, 2, 1, {}};
widget_choice opt_texture_compress = {"Compress Textures", texture_compress_names, 3, 1, {}};
widget_choice opt_render_texture = {"Terrain Rendering Method", render_texture_names, 5, 2, {}};
widget_choice opt_use_shader = {"Use Shader Programs", no_yes_names, 2, 1, {}};
widget_slider opt_model_detail = {"Model Geometric Detail", 50.0, 1.0, 0.0, 100.0, {}, 0, 0};
widget_slider opt_model_texture_detail = {"Model Texture Detail", 9.0, 1.0, 0.0, 10.0, {}, 0, 0};
widget_slider opt_roost_density = {"Roost Density", 250.0, 10.0, 0.0, 1000.0, {}, 0, 0};
widget_choice opt_lens_flare = {"Enable Lens Flares", no_yes_names, 2, 1, {}};
widget_choice opt_reflections = {"Enable Reflections", no_yes_names, 2, 1, {}};
widget_choice opt_use_fbo = {"Use Framebuffer Objects", no_yes_names, 2, 1, {}};

// ---- Multiplayer ----

static char server_buffer[128] = "localhost";
// The limit of 127 leaves room for the ending zero in the 128-byte buffer above.
widget_text opt_server = {"Server", 127, server_buffer, 0, 1, {}};
