// Rides of single bodies on the contact model alone: a wheel rolling down a
// slope and a shape dropped onto flat ground, stepped by the world for a few
// seconds.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/body.h"
#include "sim/contact.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"

using namespace fixtures;

namespace {

struct Ride : world_test {};

}  // namespace

TEST_F(Ride, AWheelRollsDownASlopeOnItsTyre)
{
    // Ground falling toward -z by 1 in 5; the wheel's plane holds the fall line.
    const float slope = 0.2f;
    fill_terrain(1, [slope](float, float z) { return slope * z; });
    // Firm ground: little rolling resistance, so the slope wins over it.
    terrain_current->roll_resist[0][0][0] = 0.5f;
    terrain_current->roll_resist[0][0][1] = 1;
    const float k = std::sqrt(1 + slope * slope);
    wheel_contact wc{};
    const float start[3] = {128, slope * 200 + 1.3f * k, 200};
    dMatrix3 identity;
    dRSetIdentity(identity);
    wc.body = make_body(start, identity);
    dMass mass;
    dMassSetCylinderTotal(&mass, 0.56, 1, 1, 0.2);  // a disc turning about x
    dBodySetMass(wc.body, &mass);
    dBodySetFiniteRotationMode(wc.body, 1);
    wc.axle[0] = 1;
    wc.major_radius = 1;
    wc.minor_radius = 0.25f;

    int touching = 0;
    for (int tick = 0; tick < 3 * 128; tick++) {
        touching += contact_wheel_terrain(terrain_current, &wc, 1);
        dWorldStep(ode_world, sim_dt);
        dJointGroupEmpty(ode_contacts);
        const dReal* p = dBodyGetPosition(wc.body);
        ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) << tick;
        // Never through the tyre: the centre stays above the ground by more
        // than the major radius.
        const float clearance = ((float)p[1] - slope * (float)p[2]) / k;
        ASSERT_GT(clearance, 1.0f) << tick;
        ASSERT_LT(clearance, 1.4f) << tick;
    }
    EXPECT_GT(touching, 3 * 128 - 64);  // on the ground after the first drop
    const dReal* v = dBodyGetLinearVel(wc.body);
    EXPECT_LT(v[2], -5);  // rolling downhill
    EXPECT_NEAR(v[0], 0, 0.5);
    // Rolling, not sliding: the contact point barely moves against the ground.
    const float* slip = wc.contact.velocity;
    EXPECT_LT(std::sqrt(slip[0] * slip[0] + slip[1] * slip[1] + slip[2] * slip[2]), 0.1f * std::fabs((float)v[2]));
}

TEST_F(Ride, AShapeDroppedOnFlatGroundComesToRest)
{
    fill_flat(1);
    auto s = make_shape({sphere(-0.5f, 0, -0.5f, 0.3f), sphere(0.5f, 0, -0.5f, 0.3f), sphere(-0.5f, 0, 0.5f, 0.3f),
                         sphere(0.5f, 0, 0.5f, 0.3f)});
    const float start[3] = {60, 3, 60};
    dMatrix3 identity;
    dRSetIdentity(identity);
    dBodyID body = make_body(start, identity);
    for (int tick = 0; tick < 4 * 128; tick++) {
        float position[3], rotation[9];
        body_placement(body, position, rotation);
        contact_shape_terrain(s->get(), body, position, rotation, terrain_current);
        dWorldStep(ode_world, sim_dt);
        dJointGroupEmpty(ode_contacts);
    }
    const dReal* p = dBodyGetPosition(body);
    const dReal* v = dBodyGetLinearVel(body);
    // Resting on its spheres a little into the ground (weight 32 lbf on four
    // springs of 2500 lbf/ft).
    EXPECT_NEAR(p[1], 1 + 0.3 - 32.0 / 4 / 2500, 0.01);
    EXPECT_NEAR(p[0], 60, 0.01);
    EXPECT_LT(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0.05);
}
