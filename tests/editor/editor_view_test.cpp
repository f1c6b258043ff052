// The map overlays' geometry without GL: the brush outline with and without an
// anchor, the Snap cell, a timing gate's half circle and tip, and the Timing
// Gate panel's switch-point text over lap sequences, and the Billboards
// panel's read-out without a source billboard.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/panel.h"
#include "editor/view.h"
#include "resources/mathlib.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

float distance(editor_point a, editor_point b) { return std::hypot(a.x - b.x, a.z - b.z); }

// The angle of p about c, as the outlines measure it (0 along +z, pi/2 along +x).
float angle_about(editor_point c, editor_point p) { return std::atan2(p.x - c.x, p.z - c.z); }

void expect_near_point(editor_point p, float x, float z, const std::string& what)
{
    EXPECT_NEAR(p.x, x, 1e-3f) << what;
    EXPECT_NEAR(p.z, z, 1e-3f) << what;
}

}  // namespace

TEST(EditorOutline, WithoutAnAnchorTheBrushIsACircleAboutTheCursor)
{
    const editor_point m = {100, 200};
    const std::vector<editor_point> loop = editor_sweep_outline(m, {-1, -1}, 12);
    ASSERT_EQ(loop.size(), 64u);
    for (size_t i = 0; i < loop.size(); i++) {
        const float a = (float)i * two_pi_f / 64;
        expect_near_point(loop[i], 100 + 12 * std::sin(a), 200 + 12 * std::cos(a), "point " + std::to_string(i));
    }
    // Any negative x means no anchor, whatever z says.
    const std::vector<editor_point> other = editor_sweep_outline(m, {-0.5f, 300}, 12);
    ASSERT_EQ(other.size(), 64u);
    expect_near_point(other[16], 112, 200, "a quarter turn");
}

TEST(EditorOutline, WithAnAnchorTheBrushIsTheStrokesCapsule)
{
    // The anchor 30 ft along +x: a = pi/2. The half circle about m runs from
    // pi (-z side) through 3pi/2 (-x, away from the anchor) to 2pi (+z side);
    // the one about the anchor from 0 (+z) through pi/2 (+x) to pi (-z).
    const editor_point m = {100, 200}, anchor = {130, 200};
    const std::vector<editor_point> loop = editor_sweep_outline(m, anchor, 10);
    ASSERT_EQ(loop.size(), 66u);
    expect_near_point(loop[0], 100, 190, "first point, about m");
    expect_near_point(loop[16], 90, 200, "far side of m");
    expect_near_point(loop[32], 100, 210, "end of m's half, exactly");
    expect_near_point(loop[33], 130, 210, "start of the anchor's half");
    expect_near_point(loop[49], 140, 200, "far side of the anchor");
    expect_near_point(loop[65], 130, 190, "last point, exactly");
    for (size_t i = 0; i < loop.size(); i++) {
        const editor_point c = i < 33 ? m : anchor;
        EXPECT_NEAR(distance(loop[i], c), 10, 1e-3f) << i;
        // Each half lies on its own side, away from the other centre.
        if (i < 33) EXPECT_LE(loop[i].x, 100 + 1e-3f) << i;
        else EXPECT_GE(loop[i].x, 130 - 1e-3f) << i;
    }
    // Along an arbitrary direction the two halves still face apart.
    const editor_point a2 = {80, 170};
    const std::vector<editor_point> slanted = editor_sweep_outline(m, a2, 5);
    const float toward = angle_about(m, a2);
    EXPECT_NEAR(std::cos(angle_about(m, slanted[16]) - toward), -1, 1e-4f);
    EXPECT_NEAR(std::cos(angle_about(a2, slanted[49]) - toward), 1, 1e-4f);
}

TEST(EditorOutline, WithTheCursorOnTheAnchorTheCapsuleIsACircle)
{
    // atan2(0, 0) = 0: m's half runs pi/2 ... 3pi/2 and the anchor's -pi/2 ... pi/2.
    const editor_point m = {50, 60};
    const std::vector<editor_point> loop = editor_sweep_outline(m, m, 8);
    ASSERT_EQ(loop.size(), 66u);
    expect_near_point(loop[0], 58, 60, "start at +x");
    expect_near_point(loop[16], 50, 52, "-z");
    expect_near_point(loop[32], 42, 60, "-x");
    expect_near_point(loop[33], 42, 60, "the second half starts where the first ended");
    expect_near_point(loop[49], 50, 68, "+z");
    expect_near_point(loop[65], 58, 60, "and ends where the first began");
    for (const editor_point& p : loop) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.z));
        EXPECT_NEAR(distance(p, m), 8, 1e-4f);
    }
}

TEST(EditorOutline, SnapCellDoublesTheSpacingUpToTheStrength)
{
    struct {
        float spacing, strength;
        editor_point m;
        float x0, z0, g;
    } cases[] = {
        {2, -5, {13, 27.5f}, 12, 26, 2},   // 2^-5: the spacing itself
        {2, 1, {13, 27.5f}, 12, 26, 2},    // 2 >= 2^1 already
        {2, 1.5f, {13, 27.5f}, 12, 24, 4}, // 2 < 2.83: doubled once
        {2, 3, {13, 27.5f}, 8, 24, 8},
        {2, 5, {13, 27.5f}, 0, 0, 32},
        {3, 5, {100, 47.9f}, 96, 0, 48},   // 3, 6, ..., 48
        {2, 3, {-1, 8}, -8, 8, 8},         // beyond the map: still the grid's cell
    };
    for (const auto& c : cases) {
        editor_point corners[4];
        editor_snap_cell(c.m, c.spacing, c.strength, corners);
        const std::string what = "spacing " + std::to_string(c.spacing) + ", strength " + std::to_string(c.strength);
        expect_near_point(corners[0], c.x0, c.z0, what);
        expect_near_point(corners[1], c.x0 + c.g, c.z0, what);
        expect_near_point(corners[2], c.x0 + c.g, c.z0 + c.g, what);
        expect_near_point(corners[3], c.x0, c.z0 + c.g, what);
    }
}

TEST(EditorOutline, GateHalfCircleFacesForwardAndItsTipLiesAhead)
{
    track_checkpoint gate = {{100, 5, 200}, {3, 7, 0}, 20, 0};  // forward along +x
    const std::vector<editor_point> loop = editor_gate_outline(&gate);
    ASSERT_EQ(loop.size(), 34u);
    expect_near_point(loop[0], 100, 220, "from a - pi/2 (angle 0, +z)");
    expect_near_point(loop[16], 120, 200, "ahead");
    expect_near_point(loop[32], 100, 180, "to a + pi/2 (-z), exactly");
    expect_near_point(loop[33], 100, 200, "then the centre");
    for (int i = 0; i < 33; i++) EXPECT_GE(loop[i].x, 100 - 1e-3f) << i;
    const editor_point tip = editor_gate_tip(&gate);
    expect_near_point(tip, 120, 200, "tip");

    gate.direction[0] = -1;  // the tip uses the horizontal direction only
    gate.direction[2] = 1;
    expect_near_point(editor_gate_tip(&gate), 100 - 20 / std::sqrt(2.0f), 200 + 20 / std::sqrt(2.0f), "slanted tip");

    // Straight up: no horizontal direction, so the tip rings sit on the centre
    // and the half circle (a = atan2(0, 0) = 0) stays finite.
    gate.direction[0] = gate.direction[2] = 0;
    expect_near_point(editor_gate_tip(&gate), 100, 200, "vertical gate");
    for (const editor_point& p : editor_gate_outline(&gate)) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.z));
}

TEST(EditorOutline, SwitchPointTextFollowsTheLapSequence)
{
    struct {
        std::vector<int> sequence;
        int first, lap, gate;
        const char* text;
    } cases[] = {
        {{0, 1, 2, 0, 1, 2}, 3, 3, 1, "Switch Point: Yes"},
        {{0, 100001, 2, 0, 100001, 2}, 3, 3, 1, "Switch Point: No"},
        {{0, 1, 2, 0, 100001, 2}, 3, 3, 1, "Switch Point: Mixed"},  // counted in the first lap only
        {{0, 100001, 2, 0, 1, 2}, 3, 3, 1, "Switch Point: Mixed"},
        {{0, 2, 0, 2}, 2, 2, 1, "Gate not referenced"},
        {{0, 1, 2, 0, 1, 2}, 3, 3, -1, "Gate not referenced"},     // no gate selected
        {{0, 100000, 0}, 1, 2, -1, "Gate not referenced"},        // -1 + 100000 is no gate
        {{0, 2, 1, 1}, 1, 1, 1, "Gate not referenced"},           // entries past both laps are not read
        {{}, 0, 0, 0, "Gate not referenced"},                     // a track without timing
    };
    for (const auto& c : cases) {
        grow_array_free(&track_lap_sequence);
        grow_array_init(&track_lap_sequence, sizeof(int));
        for (int v : c.sequence) grow_array_append(&track_lap_sequence, &v);
        track_first_lap_length = c.first;
        track_lap_length = c.lap;
        editor_state.selected_gate = c.gate;
        EXPECT_STREQ(editor_switch_point_text(), c.text) << "gate " << c.gate << ", case " << c.text;
    }
    grow_array_free(&track_lap_sequence);
    track_first_lap_length = track_lap_length = 0;
}

TEST(EditorOutline, SourceBillboardReadOutWithoutABillboardSaysNone)
{
    grow_array_init(&track_billboard_list, sizeof(track_billboard));
    track_billboard b = {};
    b.texture = 0;  // no picture, so no name
    grow_array_append(&track_billboard_list, &b);
    for (int source : {-1, 0, 1, 7}) {
        editor_state.source_billboard = source;
        EXPECT_STREQ(editor_source_billboard_name(), "[none]") << source;
    }
    grow_array_free(&track_billboard_list);
}
