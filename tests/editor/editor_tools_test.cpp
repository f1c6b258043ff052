// The statue, decal and tile tools and the snapshot heights, on a terrain
// filled in memory; statues and billboards carry no names, decals have picture
// ids set directly, so nothing here needs GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <map>
#include <random>

#include "editor/tools_fixture.h"
#include "resources/mt.h"
#include "shell/level.h"
#include "terrain/height.h"
#include "terrain/tilepaint.h"

using namespace tools_fixture;

// ---- snapshot heights -------------------------------------------------------

TEST(EditorSnapshot, FullLevelIsTheTerrainsOwnSurfaceAndCoarseLevelsSplitTheirCellsTheSameWay)
{
    terrain* t = start_tools([](int i, int j) { return (float)((i * 7 + j * 13) % 23) - 11.0f; });
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-20, 540);
    for (int k = 0; k < 2000; k++) {
        const float x = pos(rng), z = pos(rng);
        EXPECT_NEAR(editor_snapshot_height_at(t, size_log2, x, z), terrain_height_at(t, x, z), 1e-4) << x << " " << z;
    }
    // A coarse cell of 2 samples: corners (e, f), (e + 2, f), (e, f + 2), (e + 2, f + 2).
    for (int j = 0; j <= 6; j++)
        for (int i = 0; i <= 6; i++) press_height(i, j) = 0;
    press_height(0, 0) = 0, press_height(2, 0) = 4, press_height(0, 2) = 8, press_height(2, 2) = 20;
    press_height(4, 0) = 2, press_height(4, 2) = 6;
    struct Case {
        int i, j;
        float h;
    } cases[] = {
        {1, 0, 2}, {1, 1, 10}, {0, 1, 4},  // cell (0, 0): even, diagonal (0, 0)-(2, 2)
        {3, 0, 3}, {3, 1, 11}, {2, 1, 12}, // cell (2, 0): odd, diagonal (4, 0)-(2, 2)
        {2, 0, 4}, {4, 2, 6},                        // corners read as they are
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(editor_snapshot_cell_height(t, size_log2 - 1, c.i, c.j), c.h) << c.i << "," << c.j;
    // Map points take the fractions: half way along the edge of cell (0, 0).
    EXPECT_FLOAT_EQ(editor_snapshot_height_at(t, size_log2 - 1, 1.0f * cell, 0), 2);
    EXPECT_FLOAT_EQ(editor_snapshot_height_at(t, size_log2 - 1, 1.5f * cell, 0.5f * cell), 7);
    // Far off the map and not finite: a border height, no overflow.
    EXPECT_TRUE(std::isfinite(editor_snapshot_height_at(t, 3, -1e30f, 1e30f)));
    EXPECT_TRUE(std::isfinite(editor_snapshot_height_at(t, size_log2, NAN, INFINITY)));
    editor_free();
}

// ---- statues ----------------------------------------------------------------

struct EditorStatues : ::testing::Test {
    terrain* t = nullptr;
    void SetUp() override
    {
        level_connect();
        t = start_tools();
        track_file_statue_start = 0;
    }
    void TearDown() override { editor_free(); }
};

TEST_F(EditorStatues, InterpolateSpreadsTheStatuesBetweenEvenlyAndNeedsOneBetween)
{
    for (float x : {0.0f, 3.0f, 100.0f, 7.0f, 40.0f}) add_statue(x + 100, 100, 0.5f);
    statue(2).z = 130;
    editor_state.selected_statue = 0;
    editor_statue_interpolate();
    for (int i = 0; i < 5; i++) {
        EXPECT_FLOAT_EQ(statue(i).x, 100 + 10.0f * (float)i) << i;
        EXPECT_FLOAT_EQ(statue(i).z, 100) << i;
        EXPECT_FLOAT_EQ(statue(i).heading, 0.5f);
    }
    EXPECT_EQ(t->modified, 1);

    // The selected statue at count - 2 has none between it and the last.
    statue(3).x = 500;
    editor_state.selected_statue = 3;
    editor_statue_interpolate();
    EXPECT_FLOAT_EQ(statue(3).x, 500);
    editor_state.selected_statue = -1;
    editor_statue_interpolate();
    EXPECT_FLOAT_EQ(statue(3).x, 500);
}

TEST_F(EditorStatues, InterpolateRefusesStatuesOfAnotherPictureAndDoesNothingUnderTheLock)
{
    for (float x : {0.0f, 3.0f, 7.0f, 40.0f}) add_statue(x + 100, 100);
    statue(3).texture = 77;
    editor_state.selected_statue = 0;
    editor_statue_interpolate();
    EXPECT_STREQ(editor_state.status_text, "Bad match for interpolate!");
    EXPECT_FLOAT_EQ(statue(1).x, 103);

    statue(3).texture = 0;
    editor_state.status_text = "OK";
    t->edit_lock = 1;
    editor_statue_interpolate();
    editor_statue_clone();
    cursor_at(103, 100);
    editor_statue_delete();
    EXPECT_FLOAT_EQ(statue(1).x, 103);
    EXPECT_EQ(track_statue_list.count, 4);
    EXPECT_STREQ(editor_state.status_text, "OK");
    EXPECT_EQ(t->modified, 0);
}

TEST_F(EditorStatues, PickTakesTheCentreForMovingThenTheArrowTipForTurning)
{
    add_statue(100, 100, 0);        // arrow tip at (100, 100 - 4 u)
    add_statue(200, 200, pi_f / 2);  // arrow tip at (200 - 4 u, 200)
    const float u = editor_marker_unit();
    struct Case {
        float x, z;
        int selected, drag;
    } cases[] = {
        {100 + 0.45f * u, 100, 0, 1},
        {200, 200 - 0.45f * u, 1, 1},
        {100, 100 - 4 * u, 0, 2},
        {200 - 4 * u + 0.3f * u, 200, 1, 2},
        {100 + 0.55f * u, 100, -1, 0},
        {300, 300, -1, 0},
    };
    for (const Case& c : cases) {
        editor_state.drag_state = 7;
        editor_state.selected_statue = 5;
        cursor_at(c.x, c.z);
        editor_statue_pick();
        EXPECT_EQ(editor_state.selected_statue, c.selected) << c.x << "," << c.z;
        EXPECT_EQ(editor_state.drag_state, c.drag) << c.x << "," << c.z;
    }
}

TEST_F(EditorStatues, DeleteTakesOneFileStatueAndLeavesTheSelectionIndex)
{
    add_statue(100, 100);  // a start post
    for (int k = 0; k < 4; k++) add_statue(150 + 10.0f * (float)k, 100);
    add_statue(150, 100.5f);  // a second one under the cursor
    track_file_statue_start = 1;
    editor_state.selected_statue = 3;  // the statue at x = 170

    cursor_at(100, 100);
    editor_statue_delete();
    EXPECT_EQ(track_statue_list.count, 6);  // the start post stays
    EXPECT_EQ(t->modified, 0);

    cursor_at(150, 100);
    editor_statue_delete();
    ASSERT_EQ(track_statue_list.count, 5);
    EXPECT_FLOAT_EQ(statue(1).x, 160);
    EXPECT_FLOAT_EQ(statue(4).z, 100.5f);  // only one per call
    EXPECT_EQ(editor_state.selected_statue, 3);  // now the statue that moved into place 3
    EXPECT_FLOAT_EQ(statue(3).x, 180);
    EXPECT_EQ(t->modified, 1);
}

TEST_F(EditorStatues, CloneStandsACopyAtTheCursorUnderTheSourcesNames)
{
    // A statue whose model, picture and shape did not load keeps their names.
    track_statue_add(100, 1.5f, 100, 0.25f, "@gone.tq", "@gone.png", "@gone.shp");
    add_statue(50, 50);
    editor_state.selected_statue = 0;
    cursor_at(120, 140);
    editor_statue_clone();
    ASSERT_EQ(track_statue_list.count, 3);
    const track_statue& c = statue(2);
    EXPECT_FLOAT_EQ(c.x, 120);
    EXPECT_FLOAT_EQ(c.z, 140);
    EXPECT_FLOAT_EQ(c.height_offset, 1.5f);
    EXPECT_FLOAT_EQ(c.y, 1.5f);
    EXPECT_FLOAT_EQ(c.heading, 0.25f);
    EXPECT_EQ(c.model_name, statue(0).model_name);
    EXPECT_EQ(c.texture_name, statue(0).texture_name);
    EXPECT_EQ(c.shape_name, statue(0).shape_name);
    EXPECT_STREQ(c.model_name, "@gone.tq");
    EXPECT_EQ(editor_state.selected_statue, 0);
    EXPECT_EQ(t->modified, 1);

    editor_state.selected_statue = 1;
    editor_statue_clone();
    EXPECT_EQ(statue(3).model_name, nullptr);
    EXPECT_EQ(statue(3).shape_name, nullptr);
    editor_state.selected_statue = 4;
    editor_statue_clone();
    EXPECT_EQ(track_statue_list.count, 4);
}

// ---- decals -----------------------------------------------------------------

struct EditorDecals : ::testing::Test {
    terrain* t = nullptr;
    void SetUp() override
    {
        level_connect();
        t = start_tools();
        decal_list(t);
        editor_level.index = 0;  // "Top"
        editor_orientation.index = 0;  // "Copy"
    }
    void TearDown() override { editor_free(); }
    std::vector<float> sizes() const
    {
        std::vector<float> s;
        for (int i = 0; i < t->decals.count; i++) s.push_back(decal(t, i).size);
        return s;
    }
};

TEST_F(EditorDecals, StackIndexFollowsTheLevelAndTheRunOfThePicture)
{
    for (int picture : {1, 1, 2, 3, 3, 3, 2, 2}) add_decal(t, 100, 100, 0, 4, picture);
    struct Case {
        int level, i, index;
    } cases[] = {
        {0, 5, 8}, {3, 5, 0},
        {1, 5, 3}, {1, 3, 3}, {1, 1, 0}, {1, 0, 0}, {1, -4, 0}, {1, 9, 9},
        {2, 3, 6}, {2, 7, 8}, {2, 0, 2}, {2, 9, 10}, {2, -1, 0},
    };
    for (const Case& c : cases) {
        editor_level.index = c.level;
        EXPECT_EQ(editor_decal_stack_index(c.i), c.index) << c.level << " " << c.i;
    }
    // "Under Current" with decals 3, 4, 5 of one picture and 5 selected.
    editor_level.index = 1;
    editor_state.selected_decal = 5;
    cursor_at(300, 300);
    editor_decal_add(0);
    EXPECT_EQ(editor_state.selected_decal, 3);
    EXPECT_EQ(decal(t, 3).colour_texture, 3);
    EXPECT_FLOAT_EQ(decal(t, 3).x, 300);
    EXPECT_EQ(t->decals.count, 9);
}

TEST_F(EditorDecals, FlowTwoLaysCopiesEndToEndHalfASpacingBeyondTheFront)
{
    editor_orientation.index = 3;
    editor_decal_spacing.value = 1;
    add_decal(t, 100, 100, 0, 8);  // facing -z: its front end is at z = 96
    editor_state.selected_decal = 0;
    cursor_at(140, 60);
    editor_decal_add(1);
    editor_decal_add(1);
    ASSERT_EQ(t->decals.count, 3);
    for (int k = 1; k <= 2; k++) {
        const terrain_decal& prev = decal(t, k - 1);
        const terrain_decal& d = decal(t, k);
        // The previous front, then half a spacing on along the new direction.
        const float fx = prev.x - 4 * prev.sin_angle, fz = prev.z - 4 * prev.cos_angle;
        EXPECT_NEAR(d.x + 4 * d.sin_angle, fx, 1e-4) << k;
        EXPECT_NEAR(d.z + 4 * d.cos_angle, fz, 1e-4) << k;
        // It points from that front toward the cursor.
        EXPECT_NEAR(d.angle, std::atan2(fx - 140, fz - 60), 1e-5) << k;
        EXPECT_FLOAT_EQ(d.size, 8);
    }
    EXPECT_EQ(editor_state.selected_decal, 2);
}

TEST_F(EditorDecals, OrientationsTurnTheCopy)
{
    add_decal(t, 100, 100, 0.5f, 4);
    editor_state.selected_decal = 0;
    cursor_at(130, 140);
    struct Case {
        int orientation;
        float angle;  // NAN: random
    } cases[] = {{0, 0.5f}, {2, std::atan2(100.0f - 130, 100.0f - 140)}, {1, NAN}, {4, NAN}};
    for (const Case& c : cases) {
        editor_orientation.index = c.orientation;
        editor_state.selected_decal = 0;
        editor_decal_add(0);
        const terrain_decal& d = decal(t, t->decals.count - 1);
        if (std::isnan(c.angle)) {
            EXPECT_GE(d.angle, -pi_f);
            EXPECT_LE(d.angle, pi_f);
        } else {
            EXPECT_FLOAT_EQ(d.angle, c.angle) << c.orientation;
        }
        EXPECT_FLOAT_EQ(d.sin_angle, std::sin(d.angle));
        EXPECT_FLOAT_EQ(d.x, 130);
    }
}

TEST_F(EditorDecals, UphillPointsUpTheSlope)
{
    editor_free();
    t = start_tools([](int i, int) { return 0.5f * (float)i; });
    decal_list(t);
    add_decal(t, 100, 100, 0, 4);
    editor_state.selected_decal = 0;
    editor_orientation.index = 4;
    cursor_at(200, 100);
    editor_decal_add(0);
    const terrain_decal& d = decal(t, 1);
    // Uphill is +x; the forward direction (-sin, -cos) points there.
    EXPECT_NEAR(-d.sin_angle, 1, 1e-5);
    EXPECT_NEAR(-d.cos_angle, 0, 1e-5);
}

TEST_F(EditorDecals, StepWithTheCursorOnTheDecalCopiesInPlaceRatherThanToNaN)
{
    add_decal(t, 100, 100, 0.3f, 4);
    editor_state.selected_decal = 0;
    editor_decal_spacing.value = 2;
    cursor_at(100, 100);
    editor_decal_add(1);
    ASSERT_EQ(t->decals.count, 2);
    EXPECT_FLOAT_EQ(decal(t, 1).x, 100);
    EXPECT_FLOAT_EQ(decal(t, 1).z, 100);
    // Toward the cursor: one spacing (2 x size 4).
    cursor_at(100, 200);
    editor_decal_add(1);
    EXPECT_FLOAT_EQ(decal(t, 2).x, 100);
    EXPECT_FLOAT_EQ(decal(t, 2).z, 108);
}

TEST_F(EditorDecals, AddCopiesTheGroupAndCarriesItToTheNewPose)
{
    add_decal(t, 100, 100, 0, 4, 1);
    add_decal(t, 110, 100, 0.25f, 5, 2);
    add_decal(t, 100, 120, -0.5f, 6, 3);
    editor_state.selected_decal = 0;
    set_group({1, 2});
    editor_orientation.index = 2;  // "Flow": the copy turns toward the cursor
    cursor_at(200, 100);           // angle atan2(-100, 0) = -pi/2
    editor_decal_add(0);
    ASSERT_EQ(t->decals.count, 6);
    EXPECT_EQ(editor_state.selected_decal, 3);
    EXPECT_EQ(group(), (std::vector<int>{4, 5}));
    // The originals stay; the copies turn by -pi/2 about the new pose.
    EXPECT_FLOAT_EQ(decal(t, 1).x, 110);
    EXPECT_NEAR(decal(t, 4).x, 200, 1e-4);
    EXPECT_NEAR(decal(t, 4).z, 110, 1e-4);
    EXPECT_NEAR(decal(t, 4).angle, 0.25f - pi_f / 2, 1e-5);
    EXPECT_NEAR(decal(t, 5).x, 180, 1e-4);
    EXPECT_NEAR(decal(t, 5).z, 100, 1e-4);
    EXPECT_FLOAT_EQ(decal(t, 5).size, 6);
    // Wrapping: -0.5 - pi/2 lies inside [-pi, pi]; a further half turn wraps.
    terrain_decal from = decal(t, 3), to = from;
    to.angle = from.angle - 3;
    editor_decal_transform(&from, &to, 1);
    EXPECT_NEAR(decal(t, 5).angle, -0.5f - pi_f / 2 - 3 + two_pi_f, 1e-5);
}

TEST_F(EditorDecals, TransformScalesTheGroupAboutTheSelectedDecal)
{
    add_decal(t, 100, 100, 0, 4);
    add_decal(t, 116, 100, 0, 4);
    add_decal(t, 100, 70, 0, 4);
    editor_state.selected_decal = 0;
    set_group({1, 2});
    editor_decal_transform(&decal(t, 0), &decal(t, 0), 0.9375f);
    EXPECT_FLOAT_EQ(decal(t, 1).x, 115);
    EXPECT_FLOAT_EQ(decal(t, 2).z, 100 - 30 * 0.9375f);
    editor_decal_transform(&decal(t, 0), &decal(t, 0), 16.0f / 15);
    EXPECT_NEAR(decal(t, 1).x, 116, 1e-4);
    EXPECT_FLOAT_EQ(decal(t, 0).x, 100);
}

TEST_F(EditorDecals, MarkTogglesWithSmallKeyAndOnlyAddsWithTheBrush)
{
    add_decal(t, 100, 100, 0, 4);
    add_decal(t, 150, 150, 0, 4);
    add_decal(t, 153, 150, 0, 4);
    add_decal(t, 150, 150 + 4 * editor_marker_unit(), 0, 4);  // its arrow tip on (150, 150)
    editor_state.selected_decal = 0;
    cursor_at(150, 150);
    editor_decal_mark(1, 0);  // "m": within half a marker unit (2.56 ft)
    EXPECT_EQ(group(), (std::vector<int>{1, 3}));
    editor_decal_mark(1, 0);
    EXPECT_EQ(group(), (std::vector<int>{}));
    editor_decal_mark(1, 0);
    editor_decal_mark(0, 5);  // "M" with a 5 ft brush: keeps 1 and 3, adds 2
    EXPECT_EQ(group(), (std::vector<int>{1, 3, 2}));
    // The selected decal never joins.
    cursor_at(100, 100);
    editor_decal_mark(0, 5);
    EXPECT_EQ(group(), (std::vector<int>{1, 3, 2}));
    // "Hide different" leaves out the decals of other pictures.
    decal(t, 2).colour_texture = 9;
    editor_hide_different.index = 1;
    cursor_at(150, 150);
    editor_decal_mark(1, 5);
    EXPECT_EQ(group(), (std::vector<int>{2}));
}

TEST_F(EditorDecals, PickOnTheSelectedKeepsTheGroupAndAnotherEmptiesIt)
{
    add_decal(t, 100, 100, 0, 4);
    add_decal(t, 200, 100, 0, 4);
    add_decal(t, 300, 100, 0, 4);
    const float u = editor_marker_unit();
    editor_state.selected_decal = 0;
    set_group({2});
    cursor_at(100, 101);
    editor_decal_pick();
    EXPECT_EQ(editor_state.drag_state, 1);
    EXPECT_EQ(group(), (std::vector<int>{2}));
    cursor_at(100, 100 - 4 * u);  // the selected decal's arrow tip
    editor_decal_pick();
    EXPECT_EQ(editor_state.drag_state, 2);
    EXPECT_EQ(group(), (std::vector<int>{2}));
    cursor_at(200, 100 - 4 * u);
    editor_decal_pick();
    EXPECT_EQ(editor_state.selected_decal, 1);
    EXPECT_EQ(editor_state.drag_state, 2);
    EXPECT_EQ(group(), (std::vector<int>{}));
    // A press on nothing lays a copy of the selection there.
    cursor_at(250, 250);
    editor_decal_pick();
    EXPECT_EQ(editor_state.drag_state, 0);
    ASSERT_EQ(t->decals.count, 4);
    EXPECT_EQ(editor_state.selected_decal, 3);
    EXPECT_FLOAT_EQ(decal(t, 3).x, 250);
    // "Hide different" with no selection sees nothing: no pick, no copy.
    editor_hide_different.index = 1;
    editor_state.selected_decal = -1;
    cursor_at(100, 100);
    editor_decal_pick();
    EXPECT_EQ(editor_state.selected_decal, -1);
    EXPECT_EQ(t->decals.count, 4);
}

TEST_F(EditorDecals, DeletingTheSelectedSelectsTheLastOfItsPictureAndEmptiesTheGroup)
{
    add_decal(t, 10, 10, 0, 1, 1);
    add_decal(t, 20, 10, 0, 2, 2);
    add_decal(t, 30, 10, 0, 3, 1);
    add_decal(t, 100, 100, 0, 4, 1);
    add_decal(t, 101, 100, 0, 5, 2);
    add_decal(t, 40, 10, 0, 6, 2);
    editor_state.selected_decal = 3;
    set_group({0, 5});
    cursor_at(100, 100);
    editor_decal_delete(0);  // both decals within 2.56 ft go
    EXPECT_EQ(sizes(), (std::vector<float>{1, 2, 3, 6}));
    EXPECT_EQ(editor_state.selected_decal, 2);
    EXPECT_EQ(group(), (std::vector<int>{}));

    // A decal other than the selection: the selection and group follow the indices.
    editor_state.selected_decal = 3;
    set_group({0, 2});
    cursor_at(20, 10);
    editor_decal_delete(0);
    EXPECT_EQ(sizes(), (std::vector<float>{1, 3, 6}));
    EXPECT_EQ(editor_state.selected_decal, 2);
    EXPECT_EQ(group(), (std::vector<int>{0, 1}));

    // With the brush radius; "Hide different" keeps decals of other pictures
    // even after the selection itself went.
    editor_hide_different.index = 1;
    editor_state.selected_decal = 0;
    cursor_at(25, 10);
    editor_decal_delete(20);
    EXPECT_EQ(sizes(), (std::vector<float>{6}));
    EXPECT_EQ(editor_state.selected_decal, -1);  // no decal of picture 1 is left
}

// Random decal work: after every operation every bin holds exactly the decals
// whose box covers it, and the selection and the group name the decals (by
// their unique sizes) that they named.
TEST_F(EditorDecals, LongRandomRunsKeepTheBinsTheSelectionAndTheGroupConsistent)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-40, 552), unit(0, 1);
    float next_size = 1;
    for (int k = 0; k < 24; k++) add_decal(t, pos(rng), pos(rng), unit(rng) * 6 - 3, next_size++, 1 + (int)(rng() % 3));
    editor_state.selected_decal = 0;

    auto size_of = [&](int i) { return i >= 0 && i < t->decals.count ? decal(t, i).size : -1.0f; };
    auto named = [&](std::vector<float>* g) {
        g->clear();
        for (int i : group()) g->push_back(size_of(i));
        return size_of(editor_state.selected_decal);
    };
    // New copies carry their source's size: the one the selection or group
    // names keeps it, the other takes a fresh size.
    auto retag = [&]() {
        const std::vector<int> entries = group();
        std::set<int> kept(entries.begin(), entries.end());
        kept.insert(editor_state.selected_decal);
        std::map<float, int> seen;
        for (int i = 0; i < t->decals.count; i++)
            if (kept.count(i)) seen[decal(t, i).size] = i;
        for (int i = 0; i < t->decals.count; i++) {
            if (kept.count(i)) continue;
            if (!seen.count(decal(t, i).size)) {
                seen[decal(t, i).size] = i;
                continue;
            }
            terrain_decal_remove(t, i);
            decal(t, i).size = next_size++;
            terrain_decal_add(t, i);
            seen[decal(t, i).size] = i;
        }
    };
    auto check_bins = [&](int op) {
        for (int bz = 0; bz < terrain_decal_bin_side; bz++)
            for (int bx = 0; bx < terrain_decal_bin_side; bx++) {
                std::vector<int> want;
                const float b0x = (float)bx * extent / 8, b1x = (float)(bx + 1) * extent / 8;
                const float b0z = (float)bz * extent / 8, b1z = (float)(bz + 1) * extent / 8;
                for (int i = 0; i < t->decals.count; i++) {
                    terrain_decal_shape s;
                    terrain_decal_shape_of(t, &decal(t, i), &s);
                    // The border bins reach on to everything beyond the map.
                    const float lo_x = bx == 0 ? -FLT_MAX : b0x, hi_x = bx == 7 ? FLT_MAX : b1x;
                    const float lo_z = bz == 0 ? -FLT_MAX : b0z, hi_z = bz == 7 ? FLT_MAX : b1z;
                    if (s.x1 >= lo_x && s.x0 < hi_x && s.z1 >= lo_z && s.z0 < hi_z) want.push_back(i);
                }
                const grow_array& bin = t->decal_bins[bz][bx];
                const int* e = static_cast<const int*>(bin.items);
                ASSERT_EQ(std::vector<int>(e, e + bin.count), want) << "bin " << bx << "," << bz << " after op " << op;
            }
        std::set<float> unique;
        for (int i = 0; i < t->decals.count; i++) unique.insert(decal(t, i).size);
        ASSERT_EQ((int)unique.size(), t->decals.count) << op;
    };

    for (int op = 0; op < 1500; op++) {
        std::vector<float> group_before, group_after;
        const float selected_before = named(&group_before);
        // Half the time on or next to a decal, so that picks, marks and deletes hit.
        if (rng() % 2 && t->decals.count > 0) {
            const terrain_decal& d = decal(t, (int)(rng() % (uint32_t)t->decals.count));
            cursor_at(d.x + unit(rng) * 3, d.z + unit(rng) * 3);
        } else {
            cursor_at(pos(rng), pos(rng));
        }
        editor_level.index = (int)(rng() % 4);
        editor_orientation.index = (int)(rng() % 5);
        editor_hide_different.index = (int)(rng() % 4 == 0);
        const int kind = (int)(rng() % 10);
        bool same_names = true;
        switch (kind) {
        case 0:
        case 1:
            if (t->decals.count < 60) editor_decal_add((int)(rng() % 2));
            break;
        case 2:
        case 9: {
            // Deletes; the survivors keep their names.
            editor_decal_delete(rng() % 2 ? 0 : 30);
            same_names = false;
            const float selected_after = named(&group_after);
            if (selected_after == selected_before) {
                for (float s : group_after)
                    EXPECT_NE(std::find(group_before.begin(), group_before.end(), s), group_before.end());
            } else {
                EXPECT_TRUE(group_after.empty());
            }
            break;
        }
        case 3:
        case 4:
            // A drag of the selected decal (moving or turning).
            press(editor_mode_decals);
            editor_state.drag_state = 1 + (int)(rng() % 2);
            steps(1);
            editor_state.button_state = 0;
            break;
        case 5:
            if (editor_state.selected_decal >= 0 && editor_state.selected_decal < t->decals.count) {
                const terrain_decal d = decal(t, editor_state.selected_decal);
                editor_decal_transform(&d, &d, rng() % 2 ? 0.9375f : 16.0f / 15);
            }
            break;
        case 6:
            editor_decal_mark((int)(rng() % 2), rng() % 2 ? 0 : 60);
            same_names = false;
            break;
        case 7:
            editor_decal_pick();
            same_names = false;
            break;
        default:
            // Another selection, with the group emptied as a pick does.
            editor_state.selected_decal = (int)(rng() % (t->decals.count + 2)) - 1;
            editor_state.decal_group.count = 0;
            same_names = false;
            break;
        }
        if (same_names) {
            EXPECT_EQ(named(&group_after), selected_before) << op;
            EXPECT_EQ(group_after, group_before) << op;
        }
        retag();
        check_bins(op);
        if (HasFatalFailure()) return;
        if (editor_state.decal_group.count > 8) editor_state.decal_group.count = 0;
    }
}

// ---- tiles ------------------------------------------------------------------

constexpr int tiles = 128;

// Grass (0), dirt (1), rock (2), grass with dirt corners for masks 1-15
// (3 ... 17) and two dirt variants (18, 19) of dirt's own code.
static void grass_and_dirt(terrain* t)
{
    auto code = [](int a, int b, int mask) { return a << 16 | b << 8 | mask; };
    t->tile_count = 20;
    for (int k = 0; k < 20; k++) terrain_tile_defaults(t, k, 0);
    for (int k = 0; k < 3; k++) t->tile_codes[k] = code(k, k, 0);
    for (int mask = 1; mask < 16; mask++) t->tile_codes[2 + mask] = code(0, 1, mask);
    t->tile_codes[18] = t->tile_codes[19] = t->tile_codes[1];
    memset(t->tilemap, 0, tiles * tiles);
}

static int tile(const terrain* t, int x, int z) { return t->tilemap[x + z * tiles]; }

// The corner materials of a cell.
static std::vector<int> corners(const terrain* t, int x, int z)
{
    int c[4];
    tilepaint_corner_materials(t->tile_codes[tile(t, x, z)], c);
    return std::vector<int>(c, c + 4);
}

struct EditorTiles : ::testing::Test {
    terrain* t = nullptr;
    void SetUp() override
    {
        level_connect();
        t = start_tools();
        grass_and_dirt(t);
        editor_tile.value = 1;
    }
    void TearDown() override { editor_free(); }
};

TEST_F(EditorTiles, SetCornersFindsTheMatchingKindAndKeepsACellWhoseCornersHaveTheMaterial)
{
    editor_tile_set_corners(t, 10, 10, 1, 3);
    EXPECT_EQ(tile(t, 10, 10), 2 + 3);
    EXPECT_EQ(t->modified, 1);
    editor_tile_set_corners(t, 10, 10, 1, 8);
    EXPECT_EQ(tile(t, 10, 10), 2 + 11);
    // A dirt variant keeps its kind: its corners are dirt already.
    t->tilemap[20 + 20 * tiles] = 19;
    t->modified = 0;
    editor_tile_set_corners(t, 20, 20, 1, 15);
    EXPECT_EQ(tile(t, 20, 20), 19);
    EXPECT_EQ(t->modified, 0);
    // No kind with grass and rock corners: the cell stays.
    editor_tile_set_corners(t, 30, 30, 2, 1);
    EXPECT_EQ(tile(t, 30, 30), 0);
    // Outside the map nothing is written (the corners are read from the edge cell).
    editor_tile_set_corners(t, -1, 5, 1, 1);
    editor_tile_set_corners(t, tiles, 5, 1, 1);
    EXPECT_EQ(tile(t, 0, 5), 0);
    EXPECT_EQ(tile(t, tiles - 1, 5), 0);
    EXPECT_EQ(t->modified, 0);
    t->edit_lock = 1;
    editor_tile_set_corners(t, 40, 40, 1, 1);
    EXPECT_EQ(tile(t, 40, 40), 0);
}

TEST_F(EditorTiles, ASegmentOfZeroLengthPaintsADiscAndItsNeighboursTakeTheMatchingCorners)
{
    t->tile_count = 18;  // no variants
    const float w = 9;
    editor_paint_tiles(100, 100, 100, 100, w);
    for (int z = 40; z < 60; z++)
        for (int x = 40; x < 60; x++) {
            // Cell (x, z) has its centre at sample (2x + 1, 2z + 1).
            const float cx = (float)(2 * x + 1) * cell, cz = (float)(2 * z + 1) * cell;
            const bool inside = std::hypot(cx - 100, cz - 100) <= w;
            if (inside) {
                EXPECT_EQ(tile(t, x, z), 1) << x << "," << z;
                continue;
            }
            // Every corner shared with a painted cell is dirt, the others grass.
            const int offsets[4][2] = {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}};  // corners 8, 4, 2, 1
            std::vector<int> want;
            for (const auto& o : offsets) {
                bool touches = false;
                for (int dz = 0; dz < 2; dz++)
                    for (int dx = 0; dx < 2; dx++) {
                        const int nx = x + o[0] + dx, nz = z + o[1] + dz;
                        touches |= std::hypot((float)(2 * nx + 1) * cell - 100, (float)(2 * nz + 1) * cell - 100) <= w;
                    }
                want.push_back(touches ? 1 : 0);
            }
            EXPECT_EQ(corners(t, x, z), want) << x << "," << z;
        }
}

TEST_F(EditorTiles, VariantsMixAtRandomOverALargeStrokeAndSurviveTheNeighbourPass)
{
    editor_paint_tiles(100, 100, 400, 300, 30);
    int counts[20] = {};
    int painted = 0;
    for (int z = 0; z < tiles; z++)
        for (int x = 0; x < tiles; x++) {
            const float cx = (float)(2 * x + 1) * cell, cz = (float)(2 * z + 1) * cell;
            if (editor_segment_distance(cx, cz, 100, 100, 400, 300) > 29) continue;
            counts[tile(t, x, z)]++;
            painted++;
        }
    ASSERT_GT(painted, 300);
    EXPECT_EQ(counts[1] + counts[18] + counts[19], painted);
    for (int k : {1, 18, 19}) EXPECT_GT(counts[k], painted / 5) << k;
    EXPECT_EQ(t->modified, 1);
}

TEST_F(EditorTiles, AtTheMapsEdgeAndUnderTheLock)
{
    // The corner cells of both ends of the map take the paint; neighbours
    // beyond the map are skipped.
    editor_paint_tiles(0, 0, 0, 0, 3);
    EXPECT_EQ(corners(t, 0, 0), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(tile(t, 1, 1), 2 + 8);  // its low corner touches the painted cell
    EXPECT_EQ(tile(t, 1, 0), 2 + 10);
    editor_paint_tiles(extent, extent, extent + 50, extent, 3);
    EXPECT_EQ(corners(t, tiles - 1, tiles - 1), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(tile(t, tiles - 2, tiles - 2), 2 + 1);
    EXPECT_EQ(tile(t, tiles - 2, tiles - 1), 2 + 5);

    // Under the lock no cell changes.
    editor_free();
    t = start_tools();
    grass_and_dirt(t);
    editor_tile.value = 1;
    t->edit_lock = 1;
    editor_paint_tiles(100, 100, 300, 300, 40);
    for (int k = 0; k < tiles * tiles; k++) ASSERT_EQ(t->tilemap[k], 0) << k;
    EXPECT_EQ(t->modified, 0);
}
