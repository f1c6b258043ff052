// Terrains built in memory for tests.
#include "support/terrain_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "terrain/lod.h"
#include "terrain/terrain.h"

namespace testutil {

// Rebuilds the shared terrain_current in place from a height function, and checks that detail work
// metered over frames ends in the same error values as one unlimited pass.
terrain* make_terrain(int size_log2, float cell, const std::function<float(int, int)>& height)
{
    terrain* t = terrain_current;
    terrain_free(t);
    terrain_tile_defaults(t, 0, 0);
    t->tile_count = 1;
    terrain_fill_heights(t, size_log2, cell, INFINITY, -INFINITY, height);
    return t;
}

void expect_lod_catches_up(terrain* t)
{
    int frames = 0;
    while (!terrain_lod_compute(t, terrain_lod_frame_budget) || t->lod_done != t->lod_generation)
        ASSERT_LT(++frames, 2000);
    // A full quadtree has (4^(n+1) - 1) / 3 nodes: size_log2 2 gives 63 / 3 = 21, which is 1 + 4 +
    // 16.
    const int nodes = ((1 << (2 * (t->size_log2 + 1))) - 1) / 3;
    const std::vector<float> metered(t->lod_error, t->lod_error + nodes);
    t->lod_generation++;
    ASSERT_EQ(terrain_lod_compute(t, terrain_lod_unlimited), 1);
    EXPECT_EQ(std::vector<float>(t->lod_error, t->lod_error + nodes), metered);
}

}  // namespace testutil
