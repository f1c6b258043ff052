// The settings of the game: the settings file "@config" and the derivation of
// the run-time switches, the Bike choice over the bike table, the bike name
// aliases, the skin lists' building, the bindings' text form and the graphics
// presets. The settings records themselves are in game/settings.h.
#pragma once

#include "game/settings.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "shell/widget.h"
#include "sim/bike.h"

// ---- Bike Setup ----
// (here rather than in game/: its names are the bike table's, sim/bike.h)
extern widget_choice opt_bike;           // "Bike": the bike table's model names (the first)

// Old bike names the "bike" setup key (and a demo's rider table) translates.
struct bike_name_alias {
    const char* old_name;
    const char* name;
};
constexpr int bike_name_alias_count = 4;
extern const bike_name_alias bike_name_aliases[bike_name_alias_count];
// The current name of a bike called `name` (the alias's, or name itself).
const char* settings_bike_name_current(const char* name);

// The skin-name prefix of each bike, parallel to opt_bike's names ("crf450-").
extern const char* bike_skin_prefixes[bike_type_count];
// Fills paths and names with "default" and the data list's skin pictures
// whose file name begins with prefix (normal and specular maps left out).
void list_skin_variants(grow_array* paths, grow_array* names, const char* prefix);
// Rebuilds skin list k from prefix; its choice takes the list with index 0.
void settings_rebuild_skin_choice(int k, const char* prefix);
// The data path of skin choice k's current entry: null for entry 0 (the
// built-in skin) and for an index outside its list.
const char* settings_skin_choice_path(int k);

// ---- Controls ----
// Sets a binding from its text: "(min,max)axis" with a finite range of two
// different bounds, else a key name with or without "(k)". The key code and
// axis are resolved at start-up. Returns 1.
int parse_binding(key_binding* binding, const char* text);

// ---- Graphics/Sound ----
// The twelve Advanced Graphics values of one preset (choices by index).
struct graphics_preset {
    double ground_detail, ground_texture_detail;
    int ground_texture_dim, ground_mipmaps, texture_compress, render_texture, use_shader;
    double model_detail, model_texture_detail, roost_density;
    int lens_flare, reflections;
};
// Compatibility, High FPS, Normal, High Detail.
constexpr int graphics_preset_count = 4;
extern const graphics_preset graphics_presets[graphics_preset_count];
// Copies a preset into the twelve records (the run-time settings stay).
void settings_apply_graphics_preset(const graphics_preset* preset);

// The settings file "@config": read at start-up after the built-in defaults
// (nothing happens without one), rewritten whole at shut-down by a replacing
// write, so a failed write keeps the old file.
void read_config();
void write_config();
// Reads one settings line's key and value (the bike setup's keys included).
void settings_set_config_value(const char* key, const char* value);
// Writes every setting in the file's order; 1 when every write succeeded.
int settings_write_config_to(vfs_file* file);
// "%d" of a settings or option value without its overflow: 1 and the number
// (cut to int's range), or 0 when the text does not start with one.
int settings_read_int(const char* text, int* out);
// First derivation of runtime_settings from the settings records (before the
// command line).
void settings_derive_runtime();
