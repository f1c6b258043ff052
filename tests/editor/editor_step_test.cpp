// The editor's fixed step: the height brushes and Snap with their rates, the
// gradient drags, timing gates, billboard strokes, statue moves and turns,
// decal drags, panning, and the edit lock.
#include <gtest/gtest.h>

#include <random>

#include "editor/tools_fixture.h"
#include "track/gates.h"

using namespace tools_fixture;

static constexpr int centre = 128;  // the middle sample, at (256, 256)

// A tool press as editor_key starts one: the undo push of the height tools.
static void press_brush(int mode)
{
    editor_undo_push();
    press(mode);
}


struct EditorStep : ::testing::Test {
    terrain* t = nullptr;
    void SetUp() override
    {
        t = start_tools();
        cursor_at(256, 256);
        editor_strength.value = 3;  // amount 8
        editor_radius.value = 20;   // 20 ft
        editor_focus.value = 0.5;
    }
    void TearDown() override { editor_free(); }
};

TEST_F(EditorStep, RaiseAppliesOnTheFirstStepThenEvery32ndAndNeverPastTheAmount)
{
    press_brush(editor_mode_raise);
    const int generation = t->lod_generation;
    steps(1);
    EXPECT_FLOAT_EQ(height(t, centre, centre), 8);
    EXPECT_STREQ(editor_state.status_text, "Update needed!");
    EXPECT_EQ(editor_state.dirty, 1);
    EXPECT_EQ(t->modified, 1);
    EXPECT_EQ(t->lod_generation, generation + 1);
    EXPECT_FLOAT_EQ(t->max_height, 8);

    // Held still: no further rise.
    steps(200);
    EXPECT_FLOAT_EQ(height(t, centre, centre), 8);
    for (int k = 0; k < samples * samples; k++) ASSERT_LE(t->heights[k], 8) << k;

    // Moved: nothing until the step count reaches the next multiple of 32.
    editor_state.step_count = 0;
    steps(1);
    editor_state.anchor[0] = -1;
    cursor_at(100, 100);
    steps(31);
    EXPECT_FLOAT_EQ(height(t, 50, 50), 0);
    steps(1);
    EXPECT_FLOAT_EQ(height(t, 50, 50), 8);
}

TEST_F(EditorStep, OverlappingApplicationsKeepTheLargerDisplacementAndDoNotAdd)
{
    editor_focus.value = 0;
    press_brush(editor_mode_raise);
    cursor_at(250, 256);
    steps(1);
    const float first = height(t, centre, centre);  // 6 ft from the first centre
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 8);
    // A second application 12 ft on, started afresh (no segment between them).
    editor_state.anchor[0] = -1;
    cursor_at(262, 256);
    steps(32);
    // The sample half way keeps one application's displacement, not two.
    EXPECT_FLOAT_EQ(height(t, centre, centre), first);
    EXPECT_FLOAT_EQ(height(t, centre - 3, centre), 8);
    EXPECT_FLOAT_EQ(height(t, centre + 3, centre), 8);
    // Lowering the same disc in the same press moves nothing: no sample would
    // end further from its snapshot height than the raise left it.
    const std::vector<float> raised(t->heights, t->heights + samples * samples);
    editor_state.editor_mode = editor_mode_lower;
    editor_state.anchor[0] = -1;
    steps(32);
    EXPECT_EQ(std::vector<float>(t->heights, t->heights + samples * samples), raised);
}

TEST_F(EditorStep, FocusShapesTheFalloffAndSubModeLimitsTheDirection)
{
    // Samples along +x from the centre: distance 2 ft per sample.
    struct Case {
        int mode;
        double focus;
        int submode;
        int offset;  // samples
        float height;
    } cases[] = {
        {editor_mode_raise, 1, 0, 9, 8},    // 18 ft: inside the hard disc
        {editor_mode_raise, 1, 0, 10, 0},   // 20 ft: at the radius, untouched
        {editor_mode_raise, 0, 0, 0, 8},    // the centre takes the whole amount
        {editor_mode_raise, 0, 0, 5, 4},    // half the radius: 1 - 3/4 + 2/8
        {editor_mode_raise, 0, 0, 10, 0},
        {editor_mode_raise, 0.5, 0, 5, 8},  // the inner radius is 10 ft
        {editor_mode_lower, 1, 0, 3, -8},
        {editor_mode_lower, 1, 1, 3, 0},    // "Raise Only"
        {editor_mode_raise, 1, 2, 3, 0},    // "Lower Only"
        {editor_mode_raise, 1, 1, 3, 8},
    };
    for (const Case& c : cases) {
        memset(t->heights, 0, sizeof(float) * samples * samples);
        editor_focus.value = c.focus;
        editor_submode.index = c.submode;
        editor_state.anchor[0] = -1;
        press_brush(c.mode);
        steps(1);
        EXPECT_FLOAT_EQ(height(t, centre + c.offset, centre), c.height)
            << c.mode << " focus " << c.focus << " submode " << c.submode << " +" << c.offset;
    }
}

// The brute-force disc mean of press_heights that Smooth aims at.
static double disc_mean(int i, int j, int k)
{
    double sum = 0;
    int count = 0;
    for (int m = -(k - 1); m <= k - 1; m++) {
        const int w = (int)std::sqrt((float)(k * k - m * m));
        for (int c = i - w; c <= i + w; c++) {
            sum += press_height(std::clamp(c, 0, samples - 1), std::clamp(j + m, 0, samples - 1));
            count++;
        }
    }
    return sum / count;
}

TEST_F(EditorStep, SmoothDiscsOfStrengthZeroAndOneAreARowOfThreeAndTheFiveThreeThreeCross)
{
    for (const auto& [strength, shape] : std::vector<std::pair<double, std::vector<std::pair<int, int>>>>{
             {0, {{-1, 0}, {0, 0}, {1, 0}}},
             {1, {{-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {2, 0}, {-1, -1}, {0, -1}, {1, -1}, {-1, 1}, {0, 1}, {1, 1}}}}) {
        memset(t->heights, 0, sizeof(float) * samples * samples);
        editor_state.dirty = 1;
        t->heights[centre * samples + centre] = 33;
        editor_undo_push();
        editor_strength.value = strength;
        editor_focus.value = 1;
        editor_state.anchor[0] = -1;
        press(editor_mode_smooth);
        steps(1);
        // The samples whose disc holds the spike take 33 / (samples in the disc).
        std::set<std::pair<int, int>> in(shape.begin(), shape.end());
        for (int j = centre - 4; j <= centre + 4; j++)
            for (int i = centre - 4; i <= centre + 4; i++) {
                const bool expect = in.count({i - centre, j - centre}) > 0;
                EXPECT_FLOAT_EQ(height(t, i, j), expect ? 33.0f / (float)shape.size() : 0.0f)
                    << "strength " << strength << " at " << i - centre << "," << j - centre;
            }
    }
}

TEST_F(EditorStep, SmoothRunningSumMatchesTheDiscMeanEverywhere)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> h(-100, 100);
    for (int k = 0; k < samples * samples; k++) t->heights[k] = h(rng);
    editor_state.dirty = 1;
    editor_undo_push();
    editor_focus.value = 1;
    editor_radius.value = 40;
    // Near a corner, so that clamped rows and columns are summed too.
    const float spots[][2] = {{30, 20}, {256, 256}, {500, 490}, {8, 300}};
    int compared = 0;
    for (double strength : {-2.0, 0.0, 1.5, 2.25, 3.5, 5.0}) {
        const int k = std::clamp((int)std::exp2((float)strength), 1, 1024);
        for (const auto& spot : spots) {
            memcpy(t->heights, editor_state.press_heights, sizeof(float) * samples * samples);
            editor_strength.value = strength;
            editor_state.anchor[0] = -1;
            cursor_at(spot[0], spot[1]);
            press(editor_mode_smooth);
            steps(1);
            for (int j = 0; j < samples; j++)
                for (int i = 0; i < samples; i++) {
                    const float d = std::hypot((float)i * cell - spot[0], (float)j * cell - spot[1]);
                    if (d >= 39.9f) continue;
                    ASSERT_NEAR(height(t, i, j), disc_mean(i, j, k), 1e-3) << "k " << k << " at " << i << "," << j;
                    compared++;
                }
        }
    }
    EXPECT_GT(compared, 10000);
}

TEST_F(EditorStep, SmudgeWaitsForTheCursorToMoveThenDragsHeightsForward)
{
    editor_free();
    t = start_tools([](int i, int) { return i < centre ? 10.0f : 0.0f; });
    cursor_at(250, 256);
    editor_state.smudge_point[0] = 250.5f;  // less than 1 ft from the cursor
    editor_state.smudge_point[1] = 256;
    editor_strength.value = 2;  // 4 samples behind the brush
    press_brush(editor_mode_smudge);
    steps(1);
    EXPECT_EQ(editor_state.dirty, 0);
    EXPECT_FLOAT_EQ(editor_state.smudge_point[0], 250.5f);
    EXPECT_FLOAT_EQ(height(t, centre + 1, centre), 0);

    // Moving on in +x: the trailing point follows 1 ft behind, and the low
    // ground ahead takes the high ground from behind.
    cursor_at(257, 256);
    steps(32);
    EXPECT_FLOAT_EQ(editor_state.smudge_point[0], 256);
    EXPECT_FLOAT_EQ(editor_state.smudge_point[1], 256);
    EXPECT_GT(height(t, centre + 1, centre), 0);
    EXPECT_LE(height(t, centre + 1, centre), 10);
    EXPECT_EQ(editor_state.dirty, 1);
}

TEST_F(EditorStep, GradientPaintApproachesByTheStrengthsFractionAndNeedsAGradient)
{
    press_brush(editor_mode_linear_paint);
    steps(1);
    EXPECT_FLOAT_EQ(height(t, centre, centre), 0);
    EXPECT_EQ(editor_state.dirty, 0);

    gradient_new();
    gradient* g = gradient_selected();
    *g = {200, 256, 300, 256, g->points, g->kinds};
    editor_fixture::set_profile({{0, 10, 0}, {100, 10, 0}});
    editor_strength.value = -1;  // half the displacement per application
    editor_focus.value = 1;
    editor_state.anchor[0] = -1;
    press(editor_mode_linear_paint);
    for (float want : {5.0f, 10.0f, 10.0f}) {
        steps(32);
        EXPECT_FLOAT_EQ(height(t, centre, centre), want);
    }
    // Linear Add puts the profile on top of the snapshot.
    for (int k = 0; k < samples * samples; k++) t->heights[k] = 3;
    editor_state.dirty = 1;
    editor_undo_push();
    editor_strength.value = 0;
    editor_state.anchor[0] = -1;
    press(editor_mode_linear_add);
    steps(1);
    EXPECT_FLOAT_EQ(height(t, centre, centre), 13);
}

// Gradient points that are finite but huge (an "edinfo" may hold 3e38 and
// -3e38 on one gradient) and ground near the float range: no brush writes a
// height that is not finite.
TEST_F(EditorStep, HugeGradientsAndHighGroundGiveOnlyFiniteHeights)
{
    gradient_new();
    gradient* g = gradient_selected();
    *g = {200, 256, 300, 256, g->points, g->kinds};
    editor_fixture::set_profile({{0, 3e38f, 1}, {50, -3e38f, 1}, {100, 3e38f, 0}});
    editor_strength.value = 0;
    editor_focus.value = 1;
    for (int mode : {editor_mode_linear_paint, editor_mode_linear_add, editor_mode_radial_paint, editor_mode_radial_add})
        for (float ground : {0.0f, 3e38f, -3e38f}) {
            SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(ground));
            for (int k = 0; k < samples * samples; k++) t->heights[k] = ground;
            editor_state.anchor[0] = -1;
            press_brush(mode);
            steps(1);
            for (int k = 0; k < samples * samples; k++) ASSERT_TRUE(std::isfinite(t->heights[k])) << k;
            editor_state.button_state = 0;
        }
}

TEST_F(EditorStep, SnapSetsTheBlockUnderTheCursorFromItsCornersInTheSnapshot)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> h(-20, 20);
    for (int k = 0; k < samples * samples; k++) t->heights[k] = h(rng);
    editor_state.dirty = 1;
    editor_undo_push();
    const std::vector<float> snapshot(editor_state.press_heights, editor_state.press_heights + samples * samples);
    for (int k = 0; k < samples * samples; k++) t->heights[k] += 50;  // edits since the push

    // Strength 1 or less (2^1 = one 2 ft cell): blocks of one sample, the 2 x 2
    // samples under the cursor take their own snapshot heights.
    editor_strength.value = 1;
    cursor_at(257, 259);  // samples 128.5, 129.5
    press(editor_mode_snap);
    steps(1);
    for (int j = 127; j <= 131; j++)
        for (int i = 127; i <= 131; i++) {
            const bool block = (i == 128 || i == 129) && (j == 129 || j == 130);
            EXPECT_FLOAT_EQ(height(t, i, j), snapshot[j * samples + i] + (block ? 0 : 50)) << i << "," << j;
        }
    // Strength 3: blocks of 4 samples; Snap repeats every 16 steps.
    editor_strength.value = 3;
    cursor_at(40, 60);  // the block of samples 20-24 by 28-32
    steps(15);
    EXPECT_FLOAT_EQ(height(t, 21, 29), snapshot[29 * samples + 21] + 50);
    steps(1);
    for (int j = 28; j <= 32; j++)
        for (int i = 20; i <= 24; i++)
            EXPECT_FLOAT_EQ(height(t, i, j), editor_snapshot_cell_height(t, size_log2 - 2, i, j)) << i << "," << j;
    EXPECT_FLOAT_EQ(height(t, 20, 28), snapshot[28 * samples + 20]);
    EXPECT_FLOAT_EQ(height(t, 24, 32), snapshot[32 * samples + 24]);
    EXPECT_FLOAT_EQ(height(t, 25, 30), snapshot[30 * samples + 25] + 50);
    EXPECT_STREQ(editor_state.status_text, "Update needed!");
}

TEST_F(EditorStep, UnderTheEditLockNoHeightGateOrStatueChanges)
{
    t->edit_lock = 1;
    const std::vector<float> before(t->heights, t->heights + samples * samples);
    gradient_new();
    for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 8}) {
        editor_state.smudge_point[0] = 200;
        editor_state.anchor[0] = -1;
        press_brush(mode);
        steps(1);
        EXPECT_STREQ(editor_state.status_text, "Update needed!") << mode;
        editor_state.status_text = "OK";
    }
    EXPECT_EQ(std::vector<float>(t->heights, t->heights + samples * samples), before);

    track_checkpoint gate = {{10, 0, 10}, {1, 0, 0}, 5, 0};
    grow_array_append(&track_checkpoint_list, &gate);
    editor_state.selected_gate = 0;
    add_statue(100, 100, 0.5f);
    editor_state.selected_statue = 0;
    for (int drag : {1, 2})
        for (int mode : {editor_mode_timing_gate, editor_mode_statues}) {
            editor_state.drag_state = drag;
            press(mode);
            steps(3);
        }
    const track_checkpoint* g = grow_array_at<track_checkpoint>(&track_checkpoint_list, 0);
    EXPECT_FLOAT_EQ(g->centre[0], 10);
    EXPECT_FLOAT_EQ(g->radius, 5);
    EXPECT_FLOAT_EQ(statue(0).x, 100);
    EXPECT_FLOAT_EQ(statue(0).heading, 0.5f);
    EXPECT_EQ(t->modified, 0);
}

TEST_F(EditorStep, TimingGateMovesItsCentreAndAimsItsDirection)
{
    track_checkpoint gate = {{10, 3, 10}, {1, 0, 0}, 5, 0};
    grow_array_append(&track_checkpoint_list, &gate);
    editor_state.selected_gate = 0;
    editor_state.drag_state = 1;
    press(editor_mode_timing_gate);
    cursor_at(40, 50);
    steps(1);
    const track_checkpoint* g = grow_array_at<track_checkpoint>(&track_checkpoint_list, 0);
    EXPECT_EQ(std::vector<float>(g->centre, g->centre + 3), (std::vector<float>{40, 0, 50}));
    editor_state.drag_state = 2;
    cursor_at(43, 54);
    steps(1);
    EXPECT_EQ(std::vector<float>(g->direction, g->direction + 3), (std::vector<float>{3, 0, 4}));
    EXPECT_FLOAT_EQ(g->radius, 5);
    EXPECT_EQ(t->modified, 1);
    editor_state.selected_gate = 1;
    cursor_at(90, 90);
    steps(1);
    EXPECT_FLOAT_EQ(g->radius, 5);
}

TEST_F(EditorStep, StatuesMoveOntoTheGroundAndTurnByTheirHeadingRules)
{
    editor_free();
    t = start_tools([](int i, int) { return 0.25f * (float)i; });
    add_statue(100, 100, 0.5f);
    statue(0).height_offset = 2;
    editor_state.selected_statue = 0;
    editor_state.drag_state = 1;
    press(editor_mode_statues);
    cursor_at(120, 140);
    steps(1);
    EXPECT_FLOAT_EQ(statue(0).x, 120);
    EXPECT_FLOAT_EQ(statue(0).z, 140);
    EXPECT_FLOAT_EQ(statue(0).y, 0.25f * 60 + 2);
    EXPECT_EQ(t->modified, 1);

    struct Case {
        float heading, want;
    } cases[] = {
        // The cursor at +x from the statue: the arrow (-sin, -cos) points at it.
        {0.5f, -pi_f / 2},
        {3.25f, 3.25f},  // turns toward the camera: left alone
        {4.0f, 4.0f},
        {-7.0f, -pi_f / 2 - 4 * pi_f},  // kept upright: stays below -2 pi
    };
    editor_state.drag_state = 2;
    cursor_at(130, 140);
    for (const Case& c : cases) {
        statue(0).heading = c.heading;
        steps(1);
        EXPECT_NEAR(statue(0).heading, c.want, 1e-5) << c.heading;
    }
}

TEST_F(EditorStep, GradientPlacementDragsEndsAndATurnOntoTheFirstEndStaysFinite)
{
    gradient_new();
    gradient* g = gradient_selected();
    *g = {100, 100, 150, 100, g->points, g->kinds};
    press(editor_mode_gradient_placement);
    // Flat profile: each end follows the cursor.
    editor_state.drag_state = 1;
    cursor_at(90, 95);
    steps(1);
    EXPECT_FLOAT_EQ(g->x0, 90);
    EXPECT_FLOAT_EQ(g->z0, 95);
    EXPECT_FLOAT_EQ(g->x1, 150);
    editor_state.drag_state = 2;
    cursor_at(200, 95);
    steps(1);
    EXPECT_FLOAT_EQ(g->x1, 200);

    // Shaped profile 30 ft long: the whole line moves, or turns keeping its length.
    editor_fixture::set_profile({{0, 0, 0}, {10, 4, 1}, {30, 0, 0}});
    editor_state.drag_state = 1;
    cursor_at(100, 100);
    steps(1);
    EXPECT_FLOAT_EQ(g->x0, 100);
    EXPECT_FLOAT_EQ(g->z0, 100);
    EXPECT_FLOAT_EQ(g->x1, 210);
    EXPECT_FLOAT_EQ(g->z1, 100);
    editor_state.drag_state = 2;
    cursor_at(100, 140);
    steps(1);
    EXPECT_FLOAT_EQ(g->x1, 100);
    EXPECT_FLOAT_EQ(g->z1, 130);
    // Onto the first end: no direction, the second end stays.
    cursor_at(100, 100);
    steps(1);
    EXPECT_FLOAT_EQ(g->x1, 100);
    EXPECT_FLOAT_EQ(g->z1, 130);
    EXPECT_TRUE(std::isfinite(g->x0) && std::isfinite(g->z0));
    // And the brushes painting it stay finite.
    editor_state.anchor[0] = -1;
    press(editor_mode_linear_paint);
    steps(1);
    for (int k = 0; k < samples * samples; k++) ASSERT_TRUE(std::isfinite(t->heights[k])) << k;
}

TEST_F(EditorStep, GradientEditMovesThePointAndDeletesItPastANeighbour)
{
    gradient_new();
    gradient* g = gradient_selected();
    *g = {100, 200, 160, 200, g->points, g->kinds};
    editor_fixture::set_profile({{0, 0, 0}, {20, 5, 1}, {40, 2, 0}, {60, 0, 0}});
    auto point = [&](int i) { return *grow_array_at<gradient_point>(&g->points, i); };
    editor_state.drag_state = 1;
    press(editor_mode_gradient_edit);
    // Map point (x, z) edits distance x - x0 and height z0 - z.
    editor_state.selected_point = 1;
    cursor_at(125, 190);
    steps(1);
    EXPECT_FLOAT_EQ(point(1).distance, 25);
    EXPECT_FLOAT_EQ(point(1).height, 10);
    editor_granularity.value = 0.5;
    cursor_at(126.3f, 191.1f);
    steps(1);
    EXPECT_FLOAT_EQ(point(1).distance, 26.5f);
    EXPECT_FLOAT_EQ(point(1).height, 9);
    editor_granularity.value = 0;
    // The last point changes only its height.
    editor_state.selected_point = 3;
    cursor_at(170, 203);
    steps(1);
    EXPECT_FLOAT_EQ(point(3).distance, 60);
    EXPECT_FLOAT_EQ(point(3).height, -3);
    // Past the right-hand neighbour: the point and its segment kind go.
    editor_state.selected_point = 1;
    cursor_at(141, 195);
    steps(1);
    ASSERT_EQ(g->points.count, 3);
    ASSERT_EQ(g->kinds.count, 3);
    EXPECT_FLOAT_EQ(point(1).distance, 40);
    EXPECT_EQ(*grow_array_at<uint8_t>(&g->kinds, 1), 0);
    EXPECT_EQ(editor_state.drag_state, 0);
    EXPECT_EQ(editor_state.selected_point, -1);
}

TEST_F(EditorStep, BillboardStrokesLayNoCopyWithinTheSpacingOfAnyBillboard)
{
    // Existing billboards along the stroke, and the source.
    const int source = track_billboard_add(50, 1.5f, 50, 20, 1, nullptr);
    grow_array_at<track_billboard>(&track_billboard_list, source)->colour[0] = 10;
    grow_array_at<track_billboard>(&track_billboard_list, source)->colour[3] = 7;
    for (float x : {120.0f, 123.0f, 160.0f}) track_billboard_add(x, 0, 100, 4, 1, nullptr);
    const int existing = track_billboard_list.count;
    editor_billboard_spacing.value = 0.25;  // 5 ft for a 20 ft billboard
    editor_state.source_billboard = source;
    cursor_at(100, 100);
    editor_state.placed_billboard = editor_billboard_copy(source, 100, 100);  // the press
    press(editor_mode_billboards);
    for (float x = 100; x <= 200; x += 0.5f) {
        cursor_at(x, 100 + std::sin(x) * 2);
        steps(1);
    }
    const int count = track_billboard_list.count;
    EXPECT_GT(count - existing, 10);
    for (int a = existing; a < count; a++) {
        const track_billboard* b = grow_array_at<track_billboard>(&track_billboard_list, a);
        EXPECT_FLOAT_EQ(b->height_offset, 1.5f);
        EXPECT_FLOAT_EQ(b->size, 20);
        EXPECT_EQ(b->colour[0], 10);
        EXPECT_EQ(b->colour[3], 255);  // alpha is not copied
        for (int o = 0; o < a; o++) {
            const track_billboard* c = grow_array_at<track_billboard>(&track_billboard_list, o);
            EXPECT_GE(std::hypot(b->x - c->x, b->z - c->z), 5 - 1e-4) << a << " near " << o;
        }
    }
    EXPECT_EQ(editor_state.placed_billboard, count - 1);
}

TEST_F(EditorStep, DecalDragsCarryTheGroupAndStrokesLayTheNextDecalAfterASpacing)
{
    decal_list(t);
    add_decal(t, 100, 100, 0, 4);
    add_decal(t, 110, 100, 0, 4);
    editor_state.selected_decal = 0;
    set_group({1});
    editor_state.drag_state = 1;
    press(editor_mode_decals);
    cursor_at(130, 120);
    steps(1);
    EXPECT_FLOAT_EQ(decal(t, 0).x, 130);
    EXPECT_FLOAT_EQ(decal(t, 1).x, 140);
    EXPECT_FLOAT_EQ(decal(t, 1).z, 120);
    // Turning: the cursor at -x makes the arrow point there; the group swings round.
    editor_state.drag_state = 2;
    cursor_at(120, 120);
    steps(1);
    EXPECT_NEAR(decal(t, 0).angle, pi_f / 2, 1e-6);
    EXPECT_NEAR(decal(t, 1).x, 130, 1e-4);
    EXPECT_NEAR(decal(t, 1).z, 110, 1e-4);
    // A stroke: a copy once the cursor is more than a spacing (0.75 x 4 ft) away.
    editor_state.drag_state = 0;
    editor_orientation.index = 0;
    editor_level.index = 0;
    set_group({});
    cursor_at(132.9f, 120);
    steps(1);
    EXPECT_EQ(t->decals.count, 2);
    cursor_at(133.1f, 120);
    steps(1);
    EXPECT_EQ(t->decals.count, 3);
    EXPECT_EQ(editor_state.selected_decal, 2);
}

TEST_F(EditorStep, PanningKeepsTheMapPointUnderTheCursorAndAHeldWidgetStopsTheTools)
{
    editor_zoom.value = 1.5;
    window_state.mouse_pos[0] = 300;
    window_state.mouse_pos[1] = 200;
    const editor_point grabbed = editor_cursor_map();
    editor_state.panning = 1;
    editor_state.pan_last[0] = 300;
    editor_state.pan_last[1] = 200;
    for (int k = 0; k < 5; k++) {
        window_state.mouse_pos[0] += 17;
        window_state.mouse_pos[1] -= 9;
        steps(1);
        EXPECT_NEAR(editor_cursor_map().x, grabbed.x, 1e-3);
        EXPECT_NEAR(editor_cursor_map().z, grabbed.z, 1e-3);
    }
    EXPECT_EQ(editor_state.hover_mouse[0], 385);
    EXPECT_EQ(editor_state.hover_widget, -1);
    // A held widget: no tool runs and the step count stays.
    editor_state.panning = 0;
    editor_state.button_state = editor_button_widget + 3;
    editor_state.editor_mode = editor_mode_raise;
    steps(40);
    EXPECT_EQ(editor_state.step_count, 0);
    EXPECT_EQ(editor_state.dirty, 0);
}

// Random tool runs over the map: with the sanitizers' float-cast-overflow on,
// nothing overflows, and no height becomes non-finite.
TEST_F(EditorStep, RandomToolRunsLeaveEveryHeightFinite)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> pos(-600, 1100), unit(0, 1);
    for (int k = 0; k < 3; k++) {
        gradient_new();
        gradient* g = gradient_selected();
        *g = {pos(rng), pos(rng), pos(rng), pos(rng), g->points, g->kinds};
        editor_fixture::set_profile({{0, unit(rng) * 40 - 20, 1}, {unit(rng) * 50, unit(rng) * 40, 1}, {60, 3, 0}});
    }
    const int modes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14};
    for (int run = 0; run < 60; run++) {
        editor_zoom.value = unit(rng) * 11 - 3;
        editor_strength.value = unit(rng) * 10 - 5;
        editor_focus.value = unit(rng) < 0.2f ? (double)(rng() % 2) : unit(rng);
        editor_radius.value = 1 + unit(rng) * 127;
        editor_submode.index = (int)(rng() % 3);
        editor_granularity.value = unit(rng) < 0.5f ? 0 : unit(rng);
        editor_state.selected_gradient = (int)(rng() % 4) - 1;
        editor_state.selected_point = (int)(rng() % 4) - 1;
        editor_state.drag_state = (int)(rng() % 3);
        editor_state.anchor[0] = -1;
        editor_state.smudge_point[0] = pos(rng);
        editor_state.smudge_point[1] = pos(rng);
        press_brush(modes[rng() % (sizeof modes / sizeof *modes)]);
        for (int s = 0; s < 70; s++) {
            if (s % 8 == 0) cursor_at(pos(rng), pos(rng));
            // Now and then exactly onto a gradient's first end.
            if (s % 23 == 0 && gradient_selected()) cursor_at(gradient_selected()->x0, gradient_selected()->z0);
            steps(1);
        }
        editor_state.button_state = 0;
    }
    for (int k = 0; k < samples * samples; k++) {
        ASSERT_TRUE(std::isfinite(t->heights[k])) << k;
        ASSERT_LE(t->heights[k], t->max_height);
        ASSERT_GE(t->heights[k], t->min_height);
    }
    for (int i = 0; i < editor_state.gradients.count; i++) {
        const gradient* g = grow_array_at<gradient>(&editor_state.gradients, i);
        EXPECT_TRUE(std::isfinite(g->x0) && std::isfinite(g->z0) && std::isfinite(g->x1) && std::isfinite(g->z1));
    }
}
