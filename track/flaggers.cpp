// The "flaggers" file: whitespace-separated fields in free layout.
#include "track/flaggers.h"

#include <cstring>

#include "resources/tex.h"
#include "resources/vfs.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/track.h"

track_start_flagger_t track_start_flagger = {-1, {0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1.0f};
track_lap_flagger_t track_lap_flagger = {-1, {0, 0, 0, 0}};
grow_array track_flagger_list = {nullptr, 0, 0, sizeof(track_flagger)};

// Texture names are read up to this many characters.
constexpr int name_chars = 1023;

// Reads the next texture name; false when none parses. A name that is not a
// data name is read past but refused: it comes back empty and loads nothing.
static bool read_name(vfs_file* file, char name[name_chars + 1])
{
    if (vfs_scanf(file, " %1023s ", name) != 1) return false;
    if (!vfs_is_data_name(name)) name[0] = '\0';
    return true;
}

// The texture of a name read_name gave; 0 for a refused one.
static int load_texture(const char* name) { return name[0] ? (int)tex_load(name) : 0; }

// A flagger's billboard, without a picture when its name was refused.
static int add_billboard(const float p[3], float size, float aspect, const char* name)
{
    return track_billboard_add(p[0], p[1], p[2], size, aspect, name[0] ? name : nullptr);
}

// True when the start flagger was read whole, so the lap-board flagger may follow.
static bool read_start_flagger(vfs_file* file)
{
    track_start_flagger_t& f = track_start_flagger;
    float a[3], b[3], size, aspect, duration;
    if (vfs_scanf(file, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &a[0], &a[1], &a[2], &b[0], &b[1], &b[2], &size,
                  &aspect, &duration) != 9)
        return false;
    memcpy(f.a, a, sizeof a);
    memcpy(f.b, b, sizeof b);
    f.duration = duration;
    char name[name_chars + 1];
    if (!read_name(file, name)) return false;
    f.billboard = add_billboard(a, size, aspect, name);
    f.textures[0] = load_texture(name);
    for (int i = 1; i < 5; i++) {
        if (!read_name(file, name)) return false;
        f.textures[i] = load_texture(name);
    }
    return true;
}

// True when the lap-board flagger was read whole, so gate flaggers may follow.
static bool read_lap_flagger(vfs_file* file)
{
    float p[3], size, aspect;
    if (vfs_scanf(file, " [ %f %f %f ] %f %f ", &p[0], &p[1], &p[2], &size, &aspect) != 5) return false;
    char name[name_chars + 1];
    if (!read_name(file, name)) return false;
    track_lap_flagger.billboard = add_billboard(p, size, aspect, name);
    track_lap_flagger.textures[0] = load_texture(name);
    for (int i = 1; i < 4; i++) {
        if (!read_name(file, name)) return false;
        track_lap_flagger.textures[i] = load_texture(name);
    }
    return true;
}

// One gate flagger; false at the first item that does not parse.
static bool read_gate_flagger(vfs_file* file)
{
    float p[3], size, aspect;
    track_flagger f;
    if (vfs_scanf(file, " [ %f %f %f ] %f %f %d %d %d %d", &p[0], &p[1], &p[2], &size, &aspect, &f.checkpoints[0],
                  &f.checkpoints[1], &f.checkpoints[2], &f.checkpoints[3]) != 9)
        return false;
    const int last = track_checkpoint_list.count - 1;
    for (int& c : f.checkpoints) {
        if (c > last) c = last;
        if (c < -1) c = -1;
    }
    char name[name_chars + 1];
    if (!read_name(file, name)) return false;
    f.billboard = add_billboard(p, size, aspect, name);
    f.idle_texture = load_texture(name);
    if (!read_name(file, name)) return false;
    f.active_texture = load_texture(name);
    grow_array_append(&track_flagger_list, &f);  // a full list drops the record
    return true;
}

void track_flaggers_read(const char* path)
{
    track_start_flagger = {-1, {0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1.0f};
    track_lap_flagger = {-1, {0, 0, 0, 0}};

    vfs_file* file = vfs_open_bounded(path, track_hand_list_bound);
    if (!file) return;
    if (read_start_flagger(file) && read_lap_flagger(file))
        while (read_gate_flagger(file)) {
        }
    vfs_close(file);
}
