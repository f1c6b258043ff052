// What the benchmarks that run the game's own race share: the build's data,
// a fresh home folder, a window of the given size with the renderer started,
// and a race of robots on the default track started as New Race starts one.
#pragma once

#include <ode/ode.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/window.h"
#include "shell/hooks.h"
#include "shell/level.h"
#include "shell/main_loop.h"
#include "shell/race.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "sim/world.h"
#include "terrain/terrain.h"
#include "track/lighting.h"
#include "track/track.h"

struct bench_race {
    vorl_window* window = nullptr;
    char home[32] = "/tmp/corvale-bench-XXXXXX";
};

// Opens the window and the rigid-body world; null window (and a message) when
// there is no display.
static inline bool bench_race_open(bench_race* b, const char* program, int width, int height)
{
    if (!getenv("KV_HOME")) {
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string folder = ".";
        if (n > 0) {
            exe[n] = '\0';
            folder = std::string(exe);
            folder = folder.substr(0, folder.rfind('/'));
        }
        setenv("KV_HOME", (folder + "/data").c_str(), 1);
    }
    if (!mkdtemp(b->home)) return false;
    setenv("XDG_DATA_HOME", b->home, 1);
    b->window = vorl_gl_open("Corvale bench", width, height, 0, 8, 24, 8, 0);
    if (!b->window) {
        fprintf(stderr, "%s: no window (no display?)\n", program);
        return false;
    }
    window_state.size[0] = width;
    window_state.size[1] = height;
    hooks_connect();
    startup_gl();
    if (sim_world_open() != 1) return false;
    grow_array_init(&track_camera_list, sizeof(track_camera), 16);
    static const char* folders[] = {"ridevazava"};
    track_folder_names = folders;
    opt_track.names = folders;
    opt_track.count = 1;
    opt_track.index = 0;
    return true;
}

// A race of `robots` robots (at least 1) on the default track, 3 laps, on the
// grid with the start still to come.
static inline bool bench_race_start(const char* program, int robots)
{
    int32_t lineup[rider_slot_count] = {};
    for (int s = 0; s < robots && s < rider_slot_count; s++) lineup[s] = lineup_robot;
    start_session(lineup, 0, 0, 0, 3, 0);
    if (!terrain_current->heights || !race_session.rider_slots[0]) {
        fprintf(stderr, "%s: the default track did not load (KV_HOME=%s)\n", program, getenv("KV_HOME"));
        return false;
    }
    return true;
}

static inline void bench_race_close(bench_race* b)
{
    for (int s = 0; s < rider_slot_count; s++) session_free_slot(s);
    dJointGroupEmpty(ode_contacts);
    level_unload();
    sim_world_close();
    if (b->window) vorl_gl_close(b->window);
    std::error_code ignored;
    std::filesystem::remove_all(b->home, ignored);
}
