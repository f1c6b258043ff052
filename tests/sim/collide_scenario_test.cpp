// The ground pass on bikes built by rider_create: the design pose standing on
// flat ground, the lift that seats a bike clear of the ground, a bike dropped
// onto its wheels, and a rider landing upside down.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "resources/mathlib.h"
#include "shell/race.h"
#include "sim/collide.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"
#include "support/testutil.h"

using namespace fixtures;

namespace {

// Data folders with one-sphere shapes for every part: the parts' spheres sit
// well inside the bike, the rider's is his body's sphere.
struct Seated : world_test {
    testutil::temp_dir home, data;
    rider* r = nullptr;
    void SetUp() override
    {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("KV_HOME", data.path.c_str(), 1);
        write_one_sphere_shapes(data);
        world_test::SetUp();
        r = rider_create("crf450(2013)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->rider_shape, nullptr);
    }
    void TearDown() override
    {
        dJointGroupEmpty(ode_contacts);
        rider_free(r);
        world_test::TearDown();
    }
    int contacts()
    {
        int n = 0;
        for (dBodyID body : rider_bodies(r).at)
            n += contact_joints(body);
        return n;
    }
};

}  // namespace

TEST_F(Seated, TheDesignPoseStandsOnItsTwoTyres)
{
    fill_flat(0);
    rider_translate(r, 120, 0, 120);
    EXPECT_EQ(collide_rider_ground(r), 1);
    EXPECT_EQ(contacts(), 2);
    EXPECT_EQ(r->spoiled, 0);
    EXPECT_NEAR(r->wheel_contacts[0].contact.depth, 7 / 6.0f - 1.09f, 1e-3);
    EXPECT_NEAR(r->wheel_contacts[1].contact.depth, 13 / 12.0f - 1.04f, 1e-3);
    EXPECT_EQ(dJointGetFeedback(dBodyGetJoint(r->front_wheel_body, 0)) != nullptr, true);
}

TEST_F(Seated, LiftedInStepsUntilTheGroundPassReportsNoTouch)
{
    // As a session start seats a bike: trial contacts are emptied at once.
    fill_terrain(1, [](float x, float z) { return 0.05f * x + 0.02f * z; });
    rider_rotate(r, 0, 1, 0, 0.6f);
    rider_translate(r, 100, 0, 100);
    int lifts = 0;
    while (collide_rider_ground(r) && lifts < 40) {
        dJointGroupEmpty(ode_contacts);
        rider_translate(r, 0, 0.25f, 0);
        lifts++;
    }
    dJointGroupEmpty(ode_contacts);
    EXPECT_GT(lifts, 0);
    EXPECT_LT(lifts, 40);
    EXPECT_EQ(contacts(), 0);
    EXPECT_EQ(r->wheel_contacts[0].contact.depth, 0);
    EXPECT_EQ(r->wheel_contacts[1].contact.depth, 0);
}

TEST_F(Seated, ADroppedBikeLandsOnItsWheels)
{
    fill_flat(0);
    rider_translate(r, 120, 0.5f, 120);
    int touching_ticks = 0;
    // A third of a second: long enough to land, short of the time the rider
    // needs to slide off his seat (its springs come with the physics step).
    for (int tick = 0; tick < 40; tick++) {
        if (collide_rider_ground(r)) touching_ticks++;
        dWorldStep(ode_world, sim_dt);
        dJointGroupEmpty(ode_contacts);
        for (dBodyID body : {r->frame_body, r->front_wheel_body, r->rear_wheel_body, r->rider_body}) {
            const dReal* p = dBodyGetPosition(body);
            ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) << tick;
        }
    }
    EXPECT_GT(touching_ticks, 10);
    // The tyres carry it: both wheels in contact and their centres above the
    // ground by about their radii.
    EXPECT_GT(r->wheel_contacts[0].contact.depth, 0);
    EXPECT_GT(r->wheel_contacts[1].contact.depth, 0);
    EXPECT_NEAR(dBodyGetPosition(r->front_wheel_body)[1], 7 / 6.0, 0.2);
    EXPECT_NEAR(dBodyGetPosition(r->rear_wheel_body)[1], 13 / 12.0, 0.2);
    EXPECT_EQ(r->spoiled, 0);
}

TEST_F(Seated, ARiderLandingUpsideDownCrashes)
{
    fill_flat(0);
    crash_knockout_ticks[0] = 64;
    // Upside down with the rider's sphere 0.1 ft into the ground, moving at 8 ft/s.
    rider_rotate(r, 0, 0, 1, pi_f);
    rider_translate(r, 120, 1 - 0.1f - (float)dBodyGetPosition(r->rider_body)[1], 120);
    for (dBodyID body : rider_bodies(r).at)
        dBodySetLinearVel(body, 0, 0, -8);
    ASSERT_NE(dJointGetBody(r->rider_joint, 0), nullptr);
    EXPECT_EQ(collide_rider_ground(r), 1);
    EXPECT_EQ(r->spoiled, 1);
    EXPECT_EQ(r->crash_timer, 512 + 64);
    EXPECT_EQ(r->crash_count, 1);
    EXPECT_EQ(dJointGetBody(r->rider_joint, 0), nullptr);
    EXPECT_EQ(dJointGetBody(r->rider_joint, 1), nullptr);
    // The tethers start at the pegs, turned over with the frame, and move
    // with the rider body.
    EXPECT_NEAR(r->tether_a_vel[2], -8, 1e-3);
    EXPECT_NEAR(r->tether_b_vel[2], -8, 1e-3);
    EXPECT_NEAR(r->tether_b_pos[0] - r->tether_a_pos[0], -1.2f, 1e-3);  // the left peg turned to +x
    // A second landing while down starts nothing more.
    dJointGroupEmpty(ode_contacts);
    EXPECT_EQ(collide_rider_ground(r), 1);
    EXPECT_EQ(r->crash_count, 1);
}
