// Rides through the race tick against a track statue and against another bike:
// a rider whose body strikes a banner frame fast crashes and a slow one does
// not; two bikes side by side push apart without passing through each other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "shell/race.h"
#include "sim/object_grid.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/start_setup.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"
#include "support/testutil.h"
#include "terrain/height.h"
#include "track/objects.h"
#include "track/shape.h"
#include "track/track.h"

using namespace fixtures;

namespace {

struct Ride : shipped_world_test {
    rider* riders[2] = {nullptr, nullptr};

    void TearDown() override
    {
        for (rider* r : riders) rider_free(r);
        shipped_world_test::TearDown();
    }

    // A bike with the game's starting stability setup at (x, z), facing -z and
    // moving at speed along it.
    rider* add(int slot, float x, float z, float speed)
    {
        rider* r = rider_create("crf450(2013)", slot, "7", nullptr, nullptr, nullptr, nullptr);
        start_setup_apply(r);
        rider_set_clutch(r, 0);  // coasting: the engine does not brake the bike
        rider_translate(r, x, 0, z);
        for (dBodyID b : rider_bodies(r).at)
            dBodySetLinearVel(b, 0, 0, -speed);
        const bike_wheel* wheels[2] = {&r->bike.front_wheel, &r->bike.rear_wheel};
        const dBodyID bodies[2] = {r->front_wheel_body, r->rear_wheel_body};
        for (int i = 0; i < 2; i++)
            dBodySetAngularVel(bodies[i], -speed / (wheels[i]->major_radius + wheels[i]->minor_radius), 0, 0);
        riders[slot] = r;
        race_session.rider_slots[slot] = r;
        race_session.slot_kind[slot] = slot_kind_local;
        return r;
    }

    float x_of(const rider* r) { return (float)dBodyGetPosition(r->frame_body)[0]; }
    float z_of(const rider* r) { return (float)dBodyGetPosition(r->frame_body)[2]; }
};

TEST_F(Ride, RiderBodyIntoABannerFrameCrashesOnlyWhenFast)
{
    struct {
        float speed;
        bool crashes;
    } cases[] = {{26.0f, true}, {12.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        add_banner(256, 460);
        rider* r = add(0, 256, 480, c.speed);
        const track_statue* banner = grow_array_at<track_statue>(&track_statue_list, 0);
        bool crashed = false;
        for (int tick = 0; tick < 128 * 4; tick++) {
            race_tick();
            crashed = crashed || r->crash_timer > 0;
        }
        EXPECT_NE(banner->collision_tick, -1);  // the rider reached the banner
        EXPECT_EQ(crashed, c.crashes);
        // Without a crash the rider stays on the bike: it ducks under the banner.
        if (!c.crashes) {
            EXPECT_EQ(r->crash_timer, 0);
        }
        TearDown();
        riders[0] = nullptr;
        SetUp();
    }
}

TEST_F(Ride, TwoBikesSideBySidePushApart)
{
    // Bars overlapping: b 1.5 ft to a's right, both at 20 ft/s.
    rider* a = add(0, 256, 480, 20);
    rider* b = add(1, 257.5f, 480, 20);
    float least = 1e9f;
    for (int tick = 0; tick < 128 * 2; tick++) {
        race_tick();
        const float apart = x_of(b) - x_of(a);
        least = std::min(least, apart);
        ASSERT_GT(apart, 0.0f) << "passed through at tick " << tick;
    }
    // They moved apart from their start 1.5 ft and never came much closer.
    EXPECT_GT(x_of(b) - x_of(a), 1.6f);
    EXPECT_GT(least, 1.0f);
    // Both kept going.
    EXPECT_LT(z_of(a), 480.0f - 20.0f);
    EXPECT_LT(z_of(b), 480.0f - 20.0f);
}

}  // namespace
