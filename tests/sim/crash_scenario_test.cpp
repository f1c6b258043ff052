// A crash from start to end through the race tick: a bike dropped from 60 ft
// throws its rider off on landing, the crash timer holds while he tumbles and
// runs down while he rests, and at 0 he is back on the seat and rides on.
#include <gtest/gtest.h>

#include "sim/rider.h"
#include "support/ride_fixture.h"

using namespace fixtures;

namespace {

struct CrashRide : ride_test {};

}  // namespace

TEST_F(CrashRide, ABikeDroppedFrom60FeetCrashesRestsAndRemounts)
{
    place(200, 200, 0, 60);
    int crash_tick = -1, held = 0, counted = 0, remount_tick = -1;
    int32_t previous = 0;
    for (int tick = 0; tick < 128 * 30 && remount_tick < 0; tick++) {
        race_tick();
        ASSERT_TRUE(finite()) << tick;
        if (crash_tick < 0 && r->crash_timer > 0) {
            crash_tick = tick;
            // Thrown off on landing: the seat joint let go, a full crash timer.
            EXPECT_EQ(r->crash_timer, 512);
            EXPECT_EQ(dJointGetBody(r->rider_joint, 0), nullptr);
            EXPECT_EQ(dJointGetBody(r->rider_joint, 1), nullptr);
            EXPECT_LT(dBodyGetPosition(r->frame_body)[1], 5);  // on the ground, not in the air
        } else if (crash_tick >= 0 && previous > 0) {
            // The stage saw this tick's velocity, which it leaves as it is.
            const bool moving = speed(r->rider_body) >= 2;
            if (moving) {
                EXPECT_EQ(r->crash_timer, previous) << tick;
                held++;
            } else {
                EXPECT_EQ(r->crash_timer, previous - 1) << tick;
                counted++;
            }
            if (r->crash_timer > 0) {
                EXPECT_EQ(dJointGetBody(r->rider_joint, 0), nullptr) << tick;
            }
            if (r->crash_timer == 0) remount_tick = tick;
        }
        previous = r->crash_timer;
    }
    ASSERT_GE(crash_tick, 0) << "no crash";
    ASSERT_GE(remount_tick, 0) << "no remount";
    EXPECT_GT(held, 0);
    EXPECT_EQ(counted, 512);
    EXPECT_EQ(r->crash_count, 1);

    // Back on the seat with the frame's turn, the seat joint attached again.
    EXPECT_EQ(dJointGetBody(r->rider_joint, 0), r->rider_body);
    EXPECT_EQ(dJointGetBody(r->rider_joint, 1), r->frame_body);
    const bike_type& b = r->bike;
    dVector3 seat;
    dBodyGetRelPointPos(r->frame_body, b.rider_position[0] - b.frame_position[0],
                        b.rider_position[1] - b.frame_position[1], b.rider_position[2] - b.frame_position[2], seat);
    const dReal* p = dBodyGetPosition(r->rider_body);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(p[i], seat[i], 1e-6);

    // And he stays on: two more seconds without another crash, the rider
    // riding with the frame.
    for (int tick = 0; tick < 256; tick++) {
        race_tick();
        ASSERT_TRUE(finite());
    }
    EXPECT_EQ(r->crash_timer, 0);
    EXPECT_EQ(r->crash_count, 1);
    dBodyGetRelPointPos(r->frame_body, b.rider_position[0] - b.frame_position[0],
                        b.rider_position[1] - b.frame_position[1], b.rider_position[2] - b.frame_position[2], seat);
    p = dBodyGetPosition(r->rider_body);
    const double gap = std::sqrt((p[0] - seat[0]) * (p[0] - seat[0]) + (p[1] - seat[1]) * (p[1] - seat[1]) +
                                 (p[2] - seat[2]) * (p[2] - seat[2]));
    EXPECT_LT(gap, 0.5);
}

TEST_F(CrashRide, ASoftLandingDoesNotCrash)
{
    // Half a foot onto the tyres: the seat holds the rider.
    place(200, 200, 0, 0.5f);
    for (int tick = 0; tick < 256; tick++) race_tick();
    EXPECT_EQ(r->crash_count, 0);
    EXPECT_NE(dJointGetBody(r->rider_joint, 0), nullptr);
}
