// Frames per second of the ride view on the default track: a 1280 x 720
// window (run it under Xvfb or on a desktop) and a race of RIDERS robots
// started as New Race starts one, seen from the eyes of a rider in the pack:
// on the grid (the rider in the middle slot, the riders settled) and 10 s
// after the gate drop (the rider in the middle of the race order), each with
// the shader programs on and then off. Each frame is the scene and a buffer
// swap. The ground textures are composed one a frame, so every camera first
// draws until they are all made.
//
// The data is the build's ("data" beside the program) unless KV_HOME names
// another; the home folder is a fresh temporary one. One line per camera and
// shader setting, of key=value fields, for scripts:
//   ride_view riders=40 camera=grid shaders=on fps=61.3 ms=16.31 main_ms=9.80 triangles=... billboards=...
// (main_ms: the CPU time of the thread that draws, per frame)
//
//   xvfb-run -a -s "-screen 0 1280x720x24" ./bench_ride_view [RIDERS [FRAMES [CAMERA [SHADERS]]]]
// CAMERA grid or pack and SHADERS on or off measure only that one. With
// RIDE_VIEW_FRAMES naming a folder, one more frame of each is written there as
// "riders40-pack-on.png" and so on, to compare two builds' pictures pixel for pixel.
#include <ode/ode.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <GL/gl.h>

#include "bench/default_race.h"
#include "render/scene.h"
#include "resources/image.h"
#include "shell/frame.h"
#include "sim/rider.h"

constexpr int width = 1280, height = 720;
// The rider's eyes in the rider body's frame, at the default height and angle.
constexpr float eye_offset[3] = {0.0f, 0.5f, -0.4f};

// One frame of the ride view from the watched rider's eyes; with a path, the
// frame is also written there before the swap.
static void ride_frame(vorl_window* window, const rider* r, const char* png = nullptr)
{
    if (!vorl_frame_begin(window)) return;
    dBodyID body = rider_get_rider_body(r);
    dVector3 eye;
    dBodyGetRelPointPos(body, eye_offset[0], eye_offset[1], eye_offset[2], eye);
    const dReal* m = dBodyGetRotation(body);
    const float position[3] = {(float)eye[0], (float)eye[1], (float)eye[2]};
    const float rotation[9] = {(float)m[0], (float)m[1], (float)m[2], (float)m[4], (float)m[5],
                               (float)m[6], (float)m[8], (float)m[9], (float)m[10]};
    frame_render(position, rotation, (float)opt_fov.value, race_session.watched_slot);
    if (png) {
        std::vector<uint8_t> rgb(3 * width * height);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        // Rows bottom up as GL reads them; the same for every build compared.
        if (img_png_write_rgb(png, rgb.data(), width, height) != 1) fprintf(stderr, "cannot write %s\n", png);
    }
    vorl_frame_end(window);
}

// CPU time of the calling thread: the game's own work and the driver's setup,
// without the rasteriser threads'.
static double thread_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

static const char* only_camera = nullptr;
static const char* only_shaders = nullptr;

static void measure(vorl_window* window, int riders, const char* camera, int frames, int shaders)
{
    if (only_camera && strcmp(only_camera, camera) != 0) return;
    const rider* r = race_session.rider_slots[race_session.watched_slot];
    for (int on : {1, 0}) {
        if (only_shaders && strcmp(only_shaders, on ? "on" : "off") != 0) continue;
        if (on && !shaders) {
            printf("ride_view riders=%d camera=%s shaders=on unavailable\n", riders, camera);
            continue;
        }
        runtime_settings.shaders_on = on;
        const int warm = terrain_window_levels * terrain_window_side * terrain_window_side + 16;
        for (int i = 0; i < warm; i++) ride_frame(window, r);
        const auto begin = std::chrono::steady_clock::now();
        const double cpu_begin = thread_seconds();
        for (int i = 0; i < frames; i++) ride_frame(window, r);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const double cpu = thread_seconds() - cpu_begin;
        printf("ride_view riders=%d camera=%s shaders=%s fps=%.1f ms=%.2f main_ms=%.2f triangles=%d billboards=%d\n",
               riders, camera, on ? "on" : "off", frames / seconds, 1000.0 * seconds / frames, 1000.0 * cpu / frames,
               render_stats.triangles, render_stats.billboards);
        fflush(stdout);
        if (const char* folder = getenv("RIDE_VIEW_FRAMES")) {
            const std::string png = std::string(folder) + "/riders" + std::to_string(riders) + "-" + camera + "-" +
                                    (on ? "on" : "off") + ".png";
            ride_frame(window, r, png.c_str());
        }
    }
    runtime_settings.shaders_on = shaders;
}

int main(int argc, char** argv)
{
    const int riders = argc > 1 ? atoi(argv[1]) : 6;
    const int frames = argc > 2 ? atoi(argv[2]) : 600;
    only_camera = argc > 3 ? argv[3] : nullptr;
    only_shaders = argc > 4 ? argv[4] : nullptr;
    const bool camera_ok = !only_camera || !strcmp(only_camera, "grid") || !strcmp(only_camera, "pack");
    const bool shaders_ok = !only_shaders || !strcmp(only_shaders, "on") || !strcmp(only_shaders, "off");
    if (argc > 5 || riders <= 0 || riders > rider_slot_count || frames <= 0 || !camera_ok || !shaders_ok) {
        fprintf(stderr, "usage: bench_ride_view [RIDERS [FRAMES [grid|pack [on|off]]]]\n");
        return 2;
    }
    bench_race b;
    if (!bench_race_open(&b, "bench_ride_view", width, height)) return 1;
    const int shaders = runtime_settings.shaders_on;
    if (!bench_race_start("bench_ride_view", riders)) return 1;

    // Settled on the grid, seen from the middle of the row.
    for (int tick = 0; tick < 128; tick++) race_tick();
    race_session.watched_slot = riders / 2;
    measure(b.window, riders, "grid", frames, shaders);

    // 10 s into the race, from the middle of the pack.
    if (only_camera && strcmp(only_camera, "pack") != 0) {
        bench_race_close(&b);
        return 0;
    }
    while (sim_tick < race_session.start_tick + 10 * 128) race_tick();
    if (race_session.order_count > 0) race_session.watched_slot = race_session.order[race_session.order_count / 2].slot;
    measure(b.window, riders, "pack", frames, shaders);

    bench_race_close(&b);
    return 0;
}
