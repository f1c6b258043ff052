// Ruts under real bikes driven by the race tick on a terrain filled in memory.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>

#include "shell/race.h"
#include "shell/settings.h"
#include "shell/sim_world.h"
#include "sim/rider.h"
#include "support/terrain_fixture.h"
#include "terrain/height.h"
#include "terrain/terrain.h"

namespace {

constexpr float cell = 2;
constexpr float centre = 256, loop_radius = 80;
constexpr float erode = 100;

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
    rider_slots[0] = local;
    slot_kind[0] = 0;
    rider_slots[1] = outside;
    slot_kind[1] = 1;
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

    rider_slots[0] = rider_slots[1] = nullptr;
    rider_free(local);
    rider_free(outside);
    dJointGroupEmpty(ode_contacts);
    sim_world_close();
    terrain_free(terrain_current);
}

}  // namespace
