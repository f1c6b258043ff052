// The rider physics step on a bike at rest in its design pose: riders driven
// from outside, the spoiled mark, the bump timer, the low-speed aids, brakes,
// the steering damper, the joint-reaction compensation, the velocity ring and
// the mend of bodies that stop being finite.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/log.h"
#include "resources/mathlib.h"
#include "shell/race.h"
#include "sim/physics.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/testutil.h"

namespace {

struct Step : ::testing::Test {
    rider* r = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(sim_world_open(), 1);
        r = rider_create("crf450(2013)", 3, "1", nullptr, nullptr, nullptr, nullptr);
        sim_tick = 10;
        race_session = race_session_t{};
    }
    void TearDown() override
    {
        dJointGroupEmpty(ode_contacts);
        rider_free(r);
        sim_world_close();
    }
    dBodyID body(int i) { return rider_body(r, i); }
    void set_frame_velocity(float vx, float vy, float vz)
    {
        for (int i = 0; i < rider_body_count; i++) dBodySetLinearVel(body(i), vx, vy, vz);
    }
    void touch(int wheel, float slip = 0)
    {
        r->wheel_contacts[wheel].contact.depth = 0.1f;
        r->wheel_contacts[wheel].contact.velocity[0] = slip;
    }
    int joints_of_type(dBodyID b, int type)
    {
        int n = 0;
        for (int i = 0; i < dBodyGetNumJoints(b); i++)
            if (dJointGetType(dBodyGetJoint(b, i)) == type) n++;
        return n;
    }
    double front_brake_limit() { return dJointGetHingeParam(r->front_axle_joint, dParamFMax); }
    double rear_brake_limit() { return dJointGetHingeParam(r->rear_axle_joint, dParamFMax); }
};

}  // namespace

TEST_F(Step, RidersDrivenFromOutsideOnlyClearForcesAndKeepTheSpoiledMark)
{
    for (int i = 0; i < rider_body_count; i++) {
        dBodyAddForce(body(i), 1, 2, 3);
        dBodyAddTorque(body(i), 4, 5, 6);
    }
    race_session.start_tick = 100;
    // More than two seconds after the start the standing bike is spoiled; at
    // exactly two seconds it is not yet.
    sim_tick = 356;
    rider_physics_step(r, 0);
    EXPECT_EQ(r->spoiled, 0);
    sim_tick = 357;
    rider_physics_step(r, 0);
    EXPECT_EQ(r->spoiled, 1);
    for (int i = 0; i < rider_body_count; i++) {
        const dReal* f = dBodyGetForce(body(i));
        const dReal* t = dBodyGetTorque(body(i));
        EXPECT_EQ(f[0] * f[0] + f[1] * f[1] + f[2] * f[2] + t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 0) << i;
    }
    EXPECT_EQ(joints_of_type(r->rider_body, dJointTypeContact), 0);

    // At 5 ft/s a bike is not standing.
    r->spoiled = 0;
    set_frame_velocity(0, 0, -5);
    rider_physics_step(r, 1);
    EXPECT_EQ(r->spoiled, 0);
}

TEST_F(Step, BumpTimerRunsBackToZero)
{
    struct {
        float start;
        std::vector<float> then;
    } cases[] = {{3.5f, {2.5f, 1.5f, 0.5f, 0, 0}}, {-0.7f, {0}}, {-600, {-599, -598}}, {1, {0}}, {-1, {0}}};
    for (const auto& c : cases) {
        r->bump_timer = c.start;
        for (float want : c.then) {
            rider_physics_step(r, 1);
            dJointGroupEmpty(ode_contacts);
            EXPECT_FLOAT_EQ(r->bump_timer, want) << c.start;
        }
    }
}

TEST_F(Step, BackUpAidPushesAStoppedBikeBackwards)
{
    r->back_up = 1;
    r->steer = 1;
    race_session.start_tick = 0;
    struct {
        int tick;
        float speed;  // forward
        bool motor;
        float motor_speed;  // yaw
        bool push;
    } cases[] = {
        // Tick 64 of the beat: the phase (1 - cos(64 * 2 pi / 127)) / 2 is all
        // but 1.
        {192, 0, true, -pi_f / 2, true},
        {192, 4, true, -pi_f / 2, true},   // still below 5 ft/s
        {192, 5, false, 0, false},                 // 5 ft/s: the aid stands aside
        {128, 0, true, 0, false},                  // phase 0 at the start of each beat
    };
    for (const auto& c : cases) {
        sim_tick = c.tick;
        set_frame_velocity(0, 0, -c.speed);
        dBodySetForce(r->frame_body, 0, 0, 0);
        rider_physics_step(r, 1);
        const int motors = joints_of_type(r->frame_body, dJointTypeAMotor);
        EXPECT_EQ(motors, c.motor ? 1 : 0) << c.tick << " " << c.speed;
        for (int i = 0; i < dBodyGetNumJoints(r->frame_body); i++) {
            dJointID j = dBodyGetJoint(r->frame_body, i);
            if (dJointGetType(j) != dJointTypeAMotor) continue;
            EXPECT_NEAR(dJointGetAMotorParam(j, dParamVel), c.motor_speed, 1e-3);
            EXPECT_EQ(dJointGetAMotorParam(j, dParamFMax), 2000);
        }
        // The push drags the frame toward 4 ft/s backwards (+z).
        const dReal* f = dBodyGetForce(r->frame_body);
        if (c.push) {
            EXPECT_GT(f[2], 0) << c.tick << " " << c.speed;
        } else {
            EXPECT_EQ(f[2], 0) << c.tick << " " << c.speed;
        }
        EXPECT_EQ(f[1], 0);
        EXPECT_EQ(r->dab, 0);  // the aid's foot down lasts this tick only
        dJointGroupEmpty(ode_contacts);
    }

    // Before the start the push pulses one second in four: tick 192 of a race
    // starting at 1000 has bits 7-8 set, so the phase is 0 and the bike at
    // rest is not pushed, while the motor is still made.
    race_session.start_tick = 1000;
    sim_tick = 192;
    set_frame_velocity(0, 0, 0);
    dBodySetForce(r->frame_body, 0, 0, 0);
    rider_physics_step(r, 1);
    EXPECT_EQ(joints_of_type(r->frame_body, dJointTypeAMotor), 1);
    EXPECT_EQ(dBodyGetForce(r->frame_body)[2], 0);
}

TEST_F(Step, AStoppedBikeIsHeldByBothBrakesForThisTickOnly)
{
    rider_set_auto_dab(r, 1);
    touch(0);
    touch(1);
    struct {
        float speed, throttle, clutch;
        bool held;
    } cases[] = {
        {0, 0, 1, true},   // throttle closed
        {3, 1, 0, true},   // clutch out
        {3, 1, 1, false},  // driving off
        {6, 0, 1, false},  // rolling
    };
    for (const auto& c : cases) {
        set_frame_velocity(0, 0, -c.speed);
        r->throttle = c.throttle;
        r->clutch = c.clutch;
        rider_physics_step(r, 1);
        dJointGroupEmpty(ode_contacts);
        EXPECT_EQ(front_brake_limit(), c.held ? r->brake_torque : 0) << c.speed << " " << c.throttle;
        EXPECT_EQ(rear_brake_limit(), c.held ? r->rear_brake_torque : 0) << c.speed << " " << c.throttle;
        EXPECT_EQ(r->front_brake, 0);
        EXPECT_EQ(r->rear_brake, 0);
        EXPECT_EQ(r->dab, 0);
    }
    // Without the wheels on the ground nothing holds the bike.
    r->wheel_contacts[1].contact.depth = 0;
    set_frame_velocity(0, 0, 0);
    r->throttle = 0;
    rider_physics_step(r, 1);
    EXPECT_EQ(front_brake_limit(), 0);
}

TEST_F(Step, BrakeTorquesWithAntilockAndStoppieRelease)
{
    r->brake_torque = 200;
    r->rear_brake_torque = 100;
    struct {
        uint8_t flags;
        float front_input, rear_input;
        bool front_touch, rear_touch;
        float front_slip, rear_slip;
        float front, rear;
    } cases[] = {
        {0, 1, 0.5f, true, true, 0, 0, 200, 50},
        {1 << 3, 1, 1, true, true, 3, 3, 0, 100},        // front antilock: skidding front released
        {1 << 3, 1, 1, true, true, 1.5f, 0, 200, 100},   // 1.5 ft/s: still holds
        {1 << 3, 1, 1, false, true, 3, 0, 200, 100},     // in the air it never skids
        {1 << 4, 1, 1, true, true, 0, 3, 200, 0},        // rear antilock
        {1 << 2, 1, 1, true, false, 0, 0, 0, 100},       // stoppie: front released with the rear up
        {1 << 2, 1, 1, true, true, 0, 0, 200, 100},
        {1 << 2, 1, 1, false, false, 0, 0, 200, 100},
    };
    for (const auto& c : cases) {
        r->setup_flags = c.flags;
        r->front_brake = c.front_input;
        r->rear_brake = c.rear_input;
        r->wheel_contacts[0].contact.depth = c.front_touch ? 0.1f : 0;
        r->wheel_contacts[1].contact.depth = c.rear_touch ? 0.1f : 0;
        r->wheel_contacts[0].contact.velocity[2] = c.front_slip;
        r->wheel_contacts[1].contact.velocity[2] = c.rear_slip;
        float front, rear;
        rider_brake_torques(r, &front, &rear);
        EXPECT_EQ(front, c.front) << (int)c.flags << " " << c.front_slip;
        EXPECT_EQ(rear, c.rear) << (int)c.flags << " " << c.rear_slip;
    }
    // The step hands them to the axle motors with target speed 0.
    r->setup_flags = 0;
    rider_physics_step(r, 1);
    EXPECT_EQ(front_brake_limit(), 200);
    EXPECT_EQ(rear_brake_limit(), 100);
    EXPECT_EQ(dJointGetHingeParam(r->front_axle_joint, dParamVel), 0);
}

TEST_F(Step, SteeringDamperActsAcrossTheAxleOnly)
{
    dBodySetAngularVel(r->front_wheel_body, 2, 3, -1);
    rider_physics_step(r, 1);
    // Damping 45 of the part across the axle (x): (0, -3, 1) * 45.
    const dReal* t = dBodyGetTorque(r->front_wheel_body);
    EXPECT_NEAR(t[0], 0, 1e-4);
    EXPECT_NEAR(t[1], -135, 1e-3);
    EXPECT_NEAR(t[2], 45, 1e-3);
    const dReal* f = dBodyGetTorque(r->frame_body);
    EXPECT_NEAR(f[1], 135, 1e-3);
    EXPECT_NEAR(f[2], -45, 1e-3);
}

TEST_F(Step, CompensationCancelsTheJointsNetForce)
{
    // Joint forces as a world step would leave them: only the seat joint's
    // count, pushing the rider up and the frame down by different amounts.
    dJointFeedback& seat = r->joint_feedback[5];
    seat.f1[1] = 50;
    seat.f2[1] = -30;
    const dReal* p0 = dBodyGetPosition(r->frame_body);
    const dReal* p1 = dBodyGetPosition(r->rider_body);
    const float dx = (float)(p1[0] - p0[0]), dz = (float)(p1[2] - p0[2]);

    struct {
        int tick;
        int crash;
        bool detached;
        bool applied;
    } cases[] = {{2, 0, false, true}, {1, 0, false, false}, {2, 5, false, false}, {2, 0, true, false}};
    for (const auto& c : cases) {
        sim_tick = c.tick;
        r->crash_timer = c.crash;
        dJointAttach(r->rider_joint, c.detached ? nullptr : r->rider_body, c.detached ? nullptr : r->frame_body);
        dBodySetForce(r->frame_body, 0, 0, 0);
        dBodySetTorque(r->frame_body, 0, 0, 0);
        rider_compensate_joint_reaction(r);
        const dReal* f = dBodyGetForce(r->frame_body);
        const dReal* t = dBodyGetTorque(r->frame_body);
        if (c.applied) {
            EXPECT_NEAR(f[1], -20, 1e-4);
            // -(p1 - p0) x f1: about z, -(dx * 50); about x, dz * 50.
            EXPECT_NEAR(t[2], -dx * 50, 1e-3);
            EXPECT_NEAR(t[0], dz * 50, 1e-3);
        } else {
            EXPECT_EQ(f[1], 0) << c.tick << " " << c.crash << " " << c.detached;
            EXPECT_EQ(t[0], 0);
        }
    }
}

TEST_F(Step, VelocityRingKeepsTheRiderBodysLastFourTicks)
{
    for (int tick = 20; tick < 26; tick++) {
        sim_tick = tick;
        dBodySetLinearVel(r->rider_body, tick, 0, 0);
        rider_physics_step(r, 1);
        dJointGroupEmpty(ode_contacts);
    }
    for (int tick = 22; tick < 26; tick++) EXPECT_EQ(r->velocity_ring[tick & 3][0], tick);
}

TEST_F(Step, BodiesThatAreNoLongerFiniteGoBackToTheLastGoodPose)
{
    if (!testutil::in_child()) {
        testutil::temp_dir dir;
        auto child = testutil::run_self("Step.BodiesThatAreNoLongerFiniteGoBackToTheLastGoodPose",
                                        {"VORL_LOGFILE=" + (dir / "log.txt")});
        EXPECT_EQ(child.exit_status, 0) << child.out << child.err;
        const std::string log = testutil::read_file(dir / "log.txt");
        const std::string line = "rider 3: its bodies are no longer finite; back to its last good pose\n";
        const size_t at = log.find(line);
        EXPECT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
        return;
    }
    rider_translate(r, 10, 2, 10);
    rider_physics_step(r, 1);  // a good pose
    dJointGroupEmpty(ode_contacts);
    double good[rider_body_count][3];
    for (int i = 0; i < rider_body_count; i++)
        for (int k = 0; k < 3; k++) good[i][k] = dBodyGetPosition(body(i))[k];

    // Race progress, setup and the drivetrain stay through the mend.
    r->gates_passed = 4;
    rider_set_brake_torque(r, 321);
    r->gear = 2;
    r->engine_speed = 500;
    r->velocity_ring[1][0] = 40;
    // The bodies move on, and then one of them is no longer finite.
    rider_translate(r, 0, -1, 0);
    set_frame_velocity(1, 2, 3);
    dBodySetPosition(r->rider_body, NAN, 0, 0);
    dBodyAddForce(r->frame_body, 5, 5, 5);
    rider_physics_step(r, 1);
    for (int i = 0; i < rider_body_count; i++) {
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(dBodyGetPosition(body(i))[k], good[i][k]) << i;
            EXPECT_EQ(dBodyGetLinearVel(body(i))[k], 0) << i;
            EXPECT_EQ(dBodyGetAngularVel(body(i))[k], 0) << i;
            EXPECT_EQ(dBodyGetForce(body(i))[k], 0) << i;
            EXPECT_EQ(dBodyGetTorque(body(i))[k], 0) << i;
        }
    }
    // Nothing was built from the broken values.
    EXPECT_EQ(joints_of_type(r->rider_body, dJointTypeContact), 0);
    EXPECT_EQ(r->gates_passed, 4);
    EXPECT_EQ(r->brake_torque, 321);
    EXPECT_EQ(r->gear, 2);
    EXPECT_EQ(r->engine_speed, 500);
    EXPECT_EQ(r->velocity_ring[1][0], 0);  // the stop is no impact

    // The world steps on from the mended pose, and the next step finds it good.
    dWorldStep(ode_world, sim_dt);
    rider_physics_step(r, 1);
    EXPECT_TRUE(std::isfinite(dBodyGetPosition(r->rider_body)[0]));
    vorl_log_close();
}
