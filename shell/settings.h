// The settings of the game: the numeric switches derived at start-up and the
// plain setting globals that other parts read.
#pragma once

// The numeric switches derived from the settings and the command line.
struct runtime_settings_t {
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

// The Track choice: the tracks' display names and their count (filled by the
// shell's track scan at start-up).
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
