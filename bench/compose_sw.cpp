// Cost of the software compositor's inner loops: a 256-pixel shading row (span
// routine), and a turned decal quad over a 256 x 256 target, magnified and
// minified, on both paths (arg 0: 1 span routines, 0 plain loops).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "terrain/compose_sw.h"

constexpr int side = 256;

static std::vector<uint8_t> pattern(size_t bytes)
{
    std::vector<uint8_t> out(bytes);
    uint32_t x = 12345;
    for (uint8_t& b : out) {
        x = x * 1103515245u + 12345u;
        b = (uint8_t)(x >> 24);
    }
    return out;
}

static void shading_row(benchmark::State& state)
{
    std::vector<uint8_t> map = pattern(513 * 513 * 3), row = pattern(side * 3);
    for (auto _ : state) {
        span_modulate_shading(row.data(), side, map.data(), 513, 1 << 17, 5 << 16, 1 << 15);
        benchmark::DoNotOptimize(row.data());
    }
    state.SetItemsProcessed(state.iterations() * side);
}
BENCHMARK(shading_row);

// A turned decal covering most of a 256 x 256 target, on either path.
static void decal_quad(benchmark::State& state)
{
    mmx_available = (int)state.range(0);
    const bool bilinear = state.range(1) != 0;
    std::vector<uint8_t> image = pattern(64 * 64 * 4), target = pattern(side * side * 3);
    const float s = bilinear ? 0.25f : 1.5f;
    const sw_point top = {128, 8}, left = {8, 128}, bottom = {128, 248}, right = {248, 128};
    for (auto _ : state) {
        terrain_sw_draw_decal(target.data(), side, image.data(), 64, 64, top, left, bottom, right, top,
                              {0.7f * s, 0.7f * s}, {-0.7f * s, 0.7f * s});
        benchmark::DoNotOptimize(target.data());
    }
    mmx_available = 0;
    state.SetItemsProcessed(state.iterations() * 120 * 120 * 2);
}
BENCHMARK(decal_quad)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});

BENCHMARK_MAIN();
