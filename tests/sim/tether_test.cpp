// Soft springs and the tethered feet: when a spring pulls and which way, the
// two clamps, and one tick of the feet (gravity, the ground, the hips).
#include "sim/tether.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sim/rider.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"

using namespace fixtures;

namespace {

struct Tether : world_test {
    dBodyID body_at(float x, float y, float z)
    {
        dMatrix3 identity;
        dRSetIdentity(identity);
        const float p[3] = {x, y, z};
        return make_body(p, identity);
    }
};

float distance(dBodyID a, dBodyID b)
{
    const dReal* p = dBodyGetPosition(a);
    const dReal* q = dBodyGetPosition(b);
    return (float)std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

}  // namespace

TEST_F(Tether, ASpringOnlyPullsBeyondItsRestLength)
{
    dWorldSetGravity(ode_world, 0, 0, 0);
    const float origin[3] = {0, 0, 0};
    struct {
        float gap, rest;
        bool joint;
    } cases[] = {
        {2, 3, false},   // closer than the rest length
        {3, 3, false},   // exactly at it
        {2, 0, true},    // rest 0: any gap
        {0, 0, false},   // rest 0, the points together
        {5, 3, true},
    };
    for (const auto& c : cases) {
        dBodyID a = body_at(0, 10, 0), b = body_at(c.gap, 10, 0);
        dJointID j = spring_joint_between(a, origin, b, origin, c.rest);
        EXPECT_EQ(j != nullptr, c.joint) << c.gap << " " << c.rest;
        if (j) {
            EXPECT_EQ(dJointGetType(j), dJointTypeContact);
            EXPECT_EQ(dJointGetBody(j, 0), a);
            EXPECT_EQ(dJointGetBody(j, 1), b);
            // One step pulls the two together.
            const float before = distance(a, b);
            dWorldStep(ode_world, sim_dt);
            EXPECT_LT(distance(a, b), before);
        }
        dJointGroupEmpty(ode_contacts);
        dBodyDestroy(a);
        dBodyDestroy(b);
    }
}

TEST_F(Tether, ASpringBetweenOffsetPointsUsesTheBodiesFrames)
{
    dWorldSetGravity(ode_world, 0, 0, 0);
    // The points (1, 0, 0) of a and (-1, 0, 0) of b meet: nothing to pull;
    // the bodies' own origins are 2 ft apart.
    dBodyID a = body_at(0, 10, 0), b = body_at(2, 10, 0);
    const float pa[3] = {1, 0, 0}, pb[3] = {-1, 0, 0};
    EXPECT_EQ(spring_joint_between(a, pa, b, pb, 0.5f), nullptr);
    const float away[3] = {1, 0, 0};
    EXPECT_NE(spring_joint_between(a, pa, b, away, 0.5f), nullptr);
    dJointGroupEmpty(ode_contacts);
}

TEST_F(Tether, TheDistanceClampPutsAFootBackOnItsSphere)
{
    dBodyID body = body_at(0, 0, 0);
    dBodySetLinearVel(body, 0, 0, 3);
    const float anchor[3] = {0, 0, 0};
    // Outside the reach of 2 ft, moving outward at 5 ft/s and sideways at 1:
    // back on the sphere, outward speed replaced by the anchor's (0 along x).
    float pos[3] = {4, 0, 0}, vel[3] = {5, 1, 0};
    tether_clamp_distance(body, anchor, 2, pos, vel);
    EXPECT_FLOAT_EQ(pos[0], 2);
    EXPECT_FLOAT_EQ(vel[0], 0);
    EXPECT_FLOAT_EQ(vel[1], 1);
    EXPECT_FLOAT_EQ(vel[2], 0);  // the anchor's z velocity is across n: not taken
    // Inside: untouched.
    float inside[3] = {1, 0, 0}, inside_vel[3] = {5, 0, 0};
    tether_clamp_distance(body, anchor, 2, inside, inside_vel);
    EXPECT_FLOAT_EQ(inside[0], 1);
    EXPECT_FLOAT_EQ(inside_vel[0], 5);
    // At the anchor of a sphere of no size there is no direction: untouched.
    float at[3] = {0, 0, 0}, at_vel[3] = {1, 2, 3};
    tether_clamp_distance(body, anchor, 0, at, at_vel);
    EXPECT_TRUE(std::isfinite(at[0]) && std::isfinite(at_vel[0]));
}

TEST_F(Tether, ThePlaneClampPutsAFootOnTheNormalsSide)
{
    dBodyID body = body_at(0, 0, 0);
    dBodySetLinearVel(body, 0, -2, 0);
    const float p0[3] = {0, 5, 0}, down[3] = {0, -1, 0};
    // Above the plane y = 5 with down as the normal: moved onto it, its
    // velocity along y taken from the body there.
    float pos[3] = {1, 6, 0}, vel[3] = {1, 3, 0};
    tether_clamp_plane(body, p0, down, pos, vel);
    EXPECT_FLOAT_EQ(pos[1], 5);
    EXPECT_FLOAT_EQ(pos[0], 1);
    EXPECT_FLOAT_EQ(vel[1], -2);
    EXPECT_FLOAT_EQ(vel[0], 1);
    float below[3] = {1, 4, 0}, below_vel[3] = {0, 3, 0};
    tether_clamp_plane(body, p0, down, below, below_vel);
    EXPECT_FLOAT_EQ(below[1], 4);
    EXPECT_FLOAT_EQ(below_vel[1], 3);
}

TEST_F(Tether, OneTickOfTheFeet)
{
    dMatrix3 identity;
    dRSetIdentity(identity);
    const float offset[3] = {100, 0, 100};
    test_bike b = make_bike(identity, offset);
    rider* r = b.r.get();
    const float h = (float)sim_dt;
    dVector3 hip_a, hip_b;
    const bike_type& k = r->bike;
    dBodyGetRelPointPos(r->rider_body, k.pose_hips[0][0], k.pose_hips[0][1], k.pose_hips[0][2], hip_a);
    dBodyGetRelPointPos(r->rider_body, k.pose_hips[1][0], k.pose_hips[1][1], k.pose_hips[1][2], hip_b);
    // The ground 2 ft below the hips: the feet stay within reach and below
    // the plane a foot under the hips.
    const float ground = (float)hip_a[1] - 2;
    fill_flat(ground);

    // Riding: dab_level falls by 4 per second and the feet are left alone.
    r->dab_level = 0.5f;
    r->tether_a_pos[1] = -7;
    for (int tick = 0; tick < 15; tick++) tether_update(r);
    EXPECT_GT(r->dab_level, 0);
    tether_update(r);
    EXPECT_EQ(r->dab_level, 0);
    EXPECT_EQ(r->tether_a_pos[1], -7);

    // Crashed: the left foot below the ground is put 0.25 ft above it and
    // stopped; the right one, half a foot up, falls at 32 ft/s^2 with its
    // velocity kept at 15/16 per tick.
    r->crash_timer = 400;
    const float foot_a[3] = {(float)hip_a[0], ground - 1, (float)hip_a[2]};
    const float foot_b[3] = {(float)hip_b[0], ground + 0.5f, (float)hip_b[2]};
    for (int i = 0; i < 3; i++) {
        r->tether_a_pos[i] = foot_a[i];
        r->tether_a_vel[i] = 2;
        r->tether_b_pos[i] = foot_b[i];
        r->tether_b_vel[i] = 0;
    }
    tether_update(r);
    EXPECT_FLOAT_EQ(r->tether_a_pos[1], ground + 0.25f);
    EXPECT_FLOAT_EQ(r->tether_a_vel[0], 0);
    EXPECT_FLOAT_EQ(r->tether_a_vel[1], 0);
    EXPECT_FLOAT_EQ(r->tether_b_pos[1], ground + 0.5f);  // moved with the old velocity, 0
    EXPECT_FLOAT_EQ(r->tether_b_vel[1], -32 * h * 0.9375f);
    tether_update(r);
    EXPECT_FLOAT_EQ(r->tether_b_pos[1], ground + 0.5f - 32 * h * 0.9375f * h);
    EXPECT_FLOAT_EQ(r->tether_b_vel[1], (-32 * h * 0.9375f - 32 * h) * 0.9375f);
}

TEST_F(Tether, ACrashedFootStaysWithinReachAndBelowTheHips)
{
    fill_flat(-50);
    dMatrix3 identity;
    dRSetIdentity(identity);
    const float offset[3] = {100, 0, 100};
    test_bike b = make_bike(identity, offset);
    rider* r = b.r.get();
    r->crash_timer = 400;
    const bike_type& k = r->bike;
    const float leg = k.pose_leg_lengths[0] + k.pose_leg_lengths[1];
    dVector3 hip;
    dBodyGetRelPointPos(r->rider_body, k.pose_hips[0][0], k.pose_hips[0][1], k.pose_hips[0][2], hip);

    // Far out to the side: back on the sphere of thigh + shin round the hip.
    r->tether_a_pos[0] = (float)hip[0] - 3;
    r->tether_a_pos[1] = (float)hip[1] - 3;
    r->tether_a_pos[2] = (float)hip[2];
    r->tether_a_vel[0] = -6;
    r->tether_a_vel[1] = r->tether_a_vel[2] = 0;
    // Above the hips: onto the plane 1 ft below them.
    r->tether_b_pos[0] = (float)hip[0] + 0.5f;
    r->tether_b_pos[1] = (float)hip[1] + 0.5f;
    r->tether_b_pos[2] = (float)hip[2];
    for (float& v : r->tether_b_vel) v = 0;
    tether_update(r);
    const float dx = r->tether_a_pos[0] - (float)hip[0], dy = r->tether_a_pos[1] - (float)hip[1],
                dz = r->tether_a_pos[2] - (float)hip[2];
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), leg, 1e-3);
    // The hip stands still: the outward velocity is gone.
    EXPECT_NEAR(r->tether_a_vel[0] * dx + r->tether_a_vel[1] * dy + r->tether_a_vel[2] * dz, 0, 1e-3);
    EXPECT_NEAR(r->tether_b_pos[1], (float)hip[1] - 1, 1e-4);
}
