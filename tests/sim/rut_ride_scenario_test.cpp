// Ruts under a real bike: a bike ridden by the race tick round a loop on a
// terrain filled in memory, steered by a small pursuit controller, stopping
// now and then with its automatic dab, for 10,000 ticks at the command line's
// largest erode. The ground changes only along the wheels' path and only by
// what the consumed marks can dig and heap, and the metered detail computation
// catches up.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "resources/mathlib.h"
#include "shell/race.h"
#include "shell/settings.h"
#include "sim/body.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/rut.h"
#include "sim/steer.h"
#include "sim/world.h"
#include "support/terrain_fixture.h"
#include "terrain/height.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"

namespace {

constexpr float cell = 2;
constexpr float centre = 256, loop_radius = 80;
constexpr int ticks = 10000;
constexpr float erode = 100;
// Cruise on the loop, and a stop of `stop_ticks` every `lap_ticks`.
constexpr float cruise = 20;
constexpr int lap_ticks = 2500, stop_from = 2000, stop_ticks = 250;

float wrap(float a)
{
    while (a > pi_f) a -= 2 * pi_f;
    while (a < -pi_f) a += 2 * pi_f;
    return a;
}

// Heading of the bike (it points along its frame's -z): 0 along -z, growing
// toward -x.
float heading(const rider* r)
{
    const dReal* m = dBodyGetRotation(r->frame_body);
    return std::atan2((float)m[2], (float)m[10]);
}

float frame_speed(const rider* r)
{
    const dReal* v = dBodyGetLinearVel(r->frame_body);
    return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Puts the bike in its design pose on the loop at angle 0, facing -z (the loop's
// centre lies to its left).
void place(rider* r)
{
    const terrain* t = terrain_current;
    const bike_type& b = r->bike;
    const float x = centre + loop_radius, z = centre;
    float dy = -1e30f;
    for (const bike_wheel* w : {&b.front_wheel, &b.rear_wheel}) {
        const float bottom = w->centre[1] - w->major_radius - w->minor_radius;
        dy = std::fmax(dy, terrain_height_at(t, x + w->centre[0], z + w->centre[2]) - bottom);
    }
    rider_translate(r, x, dy, z);
}

// Controls of one tick: pursue a point 20 ft ahead on the loop, hold the
// cruising speed with the throttle, brake to a stop in the stop window.
void drive(rider* r, int n)
{
    const dReal* p = dBodyGetPosition(r->frame_body);
    const float px = (float)p[0], pz = (float)p[2];
    const float at = std::atan2(pz - centre, px - centre);
    const float ahead = at - 20 / loop_radius;
    const float tx = centre + loop_radius * std::cos(ahead), tz = centre + loop_radius * std::sin(ahead);
    const float want = std::atan2(-(tx - px), -(tz - pz));
    const float error = wrap(want - heading(r));
    // Steering asks for a lean: the lean that holds the loop at this speed,
    // corrected toward the pursued point (positive leans left, into the loop).
    const float v = frame_speed(r);
    const float lean = std::clamp(std::atan2(v * v, 32 * loop_radius) + 0.8f * error, -0.6f, 0.6f);
    const float most = steer_max_roll(v * v, r->max_dab_speed, r->roll_limit_angle);
    rider_set_steer(r, most > 0.01f ? std::clamp(-lean / most, -1.0f, 1.0f) : 0);

    const bool stopping = n % lap_ticks >= stop_from && n % lap_ticks < stop_from + stop_ticks;
    if (stopping) {
        rider_set_throttle(r, 0);
        rider_set_front_brake_input(r, 0.6f);
        rider_set_rear_brake_input(r, 0.6f);
    } else {
        rider_set_throttle(r, std::clamp((cruise - v) * 0.15f, 0.0f, 1.0f));
        rider_set_front_brake_input(r, v > cruise + 4 ? 0.3f : 0);
        rider_set_rear_brake_input(r, 0);
    }
}

TEST(RutRide, BikeRiddenRoundALoopRutsOnlyItsPath)
{
    ASSERT_EQ(sim_world_open(), 1);
    runtime_settings.erode = erode;
    terrain* t = testutil::make_terrain(7, cell, [](int, int) { return 0.0f; });
    const int S = t->samples;
    const std::vector<float> start(t->heights, t->heights + S * S);

    rider* r = rider_create(bike_types[0]->name, 0, "1", nullptr, nullptr, nullptr, nullptr);
    place(r);
    rider_set_auto_dab(r, 1);
    // The steering input asks for a lean rather than turning the bars.
    rider_set_direct_steering(r, 0);
    rider_set_gear(r, 0);
    rider_set_clutch(r, 1);
    race_session.rider_slots[0] = r;
    race_session.slot_kind[0] = slot_kind_local;

    // Samples a wheel's marks can reach: within the rut radius of a heap
    // that lies at most the displacement from a contact point.
    const tile_erosion& e = t->erosion[0];
    const float reach = e.radius + e.displacement;
    std::vector<char> on_path(S * S);
    auto mark_path = [&](float x, float z) {
        const int r0 = (int)std::ceil(reach / cell) + 1;
        const int ix = (int)std::lround(x / cell), iz = (int)std::lround(z / cell);
        for (int j = iz - r0; j <= iz + r0; j++)
            for (int i = ix - r0; i <= ix + r0; i++)
                if (i >= 0 && j >= 0 && i < S && j < S && std::hypot(i * cell - x, j * cell - z) <= reach + 0.01f)
                    on_path[i + j * S] = 1;
    };

    std::vector<rut_mark> consumed;
    int stopped_ticks = 0, dabbing_ticks = 0;
    float travelled = 0, worst_off = 0;
    float last_at = 0;
    for (int n = 0; n < ticks; n++) {
        drive(r, n);
        const int tail = r->rut_tail;
        race_tick();
        ASSERT_EQ(r->crash_timer, 0) << "crashed at tick " << n;
        const dReal* p = dBodyGetPosition(r->frame_body);
        ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) << n;
        for (int i = tail; i != r->rut_tail; i = (i + 1) % rut_ring_size) {
            const rut_mark& m = r->ruts[i];
            const float dx = m.x - (float)p[0], dz = m.z - (float)p[2];
            ASSERT_GE(dx * dx + dz * dz, 100) << "a mark went within 10 ft of the bike at tick " << n;
            consumed.push_back(m);
        }
        for (const wheel_contact& wc : r->wheel_contacts)
            if (wc.contact.depth > 0) mark_path(wc.contact.point[0], wc.contact.point[2]);
        if (n % 2 == 0) terrain_update_frame(t);

        const float at = std::atan2((float)p[2] - centre, (float)p[0] - centre);
        if (n > 0) travelled += std::fabs(wrap(at - last_at));
        last_at = at;
        const float off = std::hypot((float)p[0] - centre, (float)p[2] - centre) - loop_radius;
        if (n > 500) worst_off = std::fmax(worst_off, std::fabs(off));
        if (frame_speed(r) < 1) {
            stopped_ticks++;
            if (r->dab_level > 0.5f) dabbing_ticks++;
        }
    }

    // It rode round the loop, on it, and stood on a foot at its stops.
    EXPECT_GT(travelled, 2 * 2 * pi_f);
    EXPECT_LT(worst_off, 15);
    EXPECT_GT(stopped_ticks, 100);
    EXPECT_GT(dabbing_ticks, stopped_ticks / 2);
    ASSERT_GT(consumed.size(), 1000u);

    const float a = erode / 2048 * e.depth;
    std::vector<int> digs(S * S), heaps(S * S);
    for (const rut_mark& m : consumed) {
        const int r0 = (int)std::ceil(reach / cell) + 1;
        const int ix = (int)std::lround(m.x / cell), iz = (int)std::lround(m.z / cell);
        for (int j = iz - r0; j <= iz + r0; j++)
            for (int i = ix - r0; i <= ix + r0; i++) {
                if (i < 0 || j < 0 || i >= S || j >= S) continue;
                const float d = std::hypot(i * cell - m.x, j * cell - m.z);
                if (d <= e.radius) digs[i + j * S]++;
                if (d <= reach) heaps[i + j * S]++;
            }
    }
    int changed = 0;
    for (int i = 0; i < S * S; i++) {
        const float h = t->heights[i];
        ASSERT_TRUE(std::isfinite(h)) << i % S << ", " << i / S;
        const float slack = 1e-4f + 1e-6f * (float)(digs[i] + heaps[i]);
        ASSERT_GE(h, start[i] - digs[i] * a - slack) << i % S << ", " << i / S;
        ASSERT_LE(h, start[i] + heaps[i] * a + slack) << i % S << ", " << i / S;
        if (h != start[i]) {
            changed++;
            ASSERT_TRUE(on_path[i]) << "changed off the path at " << i % S << ", " << i / S;
        }
    }
    EXPECT_GT(changed, 200);

    // The detail computation catches up with the changed ground.
    ASSERT_NO_FATAL_FAILURE(testutil::expect_lod_catches_up(t));

    race_session = race_session_t{};
    rider_free(r);
    dJointGroupEmpty(ode_contacts);
    sim_world_close();
    terrain_free(terrain_current);
}

}  // namespace

namespace {

// The race tick's rut pass: nothing at all with erode 0, and never for a slot
// driven from outside, whose wheel contacts the tick leaves as they were.
TEST(RutRide, RaceTickMakesNoRutsWithErodeOffOrForOutsideRiders)
{
    ASSERT_EQ(sim_world_open(), 1);
    terrain* t = testutil::make_terrain(7, cell, [](int, int) { return 0.0f; });
    rider* local = rider_create(bike_types[0]->name, 0, "1", nullptr, nullptr, nullptr, nullptr);
    rider* outside = rider_create(bike_types[0]->name, 1, "2", nullptr, nullptr, nullptr, nullptr);
    place(local);
    place(outside);
    rider_translate(outside, -100, 0, 0);
    rider_set_gear(local, 0);
    rider_set_clutch(local, 1);
    rider_set_throttle(local, 0.6f);
    race_session.rider_slots[0] = local;
    race_session.slot_kind[0] = slot_kind_local;
    race_session.rider_slots[1] = outside;
    race_session.slot_kind[1] = slot_kind_remote;
    auto ride = [&](int ticks) {
        for (int n = 0; n < ticks; n++) {
            // A hard push under the outside rider's front tyre at speed.
            wheel_contact& wc = outside->wheel_contacts[0];
            wc.contact.depth = 0.1f;
            wc.contact.feedback.f1[0] = 300;
            wc.contact.feedback.f1[2] = 0;
            dBodySetLinearVel(wc.body, 0, 0, -30);
            race_tick();
        }
    };
    runtime_settings.erode = 0;
    ride(400);
    EXPECT_GT(frame_speed(local), 12);
    EXPECT_EQ(local->rut_head, 0);
    EXPECT_EQ(outside->rut_head, 0);
    EXPECT_EQ(t->modified, 0);

    runtime_settings.erode = erode;
    ride(400);
    EXPECT_GT(local->rut_head, 0);
    EXPECT_GT(local->rut_tail, 0);
    EXPECT_EQ(outside->rut_head, 0);
    EXPECT_EQ(t->modified, 1);

    race_session = race_session_t{};
    rider_free(local);
    rider_free(outside);
    dJointGroupEmpty(ode_contacts);
    sim_world_close();
    terrain_free(terrain_current);
}

}  // namespace
