// Gradients: new, flatten, pick and point editing at the cursor, the slope
// rule, the profile's heights along the line and around P0, and profiles and
// lines that divide by zero kept finite.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/editor_fixture.h"
#include "editor/view.h"

using namespace editor_fixture;

// At Zoom 0 the 600 pixel window height shows 512 ft: the cursor at the window
// centre (400, 300) is on the view centre.
static void cursor_at(float x, float z)
{
    editor_zoom.value = 0;
    editor_state.centre_x = x;
    editor_state.centre_z = z;
    window_state.mouse_pos[0] = 400;
    window_state.mouse_pos[1] = 300;
}

static gradient* at(int i) { return grow_array_at<gradient>(&editor_state.gradients, i); }
static gradient_point point(int i) { return *grow_array_at<gradient_point>(&gradient_selected()->points, i); }
static int kind(int i) { return *grow_array_at<uint8_t>(&gradient_selected()->kinds, i); }

TEST(Gradient, NewLiesFromTheViewCentreWithAFlatProfileAndFlattenUsesTheNewLength)
{
    start();
    editor_zoom.value = 0;
    gradient_new();
    ASSERT_EQ(editor_state.selected_gradient, 0);
    const gradient* g = gradient_selected();
    EXPECT_EQ(g->x0, 256);
    EXPECT_EQ(g->z0, 256);
    EXPECT_EQ(g->x1, 306);
    EXPECT_EQ(g->z1, 256);
    ASSERT_EQ(g->points.count, 2);
    ASSERT_EQ(g->kinds.count, 2);
    EXPECT_EQ(point(1).distance, 50);
    EXPECT_EQ(point(1).height, 0);

    set_profile({{0, 1, 1}, {20, 5, 1}, {50, 2, 0}});
    editor_state.selected_point = 1;
    gradient_selected()->x1 = 256 + 30;
    gradient_selected()->z1 = 256 + 40;
    gradient_reset_profile();
    ASSERT_EQ(gradient_selected()->points.count, 2);
    EXPECT_EQ(point(0).distance, 0);
    EXPECT_EQ(point(0).height, 0);
    EXPECT_EQ(point(1).distance, 50);
    EXPECT_EQ(point(1).height, 0);
    EXPECT_EQ(kind(0), 0);
    EXPECT_EQ(kind(1), 0);
    EXPECT_EQ(editor_state.selected_point, -1);

    gradient_new();
    EXPECT_EQ(editor_state.selected_gradient, 1);
    EXPECT_EQ(editor_state.gradients.count, 2);
    editor_free();
}

TEST(Gradient, PickSelectsTheLastGradientWithAnEndUnderTheCursor)
{
    start();
    for (int i = 0; i < 3; i++) gradient_new();
    *at(0) = {10, 10, 60, 10, at(0)->points, at(0)->kinds};
    *at(1) = {100, 100, 60.5f, 10.5f, at(1)->points, at(1)->kinds};
    *at(2) = {200, 200, 250, 200, at(2)->points, at(2)->kinds};
    editor_state.selected_point = 1;
    // The marker unit is 5.12 ft at Zoom 0: a pick within 2.56 ft of an end.
    cursor_at(60, 11);
    gradient_pick();
    EXPECT_EQ(editor_state.selected_gradient, 1);
    EXPECT_EQ(editor_state.selected_point, -1);
    cursor_at(12.5f, 10);
    gradient_pick();
    EXPECT_EQ(editor_state.selected_gradient, 0);
    // Nothing under the cursor keeps the selection.
    editor_state.selected_point = 1;
    cursor_at(400, 400);
    gradient_pick();
    EXPECT_EQ(editor_state.selected_gradient, 0);
    EXPECT_EQ(editor_state.selected_point, 1);
    editor_free();
}

TEST(Gradient, EditPressesPickOrInsertPoints)
{
    start();
    gradient_new();
    gradient* g = gradient_selected();
    g->x0 = 100;
    g->z0 = 200;
    set_profile({{0, 0, 0}, {20, 10, 1}, {40, 0, 0}});
    // Point 1 is drawn at (120, 190): a press near it picks it.
    editor_segment_type.index = 0;
    cursor_at(121, 191);
    gradient_edit_points();
    EXPECT_EQ(editor_state.selected_point, 1);
    EXPECT_EQ(editor_state.drag_state, 1);
    EXPECT_EQ(editor_segment_type.index, 1);
    EXPECT_EQ(g->points.count, 3);

    // Between points 1 and 2: a new point with the kind of the segment it splits.
    cursor_at(130, 150);
    gradient_edit_points();
    ASSERT_EQ(g->points.count, 4);
    ASSERT_EQ(g->kinds.count, 4);
    EXPECT_EQ(editor_state.selected_point, 2);
    EXPECT_EQ(point(2).distance, 30);
    EXPECT_EQ(point(2).height, 50);
    EXPECT_EQ(kind(2), 1);
    EXPECT_EQ(kind(3), 0);
    EXPECT_EQ(point(3).distance, 40);
    EXPECT_EQ(editor_state.drag_state, 1);

    // Exactly at a point's distance (far from its marker): nothing is inserted.
    editor_state.selected_point = 0;
    cursor_at(120, 100);
    gradient_edit_points();
    EXPECT_EQ(g->points.count, 4);
    EXPECT_EQ(editor_state.drag_state, 0);
    EXPECT_EQ(editor_state.selected_point, 0);
    // Beyond the profile: nothing either.
    cursor_at(180, 100);
    gradient_edit_points();
    EXPECT_EQ(g->points.count, 4);
    editor_free();
}

TEST(Gradient, SlopeRuleFollowsTheNeighbouringSegments)
{
    start();
    gradient_new();
    // Chords: 0.5 (0-1), -0.25 (1-2), 1 (2-3).
    const struct {
        std::vector<profile_point> profile;
        int i;
        float slope;
    } cases[] = {
        {{{0, 0, 0}, {20, 10, 1}, {40, 5, 0}}, 1, 0.5f},     // line in: its slope
        {{{0, 0, 0}, {20, 10, 1}, {40, 5, 0}}, 2, -0.25f},   // last point: the last chord
        {{{0, 0, 1}, {20, 10, 0}, {40, 5, 0}}, 1, -0.25f},   // curve in, line out: the line's
        {{{0, 0, 1}, {20, 10, 1}, {40, 5, 1}, {45, 10, 0}}, 1, 0.125f},  // between curves: the mean
        {{{0, 0, 1}, {20, 10, 1}, {40, 5, 1}, {45, 10, 0}}, 0, 0.5f},
        {{{0, 0, 1}, {20, 10, 1}, {40, 5, 1}, {45, 10, 0}}, -3, 0.5f},
        {{{0, 0, 1}, {20, 10, 1}, {40, 5, 1}, {45, 10, 0}}, 9, 1},
    };
    for (const auto& c : cases) {
        set_profile(c.profile);
        EXPECT_FLOAT_EQ(gradient_slope_at(c.i), c.slope) << c.i;
    }
    editor_state.selected_gradient = -1;
    EXPECT_EQ(gradient_slope_at(1), 0);
    EXPECT_EQ(gradient_profile_height(10), 0);
    EXPECT_EQ(gradient_linear_height(10, 10), 0);
    EXPECT_EQ(gradient_radial_height(10, 10), 0);
    EXPECT_EQ(gradient_segment_value(0, 0.5f), 0);
    editor_free();
}

TEST(Gradient, ACurveLeavesAndMeetsStraightNeighboursWithTheirSlopes)
{
    start();
    gradient_new();
    // Line 0-1 (slope 0.5), curve 1-2, then the last point.
    set_profile({{0, 0, 0}, {20, 10, 1}, {40, 0, 0}});
    EXPECT_FLOAT_EQ(gradient_profile_height(20), 10);
    // The profile is evaluated in double: its t differs from the float 1 - 5e-5 in the last places.
    EXPECT_NEAR(gradient_profile_height(40 - 1e-3f), gradient_segment_value(1, 1 - 5e-5f), 1e-6);
    const float e = 0.01f;
    EXPECT_NEAR((gradient_profile_height(20 + e) - gradient_profile_height(20)) / e, 0.5f, 1e-2);
    // It meets point 2 with segment 1's chord slope, -0.5.
    EXPECT_NEAR((gradient_profile_height(40) - gradient_profile_height(40 - e)) / e, -0.5f, 1e-2);
    EXPECT_FLOAT_EQ(gradient_segment_value(1, 0), 10);
    EXPECT_FLOAT_EQ(gradient_segment_value(1, 1), 0);
    editor_free();
}

TEST(Gradient, ProfileHeightsBeforeInsideAndBeyondTheProfile)
{
    start();
    gradient_new();
    // The default track's hump: 0 0, curve from 20, curve through (30, 6), line from 40.
    set_profile({{0, 0, 0}, {20, 0, 1}, {30, 6, 1}, {40, 0, 0}, {60, 0, 0}});
    EXPECT_EQ(gradient_profile_height(-5), 0);
    EXPECT_EQ(gradient_profile_height(30), 6);
    EXPECT_NEAR(gradient_profile_height(25), gradient_profile_height(35), 1e-5);
    EXPECT_GT(gradient_profile_height(25), 0);
    EXPECT_LT(gradient_profile_height(25), 6);
    set_profile({{0, 2, 0}, {10, 4, 0}, {20, 8, 0}});
    EXPECT_EQ(gradient_profile_height(-1), 2);
    EXPECT_EQ(gradient_profile_height(5), 3);
    EXPECT_EQ(gradient_profile_height(15), 6);
    EXPECT_EQ(gradient_profile_height(20), 8);
    EXPECT_EQ(gradient_profile_height(1e6f), 8);
    editor_free();
}

TEST(Gradient, LinearAndRadialHeightsOfMapPoints)
{
    start();
    gradient_new();
    gradient* g = gradient_selected();
    *g = {100, 100, 100, 140, g->points, g->kinds};  // along +z, 40 ft
    set_profile({{0, 0, 0}, {10, 5, 0}, {40, 5, 0}});
    const struct {
        float x, z, linear, radial;
    } cases[] = {
        {100, 105, 2.5f, 2.5f},
        {130, 105, 2.5f, 5},      // across the line the linear height stays; radially 30.4 ft away
        {100, 90, 0, 0},          // behind P0 on the line: distance 0 from it
        {97, 80, 0, 1.5f},        // behind P0: the ridge of the distance from the line
        {100, 200, 5, 5},
        {100, 100, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(gradient_linear_height(c.x, c.z), c.linear, 1e-5) << c.x << "," << c.z;
        EXPECT_NEAR(gradient_radial_height(c.x, c.z), c.radial, 1e-5) << c.x << "," << c.z;
    }
    editor_free();
}

// Profiles the editor can make that divide by zero: two points at one
// distance, one point, none; and lines whose ends coincide.
TEST(Gradient, DegenerateProfilesAndLinesStayFinite)
{
    start();
    gradient_new();
    // A one-point profile whose list still holds a stale point 1 in its room:
    // the slope must not read it.
    set_profile({{0, 3, 1}, {1, 100, 1}});
    gradient_selected()->points.count = 1;
    gradient_selected()->kinds.count = 1;
    for (int i = -1; i <= 2; i++) EXPECT_EQ(gradient_slope_at(i), 0) << i;
    EXPECT_EQ(gradient_profile_height(-4), 3);
    EXPECT_EQ(gradient_profile_height(4), 3);
    EXPECT_EQ(gradient_segment_value(0, 0.5f), 3);

    const std::vector<std::vector<profile_point>> profiles = {
        {{10, 3, 1}, {10, 8, 1}, {20, 1, 1}, {30, 0, 0}},
        {{0, 0, 0}, {10, 3, 1}, {10, 8, 1}, {20, 1, 0}},
        {{5, 1, 1}, {5, 2, 1}},
        {{0, 0, 1}, {1e-30f, 3e30f, 1}, {1, 0, 0}},
        {{7, 2, 1}},
        {},
        // Finite heights whose differences and curves overflow a float (an "edinfo" may hold them).
        {{0, 3e38f, 0}, {10, -3e38f, 1}, {20, 3e38f, 1}, {30, -3e38f, 0}},
        {{-3e38f, -3e38f, 1}, {1e-30f, 3e38f, 1}, {3e38f, -3e38f, 1}},
    };
    const float ends[][4] = {{100, 100, 140, 100}, {100, 100, 100, 100}, {-3e38f, 100, 3e38f, 100}};
    for (size_t p = 0; p < profiles.size(); p++) {
        set_profile(profiles[p]);
        for (int i = -1; i <= 4; i++) EXPECT_TRUE(std::isfinite(gradient_slope_at(i))) << p << " " << i;
        for (float d = -5; d < 40; d += 0.25f) {
            ASSERT_TRUE(std::isfinite(gradient_profile_height(d))) << p << " " << d;
            for (int i = 0; i < 4; i++) ASSERT_TRUE(std::isfinite(gradient_segment_value(i, d / 40))) << p;
        }
        for (const auto& e : ends) {
            gradient* g = gradient_selected();
            g->x0 = e[0];
            g->z0 = e[1];
            g->x1 = e[2];
            g->z1 = e[3];
            for (float x = 60; x < 160; x += 3.5f)
                for (float z = 60; z < 160; z += 3.5f) {
                    ASSERT_TRUE(std::isfinite(gradient_linear_height(x, z))) << p << " " << x << "," << z;
                    ASSERT_TRUE(std::isfinite(gradient_radial_height(x, z))) << p << " " << x << "," << z;
                }
        }
    }
    // Two points at one distance: that segment has slope 0.
    set_profile({{10, 3, 1}, {10, 8, 1}, {20, 1, 0}});
    EXPECT_EQ(gradient_slope_at(0), 0);
    EXPECT_FLOAT_EQ(gradient_slope_at(1), (0 + -0.7f) / 2);
    // A line whose ends coincide runs along +x: the distance is x - x0.
    set_profile({{0, 0, 0}, {10, 10, 0}});
    gradient* g = gradient_selected();
    g->x0 = g->x1 = 100;
    g->z0 = g->z1 = 100;
    EXPECT_FLOAT_EQ(gradient_linear_height(104, 130), 4);
    EXPECT_EQ(gradient_linear_height(96, 130), 0);
    EXPECT_FLOAT_EQ(gradient_radial_height(103, 104), 5);
    editor_free();
}
