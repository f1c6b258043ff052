// Rides of one bike built by rider_create through the race tick (ground pass,
// world step, physics step) on terrain filled in memory: a data folder with a
// one-sphere shape for every part, the bike placed and leaned, and small
// readings of its state.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "shell/race.h"
#include "sim/body.h"
#include "sim/collide.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"
#include "support/testutil.h"
#include "terrain/height.h"
#include "terrain/terrain.h"

namespace fixtures {

struct ride_test : world_test {
    testutil::temp_dir home, data;
    rider* r = nullptr;

    void SetUp() override
    {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("KV_HOME", data.path.c_str(), 1);
        write_one_sphere_shapes(data);
        world_test::SetUp();
        fill_flat(0, 2);
        r = rider_create("crf450(2013)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        race_session = race_session_t{};
        race_session.rider_slots[0] = r;
        race_session.slot_kind[0] = slot_kind_local;
        sim_tick = 0;
    }
    void TearDown() override
    {
        race_session = race_session_t{};
        dJointGroupEmpty(ode_contacts);
        rider_free(r);
        world_test::TearDown();
    }

    // Leans the design pose by `roll` about the line where its tyres meet the
    // ground (positive to the left), moves it to (x, z) and lifts it until it
    // just clears the ground, plus `drop` feet.
    void place(float x, float z, float roll = 0, float drop = 0)
    {
        if (roll != 0) rider_rotate(r, 0, 0, 1, roll);
        rider_translate(r, x, 0, z);
        for (int lifts = 0; collide_rider_ground(r) && lifts < 200; lifts++) {
            dJointGroupEmpty(ode_contacts);
            rider_translate(r, 0, 0.02f, 0);
        }
        dJointGroupEmpty(ode_contacts);
        if (drop != 0) rider_translate(r, 0, drop, 0);
    }
    // Gives every body the velocity (vx, vy, vz), and the crash test's
    // four-tick memory the rider's, as if it had been moving so for a while.
    void moving(float vx, float vy, float vz)
    {
        for (dBodyID b : rider_bodies(r).at)
            dBodySetLinearVel(b, vx, vy, vz);
        for (auto& v : r->velocity_ring) {
            v[0] = vx;
            v[1] = vy;
            v[2] = vz;
        }
    }
    float roll() const { return body_roll_angle(r->frame_body); }
    float speed(dBodyID b) const
    {
        const dReal* v = dBodyGetLinearVel(b);
        return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    // The bike's heading: the horizontal direction of its own -z axis.
    void forward(float out[2]) const
    {
        const dReal* m = dBodyGetRotation(r->frame_body);
        const float fx = -(float)m[2], fz = -(float)m[10];
        const float l = std::sqrt(fx * fx + fz * fz);
        out[0] = fx / l;
        out[1] = fz / l;
    }
    bool finite() const
    {
        for (dBodyID b : rider_bodies(r).at) {
            const dReal* p = dBodyGetPosition(b);
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return false;
        }
        return true;
    }
};

}  // namespace fixtures
