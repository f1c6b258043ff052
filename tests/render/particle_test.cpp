// Particles and wheel roost without GL: a flat terrain in memory with roost
// definitions, a bare wheel body posed by hand, and the seeded generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render/particle.h"
#include "resources/mt.h"
#include "shell/settings.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"
#include "terrain/terrain.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

constexpr float wheel_radius = 1.0f;

struct roost_test : fixtures::world_test {
    wheel_contact wheel{};
    rider bike{};

    void SetUp() override
    {
        fixtures::world_test::SetUp();
        fixtures::fill_terrain(1, [](float, float) { return 0.0f; }, 2);
        // Billboards for the nodes, bound as the track loader binds them.
        grow_array_init(&track_billboard_list, sizeof(track_billboard), particle_count);
        for (int k = 0; k < particle_count; k++)
            particle_nodes[k].billboard = track_billboard_add(0, 0, 0, 1, 1, nullptr);
        particle_reset();
        runtime_settings.roost_frequency = 1000;
        sim_tick = 0;
        mt_seed(1234);
        // A wheel standing on the ground at (50, 50), rolling toward -z at 5 ft/s.
        wheel.body = dBodyCreate(ode_world);
        dBodySetPosition(wheel.body, 50, wheel_radius, 50);
        wheel.axle[0] = 1;
        wheel.major_radius = 0.8f;
        wheel.minor_radius = 0.25f;
        roll(-5, -5);
        bike.wheel_contacts[0] = wheel;
        bike.wheel_contacts[1] = wheel;
    }
    void TearDown() override
    {
        grow_array_free(&track_billboard_list);
        grow_array_free(&track_billboard_order);
        fixtures::world_test::TearDown();
    }
    roost_def& def(int k, int type = 1)
    {
        roost_def& d = terrain_current->roost[0][k];
        if (d.type == 0) terrain_roost_defaults(&d, 7);  // an unused slot: the reader's defaults
        d.type = type;
        return d;
    }
    // Travel speed along -z and the wheel's spin about its axle (negative:
    // forward roll); the contact is the lowest point, touching.
    void roll(float speed, float spin)
    {
        dBodySetLinearVel(wheel.body, 0, 0, speed);
        dBodySetAngularVel(wheel.body, spin, 0, 0);
        contact_report& c = wheel.contact;
        c.point[0] = 50;
        c.point[1] = 0;
        c.point[2] = 50;
        c.normal[0] = c.normal[2] = 0;
        c.normal[1] = 1;
        c.depth = 0.01f;
        dVector3 v;
        dBodyGetPointVel(wheel.body, 50, 0, 50, v);
        for (int i = 0; i < 3; i++) c.velocity[i] = (float)v[i];
    }
    static int live()
    {
        int n = 0;
        for (particle* p = particle_live; p; p = p->next) n++;
        return n;
    }
    // Particles one call of roost_emit_wheel spawns.
    int emit(int budget, int locally_simulated = 1, float limit = roost_rear_angle_limit)
    {
        const int before = live();
        roost_emit_wheel(&wheel, locally_simulated, budget, limit);
        return live() - before;
    }
};

TEST_F(roost_test, TheBudgetTakesOneDrawPerRiderAndTickWhateverItComesTo)
{
    def(0).count = 10;
    def(0).slip_threshold = 0;
    struct {
        int frequency;
        int expected_min, expected_max;  // particles per wheel and tick
    } cases[] = {{0, 0, 0}, {250, 2, 3}, {1000, 10, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        runtime_settings.roost_frequency = c.frequency;
        int threes = 0;
        for (int tick = 0; tick < 400; tick++) {
            particle_reset();
            roost_emit_rider(&bike, 1);
            const int each = live() / 2;
            ASSERT_EQ(live() % 2, 0);
            EXPECT_GE(each, c.expected_min);
            EXPECT_LE(each, c.expected_max);
            threes += each == 3;
        }
        if (c.frequency == 250) {
            EXPECT_GT(threes, 160);
            EXPECT_LT(threes, 240);
        }
    }
    // Frequency 0 spawns nothing and still takes exactly one draw: a second
    // generator seeded alike stays in step.
    runtime_settings.roost_frequency = 0;
    particle_reset();
    mt_seed(99);
    for (int tick = 0; tick < 5; tick++) roost_emit_rider(&bike, 1);
    const uint32_t after = mt_next();
    mt_seed(99);
    for (int tick = 0; tick < 5; tick++) mt_next();
    EXPECT_EQ(mt_next(), after);
    EXPECT_EQ(live(), 0);
}

TEST_F(roost_test, AFractionalCountIsTheChanceOfOneMore)
{
    def(0).count = 1.5f;
    def(0).slip_threshold = 0;
    int ones = 0, twos = 0;
    for (int tick = 0; tick < 2000; tick++) {
        particle_reset();
        const int n = emit(10);
        ones += n == 1;
        twos += n == 2;
    }
    EXPECT_EQ(ones + twos, 2000);
    EXPECT_GT(ones, 900);
    EXPECT_GT(twos, 900);
}

TEST_F(roost_test, DefinitionsThatEmitNothing)
{
    // A type without definitions, and one whose first is unused while a later
    // one is set.
    EXPECT_EQ(emit(10), 0);
    def(1).count = 5;
    def(1).slip_threshold = 0;
    EXPECT_EQ(emit(10), 0);
    def(0).count = 5;
    def(0).slip_threshold = 0;
    EXPECT_EQ(emit(10), 10);
    // The tile under the contact decides: type 1 has none.
    memset(terrain_current->tilemap, 1, (size_t)1 << (2 * terrain_current->size_log2));
    EXPECT_EQ(emit(10), 0);
    memset(terrain_current->tilemap, 0, (size_t)1 << (2 * terrain_current->size_log2));
    // A contact slower than the slip threshold, and no contact at all.
    def(0).slip_threshold = 100;
    def(1).slip_threshold = 100;
    EXPECT_EQ(emit(10), 0);
    def(0).slip_threshold = 0;
    wheel.contact.depth = 0;
    EXPECT_EQ(emit(10), 0);
}

TEST_F(roost_test, ARiderDrivenFromOutsideFindsItsOwnContact)
{
    def(0).count = 3;
    def(0).slip_threshold = 0;
    wheel.contact.depth = 0;  // nothing left by the physics
    // The tyre's bottom (centre height minus major and minor radius) 0.05 ft
    // into the ground, then 0.5 ft above it.
    dBodySetPosition(wheel.body, 50, 0.8f + 0.25f - 0.05f, 50);
    EXPECT_EQ(emit(10, 0), 3);
    dBodySetPosition(wheel.body, 50, 0.8f + 0.25f + 0.5f, 50);
    EXPECT_EQ(emit(10, 0), 0);
}

TEST_F(roost_test, SpreadFollowsTheSpinAndItsLimits)
{
    roost_def& d = def(0);
    d.count = 1;
    d.slip_threshold = 0;
    d.randomize = 0;
    d.slow_angle = 0.2f;
    d.fast_angle = 2.0f;
    d.slow_speed = 10;
    d.fast_speed = 50;
    // The angle of the spawn point from the contact about the wheel's centre.
    auto widest = [&](float limit) {
        float most = 0;
        for (int tick = 0; tick < 300; tick++) {
            particle_reset();
            roost_emit_wheel(&wheel, 1, 10, limit);
            if (!particle_live) return -1.0f;
            const float* p = particle_live->position;  // j = 0: born where it left the tyre
            const float a = std::atan2(p[2] - 50, wheel_radius - p[1]);
            EXPECT_TRUE(std::isfinite(a));
            EXPECT_GE(a, -1e-5f);  // rotated back up the tyre, toward +z behind the wheel
            most = std::max(most, a);
        }
        return most;
    };
    struct {
        float speed, spin, limit, angle;
    } cases[] = {
        {-5, -5, roost_rear_angle_limit, roost_skid_angle},  // rolling: no spin, the narrow fan
        {-5, -30, roost_rear_angle_limit, 0.2f + (900.0f - 100.0f) / (2500.0f - 100.0f) * 1.8f},  // by squared spin
        {-5, -80, roost_rear_angle_limit, 2.0f},
        {-5, -80, roost_front_angle_limit, roost_front_angle_limit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spin);
        roll(c.speed, c.spin);
        const float most = widest(c.limit);
        EXPECT_LE(most, c.angle + 1e-4f);
        EXPECT_GT(most, c.angle * 0.97f);
    }
    // One spin speed for both angles: a step at it, never 0/0.
    d.slow_speed = d.fast_speed = 30;
    for (float spin : {-29.0f, -30.0f, -31.0f}) {
        SCOPED_TRACE(spin);
        roll(-5, spin);
        const float most = widest(roost_rear_angle_limit);
        if (spin == -29.0f) {
            EXPECT_LE(most, 0.2f + 1e-4f);
        } else {
            EXPECT_GT(most, 1.9f);
        }
    }
}

TEST_F(roost_test, ASplashWithoutSidewaysMotionEmitsNothingAfterItsCountDraw)
{
    roost_def& d = def(0, 2);
    d.count = 1.5f;
    roll(0, 0);
    mt_seed(5);
    EXPECT_EQ(emit(10), 0);
    const uint32_t after = mt_next();
    mt_seed(5);
    mt_next();
    EXPECT_EQ(mt_next(), after);
    // Moving along the ground it throws to both sides, 45 degrees up.
    d.count = 4;
    d.randomize = 0;
    roll(-8, 8);
    EXPECT_EQ(emit(10), 4);
    int left = 0, right = 0;
    for (particle* p = particle_live; p; p = p->next) {
        EXPECT_GT(p->velocity[1], 0);
        EXPECT_NEAR(std::fabs(p->velocity[0]), p->velocity[1], 1e-4f);
        (p->velocity[0] < 0 ? left : right)++;
    }
    EXPECT_EQ(left, 2);
    EXPECT_EQ(right, 2);
}

TEST_F(roost_test, AFullPoolDropsRoostUntilParticlesLand)
{
    def(0).count = 10;
    def(0).slip_threshold = 0;
    const float up[3] = {0, 20, 0}, at[3] = {10, 1, 10};
    for (int k = 0; k < particle_count; k++) ASSERT_EQ(particle_spawn(at, up, &terrain_current->roost[0][0]), 1);
    EXPECT_EQ(particle_spawn(at, up, &terrain_current->roost[0][0]), 0);
    EXPECT_EQ(emit(10), 0);
    int ticks = 0;
    while (particle_live && ticks < 1000) {
        particle_update_all();
        ticks++;
    }
    EXPECT_EQ(particle_live, nullptr);
    EXPECT_GT(ticks, 100);  // about 1.3 s up and down with the drag
    EXPECT_EQ(emit(10), 10);
}

TEST_F(roost_test, AParticleRisingBelowTheGroundIsKeptUntilItFallsThrough)
{
    roost_def& d = def(0);
    d.drag = 0;
    d.grow = 12.8f;
    d.colour[3] = 3;
    d.fade[3] = -2;
    const float below[3] = {10, -5, 10}, up[3] = {0, 16, 0};  // its peak 4 ft up, still 1 ft under
    ASSERT_EQ(particle_spawn(below, up, &d), 1);
    particle* p = particle_live;
    const track_billboard* b = grow_array_at<track_billboard>(&track_billboard_list, p->billboard);
    EXPECT_EQ(b->texture, 7);
    EXPECT_FLOAT_EQ(b->size, d.size);
    // It rises for half a second, below the ground all the while.
    for (int tick = 0; tick < 60; tick++) {
        particle_update_all();
        ASSERT_EQ(particle_live, p) << tick;
        EXPECT_LT(p->position[1], 0.0f);
    }
    EXPECT_FLOAT_EQ(b->y, p->position[1]);
    EXPECT_NEAR(b->size, d.size + 6.0f, 1e-3f);
    EXPECT_EQ(b->colour[3], 0);  // faded out, clamped at 0, but still holding its node
    while (particle_live) particle_update_all();
    EXPECT_EQ(b->texture, 0);
    EXPECT_EQ(particle_free, p);
}

TEST_F(roost_test, TwoRunsGiveTheSameParticlesByteForByte)
{
    def(0).count = 2.5f;
    def(0).slip_threshold = 0;
    def(1, 2).count = 1.5f;
    roll(-5, -40);
    bike.wheel_contacts[0] = bike.wheel_contacts[1] = wheel;
    auto run = [&]() {
        particle_reset();
        for (track_billboard* b = (track_billboard*)track_billboard_list.items;
             b < (track_billboard*)track_billboard_list.items + particle_count; b++)
            *b = track_billboard{};
        mt_seed(77);
        for (sim_tick = 0; sim_tick < 200; sim_tick++) {
            roost_emit_rider(&bike, 1);
            particle_update_all();
        }
        std::vector<uint8_t> bytes((uint8_t*)particle_nodes, (uint8_t*)(particle_nodes + particle_count));
        const uint8_t* b = (const uint8_t*)track_billboard_list.items;
        bytes.insert(bytes.end(), b, b + sizeof(track_billboard) * particle_count);
        return bytes;
    };
    const std::vector<uint8_t> first = run();
    EXPECT_GT(live(), 100);
    EXPECT_EQ(run(), first);
}

}  // namespace
