// Seat and suspension: the fork's and the shock's forces against travel and
// speed, the two seat contacts for the rider's place, dab and lean, and the
// stage handing them to the joints.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/suspension.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"

TEST(Suspension, ForkForceAgainstTravel)
{
    rider r{};
    r.bike.fork_travel = 1;
    r.fork_spring = 600;
    r.fork_preload = 0.05f;
    r.fork_oil_level = 0.4f;
    r.fork_compression = 60;
    r.fork_rebound = 30;
    struct {
        float x, v, want;
    } cases[] = {
        {0, 0, 0},                    // fully extended: faded out
        {0, -5, 0},
        {-1.0f / 64, 0, 20.34047f},   // half faded
        {-0.5f, -2, 520.60898f},      // compressing: compression damping adds
        {-0.5f, 2, 340.60898f},       // extending: rebound damping takes away
        {-0.5f, 20, -199.39102f},     // rebound stronger than the springs
        {-1, 0, 1023.91171f},         // bottomed: air spring 82.46 ((T + oil) / oil)^1.4 - 82.46
        {-1.2f, 0, 1143.91171f},      // past the stop the air spring holds at full travel
    };
    for (const auto& c : cases)
        EXPECT_NEAR(suspension_fork_force(&r, c.x, c.v), c.want, 2e-3f) << c.x << " " << c.v;
}

TEST(Suspension, ShockForceThroughTheLinkage)
{
    rider r{};
    r.bike.swingarm_travel = 0.5f;
    r.shock_spring = 4000;
    r.shock_preload = 0.02f;
    r.shock_compression = 100;
    r.shock_rebound = 50;
    struct {
        float l1, l2, a, rate, want;
    } cases[] = {
        {0.5f, 0.8f, 0, 0, 0},              // fully extended: faded out
        // Half faded, 1/64 into the travel.
        {0.5f, 0.8f, -0.5f / 64, 0, 0.5f * (0.5f / 64 + 0.3f / 4096 + 0.02f) * 4000 * (0.5f + 0.6f / 64)},
        // Fully compressed: leverage 0.5 + (0.8 - 0.5) / 0.5 = 1.1, stroke 0.8.
        {0.5f, 0.8f, -0.5f, 0, 0.82f * 4000 * 1.1f},
        // Half way, compressing at 1 rad/s: leverage 0.8, stroke 0.325, the
        // damper through the leverage twice.
        {0.5f, 0.8f, -0.25f, -1, 0.345f * 4000 * 0.8f + 100 * 0.64f},
        {0.5f, 0.8f, -0.25f, 1, 0.345f * 4000 * 0.8f - 50 * 0.64f},
        // Equal ratios (every built-in bike): R = L1 and the stroke L1 u.
        {0.6f, 0.6f, -0.25f, 0, (0.6f * 0.5f + 0.02f) * 4000 * 0.6f},
    };
    for (const auto& c : cases) {
        r.bike.linkage_ratios[0] = c.l1;
        r.bike.linkage_ratios[1] = c.l2;
        EXPECT_NEAR(suspension_shock_force(&r, c.a, c.rate), c.want, 0.05f) << c.l1 << " " << c.a << " " << c.rate;
    }
}

namespace {

// A bike in its design pose with the rider on the seat point.
struct Seat : fixtures::world_test {
    rider* r = nullptr;
    float k0 = 0;
    void SetUp() override
    {
        world_test::SetUp();
        r = rider_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        k0 = r->bike.rider_mass * suspension_seat_scale;
    }
    void TearDown() override
    {
        dJointGroupEmpty(ode_contacts);
        rider_free(r);
        world_test::TearDown();
    }
    void move_rider(float dy, float dz)
    {
        const dReal* p = dBodyGetPosition(r->rider_body);
        dBodySetPosition(r->rider_body, p[0], p[1] + dy, p[2] + dz);
    }
};

}  // namespace

TEST_F(Seat, ContactsForThePlaceDabAndLean)
{
    struct {
        const char* what;
        float dy, dz;  // rider body moved from the seat point (frame axes = world)
        float dab, lean, yspring, ydamping, zspring;
        int fore_made;
        float fore_normal_z, fore_depth, fore_kp, fore_kd;
        int up_made;
        float up_normal_y, up_depth, up_kp, up_kd;
    } cases[] = {
        // On target fore and aft: a contact of no depth is not made.
        {"on the seat point", 0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 0, 1, 0, 300, 0, 1, 1, 0.125f, 200, 50},
        {"no fore-aft spring on target", 0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 1, 0.125f, 200, 50},
        {"no vertical spring or damper", 0, 0, 0, 0, 0, 0, 0.5f, 0, 1, 0, 300, 0, 0, 1, 0.125f, 0, 0},
        {"a foot ahead: stiff", 0, -1, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1, 2500, 2500, 1, 1, 0.125f, 200, 50},
        {"lean back", 0, 0, 0, 1, 0.5f, 0.5f, 0.5f, 1, 1, 0.75f, 375, 0, 1, 1, 0.125f, 200, 50},
        {"lean forward", 0, 0, 0, -1, 0.5f, 0.5f, 0.5f, 1, -1, 0.75f, 375, 0, 1, 1, 0.125f, 200, 50},
        // 0.6 ft below the seat: outside the vertical window (tested on Ey),
        // and the fore-aft target moved forward by half of it.
        {"pressed below", -0.6f, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1, -1, 0.3f, 330, 0, 1, 1, 0.725f, 2500, 2500},
        {"pressed below, foot down", -0.6f, 0, 1, 0, 0.5f, 0.5f, 0.5f, 1, -1, 0.6f, 360, 0, 1, 1, 0.225f, 2500, 2500},
        {"foot down on the seat", 0, 0, 1, 0, 0.5f, 0.5f, 0.5f, 0, 1, 0, 300, 0, 1, -1, 0.375f, 200, 50},
        // A quarter of the foot down puts the height target on the seat point.
        {"foot a quarter down", 0, 0, 0.25f, 0, 0.5f, 0.5f, 0.5f, 0, 1, 0, 300, 0, 0, 1, 0, 200, 50},
        {"a quarter down, lower", -0.1f, 0, 0.25f, 0, 0.5f, 0.5f, 0.5f, 1, -1, 0.0625f, 306.25f, 0, 1, 1, 0.1f, 200, 50},
        {"high above", 1, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 0.5f, 350, 0, 1, -1, 0.875f, 2500, 2500},
    };
    const dReal* seat = dBodyGetPosition(r->rider_body);
    const double seat_y = seat[1], seat_z = seat[2];
    for (const auto& c : cases) {
        dBodySetPosition(r->rider_body, 0, seat_y, seat_z);
        move_rider(c.dy, c.dz);
        r->dab = c.dab;
        r->lean = c.lean;
        rider_set_rider_springs(r, c.yspring, c.zspring);
        rider_set_rider_damping(r, c.ydamping, 0.5f);
        seat_contact s[2];
        suspension_seat_contacts(r, s);
        EXPECT_EQ(s[0].made, c.fore_made) << c.what;
        EXPECT_EQ(s[0].normal[2], c.fore_normal_z) << c.what;
        EXPECT_NEAR(s[0].depth, c.fore_depth, 1e-5f) << c.what;
        EXPECT_NEAR(s[0].kp, c.fore_kp * k0, 1e-2f) << c.what;
        EXPECT_NEAR(s[0].kd, c.fore_kd * k0, 1e-2f) << c.what;
        EXPECT_EQ(s[1].made, c.up_made) << c.what;
        EXPECT_EQ(s[1].normal[1], c.up_normal_y) << c.what;
        EXPECT_NEAR(s[1].depth, c.up_depth, 1e-5f) << c.what;
        EXPECT_NEAR(s[1].kp, c.up_kp * k0, 1e-2f) << c.what;
        EXPECT_NEAR(s[1].kd, c.up_kd * k0, 1e-2f) << c.what;
        EXPECT_FLOAT_EQ(s[0].point[1], (float)dBodyGetPosition(r->rider_body)[1]) << c.what;
    }
}

TEST_F(Seat, TheStageSetsJointsAndMakesBothContacts)
{
    // Compress the fork a quarter of its travel: slide the lower fork and the
    // wheel up along the fork axis.
    const bike_type& b = r->bike;
    float axis[3];
    double len = 0;
    for (int i = 0; i < 3; i++) {
        axis[i] = b.fork_upper_position[i] - b.fork_lower_position[i];
        len += (double)axis[i] * axis[i];
    }
    const double q = 0.25 * b.fork_travel / std::sqrt(len);
    for (dBodyID body : {r->fork_lower_body, r->front_wheel_body}) {
        const dReal* p = dBodyGetPosition(body);
        dBodySetPosition(body, p[0] + q * axis[0], p[1] + q * axis[1], p[2] + q * axis[2]);
    }
    const float x = (float)dJointGetSliderPosition(r->fork_joint);
    ASSERT_NEAR(x, -0.25f * b.fork_travel, 1e-5f);

    // The rider a little ahead of the seat point, so neither contact is on target.
    move_rider(0, -0.1f);
    suspension_step(r);
    EXPECT_EQ(fixtures::contact_joints(r->rider_body), 2);
    EXPECT_NEAR(dJointGetSliderParam(r->fork_joint, dParamFMax), suspension_fork_force(r, x, 0), 1e-3);
    EXPECT_EQ(dJointGetSliderParam(r->fork_joint, dParamVel), 100);
    // The shock at full extension gives no force.
    EXPECT_EQ(dJointGetHingeParam(r->swingarm_joint, dParamFMax), 0);
    EXPECT_EQ(dJointGetHingeParam(r->swingarm_joint, dParamVel), 100);
    EXPECT_EQ(dJointGetHinge2Param(r->rider_joint, dParamSuspensionERP), 0);
    EXPECT_NEAR(dJointGetHinge2Param(r->rider_joint, dParamSuspensionCFM), 1 / ((30 * 0.5 + 5) * k0), 1e-6);

    // A fork extending fast enough that rebound damping wins only brakes.
    dBodySetLinearVel(r->fork_lower_body, -50 * axis[0], -50 * axis[1], -50 * axis[2]);
    suspension_step(r);
    EXPECT_GT(dJointGetSliderPositionRate(r->fork_joint), 0);
    EXPECT_EQ(dJointGetSliderParam(r->fork_joint, dParamVel), 0);
    EXPECT_GT(dJointGetSliderParam(r->fork_joint, dParamFMax), 0);
}
