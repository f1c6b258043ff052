// Rides that once made the rigid-body solver give up ("LCP internal error"),
// dropping every joint and contact force of the step: a bike dropped from 10 ft
// with the rider's foot down all the way, and forty bikes of every kind ridden
// with random controls over rolling ground. The log must stay free of the
// error, and the dropped bike must land on its tyres instead of sinking into
// the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "shell/race.h"
#include "sim/collide.h"
#include "sim/controls.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/start_setup.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"
#include "support/testutil.h"
#include "terrain/height.h"

using namespace fixtures;

namespace {

constexpr int ticks_per_second = 128;

struct Solver : world_test {
    testutil::temp_dir home, logs;
    std::string log_path = logs / "log.txt";
    int count = 0;

    void SetUp() override
    {
        testutil::use_generated_data(home.path);
        setenv("VORL_LOGFILE", log_path.c_str(), 1);
        world_test::SetUp();
        sim_tick = 0;
        race_session = race_session_t{};
    }
    void TearDown() override
    {
        for (int i = 0; i < count; i++) rider_free(race_session.rider_slots[i]);
        race_session = race_session_t{};
        dJointGroupEmpty(ode_contacts);
        world_test::TearDown();
    }

    // A bike of the given kind with the start-up setup, at (x, z) facing -z,
    // lifted until it just clears the ground, then by `drop` feet more.
    rider* add(const char* bike, float x, float z, float drop)
    {
        rider* r = rider_create(bike, count, "1", nullptr, nullptr, nullptr, nullptr);
        start_setup_apply(r);
        rider_translate(r, x, terrain_height_at(terrain_current, x, z), z);
        for (int lifts = 0; collide_rider_ground(r) && lifts < 400; lifts++) {
            dJointGroupEmpty(ode_contacts);
            rider_translate(r, 0, 0.125f, 0);
        }
        dJointGroupEmpty(ode_contacts);
        rider_translate(r, 0, drop, 0);
        race_session.rider_slots[count] = r;
        race_session.slot_kind[count] = slot_kind_local;
        count++;
        return r;
    }

    int solver_errors() const
    {
        int errors = 0;
        const std::string log = testutil::read_file(log_path);
        for (size_t at = log.find("LCP internal error"); at != std::string::npos;
             at = log.find("LCP internal error", at + 1))
            errors++;
        return errors;
    }
};

// How far the tyre's section reaches into the ground at the point under its
// centre (0 when it clears it).
float tyre_sink(const wheel_contact& wc)
{
    const dReal* c = dBodyGetPosition(wc.body);
    const float ground = terrain_height_at(terrain_current, (float)c[0], (float)c[2]);
    const float lowest = (float)c[1] - wc.major_radius - wc.minor_radius;
    return std::fmax(0.0f, ground - lowest);
}

}  // namespace

TEST_F(Solver, ADabbingDropLandsOnItsTyres)
{
    fill_flat(0, 2);
    rider* r = add("crf450(2013)", 256, 400, 10);
    float deepest = 0;
    bool landed = false;
    for (int tick = 0; tick < 3 * ticks_per_second; tick++) {
        rider_set_dab(r, 1);
        race_tick();
        for (const wheel_contact& wc : r->wheel_contacts) {
            deepest = std::fmax(deepest, tyre_sink(wc));
            landed = landed || wc.contact.depth > 0;
        }
    }
    EXPECT_TRUE(landed);
    EXPECT_EQ(solver_errors(), 0);
    // At most squashed flat: never deeper than the tyre's section.
    for (const wheel_contact& wc : r->wheel_contacts) EXPECT_LE(deepest, wc.minor_radius);
    EXPECT_EQ(r->crash_timer, 0);
}

TEST_F(Solver, FortyBikesWithRandomControls)
{
    // Rolling ground, so that bikes leave it and land again.
    fill_terrain(2, [](float x, float z) { return 1.5f * std::sin(x / 9) * std::sin(z / 11) + 0.02f * z; });
    std::mt19937 random(27);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    constexpr int bikes = 40;
    for (int i = 0; i < bikes; i++) add(bike_types[random() % bike_type_count]->name, 100 + 8.0f * i, 420, 1);

    // Each bike holds a set of controls for a random time, then draws new ones.
    struct {
        rider_controls c;
        int until;
    } held[bikes] = {};
#if defined(__SANITIZE_ADDRESS__)
    const int seconds = 20;  // under the sanitizers a whole minute takes too long
#else
    const int seconds = 60;
#endif
    for (int tick = 0; tick < seconds * ticks_per_second; tick++) {
        for (int i = 0; i < bikes; i++) {
            rider_controls& c = held[i].c;
            if (tick >= held[i].until) {
                c.throttle = uniform(0, 1);
                c.front_brake = uniform(0, 1) < 0.2f ? uniform(0, 1) : 0;
                c.rear_brake = uniform(0, 1) < 0.2f ? uniform(0, 1) : 0;
                c.steer = uniform(-1, 1);
                const float dabs[] = {0, 0, 0.25f, 0.5f, 1};
                c.dab = dabs[random() % 5];
                c.lean = uniform(-1, 1);
                c.clutch = uniform(0, 1) < 0.9f ? 1 : 0;
                held[i].until = tick + (int)uniform(32, 256);
            }
            controls_apply(race_session.rider_slots[i], c);
        }
        race_tick();
    }
    EXPECT_EQ(solver_errors(), 0);
}
