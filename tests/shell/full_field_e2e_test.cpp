// The fullest race in the program itself: New Race with forty riders, 39
// expert robots and the player left standing on the last gate, no key
// pressed, recorded as the default demo. From the demo's records (the frames'
// orientations, the crash mark in the control byte), watched over the race
// from the grid until the robots have had the time of the race's lap and a
// margin: at no tick more than five riders down on their side (the frame
// tilted more than 1 rad).
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "support/demo_records.h"
#include "support/e2e.h"
#include "support/testutil.h"

namespace {

constexpr double start_timeout = 120;
constexpr int ticks_per_second = 128;
constexpr int riders = 40;                 // every gate taken
constexpr int player_gate = riders - 1;    // Gate 40
constexpr int laps = 1;
// Race time watched from the drop: a field of expert robots finishes the lap
// in 110-125 s; the rest is the time after the finish, the race running on.
constexpr double race_seconds = 140;
// The most riders on their side at once.
constexpr int most_down = 5;
// Wall-clock bound for the race to be recorded, for a machine (or a
// sanitizer build) that runs it slower than the clock.
constexpr int wall_seconds = 15 * 60;

TEST(FullFieldProgram, FortyRidersRaceWithAtMostFiveDownAtOnce)
{
    e2e::game g;
    const std::string home = g.dir.path + "/xdg/Corvale";
    ASSERT_EQ(system(("mkdir -p '" + home + "'").c_str()), 0);
    const auto entry = [](int slot) { return slot == player_gate ? "Human" : "Robot"; };
    testutil::write_file(home + "/config", "record=Yes\nskill=Expert\nlaps=" + std::to_string(laps) + ".000000\n" +
                                               e2e::slot_lines(entry));
    ASSERT_TRUE(g.start("640x480"));
    ASSERT_EQ(e2e::reach_main_menu(g, start_timeout), "");
    e2e::menu_start_new_race(g);
    ASSERT_TRUE(g.wait_for_log("MB texture memory used", start_timeout)) << g.log_tail();

    // The demo itself is watched, its length read from its end alone.
    const std::string demo_path = g.home() + "demos/default.kvdemo";
    testutil::demo_records demo;
    demo.riders = riders;
    bool header = false;
    size_t last = 0;
    for (int waited = 0; waited < wall_seconds; waited += 2) {
        if (!header) header = demo.read(demo_path, laps) && demo.drop > 0;
        uint8_t record[state_record_bytes];
        if (header && demo.read_last(demo_path, 0, &last, record) &&
            last >= (size_t)(demo.drop + race_seconds * ticks_per_second))
            break;
        sleep(2);
    }
    g.signal(SIGTERM);
    ASSERT_EQ(g.wait(60), 0) << g.log_tail() << g.err();

    ASSERT_TRUE(demo.read(demo_path, laps)) << demo.bytes.substr(0, 40);
    const size_t end = (size_t)(demo.drop + race_seconds * ticks_per_second);
    ASSERT_GE(demo.ticks, end) << "the demo holds " << (double)demo.ticks / ticks_per_second << " s of the "
                               << (double)end / ticks_per_second << " s watched (drop at "
                               << (double)demo.drop / ticks_per_second << " s)";

    int worst = 0, worst_crashed = 0;
    size_t worst_tick = 0;
    for (size_t t = 0; t < end; t++) {
        int side = 0, crashed = 0;
        for (int r = 0; r < riders; r++) {
            const uint8_t* record = demo.record(t, r);
            const bool on_side = testutil::record_upright(record) < std::cos(1.0);
            side += on_side;
            crashed += on_side && testutil::record_crashed(record);
        }
        if (side > worst) worst = side, worst_crashed = crashed, worst_tick = t;
    }
    printf("at most %d riders on their side at once (%d of them crashed) at %.1f s, the drop at %.1f s\n", worst,
           worst_crashed, (double)worst_tick / ticks_per_second, (double)demo.drop / ticks_per_second);
    EXPECT_LE(worst, most_down) << worst << " riders on their side at " << (double)worst_tick / ticks_per_second
                                << " s (drop at " << (double)demo.drop / ticks_per_second << " s)";
}

}  // namespace
