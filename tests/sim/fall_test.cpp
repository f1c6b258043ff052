// The fall assist on bare bodies: the lean it waits for, the righting push
// and its scalings, when the assist stays out, and the realign motor.
#include "sim/fall.h"

#include <gtest/gtest.h>

#include <cmath>

#include "resources/mathlib.h"
#include "sim/body.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"
#include "track/gates.h"

using namespace fixtures;

namespace {

struct Fall : world_test {
    test_bike b;
    rider* r = nullptr;
    void SetUp() override
    {
        world_test::SetUp();
        fill_flat(0);
    }
    void TearDown() override
    {
        track_gates_free();
        world_test::TearDown();
    }
    // The bike in the design pose at (100, 0, 100), rolled by `roll` about the
    // world z axis (positive leans it to the left), both wheels touching and a
    // foot out.
    void make(float roll)
    {
        dMatrix3 rotation;
        rotation_about(rotation, 0, 0, 1, roll);
        const float offset[3] = {100, 0, 100};
        b = make_bike(rotation, offset);
        r = b.r.get();
        rider_setup_defaults(r);
        r->total_mass = 10;
        r->dab = 1;
        r->wheel_contacts[0].contact.depth = 0.1f;
        r->wheel_contacts[1].contact.depth = 0.1f;
    }
    void frame_moving(float vx, float vy, float vz) { dBodySetLinearVel(r->frame_body, vx, vy, vz); }
    float frame_force_y() { return (float)dBodyGetForce(r->frame_body)[1]; }
    bool frame_pushed()
    {
        const dReal* f = dBodyGetForce(r->frame_body);
        const dReal* t = dBodyGetTorque(r->frame_body);
        return f[0] != 0 || f[1] != 0 || f[2] != 0 || t[0] != 0 || t[1] != 0 || t[2] != 0;
    }
    dJointID motor()
    {
        for (int i = 0; i < dBodyGetNumJoints(r->frame_body); i++) {
            dJointID j = dBodyGetJoint(r->frame_body, i);
            if (dJointGetType(j) == dJointTypeAMotor) return j;
        }
        return nullptr;
    }
    // A track with two checkpoints, the rider past the first, the second at
    // (x, 0, z).
    void checkpoints(float x, float z)
    {
        grow_array_init(&track_checkpoint_list, sizeof(track_checkpoint), 4);
        grow_array_init(&track_lap_sequence, sizeof(int), 4);
        track_checkpoint first{}, second{};
        second.centre[0] = x;
        second.centre[2] = z;
        grow_array_append(&track_checkpoint_list, &first);
        grow_array_append(&track_checkpoint_list, &second);
        const int sequence[2] = {0, 1};
        for (int e : sequence) grow_array_append(&track_lap_sequence, &e);
        track_first_lap_length = 2;
        track_lap_length = 2;
        r->gates_passed = 1;
    }
};

}  // namespace

TEST(FallTables, TheLeanTheRightingPushWaitsFor)
{
    const float limit = pi_f / 4;
    struct {
        float s2, theta;
    } cases[] = {
        {0, 0},
        {-1, 0},
        {900, 2 * pi_f},       // at the dab speed of 30 ft/s
        {1000, 2 * pi_f},      // beyond it
        {225, limit * (1 - std::pow(1 - 225.0f / 900, 32.0f))},  // the slow branch up to 15 ft/s
        {100, limit * (1 - std::pow(1 - 100.0f / 900, 32.0f))},
        {562.5f, limit + (2 * pi_f - limit) * 0.5f},  // halfway from 15 to 30 ft/s in speed squared
    };
    for (const auto& c : cases) EXPECT_NEAR(fall_max_roll(c.s2, 30, limit), c.theta, 1e-5) << c.s2;
    // A dab speed below 15 ft/s: 2 pi from it on.
    EXPECT_FLOAT_EQ(fall_max_roll(150, 10, limit), 2 * pi_f);
}

TEST(FallTables, TheRightingPushAndItsScalings)
{
    rider r{};
    r.max_dab_speed = 30;
    r.roll_limit_angle = pi_f / 4;
    struct {
        const char* what;
        float phi, roll_rate, s2, back_up, steer, lean_assist, bump;
        unsigned char flags;
        float tau;
    } cases[] = {
        // Backing up: only the target rate and the small-lean scalings.
        {"leaning right, at rest", -0.5f, 0, 0, 1, 0, 0, 0, 0, -400},
        {"leaning left, at rest", 0.5f, 0, 0, 1, 0, 0, 0, 0, 400},
        {"already righting fast enough", 0.5f, -0.4f, 0, 1, 0, 0, 0, 0, 0},
        // |phi| 0.05: t = -pi/8 * 0.255 = -0.1, tau * 0.509.
        {"a small lean", 0.05f, 0, 0, 1, 0, 0, 0, 0, 400 * 0.05f * 32 / pi_f},
        {"a small lean, righting at 0.11", 0.05f, -0.11f, 0, 1, 0, 0, 0, 0, 0},
        // With dab when stopped and a bump, the target rate triples.
        {"triple rate", 0.5f, -0.5f, 0, 1, 0, 0, -10, 1 << 6, 400},
        {"single rate without the bit", 0.5f, -0.5f, 0, 1, 0, 0, -10, 0, 0},
        // Not backing up: standing still (theta 0) a lean of 0.25 rad is enough.
        {"stopped, half a lean", 0.125f, 0, 0, 0, 0, 0, 0, 0, 400 * 0.5f},
        {"stopped, leaning", 0.5f, 0, 0, 0, 0, 0, 0, 0, 400},
        // At 10 ft/s the lean is within 1.25 theta: only steering toward
        // upright brings the push, times lean_assist.
        {"slow, no steer", 0.3f, 0, 100, 0, 0, 1, 0, 0, 0},
        {"slow, steering toward upright", 0.3f, 0, 100, 0, 1, 0.5f, 0, 0, 200},
        {"slow, half steer", 0.3f, 0, 100, 0, 0.75f, 1, 0, 0, 200},
        {"slow, steering away", 0.3f, 0, 100, 0, -1, 1, 0, 0, 0},
        {"slow, leaning right, steering", -0.3f, 0, 100, 0, -1, 1, 0, 0, -400},
    };
    for (const auto& c : cases) {
        r.back_up = c.back_up;
        r.steer = c.steer;
        r.lean_assist = c.lean_assist;
        r.bump_timer = c.bump;
        r.setup_flags = c.flags;
        EXPECT_NEAR(fall_righting_torque(&r, c.phi, c.roll_rate, c.s2), c.tau, 1e-2) << c.what;
    }
}

TEST_F(Fall, WhenTheAssistStaysOut)
{
    struct {
        const char* what;
        float roll, speed;
        float dab;
        bool front, rear;
        float bump;
        int crashed;
        bool rises;
    } cases[] = {
        {"no dab, lying over", 1.2f, 0, 0, true, true, 0, 0, false},
        {"20 ft/s with only the rear wheel", 0.7f, 20, 1, false, true, 0, 0, false},
        {"20 ft/s, both wheels, shallow lean", 0.3f, 20, 1, true, true, 0, 0, false},
        {"20 ft/s, both wheels, deep lean", 0.7f, 20, 1, true, true, 0, 0, true},
        {"above the dab speed", 0.7f, 31, 1, true, true, 0, 0, false},
        {"above the dab speed, hit hard", 0.7f, 31, 1, true, true, -600, 0, true},
        {"crashed", 0.7f, 0, 0, true, true, 0, 1, true},
    };
    for (const auto& c : cases) {
        make(c.roll);
        frame_moving(0, 0, -c.speed);
        r->dab = c.dab;
        r->wheel_contacts[0].contact.depth = c.front ? 0.1f : 0;
        r->wheel_contacts[1].contact.depth = c.rear ? 0.1f : 0;
        r->bump_timer = c.bump;
        r->crash_timer = c.crashed ? 300 : 0;
        r->dab_level = 0;
        r->lean_assist = 1;
        rider_fall_assist(r);
        EXPECT_EQ(r->dab_level > 0, c.rises) << c.what;
        if (c.rises) {
            EXPECT_FLOAT_EQ(r->dab_level, 8 * (float)sim_dt) << c.what;
        }
        if (!c.rises || c.crashed) {
            EXPECT_FALSE(frame_pushed()) << c.what;
        }
    }
}

TEST_F(Fall, WithTheFrontWheelUpOnlyARiderNearTheGroundIsHelped)
{
    make(0.7f);
    r->wheel_contacts[0].contact.depth = 0;
    // The rider body 4.5 ft up: within its design height + 1 ft of the ground.
    rider_fall_assist(r);
    EXPECT_GT(r->dab_level, 0);
    EXPECT_TRUE(frame_pushed());
    // Lifted 10 ft (a jump): nothing.
    make(0.7f);
    r->wheel_contacts[0].contact.depth = 0;
    rider_translate(r, 0, 10, 0);
    rider_fall_assist(r);
    EXPECT_EQ(r->dab_level, 0);
    EXPECT_FALSE(frame_pushed());
}

TEST_F(Fall, ArcadePhysicsAndABumpPutTheFootOutButPushNothing)
{
    for (int which = 0; which < 2; which++) {
        make(0.7f);
        if (which == 0) r->arcade_flags = arcade_flag_arcade;
        else r->bump_timer = 5;
        checkpoints(100, 200);
        rider_fall_assist(r);
        EXPECT_GT(r->dab_level, 0);
        EXPECT_FALSE(frame_pushed());
        EXPECT_EQ(motor(), nullptr);
        dJointGroupEmpty(ode_contacts);
        track_gates_free();
    }
}

TEST_F(Fall, ALeaningStoppedBikeIsPushedUpright)
{
    struct {
        float roll;
        bool lying;
    } cases[] = {{0.5f, false}, {-0.5f, false}, {1.2f, true}};
    for (const auto& c : cases) {
        make(c.roll);
        rider_fall_assist(r);
        dVector3 t;
        const dReal* torque = dBodyGetTorque(r->frame_body);
        dBodyVectorFromWorld(r->frame_body, torque[0], torque[1], torque[2], t);
        if (!c.lying) {
            // A sideways push tau 4 ft up the frame (a roll torque of -4 tau
            // about its own z axis, back upright) and a lift of |tau| / 8 there.
            const float tau = c.roll > 0 ? 400 : -400;
            EXPECT_NEAR(t[2], -4 * tau - 4 * 50 * std::sin(c.roll), 1e-2) << c.roll;
            EXPECT_NEAR(frame_force_y(), 50 + tau * std::sin(c.roll), 1e-2) << c.roll;
        } else {
            // Lying over: a lift of |tau| 4 ft up the frame.
            EXPECT_NEAR(frame_force_y(), 400, 1e-3);
            EXPECT_EQ(dBodyGetForce(r->frame_body)[0], 0);
        }
    }
}

TEST_F(Fall, AFallenBikeIsTurnedTowardTheNextGate)
{
    const float roll = 0.7f;  // between pi/8 and 0.35 pi
    const float Fm = 320 * 10;
    struct {
        const char* what;
        float x, z;            // the target, from the frame (the bike faces -z)
        float fmax, vel;       // the motor; fmax 0: none
        bool lifted;
    } cases[] = {
        {"straight behind", 0, 100, Fm, -pi_f / 2, true},
        {"to the left, abeam", -100, 0, Fm, pi_f / 2, true},
        {"ahead, a little to the right", 10, -100, Fm * 0.4f, -pi_f / 2, false},
        {"ahead, a little to the left", -10, -100, Fm * 0.4f, pi_f / 2, false},
        {"ahead, a little to the left, after a bump", -10, -100, Fm * 0.4f, pi_f, false},
    };
    for (const auto& c : cases) {
        make(roll);
        const dReal* p = dBodyGetPosition(r->frame_body);
        checkpoints((float)p[0] + c.x, (float)p[2] + c.z);
        if (c.vel == pi_f) r->bump_timer = -20;  // a hit by another rider: faster
        rider_fall_assist(r);
        dJointID m = motor();
        ASSERT_NE(m, nullptr) << c.what;
        EXPECT_NEAR(dJointGetAMotorParam(m, dParamFMax), c.fmax, 1e-2) << c.what;
        EXPECT_NEAR(dJointGetAMotorParam(m, dParamVel), c.vel, 1e-6) << c.what;
        dVector3 axis;
        dJointGetAMotorAxis(m, 0, axis);
        EXPECT_EQ(axis[1], 1);
        const float lift = 320;  // the bike's weight, 32 x 10
        EXPECT_NEAR(dBodyGetForce(r->rear_wheel_body)[1], c.lifted ? lift : 0, 1e-3) << c.what;
        EXPECT_NEAR(dBodyGetForce(r->front_wheel_body)[1], c.lifted ? lift : 0, 1e-3) << c.what;
        // Turning in place the righting push waits; nearly pointing at the
        // gate it acts as well.
        EXPECT_EQ(frame_pushed(), !c.lifted) << c.what;
        dJointGroupEmpty(ode_contacts);
        track_gates_free();
    }
}

TEST_F(Fall, WithoutTheTargetServiceAFallenBikeIsNotTurned)
{
    make(0.7f);
    const dReal* p = dBodyGetPosition(r->frame_body);
    checkpoints((float)p[0], (float)p[2] + 100);  // straight behind: turned when the service is there
    const auto target = fall_hooks.target_point;
    fall_hooks.target_point = nullptr;
    rider_fall_assist(r);
    fall_hooks.target_point = target;
    EXPECT_EQ(motor(), nullptr);
    EXPECT_EQ(dBodyGetForce(r->rear_wheel_body)[1], 0);
    dJointGroupEmpty(ode_contacts);
    track_gates_free();
}

TEST_F(Fall, TheRealignAidNeedsItsConditions)
{
    struct {
        const char* what;
        float roll, speed, back_up;
        int gates;
        bool align_bit, finished, track;
    } cases[] = {
        {"lean below pi_f/8", 0.3f, 0, 0, 1, true, false, true},
        {"lean beyond 0.35 pi_f", 1.2f, 0, 0, 1, true, false, true},
        {"moving at 5 ft/s", 0.7f, 5, 0, 1, true, false, true},
        {"no gate passed yet", 0.7f, 0, 0, 0, true, false, true},
        {"finished", 0.7f, 0, 0, 1, true, true, true},
        {"a track without timing", 0.7f, 0, 0, 1, true, false, false},
        {"realign off", 0.7f, 0, 0, 1, false, false, true},
        {"backing up", 0.7f, 0, 0.25f, 1, true, false, true},
    };
    for (const auto& c : cases) {
        make(c.roll);
        frame_moving(0, 0, -c.speed);
        if (c.track) checkpoints(100, 200);
        r->gates_passed = c.gates;
        r->finished = c.finished;
        r->back_up = c.back_up;
        if (!c.align_bit) r->setup_flags = (uint8_t)(r->setup_flags & ~setup_flag_auto_align);
        rider_fall_assist(r);
        EXPECT_EQ(motor(), nullptr) << c.what;
        EXPECT_EQ(dBodyGetForce(r->rear_wheel_body)[1], 0) << c.what;
        dJointGroupEmpty(ode_contacts);
        track_gates_free();
    }
}
