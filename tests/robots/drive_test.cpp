// The robots' driving controller on the straight course with bodies posed by
// the test: the turn radius, the traffic term and the box test, the speed
// control on the ground and in the air, the launch, normal driving (jumps,
// low speed, grip limits, the throttle's smoothing), recovery driving and its
// stall rules, and controls that stay finite in the degenerate poses.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "robots/autopilot.h"
#include "robots/lines.h"
#include "robots/robot.h"
#include "shell/race.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "support/course_fixture.h"
#include "support/sim_fixtures.h"
#include "terrain/height.h"
#include "terrain/terrain.h"

using namespace fixtures;

namespace {

constexpr double pi = 3.14159265358979323846;

struct Drive : course_test {
    void SetUp() override
    {
        course_test::SetUp();
        fill_flat(0, 2);
        robot_of(r)->personality = 1;
    }
    void TearDown() override
    {
        grow_array_free(&robot_of(r)->path);
        course_test::TearDown();
    }
    // A path along -z from z = 0, one point every `step` ft, at `speed`
    // (negated for the points from `air_from` on, to `air_to`).
    void straight_path(float speed, int n = 60, float step = 10, int air_from = -1, int air_to = -1)
    {
        robot_of(r)->path.count = 0;
        for (int i = 0; i < n; i++) {
            const bool air = i >= air_from && i < air_to;
            line_point p{0, 0, -step * i, air ? -speed : speed, 0};
            grow_array_append(&robot_of(r)->path, &p);
        }
        robot_of(r)->path_index = 3;
        robot_of(r)->path_tick = sim_tick;
    }
    // Frame at (x, y, z), upright, heading -z, moving at speed along -z.
    void pose(float x, float z, float speed, float y = 2)
    {
        dMatrix3 identity;
        dRSetIdentity(identity);
        for (dBodyID b : rider_bodies(r).at) {
            dBodySetRotation(b, identity);
            dBodySetLinearVel(b, 0, 0, -speed);
            dBodySetAngularVel(b, 0, 0, 0);
        }
        dBodySetPosition(r->frame_body, x, y, z);
        dBodySetPosition(r->front_wheel_body, x, y - 1, z - 2.5f);
        dBodySetPosition(r->rear_wheel_body, x, y - 1, z + 2.5f);
        for (wheel_contact& w : r->wheel_contacts)
            for (float& u : w.contact.velocity) u = 0;
    }
    void expect_finite_controls()
    {
        for (float c : {r->throttle, r->clutch, r->front_brake, r->rear_brake, r->steer, r->dab, robot_of(r)->throttle_state,
                        r->restricted_lock})
            EXPECT_TRUE(std::isfinite(c));
    }
};

// A robot on a straight: gate passed, grip everywhere.
struct Riding : Drive {
    void SetUp() override
    {
        Drive::SetUp();
        terrain_current->friction_coef[0][0] = 1;
        r->gates_passed = 1;
        r->gear = 2;
        sim_tick = 1000;
    }
    // One drive from a fresh throttle, then: full throttle and no brake when
    // the robot rides on, no throttle and the front brake when it slows.
    // One drive from a fresh throttle, no grip limit lately.
    void drive_fresh()
    {
        robot_of(r)->throttle_state = 0;
        robot_of(r)->autopilot_stamp = -1000000;
        autopilot_drive(r);
    }
    void drive_expecting(bool rides_on, const char* what)
    {
        drive_fresh();
        if (rides_on) {
            EXPECT_EQ(r->throttle, 1) << what;
            EXPECT_EQ(r->front_brake, 0) << what;
        } else {
            EXPECT_EQ(r->throttle, 0) << what;
            EXPECT_GT(r->front_brake, 0) << what;
        }
    }
    // A second rider in slot 1, the robot in slot 0; drop_other frees it.
    rider* with_other()
    {
        rider* o = rider_create("crf450(2013)", 0, "8", nullptr, nullptr, nullptr, nullptr);
        race_session.rider_slots[0] = r;
        race_session.rider_slots[1] = o;
        return o;
    }
    void drop_other(rider* o)
    {
        race_session.rider_slots[1] = nullptr;
        rider_free(o);
    }
};

}  // namespace

TEST_F(Drive, TurnRadius)
{
    pose(0, 0, 20);
    autopilot_frame f;
    autopilot_motion_frame(r, &f);
    EXPECT_FLOAT_EQ(f.side[0], 1);
    EXPECT_FLOAT_EQ(f.back[2], 1);
    struct {
        float x, z, radius, expect;
    } cases[] = {
        {0, 0, 50, 10},           // on the bike: level, x >= 0
        {5, 0, 50, 10},           // level, to the right
        {-5, 0, 50, -10},         // level, to the left
        {0, 5, 50, 10},           // behind
        {-1, 10, 50, -10},        // behind, left
        {10, -10, 10, 10},        // on the present circle: that circle
        {-10, -10, -10, -10},     // on the present left circle
        {1, -20, 1e6f, 68.1667f}, // off a straight by 1 ft: the error tripled
    };
    for (const auto& c : cases) {
        const float target[3] = {c.x, 2, c.z};
        EXPECT_NEAR(autopilot_turn_radius(r, target, c.radius, f), c.expect, 0.01f * std::fabs(c.expect))
            << c.x << " " << c.z << " " << c.radius;
    }
    // Straight ahead on a straight: the pushed-away target stays finite.
    const float ahead[3] = {0, 2, -20};
    EXPECT_TRUE(std::isfinite(autopilot_turn_radius(r, ahead, 1e6f, f)));
    // At rest the frame is the default one.
    pose(0, 0, 0);
    autopilot_motion_frame(r, &f);
    EXPECT_EQ(f.side[0], 1);
    EXPECT_EQ(f.back[2], 1);
}

TEST_F(Drive, TrafficCaution)
{
    rider* other = rider_create("crf450(2013)", 0, "8", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    pose(0, 0, 50);
    dBodySetPosition(other->frame_body, 0, 2, -5);
    dBodySetLinearVel(other->frame_body, 0, 0, -40);
    autopilot_frame f;
    autopilot_motion_frame(r, &f);
    race_session.start_tick = 0;
    // Close (5 ft): the other's speed, less a share of the caution.
    struct {
        double t, expect;
    } close[] = {{2, 40}, {3, 40}, {4, 40 * (1 - 0.5 / 4)}, {5, 30}, {20, 30}, {100, 40 * 0.95}, {200, 40 * 0.95}};
    for (const auto& c : close) {
        sim_tick = (int)std::lround(c.t / sim_dt);
        EXPECT_NEAR(autopilot_traffic_term(r, 1e6f, f, 50, 60, other), c.expect, 1e-3) << c.t;
    }
    // 15 ft ahead: no caution before 3 s, so not close; with the full
    // caution close.
    dBodySetPosition(other->frame_body, 0, 2, -15);
    robot_of(r)->line_ids[0] = 7;
    sim_tick = (int)std::lround(2 / sim_dt);
    // At 46 ft/s braking to its 40 would use up all but 11.4 ft of the 15:
    // a fifth of the way to its speed.
    EXPECT_NEAR(autopilot_traffic_term(r, 1e6f, f, 46, 60, other), 56, 1e-3);
    EXPECT_EQ(robot_of(r)->line_ids[0], 0) << "a run in traffic books no line";
    sim_tick = (int)std::lround(10 / sim_dt);
    EXPECT_NEAR(autopilot_traffic_term(r, 1e6f, f, 50, 60, other), 30, 1e-3);
    // Moving the other way: nothing to follow.
    dBodySetLinearVel(other->frame_body, 0, 0, 40);
    EXPECT_EQ(autopilot_traffic_term(r, 1e6f, f, 50, 60, other), 0);
    // Far ahead and faster: no change.
    dBodySetPosition(other->frame_body, 0, 2, -200);
    dBodySetLinearVel(other->frame_body, 0, 0, -70);
    EXPECT_EQ(autopilot_traffic_term(r, 1e6f, f, 50, 60, other), 60);
    rider_free(other);
}

TEST_F(Riding, TheBoxTest)
{
    rider* other = rider_create("crf450(2013)", 0, "8", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    race_session.rider_slots[0] = r;
    race_session.rider_slots[1] = other;
    straight_path(60);
    // The robot at z -20 doing 40 ft/s on a 60 ft/s line: its box reaches from
    // z -16 to -64. The other rider's box runs 4 ft behind it to 4 ft plus its
    // speed ahead; only a box whose edges cross the robot's is seen.
    const struct {
        float x, z, heading, speed;  // heading 0 along -z, turned left by the angle
        bool seen;
        const char* what;
    } cases[] = {
        {0, -30, 0, 20, true, "10 ft ahead on the same line, straight ahead in the lane (the edges are parallel)"},
        {2.5, -30, 0, 20, true, "10 ft ahead, half a lane across"},
        {4, -30, 0, 20, false, "10 ft ahead on the next line, 4 ft across: parallel, not in the lane"},
        {0, -70, 0, 20, false, "50 ft ahead on the same line, beyond the box"},
        {0, -30, (float)(pi / 3), 20, true, "crossing at 60 degrees 10 ft ahead"},
        {0, -120, (float)(pi / 3), 20, false, "crossing at 60 degrees 100 ft ahead, clear of the box"},
        {0, -60, (float)(pi / 3), 20, true, "crossing at 60 degrees at the box's front"},
        {6, -40, (float)(pi / 2), 10, true, "coming across from the right, 20 ft ahead"},
        {0, 10, (float)(pi / 3), 20, false, "crossing behind"},
    };
    for (const auto& c : cases) {
        pose(0, -20, 40);
        dMatrix3 turned;
        dRFromAxisAndAngle(turned, 0, 1, 0, c.heading);
        dBodySetRotation(other->frame_body, turned);
        dBodySetPosition(other->frame_body, c.x, 2, c.z);
        dBodySetLinearVel(other->frame_body, -c.speed * std::sin(c.heading), 0, -c.speed * std::cos(c.heading));
        drive_expecting(!c.seen, c.what);
    }
    rider_free(other);
}

namespace {

// A rider's frame at (x, z), heading turned left of -z by the angle, moving
// along its heading at speed.
void pose_heading(rider* o, float x, float z, float heading, float speed)
{
    dMatrix3 turned;
    dRFromAxisAndAngle(turned, 0, 1, 0, heading);
    dBodySetRotation(o->frame_body, turned);
    dBodySetPosition(o->frame_body, x, 2, z);
    dBodySetLinearVel(o->frame_body, -speed * std::sin(heading), 0, -speed * std::cos(heading));
}

}  // namespace

TEST_F(Riding, OfTwoConvergingRidersOneGivesWay)
{
    // Two riders 2.5 ft apart, each in the other's lane ahead: were both to
    // slow for the other, both would crawl on locked together. The one
    // behind along both directions gives way, the other rides on.
    rider* other = with_other();
    const struct {
        float x, z, heading;  // the other rider's pose against the robot's (0, -20, along -z)
        const char* what;
    } cases[] = {
        {1.5f, -22, (float)(pi / 2), "converging from the right at 90 degrees"},
        {-1.5f, -22, (float)(-pi / 2), "converging from the left at 90 degrees"},
        {1.5f, -22, (float)(2 * pi / 3), "converging from the right at 120 degrees"},
    };
    for (const auto& c : cases) {
        int gave_way = 0;
        for (bool swapped : {false, true}) {
            pose(0, -20, 30);
            const float own[3] = {swapped ? c.x : 0, swapped ? c.z : -20, swapped ? c.heading : 0};
            pose_heading(r, own[0], own[1], own[2], 30);
            if (swapped) pose_heading(other, 0, -20, 0, 30);
            else pose_heading(other, c.x, c.z, c.heading, 30);
            // The robot's line runs on along its own heading.
            robot_of(r)->path.count = 0;
            for (int i = 0; i < 60; i++) {
                const float d = 10.0f * (i - 3);
                line_point p{own[0] - d * std::sin(own[2]), 0, own[1] - d * std::cos(own[2]), 60, 0};
                grow_array_append(&robot_of(r)->path, &p);
            }
            robot_of(r)->path_index = 4;
            robot_of(r)->path_tick = sim_tick;
            drive_fresh();
            gave_way += r->front_brake > 0;
        }
        EXPECT_EQ(gave_way, 1) << c.what;
    }
    drop_other(other);
}

TEST_F(Riding, RidersDownOrStoppedInTheWay)
{
    // The robot at z -20 doing 15 ft/s on a 60 ft/s line, other riders 12 ft
    // ahead. One down or stopped in the way is passed on an avoiding line at
    // up to 20 ft/s; riders down across the whole way, or one still riding
    // ahead, are slowed for.
    std::vector<rider*> others;
    for (int i = 0; i < 7; i++) {
        others.push_back(rider_create("crf450(2013)", 0, "8", nullptr, nullptr, nullptr, nullptr));
        ASSERT_NE(others.back(), nullptr);
    }
    race_session.rider_slots[0] = r;
    const struct {
        std::vector<float> xs;  // across the way, 12 ft ahead
        float speed;
        bool down;
        bool passes;
        const char* what;
    } cases[] = {
        {{0}, 0, true, true, "one down on the line"},
        {{1.5f}, 0, false, true, "one stopped upright half a lane across"},
        {{0}, 14, false, false, "one riding on at 14 ft/s: followed"},
        {{-9, -6, -3, 0, 3, 6, 9}, 0, true, false, "riders down across the whole way"},
    };
    for (const auto& c : cases) {
        for (size_t i = 0; i < others.size(); i++) {
            rider* o = others[i];
            race_session.rider_slots[i + 1] = i < c.xs.size() ? o : nullptr;
            if (i >= c.xs.size()) continue;
            dMatrix3 identity;
            dRSetIdentity(identity);
            dBodySetRotation(o->frame_body, identity);
            dBodySetPosition(o->frame_body, c.xs[i], 2, -32);
            dBodySetLinearVel(o->frame_body, 0, 0, -c.speed);
            o->crash_timer = c.down ? 100 : 0;
        }
        straight_path(60);
        pose(0, -20, 15);
        drive_expecting(c.passes, c.what);
    }
    // Close behind a rider at a take-off the speed kept up for the jump gives
    // way to the traffic term (JumpApproach without him: no braking).
    for (size_t i = 1; i < others.size(); i++) race_session.rider_slots[i + 1] = nullptr;
    race_session.rider_slots[1] = others[0];
    dBodySetPosition(others[0]->frame_body, 0, 2, -40);
    dBodySetLinearVel(others[0]->frame_body, 0, 0, -12);
    others[0]->crash_timer = 0;
    straight_path(15, 60, 10, 6, 8);
    robot_of(r)->throttle_state = 0;
    pose(0, -30, 20);
    autopilot_drive(r);
    EXPECT_GT(r->front_brake, 0) << "10 ft behind a rider at 12 ft/s before the take-off";
    for (size_t i = 0; i < 8; i++) race_session.rider_slots[i] = nullptr;
    for (rider* o : others) rider_free(o);
}

TEST_F(Drive, StartControl)
{
    pose(0, 0, 20);
    for (wheel_contact& w : r->wheel_contacts) w.contact.depth = 0.1f;
    r->gear = 2;
    struct {
        float v, V, throttle, brake;
    } ground[] = {{10, 20, 1, 0}, {19, 20, 1, 0}, {19.5f, 20, 0.5f, 0}, {20, 20, 0, 0}, {20.25f, 20, 0, 0.25f},
                  {30, 20, 0, 1}};
    for (const auto& c : ground) {
        autopilot_start_control(r, c.v, c.V);
        EXPECT_FLOAT_EQ(r->throttle, c.throttle) << c.v;
        EXPECT_FLOAT_EQ(r->front_brake, c.brake) << c.v;
        EXPECT_FLOAT_EQ(r->rear_brake, c.brake) << c.v;
        EXPECT_EQ(r->clutch, 1);
    }
    // First gear: the clutch slips in up to the lower shift rpm.
    r->gear = 0;
    const double rad_s = 2 * pi / 60;
    for (const auto& c : {std::make_pair(-1500.0, 0.0), std::make_pair(-500.0, 0.5), std::make_pair(0.0, 1.0),
                          std::make_pair(800.0, 1.0)}) {
        r->engine_speed = (float)((r->bike.shift_down_rpm + c.first) * rad_s);
        autopilot_start_control(r, 10, 20);
        EXPECT_NEAR(r->clutch, c.second, 1e-3) << c.first;
    }
    // Crashed: no throttle.
    r->crash_timer = 10;
    autopilot_start_control(r, 10, 20);
    EXPECT_EQ(r->throttle, 0);
    r->crash_timer = 0;

    // In the air. Nose 2 ft high and not dropping fast: clutch out, rear
    // brake on to bring it down.
    for (wheel_contact& w : r->wheel_contacts) w.contact.depth = 0;
    dBodySetPosition(r->front_wheel_body, 0, 4, -2.5f);
    autopilot_start_control(r, 20, 20);
    EXPECT_EQ(r->throttle, 0);
    EXPECT_EQ(r->clutch, 0);
    EXPECT_EQ(r->rear_brake, 1);
    EXPECT_EQ(r->front_brake, 0);
    // Nose a little high: clutch slipping, no brake.
    dBodySetPosition(r->front_wheel_body, 0, 1.5f, -2.5f);
    autopilot_start_control(r, 20, 20);
    EXPECT_EQ(r->throttle, 0);
    EXPECT_EQ(r->clutch, 0.125f);
    EXPECT_EQ(r->rear_brake, 0);
    // Nose low and dropping: throttle lifts it, through an engaged clutch
    // in a flight, a slipping one when slow or down; the rider sits centred.
    dBodySetPosition(r->front_wheel_body, 0, 0.5f, -2.5f);
    dBodySetAngularVel(r->frame_body, -0.5, 0, 0);
    autopilot_start_control(r, 20, 20);
    EXPECT_EQ(r->throttle, 1);
    EXPECT_EQ(r->clutch, 1);
    EXPECT_EQ(r->lean, 0);
    // Nor does the bike's roll move him fore and aft.
    dMatrix3 rolled;
    dRFromAxisAndAngle(rolled, 0, 0, 1, 0.6);
    dBodySetRotation(r->frame_body, rolled);
    dBodySetAngularVel(r->frame_body, 0, 0, 0);
    autopilot_start_control(r, 20, 20);
    EXPECT_EQ(r->lean, 0);
    dMatrix3 identity;
    dRSetIdentity(identity);
    dBodySetRotation(r->frame_body, identity);
    autopilot_start_control(r, 10, 20);
    EXPECT_EQ(r->clutch, 0.125f);
    r->crash_timer = 10;
    autopilot_start_control(r, 20, 20);
    EXPECT_EQ(r->throttle, 0);
    EXPECT_EQ(r->clutch, 0.125f);
    EXPECT_EQ(r->lean, 0);
    r->crash_timer = 0;
    // Back on the ground the rider sits centred again.
    r->wheel_contacts[1].contact.depth = 0.1f;
    autopilot_start_control(r, 20, 20);
    EXPECT_EQ(r->lean, 0);
    r->wheel_contacts[1].contact.depth = 0;
    // Dropping faster than pi/4 rad/s even with the nose high.
    dBodySetPosition(r->front_wheel_body, 0, 4, -2.5f);
    dBodySetAngularVel(r->frame_body, -1, 0, 0);
    autopilot_start_control(r, 20, 20);
    EXPECT_EQ(r->throttle, 1);
}

TEST_F(Drive, TopGearInALongFlight)
{
    // Nose low and dropping, the path's points from 2 on in the air; the
    // take-off in second gear.
    struct {
        const char* what;
        int air_to;
        float v;
        bool down;
        bool top;  // shifted up to the top gear, else kept in second
    } cases[] = {{"a long flight", 9, 40, false, true},
                 {"a short hop", 5, 40, false, false},
                 {"slow", 9, 15, false, false},
                 {"crashed", 9, 40, true, false}};
    for (const auto& c : cases) {
        straight_path(c.v, 60, 10, 2, c.air_to);
        pose(0, -30, c.v);
        dBodySetPosition(r->front_wheel_body, 0, 0.5f, -32.5f);
        dBodySetAngularVel(r->frame_body, -0.5, 0, 0);
        for (wheel_contact& w : r->wheel_contacts) w.contact.depth = 0;
        r->crash_timer = c.down ? 10 : 0;
        r->gear = 1;
        robot_of(r)->flight_gear = -1;
        autopilot_start_control(r, c.v, c.v);
        if (c.top) {
            // The top gear: the bike has it, and the rider's own shift up
            // from it finds no gear above.
            const int flight = r->gear;
            EXPECT_GT(flight, 1) << c.what;
            EXPECT_GT(r->bike.gear_ratios[flight], 0) << c.what;
            r->last_shift = 0;
            rider_shift_gear(r, 1);
            EXPECT_EQ(r->gear, flight) << c.what;
            r->gear = flight;
        } else {
            EXPECT_EQ(r->gear, 1) << c.what;
        }
        // Landed: the gear of the take-off again.
        r->wheel_contacts[1].contact.depth = 0.1f;
        autopilot_start_control(r, c.v, c.v);
        EXPECT_EQ(r->gear, 1) << c.what;
        EXPECT_EQ(robot_of(r)->flight_gear, -1) << c.what;
    }
    r->crash_timer = 0;
}

TEST_F(Drive, Launch)
{
    struct {
        float seconds, clutch;
        bool auto_shift;
    } cases[] = {{-0.1f, 0, false}, {0, 0, false}, {0.1f, 0.4f, false}, {0.1875f, 0.75f, true}, {0.5f, 1, true}};
    for (const auto& c : cases) {
        r->gear = 3;
        r->steer = r->front_brake = r->rear_brake = 0.5f;
        EXPECT_FLOAT_EQ(autopilot_launch(r, c.seconds), c.clutch) << c.seconds;
        EXPECT_FLOAT_EQ(r->clutch, c.clutch);
        EXPECT_FLOAT_EQ(r->dab, 1 - c.clutch);
        EXPECT_EQ(r->throttle, 1);
        EXPECT_EQ(r->front_brake + r->rear_brake + r->steer, 0);
        EXPECT_EQ((r->setup_flags & setup_flag_auto_shift) != 0, c.auto_shift) << c.seconds;
        if (!c.auto_shift) {
            EXPECT_EQ(r->gear, 1);
        }
    }
    r->crash_timer = 5;
    autopilot_launch(r, 0);
    EXPECT_EQ(r->throttle, 0);
    EXPECT_EQ(r->dab, 0);
}

TEST_F(Riding, SpeedOnAStraight)
{
    straight_path(60);
    robot_of(r)->throttle_state = 0;
    pose(0, -20, 40);
    autopilot_drive(r);
    EXPECT_EQ(r->throttle, 1) << "below the line's speed";
    EXPECT_EQ(r->dab, 0);
    EXPECT_FLOAT_EQ(r->full_lock_speed, 1);
    EXPECT_FLOAT_EQ(r->restricted_lock_speed, 50);
    EXPECT_NEAR(r->restricted_lock, pi / 180, 1e-4) << "no roll rate asked for";
    // Too fast: brakes at once, the throttle closes by 1/32 a tick.
    pose(0, -20, 70);
    autopilot_drive(r);
    EXPECT_FLOAT_EQ(r->throttle, 1 - 1.0f / 32);
    EXPECT_EQ(r->front_brake, 1);
    expect_finite_controls();
}

TEST_F(Riding, JumpApproach)
{
    // Points 6 and 7 in the air, the take-off under a second ahead: at
    // 20 ft/s the robot keeps its speed (above the line's 15 + 2) rather
    // than braking.
    straight_path(15, 60, 10, 6, 8);
    robot_of(r)->throttle_state = 0;
    pose(0, -30, 20);
    autopilot_drive(r);
    EXPECT_EQ(r->front_brake, 0) << "the speed does not fall before the take-off";
    pose(0, -30, 16.5f);
    autopilot_drive(r);
    EXPECT_FLOAT_EQ(r->throttle, 0.5f) << "toward the recorded 15 + 2";
    // Under half a second from the take-off of a long jump (points 6 to 8
    // in the air) the throttle is fully open, even above the line's speed;
    // before a short hop it is not.
    for (const auto& c : {std::make_pair(9, 1.0f), std::make_pair(8, 0.0f)}) {
        straight_path(15, 60, 10, 6, c.first);
        pose(0, -52, 20);
        robot_of(r)->path_index = 6;
        robot_of(r)->throttle_state = 0;
        autopilot_drive(r);
        EXPECT_EQ(r->throttle, c.second) << "air to point " << c.first;
        EXPECT_EQ(r->front_brake, 0);
    }
    // Far from any jump the same bike brakes toward 15 ft/s.
    straight_path(15);
    pose(0, -30, 20);
    autopilot_drive(r);
    EXPECT_GT(r->front_brake, 0);
}

TEST_F(Riding, ARiderAheadBeforeAJump)
{
    // A rider ahead on the robot's line before a take-off: far out the robot
    // drops back to a second's gap; on the face it leaves the lip at his
    // speed when he rides at the take-off's, rather than slowing for him and
    // flying short, and slows for one short of it. Half a second out it no
    // longer slows for one who flies the jump himself: only for one close
    // ahead or far short of the take-off speed.
    rider* other = with_other();
    const struct {
        float line_speed;
        int air_from;    // the first path point in the air (the robot level with point 3)
        float speed;     // the robot's and the rider's
        float ahead;     // ft
        float his_speed;
        bool slows;
        const char* what;
    } cases[] = {
        {40, 20, 40, 30, 40, true, "4 s out, 30 ft behind: drops back"},
        {40, 20, 40, 50, 40, false, "4 s out, 50 ft behind: rides on"},
        {15, 6, 15, 15, 15, false, "on the face 15 ft behind, at the take-off speed"},
        {15, 6, 15, 15, 12, true, "on the face 15 ft behind, short of it"},
        {15, 5, 15, 15, 12, false, "half a second out, 15 ft behind one short of it"},
        {15, 5, 15, 15, 8, true, "half a second out, 15 ft behind one far short of it"},
        {15, 5, 15, 8, 12, true, "half a second out, 8 ft behind one short of it"},
    };
    for (const auto& c : cases) {
        straight_path(c.line_speed, 60, 10, c.air_from, c.air_from + 2);
        pose(0, -30, c.speed);
        pose_heading(other, 0, -30 - c.ahead, 0, c.his_speed);
        drive_fresh();
        EXPECT_EQ(r->front_brake > 0, c.slows) << c.what;
    }
    // Committed to a long jump (points 6 to 8 in the air), a little over the
    // take-off speed behind one flying it 15 ft ahead: the throttle opens
    // fully over the last of the face rather than braking back to it.
    straight_path(15, 60, 10, 6, 9);
    pose(0, -56, 16);
    robot_of(r)->path_index = 6;
    pose_heading(other, 0, -71, 0, 12);
    drive_fresh();
    EXPECT_EQ(r->throttle, 1) << "1 ft/s over, committed";
    EXPECT_EQ(r->front_brake, 0);
    drop_other(other);
}

TEST_F(Riding, GripLimitHoldsTheThrottle)
{
    // A path turning hard to the right on ground without grip: the lean is
    // limited, the target speed with it, and the throttle may rise by 1/32
    // a tick only.
    terrain_current->friction_coef[0][0] = 0.05f;
    robot_of(r)->path.count = 0;
    for (int i = 0; i < 60; i++) {
        line_point p{(float)(i * i * 0.5), 0, -10.0f * i, 60, 0};
        grow_array_append(&robot_of(r)->path, &p);
    }
    robot_of(r)->path_index = 3;
    robot_of(r)->path_tick = sim_tick;
    robot_of(r)->throttle_state = 0.5f;
    pose(0, -20, 40);
    autopilot_drive(r);
    EXPECT_EQ(robot_of(r)->autopilot_stamp, sim_tick) << "a grip limit";
    EXPECT_LE(r->throttle, 0.5f + 1.0f / 32 + 1e-6f);
    // Straight and with grip again: for 1/8 s the throttle still rises slowly.
    terrain_current->friction_coef[0][0] = 1;
    straight_path(60);
    robot_of(r)->throttle_state = 0.25f;
    sim_tick += 2;
    robot_of(r)->path_tick = sim_tick;
    autopilot_drive(r);
    EXPECT_FLOAT_EQ(r->throttle, 0.25f + 1.0f / 32);
    sim_tick += (int)(0.125 / sim_dt) + 1;
    robot_of(r)->path_tick = sim_tick;
    autopilot_drive(r);
    EXPECT_EQ(r->throttle, 1);
}

TEST_F(Riding, LowSpeedAndAirborneSteering)
{
    // Below 7.5 ft/s no lean is asked for, so no roll rate beyond the
    // present one; the path bends right.
    robot_of(r)->path.count = 0;
    for (int i = 0; i < 60; i++) {
        line_point p{(float)(i * i * 0.5), 0, -10.0f * i, 30, 0};
        grow_array_append(&robot_of(r)->path, &p);
    }
    robot_of(r)->path_index = 3;
    robot_of(r)->path_tick = sim_tick;
    pose(0, -20, 5);
    for (wheel_contact& w : r->wheel_contacts) w.contact.depth = 0.1f;
    autopilot_drive(r);
    EXPECT_NEAR(r->restricted_lock, pi / 180, 1e-4);
    EXPECT_NEAR(r->steer, 0, 1e-4);
    // At a crawl the feet go down (fully at 5 ft/s, half at 6.25), and come
    // up again from 7.5 ft/s.
    EXPECT_EQ(r->dab, 1);
    pose(0, -20, 6.25f);
    autopilot_drive(r);
    EXPECT_NEAR(r->dab, 0.5f, 1e-3);
    // At speed the robot asks for a roll toward the turn.
    pose(0, -20, 30);
    autopilot_drive(r);
    EXPECT_EQ(r->dab, 0);
    EXPECT_GT(r->restricted_lock, pi / 180 + 1e-3);
    // Front wheel in the air: the bars follow the wheel's own travel only,
    // which for a wheel running straight is no torque.
    r->wheel_contacts[0].contact.depth = 0;
    autopilot_drive(r);
    EXPECT_NEAR(r->steer, 0, 1e-6);
}

TEST_F(Riding, DegeneratePosesKeepControlsFinite)
{
    straight_path(30);
    // Exactly upright on a straight.
    pose(0, -20, 30);
    autopilot_drive(r);
    expect_finite_controls();
    // At rest, also before a jump.
    straight_path(30, 60, 10, 4, 8);
    pose(0, -30, 0);
    autopilot_drive(r);
    expect_finite_controls();
    // Before the first gate the target is interpolated ahead.
    r->gates_passed = 0;
    autopilot_drive(r);
    expect_finite_controls();
    // Recovery with the target on the bike.
    robot_of(r)->follow_state = 1;
    robot_of(r)->path_index = 3;
    pose(0, -30, 0);
    autopilot_recover(r);
    expect_finite_controls();
    EXPECT_NEAR(r->steer, 0, 1e-5);
}

TEST_F(Riding, ARiderAlongsideIsGivenRoom)
{
    // The robot on its straight path at 30 ft/s, another rider level with it
    // at the same speed: closer across than 4.5 ft, the robot steers away
    // from him (as it steers for a path moved that way); farther across, or
    // clear behind, it steers as with no one there.
    rider* other = with_other();
    auto steer_with = [&](float path_x, float other_x, float other_z) {
        straight_path(30);
        for (int i = 0; i < robot_of(r)->path.count; i++) grow_array_at<line_point>(&robot_of(r)->path, i)->x = path_x;
        pose(0, -20, 30);
        pose_heading(other, other_x, other_z, 0, 30);
        drive_fresh();
        return r->steer;
    };
    const float alone = steer_with(0, 40, -20);
    const float left = steer_with(-3, 40, -20), right = steer_with(3, 40, -20);
    ASSERT_NE(left, right);
    EXPECT_EQ(std::signbit(steer_with(0, 1.5f, -20) - alone), std::signbit(left - alone)) << "a rider 1.5 ft right";
    EXPECT_EQ(std::signbit(steer_with(0, -1.5f, -19) - alone), std::signbit(right - alone)) << "a rider 1.5 ft left";
    EXPECT_EQ(steer_with(0, 5, -20), alone) << "5 ft across";
    EXPECT_EQ(steer_with(0, 1.5f, -5), alone) << "15 ft behind";
    drop_other(other);
}

TEST_F(Riding, StallRules)
{
    straight_path(30);
    pose(0, -20, 30);
    r->steer = 0.5f;
    // No advance for more than 3 s: recovery, controls untouched.
    robot_of(r)->path_tick = sim_tick - (int)(3.1 / sim_dt);
    autopilot_drive(r);
    EXPECT_EQ(robot_of(r)->follow_state, 3);
    EXPECT_EQ(r->steer, 0.5f);
    // Recovery toward a point ahead: riding on at 15 ft/s.
    robot_of(r)->path_index = 10;
    autopilot_recover(r);
    EXPECT_EQ(r->front_brake, 1) << "30 ft/s braking toward 15";
    // More than 19 s: the stall push; the bars centred, foot down.
    robot_of(r)->path_tick = sim_tick - (int)(20 / sim_dt);
    autopilot_recover(r);
    EXPECT_EQ(r->dab, 1);
    EXPECT_EQ(r->throttle, 0);
    EXPECT_EQ(r->front_brake, 0);
    const dReal* force = dBodyGetForce(r->frame_body);
    EXPECT_NEAR(force[1], 16 * r->total_mass, 1e-3);
    // Beyond 40 s: a fresh start at point sim_tick mod count.
    robot_of(r)->path_tick = sim_tick - (int)(41 / sim_dt);
    autopilot_recover(r);
    EXPECT_EQ(robot_of(r)->path_index, sim_tick % robot_of(r)->path.count);
    EXPECT_EQ(robot_of(r)->path_tick, sim_tick);
    EXPECT_EQ(robot_of(r)->follow_state, 3);
    // A finished robot held up for more than 3 s on its way to its stop
    // stands where it is instead: recovering, it rides at full throttle into
    // the one holding it up.
    straight_path(30);
    robot_of(r)->follow_state = 0;
    r->finished = 1;
    robot_of(r)->path_tick = sim_tick - (int)(3.1 / sim_dt);
    autopilot_drive(r);
    EXPECT_EQ(robot_of(r)->follow_state, 0);
    EXPECT_EQ(robot_of(r)->path.count, 0);
    r->finished = 0;
}

TEST(TileFriction, UnderAPointClampedToTheGrid)
{
    ASSERT_EQ(sim_world_open(), 1);
    fill_flat(0, 2);
    terrain* t = terrain_current;
    t->tile_count = 2;
    terrain_tile_defaults(t, 1, 0);
    t->friction_coef[0][0] = 0.5f;
    t->friction_coef[1][0] = 0.9f;
    const int tiles = 1 << t->size_log2;
    uint8_t* map = t->tilemap;
    ASSERT_NE(map, nullptr);
    map[0] = 1;                                                  // tile (0, 0)
    map[(size_t)(tiles - 1) + (size_t)(tiles - 1) * tiles] = 1;  // the far corner
    const float far = 1e6f;
    struct {
        float x, z, mu;
    } cases[] = {{1, 1, 0.9f},     {5, 1, 0.5f},         {-10, -10, 0.9f}, {far, far, 0.9f},
                 {far, 1, 0.5f},   {NAN, 1, 0.5f},       {1, INFINITY, 0.5f}, {-INFINITY, 1, 0.5f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(terrain_tile_friction_at(c.x, c.z), c.mu) << c.x << " " << c.z;
    sim_world_close();
    terrain_free(terrain_current);
}

TEST_F(Riding, ARiderDownOnAJumpsLanding)
{
    // A jump ahead on the robot's line (points 8 and 9 in the air, down on
    // point 10 at z -100), riders down at z -110 on its landing. The robot
    // flies it on a line beside its path: the least offset that lands 6 ft
    // clear of them, on the side with more room and on ground like the
    // jump's own; with riders across the whole landing it rolls the jump
    // (slows). The offset holds over the landing, then ends.
    std::vector<rider*> others;
    for (int i = 0; i < 7; i++) {
        others.push_back(rider_create("crf450(2013)", i + 1, "8", nullptr, nullptr, nullptr, nullptr));
        ASSERT_NE(others.back(), nullptr);
    }
    race_session.rider_slots[0] = r;
    const struct {
        std::vector<float> xs;  // across the landing
        bool raised;            // the ground 3 ft higher from 3 ft right of the line
        float aside;            // the offset across (x)
        bool slows;
        const char* what;
    } cases[] = {
        {{}, false, 0, false, "a clear landing"},
        {{0}, false, -6, false, "one down on the line: 6 ft aside, the first side"},
        {{-2}, false, 6, false, "one down 2 ft left: 6 ft right"},
        {{-2}, true, -9, false, "one down 2 ft left, ground off the jump on the right"},
        {{-9, -6, -3, 0, 3, 6, 9}, false, 0, true, "riders down across the landing: rolled"},
    };
    for (const auto& c : cases) {
        if (c.raised) fill_terrain(2, [](float x, float) { return x > 3 ? 3.0f : 0.0f; });
        else fill_flat(0, 2);
        for (size_t i = 0; i < others.size(); i++) {
            rider* o = others[i];
            race_session.rider_slots[i + 1] = i < c.xs.size() ? o : nullptr;
            if (i >= c.xs.size()) continue;
            dBodySetPosition(o->frame_body, c.xs[i], 2, -110);
            dBodySetLinearVel(o->frame_body, 0, 0, 0);
            o->crash_timer = 100;
        }
        robot_of(r)->landing_aside[0] = robot_of(r)->landing_aside[1] = 0;
        straight_path(40, 60, 10, 8, 10);
        pose(0, -20, 40);
        drive_fresh();
        EXPECT_FLOAT_EQ(robot_of(r)->landing_aside[0], c.aside) << c.what;
        EXPECT_FLOAT_EQ(robot_of(r)->landing_aside[1], 0) << c.what;
        EXPECT_EQ(r->front_brake > 0, c.slows) << c.what;
    }
    // Past the touchdown the offset holds until the landing's end (z -140).
    fill_flat(0, 2);
    race_session.rider_slots[1] = others[0];
    for (size_t i = 1; i < others.size(); i++) race_session.rider_slots[i + 1] = nullptr;
    dBodySetPosition(others[0]->frame_body, 0, 2, -110);
    straight_path(40, 60, 10, 8, 10);
    pose(0, -20, 40);
    drive_fresh();
    ASSERT_FLOAT_EQ(robot_of(r)->landing_aside[0], -6);
    for (const auto& at : {std::make_pair(-120.0f, -6.0f), std::make_pair(-150.0f, 0.0f)}) {
        pose(-6, at.first, 40);
        robot_of(r)->path_index = (int)(-at.first / 10) + 2;
        drive_fresh();
        EXPECT_FLOAT_EQ(robot_of(r)->landing_aside[0], at.second) << "at z " << at.first;
    }
    for (size_t i = 0; i < 8; i++) race_session.rider_slots[i] = nullptr;
    for (rider* o : others) rider_free(o);
}
