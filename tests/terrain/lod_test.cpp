// The level-of-detail computation (metered and resumable), the height-change
// primitive and the upkeep of normals, shading and dirty marks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "shell/settings.h"
#include "support/terrain_fixture.h"
#include "terrain/height.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "track/lighting.h"

namespace {

int node_count(const terrain* t) { return ((1 << (2 * (t->size_log2 + 1))) - 1) / 3; }
int node_index(int level, int j, int k) { return ((1 << (2 * level)) - 1) / 3 + k * (1 << level) + j; }

std::vector<float> thresholds(const terrain* t) { return std::vector<float>(t->lod_error, t->lod_error + node_count(t)); }

float rough(int i, int j)
{
    return 20.0f * std::sin(i * 0.05f) * std::cos(j * 0.031f) + (float)((i * 7919 + j * 104729) % 13) * 0.3f;
}

// Runs the computation to completion in calls of `budget` units; returns the calls.
int run_to_end(terrain* t, int budget)
{
    int calls = 1;
    while (!terrain_lod_compute(t, budget)) calls++;
    return calls;
}

}  // namespace

TEST(Lod, FlatGroundGivesHalfDiagonalsAndCompletesInOneCall)
{
    terrain* t = testutil::make_terrain(7, 2.0f, [](int, int) { return 5.0f; });
    EXPECT_EQ(t->lod_done, 1);
    EXPECT_EQ(terrain_lod_compute(t, terrain_lod_unlimited), 1);
    const int n = t->size_log2;
    for (int level = 0; level <= n; level++) {
        const float v = (float)(0.7071067811865476 * t->extent) * std::ldexp(1.0f, -level);
        for (int k = 0; k < (1 << level); k++)
            for (int j = 0; j < (1 << level); j++) {
                const float value = t->lod_error[node_index(level, j, k)];
                ASSERT_GE(value, v * v);
                if (level == n) {
                    ASSERT_FLOAT_EQ(value, v * v);
                }
                // Every node is at least as large as its children.
                if (level < n) {
                    for (int c = 0; c < 4; c++)
                        ASSERT_GE(value, t->lod_error[node_index(level + 1, 2 * j + c % 2, 2 * k + c / 2)]);
                }
            }
    }
}

TEST(Lod, RaisedCentreSampleGivesItsNodeAnError)
{
    runtime_settings.detail = 0.02f;
    // Sample (3, 5): both odd, the centre of finest node (1, 2), on its diagonal.
    terrain* t = testutil::make_terrain(7, 2.0f, [](int i, int j) { return i == 3 && j == 5 ? 1.0f : 0.0f; });
    const int n = t->size_log2;
    const float v = (float)(0.7071067811865476 * t->extent) * std::ldexp(1.0f, -n);
    const float expected = (1.0f / 0.02f + v) * (1.0f / 0.02f + v);
    const float finest = t->lod_error[node_index(n, 1, 2)];
    EXPECT_FLOAT_EQ(finest, expected);
    EXPECT_FLOAT_EQ(t->lod_error[node_index(n, 2, 2)], v * v);  // untouched neighbour
    int j = 1, k = 2;
    for (int level = n - 1; level >= 0; level--) {
        j /= 2;
        k /= 2;
        EXPECT_GE(t->lod_error[node_index(level, j, k)], finest) << level;
    }
}

TEST(Lod, SmallBudgetsGiveTheSameThresholdsAsOneRun)
{
    terrain* t = testutil::make_terrain(8, 1.5f, rough);
    const std::vector<float> reference = thresholds(t);
    for (int budget : {1, 37, 1000, 8000}) {
        t->lod_generation++;
        int calls = run_to_end(t, budget);
        EXPECT_GT(calls, budget < 8000 ? 100 : 1) << budget;
        ASSERT_EQ(0, memcmp(thresholds(t).data(), reference.data(), reference.size() * sizeof(float))) << budget;
        EXPECT_EQ(t->lod_done, t->lod_generation);
        EXPECT_EQ(terrain_lod_compute(t, 1), 1);  // up to date: returns at once
    }
}

TEST(Lod, FrameBudgetOnALargeTerrainSuspends)
{
    terrain* t = testutil::make_terrain(10, 1.0f, rough);
    t->lod_generation++;
    EXPECT_EQ(terrain_lod_compute(t, terrain_lod_frame_budget), 0);
    EXPECT_LT(t->lod_done, 0);
}

TEST(Lod, ChangeDuringARunFinishesOldThenRunsAgain)
{
    terrain* t = testutil::make_terrain(8, 1.5f, rough);
    t->lod_generation++;  // generation 2: start a run
    const int started = t->lod_generation;
    EXPECT_EQ(terrain_lod_compute(t, 5000), 0);
    terrain_deform(t, 100.0f, 120.0f, 9.0f, 2.5f);  // generation 3 during the run
    EXPECT_EQ(t->lod_generation, started + 1);
    // The run started at generation 2 ends at generation 2, measured on heights
    // that changed under it.
    run_to_end(t, 5000);
    EXPECT_EQ(t->lod_done, started);
    // The next call starts a new run; it ends equal to an unlimited run on the
    // new heights.
    EXPECT_EQ(terrain_lod_compute(t, 5000), 0);
    run_to_end(t, 5000);
    EXPECT_EQ(t->lod_done, started + 1);
    const std::vector<float> metered = thresholds(t);
    t->lod_generation++;
    EXPECT_EQ(terrain_lod_compute(t, terrain_lod_unlimited), 1);
    EXPECT_EQ(0, memcmp(metered.data(), t->lod_error, metered.size() * sizeof(float)));
}

TEST(Deform, FallOffLockAndRelitRectangle)
{
    terrain* t = testutil::make_terrain(7, 2.0f, [](int, int) { return 0.0f; });
    t->render_path = terrain_path_software;
    const int generation = t->lod_generation;
    terrain_deform(t, 20.0f, 20.0f, 4.0f, 1.0f);  // sample (10, 10), radius 2 cells
    auto h = [&](int i, int j) { return t->heights[i + j * t->samples]; };
    EXPECT_FLOAT_EQ(h(10, 10), 1.0f);
    EXPECT_FLOAT_EQ(h(11, 10), 0.5f);
    EXPECT_FLOAT_EQ(h(10, 9), 0.5f);
    EXPECT_FLOAT_EQ(h(12, 10), 0.0f);
    EXPECT_FLOAT_EQ(h(8, 10), 0.0f);  // outside the visited rows and columns 9..12
    EXPECT_EQ(t->modified, 1);
    EXPECT_FLOAT_EQ(t->max_height, 1.0f);
    EXPECT_EQ(t->lod_generation, generation + 1);

    // Amount 0: nothing at all.
    terrain_deform(t, 20.0f, 20.0f, 4.0f, 0.0f);
    EXPECT_EQ(t->lod_generation, generation + 1);

    // Locked: heights and the modified flag stay, the generation still moves.
    t->modified = 0;
    t->edit_lock = 1;
    terrain_deform(t, 40.0f, 40.0f, 4.0f, 3.0f);
    EXPECT_FLOAT_EQ(h(20, 20), 0.0f);
    EXPECT_EQ(t->modified, 0);
    EXPECT_EQ(t->lod_generation, generation + 2);

    // Over the border only the samples inside change; nothing that is not finite
    // reaches the heights.
    t->edit_lock = 0;
    terrain_deform(t, 0.0f, 0.0f, 6.0f, 1.0f);
    EXPECT_FLOAT_EQ(h(0, 0), 1.0f);
    terrain_deform(t, NAN, 10.0f, 4.0f, 1.0f);
    terrain_deform(t, 10.0f, 10.0f, INFINITY, 1.0f);
    for (int i = 0; i < t->samples * t->samples; i++) ASSERT_TRUE(std::isfinite(t->heights[i]));
}

TEST(Upkeep, NormalsAndShading)
{
    terrain* t = testutil::make_terrain(7, 2.0f, [](int i, int) { return (float)i * 2.0f; });  // rises 1 ft per ft in x
    float n[3];
    terrain_normal_at(t, 31.0f, 17.0f, n);
    EXPECT_FLOAT_EQ(n[0], -4.0f);
    EXPECT_FLOAT_EQ(n[1], 4.0f);
    EXPECT_FLOAT_EQ(n[2], 0.0f);
    terrain_vertex_normal(t, 40, 40, n);
    EXPECT_NEAR(n[0], -std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(n[1], std::sqrt(0.5f), 1e-6);

    terrain* flat = testutil::make_terrain(7, 2.0f, [](int, int) { return 3.0f; });
    terrain_normal_at(flat, 31.0f, 17.0f, n);
    EXPECT_FLOAT_EQ(n[0], 0.0f);
    EXPECT_FLOAT_EQ(n[1], 4.0f);
    // At a border sample the missing neighbours repeat the border height.
    terrain_vertex_normal(flat, 0, 0, n);
    EXPECT_FLOAT_EQ(n[1], 1.0f);

    // Straight-down sun on flat ground: shading 255*0.5*(1*1 + 0.5) clamps to 191.
    track_light = track_lighting_defaults;
    track_light.sun_vector[0] = track_light.sun_vector[2] = 0;
    flat->shadow[5 + 5 * flat->samples] = 255;
    terrain_relight_rect(flat, -3, -3, 10, 10);
    EXPECT_EQ(flat->shading[(7 + 7 * flat->samples) * 3], 191);
    EXPECT_EQ(flat->shading[(5 + 5 * flat->samples) * 3], 63);  // full shadow: ambient only
}

TEST(Upkeep, DirtyMarks)
{
    terrain* t = testutil::make_terrain(9, 1.0f, [](int, int) { return 0.0f; });
    // Path 2: low-detail bits, clamped to the grid of textures.
    t->render_path = terrain_path_copy;
    t->low_detail_count = ((2 << 9) / 128 + 2) / 3;
    const int count = t->low_detail_count;
    std::vector<uint8_t> bits((count * count + 7) / 8, 0);
    t->low_detail_dirty = bits.data();
    terrain_mark_textures_dirty(t, -500, 0, 100000, 10);
    for (int tx = 0; tx < count; tx++) EXPECT_TRUE(bits[tx >> 3] & (1 << (tx & 7))) << tx;
    EXPECT_FALSE(bits[count >> 3] & (1 << (count & 7)));
    t->low_detail_dirty = nullptr;

    // Path 1: blocks keep their first stamp; window slots near the camera.
    t->render_path = terrain_path_software;
    const int blocks = 8;  // 2^(n-6)
    for (int i = 0; i < blocks * blocks; i++) t->block_dirty[i] = 0;
    t->frame_stamp = 5;
    t->camera_cell_x = t->camera_cell_z = 300;
    terrain_mark_textures_dirty(t, 130, 130, 140, 140);
    EXPECT_EQ(t->block_dirty[1 + 1 * blocks], 5);
    EXPECT_EQ(t->block_dirty[0], 0);
    t->frame_stamp = 9;
    terrain_mark_textures_dirty(t, 130, 130, 140, 140);
    EXPECT_EQ(t->block_dirty[1 + 1 * blocks], 5);
    // Level 5 windows cover 64 samples each from window origin 3 (= ((300-32)>>6)-1):
    // samples 192.., so the rectangle above hits none of them, one at 300 does.
    EXPECT_EQ(t->window_dirty[5][0][0], 0);
    terrain_mark_textures_dirty(t, 300, 300, 300, 300);
    EXPECT_NE(t->window_dirty[5][1][1], 0);
}
