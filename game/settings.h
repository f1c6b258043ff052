// The settings records: the numeric switches derived at start-up, the
// overlay switches, and the widget records of every menu page and control
// binding that the settings file, the menus and the console change. Reading
// and writing them is the shell's (shell/settings.h). They last the program:
// the built-in defaults (game/settings.cpp), then the settings file and the
// command line at start-up, then the menus and the console; nothing resets them.
#pragma once

#include "game/widget.h"
#include "resources/util.h"

// The numeric switches derived from the settings and the command line.
struct runtime_settings_t {
    int xres = 640;                // window client size when windowed (key "xres", "--width")
    int yres = 480;                // (key "yres", "--height")
    int fugly = 0;                 // "--fugly": flat shading, no sky box
    int novertexarrays = 0;        // 1 draws the terrain fans in immediate mode
    int roost_frequency = 1000;    // Roost Density, "--roostfrequency"
    int debug_level = 0;           // 0 quiet, 1 "--debug", 2 "--super-debug"
    int practice = 0;              // "--practice": robots get the "tester" personality
    int texture_detail = 0;        // top mip levels a texture may drop (0-4)
    int ground_texture_detail = 0; // finest window level of ground textures
    int ground_texture_size = 128; // from "ground_texture_dim"
    int ground_mipmaps = 1;        // mip levels of composed ground textures
    int terrain_shaders = 1;
    int texture_compress = 1;      // 0 never, 1 when the texture asks, 2 always
    int shaders_on = 0;            // 1 while the GLSL programs are in use (none before the GL is up)
    int reflections = 1;           // Enable Reflections
    float erode = 0.0f;            // "--erode"
    float detail = 0.02f;          // taken into the terrain record at load
    float lod_bias = 0.0f;         // model and statue level of detail
    float lod_scale = 1.0f;
};
extern runtime_settings_t runtime_settings;

// The most message lines shown on screen at once (key "message_lines").
extern int opt_message_lines;

// Overlay lines (key "draw_fps", "draw_time", "draw_ping").
extern int draw_fps;
extern int draw_time;
extern int draw_ping;
// The overlay shows the drawing counters ("--draw-render-stats").
extern int draw_render_stats;
// The Previous/Next Bike keys may leave a locally driven rider (key "spy").
extern int spy_mode;
// Billboards regrouped by texture within this many places (key
// "billboard_optimize_lookahead", console "bbopt").
extern int opt_billboard_lookahead;
// The New Race page turns its slot table by this many places after a start ("--rotate-lineup").
extern int rotate_lineup;

// ---- New Race, Time Trial and Playback ----
// The Track choice: the tracks' display names, sorted without regard to case,
// and their count (filled by the track scan at start-up, startup_scan_tracks).
extern widget_choice opt_track;
// The tracks' folder names, parallel to opt_track's names (same count, order).
extern const char** track_folder_names;
extern widget_choice opt_record;               // "Record Demo": "No", "Yes" ("No")
extern widget_choice opt_robot_skill;          // "Robot Skill": "Novice", "Amateur", "Expert"
extern widget_slider opt_minutes;              // "Minutes", 0-60 (0 = no time limit)
extern widget_slider opt_laps;                 // "Laps", 0-50 (5)
// "Gate 1" to "Gate 40": "Empty", "Human", "Robot", "Robot (2 stroke)",
// "Robot (4 stroke)" (the index is the lineup code).
constexpr int opt_gate_count = 40;
extern widget_choice opt_gates[opt_gate_count];
extern widget_slider opt_ghost_fade_distance;  // "Ghost Fade Distance", 0-40 (10)
extern widget_choice opt_time_trial_abort;     // "Backing Up Aborts Attempt": "No", "Yes" ("Yes")
extern widget_choice opt_playback_mode;        // "Playback Mode": "Playback Only", "Race Against"

// ---- Bike Setup ----
// (The Bike choice, opt_bike, lists the bike table and stays with it in shell/settings.h.)
extern widget_text opt_name;             // "Name", 63 characters, insert ("Ridgewick")
extern widget_text opt_number;           // "Number", 3 characters, overwrite ("999")
extern widget_choice opt_rider_texture;  // "Riding Gear": skin variants ("default" first)
extern widget_choice opt_head_texture;   // "Helmet"
extern widget_choice opt_bike_texture;   // "Bike Graphics": variants of the bike's prefix
extern widget_choice opt_wheel_texture;  // "Wheel Graphics"
extern widget_slider opt_stability;      // "Stability", 0-100 (100)
extern widget_slider opt_auto_clutch_rpms;   // "Auto Clutch RPMs", 0-5000 step 100 (5000)
extern widget_slider opt_brake_torque;       // "Braking Torque (Front)", 0-500 step 10 (250)
extern widget_slider opt_rear_brake_torque;  // "Braking Torque (Rear)", 0-500 step 10 (250)
extern widget_slider opt_max_dab_speed;      // "Max Dab Speed (MPH)", 5-60 (20)
extern widget_choice opt_arcade;             // "Arcade Physics": "No", "Yes" ("Yes")
extern widget_choice opt_front_brake;        // "Front Brake": "Normal", "Antilock" ("Antilock")
extern widget_choice opt_rear_brake;         // "Rear Brake": "Normal", "Antilock" ("Normal")
extern widget_choice opt_stop_wheelies;      // "Stop Wheelies": "No", "Yes", "Front Only" ("No")
extern widget_choice opt_auto_shift;         // "Automatic Shifting" ("Yes")
extern widget_choice opt_auto_dab;           // "Dab When Stopped" ("Yes")
extern widget_choice opt_sticky_dab;         // "Sticky Sit/Dab" ("No")
extern widget_choice opt_auto_align;         // "Realign After Fall" ("Yes")
extern widget_choice opt_reverse_steering;   // "Reversed Steering" ("Yes")
extern widget_choice opt_lean_indicator;     // "Lean Indicator" ("Yes")
// Suspension and Gearing: 0-100 (50) unless told.
extern widget_slider opt_fork_compression, opt_fork_rebound, opt_fork_spring_rate, opt_fork_preload,
    opt_fork_oil_level;
extern widget_slider opt_shock_compression, opt_shock_rebound, opt_shock_spring_rate, opt_shock_preload;
extern widget_slider opt_front_sprocket, opt_rear_sprocket;  // -2 to 2 teeth (0)
extern widget_slider opt_rider_yspring, opt_rider_ydamping, opt_rider_zspring, opt_rider_zdamping;
extern widget_slider opt_rider_mass_distribution;  // 0.33-0.5 step 0.01 (0.33)
// Advanced Stability Setup: the fifteen handling sliders the Stability preset sets.
extern widget_slider opt_leveling, opt_roll_damping, opt_roll_limit_angle, opt_roll_limit_factor,
    opt_steering_damping, opt_steering_strength, opt_max_steering_force, opt_direct_steering,
    opt_slow_damping_speed, opt_slow_damping_factor, opt_land_damping_falloff, opt_land_damping_factor,
    opt_full_lock_speed, opt_restricted_lock_speed, opt_restricted_lock;

// The skin lists of the four skin choices: data paths (null for entry 0, the
// built-in skin) and display names ("default" first), parallel.
enum { skin_rider, skin_head, skin_bike, skin_wheel, skin_list_count };
extern grow_array skin_variant_paths[skin_list_count];
extern grow_array skin_variant_names[skin_list_count];

// ---- Controls ----
// The twenty bindings in the order of the Customize Controls page and the file.
extern key_binding bind_throttle, bind_front_brake, bind_rear_brake, bind_left, bind_right, bind_clutch,
    bind_upshift, bind_downshift, bind_dab, bind_back_up, bind_lean_forward, bind_lean_backward, bind_pause,
    bind_step, bind_rewind, bind_skip, bind_prev, bind_next, bind_console, bind_screenshot;
constexpr int key_binding_count = 20;
// The bindings in that order, with their settings keys.
extern key_binding* const key_bindings[key_binding_count];
extern const char* const key_binding_keys[key_binding_count];

// ---- Graphics/Sound ----
// The Video Mode choice: "Default Fullscreen", "Windowed", then the display
// modes of the first mode's depth (filled by build_video_modes at start-up).
extern widget_choice opt_video_mode;
extern widget_choice opt_hide_rider;            // "Hide 1st Person Rider": "No", "Yes" ("No")
extern widget_choice opt_rigid_camera;          // "Rigid 3rd person camera": "No", "Yes" ("No")
extern widget_slider opt_fov;                   // "Field Of View", degrees 10-170 (110)
extern widget_slider opt_first_person_height;   // "1st Person Height", 0-1 step 0.03125 (0)
extern widget_slider opt_first_person_angle;    // "1st Person Angle", 0-40 (0)
extern widget_slider opt_third_person_height;   // "3rd Person Height", 0-20 (5)
extern widget_slider opt_third_person_distance; // "3rd Person Distance", 5-40 (10)
extern widget_slider opt_volume;                // "Volume", 0-10 (10)
extern widget_slider opt_comp_volume;           // "Competitor Volume", 0-10 (8)
// Advanced Graphics.
extern widget_slider opt_ground_detail;         // "Ground Geometric Detail", 0-100
extern widget_slider opt_ground_texture_detail; // "Ground Texture Levels", 0-10
extern widget_choice opt_ground_texture_dim;    // "Ground Texture Resolution": "32x32" ... "1024x1024"
extern widget_choice opt_ground_mipmaps;        // "Enable Ground Mipmaps": "No", "Yes"
extern widget_choice opt_texture_compress;      // "Compress Textures": "No", "Yes", "Always"
// "Terrain Rendering Method": "Software", "Hardware/Copy", "Hardware/Direct",
// "Shaders/Copy", "Shaders/Direct".
extern widget_choice opt_render_texture;
extern widget_choice opt_use_shader;            // "Use Shader Programs": "No", "Yes"
extern widget_slider opt_model_detail;          // "Model Geometric Detail", 0-100
extern widget_slider opt_model_texture_detail;  // "Model Texture Detail", 0-10
extern widget_slider opt_roost_density;         // "Roost Density", 0-1000 step 10
extern widget_choice opt_lens_flare;            // "Enable Lens Flares": "No", "Yes"
extern widget_choice opt_reflections;           // "Enable Reflections": "No", "Yes"
// The hidden "Use Framebuffer Objects" ("No", "Yes"), set only by the key "use_fbo".
extern widget_choice opt_use_fbo;

// ---- Multiplayer ----
// "Server", 127 characters, insert mode (default "localhost").
extern widget_text opt_server;
// The entry of server_history shown in the Server field while paging; -1 for its own text.
extern int server_history_cursor;

// The track folder named by the settings file (key "track"); the start-up
// selects its Track entry when no "--track" was given.
extern const char* config_track_name;
// Server addresses used last, newest first (keys "server_name_hist00" to "15").
constexpr int server_history_entries = 16;
constexpr int server_history_chars = 128;
extern char server_history[server_history_entries][server_history_chars];

// 1 when the program was started with "--editor": loading a track then starts
// the track editor, unloading it frees the editor.
extern int editor_enabled;
