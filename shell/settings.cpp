// The settings of the game (the file and the render settings come with the shell).
#include "shell/settings.h"

runtime_settings_t runtime_settings;
int opt_message_lines = 5;

static const char* render_texture_names[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                             "Shaders/Direct"};

widget_choice opt_track = {"Track", nullptr, 0, 0, {}};
const char** track_folder_names;
widget_slider opt_fov = {"Field Of View", 110.0, 1.0, 10.0, 170.0, {}, 0, 0};
widget_choice opt_render_texture = {"Terrain Rendering Method", render_texture_names, 5, 0, {}};
int editor_enabled;
