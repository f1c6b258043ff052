// The editor started headless on a terrain filled in memory: 2^7 tiles
// (257 x 257 samples, the smallest terrain), 2 ft cells (extent 512 ft), with a
// normal map, in an 801 x 600 window.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/gradient.h"
#include "editor/panel.h"
#include "shell/console.h"
#include "shell/main_loop.h"
#include "shell/widget.h"
#include "support/testutil.h"
#include "terrain/terrain.h"
#include "track/track.h"

namespace editor_fixture {

constexpr int size_log2 = 7;
constexpr int samples = 257;
constexpr float cell = 2;
constexpr float extent = 512;

// Fills terrain_current from h(i, j), gives it a normal map, sets the window to
// 801 x 600, connects the panel's widget calls as the start-up does and starts
// the editor on it.
inline terrain* start(float (*height)(int, int) = [](int, int) { return 0.0f; })
{
    terrain* t = terrain_current;
    terrain_free(t);
    terrain_tile_defaults(t, 0, 0);
    t->tile_count = 1;
    terrain_fill_heights(t, size_log2, cell, INFINITY, -INFINITY, height);
    // The loader builds the normal map; here it is a pattern of its own.
    t->base_normals = static_cast<uint8_t*>(malloc((size_t)samples * samples * 3));
    for (size_t k = 0; k < (size_t)samples * samples * 3; k++) t->base_normals[k] = (uint8_t)(k * 7);
    window_state.size[0] = 801;
    window_state.size[1] = 600;
    widget_connect_editor();
    editor_init(nullptr, t);
    return t;
}

// A home folder holding the given track folders (and an empty data folder),
// both search folders of the file layer, with the first track folder the
// current one. Under `shared` when given (a child shares its parent's), else
// in a fresh temporary folder.
struct track_home {
    testutil::temp_dir dir;
    std::string base;
    explicit track_home(const std::string& shared = "", std::initializer_list<const char*> tracks = {"t1"})
        : base(shared.empty() ? dir.path : shared)
    {
        setenv("XDG_DATA_HOME", base.c_str(), 1);
        setenv("KV_HOME", (base + "/data").c_str(), 1);
        mkdir((base + "/data").c_str(), 0755);
        mkdir((base + "/Corvale").c_str(), 0755);
        for (const char* t : tracks) mkdir((base + "/Corvale/" + t).c_str(), 0755);
        track_folder = *tracks.begin();
    }
    // A file of a track folder in the home folder.
    std::string file(const char* track, const std::string& name) const { return base + "/Corvale/" + track + "/" + name; }
};

// The console lines shown so far.
inline std::vector<std::string> console_lines()
{
    std::vector<std::string> lines;
    for (int i = 0; i < message_ring.write_index; i++) lines.push_back(message_ring.lines[i]);
    return lines;
}

// Points the selected gradient's profile at (distance, height, kind) triples.
struct profile_point {
    float distance, height;
    int kind;
};
inline void set_profile(const std::vector<profile_point>& points)
{
    gradient* g = gradient_selected();
    g->points.count = 0;
    g->kinds.count = 0;
    for (const profile_point& p : points) {
        const gradient_point gp = {p.distance, p.height};
        const uint8_t kind = (uint8_t)p.kind;
        grow_array_append(&g->points, &gp);
        grow_array_append(&g->kinds, &kind);
    }
}

// Appends `count` curved points to the selected gradient's profile (300
// make about 9 KiB of "edinfo", more than one buffer of the file layer).
inline void lengthen_profile(int count)
{
    for (int k = 0; k < count; k++) {
        const gradient_point p = {(float)k, (float)k / 3};
        const uint8_t kind = 1;
        grow_array_append(&gradient_selected()->points, &p);
        grow_array_append(&gradient_selected()->kinds, &kind);
    }
}

// Limits the size of the files this process writes (for a child): a write
// past it fails instead of ending the process. True when the limit is set.
inline bool limit_file_size(rlim_t bytes)
{
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {bytes, bytes};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

}  // namespace editor_fixture
