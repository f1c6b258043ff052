// The views without GL: screenshot numbers from file names, the aiming of a
// track camera, and the ride view's eye, tilt and orientation line.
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
    // The prefix has to start the name, so a path before it gives -1, as does a seventh digit.
    // What follows the digits does not matter: "020-old.jpg" still counts as 20. Leading zeros are
    // decimal, so 012 is 12 and not octal 10.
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

// ---- aiming ------------------------------------------------------------------

constexpr float dt = 1.0f / 128;
// About 0.0245 rad/s, so a rate of 1 rad/s takes 41 steps to build up or die away.
constexpr float most = pi_f * dt;  // the largest change of a turn rate in one step

// The tables fill this by position, so a field added or moved here shifts the values in each row.
// Angles are in radians and rates in radians per second, but fov is in degrees.
struct aim_case {
    const char* what;
    track_camera camera;  // x, y, z, yaw, pitch, yaw rate, pitch rate, fov, auto-fov size
    int automatic, snap;
    float steer, shift;
    float target[3], velocity[3];
    float yaw, pitch, yaw_rate, pitch_rate, fov;  // after the step
};

// Runs a single step on a copy of the case's camera, since view_aim_track_camera changes the
// camera in place. Rates get ten times the tolerance of angles: a wanted rate comes from an angle
// divided by dt, which multiplies its rounding error by 128.
void expect_aim(const aim_case& c)
{
    SCOPED_TRACE(c.what);
    track_camera camera = c.camera;
    float axes[9] = {};
    axes[0] = c.steer;
    axes[4] = c.shift;
    view_aim_track_camera(&camera, axes, c.target, c.velocity, c.snap, c.automatic);
    EXPECT_NEAR(camera.yaw, c.yaw, 2e-6);
    EXPECT_NEAR(camera.pitch, c.pitch, 2e-6);
    EXPECT_NEAR(camera.yaw_rate, c.yaw_rate, 2e-5);
    EXPECT_NEAR(camera.pitch_rate, c.pitch_rate, 2e-5);
    EXPECT_NEAR(camera.fov, c.fov, 2e-4);
}

TEST(Aim, ByHandAndTowardTheBike)
{
    // r3 is the full turn rate by hand; q is the pull on pitch, in rad/s per radian of error. Yaw
    // pulls at 1 per radian.
    const float r3 = 3 * pi_f / 8, q = pi_f / 4;
    // A bike 10 ft ahead crossing to the right at 10 ft/s turns the view by
    // about 1 rad/s: f = atan2(10 dt, 10) / dt.
    const float f = std::atan2(10 * dt, 10.0f) / dt;
    // Straight subtraction gives -3 - 3 = -6; adding 2 pi leaves about 0.283, a small turn onward
    // through pi.
    const float wrap_error = 2 * pi_f - 6.0f;  // from yaw 3 to a bearing of -3: the short way
    // A target 10 up and 10 ahead stands at pi / 4, so from level the wanted pitch rate is pi / 4
    // * pi / 4, about 0.617 rad/s.
    const float up = pi_f / 4, up_want = up * q;
    // The automatic cases without snap start at the very rate they want, so the limit on rate
    // changes stays out of the result and the wanted rate shows exactly. At the pitch stop only
    // the angle is held: 1.569 + 0.5245 / 128 would pass pi / 2, yet the rate still grows to 0.5 +
    // most.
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
    // wide is 78.58 degrees too much, so one step closes (157.16 + 1) / 128 = 1.24 degrees. narrow
    // is negative, hence the minus sign where the table needs its size.
    const float wide = 90 - phi, narrow = -0.421f;
    // The + 1 in the speed keeps the zoom moving as the error shrinks. With 0.001 degrees left the
    // step would be about 0.0078, more than the error, so the fov must land on phi and not swing
    // past it.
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
    track_camera camera = {0, 0, 0, 0, 0, 1.0f, 0, 90, 0};
    const float axes[9] = {};
    const float zero[3] = {0, 0, 0};
    float yaw = 0;
    int steps = 0;
    // The step cap ends the loop should the rate never reach zero; the count check below then
    // fails.
    while (camera.yaw_rate > 0 && steps < 1000) {
        const float before = camera.yaw_rate;
        view_aim_track_camera(&camera, axes, zero, zero, 0, 0);
        steps++;
        // After 40 steps about 0.018 rad/s is left, less than one full change, so the last step
        // has to stop at 0 and not turn the camera back.
        EXPECT_NEAR(camera.yaw_rate, std::max(before - most, 0.0f), 1e-6) << steps;
        // The new rate moves the yaw, not the one before the step; summing the old rates would
        // come out 1 / 128 rad too large.
        yaw += camera.yaw_rate * dt;
    }
    EXPECT_EQ(steps, (int)std::ceil(1.0f / most));  // 41
    EXPECT_NEAR(camera.yaw, yaw, 1e-5);
    view_aim_track_camera(&camera, axes, zero, zero, 0, 0);
    EXPECT_EQ(camera.yaw_rate, 0.0f) << "it stays stopped";
}

void expect_matrix_near(const float* got, const float* want, float tolerance, const char* what)
{
    for (int i = 0; i < 9; i++) EXPECT_NEAR(got[i], want[i], tolerance) << what << " entry " << i;
}

// ---- ride view -------------------------------------------------------------------

// A rider body at (10, 2, 30) facing -x (right axis -z, back axis +x).
struct ride_view : fixtures::world_test {
    dBodyID body = nullptr;
    void SetUp() override
    {
        // The base set-up goes first because the body below is created in ode_world.
        fixtures::world_test::SetUp();
        body = dBodyCreate(ode_world);
        dBodySetPosition(body, 10, 2, 30);
        // dMatrix3 has rows of four with the last entry as padding. The columns are the body's
        // axes: right (0, 0, -1), up (0, 1, 0), back (1, 0, 0).
        dMatrix3 turn = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
        dBodySetRotation(body, turn);
        dBodySetLinearVel(body, -20, 1, 0.5);
        // Options outlive a test within one process, so the 30 degrees set by the tilt test must
        // not leak into the others.
        opt_first_person_angle.value = 0;
    }
};

TEST_F(ride_view, TheEyeRisesFromTheChestToTheHead)
{
    // At height 0 the eye is 0.4 forward of the body and 0.5 above it; at 1 it is 1.193 forward
    // and 1.058 above. The row for 0.5 is their midpoint, which pins the path as a straight line.
    // Forward is -x here, so x falls as the eye goes forward.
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
    // The nine entries run row by row with no padding, and the columns are right, up and back.
    // Entries 2 and 5 are therefore the x and y of back, and forward is their negative.
    EXPECT_NEAR(-rotation[2], -std::sqrt(3.0f) / 2, 1e-6);
    EXPECT_NEAR(rotation[1], -0.5f, 1e-6) << "up leans forward";
    EXPECT_NEAR(rotation[4], std::sqrt(3.0f) / 2, 1e-6);
    EXPECT_NEAR(rotation[6], -1, 1e-6);
}

TEST_F(ride_view, TheOrientationLineGoesToStandardErrorWhileRecordingVideo)
{
    // The test runs its own program again as a child, once for each RECORD value, and the child
    // takes this branch to print the line. The parent reads both captured streams.
    if (testutil::in_child()) {
        print_orientation = 1;
        app.record_video = atoi(getenv("RECORD"));
        // At 128 ticks a second this is t = 0.5.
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
        // The child's output can hold the test runner's own text too, so the line is looked for
        // and not expected at the start.
        const size_t at = with.find("t=");
        ASSERT_NE(at, std::string::npos) << record << "\n" << with;
        float v[10];
        ASSERT_EQ(sscanf(with.c_str() + at, "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", &v[0], &v[1],
                         &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]),
                  10)
            << with;
        // Time, then the eye of height 0, then the right axis (0, 0, -1) and the back axis (1, 0,
        // 0). With the 20 degree tilt in it, z1 would be about 0.34 and not 0.
        const float want[10] = {0.5f, 9.6f, 2.5f, 30, 0, 0, -1, 1, 0, 0};
        for (int i = 0; i < 10; i++) EXPECT_NEAR(v[i], want[i], 1e-5) << record << " value " << i;
    }
}

}  // namespace
