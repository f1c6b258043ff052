// The console's lines: a chat line goes to the race server on the reliable
// channel, a line after "/" or "\" is looked up in the command table. Every
// answer goes through console_message.
#include "shell/commands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/app.h"
#include "net/net.h"
#include "net/packet.h"
#include "render/gfx.h"
#include "render/view.h"
#include "resources/mathlib.h"
#include "resources/vfs.h"
#include "shell/demo.h"
#include "shell/hud.h"
#include "shell/main_loop.h"
#include "shell/race.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "shell/setup.h"
#include "shell/step.h"
#include "sim/engine_sound.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/gates.h"
#include "track/track.h"

// A typed line is either queued as chat or compared with the command words in turn, and the first
// match runs. Commands change shared state directly: display switches, setup values, the upload
// file and this list of camera keyframes. The list is kept in ascending tick order by
// add_camera_keyframe, and both deletion and playback rely on that order to find the keys around a
// tick. The argument handed to a command points into the typed line, so nothing is copied for it.
grow_array camera_keyframes = {nullptr, 0, 0, sizeof(camera_keyframe)};
int keyframe_camera;
// Starting at 0, this also refuses chat until the running time has passed chat_interval.
double last_chat_time;

// Longest data path the setup, upload and demo names make.
constexpr size_t path_max = 1023;

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

static const char* skip_blanks(const char* s)
{
    while (is_blank(*s)) s++;
    return s;
}

static void say_toggle(const char* label, int on) { console_printf(on ? "%.60s ON" : "%.60s OFF", label); }

// ---- the track info file ----------------------------------------------------

static void save_track_info()
{
    if (!track_folder) return;
    const std::string path = std::string("@") + track_folder + ".trackinfo";
    vfs_file* f = vfs_open(path.c_str(), "wb");
    if (!f) return;
    // The folder name serves as the long name unless an entry of the track list has the same
    // folder. The loop runs to the end, so the last match counts.
    const char* longname = track_folder;
    for (int i = 0; track_folder_names && i < opt_track.count; i++)
        if (track_folder_names[i] && strcmp(track_folder_names[i], track_folder) == 0) longname = opt_track.names[i];
    vfs_printf(f, "dir=%s\n", track_folder);
    vfs_printf(f, "longname=%s\n", longname);
    vfs_printf(f, "firstlap=%d\n", track_first_lap_length);
    vfs_printf(f, "normallap=%d\n", track_lap_length);
    vfs_printf(f, "gatecount=%d\n", track_start_post_count);
    vfs_puts(f, "hash=");
    // Two digits per byte keep the hash at a fixed width: a byte of 10 is written as 0a.
    for (uint8_t b : track_hash) vfs_printf(f, "%02x", b);
    vfs_puts(f, "\n");
    vfs_close(f);
    console_printf("Track info saved to %s.trackinfo", track_folder);
}

// ---- engine pipe and camera -------------------------------------------------

static int set_pipe(const char* argument)
{
    rider* r = main_loop_watched_rider();
    if (!r) return 0;
    // A null class is allowed and takes the second set of defaults below.
    const char* cls = rider_get_bike_class(r);
    const bool big_four_stroke = cls && (strcmp(cls, "250f") == 0 || strcmp(cls, "450f") == 0);
    float length = big_four_stroke ? 5.0f : 1.75f;
    float spread = big_four_stroke ? 0.9182072f : 0.3f;
    float gain = big_four_stroke ? -0.85f : -0.75f;
    int first = 0, last = 15;
    // sscanf stores only the fields it can read, so the others keep the defaults set above. "pipe
    // 2.5" changes the length alone, while spread, gain and the range 0..15 stay. Fields go by
    // position, so a later one can be given only together with those before it.
    sscanf(argument, "%f %f %f %d %d", &length, &spread, &gain, &first, &last);
    if (engine_sound_pipe(&engine_voices[race_session.watched_slot].def, length, spread, gain, first, last))
        console_message("Pipe updated");
    return 1;
}

static int aim_camera(const char* argument)
{
    if (!main_loop_watched_rider()) return 0;
    float yaw, pitch;
    // "nan" and "inf" read as numbers; a camera aimed by them is lost for good.
    if (sscanf(argument, "%f %f", &yaw, &pitch) != 2 || !std::isfinite(yaw) || !std::isfinite(pitch)) {
        console_message("Usage: camangle <yaw> <pitch>");
        return 1;
    }
    // Degrees become radians: a yaw of 90 is stored as about 1.5708.
    free_camera.yaw = (float)(yaw * 0.017453292519943295);
    free_camera.pitch = (float)(pitch * 0.017453292519943295);
    // The rates are cleared with the angles, so no turn begun earlier is left in them.
    free_camera.yaw_rate = free_camera.pitch_rate = 0;
    console_message("Camera aimed");
    return 1;
}

static void print_frame_histogram()
{
    char line[256];
    int n = 0;
    for (int i = 0; i < 8; i++) {
        // The labels halve from 128 down to 1. An entry takes at most 16 characters, so eight of
        // them need 128 and fit the buffer, which keeps the remaining size passed here positive.
        n += snprintf(line + n, sizeof line - (size_t)n, "%d=%d ", 128 >> i, frame_time_histogram[i]);
        // Printing empties the bucket, so the next listing counts only the frames since this one.
        frame_time_histogram[i] = 0;
    }
    console_message(line);
}

// ---- the demo's name ----------------------------------------------------------

static void name_demo(const char* argument)
{
    if (time_trial_mode || !demo_writer) {
        console_message("Not currently recording a demo");
        return;
    }
    const char* start = skip_blanks(argument);
    size_t n = 0;
    while (start[n] && !is_blank(start[n])) n++;
    // The 8 bytes are the seven characters of the suffix and the closing null, reserved even if
    // the name already ends in the suffix.
    if (n + 8 > sizeof demo_save_name) {
        console_message("Name too long");
        return;
    }
    static const char suffix[] = ".kvdemo";
    const size_t s = sizeof suffix - 1;
    memcpy(demo_save_name, start, n);
    demo_save_name[n] = 0;
    // "ride" becomes "ride.kvdemo", while "ride.kvdemo" stays as it is. The length test comes
    // first so that a name shorter than the suffix is not compared from before the buffer's start.
    // Copying s + 1 bytes brings the null along.
    if (n < s || memcmp(demo_save_name + n - s, suffix, s) != 0) memcpy(demo_save_name + n, suffix, s + 1);
    console_message("Demo name updated");
}

// ---- setup files --------------------------------------------------------------

// "@setups/" and the argument without its blanks at either end (the whole path
// at most path_max characters). A ".." in it is refused by the file layer.
static std::string setup_path(const char* argument)
{
    const char* a = skip_blanks(argument);
    size_t n = strlen(a);
    while (n > 0 && (is_blank(a[n - 1]) || a[n - 1] == '\r' || a[n - 1] == '\n')) n--;
    std::string path = "@setups/" + std::string(a, n);
    if (path.size() > path_max) path.resize(path_max);
    return path;
}

static void read_setup(const char* argument)
{
    vfs_file* f = vfs_open(setup_path(argument).c_str(), "rb");
    if (!f) {
        console_message("Error reading setup");
    } else {
        char line[1024];
        while (vfs_gets(f, line, (int)sizeof line)) {
            // The first '=' splits the line, so a value may contain more of them. A line without
            // one is skipped.
            char* eq = strchr(line, '=');
            if (!eq) continue;
            *eq = 0;
            char* value = eq + 1;
            // Only line endings are cut from the value; blanks around it are kept.
            size_t n = strlen(value);
            while (n > 0 && (value[n - 1] == '\r' || value[n - 1] == '\n')) value[--n] = 0;
            set_setup_value(line, value);
        }
        vfs_close(f);
        console_message("Setup updated");
    }
    net_rider_info_changed = 1;
    rider* r = main_loop_watched_rider();
    // The values are applied at once only if the watched slot is a local one, so watching another
    // rider does not change that rider's bike.
    if (r && race_session.slot_kind[race_session.watched_slot] == slot_kind_local) apply_bike_setup(r);
}

// Written through a replacing write, so a write that fails part-way keeps the
// setup that was there.
static void write_setup_file(const char* argument)
{
    vfs_replacement out;
    if (!vfs_replace_begin(&out, setup_path(argument).c_str())) {
        console_message("Error writing setup");
        return;
    }
    if (!vfs_replace_end(&out, write_setup(out.file))) {
        console_message("Error writing setup");
        return;
    }
    console_message("Setup written");
}

// ---- listing the data files ---------------------------------------------------

static bool contains_ignoring_case(const char* text, const char* pattern)
{
    // Each position of the text is tried as a start, and k counts how many pattern characters
    // agree from there. The casts are needed because tolower is undefined for negative char
    // values.
    const size_t n = strlen(pattern);
    for (; *text; text++) {
        size_t k = 0;
        while (k < n && text[k] &&
               tolower((unsigned char)text[k]) == tolower((unsigned char)pattern[k]))
            k++;
        if (k == n) return true;
    }
    // This is reached with an empty pattern only if the text is empty too, which counts as a
    // match.
    return n == 0;
}

static void list_files(const char* pattern)
{
    char entry[1024];
    // Entries are asked for by rising index until the call reports that there are no more. Without
    // a pattern all of them are printed.
    for (int i = 0; vfs_describe_entry(i, entry, (int)sizeof entry); i++)
        if (!pattern[0] || contains_ignoring_case(entry, pattern)) console_message(entry);
}

// ---- keyframes ----------------------------------------------------------------

int commands_keyframe_camera_at(int tick, float position[3], float rotation[9], float* fov)
{
    // An empty list returns 0 and leaves the outputs untouched, so the caller must check the
    // result before using them.
    const int count = camera_keyframes.count;
    if (count <= 0 || !camera_keyframes.items) return 0;
    const camera_keyframe* keys = static_cast<const camera_keyframe*>(camera_keyframes.items);
    // i ends as the first key later than the tick. Before the first key and after the last there
    // is no pair to blend, so the end key is held.
    int i = 0;
    while (i < count && keys[i].tick <= tick) i++;

    float q[4];  // x, y, z, w
    if (i > 0 && i < count) {
        const camera_keyframe& a = keys[i - 1];
        const camera_keyframe& b = keys[i];
        float t = 0.0f;
        // With keys at ticks 100 and 300, tick 150 gives 50 / 200 = 0.25. The ticks are widened to
        // double before subtracting, so keys far apart do not overflow an int.
        if (b.tick != a.tick) t = (float)(((double)tick - a.tick) / ((double)b.tick - a.tick));
        t = std::min(std::max(t, 0.0f), 1.0f);
        position[0] = a.x + t * (b.x - a.x);
        position[1] = a.y + t * (b.y - a.y);
        position[2] = a.z + t * (b.z - a.z);
        const float qa[4] = {a.qx, a.qy, a.qz, a.qw};
        const float qb[4] = {b.qx, b.qy, b.qz, b.qw};
        const float length = quat_blend_short(qa, qb, t, q);
        // A blend of two unit quaternions is usually shorter than 1, so it is scaled back before
        // it becomes a rotation. A length of 0 is left alone to avoid dividing by it.
        if (length > 0)
            for (float& c : q) c /= length;
        *fov = a.fov + t * (b.fov - a.fov);
    } else {
        const camera_keyframe& k = keys[i == 0 ? 0 : count - 1];
        position[0] = k.x;
        position[1] = k.y;
        position[2] = k.z;
        q[0] = k.qx;
        q[1] = k.qy;
        q[2] = k.qz;
        q[3] = k.qw;
        *fov = k.fov;
    }
    // The keyframes' quaternion turns the view's forward axis to +z; the
    // camera's right and back axes are the opposite ones.
    gfx_matrix_from_quat(rotation, q[3], q[0], q[1], q[2]);
    // Entries 0..2 and 6..8 are negated and 3..5 kept. Flipping two axes together leaves a proper
    // rotation, where flipping one would mirror the view.
    for (int col = 0; col < 3; col++) {
        rotation[col] = -rotation[col];
        rotation[6 + col] = -rotation[6 + col];
    }
    return 1;
}

void add_camera_keyframe()
{
    // Quaternions take half angles. The four products below are the yaw about y multiplied by the
    // pitch about x, in that order; both angles at 0 give 0, 0, 0, 1.
    const float a = free_camera.yaw / 2, b = free_camera.pitch / 2;
    camera_keyframe k;
    k.x = free_camera.x;
    k.y = free_camera.y;
    k.z = free_camera.z;
    k.qx = cosf(a) * sinf(b);
    k.qy = sinf(a) * cosf(b);
    k.qz = -sinf(a) * sinf(b);
    k.qw = cosf(a) * cosf(b);
    k.fov = (float)opt_fov.value;
    k.tick = sim_tick;
    grow_array* keys = &camera_keyframes;
    // A new key goes behind those of the same tick: among ticks 10, 20, 20, 30 a key at 20 lands
    // at index 3. Keys sharing a tick therefore stay in the order they were added.
    int at = 0;
    while (at < keys->count && grow_array_at<camera_keyframe>(keys, at)->tick <= sim_tick) at++;
    // The append serves to make room for one more element; the key is then put in its place by the
    // shift below. A failed append leaves without touching the order.
    if (!grow_array_append(keys, &k)) return;
    // The pointer is fetched only after the append, which may have moved the storage.
    camera_keyframe* items = static_cast<camera_keyframe*>(keys->items);
    // The count already includes the new element, hence the 1 taken off: with five elements and
    // index 3, one key is moved up.
    memmove(items + at + 1, items + at, sizeof(camera_keyframe) * (size_t)(keys->count - 1 - at));
    items[at] = k;
}

void delete_camera_keyframe()
{
    grow_array* keys = &camera_keyframes;
    const int count = keys->count;
    // A single key is removed however far its tick is from the present one.
    if (count < 2) {
        keys->count = 0;
        return;
    }
    camera_keyframe* items = static_cast<camera_keyframe*>(keys->items);
    int i = 0;
    while (i < count && items[i].tick <= sim_tick) i++;
    int gone;
    if (i == 0) {
        gone = 0;
    } else if (i == count) {
        gone = count - 1;
    } else {
        // The nearer neighbour goes, and on a tie the earlier one. With keys at 100 and 200, tick
        // 150 removes the first and tick 160 the second. The 64-bit differences cannot overflow.
        const int64_t before = (int64_t)sim_tick - items[i - 1].tick, after = (int64_t)items[i].tick - sim_tick;
        gone = after < before ? i : i - 1;
    }
    memmove(items + gone, items + gone + 1, sizeof(camera_keyframe) * (size_t)(count - 1 - gone));
    keys->count = count - 1;
}

static void list_keyframes()
{
    for (int i = 0; i < camera_keyframes.count; i++) {
        const camera_keyframe* k = grow_array_at<camera_keyframe>(&camera_keyframes, i);
        console_printf("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f", k->x, k->y,
                       k->z, k->qx, k->qy, k->qz, k->qw, k->tick * sim_dt);
    }
}

// ---- the upload ---------------------------------------------------------------

void start_file_upload(const char* line)
{
    // The caller passes the whole typed line, so its first word, the command itself, is stepped
    // over to reach the file name.
    const char* s = skip_blanks(line);
    while (*s && !is_blank(*s)) s++;
    const char* name = skip_blanks(s);
    for (const char* c = name; *c; c++) {
        // Blanks and path separators fail this test, including a blank typed after the name. The
        // cast is needed because isalnum is undefined for negative char values.
        if (!isalnum((unsigned char)*c) && *c != '_' && *c != '.') {
            console_message("Filename may only contain alphanumeric characters, '_' or '.'");
            return;
        }
    }
    const size_t n = strlen(name);
    // 10 is the length of "@outgoing/" and 1 the closing null, so a name may have up to 1013
    // characters.
    if (10 + n + 1 > 1024) {
        console_message("Filename too long");
        return;
    }
    // A running transfer is closed before its handle is overwritten. It therefore ends even if the
    // new file turns out not to open.
    if (net_upload_file) {
        vfs_close(net_upload_file);
        net_upload_file = nullptr;
        console_message("Stopping previous transfer");
    }
    const std::string path = std::string("@outgoing/") + name;
    net_upload_file = vfs_open(path.c_str(), "rb");
    if (!net_upload_file) {
        console_message("Can't open file");
        net_upload_name[0] = 0;
        return;
    }
    snprintf(net_upload_name, sizeof net_upload_name, "namefile %s", name);
    if (net_connection.socket == -1) {
        console_message("Not connected to server");
        return;
    }
    // 8 is the length of "sendfile" without its null. The file and its name are already in place
    // when this request is queued.
    net_queue_reliable(net_sub_command, "sendfile", 8);
    console_message("Sending file");
}

// ---- the line -----------------------------------------------------------------

// A command's word and how its text must hold it.
enum match_kind { match_exact, match_prefix, match_word };

// Whether text holds word by the kind; *argument is then the command's argument.
static bool matches(const char* text, const char* word, match_kind kind, const char** argument)
{
    const size_t n = strlen(word);
    switch (kind) {
    case match_exact:
        *argument = text + strlen(text);
        // An exact match takes no argument, so *argument is the empty string at the end of the
        // text. A trailing blank already makes the match fail.
        return strcmp(text, word) == 0;
    // The argument starts right behind the word, so "fov90" and "fov 90" both match, the second
    // with its blank still in front.
    case match_prefix:
        *argument = text + n;
        return strncmp(text, word, n) == 0;
    case match_word: {
        const char* t = skip_blanks(text);
        // The word must be followed by a blank or the end, so "sendfiles" is not taken for
        // "sendfile".
        if (strncmp(t, word, n) != 0 || (t[n] && !is_blank(t[n]))) return false;
        *argument = skip_blanks(t + n);
        return true;
    }
    }
    return false;
}

static int chat(const char* line)
{
    // A line sent exactly chat_interval after the last is still refused. A refusal does not move
    // last_chat_time, so repeated attempts do not prolong the wait.
    if (app.total_time <= last_chat_time + chat_interval) {
        console_message("No one likes a spammer");
        return 0;
    }
    // The time is noted before the connection is checked, so a line typed while offline starts the
    // wait as well.
    last_chat_time = app.total_time;
    if (net_connection.socket == -1) {
        console_message("Not connected to server");
        return 1;
    }
    const size_t n = strlen(line);
    // A longer line is cut to chat_max_bytes. The length passed leaves out the closing null.
    net_queue_reliable(net_sub_text, line, (int)(n < (size_t)chat_max_bytes ? n : chat_max_bytes));
    return 1;
}

// Returns 1 once a command word is recognised, even if the command then reports an error, and 0
// for an unknown one; set_pipe and aim_camera also give 0 when no rider is watched. Since the
// first match wins, a new command whose word begins with one of the prefix words, such as "fov",
// must be tested before it.
static int run_command(const char* line, const char* text)
{
    const char* arg = nullptr;
    if (matches(text, "savetrackinfo", match_exact, &arg)) {
        save_track_info();
    } else if (matches(text, "renderstats", match_exact, &arg)) {
        draw_render_stats = 1;
        // Repeating the command while the statistics are shown starts their maxima again from 0.
        for (int& v : render_stat_maxima) v = 0;
    } else if (matches(text, "togglespy", match_exact, &arg)) {
        spy_mode = !spy_mode;
        say_toggle("Spy mode", spy_mode);
    } else if (matches(text, "bbopt", match_prefix, &arg)) {
        settings_read_int(arg, &opt_billboard_lookahead);
        console_printf("Billboard optimization window is now %d", opt_billboard_lookahead);
    } else if (matches(text, "pipe", match_prefix, &arg)) {
        return set_pipe(arg);
    } else if (matches(text, "namedemo", match_prefix, &arg)) {
        name_demo(arg);
    } else if (matches(text, "camangle", match_prefix, &arg)) {
        return aim_camera(arg);
    } else if (matches(text, "fov", match_prefix, &arg)) {
        console_message(widget_slider_parse(&opt_fov, arg) ? "fov set" : "Usage: fov <degrees>");
    } else if (matches(text, "fpshist", match_prefix, &arg)) {
        print_frame_histogram();
    } else if (matches(text, "forcereload", match_exact, &arg)) {
        force_track_reload = 1;
        console_message("Track will be reloaded on next restart");
    } else if (matches(text, "readsetup", match_prefix, &arg)) {
        read_setup(arg);
    } else if (matches(text, "writesetup", match_prefix, &arg)) {
        write_setup_file(arg);
    } else if (matches(text, "addkey", match_exact, &arg)) {
        add_camera_keyframe();
        console_message("Keyframe added");
    } else if (matches(text, "deletekey", match_exact, &arg) || matches(text, "rmkey", match_exact, &arg)) {
        delete_camera_keyframe();
        console_message("Keyframe deleted");
    } else if (matches(text, "clearkeys", match_exact, &arg)) {
        // Only the count is reset; the storage stays for keys added later.
        camera_keyframes.count = 0;
        console_message("Keyframes cleared");
    } else if (matches(text, "listkeys", match_exact, &arg)) {
        list_keyframes();
    } else if (matches(text, "togglekeycam", match_exact, &arg)) {
        keyframe_camera = !keyframe_camera;
        say_toggle("Keycam mode", keyframe_camera);
    } else if (matches(text, "togglefps", match_exact, &arg)) {
        draw_fps = !draw_fps;
        say_toggle("FPS display", draw_fps);
    } else if (matches(text, "toggletime", match_exact, &arg)) {
        draw_time = !draw_time;
        say_toggle("Time display", draw_time);
    } else if (matches(text, "toggleping", match_exact, &arg)) {
        draw_ping = !draw_ping;
        say_toggle("Ping display", draw_ping);
    } else if (matches(text, "sendfile", match_word, &arg)) {
        // The whole line is passed instead of arg, because start_file_upload skips the command
        // word itself.
        start_file_upload(line);
    } else if (matches(text, "listfiles", match_word, &arg)) {
        list_files(arg);
    } else if (matches(text, "messagelines", match_word, &arg)) {
        settings_read_int(arg, &opt_message_lines);
        console_printf("Maximum showing messages is now %d", opt_message_lines);
    } else {
        return 0;
    }
    return 1;
}

int run_console_line(const char* line)
{
    // Chat keeps the line as typed. A command is matched from the character after the slash, with
    // the full line handed on beside it for the upload.
    if (line[0] != '/' && line[0] != '\\') return chat(line);
    return run_command(line, line + 1);
}
