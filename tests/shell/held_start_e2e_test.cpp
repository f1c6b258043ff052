// A start in the program itself with the throttle held against the gate: a
// New Race with the player on Gate 1 and five robots beside him, recorded as
// the default demo, the player holding "x" from the moment the session has
// started. From the demo's records: the raised gate holds the player's bike at
// its post until the drop, and it is away at the drop, 50 ft on within 4 s.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "support/demo_records.h"
#include "support/e2e.h"
#include "support/testutil.h"

namespace {

constexpr double start_timeout = 120;
constexpr int ticks_per_second = 128;
constexpr int riders = 6;  // the player on Gate 1, robots on Gates 2-6
constexpr int player_rider = 0;

TEST(HeldStartProgram, ThePlayerRevvingAgainstTheGateLeavesAtTheDrop)
{
    e2e::game g;
    const std::string home = g.dir.path + "/xdg/Corvale";
    ASSERT_EQ(system(("mkdir -p '" + home + "'").c_str()), 0);
    std::string config = "record=Yes\nlaps=1.000000\n";
    for (int slot = 0; slot < 40; slot++) {
        char line[32];
        snprintf(line, sizeof line, "slot%02d=%s\n", slot, slot == 0 ? "Human" : slot < riders ? "Robot" : "Empty");
        config += line;
    }
    testutil::write_file(home + "/config", config);
    ASSERT_TRUE(g.start("640x480"));
    ASSERT_EQ(e2e::reach_main_menu(g, start_timeout), "");
    e2e::menu_start_new_race(g);
    ASSERT_TRUE(g.wait_for_log("MB texture memory used", start_timeout)) << g.log_tail();
    g.on_display({"xdotool", "keydown", "x"});

    // A loaded machine runs the race slower than the clock: the demo itself
    // is watched until it reaches 4 s past the drop.
    const std::string demo_path = g.home() + "demos/default.kvdemo";
    testutil::demo_records demo;
    demo.riders = riders;
    const auto enough = [&]() { return demo.ticks > (size_t)(demo.drop + 4 * ticks_per_second + 8); };
    for (int wait = 0; wait < 240 && !(demo.read(demo_path, 1) && enough()); wait++) usleep(500000);
    g.on_display({"xdotool", "keyup", "x"});
    g.signal(SIGTERM);
    ASSERT_EQ(g.wait(60), 0) << g.log_tail() << g.err();

    ASSERT_TRUE(demo.read(demo_path, 1)) << demo.bytes.substr(0, 40);
    const size_t ticks = demo.ticks, drop = (size_t)demo.drop;
    ASSERT_GT(ticks, drop + 4 * ticks_per_second) << "the demo reaches 4 s past the drop";
    // How far the player's frame lies from where it stood (the terrain's box
    // is 1536 ft a side).
    double first[3];
    testutil::record_position(demo.record(0, player_rider), first);
    const auto moved = [&](size_t tick) {
        double p[3];
        testutil::record_position(demo.record(tick, player_rider), p);
        return std::hypot(p[0] - first[0], p[2] - first[2]) * 1536.0;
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
}

}  // namespace
