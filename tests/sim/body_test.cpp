// Body utilities: lean angle and the velocity-dragging force.
#include <gtest/gtest.h>

#include <cmath>

#include "resources/mathlib.h"
#include "sim/body.h"
#include "sim/world.h"

struct Body : ::testing::Test {
    dBodyID body;
    void SetUp() override
    {
        ASSERT_EQ(sim_world_open(), 1);
        body = dBodyCreate(ode_world);
        dBodySetPosition(body, 3, 4, 5);
    }
    void TearDown() override { sim_world_close(); }
    // Turns the body by `yaw` about the world vertical, then by `roll` about its
    // own forward axis (-z), positive rolling it onto its left side.
    void pose(double yaw, double roll)
    {
        dMatrix3 r_yaw, r_roll, r;
        dRFromAxisAndAngle(r_yaw, 0, 1, 0, yaw);
        dRFromAxisAndAngle(r_roll, 0, 0, -1, -roll);
        dMultiply0(r, r_yaw, r_roll, 3, 3, 3);
        dBodySetRotation(body, r);
    }
};

TEST_F(Body, RollAngle)
{
    struct {
        double yaw, roll;
        float want;
    } cases[] = {
        {0, 0, 0}, {1.0, 0, 0}, {-2.5, 0, 0},        // upright at any heading
        {0, 0.3, 0.3f}, {2.0, -0.3, -0.3f},          // leaning left, right
        {0.7, pi_f / 2, pi_f / 2}, {-1.2, -pi_f / 2, -pi_f / 2},  // on its left, right side
    };
    for (const auto& c : cases) {
        pose(c.yaw, c.roll);
        // acos is steep next to +-1: single precision leaves ~1e-3 on the side.
        const double tolerance = std::fabs(c.want) > 1.5f ? 1e-3 : 2e-6;
        EXPECT_NEAR(body_roll_angle(body), c.want, tolerance) << c.yaw << " " << c.roll;
        EXPECT_EQ(body_pitch_angle(body), body_roll_angle(body));
    }
    // Forward axis vertical: no heading, counted as lying on the right side.
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, pi_f / 2);
    dBodySetRotation(body, r);
    EXPECT_FLOAT_EQ(body_roll_angle(body), -pi_f / 2);
}

TEST_F(Body, PushVelocityTowardTarget)
{
    const float target[3] = {1, 50, -2};
    struct {
        float off;      // speed difference along x, ft/s
        float force_x;  // expected force with strength 10
    } cases[] = {
        {0.2f, 0}, {-0.2f, 0},      // within 0.25 ft/s: nothing
        {0.5f, -2.0f},              // k = 0.2
        {-0.5f, 2.0f},
        {1.5f, -10.0f}, {9.0f, -10.0f},  // full strength from 1.5 ft/s
    };
    for (const auto& c : cases) {
        dBodySetForce(body, 0, 0, 0);
        // The vertical difference never counts toward the force's direction.
        dBodySetLinearVel(body, target[0] + c.off, target[1], target[2]);
        body_push_velocity_toward(body, 10, target);
        const dReal* f = dBodyGetForce(body);
        EXPECT_NEAR(f[0], c.force_x, 1e-5) << c.off;
        EXPECT_EQ(f[1], 0);
        EXPECT_NEAR(f[2], 0, 1e-6);
    }
    // A vertical difference alone adds no vertical force.
    dBodySetForce(body, 0, 0, 0);
    dBodySetLinearVel(body, target[0], target[1] + 5, target[2]);
    body_push_velocity_toward(body, 10, target);
    EXPECT_EQ(dBodyGetForce(body)[1], 0);
}
