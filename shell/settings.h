// The settings of the game: the numeric switches derived at start-up and the
// plain setting globals that other parts read.
#pragma once

// The numeric switches derived from the settings and the command line.
struct runtime_settings_t {
    int xres = 640;                // window client size when windowed (key "xres")
    int yres = 480;                // (key "yres")
    int fugly = 0;                 // "--fugly": flat shading, no sky box
    int debug_level = 0;           // 0 quiet, 1 "--debug", 2 "--super-debug"
    int shaders_on = 0;            // 1 while the GLSL programs are in use
    int texture_detail = 0;        // top mip levels a texture may drop (0-4)
    int texture_compress = 0;      // 0 never, 1 when the texture asks, 2 always
    int novertexarrays = 0;        // 1 draws the terrain fans in immediate mode
    int ground_texture_detail = 0; // finest window level of ground textures
    int ground_texture_size = 128; // from "ground_texture_dim"
    int ground_mipmaps = 1;        // mip levels of composed ground textures
    int terrain_shaders = 1;
    float detail = 0.02f;          // taken into the terrain record at load
    float erode = 0.0f;            // "--erode"
};
extern runtime_settings_t runtime_settings;

// The most message lines shown on screen at once (key "message_lines").
extern int opt_message_lines;

#include "shell/widget.h"

// The Track choice: the tracks' display names, sorted without regard to case,
// and their count (filled by the track scan at start-up, scan_tracks).
extern widget_choice opt_track;
// The tracks' folder names, parallel to opt_track's names (same count, order).
extern const char** track_folder_names;
// The Field Of View slider, degrees (default 110, 10-170).
extern widget_slider opt_fov;
// The Terrain Rendering Method choice: "Software", "Hardware/Copy",
// "Hardware/Direct", "Shaders/Copy", "Shaders/Direct" (default "Software").
extern widget_choice opt_render_texture;
// 1 when the program was started with "--editor": loading a track then starts
// the track editor, unloading it frees the editor.
extern int editor_enabled;

// The Video Mode choice: "Default Fullscreen", "Windowed", then the display
// modes of the first mode's depth (filled by build_video_modes at start-up).
extern widget_choice opt_video_mode;
// Graphics/Sound records the main loop reads.
extern widget_choice opt_rigid_camera;          // "Rigid 3rd person camera": "No", "Yes" ("No")
extern widget_slider opt_third_person_height;   // "3rd Person Height", 0-20 (5)
extern widget_slider opt_third_person_distance; // "3rd Person Distance", 5-40 (10)
extern widget_slider opt_volume;                // "Volume", 0-10 (10)
extern widget_slider opt_comp_volume;           // "Competitor Volume", 0-10 (8)
// Advanced Graphics records the start-up's GL-dependent settings read.
extern widget_choice opt_ground_mipmaps;        // "Enable Ground Mipmaps": "No", "Yes" ("Yes")
extern widget_choice opt_use_shader;            // "Use Shader Programs": "No", "Yes" ("Yes")
// New Race records the start-up and the "--warp" restart read.
extern widget_choice opt_record;                // "Record Demo": "No", "Yes" ("No")
extern widget_choice opt_robot_skill;           // "Robot Skill": "Novice", "Amateur", "Expert"
extern widget_slider opt_minutes;               // "Minutes", 0-60 (0 = no time limit)
extern widget_slider opt_laps;                  // "Laps", 0-50 (5)
// The "Stability" slider of the bike setup, 0-100 (100).
extern widget_slider opt_stability;
// Records the scene reads.
extern widget_slider opt_ghost_fade_distance;  // "Ghost Fade Distance", 0-40 feet (10)
extern widget_choice opt_hide_rider;           // "Hide 1st Person Rider": "No", "Yes" ("No")
// Billboards searched ahead for one of the same texture (key
// "billboard_optimize_lookahead", console "bbopt"; 8).
extern int opt_billboard_lookahead;

// The track folder named by the settings file (key "track"); the start-up
// selects its Track entry when no "--track" was given.
extern const char* config_track_name;
// Server addresses used last, newest first (keys "server_name_hist00" to "15").
constexpr int server_history_entries = 16;
constexpr int server_history_chars = 128;
extern char server_history[server_history_entries][server_history_chars];

// The settings file "@config": read at start-up after the built-in defaults,
// written at shut-down. Both do nothing until the settings file lands.
void read_config();
void write_config();
// Sets the fifteen handling sliders from the Stability preset table; does
// nothing until the bike setup lands.
void apply_stability_preset(int stability);
// First derivation of runtime_settings from the settings records (before the
// command line); keeps the defaults until the settings file lands.
void derive_runtime_settings();
