// The terrain record: its empty state, the fill step from memory and teardown.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "shell/settings.h"
#include "terrain/terrain.h"

// Checks how the shared terrain_current record goes from empty to filled and back. Tile types go
// in first, since a fill is refused without them; then terrain_fill builds the arrays from a
// terrain_source in memory, and terrain_free returns the record to the state expect_empty
// describes. All the tests use that one global record, so a test that fills it also frees it.
static void expect_empty(const terrain* t)
{
    EXPECT_EQ(t->heights, nullptr);
    EXPECT_EQ(t->lod_error, nullptr);
    EXPECT_EQ(t->lod_error_next, nullptr);
    EXPECT_EQ(t->shading, nullptr);
    EXPECT_EQ(t->shadow, nullptr);
    EXPECT_EQ(t->tilemap, nullptr);
    EXPECT_EQ(t->node_split, nullptr);
    EXPECT_EQ(t->block_dirty, nullptr);
    EXPECT_EQ(t->block_colour, nullptr);
    EXPECT_EQ(t->decals.items, nullptr);
    EXPECT_EQ(t->render_path, terrain_path_none);
    EXPECT_EQ(t->texture_size, 128);
    EXPECT_EQ(t->camera_cell_x, -1000000);
    EXPECT_EQ(t->camera_cell_z, -1000000);
    EXPECT_EQ(t->modified, 0);
    EXPECT_EQ(t->edit_lock, 0);
}

// The defaults go in before the count, so every type below tile_count has its values when the fill
// runs.
static void set_tile_types(terrain* t, int count)
{
    for (int i = 0; i < count; i++) terrain_tile_defaults(t, i, 0);
    t->tile_count = count;
}

TEST(Terrain, StartsEmptyAndFreeIsSafeTwice)
{
    ASSERT_NE(terrain_current, nullptr);
    expect_empty(terrain_current);
    terrain_free(terrain_current);
    // This second call gets a record whose arrays are already null.
    terrain_free(terrain_current);
    expect_empty(terrain_current);
}

TEST(Terrain, FillBuildsTheGridAndItsArrays)
{
    terrain* t = terrain_current;
    set_tile_types(t, 12);
    runtime_settings.detail = 0.05f;
    // A map of 2^7 = 128 tiles a side has two cells per tile and a closing edge sample: 2 * 128 +
    // 1 = 257.
    const int n = 7, tiles = 128, S = 257;
    std::vector<float> heights(S * S);
    // The heights run from 0 to 96 * 0.5 = 48, the max_height given below.
    for (int i = 0; i < S * S; i++) heights[i] = (float)(i % 97) * 0.5f;
    // A short tile map with one byte past the last type.
    std::vector<uint8_t> tilemap = {3, 200, 11, 12};
    std::vector<uint8_t> shadow(S * S, 7);

    terrain_source source{};
    source.size_log2 = n;
    source.cell = 2.5f;
    source.min_height = 0;
    source.max_height = 48;
    source.heights = heights.data();
    source.tilemap = tilemap.data();
    source.tilemap_size = (int)tilemap.size();
    source.shadow = shadow.data();
    // The loader reads the tile types (and their textures) before the fill.
    t->tile_textures[3] = 77;
    ASSERT_EQ(terrain_fill(t, &source), 1);
    EXPECT_EQ(t->tile_textures[3], 77);
    EXPECT_EQ(t->tile_count, 12);

    EXPECT_EQ(t->size_log2, n);
    EXPECT_EQ(t->samples, S);
    EXPECT_FLOAT_EQ(t->cell, 2.5f);
    // A tile spans two cells, 2 * 2.5 = 5, and the map 128 * 5 = 640.
    EXPECT_FLOAT_EQ(t->tile_size, 5.0f);
    EXPECT_FLOAT_EQ(t->extent, 640.0f);
    EXPECT_FLOAT_EQ(t->max_height, 48);
    EXPECT_FLOAT_EQ(t->detail, 0.05f);
    EXPECT_EQ(t->lod_generation, 1);
    EXPECT_EQ(t->lod_level, n);
    EXPECT_EQ(t->render_path, terrain_path_none);
    EXPECT_EQ(t->heights[S * S - 1], heights[S * S - 1]);
    EXPECT_EQ(t->heights[1234], heights[1234]);
    EXPECT_EQ(t->shading[0], 128);
    // Shading takes three bytes per sample, so this is its last byte.
    EXPECT_EQ(t->shading[S * S * 3 - 1], 128);
    EXPECT_EQ(t->shadow[S * S - 1], 7);
    // Tiles past the last type clamp to it; tiles the map does not give are 0.
    EXPECT_EQ(t->tilemap[0], 3);
    // With 12 types the last index is 11, so the bytes 200 and 12 both become 11, while 11 itself
    // is kept.
    EXPECT_EQ(t->tilemap[1], 11);
    EXPECT_EQ(t->tilemap[2], 11);
    EXPECT_EQ(t->tilemap[3], 11);
    EXPECT_EQ(t->tilemap[4], 0);
    EXPECT_EQ(t->tilemap[tiles * tiles - 1], 0);
    // 2 x 2 block textures, none drawn yet.
    for (int i = 0; i < 4; i++) EXPECT_EQ(t->block_dirty[i], -1);
    EXPECT_NE(t->lod_error, nullptr);
    EXPECT_NE(t->lod_error_next, nullptr);
    EXPECT_NE(t->node_split, nullptr);

    terrain_free(t);
    expect_empty(t);
}

TEST(Terrain, FillWithoutHeightsIsFlatAtTheLowestHeight)
{
    terrain* t = terrain_current;
    set_tile_types(t, 1);
    terrain_source source{};
    source.size_log2 = 7;
    source.cell = 1;
    source.min_height = -3;
    source.max_height = 10;
    ASSERT_EQ(terrain_fill(t, &source), 1);
    // The first sample, one inside and the last stand for the whole grid.
    for (int i : {0, 1000, 257 * 257 - 1}) EXPECT_EQ(t->heights[i], -3.0f);
    EXPECT_EQ(t->tilemap[0], 0);
    EXPECT_EQ(t->shadow[0], 0);
    terrain_free(t);
}

TEST(Terrain, BadHeadersAndMissingTileTypesAreRefused)
{
    terrain* t = terrain_current;
    // Each row breaks one rule. At size 6 the four level-5 slots of 32 tiles need 128 tiles where
    // the map has 64. At size 14 there are 32769 * 32769 samples, and three shading bytes for each
    // pass the int range. A cell of 1e37 makes the extent 1.28e38 * 2, which still has to fit a
    // float.
    struct {
        int n;
        float cell, lo, hi;
        int tile_types;
    } cases[] = {
        {6, 1, 0, 1, 1},          // level-5 windows would reach past the map
        {14, 1, 0, 1, 1},         // sample indices past int
        {-1, 1, 0, 1, 1},
        {7, 0, 0, 1, 1},
        {7, -2, 0, 1, 1},
        {7, NAN, 0, 1, 1},
        {7, INFINITY, 0, 1, 1},
        {7, 1e37f, 0, 1, 1},      // extent not finite
        {7, 1, NAN, 1, 1},
        {7, 1, 0, INFINITY, 1},
        {7, 1, 5, 1, 1},          // lowest above highest
        {7, 1, 0, 1, 0},          // no tile types
    };
    for (const auto& c : cases) {
        set_tile_types(t, c.tile_types > 0 ? c.tile_types : 1);
        // The count is set apart from the defaults so that the last row can have type 0 filled in
        // and still report no types.
        t->tile_count = c.tile_types;
        terrain_source source{};
        source.size_log2 = c.n;
        source.cell = c.cell;
        source.min_height = c.lo;
        source.max_height = c.hi;
        EXPECT_EQ(terrain_fill(t, &source), 0) << c.n << " " << c.cell << " " << c.lo << " " << c.hi;
        expect_empty(t);
    }
}

TEST(Terrain, RefillLeavesNothingBehind)
{
    // Run under LeakSanitizer: fills and frees leave no allocation.
    terrain* t = terrain_current;
    // Set once for both rounds: the second round's fill is accepted only if terrain_free leaves
    // the tile count alone.
    set_tile_types(t, 2);
    for (int round = 0; round < 2; round++) {
        terrain_source source{};
        source.size_log2 = 7;
        source.cell = 1;
        source.max_height = 1;
        ASSERT_EQ(terrain_fill(t, &source), 1);
        // Filling a filled record replaces its arrays.
        source.size_log2 = 8 + round;
        ASSERT_EQ(terrain_fill(t, &source), 1);
        // Size 8 gives 2 * 256 + 1 = 513 samples a side, and size 9 in the second round gives
        // 1025.
        EXPECT_EQ(t->samples, 513 + 512 * round);
        terrain_free(t);
        expect_empty(t);
    }
}

TEST(Terrain, TileDefaults)
{
    terrain* t = terrain_current;
    terrain_tile_defaults(t, 5, 42);
    EXPECT_EQ(t->friction_speed[5][0], 1);
    EXPECT_EQ(t->friction_coef[5][0], 1);
    // Only the first friction point is in use; the next slot has speed 0.
    EXPECT_EQ(t->friction_speed[5][1], 0);
    EXPECT_EQ(t->roll_speed[5][0], 1);
    EXPECT_EQ(t->roll_resist[5][0][0], 5);
    EXPECT_EQ(t->roll_resist[5][0][1], 15);
    EXPECT_EQ(t->roll_speed[5][1], 0);
    EXPECT_EQ(t->roost[5][3].type, 0);
    // The texture reaches the last spray slot too, although type 0 there means no spray.
    EXPECT_EQ(t->roost[5][3].texture, 42);
    EXPECT_EQ(t->roost[5][0].fade[3], -2);
    EXPECT_FLOAT_EQ(t->erosion[5].max_slope, 0.25f);
    EXPECT_FLOAT_EQ(t->erosion[5].on_speed, 15);
    // A plain tile carries its own index as both materials, with corner bits 0: 5 * 65536 + 5 *
    // 256 = 328960.
    EXPECT_EQ(t->tile_codes[5], 5 * 65536 + 5 * 256);
}
