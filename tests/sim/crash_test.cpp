// The crash rules on bare bodies: when the crash test throws the rider off,
// how the crash timer holds and counts, which springs act in which phase, the
// foot steering of the recovery and the remount.
#include "sim/crash.h"

#include <gtest/gtest.h>

#include <cmath>

#include "shell/race.h"
#include "sim/body.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"

using namespace fixtures;

namespace {

struct Crash : world_test {
    test_bike b;
    rider* r = nullptr;
    void SetUp() override
    {
        world_test::SetUp();
        fill_flat(-100);
        make(0);
    }
    void TearDown() override
    {
        for (int& k : crash_knockout_ticks) k = 0;
        sim_tick = 0;
        world_test::TearDown();
    }
    // The bike in the design pose at (100, 0, 100), rolled by `roll` about the
    // world z axis (positive leans it to the left).
    void make(float roll)
    {
        dMatrix3 rotation;
        rotation_about(rotation, 0, 0, 1, roll);
        const float offset[3] = {100, 0, 100};
        b = make_bike(rotation, offset);
        r = b.r.get();
    }
    void all_moving(float vx, float vy, float vz)
    {
        for (dBodyID body : rider_bodies(r).at)
            dBodySetLinearVel(body, vx, vy, vz);
    }
    void ring(float vx, float vy, float vz)
    {
        for (auto& v : r->velocity_ring) {
            v[0] = vx;
            v[1] = vy;
            v[2] = vz;
        }
    }
    int rider_contacts() { return contact_joints(r->rider_body); }
};

}  // namespace

TEST_F(Crash, TheCrashTestThrowsTheRiderOffOnAHardHitOrAHardStop)
{
    struct {
        const char* what;
        float frame[3], rider[3], ring[3];
        float bump;
        int32_t timer;
        bool crash;
    } cases[] = {
        {"a fast steady ride", {0, 0, -120}, {0, 0, -120}, {0, 0, -120}, 0, 0, false},
        {"32 ft/s against the bike", {0, 0, -20}, {0, 0, 12}, {0, 0, 12}, 0, 0, true},
        {"30 ft/s against the bike", {0, 0, -20}, {0, 0, 10}, {0, 0, 10}, 0, 0, false},
        {"32 ft/s against the bike, bumped", {0, 0, -20}, {0, 0, 12}, {0, 0, 12}, -1, 0, false},
        // A landing: +44 ft/s of vertical speed within four ticks, 1440 ft/s^2.
        {"a hard landing", {0, 0, 0}, {0, 0, 0}, {0, -44, 0}, 0, 0, true},
        {"a hard landing, bumped", {0, 0, 0}, {0, 0, 0}, {0, -44, 0}, -3, 0, false},
        // Exactly 1376 ft/s^2 (42 x 32 + 32) does not crash.
        {"a landing at the limit", {0, 0, 0}, {0, 0, 0}, {0, -42, 0}, 0, 0, false},
        // Free fall: 4 ticks of gravity, |a| = 0.
        {"free fall", {0, -10, 0}, {0, -10, 0}, {0, -9, 0}, 0, 0, false},
        {"already crashed", {0, 0, -20}, {0, 0, 12}, {0, -44, 0}, 0, 300, false},
        {"a negative timer", {0, 0, -20}, {0, 0, 12}, {0, -44, 0}, 0, -5, false},
    };
    for (const auto& c : cases) {
        make(0);
        all_moving(c.frame[0], c.frame[1], c.frame[2]);
        dBodySetLinearVel(r->rider_body, c.rider[0], c.rider[1], c.rider[2]);
        ring(c.ring[0], c.ring[1], c.ring[2]);
        r->bump_timer = c.bump;
        r->crash_timer = c.timer;
        rider_check_crash(r);
        const bool crashed = r->crash_count == 1;
        EXPECT_EQ(crashed, c.crash) << c.what;
        EXPECT_EQ(dJointGetBody(r->rider_joint, 0) == nullptr, c.crash) << c.what;
        if (c.crash) EXPECT_EQ(r->crash_timer, 512) << c.what;
        else EXPECT_EQ(r->crash_timer, c.timer) << c.what;
    }
}

TEST_F(Crash, TheImpactTestTakesTheFramesVelocityAtTheRider)
{
    // The bike flips over: the rider, 2.5 ft above the frame, moves at about
    // 50 ft/s, but with the frame.
    const dReal* p = dBodyGetPosition(r->rider_body);
    dBodySetAngularVel(r->frame_body, 20, 0, 0);
    dVector3 there;
    dBodyGetPointVel(r->frame_body, p[0], p[1], p[2], there);
    ASSERT_GT(there[0] * there[0] + there[1] * there[1] + there[2] * there[2], 961);
    dBodySetLinearVel(r->rider_body, there[0], there[1], there[2]);
    for (auto& v : r->velocity_ring)
        for (int i = 0; i < 3; i++) v[i] = (float)there[i];
    rider_check_crash(r);
    EXPECT_EQ(r->crash_timer, 0);
    // Without the frame's turn the same velocity throws him off.
    dBodySetAngularVel(r->frame_body, 0, 0, 0);
    rider_check_crash(r);
    EXPECT_GT(r->crash_timer, 0);
}

TEST_F(Crash, TheCrashCountChoosesTheKnockoutEntry)
{
    crash_knockout_ticks[2] = 40;
    crash_knockout_ticks[15] = 100;
    struct {
        int32_t count, timer;
    } cases[] = {{2, 552}, {15, 612}, {20, 612}, {0, 512}};
    for (const auto& c : cases) {
        make(0);
        r->crash_count = c.count;
        ring(0, -44, 0);
        rider_check_crash(r);
        EXPECT_EQ(r->crash_timer, c.timer) << c.count;
        EXPECT_EQ(r->crash_count, c.count + 1);
    }
}

TEST_F(Crash, TheTimerHoldsWhileTheRiderMovesAndCountsWhileHeRests)
{
    r->crash_timer = 600;
    dJointAttach(r->rider_joint, nullptr, nullptr);
    // Moving at 2 ft/s: held.
    dBodySetLinearVel(r->rider_body, 2, 0, 0);
    rider_crash_stage(r);
    EXPECT_EQ(r->crash_timer, 600);
    dJointGroupEmpty(ode_contacts);
    // Just below 2 ft/s: counts, and no spring acts above 511.
    dBodySetLinearVel(r->rider_body, 1.99f, 0, 0);
    rider_crash_stage(r);
    EXPECT_EQ(r->crash_timer, 599);
    EXPECT_EQ(rider_contacts(), 0);
    dJointGroupEmpty(ode_contacts);

    // The knock-out spring alone: the hips kept within 8 ft of a point 10 ft
    // behind the bars. Moved 30 ft away, every spring pulls.
    dBodySetLinearVel(r->rider_body, 3, 0, 0);
    const dReal* p = dBodyGetPosition(r->rider_body);
    dBodySetPosition(r->rider_body, p[0] + 30, p[1], p[2]);
    rider_crash_stage(r);
    EXPECT_EQ(rider_contacts(), 3);
    dJointGroupEmpty(ode_contacts);
    // At 511 the knock-out spring stops and the three recovery springs start.
    r->crash_timer = 511;
    rider_crash_stage(r);
    EXPECT_EQ(r->crash_timer, 511);
    EXPECT_EQ(rider_contacts(), 5);
    dJointGroupEmpty(ode_contacts);
}

TEST_F(Crash, WithoutKnockoutTicksACrashLasts512RestingTicks)
{
    ring(0, -44, 0);
    rider_check_crash(r);
    ASSERT_EQ(r->crash_timer, 512);
    dBodySetLinearVel(r->rider_body, 0, 0, 0);
    int ticks = 0;
    while (r->crash_timer > 0 && ticks < 1000) {
        rider_crash_stage(r);
        dJointGroupEmpty(ode_contacts);
        ticks++;
    }
    EXPECT_EQ(ticks, 512);
    EXPECT_NE(dJointGetBody(r->rider_joint, 0), nullptr);
}

TEST_F(Crash, TheRemountSeatsTheRiderWithTheFramesTurnAndKeepsHisVelocity)
{
    make(0.4f);
    dJointAttach(r->rider_joint, nullptr, nullptr);
    dBodySetPosition(r->rider_body, 130, 2, 90);
    dMatrix3 upside;
    dRFromAxisAndAngle(upside, 1, 0, 0, 3);
    dBodySetRotation(r->rider_body, upside);
    dBodySetLinearVel(r->rider_body, 1, 0.5f, -1);
    r->crash_timer = 1;
    rider_crash_stage(r);
    EXPECT_EQ(r->crash_timer, 0);
    const bike_type& k = r->bike;
    dVector3 seat;
    dBodyGetRelPointPos(r->frame_body, k.rider_position[0] - k.frame_position[0],
                        k.rider_position[1] - k.frame_position[1], k.rider_position[2] - k.frame_position[2], seat);
    const dReal* p = dBodyGetPosition(r->rider_body);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(p[i], seat[i], 1e-9);
    const dReal* m = dBodyGetRotation(r->rider_body);
    const dReal* fm = dBodyGetRotation(r->frame_body);
    for (int i = 0; i < 12; i++) EXPECT_NEAR(m[i], fm[i], 1e-12);
    const dReal* v = dBodyGetLinearVel(r->rider_body);
    EXPECT_FLOAT_EQ((float)v[0], 1);
    EXPECT_FLOAT_EQ((float)v[1], 0.5f);
    EXPECT_FLOAT_EQ((float)v[2], -1);
    EXPECT_EQ(dJointGetBody(r->rider_joint, 0), r->rider_body);
    EXPECT_EQ(dJointGetBody(r->rider_joint, 1), r->frame_body);
}

TEST_F(Crash, TheRecoverySpringsShortenToNothing)
{
    struct {
        int32_t timer;
        float rest;
    } cases[] = {{700, 5}, {512, 5}, {320, 2.5f}, {129, 5.0f / 384}, {128, 0}, {1, 0}, {0, 0}};
    for (const auto& c : cases) EXPECT_NEAR(crash_recovery_rest(c.timer), c.rest, 1e-5) << c.timer;
}

TEST_F(Crash, TheRecoverySteersTheUpperFootTowardItsPeg)
{
    // Lying on its right side (roll < 0): the left foot goes back.
    make(-1.2f);
    ASSERT_LT(body_roll_angle(r->frame_body), 0);
    const bike_type& k = r->bike;
    dVector3 target;
    dBodyGetRelPointPos(r->frame_body, k.pose_pegs[0][0], k.pose_pegs[0][1] + 3, k.pose_pegs[0][2] + 1, target);
    const float start[3] = {(float)target[0] + 3, (float)target[1], (float)target[2] + 4};  // 5 ft off
    for (int i = 0; i < 3; i++) {
        r->tether_a_pos[i] = r->tether_b_pos[i] = start[i];
        r->tether_a_vel[i] = r->tether_b_vel[i] = 7;
    }
    r->crash_timer = 320;
    rider_crash_recovery(r);
    EXPECT_EQ(r->tether_a_vel[0], 7);  // not yet
    r->crash_timer = 319;
    rider_crash_recovery(r);
    EXPECT_NEAR(r->tether_a_vel[0], -4 * 3.0f / 5, 1e-4);
    EXPECT_NEAR(r->tether_a_vel[1], 0, 1e-4);
    EXPECT_NEAR(r->tether_a_vel[2], -4 * 4.0f / 5, 1e-4);
    EXPECT_EQ(r->tether_b_vel[0], 7);  // the lower foot is left alone
    // Within 1/32 ft of the target the foot slows down.
    r->tether_a_pos[0] = (float)target[0] + 1.0f / 64;
    r->tether_a_pos[1] = (float)target[1];
    r->tether_a_pos[2] = (float)target[2];
    rider_crash_recovery(r);
    EXPECT_NEAR(r->tether_a_vel[0], -4 * 32.0f / 64, 1e-3);
    dJointGroupEmpty(ode_contacts);
}

TEST_F(Crash, AMovingRiderCollidesWithTheBikesShapes)
{
    r->crash_timer = 600;
    dJointAttach(r->rider_joint, nullptr, nullptr);
    dBodySetLinearVel(r->rider_body, 3, 0, 0);
    // A frame sphere where the rider sits; the rider's own sphere of 1 ft.
    const bike_type& k = r->bike;
    b.add_shape(&rider::frame_shape, {sphere(k.rider_position[0] - k.frame_position[0],
                                             k.rider_position[1] - k.frame_position[1],
                                             k.rider_position[2] - k.frame_position[2], 0.5f)});
    rider_crash_stage(r);
    EXPECT_EQ(contact_joints(r->frame_body), 0);  // no rider shape, no contact
    dJointGroupEmpty(ode_contacts);
    b.add_shape(&rider::rider_shape, {sphere(0, 0, 0, 1)});
    rider_crash_stage(r);
    EXPECT_EQ(contact_joints(r->frame_body), 1);
    // At rest the shapes are not tested.
    dJointGroupEmpty(ode_contacts);
    dBodySetLinearVel(r->rider_body, 0, 0, 0);
    rider_crash_stage(r);
    EXPECT_EQ(contact_joints(r->frame_body), 0);
    dJointGroupEmpty(ode_contacts);
}
