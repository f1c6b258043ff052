// Rides of one bike through the race tick with the balance aids doing all the
// balancing while it moves: coasting straight, turning both ways at several
// speeds, arcade steering, accelerating through the gears and a jump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "resources/mathlib.h"
#include "shell/race.h"
#include "sim/body.h"
#include "sim/physics.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/start_setup.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"
#include "support/testutil.h"
#include "terrain/height.h"

using namespace fixtures;

namespace {

constexpr float start_x = 256, start_z = 480;
// The ramp: level ground, then 40 ft rising at `grade` from 60 ft ahead of the
// start, ending in a drop back to the ground.
constexpr float ramp_ahead = 60, ramp_length = 40;

// Samples 2 ft apart: 512 ft square.
void fill_ground(float grade)
{
    fill_terrain(2, [grade](float, float z) {
        const float into = start_z - ramp_ahead - z;
        return (into > 0 && into < ramp_length) ? grade * into : 0.0f;
    });
}

struct Ride : world_test {
    testutil::temp_dir home, data;
    rider* r = nullptr;

    void SetUp() override
    {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("KV_HOME", data.path.c_str(), 1);
        world_test::SetUp();
        sim_tick = 0;
        race_session = race_session_t{};
    }
    void TearDown() override
    {
        if (r) finish();
        world_test::TearDown();
    }

    // The bike on its wheels at the start, facing -z and leaned by `lean`
    // (positive to its left), with the stability setup the game starts with
    // (target-roll steering).
    void start(float lean, float grade = 0)
    {
        fill_ground(grade);
        r = rider_create("crf450(2013)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        start_setup_apply(r);
        // Leaned about the line where the tyres meet the ground.
        if (lean != 0) rider_rotate(r, 0, 0, 1, lean);
        rider_translate(r, start_x, 0, start_z);
        race_session.rider_slots[0] = r;
        race_session.slot_kind[0] = slot_kind_local;
    }
    // Every body moving straight ahead at `speed`, the wheels rolling.
    void launch(float speed)
    {
        for (dBodyID b : rider_bodies(r).at)
            dBodySetLinearVel(b, 0, 0, -speed);
        const bike_wheel* wheels[2] = {&r->bike.front_wheel, &r->bike.rear_wheel};
        const dBodyID bodies[2] = {r->front_wheel_body, r->rear_wheel_body};
        for (int i = 0; i < 2; i++)
            dBodySetAngularVel(bodies[i], -speed / (wheels[i]->major_radius + wheels[i]->minor_radius), 0, 0);
        // As if it had been riding so for a while: the crash test compares
        // with the rider's velocity of four ticks ago.
        for (auto& v : r->velocity_ring) {
            v[0] = v[1] = 0;
            v[2] = -speed;
        }
    }
    float turned = 0;  // heading change since the start, unwrapped
    void tick()
    {
        const float before = heading();
        race_tick();
        float d = heading() - before;
        if (d > pi_f) d -= 2 * pi_f;
        if (d < -pi_f) d += 2 * pi_f;
        turned += d;
    }
    // Ends this ride so that the test can start another.
    void finish()
    {
        race_session = race_session_t{};
        dJointGroupEmpty(ode_contacts);
        rider_free(r);
        r = nullptr;
        terrain_free(terrain_current);
        turned = 0;
    }
    // Height of the frame above the ground under it.
    float clearance()
    {
        const dReal* p = dBodyGetPosition(r->frame_body);
        return (float)p[1] - terrain_height_at(terrain_current, (float)p[0], (float)p[2]);
    }
    float roll() { return body_roll_angle(r->frame_body); }
    // Heading of the frame: 0 along -z, positive turning right (toward +x).
    float heading()
    {
        dVector3 f;
        dBodyVectorToWorld(r->frame_body, 0, 0, -1, f);
        return (float)std::atan2(f[0], -f[2]);
    }
    float speed()
    {
        const dReal* v = dBodyGetLinearVel(r->frame_body);
        return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    // The frame's up axis against the world's: 1 upright.
    float uprightness()
    {
        dVector3 up;
        dBodyVectorToWorld(r->frame_body, 0, 1, 0, up);
        return (float)up[1];
    }
};

}  // namespace

TEST_F(Ride, CoastingWithTheClutchInStaysUpright)
{
    // Started 0.2 rad off upright either way, the bike rights itself within
    // two seconds and stays up for ten, inside the aid's dead band.
    for (float lean : {0.2f, -0.2f}) {
        start(lean);
        launch(30);
        rider_set_clutch(r, 0);
        float worst_late = 0;
        for (int t = 0; t < 1280; t++) {
            tick();
            ASSERT_LT(std::fabs(roll()), 0.25f) << lean << " tick " << t;
            if (t >= 256) worst_late = std::fmax(worst_late, std::fabs(roll()));
        }
        EXPECT_LT(worst_late, 0.08f) << lean;
        EXPECT_GT(uprightness(), 0.99f);
        EXPECT_GT(speed(), 10);
        EXPECT_EQ(r->crash_timer, 0);
        finish();
    }
}

TEST_F(Ride, SteeringTurnsTheWayItIsPushed)
{
    // Two seconds of steer 0.3, then three with the bars let go: the heading
    // has turned the way of the input and the bike is upright again.
    for (float v : {15.0f, 30.0f, 45.0f}) {
        for (float steer : {0.3f, -0.3f}) {
            start(0);
            launch(v);
            rider_set_clutch(r, 0);
            float turned_at_release = 0;
            for (int t = 0; t < 704; t++) {
                rider_set_steer(r, t >= 64 && t < 320 ? steer : 0);
                tick();
                ASSERT_LT(std::fabs(roll()), 1.2f) << v << " " << steer << " tick " << t;
                if (t == 320) turned_at_release = turned;
            }
            EXPECT_GT(turned_at_release * steer, 0.05f) << v << " " << steer;
            EXPECT_GT(turned * steer, 0.2f) << v << " " << steer;
            EXPECT_LT(std::fabs(roll()), 0.1f) << v << " " << steer;
            EXPECT_EQ(r->crash_timer, 0);
            finish();
        }
    }
}

TEST_F(Ride, ArcadeSteeringSettlesAtItsLean)
{
    // The arcade roll motor holds -pi/4 x steer.
    for (float steer : {0.5f, -1.0f, 0.0f}) {
        start(0.1f);
        rider_set_arcade(r, 1);
        launch(30);
        rider_set_clutch(r, 0);
        rider_set_steer(r, steer);
        for (int t = 0; t < 512; t++) tick();
        EXPECT_NEAR(roll(), -pi_f / 4 * steer, 0.03f) << steer;
        if (steer != 0) {
            EXPECT_GT(turned * steer, 0.5f) << steer;
        }
        EXPECT_EQ(r->crash_timer, 0);
        finish();
    }
}

TEST_F(Ride, FullThrottleShiftsUpToThirdWithoutFalling)
{
    // From a standstill, slightly leaned: the rider's foot keeps it up while
    // it is slow (dab when stopped), then the balance aids alone.
    start(0.05f);
    rider_set_auto_shift(r, 1);
    rider_set_auto_dab(r, 1);
    rider_set_stop_wheelies(r, 3);
    rider_set_clutch(r, 1);
    rider_set_throttle(r, 1);
    int slow = 0;
    int t = 0;
    for (; t < 1280 && r->gear < 2; t++) {
        tick();
        ASSERT_LT(std::fabs(roll()), 0.3f) << "tick " << t;
        if (speed() < 5) slow++;
        const dReal* m = dBodyGetRotation(r->frame_body);
        ASSERT_LT(std::fabs(m[6]), 0.5) << "nose up or down too far at tick " << t;
    }
    EXPECT_EQ(r->gear, 2);  // third gear
    EXPECT_LT(slow, 128);
    EXPECT_GT(speed(), 30);
    EXPECT_EQ(r->crash_timer, 0);
}

TEST_F(Ride, JumpOffARampLandsUpright)
{
    // Leaned 0.1 rad at the start, ridden at 25 ft/s over a 12 ft ramp.
    start(0.1f, 0.3f);
    rider_set_auto_shift(r, 1);
    rider_set_gear(r, 1);
    launch(25);
    rider_set_clutch(r, 1);
    int airborne = 0;
    float highest = 0;
    for (int t = 0; t < 768; t++) {
        rider_set_throttle(r, std::fmin(1.0f, std::fmax(0.0f, (25 - speed()) * 0.2f)));
        tick();
        if (r->wheel_contacts[0].contact.depth <= 0 && r->wheel_contacts[1].contact.depth <= 0) airborne++;
        highest = std::fmax(highest, clearance());
    }
    EXPECT_GT(airborne, 64);  // half a second in the air
    EXPECT_GT(highest, 8);
    EXPECT_GT(start_z - ramp_ahead - ramp_length - (float)dBodyGetPosition(r->frame_body)[2], 20);  // well past it
    EXPECT_GT(uprightness(), 0.98f);
    EXPECT_LT(std::fabs(roll()), 0.1f);
    EXPECT_LT(clearance(), 2.5f);  // back on its wheels
    EXPECT_EQ(r->crash_timer, 0);
}
