// A robot's bike laid over on its side at walking pace, ridden on through the
// race tick on flat ground: the robot gets it standing again within a few
// seconds, on either side and however far over, without a crash and without
// going down again in the second after. The same bike with nobody at its
// controls stays down, so it is the robot that stands it up.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdio>

#include "robots/autopilot.h"
#include "robots/lines.h"
#include "robots/robot.h"
#include "shell/race.h"
#include "sim/body.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"

using namespace fixtures;

namespace {

constexpr float start_x = 256, start_z = 480;
constexpr float walking_pace = 4;  // ft/s
// Back within this roll (rad) counts as standing up; riding on from there, the
// bike may lean into a turn toward its path, but not lie down again.
constexpr float standing = 0.25f;
constexpr int seconds = 5;

struct GetUp : shipped_world_test {
    rider* r = nullptr;

    void TearDown() override
    {
        if (r) grow_array_free(&robot_of(r)->path);
        rider_free(r);
        r = nullptr;
        shipped_world_test::TearDown();
    }

    // The bike in its design pose rolled by `roll` about its heading (-z)
    // through the wheels' contact line, at start_x, start_z, every body moving
    // along -z at `pace`; a robot on a straight path along -z long after the
    // drop when `robot`, else a bike with nobody at its controls.
    void lay_over(float roll, bool robot, float pace = walking_pace)
    {
        r = rider_create("crf450(2013)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        rider_rotate(r, 0, 0, 1, roll);
        rider_translate(r, start_x, 0.1f, start_z);
        for (dBodyID b : rider_bodies(r).at) dBodySetLinearVel(b, 0, 0, -pace);
        race_session.rider_slots[0] = r;
        race_session.slot_kind[0] = robot ? slot_kind_robot : slot_kind_local;
        race_session.start_tick = 0;
        sim_tick = 2000;
        if (!robot) return;
        rider_set_autopilot_personality(r, "vosk");
        robot_state* state = robot_of(r);
        for (int i = 0; i < 60; i++) {
            const line_point p{start_x, 0, start_z - 10.0f * i, 30, 0};
            grow_array_append(&state->path, &p);
        }
        state->path_index = 3;
        state->path_tick = sim_tick;
        state->follow_state = 0;
        r->gates_passed = 1;
    }

    // Rides for up to `seconds`: the second at which the bike stands up, or
    // -1; the largest roll in the second after that; whether it crashed.
    double ride(double* roll_after, bool* crashed)
    {
        *roll_after = 0;
        *crashed = false;
        int up = -1;
        for (int tick = 0; tick < (seconds + 1) * 128; tick++) {
            race_tick();
            *crashed = *crashed || r->crash_timer > 0;
            const double roll = std::fabs(body_roll_angle(r->frame_body));
            if (up < 0 && tick < seconds * 128 && roll < standing) up = tick;
            if (up >= 0) *roll_after = std::fmax(*roll_after, roll);
            if (up >= 0 && tick >= up + 128) break;
        }
        return up < 0 ? -1 : up / 128.0;
    }
};

TEST_F(GetUp, ARobotStandsABikeLyingOverAtWalkingPace)
{
    // Just past the roll at which a bike is down, and all but flat on its
    // side (where the drive alone leaves it lying), at a slower and a faster
    // walk too: with the throttle left open it drags along on its side at
    // some of these.
    const float rolls[] = {1.0f, -1.0f, 1.3f, -1.3f, 1.45f, -1.45f};
    const float paces[] = {3.0f, walking_pace, 5.0f};
    for (int i = 0; i < 18; i++) {
        const float roll = rolls[i % 6], pace = paces[i / 6];
        SCOPED_TRACE(testing::Message() << roll << " rad " << pace << " ft/s");
        lay_over(roll, true, pace);
        ASSERT_GT(std::fabs(body_roll_angle(r->frame_body)), autopilot_down_roll);
        double after = 0;
        bool crashed = false;
        const double up = ride(&after, &crashed);
        EXPECT_GE(up, 0) << "still at roll " << body_roll_angle(r->frame_body) << " after " << seconds << " s";
        EXPECT_LE(after, autopilot_down_roll) << "down again in the second after standing up";
        EXPECT_FALSE(crashed);
        printf("laid over at %.2f rad, %.0f ft/s: standing up after %.2f s, then rolled at most %.2f rad\n", roll, pace, up, after);
        TearDown();
        SetUp();
    }
}

TEST_F(GetUp, WithNobodyAtTheControlsItStaysDown)
{
    lay_over(1.3f, false);
    double after = 0;
    bool crashed = false;
    EXPECT_LT(ride(&after, &crashed), 0) << "the bike stood up by itself";
    EXPECT_GT(std::fabs(body_roll_angle(r->frame_body)), autopilot_down_roll);
}

}  // namespace
