// The timing gates: reading and writing "timing_gates".
#include "track/gates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/settings.h"
#include "platform/log.h"
#include "resources/mathlib.h"
#include "resources/vfs.h"
#include "track/objects.h"
#include "track/track.h"

grow_array track_checkpoint_list = {nullptr, 0, 0, sizeof(track_checkpoint)};
grow_array track_lap_sequence = {nullptr, 0, 0, sizeof(int)};
int track_first_lap_length;
int track_lap_length;
int track_first_lap_sections;
int track_lap_sections;
track_start_post track_start_posts[track_max_start_posts];
int track_start_post_count;

constexpr int line_size = 1024;  // a line of at most 1023 characters
constexpr int token_size = 81;   // a keyword token of at most 80

// The text, after leading white space, begins with the keyword as a word of
// its own.
static bool is_keyword(const char* text, const char* keyword)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v') text++;
    const size_t n = strlen(keyword);
    if (strncmp(text, keyword, n) != 0) return false;
    const char c = text[n];
    return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The rest of the current line, thrown away.
static void skip_line(vfs_file* f)
{
    char line[line_size];
    while (vfs_gets(f, line, sizeof line)) {
        const size_t n = strlen(line);
        if (n > 0 && line[n - 1] == '\n') break;
    }
}

static void read_token(vfs_file* f, char token[token_size])
{
    if (vfs_scanf(f, "%80s", token) != 1) token[0] = '\0';
}

// A heading outside [-pi, pi] wrapped into it, in single precision throughout.
static float wrap_heading(float h)
{
    if (!(h < -pi_f || h > pi_f)) return h;
    const float turns = (h + pi_f) / two_pi_f;
    const float fraction = turns - std::floor(turns);
    const float spread = fraction * two_pi_f;
    return spread - pi_f;
}

// Writes a heading so that the reader takes it back as the same value: six
// decimals as the file's other numbers, unless that text reads back outside
// [-pi, pi] (a heading of exactly -pi gives "-3.141593", below -pi, which the
// reader would wrap to +pi); then as many digits as the value needs.
static bool write_heading(vfs_file* f, float h)
{
    char text[64];
    snprintf(text, sizeof text, " %f", h);
    const float back = strtof(text, nullptr);
    if (wrap_heading(back) != back) snprintf(text, sizeof text, " %.9g", h);
    return vfs_puts(f, text) >= 0;
}

// Integers appended to the sequence while they parse, at most 256; returns how
// many were read, and how many of them are counted.
static int read_entries(vfs_file* f, grow_array* sequence, int* counted)
{
    int read = 0;
    *counted = 0;
    int e;
    while (read < track_max_lap_entries && vfs_scanf(f, "%d", &e) == 1) {
        if (!grow_array_append(sequence, &e)) break;
        read++;
        if (e < track_uncounted_gate) (*counted)++;
    }
    return read;
}

// Start posts after "startinggate:"; true when the line that ended them is the
// "checkpoints:" line.
static bool read_start_posts(vfs_file* f)
{
    skip_line(f);  // the rest of the keyword's own line
    char line[line_size];
    while (vfs_gets(f, line, sizeof line)) {
        if (is_keyword(line, "checkpoints:")) return true;
        float x, y, z, h;
        char model[line_size], texture[line_size], shape_file[line_size];
        const int n = sscanf(line, " [ %f %f %f ] %f %1023s %1023s %1023s", &x, &y, &z, &h, model, texture, shape_file);
        // A number that is not finite spoils the line like one that does not parse.
        if (n < 4 || !all_finite({x, y, z, h}) || track_start_post_count >= track_max_start_posts) return false;
        if (n < 5) strcpy(model, track_start_post_model);
        if (n < 6) strcpy(texture, track_start_post_texture);
        if (n < 7) strcpy(shape_file, track_start_post_shape);
        auto name = [](const char* word) { return strcmp(word, "null") == 0 ? nullptr : word; };
        h = wrap_heading(h);
        track_start_post& post = track_start_posts[track_start_post_count++];
        post.x = x;
        post.y = y;
        post.z = z;
        post.heading = h;
        // The statue stands 3 ft ahead of a bike lined up at the post's point.
        post.statue = track_statue_add(x - 3 * std::sin(h), y, z - 3 * std::cos(h), h, name(model), name(texture),
                                       name(shape_file));
    }
    return false;
}

// Gives the working list's records to the global list, shrunk to their count.
static void install(grow_array* global, grow_array* working)
{
    if (working->count > 0 && working->count < working->capacity) {
        void* items = realloc(working->items, (size_t)working->count * (size_t)working->element_size);
        if (items) {
            working->items = items;
            working->capacity = working->count;
        }
    }
    *global = *working;
}

void track_gates_free()
{
    grow_array_free(&track_checkpoint_list);
    grow_array_free(&track_lap_sequence);
    track_first_lap_length = track_lap_length = 0;
    track_first_lap_sections = track_lap_sections = 0;
}

void track_gates_read(const char* path)
{
    // An earlier track's timing is dropped first, so nothing of it outlives a reread.
    track_gates_free();
    track_start_post_count = 0;

    vfs_file* f = vfs_open(path, "rb");
    if (!f) return;
    grow_array checkpoints, sequence;
    grow_array_init(&checkpoints, sizeof(track_checkpoint));
    grow_array_init(&sequence, sizeof(int));

    char token[token_size];
    read_token(f, token);
    bool timing = strcmp(token, "startinggate:") == 0 ? read_start_posts(f) : is_keyword(token, "checkpoints:");

    if (timing) {
        track_checkpoint c{};
        while (checkpoints.count < track_max_checkpoints &&
               vfs_scanf(f, "%f [ %f %f %f ] [ %f %f %f ] ", &c.radius, &c.centre[0], &c.centre[1], &c.centre[2],
                         &c.direction[0], &c.direction[1], &c.direction[2]) == 7) {
            c.marked = 0;
            // A gate that is not finite spoils the timing: leaving it out would
            // move every later gate the lap sequence names.
            if (!all_finite({c.radius, c.centre[0], c.centre[1], c.centre[2], c.direction[0], c.direction[1],
                             c.direction[2]}) ||
                !grow_array_append(&checkpoints, &c)) {
                timing = false;
                break;
            }
        }
    }
    int first_length = 0, first_counted = 0, lap_length = 0, lap_counted = 0;
    if (timing) {
        read_token(f, token);
        if (strcmp(token, "firstlap:") == 0) {
            first_length = read_entries(f, &sequence, &first_counted);
            read_token(f, token);
        }
        if (strcmp(token, "normallap:") == 0) lap_length = read_entries(f, &sequence, &lap_counted);

        // Entries name existing checkpoints: a negative one is gate 0, one past the
        // last is the last; the uncounted mark stays.
        const int last = checkpoints.count - 1;
        for (int i = 0; i < sequence.count; i++) {
            int& e = *grow_array_at<int>(&sequence, i);
            if (e < 0) {
                e = 0;
            } else {
                const int base = e >= track_uncounted_gate ? track_uncounted_gate : 0;
                const int gate = e % track_uncounted_gate;
                e = base + std::min(gate, std::max(last, 0));
            }
        }
        timing = checkpoints.count > 0 && first_length > 0 && lap_length > 0 && first_counted > 0 && lap_counted > 0;
    }

    if (!timing) {
        vfs_close(f);
        grow_array_free(&checkpoints);
        grow_array_free(&sequence);
        return;
    }

    install(&track_checkpoint_list, &checkpoints);
    install(&track_lap_sequence, &sequence);
    track_first_lap_length = first_length;
    track_lap_length = lap_length;
    track_first_lap_sections = first_counted;
    track_lap_sections = lap_counted;
    vfs_close(f);
    if (runtime_settings.debug_level >= 1)
        vorl_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n", track_checkpoint_list.count,
                 track_first_lap_length, track_lap_length);
}

int track_gates_save()
{
    // Every number must read back: a gate left out would move the later gates
    // the lap sequence names, so a gate that is not finite stops the save.
    for (int i = 0; i < track_checkpoint_list.count; i++) {
        const track_checkpoint* c = grow_array_at<track_checkpoint>(&track_checkpoint_list, i);
        if (!all_finite({c->radius, c->centre[0], c->centre[1], c->centre[2], c->direction[0], c->direction[1],
                         c->direction[2]})) {
            console_printf("Timing gate %d is not finite: 'timing_gates' not saved", i);
            return 0;
        }
    }
    vfs_replacement r;
    if (!track_file_replace_begin(&r, "timing_gates")) return 0;
    vfs_file* f = r.file;
    // Every write is checked; the first that fails ends the file, and the
    // replacing write keeps the old one.
    bool ok = true;
    if (track_start_post_count > 0) {
        ok = vfs_puts(f, "startinggate:\n") >= 0;
        for (int i = 0; i < track_start_post_count && ok; i++) {
            const track_start_post& post = track_start_posts[i];
            if (!all_finite({post.x, post.y, post.z, post.heading})) {
                console_printf("Start post %d is not finite and is not saved", i);
                continue;
            }
            ok = vfs_printf(f, "[%f %f %f]", post.x, post.y, post.z) >= 0 && write_heading(f, post.heading);
            const char* names[3] = {track_start_post_model, track_start_post_texture, track_start_post_shape};
            if (post.statue >= 0 && post.statue < track_statue_list.count)
                track_statue_names(grow_array_at<track_statue>(&track_statue_list, post.statue), names);
            if (strcmp(names[0], track_start_post_model) == 0 && strcmp(names[1], track_start_post_texture) == 0 &&
                strcmp(names[2], track_start_post_shape) == 0)
                ok = ok && vfs_puts(f, "\n") >= 0;
            else
                ok = ok && vfs_printf(f, " %s %s %s\n", names[0], names[1], names[2]) >= 0;
        }
    }
    if (ok && track_checkpoint_list.count > 0) {
        ok = vfs_puts(f, "checkpoints:\n") >= 0;
        for (int i = 0; i < track_checkpoint_list.count && ok; i++) {
            const track_checkpoint* c = grow_array_at<track_checkpoint>(&track_checkpoint_list, i);
            ok = vfs_printf(f, "%f [%f %f %f] [%f %f %f]\n", c->radius, c->centre[0], c->centre[1], c->centre[2],
                            c->direction[0], c->direction[1], c->direction[2]) >= 0;
        }
    }
    const int* entries = static_cast<const int*>(track_lap_sequence.items);
    if (ok && track_first_lap_length != 0) {
        ok = vfs_puts(f, "firstlap:\n") >= 0;
        for (int i = 0; i < track_first_lap_length && ok; i++) ok = vfs_printf(f, "%d ", entries[i]) >= 0;
        ok = ok && vfs_puts(f, "\n") >= 0;
    }
    if (ok && track_lap_length != 0) {
        ok = vfs_puts(f, "normallap:\n") >= 0;
        for (int i = 0; i < track_lap_length && ok; i++)
            ok = vfs_printf(f, "%d ", entries[track_first_lap_length + i]) >= 0;
        ok = ok && vfs_puts(f, "\n") >= 0;
    }
    return track_file_replace_end(&r, ok, "timing_gates");
}

int track_gate_entry(int n)
{
    const int first = track_first_lap_length, lap = track_lap_length;
    if (n < 0) return -1;
    int entry;
    if (n < first) entry = n;
    else if (lap > 0) entry = first + (n - first) % lap;
    else return -1;
    return entry < track_lap_sequence.count ? entry : -1;
}

int track_gate_checkpoint(int n)
{
    const int entry = track_gate_entry(n);
    if (entry < 0) return -1;
    const int gate = *grow_array_at<int>(&track_lap_sequence, entry);
    return gate >= track_uncounted_gate ? gate - track_uncounted_gate : gate;
}

int track_laps_of_gates(int n)
{
    if (n < track_first_lap_length || track_lap_length <= 0) return 0;
    return (n - track_first_lap_length) / track_lap_length + 1;
}

int64_t track_lap_end_entry(int64_t lap)
{
    return (int64_t)track_first_lap_length + (lap - 1) * track_lap_length - 1;
}
