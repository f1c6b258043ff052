// Steering and balance aids: the bars servo, the front slip angle, the lock,
// grip and bump rules, the balance controller's branches as torques on a posed
// bike, and the arcade roll motor and tail drag.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "resources/mathlib.h"
#include "sim/body.h"
#include "sim/physics.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/steer.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"
#include "support/testutil.h"

using namespace fixtures;

namespace {

constexpr float bike_x = 120, bike_z = 120;

// A bike made by rider_create standing in its design pose on flat ground, at
// rest, its bodies free of forces.
struct Steer : world_test {
    testutil::temp_dir home, data;
    rider* r = nullptr;
    float axis[3];  // steering axis, frame coordinates (= world while unturned)

    void SetUp() override
    {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("KV_HOME", data.path.c_str(), 1);
        world_test::SetUp();
        fill_flat(0);
        r = rider_create("crf450(2013)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        steer_axis(r, axis);
        rider_translate(r, bike_x, 0, bike_z);
    }
    void TearDown() override
    {
        dJointGroupEmpty(ode_contacts);
        rider_free(r);
        world_test::TearDown();
    }

    // Leans the whole bike by roll (positive to its left) before it is moved
    // to its place.
    void lean(float roll)
    {
        rider_translate(r, -bike_x, 0, -bike_z);
        rider_rotate(r, 0, 0, 1, roll);
        rider_translate(r, bike_x, 0, bike_z);
        steer_axis(r, axis);
        ASSERT_NEAR(body_roll_angle(r->frame_body), roll, 1e-5);
    }
    // The steering axis in world coordinates.
    void world_axis(float w[3])
    {
        dVector3 v;
        dBodyVectorToWorld(r->frame_body, axis[0], axis[1], axis[2], v);
        for (int i = 0; i < 3; i++) w[i] = (float)v[i];
    }
    // Turns the bars (the upper fork) to angle `bars` from straight, turning at `rate`.
    void bars(float angle, float rate = 0)
    {
        float w[3];
        world_axis(w);
        dMatrix3 turn, base, out;
        dRFromAxisAndAngle(turn, w[0], w[1], w[2], angle);
        for (int i = 0; i < 12; i++) base[i] = dBodyGetRotation(r->frame_body)[i];
        dMultiply0(out, turn, base, 3, 3, 3);
        dBodySetRotation(r->fork_upper_body, out);
        dBodySetAngularVel(r->fork_upper_body, rate * w[0], rate * w[1], rate * w[2]);
        ASSERT_NEAR(dJointGetHingeAngle(r->steering_joint), angle, 1e-5);
        ASSERT_NEAR(dJointGetHingeAngleRate(r->steering_joint), rate, 1e-5);
    }
    // Rolls the bike straight ahead (-z) at `speed` with its front wheel on
    // the ground when `touching`.
    void ride(float speed, int touching = 1)
    {
        const float radius = r->bike.front_wheel.major_radius + r->bike.front_wheel.minor_radius;
        for (dBodyID b : rider_bodies(r).at)
            dBodySetLinearVel(b, 0, 0, -speed);
        dBodySetAngularVel(r->front_wheel_body, -speed / radius, 0, 0);
        r->wheel_contacts[0].contact.depth = touching ? 0.05f : 0;
    }
    // The steering torque put on the front wheel this tick, along the axis;
    // checks that the frame got the reaction and that nothing else was added.
    float steering_torque()
    {
        float w[3];
        world_axis(w);
        const dReal* t = dBodyGetTorque(r->front_wheel_body);
        const dReal* f = dBodyGetTorque(r->frame_body);
        const float s = (float)(t[0] * w[0] + t[1] * w[1] + t[2] * w[2]);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(t[i], s * w[i], 1e-3);
            EXPECT_NEAR(f[i], -s * w[i], 1e-3);
        }
        return s;
    }
    void clear_forces()
    {
        for (dBodyID b : {r->frame_body, r->front_wheel_body}) {
            dBodySetForce(b, 0, 0, 0);
            dBodySetTorque(b, 0, 0, 0);
        }
    }
    // The arcade roll motor made this tick, or null.
    dJointID roll_motor()
    {
        for (int i = 0; i < dBodyGetNumJoints(r->frame_body); i++) {
            dJointID j = dBodyGetJoint(r->frame_body, i);
            if (dJointGetType(j) == dJointTypeAMotor) return j;
        }
        return nullptr;
    }
};

}  // namespace

TEST_F(Steer, ServoTurnsTheBarsTowardTheTargetWithADeadBand)
{
    struct {
        float angle, rate, target, want;
    } cases[] = {
        {0, 0, 0.02f, 0},                                 // inside the dead band
        {0, 0, -0.03f, 0},
        {0, 0, 0.3f, 0.6666667f},                         // 0.8748 clamped
        {0, 0, -0.3f, -0.6666667f},
        {0, 0, 0.1f, 0.5f * (8 * (0.1f - 1 / 32.0f) - 1 / 2400.0f)},
        {0.2f, 0, 0.25f, 0.5f * (8 * (0.05f - 1 / 32.0f) - 1 / 2400.0f)},  // from a turned angle
        {0, 0.55f, 0.1f, 0},                              // already turning at the target rate
        {0, 0.5498f, 0.1f, 0},                            // within the rate band
        {0, 0.6f, 0.1f, 0.5f * (-0.05f + 1 / 2400.0f)},   // turning too fast: braked
        {0, -2, 0, 0.6666667f},                           // swinging back through centre
    };
    for (const auto& c : cases) {
        bars(c.angle, c.rate);
        EXPECT_NEAR(steer_servo(r, c.target), c.want, 2e-5) << c.angle << " " << c.rate << " " << c.target;
    }
}

TEST_F(Steer, FrontSlipAngleIsThePathsAngleAcrossTheSteeringAxis)
{
    struct {
        float bars;
        float velocity[3];
        float want;
    } cases[] = {
        {0, {0, 0, -20}, 0},
        {0.2f, {0, 0, -20}, -0.2f},  // bars turned left while running straight
        {-0.3f, {0, 0, -20}, 0.3f},
        {0, {-2, 0, -20}, 0},        // path to the left of the wheel: filled in below
        {0, {0.5f, 0, -0.5f}, 0},    // slower than 1 ft/s across the axis
        {0.4f, {-0.6f, 0, 0.3f}, 0},
        {0, {0, 0, 0}, 0},
    };
    cases[3].want = std::atan(0.1f / axis[1]);  // the path's angle projected across the axis
    // Fast along the steering axis itself: no slip either.
    float w[3];
    world_axis(w);
    for (auto& c : cases) {
        bars(c.bars);
        dBodySetLinearVel(r->front_wheel_body, c.velocity[0], c.velocity[1], c.velocity[2]);
        EXPECT_NEAR(steer_front_slip_angle(r), c.want, 1e-5) << c.bars << " " << c.velocity[0];
    }
    bars(0);
    dBodySetLinearVel(r->front_wheel_body, 30 * w[0], 30 * w[1], 30 * w[2]);
    EXPECT_EQ(steer_front_slip_angle(r), 0);
}

TEST(SteerRules, LockBlendFallsInOneOverSpeed)
{
    struct {
        float v, full, restricted, want;
    } cases[] = {
        {5, 10, 50, 1},      {10, 10, 50, 1},   {0.5f, 10, 50, 1}, {-20, 10, 50, 1},
        {20, 10, 50, 0.375f}, {50, 10, 50, 0},  {80, 10, 50, 0},
        // A restricted-lock speed below full + 1 counts as full + 1.
        {10.5f, 10, 5, (1 / 10.5f - 1 / 11.0f) / (1 / 10.0f - 1 / 11.0f)}, {11, 10, 5, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(steer_lock_blend(c.v, c.full, c.restricted), c.want, 1e-5) << c.v << " " << c.restricted;
}

TEST(SteerRules, LockAngleOpensFromTheRestrictedLockAndShrinksWithGrip)
{
    const float quarter = pi_f / 4;
    const float lock5 = 0.0872665f;
    struct {
        float restricted, mu, blend, want;
    } cases[] = {
        {lock5, 1, 0, lock5},
        {lock5, 1, 1, quarter},
        {lock5, 1, 0.5f, lock5 + (quarter - lock5) * 0.5f},
        {lock5, 0.5f, 0, 2 * lock5},
        {lock5, 0, 0, lock5 / 0.125f},     // no grip counts as 0.125
        {lock5, 0.05f, 0, lock5 / 0.125f},
        {0.5f, 0.5f, 0, quarter},          // never past pi/4
        {0, 1, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(steer_lock_angle(c.restricted, c.mu, c.blend), c.want, 1e-5) << c.mu << " " << c.blend;
}

TEST(SteerRules, MaxRollGrowsWithSpeed)
{
    const float limit = pi_f / 4;
    struct {
        float s2, dab, want;
    } cases[] = {
        {0, 30, 0},
        {-1, 30, 0},
        {100, 30, limit * (1 - std::pow(1 - 100 / 900.0f, 4.0f))},
        {225, 30, limit * (1 - std::pow(1 - 225 / 900.0f, 4.0f))},
        {562.5f, 30, limit + (2 * pi_f - limit) * 0.5f},  // halfway from 15 ft/s to the dab speed
        {900, 30, 2 * pi_f},
        {50, 10, limit * (1 - std::pow(0.5f, 4.0f))},
        {150, 10, 2 * pi_f},                              // a dab speed below 15 ft/s
    };
    for (const auto& c : cases) EXPECT_NEAR(steer_max_roll(c.s2, c.dab, limit), c.want, 1e-4) << c.s2;
}

TEST(SteerRules, BumpTimerReversesThenLimitsTheBalanceTorque)
{
    struct {
        float t, b, want;
    } cases[] = {
        {80, 200, -10},  {80, 256, -80}, {80, 300, -80}, {-40, 224, 20},
        {150, 96, 100},  {-150, 96, -100}, {50, 96, 50}, {150, 192, 0},
        {150, 0, 150},   {150, -600, 150},
    };
    for (const auto& c : cases) EXPECT_NEAR(steer_bump_shape(c.t, c.b), c.want, 1e-4) << c.t << " " << c.b;
}

TEST_F(Steer, GroundGripReadsTheTileUnderTheWheel)
{
    terrain* t = terrain_current;
    t->tile_count = 2;
    terrain_tile_defaults(t, 1, 0);
    t->friction_coef[0][0] = 0.8f;
    t->friction_coef[1][0] = 0;
    const int n = 1 << t->size_log2;
    t->tilemap[3 + 5 * n] = 1;
    t->tilemap[(n - 1) + 0 * n] = 1;
    EXPECT_FLOAT_EQ(steer_ground_grip(7.9f, 11.5f), 0.125f);  // tile (3, 5), friction 0
    EXPECT_FLOAT_EQ(steer_ground_grip(8.1f, 11.5f), 0.8f);    // tile (4, 5)
    EXPECT_FLOAT_EQ(steer_ground_grip(1e6f, -50), 0.125f);    // clamped to the corner tile (n - 1, 0)
    EXPECT_FLOAT_EQ(steer_ground_grip(NAN, 11), 0.8f);
}

TEST_F(Steer, CrashedRiderGetsNoSteeringTorque)
{
    r->crash_timer = 100;
    r->lean_assist = 0.7f;
    r->land_damping = 1.5f;
    bars(0.3f);
    ride(20);
    steer_assist(r);
    EXPECT_EQ(r->lean_assist, 0);
    EXPECT_EQ(r->land_damping, 1.5f);
    EXPECT_EQ(steering_torque(), 0);
}

TEST_F(Steer, AirborneBarsCentreOnASpringAndArmTheLandingBoost)
{
    // Direct steering 1: only D = strength x steer acts, kept in the air by bit 0.
    struct {
        int aid_term;
        float bars, steer, want;
    } cases[] = {
        {1, 0.2f, 0.5f, (-50 * 0.2f + 75 * 0.5f) * 1.5f},
        {0, 0.2f, 0.5f, -50 * 0.2f * 1.5f},
        {1, -0.1f, -1, (5 - 75) * 1.5f},
        {1, 0.05f, 1, (-50 * 0.05f + 75) * 1.5f},
    };
    for (const auto& c : cases) {
        rider_set_flag_bit0(r, c.aid_term);
        r->land_damping = 1;
        rider_set_steer(r, c.steer);
        bars(c.bars);
        ride(20, 0);
        clear_forces();
        steer_assist(r);
        EXPECT_NEAR(steering_torque(), c.want, 1e-3) << c.aid_term << " " << c.bars;
        EXPECT_EQ(r->land_damping, 2);
    }
    // Barely rolling on the ground counts as the same branch.
    rider_set_flag_bit0(r, 0);
    bars(0.1f);
    ride(0.5f, 1);
    clear_forces();
    steer_assist(r);
    EXPECT_NEAR(steering_torque(), -50 * 0.1f * 1.5f, 1e-3);
}

TEST_F(Steer, LandingBoostOfRollDampingDecays)
{
    // Roll rate 0.2 rad/s about the frame's own z, upright, bars straight.
    struct {
        float falloff;
        float want[3];
    } cases[] = {
        {0.25f, {0.2f * 60 * 2 * 1.5f, 0.2f * 60 * 1.96875f * 1.5f, 0.2f * 60 * 1.9375f * 1.5f}},
        {0, {0.2f * 60 * 2 * 1.5f, 0.2f * 60 * 1.5f, 0.2f * 60 * 1.5f}},  // the boost lasts one ground tick
    };
    for (const auto& c : cases) {
        rider_set_land_damping_falloff(r, c.falloff);
        ride(20, 0);
        steer_assist(r);  // in the air: the boost is armed
        ride(20, 1);
        for (float want : c.want) {
            dBodySetAngularVel(r->frame_body, 0, 0, 0.2);
            clear_forces();
            steer_assist(r);
            EXPECT_NEAR(steering_torque(), want, 1e-3) << c.falloff;
        }
    }
}

TEST_F(Steer, GroundBranchLevelsDampsAndLimitsTheLean)
{
    rider_set_land_damping_falloff(r, 0);
    const float limit = pi_f / 4;
    struct {
        float roll, roll_rate, slow_speed, slow_factor, want;
    } cases[] = {
        {0.1f, 0, 0, 1, 0.1f * 20 * 1.5f},                                      // leveling
        {0.1f, -0.3f, 0, 1, (-0.3f * 60 + 0.1f * 20) * 1.5f},                   // falling back: damped
        {1.0f, 0.2f, 0, 1, (0.2f * 60 * (1 + (1.0f - limit) * 10) + 20) * 1.5f},  // leaning further past the limit
        {1.0f, -0.2f, 0, 1, (-0.2f * 60 + 20) * 1.5f},                          // righting: no limit
        {-0.5f, 0, 40, 3, -0.5f * 20 * 2 * 1.5f},                               // slow: half way to 40 ft/s
    };
    for (const auto& c : cases) {
        lean(c.roll);
        rider_set_slow_damping_speed(r, c.slow_speed);
        rider_set_slow_damping_factor(r, c.slow_factor);
        ride(20);
        dVector3 w;
        dBodyVectorToWorld(r->frame_body, 0, 0, c.roll_rate, w);
        dBodySetAngularVel(r->frame_body, w[0], w[1], w[2]);
        clear_forces();
        steer_assist(r);
        EXPECT_NEAR(steering_torque(), c.want, 2e-2) << c.roll << " " << c.roll_rate;
    }
}

TEST_F(Steer, TargetRollSteeringChasesARollRate)
{
    // At 20 ft/s with the dab speed 30 the steering asks for a roll of
    // -steer x theta and a roll rate of 2.5 x (target - roll).
    rider_set_direct_steering(r, 0);
    rider_set_land_damping_falloff(r, 0);
    const float limit = pi_f / 4;
    const float theta = limit + (2 * pi_f - limit) * (400 - 225) / (900 - 225.0f);
    const float q = -2.5f * theta;  // within the righting-rate clamp (roll 0 counts as positive)
    ASSERT_GT(q, -9.817477f);
    struct {
        float steer, roll_rate, y;
    } cases[] = {
        {1, 0, 1},              // wants to lean right: bars pushed left
        {1, q, 0},              // already rolling at the target rate
        {1, q + 0.1f, 0},       // within 0.125 rad/s of it
        {1, q - 0.2f, -0.3f},   // rolling too fast: y = 4 x (rate - (q + 0.125))
        {0, 0.05f, 0},
    };
    for (const auto& c : cases) {
        rider_set_steer(r, c.steer);
        ride(20);
        dBodySetAngularVel(r->frame_body, 0, 0, c.roll_rate);
        clear_forces();
        steer_assist(r);
        const float want = std::fmax(-400, std::fmin(400, (c.roll_rate * 60 + c.y * 75) * 1.5f));
        EXPECT_NEAR(steering_torque(), want, 2e-2) << c.steer << " " << c.roll_rate;
    }
    // With direct steering 1 the same input is a plain torque.
    rider_set_direct_steering(r, 1);
    rider_set_steer(r, 0.5f);
    ride(20);
    dBodySetAngularVel(r->frame_body, 0, 0, 0);
    clear_forces();
    steer_assist(r);
    EXPECT_NEAR(steering_torque(), 75 * 0.5f * 1.5f, 1e-3);
}

TEST_F(Steer, SlipPastTheLockForcesTheBarsBack)
{
    // At 60 ft/s on grip 1 the lock is the restricted 5 degrees, opened a
    // little by the tyre's clearance; bars turned 0.4 rad while running
    // straight slip 0.4 rad the other way, past the lock.
    struct {
        float bars, lift, steer, want;
    } cases[] = {
        {-0.4f, 0, 0, 100},     // slipping left: at least a quarter of 400 to the left
        {0.4f, 0, 0, -100},
        {-0.4f, 0, -1, 100},    // even against the rider's input
        {-0.4f, 0.6f, 0, 0},    // the wheel well off the ground: no limit
        {-0.02f, 0, 0, 0},      // inside the lock
    };
    for (const auto& c : cases) {
        rider_translate(r, 0, c.lift, 0);
        rider_set_steer(r, c.steer);
        bars(c.bars);
        ride(60);
        clear_forces();
        steer_assist(r);
        EXPECT_NEAR(steering_torque(), c.want, 1e-2) << c.bars << " " << c.lift;
        rider_translate(r, 0, -c.lift, 0);
    }
}

TEST_F(Steer, LeanAssistCountsBarsTurnedIntoTheLean)
{
    struct {
        float roll, bars, want;
    } cases[] = {
        {0, 0, 0},
        {0, 0.4f, (0.4f - 0.2617994f) * 3.8197186f},   // leaning left (0 counts), bars left
        {0, 0.8f, 1},
        {-0.1f, 0.4f, 0},                             // leaning right, bars left
        {-0.1f, -0.4f, (0.4f - 0.2617994f) * 3.8197186f},
    };
    for (const auto& c : cases) {
        lean(c.roll);
        bars(c.bars);
        ride(0, 0);
        steer_assist(r);
        EXPECT_NEAR(r->lean_assist, c.want, 1e-5) << c.roll << " " << c.bars;
        lean(0);
    }
    // A lock of 0 (restricted lock 0 at speed) still gives a number: the slip
    // either counts fully or not at all.
    rider_set_restricted_lock(r, 0);
    bars(-0.1f);
    ride(60);
    steer_assist(r);
    EXPECT_EQ(r->lean_assist, 0);
    bars(0.1f);
    steer_assist(r);
    EXPECT_EQ(r->lean_assist, 1);
}

TEST_F(Steer, ArcadeHoldsARollAngleSetByTheInput)
{
    rider_set_arcade(r, 1);
    const float q = pi_f / 4;
    struct {
        float roll, steer, damping, want;
    } cases[] = {
        {0, 1, 60, -1.25f},                // lean right at the motor's full rate
        {0, -1, 60, 1.25f},
        {0, 1, 40, -1.5f},
        {0, 1, 90, -1},
        {-q + 0.02f, 1, 40, -16 * 1.5f * 0.02f},  // nearly there
        {-q - 0.02f, 1, 40, 16 * 1.5f * 0.02f},   // past it: back up
        {0.3f, 0, 40, -1.5f},
    };
    for (const auto& c : cases) {
        lean(c.roll);
        rider_set_steer(r, c.steer);
        rider_set_roll_damping(r, c.damping);
        steer_arcade(r);
        dJointID motor = roll_motor();
        ASSERT_NE(motor, nullptr);
        EXPECT_NEAR(dJointGetAMotorParam(motor, dParamVel), c.want, 1e-3) << c.roll << " " << c.steer;
        EXPECT_EQ(dJointGetAMotorParam(motor, dParamFMax), 1000);
        dVector3 a, z;
        dJointGetAMotorAxis(motor, 0, a);
        dBodyVectorToWorld(r->frame_body, 0, 0, 1, z);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(a[i], z[i], 1e-5);
        dJointGroupEmpty(ode_contacts);
        lean(0);
    }
}

TEST_F(Steer, ArcadeServoAndTailDrag)
{
    rider_set_arcade(r, 1);
    // Straight ahead, no slip: steer 1 asks the bars for -0.5 rad, the
    // servo's full factor times the steering strength.
    rider_set_steer(r, 1);
    ride(20);
    steer_arcade(r);
    EXPECT_NEAR(steering_torque(), -0.6666667f * 75, 1e-3);
    EXPECT_NEAR(dBodyGetForce(r->frame_body)[0], 0, 1e-6);
    dJointGroupEmpty(ode_contacts);

    // A frame sliding sideways at 4 ft/s is dragged at its tail point.
    rider_set_steer(r, 0);
    clear_forces();
    dBodySetLinearVel(r->frame_body, 4, 0, 0);
    steer_arcade(r);
    const dReal* f = dBodyGetForce(r->frame_body);
    EXPECT_NEAR(f[0], -1, 1e-6);
    EXPECT_NEAR(f[1], 0, 1e-6);
    EXPECT_NEAR(f[2], 0, 1e-6);
}

TEST_F(Steer, PhysicsStepRunsTheArcadeSteeringOnlyWhileRiding)
{
    rider_set_arcade(r, 1);
    rider_set_steer(r, 1);
    ride(20);
    r->crash_timer = 100;
    rider_physics_step(r, 1);
    EXPECT_EQ(roll_motor(), nullptr);
    dJointGroupEmpty(ode_contacts);
    r->crash_timer = 0;
    rider_physics_step(r, 1);
    EXPECT_NE(roll_motor(), nullptr);
}
