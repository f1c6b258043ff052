// The object grid: which cell a coordinate falls in, which cells a statue is
// listed in, and rebuilding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sim/object_grid.h"
#include "support/terrain_fixture.h"
#include "terrain/terrain.h"
#include "track/objects.h"
#include "track/shape.h"
#include "track/track.h"

namespace {

std::vector<int> cell_items(int row, int column)
{
    const grow_array& cell = object_grid[row * object_grid_side + column];
    const int* items = static_cast<const int*>(cell.items);  // null while the cell is empty
    return std::vector<int>(items, items + cell.count);
}

// A statue at (x, z) with a shape of that radius, or none when radius < 0.
void add_statue(float x, float z, float radius)
{
    track_statue s;
    memset(&s, 0, sizeof s);
    s.x = x;
    s.z = z;
    if (radius >= 0) {
        static std::vector<shape*> shapes;
        shape* sh = new shape{};
        sh->radius = radius;
        shapes.push_back(sh);
        s.collision_shape = sh;
    }
    grow_array_append(&track_statue_list, &s);
}

TEST(ObjectGrid, CellOfACoordinate)
{
    const struct {
        float v;
        int cell;
    } cases[] = {{128, 0}, {223, 0}, {230, 1}, {895, 7}, {-50, 0}, {5000, 7}, {512, 4}, {NAN, 0}, {INFINITY, 7},
                 {-INFINITY, 0}, {3e38f, 7}};
    for (const auto& c : cases) EXPECT_EQ(object_grid_cell(c.v, 1024.0f), c.cell) << c.v;
    EXPECT_EQ(object_grid_cell(100.0f, 0.0f), 7);  // no terrain: anything lands in a border cell
    EXPECT_EQ(object_grid_cell(0.0f, 0.0f), 0);
}

TEST(ObjectGrid, StatuesAreListedInEveryCellTheyOverlapInIndexOrder)
{
    testutil::make_terrain(7, 4.0f, [](int, int) { return 0.0f; });  // extent 1024 ft
    ASSERT_FLOAT_EQ(terrain_current->extent, 1024.0f);
    const float border = 128.0f + 96.0f;  // between columns 0 and 1 (and rows 0 and 1)
    add_statue(border, 300.0f, 2.0f);     // 0: on a column border
    add_statue(500.0f, 500.0f, -1.0f);    // 1: no collision shape
    add_statue(border, border, 2.0f);     // 2: on a corner of four cells
    add_statue(600.0f, 600.0f, 0.5f);     // 3: inside one cell
    object_grid_rebuild();

    EXPECT_EQ(cell_items(0, 0), std::vector<int>({2}));
    EXPECT_EQ(cell_items(0, 1), std::vector<int>({2}));
    EXPECT_EQ(cell_items(1, 0), std::vector<int>({0, 2}));
    EXPECT_EQ(cell_items(1, 1), std::vector<int>({0, 2}));
    const int c3 = object_grid_cell(600.0f, 1024.0f);
    EXPECT_EQ(cell_items(c3, c3), std::vector<int>({3}));
    int listed = 0;
    for (const grow_array& cell : object_grid) listed += cell.count;
    EXPECT_EQ(listed, 7);

    // Rebuilding starts from empty cells: moving a statue moves its entries.
    grow_array_at<track_statue>(&track_statue_list, 3)->x = 900.0f;
    object_grid_rebuild();
    EXPECT_TRUE(cell_items(c3, c3).empty());
    EXPECT_EQ(cell_items(c3, 7), std::vector<int>({3}));
    EXPECT_EQ(cell_items(1, 0), std::vector<int>({0, 2}));
    terrain_free(terrain_current);
}

TEST(ObjectGrid, NearbyStatuesMatchABruteForceWalk)
{
    testutil::make_terrain(7, 4.0f, [](int, int) { return 0.0f; });  // extent 1024 ft
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (float)(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 300; i++) add_statue(next() * 1200 - 100, next() * 1200 - 100, i % 17 == 0 ? -1.0f : next() * 8);
    object_grid_rebuild();
    const float extent = terrain_current->extent;
    for (int k = 0; k < 2000; k++) {
        const float x = next() * 1300 - 150, z = next() * 1300 - 150;
        // Every statue with a shape whose cell rectangle meets the rider's.
        std::vector<int> expected;
        const int c0 = object_grid_cell(x - 6, extent), c1 = object_grid_cell(x + 6, extent);
        const int r0 = object_grid_cell(z - 6, extent), r1 = object_grid_cell(z + 6, extent);
        for (int i = 0; i < track_statue_list.count; i++) {
            const track_statue* s = grow_array_at<track_statue>(&track_statue_list, i);
            if (!s->collision_shape) continue;
            const float r = s->collision_shape->radius;
            const int sc0 = object_grid_cell(s->x - r, extent), sc1 = object_grid_cell(s->x + r, extent);
            const int sr0 = object_grid_cell(s->z - r, extent), sr1 = object_grid_cell(s->z + r, extent);
            if (sc1 >= c0 && sc0 <= c1 && sr1 >= r0 && sr0 <= r1) expected.push_back(i);
        }
        const grow_array* near = object_grid_near(x, z);
        const std::vector<int> got(static_cast<const int*>(near->items),
                                   static_cast<const int*>(near->items) + near->count);
        ASSERT_EQ(got, expected) << x << " " << z;
    }
    object_grid_free_scratch();
    terrain_free(terrain_current);
}

}  // namespace
