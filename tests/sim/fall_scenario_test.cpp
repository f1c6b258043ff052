// The dab aids through the race tick: a stopped bike with the foot down stays
// upright, a slow bike tipping over is helped back up, and a fallen bike past
// a checkpoint is turned toward the next gate. Each against the same ride
// without the aid, which falls over.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/rider.h"
#include "support/ride_fixture.h"
#include "track/gates.h"

using namespace fixtures;

namespace {

struct FallRide : ride_test {
    void TearDown() override
    {
        track_gates_free();
        ride_test::TearDown();
    }
    void aids(bool auto_dab, float dab)
    {
        rider_set_auto_dab(r, auto_dab ? 1 : 0);
        rider_set_dab(r, dab);
    }
    // Rides `ticks` ticks; the largest lean seen.
    float ride(int ticks)
    {
        float worst = 0;
        for (int tick = 0; tick < ticks; tick++) {
            race_tick();
            EXPECT_TRUE(finite());
            worst = std::fmax(worst, std::fabs(roll()));
        }
        return worst;
    }
    // Rolling at 3 ft/s, already leaning 0.3 rad and tipping further.
    void tipping(bool auto_dab)
    {
        place(200, 200, 0.3f);
        moving(0, 0, -3);
        dBodySetAngularVel(r->frame_body, 0, 0, 0.3f);
        aids(auto_dab, 0);
    }
    // Two checkpoints, the rider past the first; the second at (x, z).
    void checkpoints(float x, float z)
    {
        grow_array_init(&track_checkpoint_list, sizeof(track_checkpoint), 4);
        grow_array_init(&track_lap_sequence, sizeof(int), 4);
        track_checkpoint first{}, second{};
        second.centre[0] = x;
        second.centre[2] = z;
        grow_array_append(&track_checkpoint_list, &first);
        grow_array_append(&track_checkpoint_list, &second);
        for (int e : {0, 1}) grow_array_append(&track_lap_sequence, &e);
        track_first_lap_length = 2;
        track_lap_length = 2;
        r->gates_passed = 1;
    }
};

}  // namespace

TEST_F(FallRide, AStoppedBikeWithTheDabWhenStoppedAidStaysUpFor10Seconds)
{
    // A little off upright; the game's own means keep it up: dab when stopped
    // puts the foot down and holds the brakes.
    place(200, 200, 0.08f);
    aids(true, 0);
    const float worst = ride(128 * 10);
    EXPECT_LT(worst, 0.15f);
    EXPECT_LT(std::fabs(roll()), 0.05f);
    EXPECT_EQ(r->crash_count, 0);
    EXPECT_LT(speed(r->frame_body), 1);
}

TEST_F(FallRide, AStoppedBikeWithADabHeldStaysUpFor10Seconds)
{
    place(200, 200, -0.08f);
    aids(false, 1);
    EXPECT_LT(ride(128 * 10), 0.15f);
    EXPECT_EQ(r->crash_count, 0);
}

TEST_F(FallRide, WithoutTheFootDownTheSameBikeFallsOver)
{
    place(200, 200, 0.08f);
    aids(false, 0);
    EXPECT_GT(ride(128 * 10), 1.0f);
}

TEST_F(FallRide, ASlowBikeTippingOverIsHelpedUpright)
{
    tipping(true);
    EXPECT_LT(ride(128 * 4), 0.45f);
    EXPECT_LT(std::fabs(roll()), 0.05f);
    EXPECT_EQ(r->crash_count, 0);
}

TEST_F(FallRide, ASlowBikeTippingOverWithoutTheAidFalls)
{
    tipping(false);
    EXPECT_GT(ride(128 * 4), 1.0f);
}

TEST_F(FallRide, AFallenBikePastACheckpointTurnsTowardTheNextGate)
{
    // Lying well over, stopped, with the next gate straight behind it.
    place(200, 200, 0.7f);
    checkpoints(200, 400);
    aids(true, 0);
    ASSERT_NE(r->setup_flags & setup_flag_auto_align, 0);  // on in the default setup
    float f[2];
    forward(f);
    ASSERT_LT(f[1], -0.99f);  // facing -z, away from the gate
    // About 2.5 s to turn round, then the righting push brings it up at its
    // slow rate.
    ride(128 * 7);
    forward(f);
    const dReal* p = dBodyGetPosition(r->frame_body);
    float to[2] = {200 - (float)p[0], 400 - (float)p[2]};
    const float l = std::sqrt(to[0] * to[0] + to[1] * to[1]);
    const float cosine = (f[0] * to[0] + f[1] * to[1]) / l;
    EXPECT_GT(cosine, std::cos(0.35f)) << "heading " << f[0] << " " << f[1];
    // Turned and then righted.
    EXPECT_LT(std::fabs(roll()), 0.1f);
    EXPECT_EQ(r->crash_count, 0);
}

TEST_F(FallRide, WithoutThePassedCheckpointTheFallenBikeIsOnlyRighted)
{
    place(200, 200, 0.7f);
    checkpoints(200, 400);
    r->gates_passed = 0;
    aids(true, 0);
    ride(128 * 4);
    float f[2];
    forward(f);
    EXPECT_LT(f[1], -0.95f);  // still facing away
    EXPECT_LT(std::fabs(roll()), 0.2f);
}
