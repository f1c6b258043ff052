// The race results on riders made headless with gate logs set by the tests: the
// race order, the half-way and final laps, when the results become final, the
// cut-track penalties with their lap removal, and the results file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "net/net.h"
#include "resources/util.h"
#include "shell/race.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "support/testutil.h"
#include "track/gates.h"
#include "track/track.h"

namespace {

// The program's home and data folders (the file layer fixes them at its first use).
const testutil::temp_dir& home_folder() { return testutil::process_home_folder(); }
const testutil::temp_dir& data_folder() { return testutil::process_data_folder(); }

std::string results_path() { return home_folder().path + "/Corvale/results.txt"; }

// Three riders' worth of rider records; the first lap has 4 gates, every later
// lap 3, so a three-lap race ends at gate 9.
constexpr int first_lap = 4, lap = 3, rider_count = 4;
rider riders[rider_count];

struct results_test : ::testing::Test {
    void SetUp() override
    {
        setenv("XDG_DATA_HOME", home_folder().path.c_str(), 1);
        setenv("KV_HOME", data_folder().path.c_str(), 1);
        mkdir((home_folder().path + "/Corvale").c_str(), 0755);
        std::remove(results_path().c_str());
        static const char* const numbers[rider_count] = {"7", "12", "101", "3"};
        static const char* const bikes[rider_count] = {"crf450", "yz250f", "kx250f", "rmz250"};
        for (int i = 0; i < rider_count; i++) {
            riders[i] = rider{};
            grow_array_init(&riders[i].gate_log, sizeof(int32_t));
            riders[i].bike.name = bikes[i];
            snprintf(riders[i].number, sizeof riders[i].number, "%s", numbers[i]);
        }
        race_session = race_session_t{};
        for (int s = 0; s < rider_slot_count; s++) {
            race_session.slot_kind[s] = slot_kind_robot;
            net_slot_tables[s].last_state_tick = 0;
        }
        track_checkpoint_list.count = 5;  // only the count is read
        track_first_lap_length = first_lap;
        track_lap_length = lap;
        track_folder = "testtrack";
        sim_dt = 1.0 / 128;
        sim_tick = 20000;
        race_session.start_tick = 1664;
        // A laps-only race of three laps, as the session start sets it.
        race_session.laps = 3;
        race_session.final_lap = 3;
        race_session.half_lap = 2;
        net_connection = net_connection_t{};
        net_connection.own_start_gate = 0;
    }
    void TearDown() override
    {
        race_session = race_session_t{};
        for (rider& r : riders) grow_array_free(&r.gate_log);
        track_checkpoint_list.count = 0;
        track_folder = nullptr;
        net_connection = net_connection_t{};
    }

    // Puts rider i in the slot with this gate log (-1 = skipped).
    rider* enter(int slot, int i, const std::vector<int>& ticks)
    {
        rider* r = &riders[i];
        set_log(r, ticks);
        race_session.rider_slots[slot] = r;
        return r;
    }
    static void set_log(rider* r, const std::vector<int>& ticks)
    {
        rider_set_gates_passed(r, 0);
        for (int g = 0; g < (int)ticks.size(); g++) rider_set_gate_tick(r, g, ticks[g]);
        rider_set_gates_passed(r, (int)ticks.size());
    }
    // Ticks of `gates` gates from `start`, `step` apart.
    static std::vector<int> even(int gates, int start, int step)
    {
        std::vector<int> t;
        for (int g = 0; g < gates; g++) t.push_back(start + step * g);
        return t;
    }
    static const race_order_entry* final_entry(int slot)
    {
        for (int i = 0; i < race_session.order_count; i++)
            if (race_session.final_order[i].slot == slot) return &race_session.final_order[i];
        return nullptr;
    }
};

TEST_F(results_test, OrderByGatesThenLastTickThenSlot)
{
    struct order_case {
        race_order_entry a, b;
        int expected;
    } table[] = {
        {{5, 8, 900}, {2, 7, 100}, -1},  // more gates first
        {{5, 7, 900}, {2, 8, 100}, 1},
        {{5, 8, 800}, {2, 8, 900}, -1},  // then the earlier last tick
        {{5, 8, 900}, {2, 8, 900}, 1},   // then the lower slot
        {{2, 8, 900}, {5, 8, 900}, -1},
        {{2, 8, 900}, {2, 8, 900}, 0},
    };
    for (const order_case& c : table)
        EXPECT_EQ(compare_race_order(&c.a, &c.b), c.expected) << c.a.slot << " " << c.b.slot;

    // The order keeps slot order among equals; a rider with no gate has tick 0.
    enter(4, 0, {1800, 2000});
    enter(1, 1, {1800, 2000});
    enter(9, 2, {1800, 2000, 2100});
    enter(0, 3, {});
    update_race_results();
    ASSERT_EQ(race_session.order_count, 4);
    const int slots[4] = {9, 1, 4, 0};
    for (int i = 0; i < 4; i++) EXPECT_EQ(race_session.order[i].slot, slots[i]) << i;
    EXPECT_EQ(race_session.order[0].gates_passed, 3);
    EXPECT_EQ(race_session.order[0].last_gate_tick, 2100);
    EXPECT_EQ(race_session.order[3].last_gate_tick, 0);
    EXPECT_EQ(race_session.results_final, 0);
}

TEST_F(results_test, TimedRaceHalfWayAndFinalLaps)
{
    race_session.time_limit = 12800;
    race_session.laps = 1;
    race_session.final_lap = race_session.half_lap = race_final_lap_unknown;
    rider* leader = enter(0, 0, even(5, 1900, 1000));  // one lap done
    rider* late = enter(1, 1, even(4, 2000, 1000));
    sim_tick = 6399;
    update_race_results();
    EXPECT_EQ(race_session.half_lap, race_final_lap_unknown);
    // At half the limit: the leader's laps at that moment, plus one.
    sim_tick = 6400;
    update_race_results();
    EXPECT_EQ(race_session.half_lap, 2);
    set_log(leader, even(8, 1900, 1000));  // two laps done now; half-way stays
    sim_tick = 12799;
    update_race_results();
    EXPECT_EQ(race_session.half_lap, 2);
    EXPECT_EQ(race_session.final_lap, race_final_lap_unknown);
    // Time is up: the leader's laps + the race's laps + 1.
    sim_tick = 12800;
    update_race_results();
    EXPECT_EQ(race_session.final_lap, 4);
    // Nobody closed lap 3 before the limit: the final lap stays.
    update_race_results();
    EXPECT_EQ(race_session.final_lap, 4);
    // A late gate report: the other rider closed lap 3 (gate 9) before the
    // limit; the final lap moves one on, and then stays.
    std::vector<int> ticks = even(10, 2000, 1000);
    ticks[9] = 12700;
    set_log(late, ticks);
    update_race_results();
    EXPECT_EQ(race_session.final_lap, 5);
    update_race_results();
    EXPECT_EQ(race_session.final_lap, 5);
    // A tick of 0 or at the limit does not count.
    ticks.push_back(13000);
    ticks.push_back(13100);
    ticks.push_back(12800);  // gate 12 closes lap 4
    set_log(late, ticks);
    update_race_results();
    EXPECT_EQ(race_session.final_lap, 5);
}

TEST_F(results_test, LapsOnlyRaceKeepsItsLaps)
{
    enter(0, 0, even(9, 1700, 100));
    enter(1, 1, {1700, 1800, 1900, 1, 2, 3, 4, 5, 6});
    for (int k = 0; k < 3; k++) update_race_results();
    EXPECT_EQ(race_session.final_lap, 3);
    EXPECT_EQ(race_session.half_lap, 2);
}

TEST_F(results_test, OfflineFinalOnlyWhenEveryoneFinishedAndNeverAgain)
{
    rider* a = enter(0, 0, even(10, 1900, 200));
    rider* b = enter(1, 1, even(8, 1910, 200));
    update_race_results();
    EXPECT_EQ(rider_check_finished(a), 1);
    EXPECT_EQ(race_session.results_final, 0);
    EXPECT_FALSE(testutil::file_exists(results_path()));
    set_log(b, even(10, 1910, 200));
    update_race_results();
    EXPECT_EQ(race_session.results_final, 1);
    EXPECT_TRUE(testutil::file_exists(results_path()));
    ASSERT_EQ(race_session.order_count, 2);
    EXPECT_EQ(race_session.final_order[0].slot, 0);
    EXPECT_EQ(race_session.final_order[1].slot, 1);
    // Nothing is recomputed: not the order, not the file.
    std::remove(results_path().c_str());
    set_log(a, even(4, 1900, 200));
    race_session.rider_slots[2] = &riders[2];
    update_race_results();
    EXPECT_EQ(race_session.order_count, 2);
    EXPECT_EQ(race_session.order[0].slot, 0);
    EXPECT_EQ(race_session.order[0].gates_passed, 10);
    EXPECT_EQ(race_session.final_order[0].slot, 0);
    EXPECT_FALSE(testutil::file_exists(results_path()));
}

// Riders 0 and 1 ride gates 0-2 in 300 and 320 ticks (310 on average); rider 2
// skips gate 1 and reaches gate 2 in `stretch` ticks.
TEST_F(results_test, SkippedGatesPayWhatTheyGainedPlusOneSecond)
{
    struct penalty_case {
        int stretch, penalty;
    } table[] = {
        {310, 128},  // exactly the average: one second
        {54, 384},   // 2 s faster: 3 s
        {438, 0},    // the average plus 1 s: nothing
        {600, 0},
    };
    for (const penalty_case& c : table) {
        enter(0, 0, {1900, 2050, 2200});
        enter(1, 1, {1910, 2060, 2230});
        rider* cutter = enter(2, 2, {1920, -1, 1920 + c.stretch});
        race_session.results_final = 0;
        update_race_results();
        EXPECT_EQ(expected_gate_interval(0, 2), 310);
        EXPECT_EQ(race_cut_track_penalty(cutter), c.penalty) << c.stretch;
    }
    // Gate 0 skipped: the stretch runs from the session's tick 0.
    enter(2, 2, {-1, 2000, 2100});
    update_race_results();
    EXPECT_EQ(expected_gate_interval(-1, 1), (2050 + 2060) / 2);
    EXPECT_EQ(race_cut_track_penalty(&riders[2]), 2055 + 128 - 2000);
    // Without another rider's complete stretch: 60 s.
    enter(0, 0, {1900, -1, 2200});
    enter(1, 1, {1910});
    enter(2, 2, {1920, -1, 2100});
    update_race_results();
    EXPECT_EQ(expected_gate_interval(0, 2), 7680);
    EXPECT_EQ(race_cut_track_penalty(&riders[2]), 7680 + 128 - 180);
}

TEST_F(results_test, LaterLapStretchesAverageEveryLapOfARider)
{
    // Gates 4-6 of every later lap: rider 0 takes 300 and 340 (320), rider 1
    // 300 once; rider 2's only complete one, lap 3, counts too.
    std::vector<int> a = even(10, 1900, 100), b = even(7, 1900, 100), c = even(10, 1900, 100);
    a[6] = a[4] + 300;
    a[9] = a[7] + 340;
    b[6] = b[4] + 300;
    c[5] = -1;
    c[9] = c[7] + 250;
    enter(0, 0, a);
    enter(1, 1, b);
    enter(2, 2, c);
    update_race_results();
    EXPECT_EQ(expected_gate_interval(4, 6), (320 + 300 + 250) / 3);
    EXPECT_EQ(expected_gate_interval(7, 9), (320 + 300 + 250) / 3);
    EXPECT_EQ(race_cut_track_penalty(&riders[2]), (320 + 300 + 250) / 3 + 128 - 200);
}

// One rider alone skips gate 2 (no one else has that stretch: 60 s expected)
// and gains 7708 ticks; its laps 2 and 3 take `best` and best + 100 ticks.
TEST_F(results_test, APenaltyLargerThanTheBestLapTakesWholeLaps)
{
    struct removal_case {
        int best, gates, left;
    } table[] = {
        {5000, 7, 7708 - 5000},         // one lap, then the rest is smaller
        {3000, 4, 7708 - 6000},         // two laps, back in the first lap
        {1000, 4, 7708 - 2000},         // the first lap ends the removal
        {8000, 10, 7708},               // smaller than a lap: time only
    };
    for (const removal_case& c : table) {
        std::vector<int> t = {1900, 2000, -1, 2100};
        for (int k = 0; k < 2; k++) {
            const int start = t.back(), length = c.best + 100 * k;
            for (int g = 1; g <= lap; g++) t.push_back(start + length * g / lap);
        }
        rider* r = enter(0, 0, t);
        race_session.results_final = 0;
        update_race_results();
        ASSERT_EQ(race_session.results_final, 1);
        EXPECT_EQ(race_cut_track_penalty(r), 7708);
        EXPECT_EQ(race_session.final_order[0].gates_passed, c.gates) << c.best;
        EXPECT_EQ(race_session.final_order[0].last_gate_tick, t[9] + c.left) << c.best;
    }
}

// A best lap with a missing end tick, or no length, takes no lap: the penalty
// stays as time. Each rider has finished (latched as the gate crossing does).
TEST_F(results_test, ABestLapWithoutATimeTakesNoLap)
{
    std::vector<int> a = even(8, 1900, 100), b = even(6, 1900, 100), c = even(7, 1900, 100);
    a[6] = -1;    // lap 2 ends at a skipped gate: a penalty, and no lap time
    c[5] = -1;    // skipped, and lap 2 has no length
    c[6] = c[3];
    enter(0, 0, a);
    rider* no_penalty = enter(1, 1, b);
    rider_set_gates_passed(no_penalty, 8);  // gates 6 and 7 not known
    enter(2, 2, c);
    for (rider& r : riders) r.finished = 1;
    update_race_results();
    ASSERT_EQ(race_session.results_final, 1);
    const int passed[3] = {8, 8, 7}, last[3] = {a[7], -1, c[6]};
    for (int slot = 0; slot < 3; slot++) {
        const race_order_entry* e = final_entry(slot);
        ASSERT_NE(e, nullptr);
        const int64_t p = race_cut_track_penalty(race_session.rider_slots[slot]);
        EXPECT_EQ(p > 0, slot != 1) << slot;
        EXPECT_EQ(e->gates_passed, passed[slot]) << slot;
        EXPECT_EQ(e->last_gate_tick, last[slot] + p) << slot;
    }
}

// The file's lines, each of which must end with CR LF.
std::vector<std::string> crlf_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF at " << at;
        if (end == std::string::npos) break;
        EXPECT_EQ(text.substr(at, end - at).find('\n'), std::string::npos);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

TEST_F(results_test, ResultsFileForThreeRidersOneOfWhomCut)
{
    enter(0, 0, even(10, 1920, 256));
    enter(1, 1, even(10, 1934, 270));
    // Rider 101 skips gate 5 and is first over the line, but pays 395 ticks:
    // 517 expected for gates 4-6 (512, 540 and its own 500 of lap 3), plus
    // 128, less its 250.
    enter(2, 2, {1914, 2164, 2414, 2664, 2914, -1, 3164, 3414, 3664, 3914});
    const long before = (long)time(nullptr);
    update_race_results();
    const long after = (long)time(nullptr);
    ASSERT_EQ(race_session.results_final, 1);
    EXPECT_EQ(race_session.order[0].slot, 2);
    const std::vector<std::string> lines = crlf_lines(testutil::read_file(results_path()));
    ASSERT_GE(lines.size(), 1u);
    const std::string head = "Time=0.00|Laps=3|Track=testtrack|Date=";
    ASSERT_EQ(lines[0].substr(0, head.size()), head);
    const long date = std::atol(lines[0].c_str() + head.size());
    EXPECT_GE(date, before);
    EXPECT_LE(date, after);
    const std::vector<std::string> expected = {
        " No. |         Bike | Laps | Total Time | BLap |  Best Time",
        "   7 |       crf450 |    3 |   0:20.000 |    2 |   0:06.000",
        " 101 |       kx250f |    3 |   0:20.664 |    2 |   0:03.906",
        "  12 |       yz250f |    3 |   0:21.093 |    2 |   0:06.328",
        "",
        "10",
        "   2.000    4.000    6.000    8.000",
        "  10.000   12.000   14.000",
        "  16.000   18.000   20.000",
        "",
        "10",
        "   1.953    3.906    5.859    7.812",
        "   9.766       -1   11.719",
        "  13.672   15.625   17.578",
        "",
        "10",
        "   2.109    4.219    6.328    8.438",
        "  10.547   12.656   14.766",
        "  16.875   18.984   21.094",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
}

TEST_F(results_test, AResultsFileThatCannotBeOpenedStillMakesTheResultsFinal)
{
    // Both search folders refuse the name.
    const std::string in_data = data_folder().path + "/results.txt";
    ASSERT_EQ(mkdir(results_path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(in_data.c_str(), 0755), 0);
    enter(0, 0, even(10, 1900, 100));
    update_race_results();
    EXPECT_EQ(race_session.results_final, 1);
    EXPECT_EQ(race_session.order_count, 1);
    EXPECT_EQ(race_session.final_order[0].slot, 0);
    rmdir(results_path().c_str());
    rmdir(in_data.c_str());
}

// The rows of the results file: the number of each rider listed.
std::vector<std::string> listed_numbers()
{
    std::vector<std::string> out;
    const std::vector<std::string> lines = crlf_lines(testutil::read_file(results_path()));
    for (size_t i = 2; i < lines.size() && !lines[i].empty(); i++) {
        const std::string number = lines[i].substr(0, 4);
        out.push_back(number.substr(number.find_first_not_of(' ')));
    }
    return out;
}

TEST_F(results_test, OnlineStaleRemoteRidersAndASpectatorsBikeArePassedOver)
{
    net_connection.socket = 5;  // only tested against -1
    net_connection.own_slot = 0;
    race_session.slot_kind[0] = slot_kind_local;
    race_session.slot_kind[1] = race_session.slot_kind[2] = slot_kind_remote;
    enter(0, 0, even(10, 1900, 100));
    enter(1, 1, even(10, 1910, 100));
    enter(2, 2, even(5, 1920, 100));
    net_slot_tables[0].last_state_tick = 0;  // the own slot is never stale
    net_slot_tables[1].last_state_tick = sim_tick;
    net_slot_tables[2].last_state_tick = sim_tick - 127;
    update_race_results();
    EXPECT_EQ(race_session.results_final, 0);
    net_slot_tables[2].last_state_tick = sim_tick - 128;  // 1 s old
    update_race_results();
    ASSERT_EQ(race_session.results_final, 1);
    EXPECT_EQ(race_session.order_count, 3);
    EXPECT_EQ(listed_numbers(), (std::vector<std::string>{"7", "12"}));

    // The own rider is never passed over, however old its slot's state.
    race_session.results_final = 0;
    enter(0, 0, even(5, 1900, 100));
    update_race_results();
    EXPECT_EQ(race_session.results_final, 0);

    // A spectator: the bike driven locally is passed over and not listed, and
    // is no sample of the expected intervals.
    net_connection.own_start_gate = net_spectator_gate;
    net_connection.own_slot = rider_slot_count;
    enter(0, 0, {1900, 2000, 2500});
    net_slot_tables[0].last_state_tick = sim_tick;
    enter(2, 2, even(10, 1920, 100));
    net_slot_tables[2].last_state_tick = sim_tick;
    update_race_results();
    ASSERT_EQ(race_session.results_final, 1);
    EXPECT_EQ(listed_numbers(), (std::vector<std::string>{"12", "101"}));
    EXPECT_EQ(expected_gate_interval(0, 2), 200);
}

}  // namespace
