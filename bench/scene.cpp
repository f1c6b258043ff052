// Cost of ordering the billboards and particles of one frame: the sort keys,
// the radix sort and the lookahead regrouping (N = 8), for 2,500 and 25,000
// billboards (2,000 of them particles) scattered round a riding camera, and
// each step on its own for the larger set.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "render/gfx.h"
#include "render/scene.h"
#include "track/objects.h"

namespace {

struct frame_set {
    std::vector<track_billboard> list;
    std::vector<int> order;
    float camera[3] = {512, 5, 512};
    float back[3];
    float right[2];

    // The index buffer is twice the list plus one: keys() fills the front, and sort() hands the
    // part from list.size() on to the radix sort as its second buffer. For 2,500 billboards that
    // leaves 2,501 spare entries.
    explicit frame_set(int count) : list(count), order(2 * count + 1)
    {
        // The fixed seed gives each benchmark built with the same count the same scene, so their
        // times can be compared.
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> pos(0, 1024), height(0, 10);
        for (int i = 0; i < count; i++) {
            track_billboard& b = list[i];
            b = {};
            b.x = pos(rng);
            b.y = height(rng);
            b.z = pos(rng);
            // The particles come first in the list and are small; the rest are 20 units in size.
            b.size = i < scene_particle_billboards ? 1.0f : 20.0f;
            b.aspect = 1.0f;
            b.texture = 1 + (int)(rng() % 6);
            b.colour[0] = b.colour[1] = b.colour[2] = b.colour[3] = 255;
        }
        float m[9];
        gfx_matrix_yaw_pitch(m, -0.05f, 0.7f);
        // The view's back vector is the matrix's third column, with rows stored one after another.
        // It must be set before the right vector, which is derived from it.
        back[0] = m[2], back[1] = m[5], back[2] = m[8];
        scene_billboard_right(back, right);
    }
    int keys() { return scene_billboard_keys(back, camera, list.data(), (int)list.size(), order.data()); }
    void sort(int n) { scene_sort_billboards(list.data(), order.data(), n, order.data() + list.size()); }
    void group(int n) { scene_billboard_lookahead(list.data(), order.data(), n, camera, right, 8); }
};

void order_frame(benchmark::State& state)
{
    frame_set set((int)state.range(0));
    int n = 0;
    // keys() lists the billboards afresh in each pass, so the sorted and regrouped order of the
    // last pass needs no reset.
    for (auto _ : state) {
        n = set.keys();
        set.sort(n);
        set.group(n);
        benchmark::DoNotOptimize(set.order.data());
    }
    state.counters["in_view"] = n;
}
BENCHMARK(order_frame)->Arg(2500)->Arg(25000);

void keys_only(benchmark::State& state)
{
    frame_set set(25000);
    for (auto _ : state) benchmark::DoNotOptimize(set.keys());
}
BENCHMARK(keys_only);

void sort_only(benchmark::State& state)
{
    frame_set set(25000);
    const int n = set.keys();
    // A copy of the unsorted indices, since sort() works in place.
    std::vector<int> listed(set.order.begin(), set.order.begin() + n);
    for (auto _ : state) {
        // Without this restore, each pass after the first would sort an already sorted list. The
        // copy of n ints is part of the measured time.
        std::copy(listed.begin(), listed.end(), set.order.begin());
        set.sort(n);
        benchmark::DoNotOptimize(set.order.data());
    }
}
BENCHMARK(sort_only);

void group_only(benchmark::State& state)
{
    frame_set set(25000);
    const int n = set.keys();
    set.sort(n);
    std::vector<int> sorted(set.order.begin(), set.order.begin() + n);
    for (auto _ : state) {
        // Regrouping also changes the order in place, so each pass starts again from the sorted
        // list; this copy is timed too.
        std::copy(sorted.begin(), sorted.end(), set.order.begin());
        set.group(n);
        benchmark::DoNotOptimize(set.order.data());
    }
}
BENCHMARK(group_only);

}  // namespace

BENCHMARK_MAIN();
