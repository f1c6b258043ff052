// Contact joints: soft parameters, the joint group, and refused values.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/contact.h"
#include "sim/world.h"

struct Contact : ::testing::Test {
    void SetUp() override { ASSERT_EQ(sim_world_open(), 1); }
    void TearDown() override { sim_world_close(); }
};

TEST_F(Contact, SpringAndDamperBecomeErpAndCfm)
{
    float erp, cfm;
    contact_soft_params(2500, 250, &erp, &cfm);
    // h kp = 2500 / 128 = 19.53125; h kp + kd = 269.53125.
    EXPECT_FLOAT_EQ(erp, 19.53125f / 269.53125f);
    EXPECT_FLOAT_EQ(cfm, 1.0f / 269.53125f);
}

TEST_F(Contact, JointsLiveInTheContactGroupForOneStep)
{
    dBodyID body = dBodyCreate(ode_world);
    dBodySetPosition(body, 0, 0.9, 0);
    contact_spec spec{};
    spec.point[1] = -0.1f;
    spec.normal[1] = 1;
    spec.depth = 0.1f;
    spec.kp = 2500;
    spec.kd = 250;
    spec.mu = 1;
    const float direction[3] = {1, 0, 0};
    spec.fdir1 = direction;
    spec.use_mu2 = 1;
    spec.mu2 = 0.5f;
    ASSERT_NE(contact_make(body, nullptr, &spec), nullptr);
    EXPECT_EQ(dBodyGetNumJoints(body), 1);
    // The contact pushes the sinking body up against gravity.
    dWorldStep(ode_world, sim_dt);
    EXPECT_GT(dBodyGetLinearVel(body)[1], 0);
    dJointGroupEmpty(ode_contacts);
    EXPECT_EQ(dBodyGetNumJoints(body), 0);

    // Values that are not numbers never reach the world.
    contact_spec bad = spec;
    bad.depth = NAN;
    EXPECT_EQ(contact_make(body, nullptr, &bad), nullptr);
    bad = spec;
    bad.normal[0] = INFINITY;
    EXPECT_EQ(contact_make(body, nullptr, &bad), nullptr);
    EXPECT_EQ(dBodyGetNumJoints(body), 0);
}
