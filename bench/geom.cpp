// Cost of the per-triangle contact kernels and of the height query, which run
// for every tyre, sphere and particle each tick.
#include <benchmark/benchmark.h>

#include <vector>

#include "sim/geom.h"
#include "terrain/height.h"
#include "terrain/terrain.h"

static const float flat[9] = {-3, 0, -3, -3, 0, 5, 5, 0, -3};

static void sphere_face(benchmark::State& state)
{
    const float s[3] = {0, 0.75f, 0};
    float point[3], normal[3];
    for (auto _ : state) benchmark::DoNotOptimize(geom_sphere_triangle(point, normal, s, 1, flat));
}
BENCHMARK(sphere_face);

static void torus_face(benchmark::State& state)
{
    const float c[3] = {0, 1.2f, 0}, a[3] = {1, 0, 0};
    float point[3], normal[3];
    for (auto _ : state) benchmark::DoNotOptimize(geom_torus_triangle(point, normal, c, a, 1, 0.25f, flat));
}
BENCHMARK(torus_face);

// Off the face: the edge solver with its Newton steps.
static void torus_edge(benchmark::State& state)
{
    const float c[3] = {1.3f, 1.1f, 1.3f}, a[3] = {0.7071f, 0, -0.7071f};
    float point[3], normal[3];
    for (auto _ : state) benchmark::DoNotOptimize(geom_torus_triangle(point, normal, c, a, 1, 0.25f, flat));
}
BENCHMARK(torus_edge);

static void height_at(benchmark::State& state)
{
    terrain* t = terrain_current;
    terrain_tile_defaults(t, 0, 0);
    t->tile_count = 1;
    terrain_fill_heights(t, 10, 2, 0, 10, [](int, int) { return 0.0f; });
    float x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(terrain_height_at(t, x, 1000 - x));
        x += 0.37f;
        if (x > 4000) x = 0;
    }
    terrain_free(t);
}
BENCHMARK(height_at);

BENCHMARK_MAIN();
