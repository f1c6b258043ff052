// A race recorded on the default track by three robots and the player (the
// player driven by the auto pilot from the test), then played: straight
// through it gives the live race's "results.txt", and seeking in it, forward and back, by reposition and accurate skip, lands
// on the state that playing through reaches at the same tick and ends with
// the same results, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "robots/autopilot.h"
#include "shell/demo.h"
#include "shell/race.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "sim/rider.h"
#include "sim/state.h"
#include "support/session_fixture.h"
#include "support/testutil.h"

// The results file carries the time it was written: one fixed clock makes two
// files of the same race alike to the byte.
extern "C" time_t time(time_t* out) noexcept
{
    const time_t fixed = 1700000000;
    if (out) *out = fixed;
    return fixed;
}

namespace {

using testutil::session_track_test;

// Everything a seek must get right at a tick, as text: each rider's state
// record, gates passed, gate log and finish, the race order and whether the
// results are final.
std::string race_state()
{
    std::ostringstream out;
    for (int s = 0; s < rider_slot_count; s++) {
        const rider* r = race_session.rider_slots[s];
        if (!r) continue;
        uint8_t record[state_record_bytes];
        state_record_encode(r, record);
        out << "slot " << s << " record";
        char hex[3];
        for (uint8_t b : record) {
            std::snprintf(hex, sizeof hex, "%02x", b);
            out << hex;
        }
        out << " gates " << rider_gates_passed(r) << " [";
        for (int g = 0; g < rider_gates_passed(r); g++) out << " " << rider_get_gate_tick(r, g);
        out << " ] finished " << r->finished << "\n";
    }
    out << "order";
    for (int i = 0; i < race_session.order_count; i++)
        out << " " << race_session.order[i].slot << ":" << race_session.order[i].gates_passed << ":"
            << race_session.order[i].last_gate_tick;
    out << " final " << race_session.results_final << "\n";
    return out.str();
}

struct demo_seek_test : session_track_test {
    std::string results_path() const { return home.path + "/Corvale/results.txt"; }
    std::string results() const { return testutil::read_file(results_path()); }

    // Starts watching the recorded race from its first tick.
    void play()
    {
        std::remove(results_path().c_str());
        int32_t lineup[rider_slot_count] = {};
        demo_file_arg = "@demos/default.kvdemo";
        start_session(lineup, 1, 0, 0, 10, 0);
        demo_file_arg = nullptr;
        ASSERT_NE(demo_reader, nullptr);
        ASSERT_EQ(demo_rider_count, 4);
    }
};

TEST_F(demo_seek_test, SeeksLandWherePlayingThroughDoesAndTheResultsAreTheLiveRacesOwn)
{
    // The live race: three laps, the player in slot 0 with three robots,
    // recorded until a second after the results are final.
    int32_t lineup[rider_slot_count] = {1, 2, 2, 2};
    start_session(lineup, 0, 1, 0, 3, 0);
    ASSERT_NE(demo_writer, nullptr);
    rider* player = race_session.rider_slots[0];
    ASSERT_NE(player, nullptr);
    rider_set_autopilot_personality(player, "vosk");
    const int give_up = (int)(600.0 / sim_dt);
    while (!race_session.results_final && sim_tick < give_up) {
        autopilot_tick(player);
        race_tick();
    }
    ASSERT_EQ(race_session.results_final, 1) << "the race did not end:\n" << race_state();
    for (int s = 0; s < 4; s++) ASSERT_TRUE(race_session.rider_slots[s]->finished) << s;
    for (int t = 0; t < 128; t++) {
        autopilot_tick(player);
        race_tick();
    }
    const int last_record = sim_tick;
    const std::string live = results();
    ASSERT_FALSE(live.empty());

    // Straight through: the state at every tick, and the live race's results.
    // No roost from here on: its particles cost most of a played tick and
    // touch no rider.
    runtime_settings.roost_frequency = 0;
    play();
    const int end = last_record + 64;
    std::vector<std::string> through;
    through.push_back(race_state());
    while (sim_tick < end) {
        race_tick();
        through.push_back(race_state());
    }
    ASSERT_EQ((int)through.size(), end + 1);
    const std::string played = results();
    EXPECT_EQ(played, live);
    const std::string at_end = through.back();

    // 20 sequences of seeks, forward and back, each by reposition or accurate
    // skip, with some playing between them; then on to the end.
    std::mt19937 random(69);
    for (int sequence = 0; sequence < 20; sequence++) {
        SCOPED_TRACE("sequence " + std::to_string(sequence));
        play();
        std::string steps;
        for (int step = 0; step < 6; step++) {
            const int played = (int)(random() % 1500);
            for (int t = 0; t < played && sim_tick < end; t++) race_tick();
            accurate_skip = (int)(random() % 2);
            const float seconds = (float)((int)(random() % 81) - 40) + 0.5f * (float)(random() % 2);
            const int from = sim_tick;
            seek_demo(seconds);
            steps += " " + std::to_string(from) + (accurate_skip ? "~" : ">") + std::to_string(sim_tick);
            ASSERT_GE(sim_tick, 2);
            const int at = sim_tick < end ? sim_tick : end;
            ASSERT_EQ(race_state(), through[at]) << "seeks" << steps;
        }
        accurate_skip = 0;
        while (sim_tick < end) race_tick();
        EXPECT_EQ(race_state(), at_end) << "seeks" << steps;
        EXPECT_EQ(results(), played) << "seeks" << steps;
    }
}

}  // namespace
