// Frames per second of the ride view on the default track: a 1280 x 720
// window (run it under Xvfb or on a desktop), the player on the grid with five
// robots beside him, seen from the player's eyes, with the shader programs on
// and then off. Each frame is the scene and a buffer swap. The ground textures
// are composed one a frame, so every run first draws until they are all made.
//
// The data is the build's ("data" beside the program) unless KV_HOME names
// another; the home folder is a fresh temporary one.
//
//   xvfb-run -a -s "-screen 0 1280x720x24" ./bench_ride_view [FRAMES]
#include <ode/ode.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/window.h"
#include "render/scene.h"
#include "shell/main_loop.h"
#include "shell/race.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "terrain/terrain.h"
#include "track/lighting.h"
#include "track/track.h"

constexpr int width = 1280, height = 720;
// The rider's eyes in the rider body's frame, at the default height and angle.
constexpr float eye_offset[3] = {0.0f, 0.5f, -0.4f};

static std::string program_folder()
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return ".";
    exe[n] = '\0';
    std::string path(exe);
    return path.substr(0, path.rfind('/'));
}

// One frame of the ride view from the watched rider's eyes.
static void ride_frame(vorl_window* window, const rider* r)
{
    if (!vorl_frame_begin(window)) return;
    dBodyID body = rider_get_rider_body(r);
    dVector3 eye;
    dBodyGetRelPointPos(body, eye_offset[0], eye_offset[1], eye_offset[2], eye);
    const dReal* m = dBodyGetRotation(body);
    const float position[3] = {(float)eye[0], (float)eye[1], (float)eye[2]};
    const float rotation[9] = {(float)m[0], (float)m[1], (float)m[2], (float)m[4], (float)m[5],
                               (float)m[6], (float)m[8], (float)m[9], (float)m[10]};
    scene_render(position, rotation, (float)opt_fov.value, watched_slot);
    vorl_frame_end(window);
}

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? atoi(argv[1]) : 600;
    if (frames <= 0) {
        fprintf(stderr, "usage: bench_ride_view [FRAMES]\n");
        return 2;
    }
    if (!getenv("KV_HOME")) setenv("KV_HOME", (program_folder() + "/data").c_str(), 1);
    char home[] = "/tmp/corvale-bench-XXXXXX";
    if (!mkdtemp(home)) return 1;
    setenv("XDG_DATA_HOME", home, 1);

    vorl_window* window = vorl_gl_open("Corvale bench", width, height, 0, 8, 24, 8, 0);
    if (!window) {
        fprintf(stderr, "bench_ride_view: no window (no display?)\n");
        return 1;
    }
    window_size[0] = width;
    window_size[1] = height;
    startup_gl();
    const int shaders = runtime_settings.shaders_on;
    if (sim_world_open() != 1) return 1;
    grow_array_init(&track_camera_list, sizeof(track_camera), 16);
    static const char* folders[] = {"ridevazava"};
    track_folder_names = folders;
    opt_track.names = folders;
    opt_track.count = 1;
    opt_track.index = 0;
    const int32_t lineup[rider_slot_count] = {2, 2, 1, 2, 2, 2};
    start_session(lineup, 0, 0, 0, 3, 0);
    const rider* r = watched_slot >= 0 && watched_slot < rider_slot_count ? rider_slots[watched_slot] : nullptr;
    if (!terrain_current->heights || !r) {
        fprintf(stderr, "bench_ride_view: the default track did not load (KV_HOME=%s)\n", getenv("KV_HOME"));
        return 1;
    }
    // Settled on the grid.
    for (int tick = 0; tick < 128; tick++) race_tick();

    printf("ride view, default track, %d x %d, %d frames each\n", width, height, frames);
    for (int on : {1, 0}) {
        if (on && !shaders) {
            printf("shaders on:  not available on this driver\n");
            continue;
        }
        runtime_settings.shaders_on = on;
        const int warm = terrain_window_levels * terrain_window_side * terrain_window_side + 16;
        for (int i = 0; i < warm; i++) ride_frame(window, r);
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; i++) ride_frame(window, r);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        printf("shaders %s %.1f frames per second (%.2f ms a frame, %d triangles, %d billboards)\n",
               on ? "on: " : "off:", frames / seconds, 1000.0 * seconds / frames, render_stats.triangles,
               render_stats.billboards);
    }
    for (int s = 0; s < rider_slot_count; s++) session_free_slot(s);
    dJointGroupEmpty(ode_contacts);
    track_unload();
    sim_world_close();
    vorl_gl_close(window);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
