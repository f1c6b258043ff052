// The rider-ground pass on bikes posed by hand over terrains filled in memory:
// tyre contacts, part shapes and the spoiled mark, the crash start, the grip
// of arcade physics, and degenerate poses.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "resources/mathlib.h"
#include "shell/race.h"
#include "sim/collide.h"
#include "sim/contact.h"
#include "sim/feet.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"

using namespace fixtures;

namespace {

struct Ground : world_test {
    test_bike bike;
    rider* r = nullptr;
    dMatrix3 rotation;
    float offset[3];

    // Ground y = 2 + slope * z; the bike stands on it facing -z (down a
    // positive slope), raised by lift along the ground's normal.
    void make(float slope, float lift = 0)
    {
        fill_terrain(1, [slope](float, float z) { return 2 + slope * z; });
        rotation_about(rotation, 1, 0, 0, -std::atan(slope));
        const float k = std::sqrt(1 + slope * slope);
        offset[0] = 100;
        offset[1] = 2 + slope * 100 + lift * k;
        offset[2] = 100;
        bike = make_bike(rotation, offset);
        r = bike.r.get();
    }
    // A shape on a part with one sphere (radius 0.5) reaching `depth` into
    // level ground at y = 2.
    void part_shape(shape* rider::*field, dBodyID body, float depth)
    {
        const float height = (float)dBodyGetPosition(body)[1] - 2;
        bike.add_shape(field, {sphere(0, -height + 0.5f - depth, 0, 0.5f)});
    }
    int all_contacts()
    {
        int n = 0;
        for (dBodyID body : rider_bodies(r).at)
            n += contact_joints(body);
        return n;
    }
    // Puts the rider body upright or upside down with its sphere 0.1 ft into
    // level ground, moving at speed along x and spinning about z.
    void rider_on_ground(bool upside_down, float speed)
    {
        const dReal* p = dBodyGetPosition(r->rider_body);
        dBodySetPosition(r->rider_body, p[0], 2 + 0.9, p[2] - 3);
        dMatrix3 m;
        rotation_about(m, 0, 0, 1, upside_down ? pi_f : 0);
        dBodySetRotation(r->rider_body, m);
        dBodySetLinearVel(r->rider_body, speed, 0, 0);
        dBodySetAngularVel(r->rider_body, 0, 0, 2);
        bike.add_shape(&rider::rider_shape, {sphere(0, 0, 0, 1)});
    }
};

bool finite_report(const contact_report& c)
{
    bool ok = std::isfinite(c.depth);
    for (int i = 0; i < 3; i++) ok = ok && std::isfinite(c.point[i]) && std::isfinite(c.normal[i]) &&
                                     std::isfinite(c.velocity[i]);
    return ok;
}

}  // namespace

TEST_F(Ground, AStandingBikeTouchesWithItsTwoTyresOnly)
{
    // Front wheel centre 1.09 ft up with R + r = 7/6 ft, rear 1.04 with 13/12.
    const float front_depth = 7 / 6.0f - 1.09f, rear_depth = 13 / 12.0f - 1.04f;
    for (float slope : {0.0f, 0.3f, -0.15f}) {
        SCOPED_TRACE(slope);
        make(slope);
        // Shapes on every part, all clear of the ground.
        bike.add_shape(&rider::frame_shape, {sphere(0, 0, 0, 0.5f)});
        bike.add_shape(&rider::fork_upper_shape, {sphere(0, 0, 0, 0.3f)});
        bike.add_shape(&rider::fork_lower_shape, {sphere(0, 0, 0, 0.3f)});
        bike.add_shape(&rider::swingarm_shape, {sphere(0, 0, 0, 0.3f)});
        bike.add_shape(&rider::rider_shape, {sphere(0, 0, 0, 1)});
        EXPECT_EQ(collide_rider_ground(r), 1);
        EXPECT_EQ(r->spoiled, 0);
        EXPECT_EQ(contact_joints(r->front_wheel_body), 1);
        EXPECT_EQ(contact_joints(r->rear_wheel_body), 1);
        EXPECT_EQ(all_contacts(), 2);
        const float k = std::sqrt(1 + slope * slope);
        const float n[3] = {0, 1 / k, -slope / k};
        const float depths[2] = {front_depth, rear_depth};
        for (int i = 0; i < 2; i++) {
            const contact_report& c = r->wheel_contacts[i].contact;
            EXPECT_NEAR(c.depth, depths[i], 1e-3) << i;
            for (int a = 0; a < 3; a++) EXPECT_NEAR(c.normal[a], n[a], 1e-4) << i;
        }
        // The joints act in one step and go with the group.
        dWorldStep(ode_world, sim_dt);
        dJointGroupEmpty(ode_contacts);
        EXPECT_EQ(all_contacts(), 0);
        sim_world_close();
        terrain_free(terrain_current);
        ASSERT_EQ(sim_world_open(), 1);
    }
}

TEST_F(Ground, PartShapesAndTheSpoiledMark)
{
    struct {
        const char* part;
        shape* rider::*field;
        dBodyID rider::*body;
        int spoiled_before, result, spoiled_after;
    } cases[] = {
        {"frame", &rider::frame_shape, &rider::frame_body, 0, 1, 0},  // a scrape does not spoil
        {"fork upper", &rider::fork_upper_shape, &rider::fork_upper_body, 0, 1, 1},
        {"fork lower", &rider::fork_lower_shape, &rider::fork_lower_body, 0, 1, 1},
        {"swingarm", &rider::swingarm_shape, &rider::swingarm_body, 0, 1, 1},
        {"rider", &rider::rider_shape, &rider::rider_body, 0, 1, 1},
        {"swingarm", &rider::swingarm_shape, &rider::swingarm_body, 2, 1, 2},  // 2 is kept
        {"none", nullptr, nullptr, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        make(0, 1);  // tyres 1 ft clear of the ground
        r->spoiled = c.spoiled_before;
        if (c.field) part_shape(c.field, r->*c.body, 0.2f);
        EXPECT_EQ(collide_rider_ground(r), c.result);
        EXPECT_EQ(r->spoiled, c.spoiled_after);
        EXPECT_EQ(r->wheel_contacts[0].contact.depth, 0);
        EXPECT_EQ(r->wheel_contacts[1].contact.depth, 0);
        EXPECT_EQ(all_contacts(), c.field ? 1 : 0);
        if (c.field) {
            EXPECT_EQ(contact_joints(r->*c.body), 1);
            // A part contact is no crash.
            EXPECT_EQ(r->crash_timer, 0);
        }
        sim_world_close();
        terrain_free(terrain_current);
        ASSERT_EQ(sim_world_open(), 1);
    }
}

TEST_F(Ground, WithoutPartShapesOnlyTheTyresTouch)
{
    make(0, -0.5f);  // the whole bike half a foot into the ground
    EXPECT_EQ(collide_rider_ground(r), 1);
    EXPECT_EQ(all_contacts(), 2);
    EXPECT_EQ(r->spoiled, 0);
}

TEST_F(Ground, AnUpsideDownRiderLandingFastStartsACrash)
{
    for (int i = 0; i < crash_knockout_entries; i++) crash_knockout_ticks[i] = 10 * i;
    struct {
        bool upside_down;
        float speed;
        int crash_timer;
        float bump_timer;
        bool crash;
    } cases[] = {
        {true, 5.1f, 0, 0, true},   {true, 4.9f, 0, 0, false},  {false, 30, 0, 0, false},
        {true, 30, 1, 0, false},    // already down
        {true, 30, -5, 3, true},    // a rider who struck another still crashes
        {true, 30, 0, -1, false},   // struck riders are protected
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.upside_down << " " << c.speed << " " << c.crash_timer << " "
                                        << c.bump_timer);
        make(0, 1);
        rider_on_ground(c.upside_down, c.speed);
        r->crash_timer = c.crash_timer;
        r->bump_timer = c.bump_timer;
        r->crash_count = 3;
        float feet[2][3];
        rider_foot_points(r, feet[0], nullptr, feet[1], nullptr);
        EXPECT_EQ(collide_rider_ground(r), 1);
        EXPECT_EQ(r->spoiled, 1);
        EXPECT_EQ(contact_joints(r->rider_body), 1);
        const bool attached = dJointGetBody(r->rider_joint, 0) == r->rider_body;
        if (!c.crash) {
            EXPECT_TRUE(attached);
            EXPECT_EQ(r->crash_timer, c.crash_timer);
            EXPECT_EQ(r->crash_count, 3);
        } else {
            EXPECT_FALSE(attached);
            EXPECT_EQ(dJointGetBody(r->rider_joint, 1), nullptr);
            EXPECT_EQ(r->crash_timer, 512 + 30);
            EXPECT_EQ(r->crash_count, 4);
            // The tethers start at the feet with the rider body's velocity there.
            const float* tethers[2][2] = {{r->tether_a_pos, r->tether_a_vel}, {r->tether_b_pos, r->tether_b_vel}};
            for (int side = 0; side < 2; side++) {
                dVector3 v;
                dBodyGetPointVel(r->rider_body, feet[side][0], feet[side][1], feet[side][2], v);
                for (int i = 0; i < 3; i++) {
                    EXPECT_FLOAT_EQ(tethers[side][0][i], feet[side][i]) << side;
                    EXPECT_NEAR(tethers[side][1][i], v[i], 1e-4) << side;
                }
            }
        }
        sim_world_close();
        terrain_free(terrain_current);
        ASSERT_EQ(sim_world_open(), 1);
    }
}

TEST_F(Ground, TheCrashTimerTakesTheKnockoutEntryOfTheCrashCount)
{
    for (int i = 0; i < crash_knockout_entries; i++) crash_knockout_ticks[i] = 100 + i;
    struct {
        int count, entry;
    } cases[] = {{0, 0}, {1, 1}, {15, 15}, {20, 15}, {-3, 0}};
    make(0);
    for (const auto& c : cases) {
        r->crash_count = c.count;
        collide_crash_start(r);
        EXPECT_EQ(r->crash_timer, 512 + 100 + c.entry) << c.count;
        EXPECT_EQ(r->crash_count, c.count + 1);
    }
    // A knockout value from the server near the int limit saturates.
    crash_knockout_ticks[0] = INT_MAX;
    r->crash_count = 0;
    collide_crash_start(r);
    EXPECT_EQ(r->crash_timer, INT32_MAX);
}

TEST_F(Ground, ArcadeGripFallsWithTheLean)
{
    struct {
        bool arcade;
        float lean, grip;
    } cases[] = {
        {false, 0, 1},          {false, pi_f / 4, 1},      {true, 0, 1},     {true, pi_f / 8, 0.8125f},
        {true, -pi_f / 8, 0.8125f}, {true, pi_f / 4, 0.625f}, {true, pi_f / 2, 0.625f},
    };
    fill_flat(0);
    for (const auto& c : cases) {
        dMatrix3 m;
        rotation_about(m, 0, 0, -1, -c.lean);  // positive lean: onto the left side
        const float at[3] = {0, 5, 0};
        test_bike b = make_bike(m, at);
        b.r->arcade_flags = c.arcade ? arcade_flag_arcade : 0;
        EXPECT_NEAR(collide_grip_factor(b.r.get()), c.grip, 1e-5) << c.arcade << " " << c.lean;
    }
}

TEST_F(Ground, RemoteRidersCollideWithNothing)
{
    make(0, -0.5f);
    EXPECT_EQ(collide_remote_noop(r), 0);
    EXPECT_EQ(collide_remote_noop(), 0);
    EXPECT_EQ(all_contacts(), 0);
}

TEST_F(Ground, DegeneratePosesProduceNoNaN)
{
    struct {
        const char* pose;
        float roll;     // about the forward axis
        float x, y, z;  // where the bike's origin goes
    } cases[] = {
        {"on its side", pi_f / 2, 100, 2.2f, 100},     // axles along the ground's normal
        {"upside down", pi_f, 100, 2 + 2.5f, 100},
        {"on a grid vertex", 0, 100, 2, 98.89f},     // front tyre's lowest point on sample (100, 100)
        {"deep underground", 0, 100, -20, 100},
        {"beyond the grid", 0, -500, 2, 900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pose);
        fill_flat(2);
        dMatrix3 m;
        rotation_about(m, 0, 0, -1, c.roll);
        const float at[3] = {c.x, c.y, c.z};
        bike = make_bike(m, at);
        r = bike.r.get();
        // A shape of spheres with zero radius and one on its own body's centre.
        bike.add_shape(&rider::frame_shape, {sphere(0, 0, 0, 0), sphere(0, -2, 0, 0.5f)});
        bike.add_shape(&rider::rider_shape, {sphere(0, 0, 0, 1)});
        collide_rider_ground(r);
        for (const wheel_contact& wc : r->wheel_contacts) EXPECT_TRUE(finite_report(wc.contact));
        // Whatever was made must step without spreading NaN.
        for (int step = 0; step < 8; step++) {
            dWorldStep(ode_world, sim_dt);
            dJointGroupEmpty(ode_contacts);
            collide_rider_ground(r);
        }
        for (dBodyID body : {r->frame_body, r->front_wheel_body, r->rear_wheel_body, r->rider_body}) {
            const dReal* p = dBodyGetPosition(body);
            EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
        }
        dJointGroupEmpty(ode_contacts);
        sim_world_close();
        terrain_free(terrain_current);
        ASSERT_EQ(sim_world_open(), 1);
    }
}
