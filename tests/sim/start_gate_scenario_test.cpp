// Rides over the shipped start gate lying flat after the drop, through the race
// tick: at 30, 45 and 60 ft/s, straight and at 20 degrees, in first and second
// gear with the automatic shifting on and off, throttle open. The gate is a
// bump a wheel rolls over: the bike's pitch and roll stay within what the same
// ride gives on plain ground plus a small margin, and nobody crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "resources/mathlib.h"
#include "shell/race.h"
#include "sim/body.h"
#include "sim/collide.h"
#include "sim/controls.h"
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

// Where the gate's hinge lies (the plate reaches 2.8 ft back along +z and
// 1.3 ft to either side); the bike comes from +z, so it meets the plate's
// free edge (2.8 ft behind the hinge) first, as it does leaving the grid.
constexpr float gate_x = 256, gate_z = 440;
// The run starts a second's ride before the middle of the plate, so the bike
// meets the gate settled under the open throttle, and lasts two seconds.
constexpr float run_up_seconds = 1;
constexpr int ride_ticks = 128 * 2;
// How much more pitch and roll the gate may give than plain ground (radians).
constexpr float margin = 0.05f;

struct Gate : shipped_world_test {
    rider* r = nullptr;

    void TearDown() override
    {
        rider_free(r);
        r = nullptr;
        shipped_world_test::TearDown();
    }

    void add_gate() { add_statue("@startgate.shp", gate_x, gate_z, 0.0f); }

    struct figures {
        float pitch, roll;  // the largest, radians
        bool crashed;
        bool crossed;  // the bike passed over the plate
    };

    // The game's starting setup, heading `angle` off straight over the gate,
    // moving at `speed` with the wheels rolling, throttle open.
    figures ride(float speed, float angle, int gear, int auto_shift)
    {
        r = rider_create("crf450(2013)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(r, nullptr);
        if (!r) return {};
        start_setup_apply(r);
        rider_set_gear(r, gear - 1);
        rider_set_auto_shift(r, auto_shift);
        race_session.rider_slots[0] = r;
        race_session.slot_kind[0] = slot_kind_local;
        // Along the heading the bike points at (-sin a, -cos a).
        const float dx = -std::sin(angle), dz = -std::cos(angle);
        rider_rotate(r, 0, 1, 0, angle);
        const float run_up = run_up_seconds * speed;
        rider_translate(r, gate_x - dx * run_up, 0, gate_z + 1.4f - dz * run_up);
        for (int lifts = 0; collide_rider_ground(r) && lifts < 200; lifts++) {
            dJointGroupEmpty(ode_contacts);
            rider_translate(r, 0, 0.02f, 0);
        }
        dJointGroupEmpty(ode_contacts);
        for (dBodyID b : rider_bodies(r).at)
            dBodySetLinearVel(b, dx * speed, 0, dz * speed);
        for (auto& v : r->velocity_ring) {
            v[0] = dx * speed;
            v[1] = 0;
            v[2] = dz * speed;
        }
        const bike_wheel* wheels[2] = {&r->bike.front_wheel, &r->bike.rear_wheel};
        const dBodyID bodies[2] = {r->front_wheel_body, r->rear_wheel_body};
        for (int i = 0; i < 2; i++) {
            const float spin = -speed / (wheels[i]->major_radius + wheels[i]->minor_radius);
            // About the wheel's own axle: the bike's x axis.
            dBodySetAngularVel(bodies[i], spin * std::cos(angle), 0, -spin * std::sin(angle));
        }
        rider_controls c{};
        c.throttle = 1;
        c.clutch = 1;
        figures f{0, 0, false, false};
        const float plate_middle = gate_z + 1.4f;
        for (int tick = 0; tick < ride_ticks; tick++) {
            controls_apply(r, c);
            race_tick();
            const dReal* m = dBodyGetRotation(r->frame_body);
            const double fy = -m[6];
            f.pitch = std::max(f.pitch, (float)std::fabs(std::asin(std::clamp(fy, -1.0, 1.0))));
            f.roll = std::max(f.roll, std::fabs(body_roll_angle(r->frame_body)));
            f.crashed = f.crashed || r->crash_timer > 0;
            const dReal* p = dBodyGetPosition(r->frame_body);
            if (!f.crossed && p[2] < plate_middle) f.crossed = std::fabs(p[0] - gate_x) < 1.3;
        }
        return f;
    }
};

TEST_F(Gate, TheFlatGateRidesLikePlainGround)
{
    for (float speed : {30.0f, 45.0f, 60.0f})
        for (float degrees : {0.0f, 20.0f})
            for (int gear : {1, 2})
                for (int auto_shift : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << speed << " ft/s, " << degrees << " degrees, gear " << gear
                                                    << ", auto shift " << auto_shift);
                    const float angle = degrees * pi_f / 180.0f;
                    const figures plain = ride(speed, angle, gear, auto_shift);
                    TearDown();
                    SetUp();
                    add_gate();
                    const figures gate = ride(speed, angle, gear, auto_shift);
                    TearDown();
                    SetUp();
                    std::printf("%2.0f ft/s %2.0f deg gear %d auto %d: pitch %.3f (plain %.3f) roll %.3f (plain %.3f)%s\n",
                                speed, degrees, gear, auto_shift, gate.pitch, plain.pitch, gate.roll, plain.roll,
                                gate.crashed ? " CRASH" : "");
                    EXPECT_FALSE(plain.crashed);
                    EXPECT_TRUE(gate.crossed) << "the ride missed the gate";
                    EXPECT_FALSE(gate.crashed);
                    EXPECT_LE(gate.pitch, plain.pitch + margin);
                    EXPECT_LE(gate.roll, plain.roll + margin);
                }
}

}  // namespace
