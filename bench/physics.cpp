// Cost of the race tick for 1, 10 and 40 bikes idling along flat ground in
// first gear, and of the rigid-body engine's own world step on the same bodies
// in the same ticks, both as multiples of real time (128 ticks per second).
#include <benchmark/benchmark.h>

#include <ode/ode.h>

#include <vector>

#include "shell/race.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "terrain/terrain.h"

constexpr double ticks_per_second = 128;

static void flat_ground()
{
    terrain* t = terrain_current;
    terrain_free(t);
    terrain_tile_defaults(t, 0, 0);
    t->tile_count = 1;
    terrain_fill_heights(t, 7, 4, 0, 0, [](int, int) { return 0.0f; });
}

// Bikes side by side, seated on the ground, clutch in and first gear, after a
// second of settling.
static void start(int bikes)
{
    sim_world_open();
    flat_ground();
    for (int i = 0; i < bikes; i++) {
        rider* r = rider_create(bike_types[0]->name, i, "1", nullptr, nullptr, nullptr, nullptr);
        rider_translate(r, 40 + 12.0f * i, 0.1f, 900);
        rider_set_clutch(r, 1);
        rider_slots[i] = r;
        slot_kind[i] = slot_kind_local;
    }
    sim_tick = 0;
    for (int t = 0; t < 128; t++) race_tick();
}

static void stop(int bikes)
{
    for (int i = 0; i < bikes; i++) {
        rider_free(rider_slots[i]);
        rider_slots[i] = nullptr;
    }
    dJointGroupEmpty(ode_contacts);
    sim_world_close();
    terrain_free(terrain_current);
}

static void report(benchmark::State& state)
{
    state.counters["x_real_time"] =
        benchmark::Counter((double)state.iterations() / ticks_per_second, benchmark::Counter::kIsRate);
}

static void whole_tick(benchmark::State& state)
{
    const int bikes = (int)state.range(0);
    start(bikes);
    for (auto _ : state) race_tick();
    report(state);
    stop(bikes);
}

// The same ticks, timing only dWorldStep.
static void world_step(benchmark::State& state)
{
    const int bikes = (int)state.range(0);
    start(bikes);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < bikes; i++) collide_rider_ground(rider_slots[i]);
        state.ResumeTiming();
        dWorldStep(ode_world, sim_dt);
        state.PauseTiming();
        dJointGroupEmpty(ode_contacts);
        for (int i = 0; i < bikes; i++) rider_physics_step(rider_slots[i], 1);
        sim_tick++;
        state.ResumeTiming();
    }
    report(state);
    stop(bikes);
}

BENCHMARK(whole_tick)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(world_step)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
