// The drivetrain of the physics step: the automatic clutch's engagement, the
// clutch spring with its slip limit acting on the rear wheel and the frame, the
// crankshaft's spin-up, and the automatic shift's cadence and conditions.
#include <gtest/gtest.h>

#include <cmath>

#include "resources/mathlib.h"
#include "sim/engine.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"

namespace {

// A bike at rest in its design pose (every hinge at angle 0, rate 0).
struct Drivetrain : ::testing::Test {
    rider* r = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(sim_world_open(), 1);
        r = rider_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        sim_tick = 0;
    }
    void TearDown() override
    {
        rider_free(r);
        sim_world_close();
    }
    float rear_torque_x() { return (float)dBodyGetTorque(r->rear_wheel_body)[0]; }
    float frame_torque_x() { return (float)dBodyGetTorque(r->frame_body)[0]; }
};

}  // namespace

TEST(ClutchEngagement, AutomaticClutchAndEngineBraking)
{
    struct {
        float clutch, rpm, torque, want;
    } cases[] = {
        {1, 6000, 10, 0.5f},     // half way into the 2000 rpm band above 5000
        {0.3f, 6000, 10, 0.3f},  // the input is the most it can give
        {1, 7000, 10, 1},        // fully in at 2000 rpm above
        {0.6f, 9000, 10, 0.6f},
        {1, 5000, 10, 0},        // let go at and below auto_clutch_rpms ...
        {1, 3000, 10, 0},
        {1, 5000, -10, 1},       // ... but never against engine braking
        {0.4f, 3000, -10, 0.4f},
        {0, 9000, 10, 0},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(engine_clutch_engagement(c.clutch, c.rpm, 5000, c.torque), c.want)
            << c.clutch << " " << c.rpm << " " << c.torque;
}

TEST_F(Drivetrain, TwistBeyondTheSlipLimitIsCutBackButStillDrives)
{
    // Engine well above the automatic clutch's band: e = clutch = 1.
    r->clutch = 1;
    r->throttle = 1;
    r->engine_speed = 800;  // 7639 rpm
    r->clutch_angle = 0.9f;
    const float G = engine_overall_ratio(r);
    const float te = engine_torque(r);
    engine_clutch_step(r);

    // T = slip damper (800 * 0.75 = 600, limited to 500) + k * 0.9 with the
    // twist before it was cut.
    const float t = 500 + 7500 * 0.9f;
    EXPECT_NEAR(rear_torque_x(), -t, 0.5f);
    EXPECT_NEAR(frame_torque_x(), t, 0.5f);
    const float speed = 800 + (float)sim_dt * (te - t / G) / r->engine_inertia;
    EXPECT_NEAR(r->engine_speed, speed, 1e-2f);
    // Cut to a quarter turn, then advanced by the engine in rear-wheel terms.
    EXPECT_NEAR(r->clutch_angle, pi_f / 4 + (float)sim_dt * speed / G, 1e-5f);
}

TEST_F(Drivetrain, ClutchOutOrSlippingAtLowRevs)
{
    struct {
        float clutch, rpm;
        float twist;
    } cases[] = {
        {0, 8000, 0.2f},  // lever pulled: nothing reaches the wheel
        {1, 4000, 0.2f},  // below the automatic clutch's band: let go
    };
    for (const auto& c : cases) {
        dBodySetTorque(r->rear_wheel_body, 0, 0, 0);
        dBodySetTorque(r->frame_body, 0, 0, 0);
        r->clutch = c.clutch;
        r->throttle = 1;
        r->engine_speed = c.rpm / engine_rpm_per_rad_s;
        r->clutch_angle = c.twist;
        const float start = r->engine_speed;
        const float te = engine_torque(r);
        engine_clutch_step(r);
        EXPECT_EQ(rear_torque_x(), 0) << c.clutch << " " << c.rpm;
        EXPECT_EQ(frame_torque_x(), 0);
        // The engine spins up freely, and with e = 0 the twist is held at 0.
        EXPECT_NEAR(r->engine_speed, start + (float)sim_dt * te / r->engine_inertia, 1e-3f);
        EXPECT_NEAR(r->clutch_angle, (float)sim_dt * r->engine_speed / engine_overall_ratio(r), 1e-5f);
    }
}

TEST_F(Drivetrain, ClutchAngleStaysWithinAHalfTurn)
{
    // The rear wheel turned to just short of half a turn, the clutch relaxed.
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 1, 0, 0, -3.1);
    dBodySetRotation(r->rear_wheel_body, turn);
    ASSERT_NEAR(dJointGetHingeAngle(r->rear_axle_joint), 3.1, 1e-6);
    r->clutch = 0;
    r->engine_speed = 1000;
    r->clutch_angle = 3.1f;
    engine_clutch_step(r);
    EXPECT_NEAR(r->clutch_angle, 3.1f + (float)sim_dt * r->engine_speed / engine_overall_ratio(r) - 2 * pi_f, 1e-4f);
    EXPECT_GE(r->clutch_angle, -pi_f);
}

TEST_F(Drivetrain, AutomaticShiftEvery32TicksWithTheRearLoaded)
{
    // The swingarm turned up into its travel: the rear suspension is loaded.
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 1, 0, 0, -0.05);
    dBodySetRotation(r->swingarm_body, turn);
    ASSERT_LT(dJointGetHingeAngle(r->swingarm_joint), -0.01);

    struct {
        int tick;
        int gear;
        float rpm;         // engine speed that matches the rear wheel
        float rear_slip;   // slip speed of the touching rear tyre
        bool auto_shift;
        bool unloaded;
        int want;
    } cases[] = {
        {64, 2, 5000, 0, true, false, 1},    // below shift_down_rpm (6000): down
        {64, 2, 11000, 0, true, false, 3},   // above shift_up_rpm (10500): up
        {64, 2, 8000, 0, true, false, 2},    // between: stays
        {64, 0, 1000, 0, true, false, 0},    // first gear stays first
        {64, 4, 12000, 0, true, false, 4},   // the top gear the bike has (the sixth is missing)
        {65, 2, 5000, 0, true, false, 2},    // not a shift tick
        {96, 2, 5000, 1.5f, true, false, 1}, // gripping rear tyre
        {96, 2, 5000, 3, true, false, 2},    // spinning rear tyre
        {96, 2, 5000, 0, false, false, 2},   // automatic shifting off
        {96, 2, 5000, 0, true, true, 2},     // rear suspension extended
    };
    for (const auto& c : cases) {
        sim_tick = c.tick;
        rider_set_gear(r, c.gear);
        rider_set_auto_shift(r, c.auto_shift);
        dRFromAxisAndAngle(turn, 1, 0, 0, c.unloaded ? 0 : -0.05);
        dBodySetRotation(r->swingarm_body, turn);
        contact_report& rear = r->wheel_contacts[1].contact;
        rear.depth = 0.1f;
        rear.velocity[0] = c.rear_slip;
        // Rolling forward turns the wheel about its -x axis.
        const float rate = c.rpm / (engine_overall_ratio(r) * engine_rpm_per_rad_s);
        dBodySetAngularVel(r->rear_wheel_body, -rate, 0, 0);
        r->last_shift = 7;
        engine_auto_shift(r);
        EXPECT_EQ(r->gear, c.want) << "tick " << c.tick << " gear " << c.gear << " at " << c.rpm;
        EXPECT_EQ(r->last_shift, 7);  // the shift control's memory is not touched
    }
}
