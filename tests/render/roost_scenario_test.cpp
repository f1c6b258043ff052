// A bike held on its front brake at full throttle spins its rear wheel on
// dirt through the race tick: the roost leaves behind the rear axle and flies
// rearward, stays within the pool, and all of it lands once the throttle shuts.
#include <gtest/gtest.h>

#include <cmath>

#include "render/particle.h"
#include "resources/mt.h"
#include "shell/settings.h"
#include "sim/start_setup.h"
#include "support/ride_fixture.h"
#include "terrain/terrain.h"

namespace {

struct roost_ride : fixtures::ride_test {
    int live() const
    {
        int n = 0;
        for (const particle* p = particle_live; p; p = p->next) n++;
        return n;
    }
};

TEST_F(roost_ride, ASpinningRearWheelThrowsDirtBehindItUntilTheThrottleShuts)
{
    // Dirt: the default track's spray line.
    roost_def& dirt = terrain_current->roost[0][0];
    terrain_roost_defaults(&dirt, 3);
    dirt.type = 1;
    dirt.count = 10;
    runtime_settings.roost_frequency = 1000;
    particle_reset();
    mt_seed(2024);
    place(256, 256);
    start_setup_apply(r);
    rider_set_front_brake(r, 0);  // antilock off: the front wheel locks and holds
    rider_set_gear(r, 0);
    rider_set_clutch(r, 1);
    rider_set_dab(r, 1);

    bool was_live[particle_count] = {};
    long born = 0, behind = 0, rearward = 0;
    for (int tick = 0; tick < 1280; tick++) {
        rider_set_front_brake_input(r, 1);
        rider_set_throttle(r, 1);
        race_tick();
        // The forward axis and the rear axle, after the tick.
        const dReal* m = dBodyGetRotation(r->frame_body);
        const float forward[3] = {-(float)m[2], -(float)m[6], -(float)m[10]};
        const dReal* axle = dBodyGetPosition(r->rear_wheel_body);
        bool now_live[particle_count] = {};
        for (const particle* p = particle_live; p; p = p->next) {
            const int k = (int)(p - particle_nodes);
            now_live[k] = true;
            if (was_live[k]) continue;
            born++;
            float along = 0, moving = 0;
            for (int i = 0; i < 3; i++) {
                along += (p->position[i] - (float)axle[i]) * forward[i];
                moving += p->velocity[i] * forward[i];
            }
            behind += along < 0;
            rearward += moving < 0;
        }
        std::copy(now_live, now_live + particle_count, was_live);
    }
    EXPECT_EQ(r->crash_count, 0);
    EXPECT_GT(born, 1000);
    EXPECT_GT(behind, born * 95 / 100);
    EXPECT_GT(rearward, born * 9 / 10);
    const int n = live();
    EXPECT_GE(n, 1);
    EXPECT_LE(n, particle_count);
    for (const particle* p = particle_live; p; p = p->next)
        for (int i = 0; i < 3; i++) {
            ASSERT_TRUE(std::isfinite(p->position[i]));
            ASSERT_TRUE(std::isfinite(p->velocity[i]));
        }

    // Throttle shut: the wheel stops and everything in the air comes down.
    for (int tick = 0; tick < 1280 && particle_live; tick++) {
        rider_set_front_brake_input(r, 1);
        rider_set_throttle(r, 0);
        race_tick();
    }
    EXPECT_EQ(particle_live, nullptr);
    int free_nodes = 0;
    for (const particle* p = particle_free; p; p = p->next) free_nodes++;
    EXPECT_EQ(free_nodes, particle_count);
}

}  // namespace
