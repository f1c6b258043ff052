// The auto pilot: the target point the fall assist turns a fallen bike
// toward, where a robot's bike is along its path, and a robot's tick on the
// straight course with lines of the test's own: standing without a line, the
// line choice, the path's advance and growth, the start routine, and a bike
// lying over steered back up.
#include "robots/autopilot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "resources/mt.h"
#include "robots/lines.h"
#include "robots/robot.h"
#include "shell/race.h"
#include "shell/settings.h"
#include "sim/rider.h"
#include "support/course_fixture.h"
#include "support/lines_fixture.h"
#include "support/sim_fixtures.h"
#include "track/gates.h"

using namespace fixtures;

namespace {

struct Target : world_test {
    void TearDown() override
    {
        track_gates_free();
        world_test::TearDown();
    }
};

}  // namespace

TEST_F(Target, TheNextGateAlongTheLapSequence)
{
    dMatrix3 identity;
    dRSetIdentity(identity);
    const float offset[3] = {7, 0, 9};
    test_bike b = make_bike(identity, offset);
    rider* r = b.r.get();

    // Three gates at x = 10, 20, 30; the first lap passes 0, 1, 2, and every
    // later lap 1 and then 2 as a gate that is passed but not counted.
    grow_array_init(&track_checkpoint_list, sizeof(track_checkpoint), 4);
    grow_array_init(&track_lap_sequence, sizeof(int), 8);
    for (int i = 0; i < 3; i++) {
        track_checkpoint c{};
        c.centre[0] = 10.0f * (i + 1);
        c.centre[1] = 1;
        c.centre[2] = -5;
        grow_array_append(&track_checkpoint_list, &c);
    }
    for (int e : {0, 1, 2, 1, track_uncounted_gate + 2}) grow_array_append(&track_lap_sequence, &e);
    track_first_lap_length = 3;
    track_lap_length = 2;

    struct {
        int gates_passed;
        float x;
    } cases[] = {{0, 10}, {2, 30}, {3, 20}, {4, 30}, {5, 20}, {8, 30}};
    for (const auto& c : cases) {
        r->gates_passed = c.gates_passed;
        float out[3] = {};
        autopilot_target_point(r, out, 0);
        EXPECT_EQ(out[0], c.x) << c.gates_passed;
        EXPECT_EQ(out[1], 1);
        EXPECT_EQ(out[2], -5);
    }

    // A sequence entry that names no checkpoint gives the bike's own position.
    const int broken = 7;
    *grow_array_at<int>(&track_lap_sequence, 1) = broken;
    r->gates_passed = 1;
    float out[3];
    autopilot_target_point(r, out, 0);
    const dReal* p = dBodyGetPosition(r->frame_body);
    EXPECT_FLOAT_EQ(out[0], (float)p[0]);
    EXPECT_FLOAT_EQ(out[2], (float)p[2]);
}

// Where a bike is along its path: the index of the first path point ahead of
// the frame, and the share of the way from the point before it.
TEST_F(Target, PathProgress)
{
    for (const float yaw : {0.0f, 1.5707964f}) {
        dMatrix3 turn;
        rotation_about(turn, 0, 1, 0, yaw);
        const float offset[3] = {50, 0, 60};
        test_bike b = make_bike(turn, offset);
        rider* r = b.r.get();
        grow_array_init(&robot_of(r)->path, sizeof(line_point), 16);
        const dReal* f = dBodyGetPosition(r->frame_body);
        const dReal* m = dBodyGetRotation(r->frame_body);
        const float ahead[3] = {-(float)m[2], -(float)m[6], -(float)m[10]};
        // Points 2 ft apart along the bike's heading, point 7 `shift` ft ahead.
        auto lay = [&](float shift) {
            robot_of(r)->path.count = 0;
            for (int i = 0; i < 12; i++) {
                const float s = shift + 2.0f * (i - 7);
                const line_point p = {(float)f[0] + s * ahead[0], (float)f[1] + 3, (float)f[2] + s * ahead[2], 20, 0};
                grow_array_append(&robot_of(r)->path, &p);
            }
        };
        struct {
            float shift;
            int path_index;
            float want;
        } cases[] = {
            {0, 10, 7},     // level with point 7, point 6 behind
            {-1, 10, 8.5f}, // halfway from point 7 (behind) to point 8 (ahead)
            {-1, 0, 0},     // no target point yet
            {-1, 8, 8},     // the walk starts behind the target
            {30, 10, 0},    // the whole path ahead
            {-1, 50, 8.5f}, // a target beyond the path's end
        };
        for (const auto& c : cases) {
            lay(c.shift);
            robot_of(r)->path_index = c.path_index;
            EXPECT_NEAR(autopilot_path_progress(r), c.want, 1e-4) << yaw << " " << c.shift << " " << c.path_index;
        }
        grow_array_free(&robot_of(r)->path);
    }
}

// ---- the robot's tick -----------------------------------------------------

namespace {

constexpr float pi = 3.14159265f;

double distance_squared(const line_point& a, const line_point& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

struct Robot : course_test {
    void SetUp() override
    {
        course_test::SetUp();
        robot_of(r)->personality = 1;
        lines_reset_picks();
        mt_seed(5);
    }
    // The frame body at (x, y, z) heading -z, at rest.
    void frame_at(float x, float y, float z)
    {
        place(z - 2.5f, x, 0);
        dBodySetPosition(r->frame_body, x, y, z);
    }
    void tick()
    {
        autopilot_tick(r);
        sim_tick++;
    }
    // Points every 10 ft along -z from z = 0 at x = 0, height 2.
    void straight_path(int n)
    {
        robot_of(r)->path.count = 0;
        for (int i = 0; i < n; i++) {
            const line_point p = {0, 2, -10.0f * i, 30, 0};
            grow_array_append(&robot_of(r)->path, &p);
        }
    }
    line_point path(int i) { return *grow_array_at<line_point>(&robot_of(r)->path, i); }
    // The last "picking" line of the log: slot, score, match.
    bool picked(int& slot, float& score, float& match)
    {
        const std::string log = new_log();
        const size_t at = log.rfind("auto pilot: picking ");
        if (at == std::string::npos) return false;
        return sscanf(log.c_str() + at, "auto pilot: picking %d score = %f match = %f", &slot, &score, &match) == 3;
    }
    // Every section a third of the circle of radius 50 (sections 0 and 3 from
    // angle 0, 1 and 4 from 2pi/3, 2 and 5 from 4pi/3), so each links into the
    // next and the later lap closes: a proven line of cost 100 in slot 0 of
    // each, and in section `extra` a second one of cost 300 in slot 1.
    void circle_lines(int extra)
    {
        for (int s = 0; s < 6; s++) {
            const std::vector<line_point> arc = line_arc(50, (s % 3) * 2 * pi / 3, 2 * pi / 3 / 8, 9);
            put_line(s, 0, arc, 200, 5, 500, 1000);
            if (s == extra) put_line(s, 1, arc, 200, 5, 1500, 1000);
        }
        lines_reset_picks();
    }
};

}  // namespace

TEST_F(Robot, WithoutALineItStands)
{
    frame_at(0, 2, 10);
    r->throttle = r->clutch = 0.5f;
    tick();
    EXPECT_EQ(r->throttle, 0);
    EXPECT_EQ(r->clutch, 0);
    EXPECT_EQ(r->front_brake, 1);
    EXPECT_EQ(r->rear_brake, 1);
    EXPECT_EQ(r->steer, 0);
    EXPECT_EQ(r->dab, 1);
    EXPECT_EQ(r->setup_flags & 0x3e, 0x3e) << "stop wheelies, antilocks, automatic shifting";
    EXPECT_EQ(new_log().find("auto pilot: picking"), std::string::npos);
    // A finished robot chooses no line any more.
    put_line(0, 0, line_arc(50, 0, 0.1f, 5), 200);
    r->finished = 1;
    tick();
    EXPECT_EQ(robot_of(r)->next_line_section, 0);
    EXPECT_EQ(robot_of(r)->path.count, 0);
    EXPECT_EQ(r->front_brake, 1);
}

TEST_F(Robot, AFinishedRobotStandsAtTheEndOfItsPath)
{
    // Riding slowly along its path past the finish (points 40 ft apart, the
    // last too far ahead to be passed yet): short of its last points it rides
    // on; level with them it stops there, the last point still ahead (where
    // it would circle round it). Held up to a crawl over its last points, it
    // stops where it is.
    race_session.start_tick = 0;
    struct {
        float z, speed;
        bool stands;
    } cases[] = {{-250, 8, false}, {-270, 8, false}, {-290, 8, true}, {-330, 8, true},
                 {-250, 5, true}, {-50, 5, false}};
    for (const auto& c : cases) {
        robot_of(r)->path.count = 0;
        for (int i = 0; i < 11; i++) {
            const line_point p = {0, 2, -40.0f * i, 30, 0};
            grow_array_append(&robot_of(r)->path, &p);
        }
        r->finished = 1;
        r->gates_passed = 4;
        robot_of(r)->path_index = 10;
        robot_of(r)->follow_state = 0;
        frame_at(0, 2, c.z);
        dBodySetLinearVel(r->frame_body, 0, 0, -c.speed);
        sim_tick = 2000;
        robot_of(r)->path_tick = sim_tick;
        tick();
        EXPECT_EQ(robot_of(r)->path.count == 0, c.stands) << c.z << " " << c.speed;
        EXPECT_EQ(r->front_brake == 1 && r->rear_brake == 1 && r->dab == 1, c.stands) << c.z << " " << c.speed;
    }
}

TEST_F(Robot, TheFirstSectionsChoice)
{
    // Section 0: line 0 costs 800 over the next eight sections, line 1 1000,
    // a score of 0.8 that section 0 raises to 0.96. Line 0 was just picked,
    // so line 1 wins; the bike stands on both lines' first point (match 10).
    circle_lines(0);
    line_slot& first = line_library[0].slots[0];
    const line_slot& second = line_library[0].slots[1];
    sim_tick = 1000;
    first.last_pick = sim_tick;
    frame_at(50, 0, 0);
    tick();
    int slot;
    float score, match;
    ASSERT_TRUE(picked(slot, score, match)) << new_log();
    EXPECT_EQ(slot, 1);
    EXPECT_NEAR(score, 0.96f, 1e-6);
    EXPECT_NEAR(match, 10, 1e-4);
    EXPECT_EQ(robot_of(r)->line_ids[0], second.id);
    EXPECT_EQ(robot_of(r)->next_line_section, 1);
    EXPECT_EQ(line_library[0].slots[1].last_pick, 1000);
    // Five copies of the first point (the last four bent from the bike into
    // the line), then the line; the target skips the points within 10 ft of
    // point 0, and the start has 30 s.
    ASSERT_EQ(robot_of(r)->path.count, 5 + 9);
    EXPECT_GT(robot_of(r)->path_index, 1);
    for (int i = 1; i < robot_of(r)->path_index; i++)
        EXPECT_LE(distance_squared(path(i), path(0)), 100.0) << i;
    EXPECT_GT(distance_squared(path(robot_of(r)->path_index), path(0)), 100.0);
    EXPECT_EQ(robot_of(r)->path_tick, 3840);
    // The copies after the first bend from the bike (heading -z, 7.5 ft a
    // step) into the line.
    const double n = 5, az = 0, tz = -7.5 * n, bz = path(5).z, ez = (path(6).z - path(5).z) * n;
    for (int i = 1; i < 5; i++) {
        const double t = i / n;
        const double c2 = 3 * (bz - az) - 2 * tz - ez, c3 = 2 * (az - bz) + tz + ez;
        EXPECT_NEAR(path(i).z, az + tz * t + c2 * t * t + c3 * t * t * t, 1e-3) << i;
    }
}

TEST_F(Robot, PickingIsLoggedAtDebugLevel1Only)
{
    circle_lines(-1);
    runtime_settings.debug_level = 0;
    frame_at(50, 0, 0);
    tick();
    EXPECT_EQ(robot_of(r)->next_line_section, 1) << "chosen";
    EXPECT_EQ(new_log().find("auto pilot: "), std::string::npos);
}

TEST_F(Robot, ALineStartingOnThePathsCircleMatches)
{
    // The path runs on the circle of radius 50 up to angle 0.5; of two equal
    // lines of section 1 the one going on along that circle wins over the
    // one 5 ft outside it, although that one is in slot 0.
    robot_of(r)->path.count = 0;
    for (const line_point& p : line_arc(50, 0.0f, 0.1f, 6)) grow_array_append(&robot_of(r)->path, &p);
    robot_of(r)->path_index = 3;
    robot_of(r)->next_line_section = 1;
    put_line(1, 0, line_arc(55, 0.6f, 0.1f, 5), 200);
    put_line(1, 1, line_arc(50, 0.6f, 0.1f, 5), 200);
    lines_reset_picks();
    frame_at(50 * std::cos(0.3f), 0, 50 * std::sin(0.3f));
    tick();
    int slot;
    float score, match;
    ASSERT_TRUE(picked(slot, score, match));
    EXPECT_EQ(slot, 1);
    EXPECT_NEAR(match, 1, 1e-3);
    EXPECT_EQ(robot_of(r)->line_ids[1], line_library[1].slots[1].id);
}

TEST_F(Robot, AnEmptySlotThatWinsIsTriedAgain)
{
    // The only line of section 0 was just picked and lies far away: the
    // first empty slot wins, nothing else changes, and the next tick tries
    // the next empty slot.
    put_line(0, 0, line_arc(50, 0, 0.1f, 5), 200);
    lines_reset_picks();
    sim_tick = 1000;
    line_library[0].slots[0].last_pick = sim_tick;
    frame_at(0, 2, -400);
    for (int expect : {1, 2}) {
        tick();
        int slot;
        float score, match;
        ASSERT_TRUE(picked(slot, score, match));
        EXPECT_EQ(slot, expect);
        EXPECT_EQ(robot_of(r)->next_line_section, 0);
        EXPECT_EQ(robot_of(r)->path.count, 0);
        EXPECT_EQ(r->front_brake, 1) << "still standing";
    }
}

TEST_F(Robot, TheTargetPointAdvances)
{
    // The bike at the path's start heading -z along it, points 10 ft apart.
    struct {
        int index, follow_state;
        float turn_back;  // the target point moved back by this much (ft)
        float frame_z;
        int index_after, follow_after;
    } cases[] = {
        {3, 2, 0, 0, 4, 1},     // 30 ft away: advances, one step out of recovery
        {5, 0, 0, 0, 6, 0},     // 50 ft
        {7, 0, 0, 0, 7, 0},     // 70 ft: stays
        {4, 3, 0, 0, 4, 3},     // 40 ft while recovering: stays
        {2, 3, 0, 0, 3, 2},     // 20 ft while recovering
        {3, 0, 20, 0, 3, 0},    // the step into the target runs back against the heading
        {3, 0, 20, -7, 4, 0},   // ... but the target is within 4 ft
        {3, 0, 10.5f, 0, 4, 0}, // a step of 0.5 ft back counts as none
    };
    for (const auto& c : cases) {
        straight_path(20);
        grow_array_at<line_point>(&robot_of(r)->path, c.index)->z += c.turn_back;
        robot_of(r)->path_index = c.index;
        robot_of(r)->follow_state = c.follow_state;
        robot_of(r)->path_tick = -5;
        frame_at(0, 2, c.frame_z);
        tick();
        EXPECT_EQ(robot_of(r)->path_index, c.index_after) << c.index << " " << c.turn_back;
        EXPECT_EQ(robot_of(r)->follow_state, c.follow_after) << c.index;
        EXPECT_EQ(robot_of(r)->path_tick, c.index_after != c.index ? sim_tick - 1 : -5);
    }
    // Advancing past the last point empties the path.
    straight_path(3);
    robot_of(r)->path_index = 2;
    tick();
    EXPECT_EQ(robot_of(r)->path.count, 0);
    EXPECT_EQ(robot_of(r)->path_index, 0);
}

TEST_F(Robot, AOnePointLineIsJoinedOn)
{
    // 50 path points with the target at 45: the choice keeps 30 points
    // behind the target and bends the last points before the new line (of a
    // single point, whose tangent is then 0) into a cubic.
    straight_path(50);
    for (int i = 0; i < 50; i++) grow_array_at<line_point>(&robot_of(r)->path, i)->roll_angle = 0.01f * i;
    robot_of(r)->path_index = 45;
    robot_of(r)->next_line_section = 1;
    const line_point end = {30, 2, -480, 20, 0.5f};
    put_line(1, 0, {end}, 200);
    lines_reset_picks();
    frame_at(0, 2, -380);  // 70 ft short of the target: it stays
    tick();
    EXPECT_EQ(robot_of(r)->line_ids[1], line_library[1].slots[0].id);
    ASSERT_EQ(robot_of(r)->path.count, 36);
    EXPECT_EQ(robot_of(r)->path_index, 30);
    EXPECT_FLOAT_EQ(path(0).z, -150) << "old point 15 first";
    // From point 30 (old 45, z = -450) with its step of 10 ft to point 35.
    const double n = 5, ax = 0, az = -450, tz = -10 * n, bx = 30, bz = -480;
    for (int i = 31; i < 35; i++) {
        const double s = (i - 30) / n;
        const double c2x = 3 * (bx - ax), c3x = 2 * (ax - bx);
        const double c2z = 3 * (bz - az) - 2 * tz, c3z = 2 * (az - bz) + tz;
        EXPECT_NEAR(path(i).x, ax + c2x * s * s + c3x * s * s * s, 1e-3) << i;
        EXPECT_NEAR(path(i).z, az + tz * s + c2z * s * s + c3z * s * s * s, 1e-3) << i;
        EXPECT_NEAR(path(i).speed, 30 + (20 - 30) * s, 1e-4) << i;
        EXPECT_NEAR(path(i).roll_angle, 0.45 + (0.5 - 0.45) * s, 1e-5) << i;
    }
    EXPECT_EQ(path(35).x, 30);
    // Followed: the bike near the junction moves the target onto the point.
    robot_of(r)->path_index = 34;
    frame_at(path(34).x, 2, path(34).z);
    tick();
    EXPECT_EQ(robot_of(r)->path_index, 35);
}

TEST_F(Robot, ALineALaneAcrossIsJoinedOnOverMorePoints)
{
    // 50 path points along x = 0, the target at 40 (the join keeps 30 points
    // behind it: the path's points 10 to 49, z -100 to -490, are 0 to 39): a
    // line starting 5 ft on and 4 ft across bends the last 4 points of the
    // path into it, one starting 12 ft across the last 7.
    for (const auto& c : {std::make_pair(4.0f, 35), std::make_pair(12.0f, 32)}) {
        robot_reset(r);
        robot_of(r)->personality = 1;
        straight_path(50);
        robot_of(r)->path_index = 40;
        robot_of(r)->next_line_section = 1;
        put_line(1, 0, {{c.first, 2, -495, 30, 0}, {c.first, 2, -505, 30, 0}, {c.first, 2, -515, 30, 0}}, 200);
        lines_reset_picks();
        frame_at(0, 2, -330);
        tick();
        ASSERT_EQ(robot_of(r)->path.count, 43) << c.first;
        for (int i = 28; i <= c.second; i++) EXPECT_EQ(path(i).x, 0) << c.first << " ft across, point " << i;
        for (int i = c.second + 1; i < 40; i++) EXPECT_NE(path(i).x, 0) << c.first << " ft across, point " << i;
    }
    grow_array_free(&robot_of(r)->path);
}

TEST_F(Robot, ARobotOnALinePassedOverMovesToTheNextLine)
{
    // The path along x = 0 as in the test above; three lines of section 1
    // from z -495, each flying a jump (points 3 and 4 in the air, down on
    // point 5 at z -545), a rider down at z -550 on one landing. With that
    // line passed over the robot takes the clear line next to its path, not
    // one beyond it across the riders on the next (even when the next was
    // picked not long ago); lines on either side of it are both next to it.
    rider* down = rider_create("crf450(2013)", 2, "8", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(down, nullptr);
    down->crash_timer = 100;
    const struct {
        float across[3];  // x of the lines of slots 0, 1 and 2
        int down_on;      // the slot whose landing the rider lies on, or -1
        int just_picked, slot;
        const char* what;
    } cases[] = {
        {{14, 7, 0}, 2, 1, 1, "the path's own line passed over, the next just picked"},
        {{-7, 0, 7}, 1, 0, 2, "the path's own line passed over, a line either side"},
        {{14, 7, 0}, -1, 1, 2, "no line passed over: the path's own line, which continues it"},
    };
    for (const auto& c : cases) {
        robot_reset(r);
        robot_of(r)->personality = 1;
        straight_path(50);
        robot_of(r)->path_index = 40;
        robot_of(r)->next_line_section = 1;
        for (int j = 0; j < 3; j++) {
            std::vector<line_point> points;
            for (int i = 0; i < 12; i++)
                points.push_back({c.across[j], 2, -495.0f - 10 * i, i == 3 || i == 4 ? -30.0f : 30.0f, 0});
            put_line(1, j, points, 200);
        }
        lines_reset_picks();
        // The empty slots just tried, one line picked 1.5 s ago.
        sim_tick = 1000;
        for (int j = 3; j < line_slots_per_section; j++) line_library[1].slots[j].last_pick = sim_tick;
        line_library[1].slots[c.just_picked].last_pick = sim_tick - (int)(1.5 / sim_dt);
        race_session.rider_slots[0] = r;
        race_session.rider_slots[1] = c.down_on >= 0 ? down : nullptr;
        if (c.down_on >= 0) dBodySetPosition(down->frame_body, c.across[c.down_on], 1, -550);
        frame_at(0, 2, -330);
        autopilot_tick(r);
        // The line joined on: the path ends on it.
        ASSERT_EQ(robot_of(r)->next_line_section, 2) << c.what;
        EXPECT_EQ(path(robot_of(r)->path.count - 1).x, c.across[c.slot]) << c.what;
    }
    race_session.rider_slots[0] = race_session.rider_slots[1] = nullptr;
    grow_array_free(&robot_of(r)->path);
    rider_free(down);
}

namespace {

// One run of the start routine as phases: 'c' held with the throttle closed,
// 'o' held with it open, 'L' no longer held (the launch, then driving), each
// with its first tick and length.
struct phase {
    char kind;
    int start, ticks;
};

}  // namespace

TEST_F(Robot, TheStartRoutine)
{
    // The ready time at 5 s, the drop at 10 s; a path far ahead, so the robot
    // neither stands nor advances.
    race_session.flagger_tick = 640;
    race_session.start_tick = 1280;
    const int end = race_session.start_tick + 640;
    const double tick_s = 1.0 / 128;
    struct {
        int personality;
        double reaction_min, reaction_max;
    } kinds[] = {{1, 0.2, 0.4}, {2, 0.2, 0.4}, {3, 0.0, 0.1}, {4, 0.2, 0.4}};
    auto run = [&](int personality, uint32_t seed) {
        mt_seed(seed);
        robot_of(r)->personality = personality;
        robot_of(r)->start_reaction = 0;
        straight_path(20);
        frame_at(0, 2, 100);
        std::vector<phase> phases;
        for (sim_tick = 0; sim_tick < end;) {
            r->throttle = r->front_brake = -1;
            tick();
            const bool held = r->front_brake == 1;
            if (held) {
                EXPECT_EQ(r->clutch, 0);
                EXPECT_EQ(r->rear_brake, 1);
                EXPECT_EQ(r->dab, 1);
                EXPECT_EQ(r->gear, 1);
                EXPECT_EQ(r->setup_flags & setup_flag_auto_shift, 0);
            }
            const char kind = !held ? 'L' : (r->throttle == 1 ? 'o' : 'c');
            EXPECT_TRUE(!held || r->throttle == 0 || r->throttle == 1);
            if (phases.empty() || phases.back().kind != kind) phases.push_back({kind, sim_tick - 1, 0});
            phases.back().ticks++;
        }
        return phases;
    };
    for (const auto& k : kinds)
        for (uint32_t seed = 1; seed <= 30; seed++) {
            const std::vector<phase> p = run(k.personality, seed);
            const std::string what = std::to_string(k.personality) + " seed " + std::to_string(seed);
            ASSERT_GE(p.size(), 3u) << what;
            // Closed for 0-2 s first.
            EXPECT_EQ(p[0].kind, 'c') << what;
            EXPECT_LE(p[0].ticks * tick_s, 2 + tick_s) << what;
            // Then blips of 0.25-0.75 s, 2-2.5 s apart, until the ready time;
            // the phase that reaches it is cut short.
            size_t i = 1;
            for (; p[i].start + p[i].ticks < race_session.flagger_tick; i++) {
                const double lo = p[i].kind == 'o' ? 0.25 : 2.0, hi = p[i].kind == 'o' ? 0.75 : 2.5;
                EXPECT_NE(p[i].kind, p[i - 1].kind) << what;
                EXPECT_GE(p[i].ticks * tick_s, lo - tick_s) << what << " phase " << i;
                EXPECT_LE(p[i].ticks * tick_s, hi + 2 * tick_s) << what << " phase " << i;
            }
            // Closed from the ready time until 0.125-0.5 s after it.
            if (p[i].kind == 'o') i++;
            ASSERT_LT(i + 2, p.size()) << what;
            ASSERT_EQ(p[i].kind, 'c') << what;
            const double quiet_end = (p[i].start + p[i].ticks) * tick_s;
            EXPECT_GE(quiet_end, 5.125 - tick_s) << what;
            EXPECT_LE(quiet_end, 5.5 + tick_s) << what;
            // Full throttle against clutch and brakes until the reaction, in
            // the personality's range after the drop; then the launch.
            ASSERT_EQ(p[i + 1].kind, 'o') << what;
            ASSERT_EQ(p[i + 2].kind, 'L') << what;
            EXPECT_EQ(i + 3, p.size()) << what;
            const double reaction = p[i + 2].start * tick_s - 10;
            EXPECT_GE(reaction, k.reaction_min - tick_s) << what;
            EXPECT_LE(reaction, k.reaction_max + tick_s) << what;
        }

    // The same seed gives the same controls tick for tick.
    std::vector<float> first, second;
    for (std::vector<float>* out : {&first, &second}) {
        mt_seed(11);
        robot_of(r)->start_reaction = 0;
        for (sim_tick = 0; sim_tick < end;) {
            tick();
            out->push_back(r->throttle);
            out->push_back(r->front_brake);
        }
    }
    EXPECT_EQ(first, second);
}

TEST_F(Robot, TargetPoints)
{
    // Two lines of section 0 along the course, points 5 ft apart from z = 0
    // to -95, the faster in slot 1; one of section 1 from z = -100 on.
    auto along = [](float z0, int n) {
        std::vector<line_point> out;
        for (int i = 0; i < n; i++) out.push_back({0, 0, z0 - 5.0f * i, 30, 0});
        return out;
    };
    float out[3];
    // A robot heads for its path's target point, without a path for the
    // next gate.
    straight_path(10);
    robot_of(r)->path_index = 4;
    autopilot_target_point(r, out, 0);
    EXPECT_EQ(out[2], -40);
    robot_of(r)->path.count = 0;
    r->gates_passed = 1;
    autopilot_target_point(r, out, 0);
    EXPECT_EQ(out[2], -200) << "gate 1";

    robot_of(r)->personality = 0;
    r->gates_passed = 0;
    frame_at(0, 2, -12);
    autopilot_target_point(r, out, 0);
    EXPECT_EQ(out[2], -100) << "no lines: gate 0";
    put_line(0, 0, along(0, 20), 200);
    put_line(0, 1, along(0, 20), 100);
    line_library[0].slots[0].points[6].z = -31;  // tells the slots apart
    struct {
        float frame_z;
        bool next_line;
        float want_z;
    } cases[] = {
        {-12, false, -30},   // nearest point 2, then 4 on
        {-88, true, -110},   // nearest 18: point 2 of the next section's line
        {-88, false, -90},   // ... without one, the nearest point itself
        {-97, true, -120},   // nearest the last point: the next section, point 0 + 4
        {-97, false, -100},  // neither: gate 0's centre
    };
    for (const auto& c : cases) {
        if (c.next_line) put_line(1, 0, along(-100, 20), 100);
        else {
            free(line_library[1].slots[0].points);
            line_slot_empty(&line_library[1].slots[0]);
        }
        frame_at(0, 2, c.frame_z);
        autopilot_target_point(r, out, 0);
        EXPECT_EQ(out[2], c.want_z) << c.frame_z << " " << c.next_line;
    }
}

TEST_F(Robot, RobotsSpreadOverLines)
{
    // Three lines of section 0 starting at the bikes: two end 1 ft apart, the
    // third 10 ft away. Two robots in the same tick take lines that end more
    // than 3 ft apart.
    rider* other = rider_create("crf450(2013)", 1, "8", nullptr, nullptr, nullptr, nullptr);
    robot_of(other)->personality = 1;
    auto line_to = [](float end_x) {
        return std::vector<line_point>{{0, 0, 0, 30, 0}, {end_x / 2, 0, -20, 30, 0}, {end_x, 0, -40, 30, 0}};
    };
    put_line(0, 0, line_to(0), 200);
    put_line(0, 1, line_to(1), 200);
    put_line(0, 2, line_to(10), 200);
    lines_reset_picks();
    sim_tick = 1000;
    frame_at(0, 2, 0);
    autopilot_tick(r);
    std::swap(r, other);
    frame_at(0, 2, 0);
    autopilot_tick(r);
    std::swap(r, other);
    EXPECT_EQ(robot_of(r)->line_ids[0], line_library[0].slots[0].id);
    EXPECT_EQ(robot_of(other)->line_ids[0], line_library[0].slots[2].id);
    EXPECT_EQ(line_library[0].slots[1].last_pick, 1000);
    rider_free(other);
}

TEST_F(Robot, PlanAndLeadChooseTheMode)
{
    // Section 1's second line (cost 300 against 100, a score of 0.8) was
    // planned; the first was just picked. The plan weighs in from 40 s to
    // 60 s; a leader more than its margin ahead rides its leading mode's plan.
    circle_lines(1);
    const int planned = line_library[1].slots[1].id;
    auto score_at = [&](double seconds, int personality, int mode_planned, double lead) {
        for (int m = 0; m < 3; m++) line_plans[m * 6 + 1] = m == mode_planned ? planned : 0;
        robot_of(r)->personality = personality;
        robot_of(r)->next_line_section = 1;
        robot_of(r)->path.count = 0;
        robot_of(r)->path_index = 0;
        sim_tick = (int)(seconds * 128);
        line_library[1].slots[0].last_pick = sim_tick;
        line_library[1].slots[1].last_pick = -1000000;
        // The robot leads the race order; the second rider passed gate 0
        // `lead` seconds after it.
        rider* second = rider_create("crf450(2013)", 1, "8", nullptr, nullptr, nullptr, nullptr);
        race_session.rider_slots[0] = r;
        race_session.rider_slots[1] = second;
        race_session.order_count = 2;
        race_session.order[0] = {0, 1, 128};
        race_session.order[1] = {1, 1, 128 + (int)(lead * 128)};
        r->gate_log.count = second->gate_log.count = 0;
        rider_set_gate_tick(r, 0, 128);
        rider_set_gate_tick(second, 0, 128 + (int)(lead * 128));
        frame_at(50 * std::cos(2 * pi / 3), 0, 50 * std::sin(2 * pi / 3));
        tick();
        rider_free(second);
        race_session.rider_slots[1] = nullptr;
        int slot = -1;
        float score = 0, match = 0;
        EXPECT_TRUE(picked(slot, score, match));
        EXPECT_EQ(slot, 1);
        return score;
    };
    EXPECT_NEAR(score_at(30, 1, 0, 0), 0.8, 1e-5);
    EXPECT_NEAR(score_at(50, 1, 0, 0), 0.9, 1e-5);
    EXPECT_NEAR(score_at(60, 1, 0, 0), 1.0, 1e-5);
    EXPECT_NEAR(score_at(60, 1, 1, 0), 0.8, 1e-5) << "vosk rides mode 0";
    // A quenol 12 s ahead switches from mode 2 to mode 1, a pell from 1 to 0;
    // 8 s ahead they keep their normal modes.
    EXPECT_NEAR(score_at(60, 2, 1, 12), 1.0, 1e-5);
    EXPECT_NEAR(score_at(60, 2, 2, 12), 0.8, 1e-5);
    EXPECT_NEAR(score_at(60, 2, 2, 8), 1.0, 1e-5);
    EXPECT_NEAR(score_at(60, 3, 0, 12), 1.0, 1e-5);
    EXPECT_NEAR(score_at(60, 3, 1, 8), 1.0, 1e-5);
}

TEST_F(Robot, ABikeLyingOverAtWalkingPaceIsSteeredUpright)
{
    // Long after the start, on its path; the frame rolled about the heading
    // (-z) and moving along it.
    race_session.start_tick = 0;
    struct {
        double roll, speed;
        bool helped;
        float steer;  // the bars, when helped
    } cases[] = {
        {1.2, 5, true, 1},     // lying over, slow: foot down, bars toward upright
        {-1.2, 10, true, -1},  // the other side, above the crawl the drive dabs at
        {1.2, 30, false, 0},   // too fast for the fall assist
        {0.3, 10, false, 0},   // leaning, not lying
    };
    for (const auto& c : cases) {
        straight_path(40);
        robot_of(r)->path_index = 2;
        robot_of(r)->follow_state = 0;
        frame_at(0, 2, -5);
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0, 0, 1, c.roll);
        dBodySetRotation(r->frame_body, R);
        dBodySetLinearVel(r->frame_body, 0, 0, -c.speed);
        sim_tick = 2000;
        robot_of(r)->path_tick = sim_tick;
        tick();
        if (c.helped) {
            EXPECT_EQ(r->dab, 1) << c.roll << " " << c.speed;
            EXPECT_EQ(r->steer, c.steer) << c.roll << " " << c.speed;
            // The throttle shut: open, it drags the bike along on its side.
            EXPECT_EQ(r->throttle, 0) << c.roll << " " << c.speed;
        } else {
            EXPECT_LT(r->dab, 1) << c.roll << " " << c.speed;
        }
    }
}

TEST_F(Robot, ALineThatLandsOnARiderDownIsPassedOver)
{
    // Two lines of section 0 from the bike, flying a jump (points 3 and 4 in
    // the air, down on point 5 at z -50): one straight on, one moved 10 ft
    // across before the face. The straight one wins (the other was just
    // picked) unless a rider lies on its landing; with riders on both
    // landings the choice is as without them.
    auto jump_line = [](float across) {
        std::vector<line_point> points;
        for (int i = 0; i < 12; i++)
            points.push_back({across * std::min(i / 2.0f, 1.0f), 0, -10.0f * i, i == 3 || i == 4 ? -30.0f : 30.0f, 0});
        return points;
    };
    rider* down[2];
    for (int i = 0; i < 2; i++) {
        rider*& o = down[i];
        o = rider_create("crf450(2013)", i + 1, "8", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(o, nullptr);
        o->crash_timer = 100;
    }
    const struct {
        std::vector<float> down_at;  // x of a rider down at z -55
        int slot;
        const char* what;
    } cases[] = {
        {{}, 0, "no one on the landings"},
        {{0}, 1, "a rider down on the straight line's landing"},
        {{10}, 0, "a rider down on the other line's landing"},
        {{0, 10}, 0, "riders down on both"},
    };
    for (const auto& c : cases) {
        put_line(0, 0, jump_line(0), 200);
        put_line(0, 1, jump_line(10), 200);
        lines_reset_picks();
        sim_tick = 1000;
        line_library[0].slots[1].last_pick = sim_tick;
        robot_reset(r);
        robot_of(r)->personality = 1;
        race_session.rider_slots[0] = r;
        for (size_t i = 0; i < 2; i++) {
            race_session.rider_slots[i + 1] = i < c.down_at.size() ? down[i] : nullptr;
            if (i < c.down_at.size()) dBodySetPosition(down[i]->frame_body, c.down_at[i], 1, -55);
        }
        frame_at(0, 2, 0);
        autopilot_tick(r);
        EXPECT_EQ(robot_of(r)->line_ids[0], line_library[0].slots[c.slot].id) << c.what;
    }
    for (int i = 0; i < 3; i++) race_session.rider_slots[i] = nullptr;
    grow_array_free(&robot_of(r)->path);
    for (rider* o : down) rider_free(o);
}
