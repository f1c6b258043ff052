// Collisions between riders and with track objects: the part masks, the bump
// rules, penalty forces after a first hit, the online flags, the crash on a fast
// object hit, the speed order and the lost-time test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "resources/mathlib.h"
#include "robots/robot.h"
#include "shell/race.h"
#include "sim/collide.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"
#include "support/testutil.h"

namespace {

// Two bikes of the shipped data on flat ground, a ahead of b unless moved.
struct pair_world {
    testutil::temp_dir home;
    rider* a = nullptr;
    rider* b = nullptr;
    pair_world()
    {
        testutil::use_generated_data(home.path);
        fixtures::fill_flat(0.0f);
        EXPECT_EQ(sim_world_open(), 1);
        a = rider_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        b = rider_create("crf450(2013)", 1, "2", nullptr, nullptr, nullptr, nullptr);
        sim_tick = 100;
    }
    ~pair_world()
    {
        rider_free(a);
        rider_free(b);
        sim_world_close();
        terrain_free(terrain_current);
    }
};

void set_speed(rider* r, float vz)
{
    for (dBodyID body : rider_bodies(r).at)
        dBodySetLinearVel(body, 0, 0, vz);
}


}  // namespace

TEST(PairPass, FrontWheelIntoSwingarmMarksBoth)
{
    pair_world w;
    ASSERT_NE(w.a->front_wheel_shape, nullptr);
    // a's front wheel (design z 1.11) into b's swingarm (z ~5): b stands 4.6 ft
    // ahead of a along -z, so a's front tyre reaches b's swingarm and rear wheel.
    rider_translate(w.b, 0, 0, -4.3f);
    struct {
        float speed_a, speed_b;
        float bump_a, bump_b;
    } cases[] = {
        {-12, -8, 256, -640},  // both moving: a marked, b protected
        {-12, 0, 0, 0},        // the struck rider stands: no timer changes
        {-8, -8, 0, -640},     // a too slow to be marked; b still protected
    };
    for (const auto& c : cases) {
        w.a->bump_timer = w.b->bump_timer = 0;
        w.a->pair_hit_tick = w.b->pair_hit_tick = -1;
        for (int i = 0; i < 4; i++) robot_of(w.a)->line_ids[i] = robot_of(w.b)->line_ids[i] = 7;
        set_speed(w.a, c.speed_a);
        set_speed(w.b, c.speed_b);
        const int hit = collide_rider_pair(w.a, w.b, 0);
        dJointGroupEmpty(ode_contacts);
        EXPECT_NE(hit, 0);
        EXPECT_TRUE(hit & (part_swingarm | part_rear_wheel)) << hit;
        EXPECT_FLOAT_EQ(w.a->bump_timer, c.bump_a) << c.speed_a << " " << c.speed_b;
        EXPECT_FLOAT_EQ(w.b->bump_timer, c.bump_b) << c.speed_a << " " << c.speed_b;
        EXPECT_EQ(w.a->pair_hit_tick, sim_tick);
        EXPECT_EQ(w.b->pair_hit_tick, sim_tick);
        EXPECT_EQ(robot_of(w.a)->line_ids[0], 0);
        EXPECT_EQ(robot_of(w.b)->line_ids[3], 0);
    }
    // Reversed roles: b's rear parts hitting a's front means a ran into b.
    w.a->bump_timer = w.b->bump_timer = 0;
    set_speed(w.a, -12);
    set_speed(w.b, -8);
    sim_tick++;
    ASSERT_NE(collide_rider_pair(w.b, w.a, 0) & part_front, 0);
    dJointGroupEmpty(ode_contacts);
    EXPECT_FLOAT_EQ(w.a->bump_timer, 256);
    EXPECT_FLOAT_EQ(w.b->bump_timer, -640);
}

TEST(PairPass, HeadOnMarksBothAndNoneIsProtected)
{
    pair_world w;
    // b turned round and placed nose to nose with a.
    rider_rotate(w.b, 0, 1, 0, pi_f);
    rider_translate(w.b, 0, 0, 2 * 1.11f - 2.2f);
    set_speed(w.a, -15);
    set_speed(w.b, 15);
    const int hit = collide_rider_pair(w.a, w.b, 0);
    dJointGroupEmpty(ode_contacts);
    ASSERT_TRUE(hit & part_front) << hit;
    EXPECT_GE(w.a->bump_timer, 192);
    EXPECT_GE(w.b->bump_timer, 192);
}

TEST(PairPass, NoTouchChangesNothingAndSecondHitUsesForces)
{
    pair_world w;
    rider_translate(w.b, 10, 0, 0);  // far apart
    w.a->bump_timer = 3;
    EXPECT_EQ(collide_rider_pair(w.a, w.b, 0), 0);
    EXPECT_EQ(w.a->pair_hit_tick, -1);
    EXPECT_FLOAT_EQ(w.a->bump_timer, 3);

    // Overlapping: the first hit of the tick makes joints; a second one (a was
    // hit already this tick) pushes with forces instead.
    rider_translate(w.b, -10, 0, -4.3f);
    set_speed(w.a, -12);
    set_speed(w.b, -8);
    ASSERT_NE(collide_rider_pair(w.a, w.b, 0), 0);
    dJointGroupEmpty(ode_contacts);
    for (dBodyID body : {w.b->swingarm_body, w.b->rear_wheel_body}) {
        const dReal* f = dBodyGetForce(body);
        EXPECT_EQ(f[0] * f[0] + f[1] * f[1] + f[2] * f[2], 0.0);
    }
    ASSERT_NE(collide_rider_pair(w.a, w.b, 0), 0);
    double total = 0;
    for (dBodyID body : {w.b->swingarm_body, w.b->rear_wheel_body, w.a->front_wheel_body, w.a->fork_lower_body}) {
        const dReal* f = dBodyGetForce(body);
        total += f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
    }
    EXPECT_GT(total, 0.0);
}

TEST(PairPass, OnlineOnlyFrontPartsOfTheRemoteRiderAreHit)
{
    pair_world w;
    // b right behind a, its front tyre against a's rear wheel. Online a's rear
    // wheel shape only tests the remote rider's front parts (no joint).
    rider_translate(w.b, 0, 0, 6.2f);
    set_speed(w.a, -8);
    set_speed(w.b, -12);
    const int hit = collide_rider_pair(w.a, w.b, 1);
    EXPECT_NE(hit & part_front, 0) << hit;
    // A test-only touch leaves no contact joint on b's front wheel.
    EXPECT_EQ(dBodyGetNumJoints(w.b->front_wheel_body), 1);  // its axle only
    // Rules still apply: b ran into a with its front.
    EXPECT_FLOAT_EQ(w.b->bump_timer, 256);
    EXPECT_FLOAT_EQ(w.a->bump_timer, -640);
    dJointGroupEmpty(ode_contacts);
}

TEST(ObjectPass, FastRiderBodyHitCrashes)
{
    pair_world w;
    // A post at the rider body's height, just in front of its sphere.
    auto post = fixtures::make_shape({{0, 0, 0, 1.0f, 0.5f, 10000, 1000}});
    const dReal* rp = dBodyGetPosition(w.a->rider_body);
    const float position[3] = {(float)rp[0], (float)rp[1], (float)rp[2] - 1.5f};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct {
        float speed;
        float bump;
        bool crashes;
    } cases[] = {{-25, 0, true}, {-15, 0, false}, {-25, -100, false}};
    for (const auto& c : cases) {
        rider_reset(w.a);
        w.a->bump_timer = c.bump;
        set_speed(w.a, c.speed);
        const int mask = collide_object_rider(w.a, post->get(), nullptr, position, identity);
        dJointGroupEmpty(ode_contacts);
        EXPECT_TRUE(mask & part_rider) << mask;
        EXPECT_EQ(w.a->crash_timer > 0, c.crashes) << c.speed << " " << c.bump;
    }
    // A moving object: the speed is relative to its body.
    rider_reset(w.a);
    set_speed(w.a, -25);
    dBodyID carrier = dBodyCreate(ode_world);
    dBodySetLinearVel(carrier, 0, 0, -20);
    collide_object_rider(w.a, post->get(), carrier, position, identity);
    dJointGroupEmpty(ode_contacts);
    EXPECT_EQ(w.a->crash_timer, 0);
    dBodyDestroy(carrier);
}

TEST(RaceOrder, SpeedComparatorAndLostTime)
{
    pair_world w;
    set_speed(w.a, -3);
    set_speed(w.b, 0);
    rider* list[2] = {w.b, w.a};
    heap_sort(list, 2, sizeof(rider*), compare_rider_speed);
    EXPECT_EQ(list[0], w.a);
    set_speed(w.a, 0);
    EXPECT_EQ(compare_rider_speed(&list[0], &list[1]), 0);

    // Leader a passed gates 0..3 at 128-tick intervals; b lags.
    auto log = [](rider* r, std::vector<int> ticks) {
        r->gate_log.count = 0;
        for (int t : ticks) grow_array_append(&r->gate_log, &t);
        r->gates_passed = r->gate_log.count;
    };
    race_session.rider_slots[0] = w.a;
    race_session.rider_slots[1] = w.b;
    race_session.order[0] = {0, 4, 512};
    race_session.order[1] = {1, 2, 0};
    race_session.order_count = 2;
    race_session.start_tick = 0;
    log(w.a, {128, 256, 384, 512});
    // Leader's time across gate 2: 128 ticks = 1 s; allowed 1.5 s + 10 s.
    log(w.b, {128, 256});
    sim_tick = 256 + 128 * 11;  // 11 s since b's gate 1: not yet 11.5
    EXPECT_EQ(rider_lost_time(w.b, 2), 0);
    sim_tick = 256 + 128 * 12;
    EXPECT_EQ(rider_lost_time(w.b, 2), 1);
    // b's earlier gates unknown: measured from the start tick.
    log(w.b, {-1, -1});
    race_session.start_tick = 1000;
    sim_tick = 1000 + 128 * 11;
    EXPECT_EQ(rider_lost_time(w.b, 2), 0);
    sim_tick = 1000 + 128 * 12;
    EXPECT_EQ(rider_lost_time(w.b, 2), 1);
    // No rider has passed more than g gates: 0.
    EXPECT_EQ(rider_lost_time(w.b, 4), 0);
    race_session = race_session_t{};
}

TEST(PairPass, RidersApartByTheirReachNeverTouch)
{
    pair_world w;
    // b moved past a along each axis in small steps, then a's rider thrown 8 ft
    // to the side: whenever the reach spheres say apart, the pair finds no touch;
    // far enough, they do say apart.
    struct {
        float dx, dy, dz;
        float thrown;  // a's rider body moved this far along x
    } directions[] = {{1, 0, 0, 0}, {0, 0, -1, 0}, {0.6f, 0.8f, 0, 0}, {1, 0, 0, 8}};
    for (const auto& d : directions) {
        if (d.thrown != 0) {
            const dReal* p = dBodyGetPosition(w.a->rider_body);
            dBodySetPosition(w.a->rider_body, p[0] + d.thrown, p[1], p[2]);
        }
        float moved = 0;
        bool touched = false, apart_seen = false;
        for (int step = 0; step < 200; step++, moved += 0.1f) {
            rider_translate(w.b, 0.1f * d.dx, 0.1f * d.dy, 0.1f * d.dz);
            double ca[3], cb[3];
            const double ra = collide_rider_reach(w.a, ca), rb = collide_rider_reach(w.b, cb);
            const int apart = collide_riders_apart(ca, ra, cb, rb);
            w.a->pair_hit_tick = w.b->pair_hit_tick = -1;
            const int hit = collide_rider_pair(w.a, w.b, 0) | collide_rider_pair(w.b, w.a, 0);
            dJointGroupEmpty(ode_contacts);
            if (apart) {
                EXPECT_EQ(hit, 0) << d.dx << " " << d.dy << " " << d.dz << " at " << moved;
            }
            touched = touched || hit;
            apart_seen = apart_seen || apart;
        }
        EXPECT_TRUE(touched) << d.dx << " " << d.dy << " " << d.dz;
        EXPECT_TRUE(apart_seen) << d.dx << " " << d.dy << " " << d.dz;
        rider_translate(w.b, -moved * d.dx, -moved * d.dy, -moved * d.dz);
    }
    // Thrown to the side, a's rider still reaches b well beyond a's bike.
    double ca[3];
    EXPECT_GT(collide_rider_reach(w.a, ca), 8);
}
