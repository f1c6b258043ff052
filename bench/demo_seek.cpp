// Cost of a 60 s Skip and a 60 s Rewind by reposition in a 10-minute demo of
// six riders, the way the Skip and Rewind keys seek while a demo is watched.
// The demo is made here: six bikes carried round a 250 ft circle on flat
// ground through eight timing gates, each at its own speed, recorded tick by
// tick; so every Skip replays some 120 gate crossings, each with the race
// order after it. Collision shapes come from the generated data (found next
// to the program as the ride program finds them, or through KV_HOME); the
// home folder is a new temporary one.
//
// Each seek is timed alone (one iteration per repetition): Skip from 4:00 to
// 5:00, Rewind from 5:00 back to 4:00. Reported per run in milliseconds, with
// the minimum, median and maximum over the repetitions.
#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/flat_ground.h"
#include "resources/vfs.h"
#include "robots/lines.h"
#include "shell/demo.h"
#include "shell/hooks.h"
#include "shell/race.h"
#include "shell/session.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "terrain/terrain.h"
#include "track/gates.h"
#include "track/track.h"

using bench_clock = std::chrono::steady_clock;

constexpr int riders = 6;
constexpr int demo_ticks = 10 * 60 * 128;
constexpr int gates = 8;
constexpr float circle_x = 384, circle_z = 384, circle_radius = 250;
constexpr float skip_seconds = 60;
constexpr int skip_from = 4 * 60 * 128;

// Eight gates of radius 15 ft round the circle, facing the way round; every
// lap passes all of them.
static void circle_gates()
{
    std::string text = "checkpoints:\n";
    char line[160];
    for (int g = 0; g < gates; g++) {
        const double a = 2 * M_PI * g / gates;
        std::snprintf(line, sizeof line, "15 [%.3f 0 %.3f] [%.5f 0 %.5f]\n", circle_x + circle_radius * std::cos(a),
                      circle_z + circle_radius * std::sin(a), -std::sin(a), std::cos(a));
        text += line;
    }
    std::string lap;
    for (int g = 0; g < gates; g++) lap += std::to_string(g) + (g + 1 < gates ? " " : "\n");
    text += "firstlap:\n" + lap + "normallap:\n" + lap;
    vfs_file* f = vfs_open("@circle/timing_gates", "wb");
    if (!f) {
        std::fprintf(stderr, "bench_demo_seek: cannot write the gates into the home folder\n");
        std::exit(1);
    }
    vfs_write(f, text.data(), (int)text.size());
    vfs_close(f);
    track_gates_read("@circle/timing_gates");
    lines_library_create();
    if (track_checkpoint_list.count != gates) {
        std::fprintf(stderr, "bench_demo_seek: the gates did not read back\n");
        std::exit(1);
    }
}

// Puts the bike's frame at angle a of the circle, 3 ft up, from where it is.
static void place(rider* r, double a)
{
    const dReal* p = dBodyGetPosition(r->frame_body);
    rider_translate(r, (float)(circle_x + circle_radius * std::cos(a) - p[0]), (float)(3 - p[1]),
                    (float)(circle_z + circle_radius * std::sin(a) - p[2]));
}

// Records the ten minutes of the six riders as "demos/default.kvdemo" and
// opens it for watching at tick 0, every rider played from it.
static void make_demo()
{
    track_folder = "circle";
    race_session.start_tick = 0;
    race_session.laps = 1000;
    race_session.time_limit = 0;
    for (int i = 0; i < riders; i++) {
        rider* r = rider_create(bike_types[0]->name, i, std::to_string(10 + i).c_str(), nullptr, nullptr, nullptr,
                                nullptr);
        if (!r->frame_shape) {
            std::fprintf(stderr, "bench_demo_seek: no collision shapes: run it from the build, or set KV_HOME\n");
            std::exit(1);
        }
        rider_disable_bodies(r);
        race_session.rider_slots[i] = r;
        race_session.slot_kind[i] = slot_kind_local;
    }
    open_demo_writer();
    if (!demo_writer) {
        std::fprintf(stderr, "bench_demo_seek: cannot record into the home folder\n");
        std::exit(1);
    }
    for (sim_tick = 0; sim_tick <= demo_ticks; sim_tick++) {
        for (int i = 0; i < riders; i++) {
            const double speed = 60 + 3 * i;  // ft/s
            place(race_session.rider_slots[i], speed * sim_tick * sim_dt / circle_radius - 0.05 * i);
        }
        demo_write_tick();
    }
    close_demo_writer();
    for (int i = 0; i < riders; i++) race_session.slot_kind[i] = slot_kind_remote;
    sim_tick = 0;
    if (!open_demo_reader()) {
        std::fprintf(stderr, "bench_demo_seek: the demo does not open\n");
        std::exit(1);
    }
    demo_read_tick();
    update_race_results();
}

static void seek_bench(benchmark::State& state, float seconds, int from)
{
    for (auto _ : state) {
        state.PauseTiming();
        seek_demo((float)((from - sim_tick) * sim_dt));
        if (sim_tick != from) state.SkipWithError("the seek to the start failed");
        state.ResumeTiming();
        const auto t0 = bench_clock::now();
        seek_demo(seconds);
        const double elapsed = std::chrono::duration<double>(bench_clock::now() - t0).count();
        state.SetIterationTime(elapsed);
    }
    int passed = 0;
    for (int i = 0; i < riders; i++) passed += rider_gates_passed(race_session.rider_slots[i]);
    state.counters["gates_passed"] = passed;
}

static void skip_60s(benchmark::State& state) { seek_bench(state, skip_seconds, skip_from); }
static void rewind_60s(benchmark::State& state) { seek_bench(state, -skip_seconds, skip_from + 60 * 128); }

static double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
static double maximum(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// One seek per run, timed by hand; the minimum and maximum beside the median.
static void one_seek_per_run(benchmark::internal::Benchmark* b)
{
    b->Iterations(1)
        ->Repetitions(25)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", minimum)
        ->ComputeStatistics("max", maximum);
}

BENCHMARK(skip_60s)->Apply(one_seek_per_run);
BENCHMARK(rewind_60s)->Apply(one_seek_per_run);

int main(int argc, char** argv)
{
    char home[] = "/tmp/bench_demo_seek_XXXXXX";
    if (!mkdtemp(home)) return 1;
    setenv("XDG_DATA_HOME", home, 1);
    benchmark::Initialize(&argc, argv);
    hooks_connect();
    sim_world_open();
    bench_flat_ground();
    circle_gates();
    make_demo();
    benchmark::RunSpecifiedBenchmarks();
    session_close_demos();
    for (rider*& r : race_session.rider_slots) {
        rider_free(r);
        r = nullptr;
    }
    lines_library_free();
    track_gates_free();
    sim_world_close();
    terrain_free(terrain_current);
    std::error_code error;
    std::filesystem::remove_all(home, error);
    return 0;
}
