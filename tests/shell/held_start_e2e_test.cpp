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

#include "sim/state.h"
#include "support/e2e.h"
#include "support/testutil.h"

namespace {

constexpr double start_timeout = 120;
constexpr int ticks_per_second = 128;
constexpr int riders = 6;  // the player on Gate 1, robots on Gates 2-6
constexpr int player_rider = 0;

// A record's frame position as fractions of the terrain's box.
void position(const uint8_t* record, double out[3])
{
    for (int i = 0; i < 3; i++) out[i] = state_field_fraction(record + state_at_frame_position + 3 * i, 3);
}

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
    char head[32];
    snprintf(head, sizeof head, "KV05 %d 0 1 ", riders);  // riders, no time limit, one lap
    const size_t tick_size = (size_t)riders * state_record_bytes;
    std::string demo;
    int drop = 0;
    size_t at = 0, ticks = 0;
    const auto read_demo = [&]() {
        demo = testutil::read_file(demo_path);
        ticks = 0;
        if (demo.compare(0, strlen(head), head) != 0 || sscanf(demo.c_str() + strlen(head), "%d", &drop) != 1)
            return false;
        // The track line, then two lines per rider, then one record per rider a tick.
        at = demo.find('\n');
        for (int line = 0; at != std::string::npos && line < 1 + 2 * riders; line++) at = demo.find('\n', at + 1);
        if (at == std::string::npos) return false;
        at++;
        ticks = (demo.size() - at) / tick_size;
        return true;
    };
    for (int wait = 0; wait < 240 && !(read_demo() && ticks > (size_t)(drop + 4 * ticks_per_second + 8)); wait++)
        usleep(500000);
    g.on_display({"xdotool", "keyup", "x"});
    g.signal(SIGTERM);
    ASSERT_EQ(g.wait(60), 0) << g.log_tail() << g.err();

    ASSERT_TRUE(read_demo()) << demo.substr(0, 40);
    ASSERT_GT(ticks, (size_t)(drop + 4 * ticks_per_second)) << "the demo reaches 4 s past the drop";
    const auto record = [&](size_t tick, int rider) {
        return reinterpret_cast<const uint8_t*>(demo.data() + at + tick * tick_size + (size_t)rider * state_record_bytes);
    };
    // How far the player's frame lies from where it stood (the terrain's box
    // is 1536 ft a side).
    double first[3];
    position(record(0, player_rider), first);
    const auto moved = [&](size_t tick) {
        double p[3];
        position(record(tick, player_rider), p);
        return std::hypot(p[0] - first[0], p[2] - first[2]) * 1536.0;
    };
    double before = 0;
    for (size_t t = 0; t <= (size_t)drop; t++) before = std::fmax(before, moved(t));
    EXPECT_LT(before, 3.0) << "the raised gate let the bike through: " << before << " ft before the drop";
    size_t away = 0;
    for (size_t t = (size_t)drop; t < ticks && !away; t++)
        if (moved(t) > 50.0) away = t;
    ASSERT_NE(away, 0u) << "the bike is " << moved(ticks - 1) << " ft on "
                        << (double)(ticks - 1 - drop) / ticks_per_second << " s after the drop";
    EXPECT_LE((double)(away - drop) / ticks_per_second, 4.0);
    printf("the player crept %.2f ft before the drop and was 50 ft on %.2f s after it\n", before,
           (double)(away - drop) / ticks_per_second);
}

}  // namespace
