// A long ride's ruts on a terrain filled in memory: wheels driven round a loop
// by the test itself (positions, speeds and ground forces given each tick, with
// a stop every lap) for 10,000 ticks at the command line's largest erode. The
// ground may change only along the wheels' path and only by what the consumed
// marks can dig and heap, no mark goes while the bike is within 10 ft of it,
// and the metered detail computation catches up afterwards.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "shell/settings.h"
#include "sim/rider.h"
#include "sim/rut.h"
#include "sim/world.h"
#include "support/terrain_fixture.h"
#include "terrain/height.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"

namespace {

constexpr float centre = 128, loop_radius = 50;
constexpr float half_wheelbase = 2.3f;
constexpr int ticks = 10000;
constexpr float erode = 100;

float hills(int i, int j) { return 20 + 2 * std::sin(i * 0.07f) * std::cos(j * 0.05f); }

// Speed along the loop at tick n: 25 ft/s, with a stop of 150 ticks every 850.
float speed_at(int n) { return n % 850 < 700 ? 25.0f : 0.0f; }

TEST(RutSoak, LoopRideChangesOnlyItsPathWithinWhatItsMarksCanMove)
{
    ASSERT_EQ(sim_world_open(), 1);
    runtime_settings.erode = erode;
    terrain* t = testutil::make_terrain(7, 1, hills);
    const int S = t->samples;
    const std::vector<float> start(t->heights, t->heights + S * S);

    std::unique_ptr<rider> owner(new rider());
    rider* r = owner.get();
    r->frame_body = dBodyCreate(ode_world);
    r->front_wheel_body = dBodyCreate(ode_world);
    r->rear_wheel_body = dBodyCreate(ode_world);
    r->wheel_contacts[0].body = r->front_wheel_body;
    r->wheel_contacts[1].body = r->rear_wheel_body;

    std::vector<rut_mark> consumed;
    float angle = 0;
    for (int n = 0; n < ticks; n++) {
        const float v = speed_at(n);
        angle += v / loop_radius * (float)sim_dt;
        // Riding anticlockwise seen from above: heading along the tangent.
        const float px = centre + loop_radius * std::cos(angle), pz = centre + loop_radius * std::sin(angle);
        const float hx = -std::sin(angle), hz = std::cos(angle);
        dBodySetPosition(r->frame_body, px, hills(0, 0), pz);
        for (int w = 0; w < 2; w++) {
            wheel_contact& wc = r->wheel_contacts[w];
            const float s = w == 0 ? half_wheelbase : -half_wheelbase;
            const float x = px + s * hx, z = pz + s * hz;
            dBodySetPosition(wc.body, x, terrain_height_at(t, x, z) + 1, z);
            dBodySetLinearVel(wc.body, v * hx, 0, v * hz);
            wc.contact.point[0] = x;
            wc.contact.point[1] = terrain_height_at(t, x, z);
            wc.contact.point[2] = z;
            wc.contact.depth = 0.05f;
            // Cornering force toward the loop's centre, swelling and fading
            // through the lap (below `lower` part of the time), and on the
            // rear wheel the drive along the heading.
            const float side = 40 + 120 * std::fabs(std::sin(n * 0.004f));
            const float drive = w == 1 ? 60 * std::sin(n * 0.01f) : 0;
            wc.contact.feedback.f1[0] = -side * std::cos(angle) + drive * hx;
            wc.contact.feedback.f1[1] = 300;
            wc.contact.feedback.f1[2] = -side * std::sin(angle) + drive * hz;
        }
        const int tail = r->rut_tail;
        rut_deform_terrain(r);
        for (int i = tail; i != r->rut_tail; i = (i + 1) % rut_ring_size) {
            const rut_mark& m = r->ruts[i];
            const float dx = m.x - px, dz = m.z - pz;
            ASSERT_GE(dx * dx + dz * dz, 100) << "a mark went within 10 ft of the bike at tick " << n;
            consumed.push_back(m);
        }
        // The frame upkeep of a game running at half the tick rate.
        if (n % 2 == 0) terrain_lod_compute(t, terrain_lod_frame_budget);
    }
    ASSERT_GT(consumed.size(), 5000u);

    // Per sample, how many consumed marks could have dug it (within their
    // radius) and heaped it (within the radius of a heap at most the
    // displacement away).
    const tile_erosion& e = t->erosion[0];
    const float a = erode / 2048 * e.depth;
    std::vector<int> digs(S * S), heaps(S * S);
    const float reach = e.radius + e.displacement;
    for (const rut_mark& m : consumed) {
        for (int z = (int)std::floor(m.z - reach); z <= (int)std::ceil(m.z + reach); z++)
            for (int x = (int)std::floor(m.x - reach); x <= (int)std::ceil(m.x + reach); x++) {
                if (x < 0 || z < 0 || x >= S || z >= S) continue;
                const float d = std::hypot(x - m.x, z - m.z);
                if (d <= e.radius) digs[x + z * S]++;
                if (d <= reach) heaps[x + z * S]++;
            }
    }
    int changed = 0;
    for (int z = 0; z < S; z++)
        for (int x = 0; x < S; x++) {
            const int i = x + z * S;
            const float h = t->heights[i];
            ASSERT_TRUE(std::isfinite(h)) << x << ", " << z;
            const float slack = 1e-4f + 1e-6f * (float)(digs[i] + heaps[i]);
            ASSERT_GE(h, start[i] - digs[i] * a - slack) << x << ", " << z;
            ASSERT_LE(h, start[i] + heaps[i] * a + slack) << x << ", " << z;
            if (h != start[i]) {
                changed++;
                // Along the path: within the reach of the loop the wheels ran on.
                const float off = std::fabs(std::hypot(x - centre, z - centre) - loop_radius);
                ASSERT_LE(off, reach + 0.1f) << x << ", " << z;
            }
        }
    EXPECT_GT(changed, 1000);
    EXPECT_GE(t->max_height, *std::max_element(t->heights, t->heights + S * S));
    EXPECT_LE(t->min_height, *std::min_element(t->heights, t->heights + S * S));
    EXPECT_LT((r->rut_head - r->rut_tail + rut_ring_size) % rut_ring_size, rut_ring_size - 1);

    // The detail computation catches up with the changed ground.
    ASSERT_NO_FATAL_FAILURE(testutil::expect_lod_catches_up(t));

    sim_world_close();
    terrain_free(terrain_current);
}

}  // namespace
