// The command line: the option table, read in order; a later option
// overrides an earlier one.
#include "shell/options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/app.h"
#include "net/net.h"
#include "platform/log.h"
#include "render/view.h"
#include "resources/mathlib.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "robots/lines.h"
#include "shell/demo.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "terrain/compose_sw.h"
#include "track/track.h"

// Reads the arguments in one pass with a cursor that every successful match moves on. In each
// round the next argument is offered to one option name after another; the branch that takes it
// writes straight into a global or runtime_settings, so a later bad argument ends the program with
// the earlier ones already applied. Strictly read numbers end the program when unreadable, while
// those going through any_int become 0. What no option takes is an error if it starts with a dash,
// and otherwise the one demo file.
int match_option(argument_cursor* c, const char* option, char** value)
{
    // After "--" nothing matches any more, so even "--nosound" is then a file name.
    if (c->remaining <= 0 || c->options_ended) return 0;
    char* argument = *c->next;
    // A flag must match exactly: "--nosound=1" is not taken here and ends up as a bad option.
    if (!value) {
        if (strcmp(argument, option) != 0) return 0;
        c->next++;
        c->remaining--;
        return 1;
    }
    // Only a call for a value option gets here. The 0 lets the caller's chain run on, and since
    // options_ended is now set, the rest of it fails too and the same round reaches the file
    // branch.
    if (strcmp(argument, "--") == 0) {
        c->options_ended = 1;
        c->next++;
        c->remaining--;
        return 0;
    }
    const size_t n = strlen(option);
    if (strcmp(argument, option) == 0) {
        c->next++;
        c->remaining--;
        *value = nullptr;
        // The next argument is taken whatever it looks like: "--track --nosound" names a track
        // "--nosound".
        if (c->remaining > 0) {
            *value = *c->next;
            c->next++;
            c->remaining--;
        }
        return 1;
    }
    // The "=" must follow the name directly, so a longer name with the same beginning does not
    // match. "--track=" gives an empty text, not null.
    if (strncmp(argument, option, n) == 0 && argument[n] == '=') {
        *value = argument + n + 1;
        c->next++;
        c->remaining--;
        return 1;
    }
    return 0;
}

// "%f" of a value, refusing what is not a finite number ("nan", "inf"): a
// value that passes no clamp or advances no time.
static int read_real(const char* text, float* out)
{
    // Text after the number is ignored, so "2.5x" reads as 2.5. On failure *out is left untouched.
    float v;
    if (!text || sscanf(text, "%f", &v) != 1 || !std::isfinite(v)) return 0;
    *out = v;
    return 1;
}

static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// An "any text" integer: 0 when the text is no number; a missing value keeps
// the setting.
static void any_int(const char* text, int* out)
{
    if (!text) return;
    if (!settings_read_int(text, out)) *out = 0;
}

// Ends the program for a value that cannot be read.
static int bad_arg(const char* option)
{
    // Does not exit itself: the 1 is passed up as the exit status.
    fprintf(stderr, "Bad arg for %s\n", option);
    return 1;
}

// Copies the password and overwrites it in the argument vector, where
// every local user could read it (/proc/<pid>/cmdline).
static void take_password(char* value)
{
    if (!value) return;
    // Owns the memory net_password points to; a second password frees the first, so no one may
    // keep the old pointer.
    static char* copy;  // a later "--password" replaces an earlier one
    const size_t n = strlen(value);
    free(copy);
    copy = static_cast<char*>(xmalloc(n + 1));
    memcpy(copy, value, n + 1);
    net_password = copy;
    // Must come after the copy. Only the value is cleared; with "--password=..." the option's name
    // stays readable.
    memset(value, 0, n);
}

// Track, address, audio and demo names are kept as pointers into argv, which must therefore
// outlive their use.
int options_parse_command_line(int argc, char** argv)
{
    // The test keeps the count at 0 when argc is 0, and the loop then never reads argv.
    argument_cursor c = {argc > 0 ? argc - 1 : 0, argv + 1, 0};
    runtime_settings_t& rs = runtime_settings;
    // Each round consumes at least one argument or leaves the loop, so it ends.
    while (c.remaining > 0) {
        char* v = nullptr;
        int n;
        float x;
        // The order of the tests does not matter for the names, as each is compared whole:
        // "--detail" cannot take "--max-detail-distance".
        if (match_option(&c, "--fugly")) {
            rs.fugly = 1;
        } else if (match_option(&c, "--nosound")) {
            no_sound = 1;
        } else if (match_option(&c, "--novertexarrays")) {
            rs.novertexarrays = 1;
        } else if (match_option(&c, "--learn")) {
            learn_lines = 1;
        } else if (match_option(&c, "--nolearn")) {
            learn_lines = 0;
        } else if (match_option(&c, "--nommx")) {
            if (mmx_available) vorl_log("Ignoring MMX\n");
            mmx_available = 0;
        } else if (match_option(&c, "--debug")) {
            rs.debug_level = 1;
        } else if (match_option(&c, "--super-debug")) {
            // The last of the two debug options wins: "--super-debug --debug" ends at level 1.
            rs.debug_level = 2;
        } else if (match_option(&c, "--practice")) {
            rs.practice = 1;
        } else if (match_option(&c, "--warp")) {
            warp_enabled = 1;
        } else if (match_option(&c, "--texture-detail", &v)) {
            if (!settings_read_int(v, &n)) return bad_arg("--texture-detail");
            // Sets both details, so the order counts: "--texture-detail 3 --ground-texture-detail
            // 1" gives 3 and 1, the reverse order 3 and 3.
            rs.texture_detail = rs.ground_texture_detail = clampi(n, 0, 4);
        } else if (match_option(&c, "--ground-texture-detail", &v)) {
            if (!settings_read_int(v, &n)) return bad_arg("--ground-texture-detail");
            rs.ground_texture_detail = clampi(n, 0, 4);
        } else if (match_option(&c, "--roostfrequency", &v)) {
            if (!settings_read_int(v, &n)) return bad_arg("--roostfrequency");
            rs.roost_frequency = clampi(n, 0, 1000);
        } else if (match_option(&c, "--erode", &v)) {
            if (!read_real(v, &x)) return bad_arg("--erode");
            rs.erode = clamp_nan_passes(x, 0, 100);
        } else if (match_option(&c, "--detail", &v)) {
            if (!read_real(v, &x)) return bad_arg("--detail");
            rs.detail = x;
        } else if (match_option(&c, "--max-detail-distance", &v)) {
            if (!read_real(v, &x)) return bad_arg("--max-detail-distance");
        } else if (match_option(&c, "--lod-scale", &v)) {
            if (!read_real(v, &x)) return bad_arg("--lod-scale");
            // The lower limit keeps the scale above zero, even for 0 or a negative value.
            rs.lod_scale = clamp_nan_passes(x, 0.000001f, 1000000.0f);
        } else if (match_option(&c, "--lod-bias", &v)) {
            if (!read_real(v, &x)) return bad_arg("--lod-bias");
            rs.lod_bias = x;
        } else if (match_option(&c, "--lock-fps", &v)) {
            if (!read_real(v, &x)) return bad_arg("--lock-fps");
            lock_rate = x;
        } else if (match_option(&c, "--fake-lag", &v)) {
            if (!read_real(v, &x)) return bad_arg("--fake-lag");
            // Given in thousandths: 250 becomes 0.25, and anything above 1000 is held at 1.
            net_fake_lag = clamp_nan_passes(x / 1000.0f, 0, 1);
        } else if (match_option(&c, "--fake-loss", &v)) {
            if (!settings_read_int(v, &n)) return bad_arg("--fake-loss");
            net_fake_loss = clampi(n, 0, 100);
        } else if (match_option(&c, "--record-audio", &v)) {
            if (v) record_audio_name = v;
        } else if (match_option(&c, "--record-video")) {
            app.record_video = 1;
        } else if (match_option(&c, "--rotate-lineup", &v)) {
            any_int(v, &rotate_lineup);
        } else if (match_option(&c, "--editor")) {
            editor_enabled = 1;
        } else if (match_option(&c, "--hidden-pause")) {
            pause_text_enabled = 0;
        } else if (match_option(&c, "--hidden-hud")) {
            hud_enabled = 0;
        } else if (match_option(&c, "--bikes", &v)) {
            // The value is still consumed, or it would be taken for the demo file.
            fputs("--bikes doesn't do anything anymore\n", stderr);
        } else if (match_option(&c, "--width", &v)) {
            any_int(v, &rs.xres);
        } else if (match_option(&c, "--height", &v)) {
            any_int(v, &rs.yres);
        } else if (match_option(&c, "--depth", &v)) {
            any_int(v, &window_colour_bits);
        } else if (match_option(&c, "--zdepth", &v)) {
            any_int(v, &window_depth_bits);
        } else if (match_option(&c, "--draw-fps", &v)) {
            any_int(v, &draw_fps);
        } else if (match_option(&c, "--draw-time", &v)) {
            any_int(v, &draw_time);
        } else if (match_option(&c, "--draw-ping", &v)) {
            any_int(v, &draw_ping);
        } else if (match_option(&c, "--draw-render-stats", &v)) {
            any_int(v, &draw_render_stats);
        } else if (match_option(&c, "--accurate-skip")) {
            accurate_skip = 1;
        } else if (match_option(&c, "--track", &v)) {
            if (v) track_folder = v;
        } else if (match_option(&c, "--connect", &v)) {
            // Drops the eight characters of the prefix when the address starts with it.
            if (v) net_connect_address = strncmp(v, "corvale:", 8) == 0 ? v + 8 : v;
        } else if (match_option(&c, "--password", &v)) {
            take_password(v);
        } else if (match_option(&c, "--chase-center", &v)) {
            float p[3];
            // All three numbers are checked before any is stored; "1,2" is refused and leaves
            // chase_center as it was.
            if (!v || sscanf(v, "%f,%f,%f", &p[0], &p[1], &p[2]) != 3 || !std::isfinite(p[0]) ||
                !std::isfinite(p[1]) || !std::isfinite(p[2]))
                return bad_arg("--chase-center");
            for (int i = 0; i < 3; i++) chase_center[i] = p[i];
        } else if (match_option(&c, "--open-home")) {
            vfs_open_home();
            // Ends the program with success; arguments after this one are not read.
            return 0;
        } else if (match_option(&c, "--glfinish")) {
            glfinish_enabled = 1;
        } else if (match_option(&c, "--print-orientation")) {
            print_orientation = 1;
        } else {
            // No option took it ("--" may have been consumed on the way).
            if (c.remaining <= 0) break;
            char* argument = *c.next;
            c.next++;
            c.remaining--;
            // After "--" a leading dash is allowed, so "-- -run" plays a demo named "-run".
            if (argument[0] == '-' && !c.options_ended) {
                fprintf(stderr, "bad option '%s'\n", argument);
                return 1;
            }
            if (demo_file_arg) {
                fputs("Too many files!\n", stderr);
                return 1;
            }
            demo_file_arg = argument;
        }
    }
    return command_line_go_on;
}
