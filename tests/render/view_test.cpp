// The views without GL: screenshot numbers from file names, the keyframe
// camera, the aiming of a track camera, the track-camera overlays read from
// their item list, and the ride view's eye, tilt and orientation line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/app.h"
#include "net/net.h"
#include "render/gfx.h"
#include "render/view.h"
#include "resources/mathlib.h"
#include "shell/commands.h"
#include "shell/main_loop.h"
#include "shell/race.h"
#include "shell/settings.h"
#include "shell/step.h"
#include "support/ride_fixture.h"
#include "support/testutil.h"
#include "track/gates.h"
#include "track/lighting.h"

namespace {

// ---- screenshot numbers ------------------------------------------------------

TEST(ScreenshotNames, OnlyARunOfOneToSixDigitsCounts)
{
    const struct {
        const char* name;
        int number;
    } cases[] = {
        {"screenshot007.png", 7},       {"screenshot012.png", 12},    {"screenshot020-old.jpg", 20},
        {"screenshot0.png", 0},         {"screenshot999999.png", 999999}, {"screenshot12", 12},
        {"screenshots.txt", -1},        {"screenshot-1.png", -1},     {"screenshot+5.png", -1},
        {"screenshot 5.png", -1},       {"screenshot1234567.png", -1}, {"screenshot", -1},
        {"tracks/screenshot5.png", -1}, {"shot5.png", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(screenshot_name_number(c.name), c.number) << c.name;
}

// ---- keyframe camera -------------------------------------------------------------

// The console's keyframe quaternion for a camera's yaw and pitch: the yaw about
// the vertical axis followed by the pitch.
camera_keyframe keyframe_from(float yaw, float pitch, float x, float y, float z, float fov, int tick)
{
    const float a = yaw / 2, b = pitch / 2;
    return {x, y, z, std::cos(a) * std::sin(b), std::sin(a) * std::cos(b), -std::sin(a) * std::sin(b),
            std::cos(a) * std::cos(b), fov, tick};
}

struct keyframes : ::testing::Test {
    void SetUp() override { grow_array_init(&camera_keyframes, sizeof(camera_keyframe)); }
    void TearDown() override { grow_array_free(&camera_keyframes); }
    void add(const camera_keyframe& k) { ASSERT_EQ(grow_array_append(&camera_keyframes, &k), 1); }
};

void expect_matrix_near(const float* got, const float* want, float tolerance, const char* what)
{
    for (int i = 0; i < 9; i++) EXPECT_NEAR(got[i], want[i], tolerance) << what << " entry " << i;
}

TEST_F(keyframes, AFreeCameraKeyframeGivesTheFreeCamerasRotation)
{
    const float yaws[] = {0.0f, 0.7f, -2.5f, 3.1f}, pitches[] = {0.0f, 0.4f, -1.2f, 1.5f};
    for (float yaw : yaws)
        for (float pitch : pitches) {
            camera_keyframes.count = 0;
            add(keyframe_from(yaw, pitch, 1, 2, 3, 70, 0));
            float position[3], rotation[9], want[9], fov = 0;
            ASSERT_EQ(keyframe_camera_at(10, position, rotation, &fov), 1);
            gfx_matrix_yaw_pitch(want, pitch, yaw);
            const std::string what = "yaw " + std::to_string(yaw) + " pitch " + std::to_string(pitch);
            expect_matrix_near(rotation, want, 1e-6f, what.c_str());
        }
}

TEST_F(keyframes, HoldsTheEndsAndInterpolatesTheShorterWayBetween)
{
    float position[3], rotation[9], fov;
    EXPECT_EQ(keyframe_camera_at(0, position, rotation, &fov), 0) << "no keyframes";

    const camera_keyframe a = keyframe_from(0.3f, 0.1f, 0, 0, 0, 60, 100);
    camera_keyframe b = keyframe_from(1.1f, -0.3f, 10, 20, 30, 90, 200);
    // The same rotation stored with the other sign: the dot product with a is
    // negative, so a is negated before the blend.
    b.qx = -b.qx;
    b.qy = -b.qy;
    b.qz = -b.qz;
    b.qw = -b.qw;
    add(a);
    add(b);

    float ra[9], rb[9];
    gfx_matrix_yaw_pitch(ra, 0.1f, 0.3f);
    gfx_matrix_yaw_pitch(rb, -0.3f, 1.1f);
    const struct {
        int tick;
        float position[3];
        float fov;
        const float* rotation;
    } ends[] = {{-5, {0, 0, 0}, 60, ra}, {99, {0, 0, 0}, 60, ra}, {100, {0, 0, 0}, 60, ra},
                {200, {10, 20, 30}, 90, rb}, {100000, {10, 20, 30}, 90, rb}};
    for (const auto& e : ends) {
        ASSERT_EQ(keyframe_camera_at(e.tick, position, rotation, &fov), 1);
        for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(position[i], e.position[i]) << e.tick;
        EXPECT_FLOAT_EQ(fov, e.fov) << e.tick;
        expect_matrix_near(rotation, e.rotation, 1e-6f, ("tick " + std::to_string(e.tick)).c_str());
    }

    // Half way: the normalised mean of a and the b of a's sign.
    ASSERT_EQ(keyframe_camera_at(150, position, rotation, &fov), 1);
    EXPECT_FLOAT_EQ(position[0], 5);
    EXPECT_FLOAT_EQ(position[1], 10);
    EXPECT_FLOAT_EQ(position[2], 15);
    EXPECT_FLOAT_EQ(fov, 75);
    float q[4] = {a.qx - b.qx, a.qy - b.qy, a.qz - b.qz, a.qw - b.qw};
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (float& c : q) c /= length;
    float want[9];
    gfx_matrix_from_quat(want, q[3], q[0], q[1], q[2]);
    for (int col = 0; col < 3; col++) {
        want[col] = -want[col];
        want[6 + col] = -want[6 + col];
    }
    expect_matrix_near(rotation, want, 1e-6f, "half way");
    // Which is a rotation between the two: its forward axis lies between theirs.
    const float forward_y = -rotation[5];
    EXPECT_LT(forward_y, -ra[5]);
    EXPECT_GT(forward_y, -rb[5]);
}

// ---- aiming ------------------------------------------------------------------

constexpr float dt = 1.0f / 128;
constexpr float most = pi_f * dt;  // the largest change of a turn rate in one step

struct aim_case {
    const char* what;
    track_camera camera;  // x, y, z, yaw, pitch, yaw rate, pitch rate, fov, auto-fov size
    int automatic, snap;
    float steer, shift;
    float target[3], velocity[3];
    float yaw, pitch, yaw_rate, pitch_rate, fov;  // after the step
};

void expect_aim(const aim_case& c)
{
    SCOPED_TRACE(c.what);
    auto_camera = c.automatic;
    track_camera camera = c.camera;
    float axes[9] = {};
    axes[0] = c.steer;
    axes[4] = c.shift;
    view_aim_track_camera(&camera, axes, c.target, c.velocity, c.snap);
    EXPECT_NEAR(camera.yaw, c.yaw, 2e-6);
    EXPECT_NEAR(camera.pitch, c.pitch, 2e-6);
    EXPECT_NEAR(camera.yaw_rate, c.yaw_rate, 2e-5);
    EXPECT_NEAR(camera.pitch_rate, c.pitch_rate, 2e-5);
    EXPECT_NEAR(camera.fov, c.fov, 2e-4);
}

TEST(Aim, ByHandAndTowardTheBike)
{
    const float r3 = 3 * pi_f / 8, q = pi_f / 4;
    // A bike 10 ft ahead crossing to the right at 10 ft/s turns the view by
    // about 1 rad/s: f = atan2(10 dt, 10) / dt.
    const float f = std::atan2(10 * dt, 10.0f) / dt;
    const float wrap_error = 2 * pi_f - 6.0f;  // from yaw 3 to a bearing of -3: the short way
    const float up = pi_f / 4, up_want = up * q;
    const aim_case cases[] = {
        {"by hand: steer turns at 3 pi / 8 once the rate has built up",
         {0, 0, 0, 0.5f, 0, r3, 0, 90, 0}, 0, 0, 1, 0, {0, 0, 0}, {0, 0, 0}, 0.5f + r3 * dt, 0, r3, 0, 90},
        {"by hand: the rate grows by pi dt a step", {0, 0, 0, 0.5f, 0.2f, 0, 0, 90, 0}, 0, 0, 1, -1, {0, 0, 0},
         {0, 0, 0}, 0.5f + most * dt, 0.2f - most * dt, most, -most, 90},
        {"by hand: the yaw wraps past pi", {0, 0, 0, 3.14f, 0, r3, 0, 90, 0}, 0, 0, 1, 0, {0, 0, 0}, {0, 0, 0},
         3.14f + r3 * dt - 2 * pi_f, 0, r3, 0, 90},
        {"by hand: a pitch past straight up stops at pi / 2", {0, 0, 0, 0, 1.569f, 0, 0.5f, 90, 0}, 0, 0, 0, 1,
         {0, 0, 0}, {0, 0, 0}, 0, pi_f / 2, 0, 0.5f + most, 90},
        {"snap: from the bike's bearing with the wanted rates", {0, 0, 0, 1.0f, 0.3f, 2.0f, -1.0f, 90, 0}, 1, 1, 0,
         0, {0, 0, 10}, {10, 0, 0}, f * dt, 0, f, 0, 90},
        {"snap: a feed-forward against the error's sign (0 counts as positive) is dropped",
         {0, 0, 0, 1.0f, 0.3f, 2.0f, -1.0f, 90, 0}, 1, 1, 0, 0, {0, 0, 10}, {-10, 0, 0}, 0, 0, 0, 0, 90},
        {"auto: the error counts, feed-forward of the same sign added", {0, 0, 0, 0.5f, 0, -0.5f - f, 0, 90, 0}, 1,
         0, 0, 0, {0, 0, 10}, {-10, 0, 0}, 0.5f + (-0.5f - f) * dt, 0, -0.5f - f, 0, 90},
        {"auto: feed-forward against the error is dropped", {0, 0, 0, 0.5f, 0, -0.5f, 0, 90, 0}, 1, 0, 0, 0,
         {0, 0, 10}, {10, 0, 0}, 0.5f - 0.5f * dt, 0, -0.5f, 0, 90},
        {"auto: a yaw error beyond pi / 2 pulls at pi / 2", {0, 0, 0, 0, 0, pi_f / 2, 0, 90, 0}, 1, 0, 0, 0,
         {10 * std::sin(2.0f), 0, 10 * std::cos(2.0f)}, {0, 0, 0}, pi_f / 2 * dt, 0, pi_f / 2, 0, 90},
        {"auto: the error is wrapped, so the camera turns the short way through pi",
         {0, 0, 0, 3.0f, 0, wrap_error, 0, 90, 0}, 1, 0, 0, 0, {10 * std::sin(-3.0f), 0, 10 * std::cos(-3.0f)},
         {0, 0, 0}, 3.0f + wrap_error * dt, 0, wrap_error, 0, 90},
        {"auto: pitch feed-forward against the error is dropped", {0, 0, 0, 0, 0.5f, 0, -0.5f * q, 90, 0}, 1, 0, 0,
         0, {0, 0, 10}, {0, 10, 0}, 0, 0.5f - 0.5f * q * dt, 0, -0.5f * q, 90},
        {"auto: pitch feed-forward of the error's sign is added", {0, 0, 0, 0, 0.5f, 0, -f - 0.5f * q, 90, 0}, 1, 0,
         0, 0, {0, 0, 10}, {0, -10, 0}, 0, 0.5f + (-f - 0.5f * q) * dt, 0, -f - 0.5f * q, 90},
        {"auto: pitch pulls at pi / 4 of its error", {0, 0, 0, 0, 0, 0, up_want, 90, 0}, 1, 0, 0, 0, {0, 10, 10},
         {0, 0, 0}, 0, up_want * dt, 0, up_want, 90},
    };
    for (const auto& c : cases) expect_aim(c);
}

TEST(Aim, TheZoomFollowsTheSubjectsSize)
{
    // A 10 ft subject 100 ft away wants 2 atan(0.1) = 11.42 degrees.
    const float phi = 2 * std::atan2(10.0f, 100.0f) * 180 / pi_f;
    const float wide = 90 - phi, narrow = -0.421f;
    const aim_case cases[] = {
        {"snap takes the wanted fov", {0, 0, 0, 0, 0, 0, 0, 90, 10}, 1, 1, 0, 0, {0, 0, 100}, {0, 0, 0}, 0, 0, 0, 0,
         phi},
        {"too wide closes in by (2 |d| + 1) dt", {0, 0, 0, 0, 0, 0, 0, 90, 10}, 1, 0, 0, 0, {0, 0, 100}, {0, 0, 0},
         0, 0, 0, 0, phi + wide - (2 * wide + 1) * dt},
        {"too narrow opens up", {0, 0, 0, 0, 0, 0, 0, phi + narrow, 10}, 1, 0, 0, 0, {0, 0, 100}, {0, 0, 0}, 0, 0, 0,
         0, phi + narrow + (2 * -narrow + 1) * dt},
        {"close by it lands on the wanted fov", {0, 0, 0, 0, 0, 0, 0, phi + 0.001f, 10}, 1, 0, 0, 0, {0, 0, 100},
         {0, 0, 0}, 0, 0, 0, 0, phi},
        {"no size, no zoom", {0, 0, 0, 0, 0, 0, 0, 90, 0}, 1, 1, 0, 0, {0, 0, 100}, {0, 0, 0}, 0, 0, 0, 0, 90},
        {"no zoom by hand", {0, 0, 0, 0, 0, 0, 0, 90, 10}, 0, 0, 0, 0, {0, 0, 100}, {0, 0, 0}, 0, 0, 0, 0, 90},
    };
    for (const auto& c : cases) expect_aim(c);
}

TEST(Aim, ReleasingTheSteerSlowsTheTurnByPiDtAStepUntilItStops)
{
    auto_camera = 0;
    track_camera camera = {0, 0, 0, 0, 0, 1.0f, 0, 90, 0};
    const float axes[9] = {};
    const float zero[3] = {0, 0, 0};
    float yaw = 0;
    int steps = 0;
    while (camera.yaw_rate > 0 && steps < 1000) {
        const float before = camera.yaw_rate;
        view_aim_track_camera(&camera, axes, zero, zero, 0);
        steps++;
        EXPECT_NEAR(camera.yaw_rate, std::max(before - most, 0.0f), 1e-6) << steps;
        yaw += camera.yaw_rate * dt;
    }
    EXPECT_EQ(steps, (int)std::ceil(1.0f / most));  // 41
    EXPECT_NEAR(camera.yaw, yaw, 1e-5);
    view_aim_track_camera(&camera, axes, zero, zero, 0);
    EXPECT_EQ(camera.yaw_rate, 0.0f) << "it stays stopped";
}

// ---- overlays ------------------------------------------------------------------

// A strip cell: where it starts and the texts drawn in it.
struct cell {
    float x;
    std::vector<std::string> texts;
};

bool is_cell_box(const overlay_item& i) { return i.kind == overlay_box && i.y0 == 1.75f && i.y1 == -1.25f; }
bool is_lap_box(const overlay_item& i) { return i.kind == overlay_box && i.y0 == -0.25f && i.y1 == -1.25f; }

std::vector<cell> strip(const std::vector<overlay_item>& items)
{
    std::vector<cell> cells;
    for (const overlay_item& i : items) {
        if (i.rows != 40) continue;
        if (is_lap_box(i)) break;
        if (is_cell_box(i)) cells.push_back({i.x0, {}});
        else if (i.kind != overlay_box && !cells.empty()) cells.back().texts.push_back(i.text);
    }
    return cells;
}

// The lap board: its items, from its first box on.
std::vector<overlay_item> lap_board(const std::vector<overlay_item>& items)
{
    for (size_t k = 0; k < items.size(); k++)
        if (is_lap_box(items[k])) return std::vector<overlay_item>(items.begin() + (long)k, items.end());
    return {};
}

std::vector<overlay_item> build()
{
    std::vector<overlay_item> items;
    view_build_overlays(&items);
    return items;
}

// Three riders (numbers 7, 8 and 9 in slots 0-2) on a track whose timing has
// three gates a lap, seen from track camera 0 in a 4:3 view (a 40-row strip
// 53.3 wide: three cells from x = 0).
struct overlays : fixtures::ride_test {
    rider* more[2] = {};
    int checkpoints[3] = {};

    void SetUp() override
    {
        fixtures::ride_test::SetUp();
        more[0] = rider_create("crf450(2013)", 1, "8", nullptr, nullptr, nullptr, nullptr);
        more[1] = rider_create("crf450(2013)", 2, "9", nullptr, nullptr, nullptr, nullptr);
        race_session.rider_slots[1] = more[0];
        race_session.rider_slots[2] = more[1];
        for (int s = 0; s < 3; s++) race_session.slot_kind[s] = slot_kind_robot;
        view_half_extents[0] = 4.0f / 3.0f;
        view_half_extents[1] = 1.0f;
        app.total_time = 0;
        camera_index = 0;
        timing(3, 3);
        race_session.final_lap = race_final_lap_unknown;
    }
    void TearDown() override
    {
        net_connection.socket = -1;
        for (int s = 1; s < 3; s++) race_session.rider_slots[s] = nullptr;
        for (rider* m : more) rider_free(m);
        track_checkpoint_list = {};
        fixtures::ride_test::TearDown();
    }
    // The track's timing: that many gates (checkpoints) and laps of that many.
    void timing(int gates, int per_lap)
    {
        track_checkpoint_list = {checkpoints, 3, gates, sizeof(int)};
        track_first_lap_length = per_lap;
        track_lap_length = per_lap;
    }
    void order(std::vector<race_order_entry> entries, race_order_entry* list = race_session.order)
    {
        for (size_t k = 0; k < entries.size(); k++) list[k] = entries[k];
        race_session.order_count = (int)entries.size();
    }
};

TEST_F(overlays, NoneListedGivesBlankCellsOneListedAlternatesWithABlank)
{
    order({});
    std::vector<cell> cells = strip(build());
    ASSERT_EQ(cells.size(), 3u);
    for (size_t k = 0; k < 3; k++) {
        EXPECT_FLOAT_EQ(cells[k].x, 21.5f * (float)k);
        EXPECT_TRUE(cells[k].texts.empty()) << k;
    }

    order({{0, 0, 0}});
    cells = strip(build());
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].texts, (std::vector<std::string>{"1", "  7"}));
    EXPECT_TRUE(cells[1].texts.empty());
    EXPECT_EQ(cells[2].texts, (std::vector<std::string>{"1", "  7"}));

    // 3 s on, the strip has moved one and a half cells to the left: half of
    // the blank is out of the window, then come the rider and a blank again.
    app.total_time = 3.0;
    cells = strip(build());
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_FLOAT_EQ(cells[0].x, -10.75f);
    EXPECT_TRUE(cells[0].texts.empty());
    EXPECT_EQ(cells[1].texts.size(), 2u);
    EXPECT_TRUE(cells[2].texts.empty());
}

TEST_F(overlays, GapsToTheFirstListedRider)
{
    // Rider 8 passed gate 5 half a second after the leader; rider 9 is two
    // gates behind, one second down at the last gate both passed (index 2).
    rider_set_gate_tick(r, 2, 600);
    rider_set_gate_tick(more[1], 2, 728);
    order({{0, 5, 1000}, {1, 5, 1064}, {2, 3, 800}});
    std::vector<cell> cells = strip(build());
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].texts, (std::vector<std::string>{"1", "  7"}));
    EXPECT_EQ(cells[1].texts, (std::vector<std::string>{"2", "  8", "  0.500"}));
    EXPECT_EQ(cells[2].texts, (std::vector<std::string>{"3", "  9", "  1.000"}));

    // No gap is shown when it is not positive or a tick is missing.
    const struct {
        const char* what;
        race_order_entry first, second;
    } none[] = {
        {"same gates, the leader's tick 0", {0, 5, 0}, {1, 5, 64}},
        {"same gates, level", {0, 5, 64}, {1, 5, 64}},
        {"same gates, ahead", {0, 5, 900}, {1, 5, 800}},
        {"behind with no gate passed", {0, 5, 1000}, {1, 0, -1}},
        {"behind, the gate's tick missing", {0, 5, 1000}, {1, 4, 900}},
    };
    for (const auto& c : none) {
        order({c.first, c.second});
        cells = strip(build());
        ASSERT_GE(cells.size(), 2u) << c.what;
        EXPECT_EQ(cells[1].texts.size(), 2u) << c.what;
    }
}

TEST_F(overlays, ASpectatorsLocalSlotsAreLeftOut)
{
    race_session.slot_kind[1] = slot_kind_local;
    order({{0, 3, 300}, {1, 3, 310}, {2, 3, 320}});
    const struct {
        int socket, own_gate;
        std::vector<std::string> numbers;
    } cases[] = {
        {-1, 160, {"  7", "  8", "  9"}},            // offline every rider is listed
        {5, 0, {"  7", "  8", "  9"}},               // online racing
        {5, net_spectator_gate, {"  7", "  9", ""}}, // online watching: slot 1 is driven here
    };
    for (const auto& c : cases) {
        net_connection.socket = c.socket;
        net_connection.own_start_gate = c.own_gate;
        const std::vector<cell> cells = strip(build());
        ASSERT_EQ(cells.size(), 3u);
        for (size_t k = 0; k < 3; k++) {
            const std::string number = cells[k].texts.size() >= 2 ? cells[k].texts[1] : "";
            EXPECT_EQ(number, c.numbers[k]) << c.own_gate << " cell " << k;
        }
    }
    // Places count the listed riders only.
    EXPECT_EQ(strip(build())[1].texts[0], "2");
}

TEST_F(overlays, TheLapBoardFollowsTheFirstListedRider)
{
    race_session.final_lap = 3;
    const struct {
        int gates;
        const char* text;  // null: the chequered flag
        float green;       // the box's red and blue: 0 green, 1 white
    } cases[] = {{0, "Lap 1", 0}, {2, "Lap 1", 0}, {3, "Lap 2", 0}, {6, "Lap 3", 1}, {8, "Lap 3", 1}, {9, nullptr, 0},
                 {20, nullptr, 0}};
    const float right = 40 * 4.0f / 3.0f;
    for (const auto& c : cases) {
        order({{0, c.gates, 100}});
        const std::vector<overlay_item> board = lap_board(build());
        ASSERT_FALSE(board.empty()) << c.gates;
        EXPECT_FLOAT_EQ(board[0].x0, right - 5);
        EXPECT_FLOAT_EQ(board[0].x1, right);
        if (c.text) {
            ASSERT_EQ(board.size(), 2u) << c.gates;
            EXPECT_EQ(board[0].colour[0], c.green) << c.gates;
            EXPECT_EQ(board[0].colour[1], 1.0f);
            EXPECT_EQ(board[0].colour[2], c.green);
            EXPECT_EQ(board[1].text, c.text);
            EXPECT_EQ(board[1].kind, overlay_text_centred);
            EXPECT_EQ(board[1].colour[0], 0.0f) << "black";
        } else {
            // White, then four black squares in two rows.
            ASSERT_EQ(board.size(), 5u) << c.gates;
            EXPECT_EQ(board[0].colour[0], 1.0f);
            const float squares[4][4] = {{0, 1, 1.25f, 0.5f}, {1.25f, 0.5f, 2.5f, 0}, {2.5f, 1, 3.75f, 0.5f},
                                         {3.75f, 0.5f, 5, 0}};
            for (int k = 0; k < 4; k++) {
                const overlay_item& s = board[(size_t)k + 1];
                EXPECT_EQ(s.kind, overlay_box);
                EXPECT_EQ(s.colour[0], 0.0f);
                EXPECT_FLOAT_EQ(s.x0, right - 5 + squares[k][0]);
                EXPECT_FLOAT_EQ(s.y0, -1.25f + squares[k][1]);
                EXPECT_FLOAT_EQ(s.x1, right - 5 + squares[k][2]);
                EXPECT_FLOAT_EQ(s.y1, -1.25f + squares[k][3]);
            }
        }
    }
}

TEST_F(overlays, FinalResultsListTheFinalOrder)
{
    race_session.final_lap = 3;
    order({{2, 9, 900}, {1, 9, 950}});
    order({{1, 6, 700}, {2, 6, 760}}, race_session.final_order);
    race_session.results_final = 1;
    const std::vector<overlay_item> items = build();
    const std::vector<cell> cells = strip(items);
    EXPECT_EQ(cells[0].texts, (std::vector<std::string>{"1", "  8"}));
    EXPECT_EQ(cells[1].texts, (std::vector<std::string>{"2", "  9", "  0.469"}));
    EXPECT_EQ(lap_board(items).at(1).text, "Lap 3");
    race_session.results_final = 0;
}

TEST_F(overlays, ATrackWithoutTimingGatesShowsLapZero)
{
    timing(0, 0);
    const struct {
        const char* what;
        std::vector<race_order_entry> entries;
    } cases[] = {{"a rider listed", {{0, 0, -1}}}, {"nobody listed", {}}};
    for (const auto& c : cases) {
        order(c.entries);
        const std::vector<overlay_item> board = lap_board(build());
        ASSERT_EQ(board.size(), 2u) << c.what;
        EXPECT_EQ(board[1].text, "Lap 1") << c.what;
    }
    // Cameras but no gates on a track whose lap counts are set is lap 0 too.
    timing(0, 3);
    order({{0, 7, 100}});
    EXPECT_EQ(lap_board(build()).at(1).text, "Lap 1");
}

TEST_F(overlays, TheWatchedRidersNameOnlineWithTheAutomaticCamera)
{
    net_slot_tables[2].rider_name = "Sam Ridge";
    net_slot_tables[1].rider_name = "";
    order({{2, 3, 300}});
    const struct {
        const char* what;
        int automatic, socket, watched, own, camera;
        bool shown;
    } cases[] = {
        {"shown", 1, 5, 2, 0, 0, true},
        {"shown over the free camera too", 1, 5, 2, 0, -1, true},
        {"by hand", 0, 5, 2, 0, 0, false},
        {"offline", 1, -1, 2, 0, 0, false},
        {"the own slot", 1, 5, 2, 2, 0, false},
        {"an empty name", 1, 5, 1, 0, 0, false},
        {"no name", 1, 5, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        auto_camera = c.automatic;
        net_connection.socket = c.socket;
        race_session.watched_slot = c.watched;
        net_connection.own_slot = c.own;
        camera_index = c.camera;
        const std::vector<overlay_item> items = build();
        const bool first_is_name = !items.empty() && items[0].rows == 30;
        EXPECT_EQ(first_is_name, c.shown) << c.what;
        if (first_is_name) {
            EXPECT_EQ(items[0].text, "Sam Ridge");
            EXPECT_EQ(items[0].kind, overlay_text_centred_shadow);
            EXPECT_FLOAT_EQ(items[0].y0, -28);
            EXPECT_FLOAT_EQ(items[0].x0, 0);
            EXPECT_FLOAT_EQ(items[0].x1, 40);
            EXPECT_EQ(items[0].colour[0], 1.0f);
        }
        // The free camera has no strip and no board.
        EXPECT_EQ(strip(items).empty(), c.camera < 0) << c.what;
        EXPECT_EQ(lap_board(items).empty(), c.camera < 0) << c.what;
    }
    // In the strip, the name sits in its white box in black.
    auto_camera = 0;
    camera_index = 0;
    EXPECT_EQ(strip(build())[0].texts, (std::vector<std::string>{"1", "  9", "Sam Ridge"}));
    net_slot_tables[1].rider_name = nullptr;
    net_slot_tables[2].rider_name = nullptr;
}

// ---- ride view -------------------------------------------------------------------

// A rider body at (10, 2, 30) facing -x (right axis -z, back axis +x).
struct ride_view : fixtures::world_test {
    dBodyID body = nullptr;
    void SetUp() override
    {
        fixtures::world_test::SetUp();
        body = dBodyCreate(ode_world);
        dBodySetPosition(body, 10, 2, 30);
        dMatrix3 turn = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
        dBodySetRotation(body, turn);
        dBodySetLinearVel(body, -20, 1, 0.5);
        opt_first_person_angle.value = 0;
    }
};

TEST_F(ride_view, TheEyeRisesFromTheChestToTheHead)
{
    const struct {
        double h;
        float eye[3];
    } cases[] = {{0, {9.6f, 2.5f, 30}}, {0.5, {10 - 0.79668475f, 2.7791915f, 30}}, {1, {10 - 1.1933695f, 3.058383f, 30}}};
    for (const auto& c : cases) {
        opt_first_person_height.value = c.h;
        float eye[3], rotation[9];
        view_ride_camera(body, eye, rotation);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(eye[i], c.eye[i], 1e-5) << c.h << " " << i;
        // No tilt: the body's own axes.
        const float want[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
        expect_matrix_near(rotation, want, 1e-6f, "axes");
    }
}

TEST_F(ride_view, APositiveAngleLooksDown)
{
    opt_first_person_angle.value = 30;
    float eye[3], rotation[9];
    view_ride_camera(body, eye, rotation);
    // Forward (-back) drops by sin 30 degrees; right stays.
    EXPECT_NEAR(-rotation[5], -0.5f, 1e-6);
    EXPECT_NEAR(-rotation[2], -std::sqrt(3.0f) / 2, 1e-6);
    EXPECT_NEAR(rotation[1], -0.5f, 1e-6) << "up leans forward";
    EXPECT_NEAR(rotation[4], std::sqrt(3.0f) / 2, 1e-6);
    EXPECT_NEAR(rotation[6], -1, 1e-6);
}

TEST_F(ride_view, TheOrientationLineGoesToStandardErrorWhileRecordingVideo)
{
    if (testutil::in_child()) {
        print_orientation = 1;
        record_video = atoi(getenv("RECORD"));
        sim_tick = 64;
        opt_first_person_angle.value = 20;  // printed before the tilt
        float eye[3], rotation[9];
        view_ride_camera(body, eye, rotation);
        fflush(stdout);
        fflush(stderr);
        return;
    }
    for (int record : {0, 1}) {
        const testutil::child_result r = testutil::run_self(
            "ride_view.TheOrientationLineGoesToStandardErrorWhileRecordingVideo", {"RECORD=" + std::to_string(record)});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const std::string& with = record ? r.err : r.out;
        const std::string& without = record ? r.out : r.err;
        EXPECT_EQ(without.find("t="), std::string::npos) << record;
        const size_t at = with.find("t=");
        ASSERT_NE(at, std::string::npos) << record << "\n" << with;
        float v[10];
        ASSERT_EQ(sscanf(with.c_str() + at, "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", &v[0], &v[1],
                         &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]),
                  10)
            << with;
        const float want[10] = {0.5f, 9.6f, 2.5f, 30, 0, 0, -1, 1, 0, 0};
        for (int i = 0; i < 10; i++) EXPECT_NEAR(v[i], want[i], 1e-5) << record << " value " << i;
    }
}

}  // namespace
