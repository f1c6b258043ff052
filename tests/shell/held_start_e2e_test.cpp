// A start in the program itself with the throttle held against the gate: a
// New Race with the player on Gate 1 and five robots beside him, recorded as
// the default demo, the player holding "x" from the moment the session has
// started. From the demo's records: the raised gate holds the player's bike at
// its post until the drop, and it is away at the drop, 50 ft on within 4 s.
// Then the player rides the lap on keys alone: a small loop reads his bike
// from the demo as it is written and holds left, right, "x", the rear brake
// "v" (and back-up "b" when the bike stands stuck) to follow the robots'
// novice line of the shipped data at a modest speed; the results show him
// past gate 1 and finished, every gate of the lap with its time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "robots/lines.h"
#include "shell/level.h"
#include "support/demo_records.h"
#include "support/e2e.h"
#include "support/key_rider.h"
#include "support/testutil.h"
#include "tools/datagen/course.h"
#include "track/gates.h"
#include "track/track.h"

namespace {

constexpr double start_timeout = 120;
constexpr int ticks_per_second = 128;
constexpr int riders = 6;  // the player on Gate 1, robots on Gates 2-6
constexpr int player_rider = 0;
// The lap at the loop's modest speed takes about three minutes of race
// (headless rides of the same loop with its view of the bike up to 0.4 s
// late finish in 3-4.5 minutes); the race is given 5 minutes, and a machine
// that runs it slower than the clock 8 minutes on the clock.
constexpr double lap_race_seconds = 300;
constexpr double lap_wall_seconds = 480;

// The keys held on the program's display: each change is one xdotool call.
struct held_keys {
    const e2e::game& g;
    std::vector<std::string> down;

    void set(const std::string& key, bool on)
    {
        const bool is = std::find(down.begin(), down.end(), key) != down.end();
        if (is == on) return;
        g.on_display({"xdotool", on ? "keydown" : "keyup", key});
        if (on) down.push_back(key);
        else down.erase(std::find(down.begin(), down.end(), key));
    }
    void release_all()
    {
        while (!down.empty()) set(down.back(), false);
    }
};

// The first lap's path from Gate 1's post along the novice lines the program
// reads from the generated data, and the lap's gates (*lap_gates).
std::vector<testutil::path_point> gate_1_path(const std::string& scratch, int* lap_gates)
{
    level_connect();
    setenv("VORL_LOGFILE", (scratch + "/lines_log.txt").c_str(), 1);
    testutil::use_generated_data(scratch);
    track_folder = "ridevazava";
    track_gates_read("@ridevazava/timing_gates");
    lines_library_create();
    lines_load(0);
    std::vector<testutil::path_point> path = testutil::first_lap_path(0);
    *lap_gates = track_first_lap_length;
    lines_library_free();
    track_gates_free();
    track_folder = nullptr;
    return path;
}

TEST(HeldStartProgram, ThePlayerRevvingAgainstTheGateLeavesAtTheDropAndRidesTheLapOnKeys)
{
    e2e::game g;
    testutil::key_rider rider;
    int lap_gates = 0;
    ASSERT_EQ(system(("mkdir -p '" + g.dir.path + "/lines'").c_str()), 0);
    rider.path = gate_1_path(g.dir.path + "/lines", &lap_gates);
    ASSERT_GT(rider.path.size(), 100u);
    ASSERT_GT(lap_gates, 1);
    const std::string home = g.dir.path + "/xdg/Corvale";
    ASSERT_EQ(system(("mkdir -p '" + home + "'").c_str()), 0);
    const auto entry = [](int slot) { return slot == 0 ? "Human" : slot < riders ? "Robot" : "Empty"; };
    testutil::write_file(home + "/config", "record=Yes\nlaps=1.000000\n" + e2e::slot_lines(entry));
    ASSERT_TRUE(g.start("640x480"));
    ASSERT_EQ(e2e::reach_main_menu(g, start_timeout), "");
    e2e::menu_start_new_race(g);
    ASSERT_TRUE(g.wait_for_log("MB texture memory used", start_timeout)) << g.log_tail();
    held_keys keys{g, {}};
    keys.set("x", true);

    // A loaded machine runs the race slower than the clock: the demo itself
    // is watched until it reaches the drop.
    const std::string demo_path = g.home() + "demos/default.kvdemo";
    testutil::demo_records demo;
    demo.riders = riders;
    for (int wait = 0; wait < 240 && !(demo.read(demo_path, 1) && demo.ticks > (size_t)demo.drop); wait++)
        usleep(500000);
    ASSERT_GT(demo.ticks, (size_t)demo.drop) << g.log_tail();

    // From the drop on, the loop rides: the throttle stays held for the first
    // 4 s (the start checked below), then it keeps the loop's speed.
    const std::string results_path = g.home() + "results.txt";
    const auto began = std::chrono::steady_clock::now();
    const auto seconds = [&]() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    };
    size_t lap_tick = 0;  // the last tick the loop looked at
    const size_t race_end = (size_t)demo.drop + (size_t)(lap_race_seconds * ticks_per_second);
    while (!testutil::file_exists(results_path) && seconds() < lap_wall_seconds && lap_tick < race_end) {
        size_t tick = 0;
        uint8_t record[state_record_bytes];
        if (!demo.read_last(demo_path, player_rider, &tick, record) || tick < lap_tick + 3) {
            usleep(5000);
            continue;
        }
        rider.look((double)tick, testutil::record_pose(record, course_extent));
        const bool start = tick < (size_t)demo.drop + 4 * ticks_per_second;
        keys.set("Left", rider.steer < 0);
        keys.set("Right", rider.steer > 0);
        keys.set("x", start || rider.throttle);
        keys.set("v", !start && rider.brake);
        keys.set("b", !start && rider.back_up);
        lap_tick = tick;
    }
    keys.release_all();
    const bool finished = testutil::file_exists(results_path);
    printf("the loop rode %.1f s of the race (%.1f s on the clock), %.0f%% of the path, and the results %s\n",
           ((double)lap_tick - demo.drop) / ticks_per_second, seconds(), 100 * rider.progress(),
           finished ? "came" : "did not come");
    g.signal(SIGTERM);
    ASSERT_EQ(g.wait(60), 0) << g.log_tail() << g.err();

    ASSERT_TRUE(demo.read(demo_path, 1)) << demo.bytes.substr(0, 40);
    const size_t ticks = demo.ticks, drop = (size_t)demo.drop;
    ASSERT_GT(ticks, drop + 4 * ticks_per_second) << "the demo reaches 4 s past the drop";
    // How far the player's frame lies from where it stood.
    double first[3];
    testutil::record_position(demo.record(0, player_rider), first);
    const auto moved = [&](size_t tick) {
        double p[3];
        testutil::record_position(demo.record(tick, player_rider), p);
        return std::hypot(p[0] - first[0], p[2] - first[2]) * course_extent;
    };
    double before = 0;
    for (size_t t = 0; t <= drop; t++) before = std::fmax(before, moved(t));
    EXPECT_LT(before, 3.0) << "the raised gate let the bike through: " << before << " ft before the drop";
    size_t away = 0;
    for (size_t t = drop; t < ticks && !away; t++)
        if (moved(t) > 50.0) away = t;
    ASSERT_NE(away, 0u) << "the bike is " << moved(ticks - 1) << " ft on "
                        << (double)(ticks - 1 - drop) / ticks_per_second << " s after the drop";
    EXPECT_LE((double)(away - drop) / ticks_per_second, 4.0);
    printf("the player crept %.2f ft before the drop and was 50 ft on %.2f s after it\n", before,
           (double)(away - drop) / ticks_per_second);

    // The results: the player ("999", the default number; the robots ride
    // 20-99) finished the one lap, every gate of it passed in order.
    ASSERT_TRUE(finished) << "no results " << ((double)lap_tick - drop) / ticks_per_second
                          << " s after the drop; the player is " << 100 * rider.progress()
                          << "% along the lap's path, at x " << rider.last.x << " z " << rider.last.z << "\n"
                          << g.log_tail();
    const std::string results = testutil::read_file(results_path);
    std::vector<std::string> lines;
    for (size_t from = 0, to; from < results.size(); from = to + 1) {
        to = results.find('\n', from);
        if (to == std::string::npos) to = results.size();
        std::string line = results.substr(from, to - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    // The rows (number | bike | laps | ...), then per row a blank line, the
    // gates passed and their times.
    int row = -1, rows = 0, player_laps = 0;
    for (const std::string& line : lines) {
        char number[8];
        int laps = 0;
        if (sscanf(line.c_str(), "%7s | %*s | %d |", number, &laps) != 2) continue;
        if (std::string(number) == "999") row = rows, player_laps = laps;
        rows++;
    }
    ASSERT_NE(row, -1) << results;
    EXPECT_EQ(player_laps, 1) << results;
    std::vector<double> gate_times;
    for (size_t i = 0, block = 0; i + 1 < lines.size(); i++) {
        if (!lines[i].empty() || lines[i + 1].find('|') != std::string::npos) continue;
        int passed = 0;
        if (sscanf(lines[i + 1].c_str(), "%d", &passed) != 1) continue;
        if ((int)block++ != row) continue;
        for (size_t k = i + 2; k < lines.size() && !lines[k].empty(); k++) {
            std::istringstream in(lines[k]);
            for (double t; in >> t;) gate_times.push_back(t);
        }
        EXPECT_EQ((size_t)passed, gate_times.size()) << results;
    }
    ASSERT_EQ((int)gate_times.size(), lap_gates) << results;
    for (size_t k = 0; k < gate_times.size(); k++) {
        EXPECT_GT(gate_times[k], 0) << "gate " << k + 1 << " has no time\n" << results;
        if (k > 0) {
            EXPECT_GT(gate_times[k], gate_times[k - 1]) << results;
        }
    }
    printf("the player passed gate 1 %.1f s after the drop and finished the lap in %.1f s\n", gate_times.front(),
           gate_times.back());
}

}  // namespace
