// The frame record the scene draws: the riders' fade offline and online, each
// slot's rider and drawing mode with the window's size, and the services the
// start-up connects.
#include <gtest/gtest.h>

#include <ode/ode.h>

#include <memory>
#include <vector>

#include "net/net.h"
#include "render/scene.h"
#include "render/view.h"
#include "shell/frame.h"
#include "shell/main_loop.h"
#include "shell/race.h"
#include "shell/settings.h"
#include "sim/rider.h"
#include "sim/world.h"

// ---- riders' fade -----------------------------------------------------------------

namespace {

// Riders made of a frame body only, standing where the test puts them.
struct lineup {
    std::vector<std::unique_ptr<rider>> riders;
    lineup()
    {
        if (!ode_world) sim_world_open();
        race_session = race_session_t{};
    }
    ~lineup()
    {
        for (auto& r : riders) {
            dBodyDestroy(r->frame_body);
            grow_array_free(&r->gate_log);
        }
        race_session = race_session_t{};
        net_connection = net_connection_t{};
    }
    rider* put(int slot, int kind, float x, std::vector<int> gate_ticks = {})
    {
        riders.emplace_back(new rider());
        rider* r = riders.back().get();
        r->frame_body = dBodyCreate(ode_world);
        dBodySetPosition(r->frame_body, x, 1, 0);
        grow_array_init(&r->gate_log, sizeof(int32_t));
        for (int32_t t : gate_ticks) grow_array_append(&r->gate_log, &t);
        r->gates_passed = (int32_t)gate_ticks.size();
        race_session.rider_slots[slot] = r;
        race_session.slot_kind[slot] = kind;
        return r;
    }
};

}  // namespace

TEST(FrameFade, OfflineGhostsFadeNearTheLocalRider)
{
    lineup l;
    net_connection.socket = -1;
    l.put(3, 2, 0);     // a robot before the local rider: not the reference
    l.put(5, 0, 100);   // L, the local rider
    l.put(9, 0, 0);     // a second local slot: L is the lowest
    l.put(10, 1, 104);  // within D/2
    l.put(11, 1, 107.5f);  // three quarters of D
    l.put(12, 1, 110);  // at D
    l.put(13, 1, 130);  // beyond
    float alpha[rider_slot_count];
    const struct {
        double distance;
        float want[4];
    } cases[] = {
        {10, {0, 0.5f, 1, 1}},
        {40, {0, 0, 0, 0.5f}},
        {0, {1, 1, 1, 1}},  // no fade distance: every ghost opaque
    };
    for (const auto& c : cases) {
        opt_ghost_fade_distance.value = c.distance;
        frame_fade_alphas(alpha);
        for (int k = 0; k < 4; k++) EXPECT_NEAR(alpha[10 + k], c.want[k], 1e-5) << c.distance << " slot " << 10 + k;
        for (int s : {3, 5, 9, 0}) EXPECT_EQ(alpha[s], 1.0f);
    }
    // Without a local rider nobody fades.
    race_session.rider_slots[5] = race_session.rider_slots[9] = nullptr;
    opt_ghost_fade_distance.value = 10;
    frame_fade_alphas(alpha);
    EXPECT_EQ(alpha[10], 1.0f);
}

TEST(FrameFade, OnlineSpectatorsAndRacers)
{
    lineup l;
    net_connection.socket = 4;
    // A spectator sees only the watched one of the local slots.
    net_connection.own_start_gate = net_spectator_gate;
    net_connection.own_slot = rider_slot_count;
    l.put(0, 0, 0);
    l.put(1, 0, 0);
    l.put(2, 1, 0);
    race_session.watched_slot = 1;
    float alpha[rider_slot_count];
    frame_fade_alphas(alpha);
    EXPECT_EQ(alpha[0], 0.0f);
    EXPECT_EQ(alpha[1], 1.0f);
    EXPECT_EQ(alpha[2], 1.0f) << "no own rider: remote riders are seen";

    // A racer: remote riders off the course, or silent for 1 s, are hidden.
    net_connection.own_start_gate = 3;
    net_connection.own_slot = 0;
    race_session.rider_slots[1] = nullptr;
    l.put(5, 1, 0, {1000, 1100, 1200});  // on course
    l.put(6, 1, 0, {});                  // no gate passed
    l.put(7, 1, 0, {1000, 1100, 1200});  // silent
    race_session.rider_slots[0] = l.put(0, 0, 0, {1000, 1100, 1200});
    race_session.start_tick = 1000;
    sim_tick = 5000;
    for (int s : {2, 5, 6}) net_slot_tables[s].last_state_tick = sim_tick - 10;
    net_slot_tables[7].last_state_tick = sim_tick - 128;
    race_session.order_count = 2;
    race_session.order[0] = {0, 3, 1200};
    race_session.order[1] = {5, 3, 1200};
    frame_fade_alphas(alpha);
    EXPECT_EQ(alpha[0], 1.0f);
    EXPECT_EQ(alpha[5], 1.0f);
    EXPECT_EQ(alpha[6], 0.0f);
    EXPECT_EQ(alpha[7], 0.0f);
    // Alone in the race order, only the silent one is hidden.
    race_session.order_count = 1;
    frame_fade_alphas(alpha);
    EXPECT_EQ(alpha[6], 1.0f);
    EXPECT_EQ(alpha[7], 0.0f);
}

TEST(FrameFill, EverySlotWithItsRiderAlphaAndModeAndTheWindowSize)
{
    lineup l;
    net_connection.socket = -1;
    opt_ghost_fade_distance.value = 40;
    l.put(0, 0, 0);    // the local rider
    l.put(2, 1, 10);   // a ghost within D/2: alpha 0
    l.put(3, 2, 500);  // a robot
    window_state.size[0] = 640;
    window_state.size[1] = 480;
    const struct {
        int first_person, hide_rider;
        int modes[4];
    } cases[] = {
        {-1, 0, {0, 0, 0, 0}},
        {0, 0, {2, 0, 0, 0}},
        {0, 1, {1, 0, 0, 0}},
        {3, 0, {0, 0, 0, 2}},
    };
    for (const auto& c : cases) {
        opt_hide_rider.index = c.hide_rider;
        scene_frame_record frame{};
        frame_fill(&frame, c.first_person);
        EXPECT_EQ(frame.window_size[0], 640);
        EXPECT_EQ(frame.window_size[1], 480);
        for (int s = 0; s < 4; s++) {
            EXPECT_EQ(frame.riders[s].r, race_session.rider_slots[s]) << s;
            EXPECT_EQ(frame.riders[s].mode, c.modes[s]) << c.first_person << " slot " << s;
        }
        EXPECT_EQ(frame.riders[2].alpha, 0.0f);
        EXPECT_EQ(frame.riders[0].alpha, 1.0f);
        EXPECT_EQ(frame.riders[3].alpha, 1.0f);
    }
    opt_hide_rider.index = 0;
}

TEST(FrameConnect, FillsEveryServiceOfTheSceneAndTheViews)
{
    // Absent until the start-up connects them: the scene then skips each call.
    EXPECT_EQ(scene_services.debug_lines, nullptr);
    EXPECT_EQ(scene_services.slot_heard, nullptr);
    EXPECT_EQ(view_services.fill_rect, nullptr);
    frame_connect();
    EXPECT_NE(scene_services.debug_lines, nullptr);
    EXPECT_NE(scene_services.debug_path, nullptr);
    EXPECT_NE(scene_services.keyframe_camera, nullptr);
    EXPECT_NE(scene_services.slot_heard, nullptr);
    EXPECT_NE(view_services.begin_text, nullptr);
    EXPECT_NE(view_services.end_text, nullptr);
    EXPECT_NE(view_services.fill_rect, nullptr);
}
