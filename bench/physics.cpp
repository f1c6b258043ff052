// Cost of the race tick for 1, 10 and 40 bikes riding straight along flat
// ground side by side, 12 ft apart, with the start-up handling, their foot down
// when slow and automatic shifting, holding 40 ft/s with the throttle, collision
// shapes
// from the generated data (found next to the program as the ride program finds
// them, or through KV_HOME). Reported: ticks per second, the multiple of real
// time (128 ticks to the second), and how many times its own world step the
// whole tick costs (the world step is timed inside the same ticks).
//
// Then the game's own race: 40 robots on the default track, started as New
// Race starts one (so it needs a display for the track's textures: run it
// under xvfb-run), timed over its first 20 s from the gate drop, the pack
// riding together through the first turns.
//
// The bikes ride for 10 s before the timing starts, so they are at their
// steady speed, and they are moved back along their way whenever they have
// ridden 200 ft (outside the timing), so every tick of any run costs the same.
//
// The world steps its islands on as many threads as the machine is worth
// (counter step_threads); the robot race is timed again on one thread. For a
// script: --benchmark_format=csv (or json) gives every counter, x_real_time
// among them, in a column of its own.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <ode/ode.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bench/default_race.h"
#include "bench/flat_ground.h"
#include "shell/hooks.h"
#include "shell/race.h"
#include "sim/body.h"
#include "sim/collide.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/start_setup.h"
#include "sim/world.h"
#include "terrain/terrain.h"

using bench_clock = std::chrono::steady_clock;

constexpr double ticks_per_second = 128;
constexpr int warm_up_ticks = 10 * 128;
constexpr float start_z = 1200, spacing = 12, wrap_distance = 200;
constexpr float cruise_speed = 40;  // ft/s

// Time spent in the rigid-body engine's world step since the last reset.
static bench_clock::duration world_step_time;

// The race tick's world step, timed on its way to the engine's own: this
// program's definition takes the calls, and the shared engine library's is the
// next one along.
extern "C" int dWorldStep(dWorldID w, dReal stepsize)
{
    using step_fn = int (*)(dWorldID, dReal);
    static const step_fn engine_step = reinterpret_cast<step_fn>(dlsym(RTLD_NEXT, "dWorldStep"));
    if (!engine_step) {
        fprintf(stderr, "bench_physics: the rigid-body engine's world step is not in a shared library\n");
        exit(1);
    }
    const auto t0 = bench_clock::now();
    const int result = engine_step(w, stepsize);
    world_step_time += bench_clock::now() - t0;
    return result;
}

// The throttle of each rider, opened in proportion to how far below the cruising
// speed his bike is.
static void cruise(int bikes)
{
    for (int i = 0; i < bikes; i++) {
        rider* r = race_session.rider_slots[i];
        const dReal* v = dBodyGetLinearVel(r->frame_body);
        const float speed = (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        rider_set_throttle(r, 0.25f * (cruise_speed - speed));
    }
}

// Bikes side by side, set down just clear of the ground, riding off.
static void start(int bikes)
{
    hooks_connect();
    sim_world_open();
    bench_flat_ground();
    for (int i = 0; i < bikes; i++) {
        rider* r = rider_create(bike_types[0]->name, i, "1", nullptr, nullptr, nullptr, nullptr);
        if (!r->frame_shape || !r->rider_shape) {
            fprintf(stderr, "bench_physics: no collision shapes: run it from the build, or set KV_HOME\n");
            exit(1);
        }
        start_setup_apply(r);
        rider_set_auto_dab(r, 1);
        rider_set_auto_shift(r, 1);
        rider_translate(r, 60 + spacing * (float)i, 0, start_z);
        for (int lifts = 0; collide_rider_ground(r) && lifts < 100; lifts++) {
            dJointGroupEmpty(ode_contacts);
            rider_translate(r, 0, 0.125f, 0);
        }
        dJointGroupEmpty(ode_contacts);
        rider_set_clutch(r, 1);
        race_session.rider_slots[i] = r;
        race_session.slot_kind[i] = slot_kind_local;
    }
    sim_tick = 0;
    race_session.start_tick = 0;
    for (int t = 0; t < warm_up_ticks; t++) {
        cruise(bikes);
        race_tick();
    }
}

// Moves every bike back along its way once the first has ridden far enough.
static void wrap(int bikes)
{
    if (dBodyGetPosition(race_session.rider_slots[0]->frame_body)[2] > start_z - wrap_distance) return;
    for (int i = 0; i < bikes; i++) rider_translate(race_session.rider_slots[i], 0, 0, wrap_distance);
}

// The counters of a run, the same for every benchmark, so a csv report (whose
// columns are those of its first row) holds them all: speed_ft_s is the first
// rider's, upright counts riders on their wheels, not crashed and leaning less
// than 30 degrees, past_first_gate those that have passed a gate.
static void report(benchmark::State& state, bench_clock::duration tick_time)
{
    const double seconds = std::chrono::duration<double>(tick_time).count();
    const double ticks = (double)state.iterations();
    state.counters["ticks_per_s"] = ticks / seconds;
    state.counters["x_real_time"] = ticks / seconds / ticks_per_second;
    state.counters["tick_per_step"] = seconds / std::chrono::duration<double>(world_step_time).count();
    double speed = 0;
    int upright = 0, past_first_gate = 0;
    for (int s = 0; s < rider_slot_count; s++) {
        const rider* r = race_session.rider_slots[s];
        if (!r) continue;
        const dReal* v = dBodyGetLinearVel(r->frame_body);
        if (s == 0) speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        upright += r->crash_timer == 0 && std::fabs(body_roll_angle(r->frame_body)) < 0.5f;
        past_first_gate += r->gates_passed > 0;
    }
    state.counters["speed_ft_s"] = speed;
    state.counters["upright"] = upright;
    state.counters["past_first_gate"] = past_first_gate;
    state.counters["step_threads"] = sim_world_step_threads();
}

static void stop(int bikes)
{
    for (int i = 0; i < bikes; i++) {
        rider_free(race_session.rider_slots[i]);
        race_session.rider_slots[i] = nullptr;
    }
    dJointGroupEmpty(ode_contacts);
    sim_world_close();
    terrain_free(terrain_current);
}

static void race_tick_bench(benchmark::State& state)
{
    const int bikes = (int)state.range(0);
    start(bikes);
    world_step_time = {};
    bench_clock::duration tick_time{};
    for (auto _ : state) {
        cruise(bikes);
        const auto t0 = bench_clock::now();
        race_tick();
        tick_time += bench_clock::now() - t0;
        if (sim_tick % 128 == 0) {
            state.PauseTiming();
            wrap(bikes);
            state.ResumeTiming();
        }
    }
    report(state, tick_time);
    stop(bikes);
}

BENCHMARK(race_tick_bench)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr int robot_race_ticks = 20 * 128;

// `threads` stepping the world, 0 for the machine's own choice.
static void robot_race(benchmark::State& state, int threads)
{
    const int robots = (int)state.range(0);
    bench_race b;
    if (!bench_race_open(&b, "bench_physics", 64, 64) || !bench_race_start("bench_physics", robots)) {
        state.SkipWithError("the default track needs a display");
        bench_race_close(&b);
        return;
    }
    if (threads) sim_world_set_step_threads(threads);
    while (sim_tick < race_session.start_tick) race_tick();
    world_step_time = {};
    bench_clock::duration tick_time{};
    for (auto _ : state) {
        const auto t0 = bench_clock::now();
        race_tick();
        tick_time += bench_clock::now() - t0;
    }
    report(state, tick_time);
    bench_race_close(&b);
}

static void robot_race_bench(benchmark::State& state) { robot_race(state, 0); }
static void robot_race_one_thread_bench(benchmark::State& state) { robot_race(state, 1); }

BENCHMARK(robot_race_bench)->Arg(40)->Iterations(robot_race_ticks)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(robot_race_one_thread_bench)
    ->Arg(40)
    ->Iterations(robot_race_ticks)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

BENCHMARK_MAIN();
