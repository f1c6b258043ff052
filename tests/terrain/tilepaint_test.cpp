// Tile painting: a painted tile's neighbours take the transition types whose
// corners match it, found by corner materials among the terrain's tile types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/terrain_fixture.h"
#include "terrain/terrain.h"
#include "terrain/tileinfo.h"
#include "terrain/tilepaint.h"

namespace {

constexpr int tiles = 128;

struct Paint : ::testing::Test {
    terrain* t = nullptr;
    std::vector<std::string> keys;

    void TearDown() override { terrain_free(terrain_current); }
    // A terrain of grass (type 0) with these tile type keys and their codes.
    void make(const std::vector<std::string>& names)
    {
        t = testutil::make_terrain(7, 1, [](int, int) { return 0.0f; });
        keys = names;
        for (size_t i = 0; i < names.size(); i++) terrain_tile_defaults(t, (int)i, 0);
        t->tile_count = (int)names.size();
        std::vector<const char*> k;
        for (const std::string& name : keys) k.push_back(name.c_str());
        terrain_set_tile_codes(t, k.data());
    }
    // Grass, dirt, rock and every grass-to-dirt transition (types 3 ... 16 for
    // corner bits 0001 ... 1110, then the full 1111 as type 17).
    void make_grass_and_dirt()
    {
        std::vector<std::string> names = {"grass.png", "dirt.png", "rock.png"};
        for (int bits = 1; bits < 16; bits++) {
            std::string b;
            for (int k = 3; k >= 0; k--) b += (bits >> k & 1) ? '1' : '0';
            names.push_back("grass-dirt-" + b + ".png");
        }
        make(names);
    }
    int at(int x, int z) const { return t->tilemap[x + z * tiles]; }
    std::string key_at(int x, int z) const { return keys[at(x, z)]; }
};

TEST_F(Paint, NeighboursOfAPaintedTileGetTheTransitionsMatchingTheSharedCorners)
{
    make_grass_and_dirt();
    tilepaint_set_tile(t, 5, 5, 1);
    struct Case {
        int x, z;
        const char* key;
    } cases[] = {
        {5, 5, "dirt.png"},
        {4, 4, "grass-dirt-0001.png"},  // its (x + 1, z + 1) corner touches the painted tile
        {5, 4, "grass-dirt-0011.png"},
        {6, 4, "grass-dirt-0010.png"},
        {4, 5, "grass-dirt-0101.png"},
        {6, 5, "grass-dirt-1010.png"},
        {4, 6, "grass-dirt-0100.png"},
        {5, 6, "grass-dirt-1100.png"},
        {6, 6, "grass-dirt-1000.png"},
        {7, 5, "grass.png"},
        {3, 3, "grass.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(key_at(c.x, c.z), c.key) << c.x << ", " << c.z;

    // A second dirt tile next to it: shared corners add up, and the painted
    // tile itself, all dirt, becomes the first all-dirt type (plain dirt, not
    // the grass-dirt-1111 transition after it).
    tilepaint_set_tile(t, 6, 5, 1);
    EXPECT_EQ(key_at(5, 5), "dirt.png");
    EXPECT_EQ(key_at(6, 5), "dirt.png");
    EXPECT_EQ(key_at(6, 4), "grass-dirt-0011.png");
    EXPECT_EQ(key_at(5, 4), "grass-dirt-0011.png");
    EXPECT_EQ(key_at(7, 5), "grass-dirt-1010.png");
    EXPECT_EQ(key_at(6, 6), "grass-dirt-1100.png");

    // Painting grass back over the first one turns every corner it shares back
    // to grass, also the corner points it shares with the second dirt tile.
    tilepaint_set_tile(t, 5, 5, 0);
    EXPECT_EQ(key_at(4, 4), "grass.png");
    EXPECT_EQ(key_at(5, 4), "grass.png");
    EXPECT_EQ(key_at(6, 5), "grass-dirt-0101.png");
    EXPECT_EQ(key_at(6, 4), "grass-dirt-0001.png");
}

TEST_F(Paint, MaterialsMatchWhicheverWayATransitionIsNamed)
{
    // Only a dirt-to-grass transition exists: three grass corners and one dirt
    // corner are its corners with bits 1110 (set bits are its B, grass).
    make({"grass.png", "dirt.png", "dirt-grass-1110.png"});
    tilepaint_set_tile(t, 5, 5, 1);
    EXPECT_EQ(at(4, 4), 2);
    // Neighbours without a matching type keep theirs.
    EXPECT_EQ(at(5, 4), 0);
    EXPECT_EQ(at(6, 6), 0);
}

TEST_F(Paint, TilesAtAndBeyondTheMapEdge)
{
    make_grass_and_dirt();
    // A corner tile: neighbours outside the map are skipped.
    tilepaint_set_tile(t, 0, 0, 1);
    EXPECT_EQ(key_at(0, 0), "dirt.png");
    EXPECT_EQ(key_at(1, 1), "grass-dirt-1000.png");
    EXPECT_EQ(key_at(0, 1), "grass-dirt-1100.png");
    // Outside the map only the neighbours inside change.
    tilepaint_set_tile(t, tiles, tiles, 1);
    EXPECT_EQ(key_at(tiles - 1, tiles - 1), "grass-dirt-0001.png");
    tilepaint_set_tile(t, -1, 5, 1);
    EXPECT_EQ(key_at(0, 5), "grass-dirt-1010.png");
    EXPECT_EQ(key_at(0, 4), "grass-dirt-0010.png");
    // find_kind outside the map reads the nearest tile and writes nothing.
    tilepaint_find_kind(t, -3, 40, 1, 15);
    EXPECT_EQ(key_at(0, 40), "grass.png");
}

TEST_F(Paint, PaintingWhatATileAlreadyHasOrATypeThatDoesNotExistChangesNothing)
{
    make_grass_and_dirt();
    t->tilemap[5 + 5 * tiles] = 1;  // dirt put there without fitting the neighbours
    tilepaint_set_tile(t, 5, 5, 1);
    EXPECT_EQ(key_at(4, 4), "grass.png");
    EXPECT_EQ(key_at(5, 4), "grass.png");
    const std::vector<uint8_t> before(t->tilemap, t->tilemap + tiles * tiles);
    tilepaint_set_tile(t, 8, 8, 18);
    tilepaint_set_tile(t, 8, 8, -1);
    EXPECT_EQ(std::vector<uint8_t>(t->tilemap, t->tilemap + tiles * tiles), before);
}

}  // namespace
