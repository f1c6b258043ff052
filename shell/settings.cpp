// The settings records with their built-in defaults, the control bindings'
// text form, the skin lists, the graphics presets, the settings file "@config"
// and the derivation of runtime_settings.
#include "shell/settings.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/log.h"
#include "resources/mathlib.h"
#include "shell/setup.h"

// ---- Bike Setup ----

static const char* bike_names[bike_type_count];
// The entries point into buffers held by the initialiser below and last as long as the program;
// they are null until it has run.
const char* bike_skin_prefixes[bike_type_count];
// The bike table's names, and each model's skin prefix: its picture's file
// name without ".png", then '-'.
static const bool bikes_filled = [] {
    // Static because bike_skin_prefixes keeps pointers to these buffers after the initialiser
    // returns.
    static char prefixes[bike_type_count][64];
    for (int i = 0; i < bike_type_count; i++) {
        bike_names[i] = bike_types[i]->name;
        const char* picture = bike_types[i]->bike_texture_name;
        const char* base = strrchr(picture, '/');
        // A leading '@' needs removing only when there is no folder, since otherwise it lies
        // before the last slash. "@kx125.png" ends up as "kx125-".
        base = base ? base + 1 : picture[0] == '@' ? picture + 1 : picture;
        size_t n = strlen(base);
        if (n >= 4 && strcmp(base + n - 4, ".png") == 0) n -= 4;
        snprintf(prefixes[i], sizeof prefixes[i], "%.*s-", (int)n, base);
        bike_skin_prefixes[i] = prefixes[i];
    }
    return true;
}();

widget_choice opt_bike = {"Bike", bike_names, bike_type_count, 0, {}};

// Whole names are compared, so "yz250f_se(2006)" is not mistaken for "yz250f". Names missing from
// the table come back unchanged, as the caller's own pointer.
const bike_name_alias bike_name_aliases[bike_name_alias_count] = {
    {"crf250", "crf250(2008)"},
    {"kx250f", "kx250f(2008)"},
    {"rmz250", "rmz250(2008)"},
    {"yz250f", "yz250f(2008)"},
};

const char* settings_bike_name_current(const char* name)
{
    for (const bike_name_alias& a : bike_name_aliases)
        if (strcmp(a.old_name, name) == 0) return a.name;
    return name;
}

// ---- skin lists ----


static bool has_suffix(const char* name, size_t n, const char* suffix)
{
    // Takes the length separately so that list_skin_variants can test a name as if it ended
    // earlier.
    const size_t k = strlen(suffix);
    return n >= k && memcmp(name + n - k, suffix, k) == 0;
}

// Fills two parallel arrays, path and shown name at the same index. Entry 0 is the model's own
// skin: a null path shown as "default".
void list_skin_variants(grow_array* paths, grow_array* names, const char* prefix)
{
    if (!paths->items) grow_array_init(paths, sizeof(const char*), 16);
    if (!names->items) grow_array_init(names, sizeof(const char*), 16);
    // Only the counts are reset; the storage is reused, and the texts are interned, so pointers
    // taken from an earlier listing still hold.
    paths->count = names->count = 0;
    const char* none = nullptr;
    const char* default_name = "default";
    grow_array_append(paths, &none);
    grow_array_append(names, &default_name);

    const size_t prefix_length = strlen(prefix);
    for (const char* const* list = vfs_file_list(); list && *list; list++) {
        const char* name = *list;
        size_t n = strlen(name);
        // Pictures, plain or scrambled; normal and specular maps are never offered.
        const bool scrambled = has_suffix(name, n, ".png.scram");
        // From here on n ends at ".png" for scrambled pictures too, so both kinds give a path
        // without ".scram".
        if (scrambled) n -= strlen(".scram");
        if (!has_suffix(name, n, ".png") || has_suffix(name, n, "_norm.png") || has_suffix(name, n, "_spec.png"))
            continue;
        // The prefix is matched against the file name alone, so skins in any folder are found.
        const char* slash = strrchr(name, '/');
        const char* base = slash ? slash + 1 : name;
        if (strncmp(base, prefix, prefix_length) != 0) continue;
        // With the prefix "rider_body-", the file "rider_body-alt1.png" gives the path
        // "@rider_body-alt1.png" and the shown name "alt1".
        const std::string path = "@" + std::string(name, n);
        const std::string shown(base + prefix_length, name + n - strlen(".png"));
        // The arrays hold bare pointers and the two strings die with this pass of the loop, so the
        // texts have to be interned.
        const char* path_text = intern_string(path.c_str());
        const char* shown_text = intern_string(shown.c_str());
        grow_array_append(paths, &path_text);
        grow_array_append(names, &shown_text);
    }
}

// Ordered as the skin list numbers (rider, head, bike, wheel) that index skin_variant_paths and
// skin_variant_names as well.
static widget_choice* const skin_choices[skin_list_count] = {&opt_rider_texture, &opt_head_texture,
                                                             &opt_bike_texture, &opt_wheel_texture};

void settings_rebuild_skin_choice(int k, const char* prefix)
{
    list_skin_variants(&skin_variant_paths[k], &skin_variant_names[k], prefix);
    // Has to be taken after the listing, because appending may move the array. The index goes back
    // to 0 since an old one could point at another skin or past the end.
    skin_choices[k]->names = static_cast<const char**>(skin_variant_names[k].items);
    skin_choices[k]->count = skin_variant_names[k].count;
    skin_choices[k]->index = 0;
}

const char* settings_skin_choice_path(int k)
{
    if (k < 0 || k >= skin_list_count) return nullptr;
    const widget_choice* c = skin_choices[k];
    grow_array& paths = skin_variant_paths[k];
    // Null stands for the default skin, and also for an index outside the list.
    if (c->index <= 0 || c->index >= paths.count || !paths.items) return nullptr;
    return *grow_array_at<const char*>(&paths, c->index);
}

// ---- Controls ----


int parse_binding(key_binding* b, const char* text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) text++;
    // Everything is reset first, so nothing of an earlier binding survives. Only names are stored
    // here; key_code and axis stay empty.
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = nullptr;
    b->axis = nullptr;
    b->min = 0.0f;
    b->max = 1.0f;
    const char* close = strchr(text, ')');
    float lo, hi;
    // An axis maps through (raw - min) / (max - min): a range of one point, or
    // one that is not finite, would give controls that are not numbers, so
    // such a text is taken as a key name instead.
    if (text[0] == '(' && close && sscanf(text, "(%f,%f)", &lo, &hi) == 2 && std::isfinite(lo) &&
        std::isfinite(hi) && lo != hi) {
        // With "(0,0.5)" in front of the axis name, a raw value of 0.25 maps to 0.5. lo may be
        // larger than hi, which reverses the axis.
        b->min = lo;
        b->max = hi;
        b->axis_name = intern_string(close + 1);
        return 1;
    }
    // Key names are accepted with or without the "(k)" mark that settings_write_config_to puts in
    // front.
    b->key_name = intern_string(strncmp(text, "(k)", 3) == 0 ? text + 3 : text);
    return 1;
}

// ---- Graphics/Sound ----


const graphics_preset graphics_presets[graphics_preset_count] = {
    {70, 9, 1, 1, 0, 0, 1, 50, 9, 1000, 1, 1},   // Compatibility
    {50, 7, 1, 1, 1, 2, 0, 25, 7, 0, 0, 0},      // High FPS
    {70, 9, 2, 1, 1, 4, 1, 50, 9, 1000, 1, 1},   // Normal
    {90, 10, 3, 1, 0, 4, 1, 75, 10, 1000, 1, 1}, // High Detail
};

// Changes the widget values only; runtime_settings follows once settings_derive_runtime has run.
// Options outside the preset, such as the field of view, keep their values.
void settings_apply_graphics_preset(const graphics_preset* p)
{
    opt_ground_detail.value = p->ground_detail;
    opt_ground_texture_dim.index = p->ground_texture_dim;
    opt_ground_mipmaps.index = p->ground_mipmaps;
    opt_texture_compress.index = p->texture_compress;
    opt_ground_texture_detail.value = p->ground_texture_detail;
    opt_render_texture.index = p->render_texture;
    opt_model_detail.value = p->model_detail;
    opt_use_shader.index = p->use_shader;
    opt_model_texture_detail.value = p->model_texture_detail;
    opt_lens_flare.index = p->lens_flare;
    opt_reflections.index = p->reflections;
    opt_roost_density.value = p->roost_density;
}

// ---- Multiplayer ----


// ---- the settings file ----

// A key of the file that is one widget record.
struct config_record {
    const char* key;
    // Exactly one of the two pointers is set. set_record and write_records test choice first and
    // use slider whenever it is null.
    widget_choice* choice;
    widget_slider* slider;
};

// Records before the bike setup, and after the server block, in file order.
static const config_record race_records[] = {
    {"record", &opt_record, nullptr},
    {"skill", &opt_robot_skill, nullptr},
    {"minutes", nullptr, &opt_minutes},
    {"laps", nullptr, &opt_laps},
};
static const config_record time_trial_records[] = {
    {"ghost_fade_distance", nullptr, &opt_ghost_fade_distance},
    {"time_trial_abort", &opt_time_trial_abort, nullptr},
};
// "use_fbo" is not among these: it is only read, and settings_set_config_value turns it into
// render_texture.
static const config_record graphics_records[] = {
    {"ground_detail", nullptr, &opt_ground_detail},
    {"ground_texture_detail", nullptr, &opt_ground_texture_detail},
    {"ground_texture_dim", &opt_ground_texture_dim, nullptr},
    {"ground_mipmaps", &opt_ground_mipmaps, nullptr},
    {"texture_compress", &opt_texture_compress, nullptr},
    {"render_texture", &opt_render_texture, nullptr},
    {"use_shader", &opt_use_shader, nullptr},
    {"roost_density", nullptr, &opt_roost_density},
    {"lens_flare", &opt_lens_flare, nullptr},
    {"reflections", &opt_reflections, nullptr},
    {"hide_rider", &opt_hide_rider, nullptr},
    {"rigid_camera", &opt_rigid_camera, nullptr},
    {"model_detail", nullptr, &opt_model_detail},
    {"model_texture_detail", nullptr, &opt_model_texture_detail},
    {"fov", nullptr, &opt_fov},
    {"first_person_height", nullptr, &opt_first_person_height},
    {"first_person_angle", nullptr, &opt_first_person_angle},
    {"third_person_height", nullptr, &opt_third_person_height},
    {"third_person_distance", nullptr, &opt_third_person_distance},
    {"volume", nullptr, &opt_volume},
    {"comp_volume", nullptr, &opt_comp_volume},
    {"playback_mode", &opt_playback_mode, nullptr},
};

// Integer keys.
struct config_int {
    const char* key;
    // Points at the live variable, so a value read from the file takes effect there directly.
    int* value;
};
static const config_int head_ints[] = {
    {"xres", &runtime_settings.xres}, {"yres", &runtime_settings.yres}, {"draw_fps", &draw_fps},
    {"draw_time", &draw_time},        {"draw_ping", &draw_ping},        {"spy", &spy_mode},
};
static const config_int tail_ints[] = {
    {"billboard_optimize_lookahead", &opt_billboard_lookahead},
    {"message_lines", &opt_message_lines},
};

// True means the key was found, whatever became of the value, so the caller stops looking in the
// other tables.
template <size_t N>
static bool set_record(const config_record (&records)[N], const char* key, const char* value)
{
    for (const config_record& r : records) {
        if (strcmp(r.key, key) != 0) continue;
        if (r.choice)
            widget_choice_select(r.choice, value);
        else
            widget_slider_parse(r.slider, value);
        return true;
    }
    return false;
}

// Reads leading digits and ignores what follows: "12abc" gives 12. Without a number it returns 0
// and leaves *out alone; a number too large for an int is held at the limit.
int settings_read_int(const char* text, int* out)
{
    if (!text) return 0;
    char* end;
    const long v = strtol(text, &end, 10);
    if (end == text) return 0;
    *out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
    return 1;
}

// A value that is not a number still counts as handled, and the variable keeps what it had.
template <size_t N>
static bool set_int(const config_int (&ints)[N], const char* key, const char* value)
{
    for (const config_int& r : ints) {
        if (strcmp(r.key, key) != 0) continue;
        settings_read_int(value, r.value);
        return true;
    }
    return false;
}

// The two-digit number of a numbered key ("slot07"), or -1.
static int numbered_key(const char* key, const char* stem, int count)
{
    const size_t n = strlen(stem);
    if (strncmp(key, stem, n) != 0) return -1;
    const char* d = key + n;
    // Exactly two digits are required: "slot07" gives 7, while "slot7" and "slot007" give -1.
    if (d[0] < '0' || d[0] > '9' || d[1] < '0' || d[1] > '9' || d[2]) return -1;
    const int number = (d[0] - '0') * 10 + (d[1] - '0');
    return number < count ? number : -1;
}

// Tries the bike setup first, then the tables, the single keys, the numbered keys and last the
// control bindings. A key that none of them knows is ignored.
void settings_set_config_value(const char* key, const char* value)
{
    if (set_setup_value(key, value)) return;
    if (set_int(head_ints, key, value) || set_int(tail_ints, key, value)) return;
    if (set_record(race_records, key, value) || set_record(time_trial_records, key, value) ||
        set_record(graphics_records, key, value))
        return;
    if (strcmp(key, "track") == 0) {
        // Only the name is kept here; no track is selected. It is interned because read_config
        // reuses its line buffer.
        config_track_name = intern_string(value);
    } else if (strcmp(key, "video_mode") == 0) {
        widget_choice_select(&opt_video_mode, value);
    } else if (strcmp(key, "server_name") == 0) {
        widget_text_set_line(&opt_server, value);
    } else if (strcmp(key, "use_fbo") == 0) {
        widget_choice_select(&opt_use_fbo, value);
        // Writes the same option as a "render_texture" line does, so when a file has both, the
        // later line wins.
        opt_render_texture.index = opt_use_fbo.index == 0 ? 1 : 2;  // Hardware/Copy or Hardware/Direct
    } else if (int slot = numbered_key(key, "slot", opt_gate_count); slot >= 0) {
        widget_choice_select(&opt_gates[slot], value);
    } else if (int entry = numbered_key(key, "server_name_hist", server_history_entries); entry >= 0) {
        // An address too long for its entry is dropped and the old entry stays; the test leaves
        // room for the terminator that strcpy adds.
        if (strlen(value) < server_history_chars - 1) strcpy(server_history[entry], value);
    } else {
        // Goes on after a match, so bindings that share a key name would all take the value.
        for (int i = 0; i < key_binding_count; i++)
            if (strcmp(key, key_binding_keys[i]) == 0) parse_binding(key_bindings[i], value);
    }
}

void read_config()
{
    vfs_file* file = vfs_open("@config", "rb");
    // Without a settings file every option keeps its built-in default.
    if (!file) return;
    char line[1024];
    while (vfs_gets(file, line, sizeof line)) {
        // Splits at the first '=', so a value may itself contain one. Lines without '=' are
        // skipped.
        char* equals = strchr(line, '=');
        if (!equals) continue;
        *equals = '\0';
        char* value = equals + 1;
        // Strips both line-end characters, so files with either kind of line end read alike and no
        // stray '\r' ends up in a name.
        size_t n = strlen(value);
        while (n > 0 && (value[n - 1] == '\r' || value[n - 1] == '\n')) value[--n] = '\0';
        settings_set_config_value(line, value);
    }
    vfs_close(file);
}

template <size_t N>
static bool write_records(vfs_file* file, const config_record (&records)[N])
{
    bool ok = true;
    for (const config_record& r : records) {
        // Choices are stored by their text, not their index, and read back by that text. The index
        // must be valid here, as it is not checked; lists that may be empty go through entry_name
        // instead.
        const int n = r.choice ? vfs_printf(file, "%s=%s\n", r.key, r.choice->names[r.choice->index])
                               : vfs_printf(file, "%s=%f\n", r.key, r.slider->value);
        if (n < 0) ok = false;
    }
    return ok;
}

template <size_t N>
static bool write_ints(vfs_file* file, const config_int (&ints)[N])
{
    bool ok = true;
    for (const config_int& r : ints)
        if (vfs_printf(file, "%s=%d\n", r.key, *r.value) < 0) ok = false;
    return ok;
}

// The name of a choice's entry, empty when it has none (the lists filled at
// start-up may be empty in a program that never scanned them).
static const char* entry_name(const widget_choice& c)
{
    return c.count > 0 && c.index >= 0 && c.index < c.count ? c.names[c.index] : "";
}

// An axis bound as written: six decimals as ever, or, where those would read
// back as another float (a range narrower than 1e-6 would come back as one
// point and turn into a key name), nine significant digits, which always do.
static std::string axis_bound_text(float v)
{
    // For example 0.1 is written as "0.100000", which reads back as the same float, while 1e-7
    // would print as "0.000000" and is written as "1.00000001e-07" instead.
    char text[64];
    snprintf(text, sizeof text, "%f", (double)v);
    if (strtof(text, nullptr) != v) snprintf(text, sizeof text, "%.9g", (double)v);
    return text;
}

int settings_write_config_to(vfs_file* file)
{
    bool ok = write_ints(file, head_ints);
    const char* track = track_folder_names && opt_track.count > 0 ? track_folder_names[opt_track.index] : "";
    if (vfs_printf(file, "track=%s\n", track) < 0) ok = false;
    // The writing call stands before "&& ok" here and below, because the other way round an
    // earlier failure would skip the whole block.
    ok = write_records(file, race_records) && ok;
    for (int i = 0; i < opt_gate_count; i++)
        if (vfs_printf(file, "slot%02d=%s\n", i, entry_name(opt_gates[i])) < 0) ok = false;
    ok = write_records(file, time_trial_records) && ok;
    ok = write_setup(file) && ok;
    if (vfs_printf(file, "video_mode=%s\n", entry_name(opt_video_mode)) < 0) ok = false;
    if (vfs_printf(file, "server_name=%s\n", opt_server.buffer) < 0) ok = false;
    for (int i = 0; i < server_history_entries; i++)
        if (vfs_printf(file, "server_name_hist%02d=%.127s\n", i, server_history[i]) < 0) ok = false;
    ok = write_records(file, graphics_records) && ok;
    ok = write_ints(file, tail_ints) && ok;
    for (int i = 0; i < key_binding_count; i++) {
        const key_binding* b = key_bindings[i];
        // A binding with neither a key nor an axis gets no line and counts as success, so reading
        // the file back leaves that binding as it was.
        int n = 0;
        if (b->key_name)
            n = vfs_printf(file, "%s=(k)%s\n", key_binding_keys[i], b->key_name);
        else if (b->axis_name)
            n = vfs_printf(file, "%s=(%s,%s)%s\n", key_binding_keys[i], axis_bound_text(b->min).c_str(),
                           axis_bound_text(b->max).c_str(), b->axis_name);
        if (n < 0) ok = false;
    }
    return ok;
}

void write_config()
{
    vfs_replacement replacement;
    if (!vfs_replace_begin(&replacement, "@config")) return;
    // The result goes on to vfs_replace_end, so a failed line is known before the replacement is
    // finished.
    const int ok = settings_write_config_to(replacement.file);
    if (!vfs_replace_end(&replacement, ok)) vorl_log("Can't write settings file\n");
}

// ---- runtime settings ----


void settings_derive_runtime()
{
    // Has to run again after the options change, since these fields are computed copies. The
    // screen size is not set here; the settings file writes it straight into runtime_settings.
    runtime_settings_t& r = runtime_settings;
    r.roost_frequency = (int)opt_roost_density.value;
    // The scale is turned round: a slider at 7 gives 3, and the highest detail, 10, gives 0. The
    // next line does the same for the ground.
    r.texture_detail = (int)clamp_nan_passes(10.0f - (float)opt_model_texture_detail.value, 0, 10);
    r.ground_texture_detail = (int)clamp_nan_passes(10.0f - (float)opt_ground_texture_detail.value, 0, 10);
    // Each step of the choice doubles the size: index 0 is 32, index 2 is 128.
    r.ground_texture_size = 32 << opt_ground_texture_dim.index;
    r.texture_compress = opt_texture_compress.index;
    r.reflections = opt_reflections.index;
    // A divisor, so a higher slider gives a smaller value: 50 gives 0.0025. The slider must not
    // reach 0.
    r.detail = (float)(0.125 / opt_ground_detail.value);
    const float m = (float)opt_model_detail.value;
    // Falls in a straight line from 50 at a model detail of 10 to 0 at 30, and stays level outside
    // that range; 20 gives 25.
    r.lod_bias = 50.0f - 50.0f * clamp_nan_passes((m - 10.0f) * 0.05f, 0, 1);
    // Detail 50 gives exactly 1, where both forms of the next line agree, so there is no jump.
    // Below 50 the value is cubed and grows quickly: detail 25 gives 1.5 and then 3.375, while 75
    // gives 0.5.
    const float v = clamp_nan_passes(100.0f - m, 0, 100) * 0.02f;
    r.lod_scale = v > 1 ? v * v * v : v;
}
