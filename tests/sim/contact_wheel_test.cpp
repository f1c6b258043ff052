// Tyre contacts against the terrain: the tyre's spring, tile friction and
// rolling drag, the deepest and first-hit searches, and the contact record.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/contact.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"
#include "terrain/terrain.h"

using namespace fixtures;

namespace {

struct Wheel : world_test {
    wheel_contact wc{};
    // A wheel body (axle along world x unless turned) with a torus of R 1, r 0.25.
    void make_wheel(float x, float y, float z, float R = 1, float r = 0.25f)
    {
        const float p[3] = {x, y, z};
        dMatrix3 identity;
        dRSetIdentity(identity);
        wc.body = make_body(p, identity);
        wc.axle[0] = 1;
        wc.major_radius = R;
        wc.minor_radius = r;
    }
};

void expect_near3(const float got[3], float x, float y, float z, float tolerance, const char* what)
{
    EXPECT_NEAR(got[0], x, tolerance) << what;
    EXPECT_NEAR(got[1], y, tolerance) << what;
    EXPECT_NEAR(got[2], z, tolerance) << what;
}

}  // namespace

TEST(TyreSpring, StiffensWithTheCubeOfTheSquash)
{
    struct {
        float depth, r, kp, kd;
    } cases[] = {
        {0.05f, 0.2f, 1375, 235.9375f},  // s = 1/4
        {0.1f, 0.2f, 4000, 487.5f},      // s = 1/2
        {0.2f, 0.2f, 25000, 2500},       // s = 1
        {0.5f, 0.2f, 25000, 2500},       // s stays 1
        {0.1f, 0, 25000, 2500},          // no section: fully squashed, not NaN
    };
    for (const auto& c : cases) {
        float kp, kd;
        contact_tyre_spring(c.depth, c.r, &kp, &kd);
        EXPECT_FLOAT_EQ(kp, c.kp) << c.depth << " " << c.r;
        EXPECT_FLOAT_EQ(kd, c.kd) << c.depth << " " << c.r;
    }
    float kp, kd, erp, cfm;
    contact_tyre_spring(0.05f, 0.2f, &kp, &kd);
    contact_soft_params(kp, kd, &erp, &cfm);
    EXPECT_NEAR(erp, 10.742f / (10.742f + 235.94f), 1e-4);
    EXPECT_NEAR(cfm, 0.00405f, 1e-5);
}

TEST(TileFriction, InterpolatesInTheSquaredSlipSpeed)
{
    static terrain t;  // only the tile tables are read
    for (int k = 0; k < terrain_max_points; k++) t.friction_speed[0][k] = t.friction_speed[1][k] = 0;
    t.friction_coef[0][0] = 1.0f, t.friction_speed[0][0] = 10;
    t.friction_coef[0][1] = 0.5f, t.friction_speed[0][1] = 30;
    // Type 1: an empty list (first speed 0) uses its first coefficient.
    t.friction_coef[1][0] = 0.7f;
    // Type 2: all eight points in use; beyond the last, the last coefficient.
    for (int k = 0; k < terrain_max_points; k++) {
        t.friction_speed[2][k] = (float)(k + 1);
        t.friction_coef[2][k] = (float)k;
    }
    struct {
        int type;
        float speed, mu;
    } cases[] = {
        {0, 20, 0.8125f},  // (400 - 100) / (900 - 100) = 3/8 of the way; 0.75 would be linear in speed
        {0, 5, 1.0f},  {0, 0, 1.0f},
        {0, 10, 1.0f},  // equal to a point's speed: past it, t = 0
        {0, 30, 0.5f}, {0, 45, 0.5f},
        {1, 0, 0.7f},  {1, 100, 0.7f},
        {2, 8.5f, 7},  {2, 1.5f, 0.0f + (2.25f - 1) / 3},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(contact_tile_friction(&t, c.type, c.speed * c.speed), c.mu) << c.type << " at " << c.speed;
}

TEST(SearchOrder, FromTheMiddleOutward)
{
    const std::vector<std::vector<int>> orders = {{0}, {0, 1}, {1, 2, 0}, {1, 2, 0, 3}, {2, 3, 1, 4, 0}};
    for (const auto& order : orders) {
        const int n = (int)order.size();
        for (int k = 0; k < n; k++) EXPECT_EQ(contact_search_index(k, n), order[k]) << "k " << k << " of " << n;
    }
}

TEST_F(Wheel, DeepestOnFlatAndSlopedGroundInsideAndOutsideTheGrid)
{
    // The wheel's lowest tube point 0.05 ft into the ground: depth 0.05 along
    // the ground's normal, the point below the centre by R + r along it.
    struct {
        float slope;  // ground y = 2 + slope * z
        float x, z;
    } cases[] = {
        {0, 128, 128}, {0, 0, 60},  // half outside the grid
        {0, -30, -40},              // beyond a corner: the border continues flat
        {0, 300, 100},              // beyond the far side
        {0.5f, 100, 100}, {-0.25f, 64.3f, 90.7f},
    };
    for (const auto& c : cases) {
        const float slope = c.slope;
        fill_terrain(1, [slope](float, float z) { return 2 + slope * z; });
        const float k = std::sqrt(1 + slope * slope);
        const float n[3] = {0, 1 / k, -slope / k};
        // Outside the grid the height is that of the nearest border sample.
        const float z_ground = c.z < 0 ? 0 : (c.z > 256 ? 256 : c.z);
        const float y = 2 + slope * z_ground + (1.25f - 0.05f) * k;
        make_wheel(c.x, y, c.z);
        float point[3], normal[3], depth;
        ASSERT_EQ(contact_wheel_deepest(terrain_current, &wc, point, normal, &depth), 1) << c.x << "," << c.z;
        EXPECT_NEAR(depth, 0.05f, 2e-3) << c.slope << " " << c.x << "," << c.z;
        expect_near3(normal, n[0], n[1], n[2], 1e-4f, "normal");
        expect_near3(point, c.x - 1.25f * n[0], y - 1.25f * n[1], c.z - 1.25f * n[2], 2e-3f, "point");
        terrain_free(terrain_current);
    }
}

TEST_F(Wheel, NormalsNeverPointDown)
{
    // A wheel beside a spike: the spike's edge passing through the wheel's
    // hole pushes down and sideways; the contact keeps only the horizontal part.
    fill_flat(0);
    terrain_current->heights[128 + 128 * terrain_samples] = 3;
    make_wheel(127.15f, 1.2f, 128.85f);
    float point[3], normal[3], depth;
    ASSERT_EQ(contact_wheel_deepest(terrain_current, &wc, point, normal, &depth), 1);
    expect_near3(normal, 1, 0, 0, 1e-5f, "normal");
    EXPECT_NEAR(depth, 0.25f, 1e-4);
}

TEST_F(Wheel, FirstHitSearchesFacesOnly)
{
    fill_flat(0);
    make_wheel(100.3f, 1.2f, 100.6f);
    float p1[3], n1[3], d1, p2[3], n2[3], d2;
    ASSERT_EQ(contact_wheel_first_hit(terrain_current, &wc, p1, n1, &d1), 1);
    ASSERT_EQ(contact_wheel_deepest(terrain_current, &wc, p2, n2, &d2), 1);
    EXPECT_NEAR(d1, 0.05f, 1e-4);
    EXPECT_NEAR(d1, d2, 1e-6);
    expect_near3(n1, 0, 1, 0, 1e-6f, "normal");

    // Touching only the edges of a spike: the full search finds it, the
    // face-only one does not.
    terrain_current->heights[128 + 128 * terrain_samples] = 3;
    dBodySetPosition(wc.body, 126.9, 1.3, 126.8);
    EXPECT_EQ(contact_wheel_deepest(terrain_current, &wc, p2, n2, &d2), 1);
    EXPECT_EQ(contact_wheel_first_hit(terrain_current, &wc, p1, n1, &d1), 0);
    // Far above the ground neither finds anything.
    dBodySetPosition(wc.body, 100, 5, 100);
    EXPECT_EQ(contact_wheel_first_hit(terrain_current, &wc, p1, n1, &d1), 0);
    EXPECT_EQ(contact_wheel_deepest(terrain_current, &wc, p2, n2, &d2), 0);
}

TEST_F(Wheel, ContactFillsTheRecordAndMakesOneJointWithFeedback)
{
    fill_flat(0);
    make_wheel(100, 1.2f, 100);
    // Rolling forward (-z) with some slip: the centre moves at 10 ft/s, the
    // wheel spins for 8 ft/s at the ground.
    dBodySetLinearVel(wc.body, 0, 0, -10);
    dBodySetAngularVel(wc.body, -8 / 1.25, 0, 0);
    ASSERT_EQ(contact_wheel_terrain(terrain_current, &wc, 1), 1);
    const contact_report& c = wc.contact;
    EXPECT_NEAR(c.depth, 0.05f, 1e-4);
    expect_near3(c.point, 100, -0.05f, 100, 1e-4f, "point");
    expect_near3(c.normal, 0, 1, 0, 1e-6f, "normal");
    // The material's velocity at the contact point, spin included.
    expect_near3(c.velocity, 0, 0, -10 + 8 * 1.25f / 1.25f, 1e-3f, "velocity");
    ASSERT_EQ(contact_joints(wc.body), 1);
    dJointID joint = dBodyGetJoint(wc.body, 0);
    EXPECT_EQ(dJointGetFeedback(joint), &wc.contact.feedback);
    EXPECT_EQ(dJointGetBody(joint, 0), wc.body);
    EXPECT_EQ(dJointGetBody(joint, 1), nullptr);
    dWorldStep(ode_world, sim_dt);
    EXPECT_GT(wc.contact.feedback.f1[1], 0);  // the ground holds the wheel up
    dJointGroupEmpty(ode_contacts);
}

TEST_F(Wheel, NoTouchSetsOnlyTheDepth)
{
    fill_flat(0);
    make_wheel(100, 3, 100);
    contact_report before{};
    before.point[0] = 1, before.velocity[1] = 2, before.normal[2] = 3, before.depth = 0.1f;
    before.feedback.f1[0] = 4;
    wc.contact = before;
    EXPECT_EQ(contact_wheel_terrain(terrain_current, &wc, 1), 0);
    EXPECT_EQ(wc.contact.depth, 0);
    EXPECT_EQ(wc.contact.point[0], 1);
    EXPECT_EQ(wc.contact.velocity[1], 2);
    EXPECT_EQ(wc.contact.normal[2], 3);
    EXPECT_EQ(wc.contact.feedback.f1[0], 4);
    EXPECT_EQ(dBodyGetNumJoints(wc.body), 0);
    const dReal* force = dBodyGetForce(wc.body);
    EXPECT_EQ(force[0] * force[0] + force[1] * force[1] + force[2] * force[2], 0);
}

TEST_F(Wheel, RollingDragFollowsTheTileAndFadesBelowOneFootPerSecond)
{
    fill_flat(0);
    terrain* t = terrain_current;
    // Two points: (A, B) = (2, 4) at 10 ft/s and (6, 8) at 30 ft/s.
    t->roll_speed[0][0] = 10, t->roll_resist[0][0][0] = 2, t->roll_resist[0][0][1] = 4;
    t->roll_speed[0][1] = 30, t->roll_resist[0][1][0] = 6, t->roll_resist[0][1][1] = 8;
    // Depth 0.05 of r 0.25: s = 0.2, F = A + (B - A) * 0.2.
    struct {
        float vy, vz;  // centre velocity; the wheel rolls without slip
        float drag;    // expected force along +z (against the motion)
    } cases[] = {
        {0, 0, 0},
        {0, -0.5f, 0.5f * 2.4f},  // below 1 ft/s the drag fades linearly
        {0, -2, 2.4f},  {0, -10, 2.4f},
        {0, -20, 4 + 2 * 0.2f},  // halfway between the points, linear in speed
        {-3, -2, 2.4f},          // the speed along the normal does not count
        {0, 40, -(6 + 2 * 0.2f)},
    };
    for (const auto& c : cases) {
        make_wheel(100, 1.2f, 100);
        dBodySetLinearVel(wc.body, 0, c.vy, c.vz);
        dBodySetAngularVel(wc.body, c.vz / 1.25, 0, 0);
        ASSERT_EQ(contact_wheel_terrain(t, &wc, 1), 1);
        const dReal* force = dBodyGetForce(wc.body);
        EXPECT_NEAR(force[2], c.drag, 1e-2) << c.vz;
        EXPECT_NEAR(force[0], 0, 1e-6);
        EXPECT_NEAR(force[1], 0, 1e-6);
        const dReal* torque = dBodyGetTorque(wc.body);
        EXPECT_EQ(torque[0] * torque[0] + torque[1] * torque[1] + torque[2] * torque[2], 0);
        dJointGroupEmpty(ode_contacts);
        dBodyDestroy(wc.body);
    }
}

TEST_F(Wheel, TileUnderTheContactPointChoosesTheFriction)
{
    // Tile x 50 (z any) is type 1. The rolling drag shows which tile was read.
    fill_flat(0);
    terrain* t = terrain_current;
    terrain_tile_defaults(t, 1, 0);
    t->tile_count = 2;
    for (int tz = 0; tz < 128; tz++) t->tilemap[50 + tz * 128] = 1;
    t->roll_resist[1][0][0] = t->roll_resist[1][0][1] = 100;
    for (float x : {99.0f, 100.5f, 101.9f, 102.1f}) {
        make_wheel(x, 1.2f, 100);
        dBodySetLinearVel(wc.body, 0, 0, -5);
        dBodySetAngularVel(wc.body, -4, 0, 0);
        ASSERT_EQ(contact_wheel_terrain(t, &wc, 1), 1);
        const bool type1 = x >= 100 && x < 102;
        EXPECT_NEAR(dBodyGetForce(wc.body)[2], type1 ? 100 : 5 + 10 * 0.2f, 1e-3) << x;
        dBodyDestroy(wc.body);
    }
}
