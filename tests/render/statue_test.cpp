// The gate marks without GL: which timing gate each spoiled rider must pass
// next, through the lap wrap and uncounted gates, online staleness, and the
// gate flaggers' pictures that follow the marks.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "net/net.h"
#include "render/statue.h"
#include "shell/frame.h"
#include "shell/race.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/flaggers.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

// Each test lists riders in race_session, runs scene_update_gate_flags once per case, and then
// reads back the mark on each gate and the texture on each flagger's billboard. The fixture builds
// the track lists by hand before each test and frees them afterwards, because these lists, the
// race session and the net connection are globals shared between tests. Only numbers are compared,
// so the two pictures just have to differ from each other.
constexpr int idle = 11, active = 22;

// Four gates; the first lap passes 1, 2 (uncounted) and 3, every later lap 0 to 3.
// Flagger 0 watches gate 2, flagger 1 gates 0 and 3, flagger 2 none.
class GateMarks : public ::testing::Test {
protected:
    // Owns the riders for the whole test, since race_session holds plain pointers to them.
    // TearDown clears the session before this vector is destroyed.
    std::vector<std::unique_ptr<rider>> riders;
    void SetUp() override
    {
        grow_array_init(&track_checkpoint_list, sizeof(track_checkpoint));
        for (int g = 0; g < 4; g++) grow_array_append(&track_checkpoint_list, nullptr);
        grow_array_init(&track_lap_sequence, sizeof(int));
        // Three first-lap entries, then four for every later lap. A count beyond the seven entries
        // has to wrap within the last four. The flag added to 2 must be taken off again to get the
        // gate's index.
        for (int e : {1, 2 + track_uncounted_gate, 3, 0, 1, 2, 3}) grow_array_append(&track_lap_sequence, &e);
        track_first_lap_length = 3;
        track_lap_length = 4;
        grow_array_init(&track_billboard_list, sizeof(track_billboard));
        grow_array_init(&track_flagger_list, sizeof(track_flagger));
        // -1 is an empty place. Flagger 1 has them before and between its gates, so a search that
        // stopped at the first -1 would miss gates 0 and 3.
        const int watched[3][4] = {{2, -1, -1, -1}, {-1, 0, -1, 3}, {-1, -1, -1, -1}};
        for (int f = 0; f < 3; f++) {
            grow_array_append(&track_billboard_list, nullptr);
            track_flagger flagger{f, idle, active, {}};
            for (int c = 0; c < 4; c++) flagger.checkpoints[c] = watched[f][c];
            grow_array_append(&track_flagger_list, &flagger);
        }
        net_connection = net_connection_t{};
        // A fixed present, from which the online test counts back the age of each rider's last
        // state.
        sim_tick = 1000;
        frame_connect();
    }
    void TearDown() override
    {
        race_session = race_session_t{};
        net_connection = net_connection_t{};
        grow_array_free(&track_checkpoint_list);
        grow_array_free(&track_lap_sequence);
        grow_array_free(&track_billboard_list);
        grow_array_free(&track_flagger_list);
        track_first_lap_length = track_lap_length = 0;
    }
    // A rider in `slot` placed next in the race order.
    rider* place(int slot, int gates_passed, bool spoiled, bool finished = false)
    {
        riders.emplace_back(new rider());
        rider* r = riders.back().get();
        r->spoiled = spoiled;
        r->finished = finished;
        race_session.rider_slots[slot] = r;
        // Appends to the order, so a test sets order_count back to 0 to start a new one. Riders
        // placed earlier stay in their slots but are no longer listed.
        race_session.order[race_session.order_count++] = {slot, gates_passed, 0};
        return r;
    }
    std::vector<int> marked()
    {
        std::vector<int> out;
        for (int g = 0; g < 4; g++) out.push_back(grow_array_at<track_checkpoint>(&track_checkpoint_list, g)->marked);
        return out;
    }
    std::vector<int> pictures()
    {
        std::vector<int> out;
        for (int f = 0; f < 3; f++) out.push_back(grow_array_at<track_billboard>(&track_billboard_list, f)->texture);
        return out;
    }
};

}  // namespace

TEST_F(GateMarks, SpoiledRidersMarkTheGateTheyMustPassNext)
{
    // Worked example for 3 + 4 + 3 = 10 gates passed: less the 3 of the first lap leaves 7, and 7
    // % 4 = 3 is the last entry of the later lap, gate 3.
    const struct {
        const char* what;
        int gates_passed;
        bool spoiled, finished;
        std::vector<int> marked;
    } cases[] = {
        {"at the start: the first lap's first gate", 0, true, false, {0, 1, 0, 0}},
        {"before an uncounted gate: the gate itself", 1, true, false, {0, 0, 1, 0}},
        {"the first later lap", 3, true, false, {1, 0, 0, 0}},
        {"past the first lap: the later lap by the wrap", 3 + 4 + 3, true, false, {0, 0, 0, 1}},
        {"riding cleanly", 2, false, false, {0, 0, 0, 0}},
        {"finished", 2, true, true, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        race_session.order_count = 0;
        // Slot 4 while the rider is first in the order, so mixing up slot and order position would
        // show.
        place(4, c.gates_passed, c.spoiled, c.finished);
        // Stale marks are cleared every frame.
        for (int g = 0; g < 4; g++) grow_array_at<track_checkpoint>(&track_checkpoint_list, g)->marked = 1;
        scene_update_gate_flags();
        EXPECT_EQ(marked(), c.marked);
    }
}

TEST_F(GateMarks, FlaggersWaveBeforeMarkedGatesOnly)
{
    // Two spoiled riders before gate 3 mark it once; flagger 1 watches it.
    place(0, 2, true);
    // Two gates passed makes the third first-lap entry next, which is gate 3. The mark is expected
    // to be 1, not a count of riders.
    place(1, 2, true);
    scene_update_gate_flags();
    EXPECT_EQ(marked(), (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(pictures(), (std::vector<int>{idle, active, idle}));
    // Before the uncounted gate 2: flagger 0 waves, flagger 1 goes back to idle.
    race_session.order_count = 0;
    place(0, 1, true);
    scene_update_gate_flags();
    EXPECT_EQ(pictures(), (std::vector<int>{active, idle, idle}));
    // With every gate marked, the flagger watching none stays idle.
    race_session.order_count = 0;
    // Three gates complete the first lap, so 3 + g puts the rider in slot g before gate g of the
    // next lap.
    for (int g : {0, 1, 2, 3}) place(g, 3 + g, true);
    scene_update_gate_flags();
    EXPECT_EQ(marked(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(pictures(), (std::vector<int>{active, active, idle}));
}

TEST_F(GateMarks, OnlineRidersNotHeardForASecondArePassedOver)
{
    net_connection.socket = 3;
    net_connection.own_slot = 0;
    // Ticks in one second, rounded to the nearest so that a quotient just under a whole number
    // does not lose a tick. The first two cases sit on either side of this limit: exactly a second
    // is too old, one tick less still marks.
    const int second = (int)(1.0 / sim_dt + 0.5);
    const struct {
        const char* what;
        int slot, kind, age;
        int marks;
    } cases[] = {
        {"remote, one second old", 1, slot_kind_remote, second, 0},
        {"remote, just heard", 1, slot_kind_remote, second - 1, 1},
        {"own slot, never heard", 0, slot_kind_remote, second * 5, 1},
        {"robot, never heard", 2, slot_kind_robot, second * 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        race_session.order_count = 0;
        // Two gates passed puts every case before gate 3, the only mark checked below.
        place(c.slot, 2, true);
        race_session.slot_kind[c.slot] = c.kind;
        net_slot_tables[c.slot].last_state_tick = sim_tick - c.age;
        scene_update_gate_flags();
        EXPECT_EQ(marked()[3], c.marks);
        race_session.slot_kind[c.slot] = slot_kind_local;
    }
}
