// The choice of drawn nodes (fixed nodes, texture windows, refinement), the crack
// check, and the ground-texture level a node is drawn with. No GL needed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "shell/settings.h"
#include "support/terrain_fixture.h"
#include "support/testutil.h"
#include "terrain/files.h"
#include "terrain/mesh.h"
#include "terrain/terrain.h"

namespace {

int node_index(int depth, int a, int b) { return ((1 << (2 * depth)) - 1) / 3 + b * (1 << depth) + a; }

bool split(const terrain* t, int depth, int a, int b)
{
    const int i = node_index(depth, a, b);
    return (t->node_split[i >> 3] >> (i & 7)) & 1;
}

// Sends the log to a file of the test's own (before anything logs).
std::string log_to_file(const testutil::temp_dir& dir)
{
    const std::string path = dir / "log.txt";
    setenv("VORL_LOGFILE", path.c_str(), 1);
    return path;
}

void place_camera(terrain* t, float x, float z)
{
    t->camera_position[0] = x;
    t->camera_position[1] = 30;
    t->camera_position[2] = z;
    t->camera_direction[0] = 1;
    t->camera_direction[1] = -0.2f;
    t->camera_direction[2] = 0.5f;
}

// Rough random ground: white noise of 6 feet over broad hills.
terrain* rough_terrain(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(0.0f, 6.0f);
    const int samples = (2 << n) + 1;
    std::vector<float> h((size_t)samples * samples);
    for (int j = 0; j < samples; j++)
        for (int i = 0; i < samples; i++)
            h[(size_t)i + (size_t)j * samples] = 60.0f * std::sin(i * 0.02f) * std::cos(j * 0.017f) + noise(random);
    return testutil::make_terrain(n, 2.0f, [&](int i, int j) { return h[(size_t)i + (size_t)j * samples]; });
}

// Ground shaped like a riding track: gentle valleys with a row of sharp jumps.
terrain* track_terrain(int n)
{
    return testutil::make_terrain(n, 2.0f, [](int i, int j) {
        const float hills = 25.0f * std::sin(i * 0.011f) + 15.0f * std::cos(j * 0.023f);
        const int ramp = (i + 3 * j) % 97;
        return hills + (ramp < 12 ? (float)ramp * 0.9f : 0.0f);
    });
}

// The generated default track's heights, filled into the record without GL;
// null when its height field cannot be read.
terrain* default_track_terrain()
{
    static testutil::temp_dir home;
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("KV_HOME", CORVALE_BINARY_DIR "/data", 1);
    terrain_height_field field{};
    if (!terrain_read_height_field("@ridevazava", &field)) return nullptr;
    const int samples = (2 << field.size_log2) + 1;
    terrain* t = testutil::make_terrain(field.size_log2, field.cell,
                                        [&](int i, int j) { return field.heights[i + j * samples]; });
    free(field.heights);
    return t;
}

}  // namespace

// Over camera positions inside, on the border of and outside the terrain, no
// node covered by its parent's fan borders a finer node drawn on its own.
TEST(Mesh, NoCracksOverManyCameraPositions)
{
    testutil::temp_dir dir;
    const std::string log = log_to_file(dir);
    struct shape {
        const char* name;
        terrain* (*make)();
    };
    const shape shapes[] = {{"default track", default_track_terrain},
                            {"rough", [] { return rough_terrain(8, 7); }},
                            {"track-like", [] { return track_terrain(8); }}};
    int positions = 0;
    for (const shape& s : shapes) {
        terrain* t = s.make();
        ASSERT_NE(t, nullptr) << s.name << " terrain cannot be read";
        const float extent = t->extent;
        std::mt19937 random(11);
        std::uniform_real_distribution<float> anywhere(-0.1f * extent, 1.1f * extent);
        std::vector<std::pair<float, float>> cameras = {
            {0, 0}, {extent, extent}, {extent * 0.5f, 0}, {0.37f, extent - 0.37f}, {-500, 200}, {1e9f, -1e9f}};
        for (int i = 0; i < 300; i++) cameras.push_back({anywhere(random), anywhere(random)});
        for (const auto& c : cameras) {
            place_camera(t, c.first, c.second);
            terrain_select_nodes(t);
            ASSERT_TRUE(split(t, 0, 0, 0));
            terrain_check_cracks(t, 0, 0, 0);
            ASSERT_EQ(testutil::read_file(log).find("Found a crack!"), std::string::npos)
                << s.name << " terrain, camera at " << c.first << ", " << c.second;
            positions++;
        }
    }
    EXPECT_EQ(positions, 3 * 306);
    terrain_free(terrain_current);
}

// The check itself: a clear node next to a split finer node is reported, once.
TEST(Mesh, CrackCheckReportsOnce)
{
    testutil::temp_dir dir;
    const std::string log = log_to_file(dir);
    terrain* t = testutil::make_terrain(7, 2.0f, [](int, int) { return 0.0f; });
    place_camera(t, 10, 10);
    terrain_select_nodes(t);
    terrain_check_cracks(t, 0, 0, 0);
    EXPECT_EQ(testutil::read_file(log).find("Found a crack!"), std::string::npos);

    // Far from the camera: depth 3 node (7, 7) is covered by its parent's fan
    // while a depth-4 node just outside its low-x edge is split.
    ASSERT_TRUE(split(t, 2, 3, 3));
    ASSERT_FALSE(split(t, 3, 7, 7));
    const int i = node_index(4, 13, 14);
    t->node_split[i >> 3] |= (uint8_t)(1u << (i & 7));
    terrain_check_cracks(t, 0, 0, 0);
    terrain_check_cracks(t, 0, 0, 0);
    const std::string text = testutil::read_file(log);
    const size_t first = text.find("Found a crack!\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("Found a crack!", first + 1), std::string::npos);
    terrain_free(t);
}

// With every threshold 0 only the fixed nodes are drawn: all of depths 0 and 1
// (larger than a block texture) and, per depth, the window around the camera.
TEST(Mesh, ZeroThresholdsDrawOnlyFixedNodes)
{
    terrain* t = testutil::make_terrain(7, 1.0f, [](int i, int j) { return (float)((i * 31 + j * 17) % 23); });
    const int nodes = ((1 << 16) - 1) / 3;
    for (int i = 0; i < nodes; i++) t->lod_error[i] = 0;
    place_camera(t, 100.5f, 30.25f);
    terrain_select_nodes(t);
    EXPECT_EQ(t->camera_cell_x, 100);
    EXPECT_EQ(t->camera_cell_z, 30);
    // Windows worked out by hand for camera cell (100, 30): x0, x1, z0, z1 per depth.
    struct rect {
        int depth, x0, x1, z0, z1;
    };
    const rect windows[] = {{0, 0, 1, 0, 1},    {1, 0, 2, 0, 2},     {2, 0, 4, 0, 4},    {3, 1, 5, 0, 4},
                            {4, 4, 8, 0, 4},    {5, 11, 15, 2, 6},   {6, 23, 27, 6, 10}, {7, 48, 52, 13, 17}};
    for (const rect& r : windows)
        for (int b = 0; b < (1 << r.depth); b++)
            for (int a = 0; a < (1 << r.depth); a++)
                ASSERT_EQ(split(t, r.depth, a, b), a >= r.x0 && a < r.x1 && b >= r.z0 && b < r.z1)
                    << "depth " << r.depth << " node " << a << ", " << b;
    terrain_free(t);
}

// A node splits when its threshold exceeds its squared horizontal distance to
// the camera (the camera's height plays no part), and only then.
TEST(Mesh, RefinementComparesThresholdWithDistance)
{
    terrain* t = testutil::make_terrain(7, 1.0f, [](int, int) { return 0.0f; });
    const int nodes = ((1 << 16) - 1) / 3;
    for (int i = 0; i < nodes; i++) t->lod_error[i] = 0;
    // Camera 300 feet up over sample (10, 20); depth-7 node (2, 10) has its
    // centre at sample (5, 21): squared distance 26.
    place_camera(t, 10, 20);
    t->camera_position[1] = 300;
    memset(t->node_split, 0, (size_t)(nodes + 7) / 8);
    for (int d = 0; d < 7; d++) t->lod_error[node_index(d, 2 >> (7 - d), 10 >> (7 - d))] = 1e9f;
    t->lod_error[node_index(7, 2, 10)] = 26.0f;
    terrain_refine_node(t, 0, 0, 0);
    EXPECT_FALSE(split(t, 7, 2, 10));
    EXPECT_TRUE(split(t, 6, 1, 5));
    t->lod_error[node_index(7, 2, 10)] = 26.01f;
    terrain_refine_node(t, 0, 0, 0);
    EXPECT_TRUE(split(t, 7, 2, 10));
    EXPECT_FALSE(split(t, 7, 3, 10));
    terrain_free(t);
}

// The finest ready window level whose texture holds the node, else the block.
TEST(Mesh, TextureLevelFallsBackToCoarserReadyTextures)
{
    terrain* t = testutil::make_terrain(7, 1.0f, [](int, int) { return 0.0f; });
    // Camera cell (100, 30): the windows start at tiles 48/13, 46/12, 44/8, 32/0,
    // 16/0 and 0/0 for levels 0 to 5 (see the fixed-node test).
    t->camera_cell_x = 100;
    t->camera_cell_z = 30;
    struct step {
        int detail;
        int not_ready_level;  // the slot of this level holding tile (50, 15) is not ready; -1 none
        int expected;
    };
    const step steps[] = {
        {0, -1, 0}, {0, 0, 1}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6},
        {2, -1, 2}, {6, -1, 6}, {-1, -1, 0},
    };
    for (const step& s : steps) {
        runtime_settings.ground_texture_detail = s.detail;
        for (auto& level : t->window_ready)
            for (auto& row : level)
                for (int& ready : row) ready = 1;
        // Levels at and below the marked one lose the slot over tile (50, 15).
        for (int level = 0; level <= s.not_ready_level; level++) {
            const int wx = terrain_window_origin(t, 100, level), wz = terrain_window_origin(t, 30, level);
            t->window_ready[level][(15 >> level) - wz][(50 >> level) - wx] = 0;
        }
        EXPECT_EQ(terrain_node_texture_level(t, 7, 50, 15), s.expected)
            << "detail " << s.detail << ", not ready up to " << s.not_ready_level;
    }
    runtime_settings.ground_texture_detail = 0;
    for (auto& level : t->window_ready)
        for (auto& row : level)
            for (int& ready : row) ready = 1;
    // A node larger than a level's texture starts at the level of its size; on
    // this small map the level-5 window spans everything; nodes larger than a
    // window texture take the block texture.
    EXPECT_EQ(terrain_node_texture_level(t, 5, 12, 3), 2);
    EXPECT_EQ(terrain_node_texture_level(t, 7, 100, 100), 5);
    EXPECT_EQ(terrain_node_texture_level(t, 1, 0, 0), 6);
    t->window_ready[5][3][3] = 0;
    EXPECT_EQ(terrain_node_texture_level(t, 7, 100, 100), 6);
    terrain_free(t);
}
