// The settings of the game (the file and the render settings come with the shell).
#include "shell/settings.h"

runtime_settings_t runtime_settings;
int opt_message_lines = 5;

static const char* no_yes_names[] = {"No", "Yes"};
static const char* robot_skill_names[] = {"Novice", "Amateur", "Expert"};
static const char* render_texture_names[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                             "Shaders/Direct"};

widget_choice opt_track = {"Track", nullptr, 0, 0, {}};
const char** track_folder_names;
widget_slider opt_fov = {"Field Of View", 110.0, 1.0, 10.0, 170.0, {}, 0, 0};
widget_choice opt_render_texture = {"Terrain Rendering Method", render_texture_names, 5, 0, {}};
int editor_enabled;

widget_choice opt_video_mode = {"Video Mode", nullptr, 0, 0, {}};
widget_choice opt_rigid_camera = {"Rigid 3rd person camera", no_yes_names, 2, 0, {}};
widget_slider opt_third_person_height = {"3rd Person Height", 5.0, 1.0, 0.0, 20.0, {}, 0, 0};
widget_slider opt_third_person_distance = {"3rd Person Distance", 10.0, 1.0, 5.0, 40.0, {}, 0, 0};
widget_slider opt_volume = {"Volume", 10.0, 1.0, 0.0, 10.0, {}, 0, 0};
widget_slider opt_comp_volume = {"Competitor Volume", 8.0, 1.0, 0.0, 10.0, {}, 0, 0};
widget_choice opt_ground_mipmaps = {"Enable Ground Mipmaps", no_yes_names, 2, 1, {}};
widget_choice opt_use_shader = {"Use Shader Programs", no_yes_names, 2, 1, {}};
widget_choice opt_record = {"Record Demo", no_yes_names, 2, 0, {}};
widget_choice opt_robot_skill = {"Robot Skill", robot_skill_names, 3, 0, {}};
widget_slider opt_minutes = {"Minutes", 0.0, 1.0, 0.0, 60.0, {}, 0, 0};
widget_slider opt_laps = {"Laps", 5.0, 1.0, 0.0, 50.0, {}, 0, 0};
widget_slider opt_stability = {"Stability", 100.0, 1.0, 0.0, 100.0, {}, 0, 0};
widget_slider opt_ghost_fade_distance = {"Ghost Fade Distance", 10.0, 1.0, 0.0, 40.0, {}, 0, 0};
widget_choice opt_hide_rider = {"Hide 1st Person Rider", no_yes_names, 2, 0, {}};
int opt_billboard_lookahead = 8;

const char* config_track_name = "ridevazava";
char server_history[server_history_entries][server_history_chars];

void read_config() {}
void write_config() {}
void apply_stability_preset(int) {}
void derive_runtime_settings() {}
