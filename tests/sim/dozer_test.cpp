// The terrain-shaping vehicle on terrains filled in memory: its bodies and
// wheel drive, driving on flat ground, the blade's fill, smooth and cut modes,
// the soil it spills, the blade's height control and the edit lock.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "sim/dozer.h"
#include "sim/world.h"
#include "support/terrain_fixture.h"
#include "terrain/terrain.h"

namespace {

struct Dozer : ::testing::Test {
    dozer* d = nullptr;
    terrain* t = nullptr;

    void SetUp() override { ASSERT_EQ(sim_world_open(), 1); }
    void TearDown() override
    {
        dozer_destroy(d);
        sim_world_close();
        terrain_free(terrain_current);
    }
    // Flat ground at 0 (cell 1) with the vehicle standing on it at (128, 128)
    // facing -z, over tiles of type 1.
    void make(const std::function<float(int, int)>& height = [](int, int) { return 0.0f; })
    {
        t = testutil::make_terrain(7, 1, height);
        terrain_tile_defaults(t, 1, 0);
        t->tile_codes[1] = 1 * 65536 + 1 * 256;
        t->tile_count = 2;
        for (int i = 0; i < 128 * 128; i++) t->tilemap[i] = 1;
        d = dozer_create();
        ASSERT_NE(d, nullptr);
        dozer_move(d, 128, 0, 128);
    }
    float h(int x, int z) const { return t->heights[x + z * t->samples]; }
    std::vector<float> heights() const { return std::vector<float>(t->heights, t->heights + t->samples * t->samples); }
    double volume() const
    {
        const std::vector<float> v = heights();
        return std::accumulate(v.begin(), v.end(), 0.0);
    }
};

TEST_F(Dozer, CreateMakesTheStartPoseAndSteerDrivesEachSide)
{
    EXPECT_EQ(dozer_get_hull(nullptr), nullptr);
    d = dozer_create();
    ASSERT_NE(d, nullptr);
    dBodyID hull = dozer_get_hull(d);
    EXPECT_EQ(hull, d->bodies[8]);
    const dReal* p = dBodyGetPosition(hull);
    EXPECT_EQ(p[1], 2);
    dMass mass;
    dBodyGetMass(hull, &mass);
    EXPECT_FLOAT_EQ((float)mass.mass, 7.8125f);
    const float rows[4] = {-5, -5.0f / 3, 5.0f / 3, 5};
    for (int i = 0; i < 8; i++) {
        const dReal* w = dBodyGetPosition(d->bodies[i]);
        EXPECT_EQ(w[0], i < 4 ? -5 : 5);
        EXPECT_EQ(w[1], 1);
        EXPECT_FLOAT_EQ((float)w[2], rows[i % 4]);
    }
    EXPECT_EQ(d->blade_height, 0.5f);
    EXPECT_EQ(d->blade_target, 0.5f);
    EXPECT_EQ(d->blade_mode, 0);

    dozer_set_speed(d, 2);
    dozer_steer(d, 10);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(dJointGetHingeParam(d->hinges[i], dParamVel), i < 4 ? 8 : 12);
        EXPECT_EQ(dJointGetHingeParam(d->hinges[i], dParamFMax), 10000);
    }

    // Reset brings back the pose and the blade after a move.
    dozer_move(d, 50, 3, -7);
    dozer_set_mode(d, 3);
    dozer_reset(d);
    EXPECT_EQ(dBodyGetPosition(hull)[0], 0);
    EXPECT_EQ(d->speed, 0);
    EXPECT_EQ(d->blade_mode, 0);
}

TEST_F(Dozer, DrivesForwardAndTurnsOnFlatGroundWithTheBladeRaised)
{
    make();
    auto drive = [&](int steps) {
        for (int i = 0; i < steps; i++) {
            dozer_step(d);
            dWorldStep(ode_world, sim_dt);
            dJointGroupEmpty(ode_contacts);
        }
    };
    drive(128);  // settle
    const std::vector<float> ground = heights();
    dozer_steer(d, 4);
    drive(256);
    const dReal* p = dBodyGetPosition(dozer_get_hull(d));
    EXPECT_LT(p[2], 128 - 4);  // forward is -z
    EXPECT_NEAR(p[0], 128, 0.5);
    EXPECT_GT(p[1], 1.5);
    // The blade rides half a foot over the ground: nothing changes.
    EXPECT_EQ(heights(), ground);

    // The right side faster: the heading turns toward -x.
    dozer_set_speed(d, 2);
    dozer_steer(d, 4);
    drive(256);
    const dReal* m = dBodyGetRotation(dozer_get_hull(d));
    EXPECT_LT(-m[2], -0.2);  // x of the heading
    ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[2]));
}

TEST_F(Dozer, CutLowersTheGroundToTheBladeProfileAndSpillsOrDiscardsTheSoil)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        make();
        d->blade_height = -0.5f;  // edge 0.5 ft into the ground
        dozer_set_mode(d, mode);
        const double before = volume();
        const int generation = t->lod_generation;
        dozer_step(d);
        // The blade's centre is 7 ft ahead of the hull, at z = 121; its ends at x = 122 and 134.
        EXPECT_FLOAT_EQ(h(128, 121), -0.5f);
        EXPECT_FLOAT_EQ(h(122, 121), -0.5f);
        EXPECT_FLOAT_EQ(h(128, 122), -0.5f + 2 - std::sqrt(3.0f));
        EXPECT_EQ(h(128, 124), 0);
        EXPECT_EQ(h(119, 121), 0);
        EXPECT_EQ(t->tilemap[64 + 60 * 128], 0);  // the cut tile is painted
        EXPECT_EQ(t->tilemap[64 + 63 * 128], 1);
        EXPECT_EQ(t->lod_generation, generation + 1);
        EXPECT_EQ(t->modified, 1);
        if (mode == 0) {
            // The soil lies ahead of the blade, nothing lost.
            EXPECT_NEAR(volume(), before, 1e-3);
            EXPECT_GT(h(128, 118), 0);
        } else {
            EXPECT_LT(volume(), before - 10);
            EXPECT_EQ(h(128, 118), 0);
        }
        dozer_destroy(d);
        d = nullptr;
    }
}

TEST_F(Dozer, FillAndSmoothWorkTheGroundUnderTheBlade)
{
    // A ditch 1 ft deep along z = 121, under the blade.
    make([](int, int z) { return z == 121 ? -1.0f : 0.0f; });
    d->blade_height = 0;  // edge at the ground's level
    dozer_set_mode(d, 2);
    const double before = volume();
    dozer_step(d);
    for (int x = 122; x <= 134; x++) EXPECT_GE(h(x, 121), -0.5f) << x;
    EXPECT_EQ(h(121, 121), -1);
    // Each of the 13 samples got 1 ft of soil, part of it run on ahead.
    EXPECT_NEAR(volume(), before + 13, 1e-3);
    EXPECT_EQ(t->tilemap[64 + 60 * 128], 0);

    // A spike under the blade is smoothed to the mean of the 21 x 21 samples around it.
    dozer_destroy(d);
    make([](int x, int z) { return x == 128 && z == 121 ? 44.1f : 0.0f; });
    dozer_set_mode(d, 3);
    dozer_step(d);
    EXPECT_NEAR(h(128, 121), 0.1f, 1e-5);
    EXPECT_NEAR(h(127, 121), 0.1f, 1e-5);  // a neighbour sees the spike as it was
}

TEST_F(Dozer, SpilledSoilRunsOnWhileItStandsTooSteep)
{
    make();
    const float along_x[3] = {1, 0, 0}, back_z[3] = {0, 0, -1};
    dozer_spill_soil(t, 10, 10, along_x, 0.3f);
    EXPECT_FLOAT_EQ(h(10, 10), 0.3f);
    dozer_spill_soil(t, 10, 20, along_x, 2);
    for (int x = 10; x <= 13; x++) EXPECT_FLOAT_EQ(h(x, 20), 0.5f) << x;
    EXPECT_EQ(h(14, 20), 0);
    dozer_spill_soil(t, 30, 30, back_z, 1.25f);
    EXPECT_FLOAT_EQ(h(30, 30), 0.5f);
    EXPECT_FLOAT_EQ(h(30, 29), 0.5f);
    EXPECT_FLOAT_EQ(h(30, 28), 0.25f);
    // At the grid's edge there is nowhere to run: it all stays.
    dozer_spill_soil(t, 256, 40, along_x, 3);
    EXPECT_FLOAT_EQ(h(256, 40), 3);
    // On a cliff edge the sample keeps its height and all the soil runs on.
    t->heights[50 + 50 * t->samples] = 5;
    dozer_spill_soil(t, 50, 50, along_x, 0.4f);
    EXPECT_EQ(h(50, 50), 5);
    EXPECT_FLOAT_EQ(h(51, 50), 0.4f);
    // Outside the grid nothing happens.
    const std::vector<float> ground = heights();
    dozer_spill_soil(t, -1, 5, along_x, 1);
    dozer_spill_soil(t, 5, 257, along_x, 1);
    EXPECT_EQ(heights(), ground);
}

TEST_F(Dozer, EditLockKeepsTheGroundAndTheTiles)
{
    make();
    t->edit_lock = 1;
    const std::vector<float> ground = heights();
    const int generation = t->lod_generation;
    for (int mode : {0, 2, 3}) {
        d->blade_height = -1;
        dozer_set_mode(d, mode);
        dozer_step(d);
    }
    const float along_x[3] = {1, 0, 0};
    dozer_spill_soil(t, 10, 10, along_x, 1);
    EXPECT_EQ(heights(), ground);
    EXPECT_EQ(t->tilemap[64 + 60 * 128], 1);
    EXPECT_EQ(t->modified, 0);
    EXPECT_EQ(t->lod_generation, generation);
}

TEST_F(Dozer, BladeFollowsItsTargetAtARateSetByTheGroundTravelled)
{
    d = dozer_create();
    ASSERT_NE(d, nullptr);
    dBodyID hull = dozer_get_hull(d);
    struct Case {
        float hull_speed, target, rate, start, expected;
    } cases[] = {
        {0, -1, 0, 0.5f, 0.5f},                             // standing still: no travel, no move
        {14, 1, 0, 0.5f, 0.5f + 1.0f / 128},                // 0.5 * 14/128 * 1/7
        {14, -0.5f, 0, 0.5f, 0.5f - 0.5f / 128},
        {14, 0.5f, 0, 0.499f, 0.5f},                        // reaches the target, no overshoot
        {0, 0.5f, 64, 0.5f, 1},                             // the hand rate, kept within 1
        {0, 0.5f, -16, 0.5f, 0.375f},
        {0, 0.5f, -1000, 0, -1},
    };
    for (const Case& c : cases) {
        dBodySetLinearVel(hull, 0, 0, -c.hull_speed);
        d->blade_target = c.target;
        d->blade_rate = c.rate;
        d->blade_height = c.start;
        dozer_update_blade(d);
        EXPECT_NEAR(d->blade_height, c.expected, 1e-6) << c.hull_speed << " " << c.target << " " << c.rate;
    }
}

}  // namespace
