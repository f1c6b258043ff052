// Cost of the terrain searches that run for both tyres and every part sphere
// of every simulated rider each tick.
#include <benchmark/benchmark.h>

#include <ode/ode.h>

#include "sim/contact.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "terrain/terrain.h"

// A gently rolling terrain of 2 ft cells.
static void fill()
{
    terrain* t = terrain_current;
    terrain_tile_defaults(t, 0, 0);
    t->tile_count = 1;
    terrain_fill_heights(t, 7, 2, 0, 1, [](int i, int j) { return (float)((i * 7 + j * 3) % 5) * 0.05f; });
}

// A front tyre of the built-in bikes resting on the ground.
static wheel_contact tyre()
{
    wheel_contact wc{};
    wc.body = dBodyCreate(ode_world);
    dBodySetPosition(wc.body, 200.3, 1.15, 180.6);
    dBodySetLinearVel(wc.body, 0, 0, -30);
    wc.axle[0] = 1;
    wc.major_radius = 10.0f / 12;
    wc.minor_radius = 4.0f / 12;
    return wc;
}

static void wheel_deepest(benchmark::State& state)
{
    sim_world_open();
    fill();
    const wheel_contact wc = tyre();
    float point[3], normal[3], depth;
    for (auto _ : state) benchmark::DoNotOptimize(contact_wheel_deepest(terrain_current, &wc, point, normal, &depth));
    terrain_free(terrain_current);
    sim_world_close();
}
BENCHMARK(wheel_deepest);

// The whole tyre contact: search, friction, joint and rolling drag.
static void wheel_terrain(benchmark::State& state)
{
    sim_world_open();
    fill();
    wheel_contact wc = tyre();
    for (auto _ : state) {
        benchmark::DoNotOptimize(contact_wheel_terrain(terrain_current, &wc, 1));
        dJointGroupEmpty(ode_contacts);
    }
    terrain_free(terrain_current);
    sim_world_close();
}
BENCHMARK(wheel_terrain);

static void sphere_deepest(benchmark::State& state)
{
    fill();
    const float centre[3] = {200.3f, 0.4f, 180.6f};
    float point[3], normal[3], depth;
    for (auto _ : state)
        benchmark::DoNotOptimize(contact_sphere_deepest(terrain_current, centre, 0.5f, point, normal, &depth));
    terrain_free(terrain_current);
}
BENCHMARK(sphere_deepest);

BENCHMARK_MAIN();
