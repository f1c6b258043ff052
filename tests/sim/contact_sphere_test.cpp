// Sphere and shape contacts: spheres against the terrain, sphere pairs as
// tests, joints or clamped penalty forces, shapes against shapes and tyres.
#include <gtest/gtest.h>

#include <cmath>

#include "resources/mathlib.h"
#include "sim/contact.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"
#include "track/shape.h"

using namespace fixtures;

namespace {

struct Sphere : world_test {
    dBodyID body_at(float x, float y, float z)
    {
        const float p[3] = {x, y, z};
        dMatrix3 identity;
        dRSetIdentity(identity);
        return make_body(p, identity);
    }
};

void expect_near3(const float got[3], float x, float y, float z, float tolerance, const char* what)
{
    EXPECT_NEAR(got[0], x, tolerance) << what;
    EXPECT_NEAR(got[1], y, tolerance) << what;
    EXPECT_NEAR(got[2], z, tolerance) << what;
}

const float identity_rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

}  // namespace

TEST_F(Sphere, DeepestAgainstTheTerrain)
{
    fill_terrain(2, [](float x, float) { return 0.5f * x; });
    const float k = std::sqrt(1.25f);
    const float n[3] = {-0.5f / k, 1 / k, 0};
    struct {
        float x, z, height;  // centre's distance from the slope, along its normal
        float depth;
    } cases[] = {
        {100, 100, 0.75f, 0.25f},
        {101.3f, 57.1f, 0.1f, 0.9f},
        {100, 100, -3, 4},  // far below the face, inside its footprint: still a contact
    };
    for (const auto& c : cases) {
        const float centre[3] = {c.x + c.height * n[0], 0.5f * c.x + c.height * n[1], c.z};
        float point[3], normal[3], depth;
        ASSERT_EQ(contact_sphere_deepest(terrain_current, centre, 1, point, normal, &depth), 1) << c.height;
        EXPECT_NEAR(depth, c.depth, 1e-3);
        expect_near3(normal, n[0], n[1], n[2], 1e-5f, "normal");
        expect_near3(point, centre[0] - n[0], centre[1] - n[1], centre[2] - n[2], 1e-3f, "point");
    }
    const float above[3] = {100, 50 + 1.2f * k, 100};
    float point[3], normal[3], depth = -1;
    EXPECT_EQ(contact_sphere_deepest(terrain_current, above, 1, point, normal, &depth), 0);
    EXPECT_EQ(depth, -1);
}

TEST_F(Sphere, TerrainJointsOnlyWithABody)
{
    fill_flat(0);
    const float centre[3] = {50, 0.8f, 50};
    EXPECT_EQ(contact_sphere_terrain(terrain_current, centre, 1, 0.5f, nullptr), 1);
    dBodyID body = body_at(50, 0.8f, 50);
    EXPECT_EQ(contact_sphere_terrain(terrain_current, centre, 1, 0.5f, body), 1);
    EXPECT_EQ(contact_joints(body), 1);
    // With a friction direction, and with one along the normal (dropped).
    const float across[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    EXPECT_EQ(contact_sphere_terrain_dir(terrain_current, centre, 1, 0.5f, 0.2f, across, body), 1);
    EXPECT_EQ(contact_sphere_terrain_dir(terrain_current, centre, 1, 0.5f, 0.2f, up, body), 1);
    EXPECT_EQ(contact_joints(body), 3);
    dJointID joint = dBodyGetJoint(body, 0);
    EXPECT_EQ(dJointGetBody(joint, 0), body);
    EXPECT_EQ(dJointGetBody(joint, 1), nullptr);
    const float high[3] = {50, 1.5f, 50};
    EXPECT_EQ(contact_sphere_terrain(terrain_current, high, 1, 0.5f, body), 0);
    EXPECT_EQ(contact_joints(body), 3);
}

TEST_F(Sphere, PairGeometryAndModes)
{
    // Radius 1 each, 1.5 ft apart along (2, -1, 2)/3.
    const float u[3] = {2 / 3.0f, -1 / 3.0f, 2 / 3.0f};
    shape_sphere a = sphere(10, 5, 10, 1, 1, 5000, 500);
    shape_sphere b = sphere(10 + 1.5f * u[0], 5 + 1.5f * u[1], 10 + 1.5f * u[2], 1, 0.5f, 2500, 1000);
    for (int mode : {contact_mode_test, contact_mode_joint}) {
        dBodyID body_a = body_at(a.x, a.y, a.z), body_b = body_at(b.x, b.y, b.z);
        dBodySetLinearVel(body_a, 1, 2, 3);
        contact_report report{};
        report.feedback.f1[0] = report.feedback.t2[2] = 9;
        ASSERT_EQ(contact_sphere_pair(&a, body_a, &b, body_b, mode, &report), 1);
        EXPECT_NEAR(report.depth, 0.5f, 1e-5);
        expect_near3(report.normal, u[0], u[1], u[2], 1e-6f, "normal from A to B");
        expect_near3(report.point, a.x + 0.75f * u[0], a.y + 0.75f * u[1], a.z + 0.75f * u[2], 1e-5f, "point");
        expect_near3(report.velocity, 1, 2, 3, 1e-6f, "velocity of A");
        EXPECT_EQ(report.feedback.f1[0], 0);
        EXPECT_EQ(report.feedback.t2[2], 0);
        if (mode == contact_mode_test) {
            EXPECT_EQ(dBodyGetNumJoints(body_a) + dBodyGetNumJoints(body_b), 0);
        } else {
            // B's body first, A's second.
            ASSERT_EQ(contact_joints(body_b), 1);
            dJointID joint = dBodyGetJoint(body_b, 0);
            EXPECT_EQ(dJointGetBody(joint, 0), body_b);
            EXPECT_EQ(dJointGetBody(joint, 1), body_a);
        }
        dJointGroupEmpty(ode_contacts);
    }
    // Without bodies only the overlap counts; the report is left alone.
    contact_report untouched{};
    untouched.depth = 7;
    EXPECT_EQ(contact_sphere_pair(&a, nullptr, &b, nullptr, contact_mode_joint, &untouched), 1);
    EXPECT_EQ(untouched.depth, 7);
    shape_sphere far = b;
    far.x += 1;
    EXPECT_EQ(contact_sphere_pair(&a, nullptr, &far, nullptr, contact_mode_test, nullptr), 0);
}

TEST_F(Sphere, EqualCentresMakeNoContact)
{
    shape_sphere a = sphere(3, 4, 5, 1), b = sphere(3, 4, 5, 0.5f);
    for (int mode : {contact_mode_test, contact_mode_joint, contact_mode_penalty}) {
        dBodyID body_a = body_at(3, 4, 5), body_b = body_at(3, 4, 5);
        contact_report report{};
        EXPECT_EQ(contact_sphere_pair(&a, body_a, &b, body_b, mode, &report), 0) << mode;
        EXPECT_EQ(report.depth, 0);
        EXPECT_EQ(dBodyGetNumJoints(body_a) + dBodyGetNumJoints(body_b), 0);
        for (dBodyID body : {body_a, body_b}) {
            const dReal* f = dBodyGetForce(body);
            EXPECT_TRUE(f[0] == 0 && f[1] == 0 && f[2] == 0) << mode;
        }
    }
}

TEST_F(Sphere, PenaltyForcesUseTheSofterSpringAndAreClamped)
{
    struct {
        float distance;  // along +x, radius 1 each
        float va;        // A's speed toward B
        bool b_enabled;
        float force;     // on B along +x
    } cases[] = {
        {1.9f, 1, true, 1 * 500 + 0.1f * 2500},  // kd 500 and kp 2500: the smaller of each
        {1.9f, -2, true, -2 * 500 + 0.1f * 2500},
        {1.5f, 0, true, 1000},  // 1250 clamped
        {1.0f, -6, true, -6 * 500 + 1 * 2500},
        {1.9f, -3, true, -1000},  // -1250 clamped
        {1.5f, 0, false, 1000},  // a disabled body gets nothing; the other still does
    };
    for (const auto& c : cases) {
        shape_sphere a = sphere(0, 5, 0, 1, 1, 5000, 500);
        shape_sphere b = sphere(c.distance, 5, 0, 1, 0.5f, 2500, 1000);
        dBodyID body_a = body_at(0, 5, 0), body_b = body_at(c.distance, 5, 0);
        dBodySetLinearVel(body_a, c.va, 0, 0);
        if (!c.b_enabled) dBodyDisable(body_b);
        ASSERT_EQ(contact_sphere_pair(&a, body_a, &b, body_b, contact_mode_penalty, nullptr), 1);
        const float want = c.force;
        const dReal* fb = dBodyGetForce(body_b);
        const dReal* fa = dBodyGetForce(body_a);
        EXPECT_NEAR(fb[0], c.b_enabled ? want : 0, 1e-2) << c.distance << " " << c.va;
        EXPECT_NEAR(fa[0], -want, 1e-2) << c.distance << " " << c.va;
        EXPECT_EQ(dBodyGetNumJoints(body_a), 0);
        // Applied at the middle of the overlap: a torque about A's centre is 0
        // only because the point lies on the line of centres.
        const dReal* ta = dBodyGetTorque(body_a);
        EXPECT_NEAR(ta[0] * ta[0] + ta[1] * ta[1] + ta[2] * ta[2], 0, 1e-6);
    }
}

TEST_F(Sphere, ShapesPlaceTheirInstancesAndTestSpherePairs)
{
    auto a = make_shape({sphere(1, 0, 0, 0.5f), sphere(0, 1, 0, 0.25f)});
    auto b = make_shape({sphere(0, 0, 0, 0.5f)});
    // A turned a quarter about +y: its sphere at (1, 0, 0) lands on (0, 0, -1).
    const float rotation[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    const float pa[3] = {10, 2, 10}, pb[3] = {10, 2, 9.2f};
    dBodyID body_a = body_at(pa[0], pa[1], pa[2]), body_b = body_at(pb[0], pb[1], pb[2]);
    EXPECT_EQ(contact_shape_shape(a->get(), body_a, pa, rotation, b->get(), body_b, pb, identity_rows,
                                  contact_mode_joint),
              1);
    const shape_sphere* placed = a->get()->spheres;
    EXPECT_NEAR(placed[0].x, 10, 1e-6);
    EXPECT_NEAR(placed[0].z, 9, 1e-6);
    EXPECT_NEAR(placed[1].y, 3, 1e-6);
    // The prototype keeps the body-frame centres.
    EXPECT_EQ(a->prototype.spheres[0].x, 1);
    // Only the first sphere of A overlaps B's sphere: one joint, B's body first.
    EXPECT_EQ(contact_joints(body_a), 1);
    EXPECT_EQ(dJointGetBody(dBodyGetJoint(body_a, 0), 0), body_b);

    // Bounding spheres apart (1.5 + 1.5 < 3.1): nothing is placed.
    auto c = make_shape({sphere(1, 0, 0, 0.5f)});
    c->get()->spheres[0].x = 77;
    const float pc[3] = {10, 2, 13.1f};
    EXPECT_EQ(contact_shape_shape(a->get(), body_a, pa, rotation, c->get(), nullptr, pc, identity_rows,
                                  contact_mode_joint),
              0);
    EXPECT_EQ(c->get()->spheres[0].x, 77);
}

TEST_F(Sphere, ShapeAgainstATyre)
{
    // Wheel at (20, 3, 20), axle along x, R 1, r 0.25.
    wheel_contact wc{};
    wc.body = body_at(20, 3, 20);
    wc.axle[0] = 1;
    wc.major_radius = 1;
    wc.minor_radius = 0.25f;
    dBodySetLinearVel(wc.body, 0, 0, -4);
    // An obstacle sphere of radius 0.5 ahead of the tyre, overlapping it by 0.2.
    auto s = make_shape({sphere(0, 0, 0, 0.5f, 0.8f, 30000, 3000), sphere(0, 5, 0, 0.1f)});
    const float ahead[3] = {20, 3, 20 - 1 - 0.25f - 0.3f};

    // No ground contact: the touch becomes the wheel's contact, normal toward the obstacle.
    dBodyID body = body_at(ahead[0], ahead[1], ahead[2]);
    ASSERT_EQ(contact_shape_wheel(s->get(), body, ahead, identity_rows, &wc, contact_mode_joint), 1);
    EXPECT_NEAR(wc.contact.depth, 0.2f, 1e-5);
    expect_near3(wc.contact.normal, 0, 0, -1, 1e-6f, "normal");
    expect_near3(wc.contact.point, 20, 3, 20 - 1 - 0.25f + 0.1f, 1e-5f, "point");
    expect_near3(wc.contact.velocity, 0, 0, -4, 1e-6f, "velocity");
    EXPECT_EQ(contact_joints(body), 1);
    EXPECT_EQ(dJointGetBody(dBodyGetJoint(body, 0), 0), body);
    EXPECT_EQ(dJointGetBody(dBodyGetJoint(body, 0), 1), wc.body);

    // A ground contact of this tick is kept; the joint is still made.
    wc.contact.depth = 0.05f;
    wc.contact.normal[0] = 0, wc.contact.normal[1] = 1, wc.contact.normal[2] = 0;
    EXPECT_EQ(contact_shape_wheel(s->get(), body, ahead, identity_rows, &wc, contact_mode_joint), 1);
    EXPECT_EQ(wc.contact.depth, 0.05f);
    EXPECT_EQ(wc.contact.normal[1], 1);
    EXPECT_EQ(contact_joints(body), 2);

    // An obstacle centred on the axle line still meets a tyre sphere on the
    // centre circle; nothing becomes NaN.
    wc.contact.depth = 0;
    auto big = make_shape({sphere(0, 0, 0, 1)});
    const float on_axle[3] = {20.1f, 3, 20};
    EXPECT_EQ(contact_shape_wheel(big->get(), nullptr, on_axle, identity_rows, &wc, contact_mode_test), 1);
    EXPECT_GT(wc.contact.depth, 0);
    EXPECT_TRUE(finite3(wc.contact.normal) && finite3(wc.contact.point));

    // Out of reach of the bounding test.
    const float away[3] = {20, 3, 20 - 1 - 0.25f - s->get()->radius - 0.01f};
    EXPECT_EQ(contact_shape_wheel(s->get(), body, away, identity_rows, &wc, contact_mode_joint), 0);
}

TEST_F(Sphere, ShapeOnTheTerrain)
{
    fill_flat(1);
    auto s = make_shape({sphere(0, -1, 0, 0.5f), sphere(0, 0, 0, 0.5f), sphere(1, -1.2f, 0, 0.5f)});
    const float position[3] = {40, 1.8f, 40};
    EXPECT_EQ(contact_shape_terrain(s->get(), nullptr, position, identity_rows, terrain_current), 1);
    dBodyID body = body_at(position[0], position[1], position[2]);
    EXPECT_EQ(contact_shape_terrain(s->get(), body, position, identity_rows, terrain_current), 1);
    EXPECT_EQ(contact_joints(body), 2);  // the two low spheres
    const float high[3] = {40, 3, 40};
    EXPECT_EQ(contact_shape_terrain(s->get(), body, high, identity_rows, terrain_current), 0);
    // A shape without spheres never touches.
    auto empty = make_shape({});
    EXPECT_EQ(contact_shape_terrain(empty->get(), body, position, identity_rows, terrain_current), 0);
}
