// Start-up and shut-down of the program, the scans of the file list, the video
// modes and the working-set request.
#include "shell/startup.h"

#include <GL/gl.h>
#include <strings.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/editor.h"
#include "game/app.h"
#include "net/net.h"
#include "platform/audio.h"
#include "platform/devices.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "platform/window.h"
#include "render/font.h"
#include "render/shader.h"
#include "render/view.h"
#include "resources/tex.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "robots/lines.h"
#include "shell/bindings.h"
#include "shell/commands.h"
#include "shell/console.h"
#include "shell/demo.h"
#include "shell/frame.h"
#include "shell/hooks.h"
#include "shell/hud.h"
#include "shell/level.h"
#include "shell/main_loop.h"
#include "shell/menu.h"
#include "shell/options.h"
#include "shell/race.h"
#include "shell/race_menus.h"
#include "shell/series.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "shell/setup.h"
#include "shell/widget.h"
#include "sim/bike_gfx.h"
#include "sim/engine_sound.h"
#include "sim/object_grid.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/soundtable.h"
#include "sim/world.h"
#include "terrain/compose_sw.h"
#include "track/lighting.h"
#include "track/track.h"

int window_colour_bits = 16;
int window_depth_bits = 16;
int no_sound;
const char* record_audio_name;
vfs_file* record_audio_file;
int samples_per_step = (int)(sim_step * record_audio_rate);

int render_texture_available;
int shaders_available;

video_mode_size* video_mode_sizes;
int video_mode_active;

demo_list_t demo_list;

// ---- video modes -------------------------------------------------------------

constexpr int video_mode_name_chars = 22;

void build_video_modes_from(const vorl_display_mode* modes)
{
    const int bits = modes[0].bits;
    int n = 2;
    for (const vorl_display_mode* m = modes; m->width; m++)
        if (m->bits == bits) n++;

    // One block: n sizes, then n name pointers, then n name buffers.
    free(video_mode_sizes);
    const size_t bytes = (size_t)n * (sizeof(video_mode_size) + sizeof(char*) + video_mode_name_chars);
    char* block = static_cast<char*>(xmalloc(bytes));
    video_mode_sizes = reinterpret_cast<video_mode_size*>(block);
    const char** names = reinterpret_cast<const char**>(block + (size_t)n * sizeof(video_mode_size));
    char* texts = block + (size_t)n * (sizeof(video_mode_size) + sizeof(char*));

    names[0] = "Default Fullscreen";
    names[1] = "Windowed";
    video_mode_sizes[0] = video_mode_sizes[1] = {0, 0};
    int i = 2;
    for (const vorl_display_mode* m = modes; m->width; m++) {
        if (m->bits != bits) continue;
        char* text = texts + (size_t)i * video_mode_name_chars;
        snprintf(text, video_mode_name_chars, "%dx%d", m->width, m->height);
        names[i] = text;
        video_mode_sizes[i] = {m->width, m->height};
        i++;
    }
    opt_video_mode.names = names;
    opt_video_mode.count = n;
    if (opt_video_mode.index < 0 || opt_video_mode.index >= n) opt_video_mode.index = 0;
}

void build_video_modes() { build_video_modes_from(vorl_display_modes()); }

// ---- scans -------------------------------------------------------------------

// Whether name ends with suffix.
static bool ends_with(const char* name, const char* suffix)
{
    const size_t a = strlen(name), b = strlen(suffix);
    return a >= b && strcmp(name + a - b, suffix) == 0;
}

static bool is_terrain_name(const char* name)
{
    static const char* const suffixes[] = {"/terrain.hf", "/terrain.hf.gz", "/terrain.hf.scram",
                                           "/terrain.hf.gz.scram"};
    for (const char* s : suffixes)
        if (ends_with(name, s)) return true;
    return false;
}

// Longest display name kept: a "desc" comes with a downloaded track, and its
// first line is read at every start-up, so no more of it is read than this.
constexpr size_t track_display_name_chars = 255;

// The first line of the track's "desc" (up to CR, LF, NUL or the end, and at
// most track_display_name_chars characters), or the folder name when there is
// no such file.
static const char* track_display_name(const char* folder)
{
    const std::string path = std::string("@") + folder + "/desc";
    vfs_file* file = vfs_open(path.c_str(), "rb");
    if (!file) return folder;
    std::string line;
    for (int c; line.size() < track_display_name_chars && (c = vfs_getc(file)) != -1 && c != '\r' && c != '\n' &&
                c != 0;)
        line += (char)c;
    vfs_close(file);
    return intern_string(line.c_str());
}

int startup_scan_tracks(const char* const* names)
{
    int count = 0;
    for (int i = 0; names[i]; i++)
        if (is_terrain_name(names[i])) count++;

    // The lists of an earlier scan (none in the program, which scans once).
    static const char** scanned_folders;
    static const char** scanned_titles;
    free(scanned_folders);
    free(scanned_titles);
    const char** folders = static_cast<const char**>(xmalloc(sizeof(char*) * (size_t)(count > 0 ? count : 1)));
    const char** titles = static_cast<const char**>(xmalloc(sizeof(char*) * (size_t)(count > 0 ? count : 1)));
    int n = 0;
    for (int i = 0; names[i]; i++) {
        if (!is_terrain_name(names[i])) continue;
        const std::string folder(names[i], strrchr(names[i], '/'));
        folders[n] = intern_string(folder.c_str());
        titles[n] = track_display_name(folders[n]);
        n++;
    }
    // An exchange sort of both lists by display name, ignoring case.
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (strcasecmp(titles[j], titles[i]) < 0) {
                std::swap(titles[i], titles[j]);
                std::swap(folders[i], folders[j]);
            }
    if (runtime_settings.debug_level >= 1)
        for (int i = 0; i < n; i++) vorl_log("%s -> %s\n", folders[i], titles[i]);
    track_folder_names = scanned_folders = folders;
    opt_track.names = scanned_titles = titles;
    opt_track.count = n;
    opt_track.index = 0;
    return n;
}

// Whether a data name is a demo of the Playback page.
static bool is_demo_name(const char* name) { return strncmp(name, "demos/", 6) == 0 && ends_with(name, ".kvdemo"); }

// The name a demo shows: its file name up to the last ".".
static const char* demo_shown_name(const char* name)
{
    const char* base = strrchr(name, '/') + 1;
    const char* dot = strrchr(base, '.');
    const std::string shown(base, dot ? dot : base + strlen(base));
    return intern_string(shown.c_str());
}

void startup_scan_demos(const char* const* names)
{
    int count = 0;
    for (int i = 0; names[i]; i++)
        if (is_demo_name(names[i])) count++;

    free(demo_list.paths);
    free(demo_list.names);
    demo_list.paths = static_cast<const char**>(xmalloc(sizeof(char*) * (size_t)(count > 0 ? count : 1)));
    demo_list.names = static_cast<const char**>(xmalloc(sizeof(char*) * (size_t)(count > 0 ? count : 1)));
    int n = 0;
    for (int i = 0; names[i]; i++) {
        const char* name = names[i];
        if (!is_demo_name(name)) continue;
        demo_list.paths[n] = name;
        demo_list.names[n] = demo_shown_name(name);
        if (runtime_settings.debug_level >= 1) vorl_log("%s -> %s\n", name, demo_list.names[n]);
        n++;
    }
    demo_list.count = n;
    demo_list.page = 0;
}

// Index of the demo in the list (names compared as the file list compares
// them, without regard to case), -1 when it is not listed.
static int demo_list_find(const char* name)
{
    for (int i = 0; i < demo_list.count; i++)
        if (strcasecmp(demo_list.paths[i], name) == 0) return i;
    return -1;
}

void startup_demo_list_add(const char* name)
{
    if (!name || !is_demo_name(name) || demo_list_find(name) >= 0) return;
    const int n = demo_list.count;
    int at = 0;
    while (at < n && strcasecmp(demo_list.paths[at], name) < 0) at++;
    const char** paths = static_cast<const char**>(xmalloc(sizeof(char*) * (size_t)(n + 1)));
    const char** names = static_cast<const char**>(xmalloc(sizeof(char*) * (size_t)(n + 1)));
    for (int i = 0, j = 0; i <= n; i++) {
        if (i == at) {
            paths[i] = intern_string(name);
            names[i] = demo_shown_name(name);
        } else {
            paths[i] = demo_list.paths[j];
            names[i] = demo_list.names[j++];
        }
    }
    free(demo_list.paths);
    free(demo_list.names);
    demo_list.paths = paths;
    demo_list.names = names;
    demo_list.count = n + 1;
}

void startup_demo_list_drop(const char* name)
{
    const int at = name ? demo_list_find(name) : -1;
    if (at < 0) return;
    for (int i = at; i + 1 < demo_list.count; i++) {
        demo_list.paths[i] = demo_list.paths[i + 1];
        demo_list.names[i] = demo_list.names[i + 1];
    }
    demo_list.count--;
    if (demo_list.page >= race_menus_list_page_count(demo_list.count)) demo_list.page = race_menus_list_page_count(demo_list.count) - 1;
}

int startup_scan_file_lists(const char* const* files)
{
    if (startup_scan_tracks(files) == 0) {
        fputs("No tracks found\n", stderr);
        return 1;
    }
    startup_scan_demos(files);
    return 0;
}

void startup_select_track_entry(const char* folder)
{
    if (!folder || !track_folder_names) return;
    for (int i = 0; i < opt_track.count; i++)
        if (strcmp(track_folder_names[i], folder) == 0) {
            opt_track.index = i;
            return;
        }
}

// ---- working set -------------------------------------------------------------

uint64_t startup_physical_memory_bytes()
{
    FILE* file = fopen("/proc/meminfo", "r");
    if (!file) return 0;
    char line[256];
    unsigned long long kib = 0;
    while (fgets(line, sizeof line, file))
        if (sscanf(line, "MemTotal: %llu kB", &kib) == 1) break;
    fclose(file);
    return (uint64_t)kib * 1024;
}

void set_working_set(uint64_t physical_bytes)
{
    constexpr uint64_t mib = 1024 * 1024;
    if (physical_bytes < 64 * mib) {
        vorl_log("Working set left alone - less than 64 MB physical memory\n");
        return;
    }
    const uint64_t max = (physical_bytes < 2048 * mib ? physical_bytes : 2048 * mib) - 32 * mib;
    const uint64_t min = max < 1024 * mib ? max : 1024 * mib;
    // A process cannot ask Linux for a working-set range: the kernel sizes the
    // resident set itself, so the range is only reported.
    vorl_log("Working set range %u - %u not requested: Linux has no working-set request\n", (unsigned)min,
             (unsigned)max);
}

// ---- GL ----------------------------------------------------------------------

void startup_gl_settings()
{
    render_texture_available = gl_caps.has_framebuffer_object;
    shaders_available = gl_caps.has_fragment_shader && gl_caps.texture_units > 3;
    if (opt_ground_mipmaps.index == 0) runtime_settings.ground_mipmaps = 0;
    runtime_settings.shaders_on = opt_use_shader.index == 1 && shaders_available;
    if (runtime_settings.shaders_on) runtime_settings.shaders_on = shader_build_all();
    const bool shader_terrain = opt_render_texture.index == 3 || opt_render_texture.index == 4;
    runtime_settings.terrain_shaders = shader_terrain ? runtime_settings.shaders_on : 0;
}

void startup_gl()
{
    gl_init_extensions();
    vorl_log("GL_VENDOR: %s\n", gl_caps.vendor);
    vorl_log("GL_RENDERER: %s\n", gl_caps.renderer);
    vorl_log("GL_VERSION: %s\n", gl_caps.version);
    vorl_log("GL_EXTENSIONS: %s\n", gl_caps.extensions);
    startup_gl_settings();
    // Riders created from now on get their textures, models and plates.
    hooks_connect_bike_gfx();
    // The scene and the views reach the debug drawing, the keyframe camera,
    // the gate marks' rule and the widgets' 2D drawing.
    frame_connect();
    // The level's lower parts reach the loading screen, the models and the
    // renderer's programs.
    level_connect();
    // The editor's panel draws and takes keys with the menu widgets.
    widget_connect_editor();

    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (runtime_settings.fugly) glShadeModel(GL_FLAT);
}

// ---- signals -----------------------------------------------------------------

static void on_quit_signal(int) { quit_requested = 1; }

void startup_install_quit_signals()
{
    struct sigaction action = {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    // The handler runs once per signal; the next one has its default effect.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// From the start of the shut-down on, any signal ends the program at once.
static void quit_signals_default()
{
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

// ---- start-up ----------------------------------------------------------------

// The window: "Windowed" at xres x yres, any other entry full screen at its
// size (0 x 0 keeps the desktop's mode).
static vorl_window* open_window()
{
    const int entry = opt_video_mode.index;
    video_mode_active = entry;
    if (entry == video_mode_windowed)
        return vorl_gl_open("Corvale", runtime_settings.xres, runtime_settings.yres, window_colour_bits, 0,
                            window_depth_bits, 0, 0);
    const video_mode_size size = video_mode_sizes ? video_mode_sizes[entry] : video_mode_size{0, 0};
    return vorl_gl_open("Corvale", size.width, size.height, window_colour_bits | vorl_open_fullscreen, 0,
                        window_depth_bits, 0, 0);
}

static void open_audio()
{
    if (record_audio_name) {
        app.audio = vorl_audio_open_readback(app.window, record_audio_rate, samples_per_step);
    } else if (!no_sound) {
        app.audio = vorl_audio_open(app.window);
    }
}

// The "--record-audio" file, a path the player named: the file layer would
// make missing folders for a write, which a command-line path should not get.
static vfs_file* open_record_audio(const char* name)
{
    const char* slash = strrchr(name, '/');
    if (slash && slash != name) {
        const std::string folder(name, slash);
        struct stat st;
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    }
    return vfs_open(name, "wb");
}

// Waits until the window gives a frame (1/16 s between tries, 162 tries);
// null when it never does or a quit was asked for.
static vorl_frame_info* wait_for_frame()
{
    for (int tries = 0;; tries++) {
        if (quit_requested) return nullptr;
        if (vorl_frame_info* frame = vorl_frame_begin(app.window)) return frame;
        if (tries + 1 >= 162) return nullptr;
        vorl_sleep(0, 62500);
    }
}

int startup_program_start(int argc, char** argv)
{
    startup_install_quit_signals();
    bindings_controls_init();
    // Standard output takes the video frames; Linux streams have no text mode,
    // and the scrambled members' key is built in, so neither needs preparing.
    for (auto& line : message_ring.lines) line[0] = '\0';

    if (!vfs_find_game_data()) {
        vorl_message_box("Problem starting Corvale", "%s", "Can't find game data\n");
        return 0;
    }
    net_check_fixed_files();
    net_start_session = start_session;  // a race the server starts is a session like any other
    hooks_connect();
    memset(server_history, 0, sizeof server_history);
    memset(crash_knockout_ticks, 0, sizeof crash_knockout_ticks);
    build_video_modes();
    cpu_has_mmx();
    if (!mmx_available) vorl_log("This CPU does not have MMX!\n");
    apply_stability_preset((int)opt_stability.value);
    // The graphics records start at the Compatibility preset's values.
    settings_apply_graphics_preset(&graphics_presets[0]);
    settings_rebuild_skin_choice(skin_rider, "rider_body-");
    settings_rebuild_skin_choice(skin_head, "rider_head-");
    settings_rebuild_skin_choice(skin_bike, bike_skin_prefixes[opt_bike.index]);
    settings_rebuild_skin_choice(skin_wheel, "wheels-");
    track_light = track_lighting_defaults;
    read_config();

    track_folder = nullptr;
    track_map_texture = 0;
    for (engine_voice& voice : engine_voices) voice.sample = nullptr;
    settings_derive_runtime();
    const int status = options_parse_command_line(argc, argv);
    if (status != command_line_go_on) return status;
    if (net_connect_address) track_folder = nullptr;  // the server names the track

    if (startup_scan_file_lists(vfs_file_list())) return 1;
    load_points_series();
    startup_select_track_entry(track_folder ? track_folder : config_track_name);

    // Every fixed step appends to the audio file: it must open before anything
    // is shown.
    if (record_audio_name && !(record_audio_file = open_record_audio(record_audio_name))) {
        fprintf(stderr, "Can't open \"%s\" for writing\n", record_audio_name);
        return 1;
    }
    app.window = open_window();
    if (!app.window) return 1;
    open_audio();
    if (!wait_for_frame()) return startup_shut_down;
    startup_gl();
    font_load_all();
    hud_tach_texture = tex_load("!@tach.png");
    hud_shifter_texture = tex_load("!@shifter.png");
    hud_pitboard_texture = tex_load("!@pitboard.png");
    title_texture = tex_load("!@title.png");
    if (!vorl_frame_end(app.window)) return startup_shut_down;

    cursor_axes[0] = vorl_axis_open(app.window, "cursor-x");
    cursor_axes[1] = vorl_axis_open(app.window, "cursor-y");
    bindings_resolve(app.window);
    for (grow_array& list : object_grid_merge) grow_array_init(&list, sizeof(int), 16);
    grow_array_init(&camera_keyframes, sizeof(camera_keyframe), 16);
    grow_array_init(&track_camera_list, sizeof(track_camera), 16);
    sim_world_open();

    const bool demo_named = demo_file_arg != nullptr;
    if (demo_named && open_demo_reader()) {
        track_folder = demo_track;
        vfs_close(demo_reader);  // the session start opens it again
        demo_reader = nullptr;
    }
    for (int slot = 0; slot < rider_slot_count; slot++) {
        race_session.rider_slots[slot] = nullptr;
        race_session.slot_kind[slot] = slot_kind_remote;
        race_lineup[slot] = lineup_empty;
    }
    race_session.order_count = 0;
    if (!demo_named) race_lineup[0] = lineup_robot;
    demo_reader = nullptr;
    demo_writer = nullptr;
    demo_rider_count = 0;
    if (track_folder) {
        track_folder = nullptr;  // the session loads the selected Track entry
        start_session(race_lineup, demo_named, 0, 0, 1000, opt_robot_skill.index);
    }

    demo_file_arg = nullptr;
    window_state.size[0] = runtime_settings.xres;
    window_state.size[1] = runtime_settings.yres;
    view_state = view_state_ride;
    menu_page = net_connect_address ? -1 : page_main;
    frame_clock.previous_wall = platform_wall_clock.now();
    return startup_run_loop;
}

// ---- shut-down ---------------------------------------------------------------

int startup_program_shut_down()
{
    quit_signals_default();
    net_leave();
    update_series_standings();
    lines_remember();

    if (ode_contacts) dJointGroupDestroy(ode_contacts);
    ode_contacts = nullptr;
    vorl_log("Deallocating bikes\n");
    for (int slot = 0; slot < rider_slot_count; slot++) {
        if (engine_voices[slot].sample) vorl_sample_free(engine_voices[slot].sample);
        engine_voices[slot].sample = nullptr;
        if (race_session.rider_slots[slot]) rider_free(race_session.rider_slots[slot]);
        race_session.rider_slots[slot] = nullptr;
    }
    race_session.order_count = 0;
    vorl_log("Finished deallocating bikes\n");

    if (demo_reader) vfs_close(demo_reader);
    demo_reader = nullptr;
    demo_rider_count = 0;
    close_demo_writer();
    level_unload();
    sim_world_close();
    object_grid_free_scratch();
    grow_array_free(&camera_keyframes);
    grow_array_free(&track_camera_list);

    for (vorl_axis*& axis : cursor_axes) {
        vorl_axis_close(axis);
        axis = nullptr;
    }
    bindings_close_axes();
    vorl_audio_close(app.audio);
    app.audio = nullptr;
    if (record_audio_file) vfs_close(record_audio_file);
    record_audio_file = nullptr;
    vorl_gl_close(app.window);
    app.window = nullptr;
    soundtable_free_all();
    write_config();
    vorl_log_close();
    vorl_sleep(1, 0);
    return 0;
}
