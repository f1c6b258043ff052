// Decal bins: entering, removing and renumbering decals keeps every bin exactly
// the ascending indices whose box covers it; rectangle queries against a
// brute-force walk over the same bins; the dirty marks a decal leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "shell/settings.h"
#include "support/terrain_fixture.h"
#include "terrain/decal.h"
#include "terrain/terrain.h"

namespace {

constexpr int bins = terrain_decal_bin_side;

// A 128-tile terrain of 2 ft cells (512 ft a side, 64 ft a bin) with empty
// decal lists, as a track with a "decals" file has them.
terrain* decal_terrain()
{
    terrain* t = testutil::make_terrain(7, 2.0f, [](int, int) { return 0.0f; });
    grow_array_init(&t->decals, (int)sizeof(terrain_decal), 16);
    grow_array_init(&t->decal_query[0], (int)sizeof(int), 16);
    grow_array_init(&t->decal_query[1], (int)sizeof(int), 16);
    for (auto& row : t->decal_bins)
        for (grow_array& bin : row) grow_array_init(&bin, (int)sizeof(int), 16);
    return t;
}

terrain_decal make_decal(float x, float z, float angle, float size, float aspect)
{
    terrain_decal d{};
    d.x = x;
    d.z = z;
    d.angle = angle;
    d.size = size;
    d.aspect = aspect;
    d.sin_angle = std::sin(angle);
    d.cos_angle = std::cos(angle);
    return d;
}

terrain_decal random_decal(std::mt19937& rng)
{
    // Centres up to 200 ft beyond every edge, some decals larger than a bin.
    std::uniform_real_distribution<float> pos(-200.0f, 712.0f), size(0.5f, 150.0f), aspect(0.1f, 3.0f),
        angle(-7.0f, 7.0f);
    return make_decal(pos(rng), pos(rng), angle(rng), size(rng), aspect(rng));
}

// The bin of a coordinate, written from the rule: clamp(floor(c / extent * 8), 0, 7).
int bin_of(const terrain* t, float c)
{
    const float b = std::floor(c / t->extent * 8.0f);
    return b < 0 ? 0 : b > 7 ? 7 : (int)b;
}

struct bin_box {
    int x0, z0, x1, z1;
};

bin_box decal_bins(const terrain* t, const terrain_decal& d)
{
    const float hx = std::fabs(d.sin_angle * d.size / 2) + std::fabs(d.cos_angle * d.aspect * d.size / 2);
    const float hz = std::fabs(d.cos_angle * d.size / 2) + std::fabs(d.sin_angle * d.aspect * d.size / 2);
    return {bin_of(t, d.x - hx), bin_of(t, d.z - hz), bin_of(t, d.x + hx), bin_of(t, d.z + hz)};
}

std::vector<int> as_vector(const grow_array* list)
{
    const int* items = static_cast<const int*>(list->items);
    return std::vector<int>(items, items + list->count);
}

// Every bin holds exactly the ascending indices of the decals covering it.
void expect_bins_match(terrain* t)
{
    for (int bz = 0; bz < bins; bz++)
        for (int bx = 0; bx < bins; bx++) {
            std::vector<int> expected;
            for (int i = 0; i < t->decals.count; i++) {
                const bin_box b = decal_bins(t, *grow_array_at<terrain_decal>(&t->decals, i));
                if (bx >= b.x0 && bx <= b.x1 && bz >= b.z0 && bz <= b.z1) expected.push_back(i);
            }
            ASSERT_EQ(as_vector(&t->decal_bins[bz][bx]), expected) << "bin " << bx << "," << bz;
        }
}

void insert_decal(terrain* t, int at, const terrain_decal& d)
{
    ASSERT_EQ(grow_array_append(&t->decals, &d), 1);
    terrain_decal* items = grow_array_at<terrain_decal>(&t->decals, 0);
    std::rotate(items + at, items + t->decals.count - 1, items + t->decals.count);
    terrain_decal_renumber(t, at, +1);
    terrain_decal_add(t, at);
}

void delete_decal(terrain* t, int at)
{
    terrain_decal_remove(t, at);
    terrain_decal* items = grow_array_at<terrain_decal>(&t->decals, 0);
    std::rotate(items + at, items + at + 1, items + t->decals.count);
    t->decals.count--;
    terrain_decal_renumber(t, at, -1);
}

}  // namespace

TEST(DecalBins, EditsKeepEveryBinExactAndAscending)
{
    terrain* t = decal_terrain();
    std::mt19937 rng(7);
    for (int i = 0; i < 40; i++) {
        const terrain_decal d = random_decal(rng);
        grow_array_append(&t->decals, &d);
        terrain_decal_add(t, i);
    }
    expect_bins_match(t);

    // Insertions (also at 0 and at the end), deletions and moves in the callers'
    // order; the bins must follow after every step.
    for (int step = 0; step < 300; step++) {
        const int count = t->decals.count;
        const int op = (int)(rng() % 3);
        if (op == 0 || count < 2) {
            const int at = step % 7 == 0 ? 0 : (int)(rng() % (unsigned)(count + 1));
            insert_decal(t, at, random_decal(rng));
        } else if (op == 1) {
            delete_decal(t, (int)(rng() % (unsigned)count));
        } else {
            const int at = (int)(rng() % (unsigned)count);
            terrain_decal_remove(t, at);
            *grow_array_at<terrain_decal>(&t->decals, at) = random_decal(rng);
            terrain_decal_add(t, at);
        }
        expect_bins_match(t);
        if (HasFatalFailure()) return;
    }

    // Rebuilding from scratch gives the same bins.
    for (auto& row : t->decal_bins)
        for (grow_array& bin : row) bin.count = 0;
    terrain_decal_rebuild_bins(t);
    expect_bins_match(t);
}

TEST(DecalBins, RemovingThreeOfFiveLeavesTheFormerFourAsThree)
{
    terrain* t = decal_terrain();
    // One decal per bin column along the first bin row.
    for (int i = 0; i < 5; i++) {
        const terrain_decal d = make_decal(32.0f + 64.0f * (float)i, 32.0f, 0, 10, 1);
        grow_array_append(&t->decals, &d);
        terrain_decal_add(t, i);
    }
    delete_decal(t, 3);
    EXPECT_EQ(as_vector(&t->decal_bins[0][3]), std::vector<int>{});
    EXPECT_EQ(as_vector(&t->decal_bins[0][4]), std::vector<int>{3});
    EXPECT_EQ(as_vector(&t->decal_bins[0][2]), std::vector<int>{2});
}

TEST(DecalQuery, ReturnsTheDecalsOfTheOverlappedBinsAsABruteForceWalk)
{
    terrain* t = decal_terrain();
    std::mt19937 rng(11);
    for (int i = 0; i < 60; i++) {
        const terrain_decal d = random_decal(rng);
        grow_array_append(&t->decals, &d);
        terrain_decal_add(t, i);
    }
    std::uniform_real_distribution<float> pos(-100.0f, 612.0f);
    for (int q = 0; q < 500; q++) {
        const float x0 = pos(rng), z0 = pos(rng), x1 = pos(rng), z1 = pos(rng);
        const int bx0 = bin_of(t, x0), bz0 = bin_of(t, z0), bx1 = bin_of(t, x1), bz1 = bin_of(t, z1);
        // A far bin before the near one (a reversed rectangle) covers no bin.
        std::vector<int> expected;
        for (int i = 0; i < t->decals.count; i++) {
            const bin_box b = decal_bins(t, *grow_array_at<terrain_decal>(&t->decals, i));
            const bool x_overlap = std::max(b.x0, bx0) <= std::min(b.x1, bx1);
            const bool z_overlap = std::max(b.z0, bz0) <= std::min(b.z1, bz1);
            if (x_overlap && z_overlap) expected.push_back(i);
        }
        const grow_array* got = terrain_decal_query(t, x0, z0, x1, z1);
        ASSERT_EQ(as_vector(got), expected) << x0 << " " << z0 << " " << x1 << " " << z1;
        // Inside one bin the answer is that bin's own list.
        if (bx0 == bx1 && bz0 == bz1) {
            EXPECT_EQ(got, &t->decal_bins[bz0][bx0]);
        }
    }
}

TEST(DecalQuery, CrossingABinBorderListsTheDecalOnceAndReversedRectanglesAreEmpty)
{
    terrain* t = decal_terrain();
    const terrain_decal a = make_decal(64.0f, 30.0f, 0, 10, 1);  // over the border of bins 0 and 1
    const terrain_decal b = make_decal(300.0f, 300.0f, 0, 10, 1);
    grow_array_append(&t->decals, &a);
    terrain_decal_add(t, 0);
    grow_array_append(&t->decals, &b);
    terrain_decal_add(t, 1);
    EXPECT_EQ(as_vector(&t->decal_bins[0][0]), std::vector<int>{0});
    EXPECT_EQ(as_vector(&t->decal_bins[0][1]), std::vector<int>{0});
    EXPECT_EQ(as_vector(terrain_decal_query(t, 0, 0, 127, 63)), std::vector<int>{0});
    // A single-bin query lists the bin's decals even where the rectangle misses them.
    EXPECT_EQ(as_vector(terrain_decal_query(t, 260, 260, 261, 261)), std::vector<int>{1});
    EXPECT_EQ(as_vector(terrain_decal_query(t, 127, 0, 0, 63)), std::vector<int>{});
    EXPECT_EQ(as_vector(terrain_decal_query(t, 0, 100, 127, 0)), std::vector<int>{});
    // Reversed inside one bin row it still covers the columns between.
    EXPECT_EQ(as_vector(terrain_decal_query(t, 0, 63, 127, 0)), std::vector<int>{0});
}

TEST(DecalMarks, MarkBlocksAndWindowsUnderTheDecalKeepingEarlierStamps)
{
    // 128 tiles of 1 ft cells: 2 x 2 blocks of 128 samples. The camera is unset,
    // so every window sits at the map's corner: level-L slot (j, i) covers samples
    // [i * 2^(L+1), (i + 1) * 2^(L+1)] by the same with j in z.
    terrain* t = testutil::make_terrain(7, 1.0f, [](int, int) { return 0.0f; });
    grow_array_init(&t->decals, (int)sizeof(terrain_decal), 16);
    struct {
        int detail;
        float x, z, size;
        int blocks[4];  // marks of blocks (0,0), (1,0), (0,1), (1,1)
        int level0[4];  // marks of level-0 slots (0,0) .. (0,3)
        int coarser;    // levels 1 .. 5 whose slot (0,0) is marked
    } cases[] = {
        // Samples 3..5: block 0 and level-0 slots 1 and 2 (sample 4 is their shared edge).
        {0, 4.0f, 1.0f, 2.0f, {9, 0, 0, 0}, {0, 9, 9, 0}, 5},
        // Beyond the left edge: the border block, no window.
        {0, -40.0f, 1.0f, 2.0f, {9, 0, 0, 0}, {0, 0, 0, 0}, 0},
        // Across the block border in x and z, away from the corner slots.
        {0, 128.0f, 128.0f, 4.0f, {9, 9, 9, 9}, {0, 0, 0, 0}, 0},
        // Finest window level 3: levels 0 to 2 stay clear.
        {3, 4.0f, 1.0f, 2.0f, {9, 0, 0, 0}, {0, 0, 0, 0}, 3},
        // Finest window level above 5: blocks only.
        {6, 4.0f, 1.0f, 2.0f, {9, 0, 0, 0}, {0, 0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        runtime_settings.ground_texture_detail = c.detail;
        std::fill(t->block_dirty, t->block_dirty + 4, 0);
        memset(t->window_dirty, 0, sizeof t->window_dirty);
        t->frame_stamp = 9;
        const terrain_decal d = make_decal(c.x, c.z, 0, c.size, 1);
        t->decals.count = 0;
        grow_array_append(&t->decals, &d);
        terrain_decal_mark_dirty(t, 0);
        for (int b = 0; b < 4; b++) EXPECT_EQ(t->block_dirty[b], c.blocks[b]) << c.x << " block " << b;
        for (int i = 0; i < 4; i++) EXPECT_EQ(t->window_dirty[0][0][i], c.level0[i]) << c.x << " slot " << i;
        int marked = 0;
        for (int level = 1; level <= 5; level++) marked += t->window_dirty[level][0][0] == 9;
        EXPECT_EQ(marked, c.coarser) << c.x;
        // A second mark at a later frame keeps the first stamps.
        t->frame_stamp = 10;
        terrain_decal_mark_dirty(t, 0);
        for (int b = 0; b < 4; b++) EXPECT_EQ(t->block_dirty[b], c.blocks[b]);
        for (int i = 0; i < 4; i++) EXPECT_EQ(t->window_dirty[0][0][i], c.level0[i]);
    }
    runtime_settings.ground_texture_detail = 0;
}

TEST(DecalMarks, HugeAndNonFiniteGeometryLandsInTheBinsItReaches)
{
    // The conversions to bins and samples must neither overflow nor lose the
    // decal: NaN counts as 0, infinities and huge values as far beyond the edge.
    terrain* t = decal_terrain();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const terrain_decal decals[] = {
        make_decal(256, 256, 0.3f, 1e38f, 1e38f),      // covers the whole map
        make_decal(nan, nan, nan, nan, nan),           // a point at the corner
        make_decal(inf, -inf, inf, inf, -inf),         // far right, far up: one border bin
        make_decal(3e38f, 100, 0, 2e38f, 1),           // far right, its box's right edge past the float range
        make_decal(-1e38f, 100, 0, 1e30f, 1),          // far left, long in z
        make_decal(100, 100, 0.3f, 1e-38f, 1e-38f),    // vanishingly small
    };
    std::fill(t->block_dirty, t->block_dirty + 4, 0);
    t->frame_stamp = 3;
    const int count = (int)(sizeof decals / sizeof decals[0]);
    for (int i = 0; i < count; i++) {
        grow_array_append(&t->decals, &decals[i]);
        terrain_decal_add(t, i);
    }
    for (int b = 0; b < 4; b++) EXPECT_EQ(t->block_dirty[b], 3) << b;
    for (int bz = 0; bz < bins; bz++)
        for (int bx = 0; bx < bins; bx++) {
            std::vector<int> expected = {0};
            if (bx == 0 && bz == 0) expected.push_back(1);
            if (bx == 7 && bz == 0) expected.push_back(2);
            if (bx == 7) expected.push_back(3);  // the right border column, every row
            if (bx == 0) expected.push_back(4);  // the left border column, every row
            if (bx == 1 && bz == 1) expected.push_back(5);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(as_vector(&t->decal_bins[bz][bx]), expected) << bx << "," << bz;
        }
    for (int i = count - 1; i >= 0; i--) {
        terrain_decal_remove(t, i);
        t->decals.count--;
    }
    for (auto& row : t->decal_bins)
        for (grow_array& bin : row) EXPECT_EQ(bin.count, 0);
}
