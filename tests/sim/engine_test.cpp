// The engine's speed in rpm and its torque from the two torque curves, with the
// stop-wheelies cut.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "resources/mathlib.h"
#include "sim/engine.h"
#include "sim/rider.h"
#include "sim/world.h"

namespace {

// A rider whose curves make every point easy to tell: closed[i] = -i,
// full[i] = 10 + 2i.
std::unique_ptr<rider> curve_rider()
{
    std::unique_ptr<rider> r(new rider());
    for (int i = 0; i < bike_torque_points; i++) {
        r->bike.closed_throttle_torque[i] = -(float)i;
        r->bike.full_throttle_torque[i] = 10.0f + 2.0f * (float)i;
    }
    return r;
}

void set_rpm(rider* r, float rpm) { r->engine_speed = rpm / engine_rpm_per_rad_s; }

}  // namespace

TEST(Engine, RpmAndTorqueCurves)
{
    auto r = curve_rider();
    r->engine_speed = 100.0f;
    EXPECT_FLOAT_EQ(engine_rpm(r.get()), 954.9296585f);

    struct {
        float rpm, throttle, want;
    } cases[] = {
        {0, 1, 10},                      // point 0 of the full curve
        {0, 0, 0},                       // point 0 of the closed curve
        {750, 1, 13},                    // halfway between points 1 (12) and 2 (14)
        {750, 0, -1.5f},
        {30000, 1, 108},                 // beyond point 49 the last point holds
        {24500, 0, -49},
        {1000, 0.25f, -2 + 0.25f * 16},  // a quarter of the way from -2 to 14
        {-3000, 1, 10},                  // turning backwards counts as point 0
        {NAN, 1, 10},                    // a broken speed stays inside the table
    };
    for (const auto& c : cases) {
        set_rpm(r.get(), c.rpm);
        r->throttle = c.throttle;
        EXPECT_NEAR(engine_torque(r.get()), c.want, 1e-4) << c.rpm << " rpm, throttle " << c.throttle;
    }
}

TEST(Engine, StopWheeliesCut)
{
    ASSERT_EQ(sim_world_open(), 1);
    auto r = curve_rider();
    r->frame_body = dBodyCreate(ode_world);
    // Turned a quarter about y, so the pitch rate (the frame's own x axis) is
    // the world z component of the angular velocity.
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 0, 1, 0, pi_d / 2);
    dBodySetRotation(r->frame_body, turn);
    r->setup_flags = 1 << 1;
    struct {
        float front_depth, rear_depth;
        double pitch_rate;  // about the frame's x axis
        float throttle, want;
    } cases[] = {
        {0, 0.1f, 0, 1, 0},         // wheelie with the nose still rising: cut
        {0, 0.1f, -0.02, 1, 0},     // nose falling slower than the limit: still cut
        {0, 0.1f, 0, 0, 0},         // closed throttle at 0 rpm gives 0 anyway
        {0, 0.1f, -0.5, 1, 10},     // nose already falling: passes
        {0.1f, 0.1f, 0, 1, 10},     // front on the ground: never cut
        {0, 0, 0, 1, 10},           // both in the air: not cut
    };
    for (const auto& c : cases) {
        r->wheel_contacts[0].contact.depth = c.front_depth;
        r->wheel_contacts[1].contact.depth = c.rear_depth;
        // Frame x axis in world coordinates is (0, 0, -1) after the turn.
        dBodySetAngularVel(r->frame_body, 0, 0, -c.pitch_rate);
        set_rpm(r.get(), 0);
        r->throttle = c.throttle;
        EXPECT_FLOAT_EQ(engine_torque(r.get()), c.want)
            << c.front_depth << " " << c.rear_depth << " " << c.pitch_rate;
    }
    // Engine braking passes the cut.
    r->wheel_contacts[0].contact.depth = 0;
    r->wheel_contacts[1].contact.depth = 0.1f;
    dBodySetAngularVel(r->frame_body, 0, 0, 0);
    set_rpm(r.get(), 5000);
    r->throttle = 0;
    EXPECT_FLOAT_EQ(engine_torque(r.get()), -10);
    // Without the flag nothing is cut.
    r->setup_flags = 0;
    r->throttle = 1;
    EXPECT_FLOAT_EQ(engine_torque(r.get()), 30);
    sim_world_close();
}
