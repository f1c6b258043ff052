// A full start in the program itself: a New Race with sixteen robots and the
// player on Gate 20, recorded as the default demo. From the demo's records
// (the frames' orientations and positions): no heap at the start, at most one
// rider lying on his side up to 20 s after the session start, and the
// player's bike, left alone, held by its post until the drop. A frame of the
// screen 19 s in is kept for a person to look at.
#include <gtest/gtest.h>

#include <sys/stat.h>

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
// Gates 12-19 and 21-28 robots, Gate 20 the player.
constexpr int first_gate = 11, last_gate = 27, player_gate = 19;
constexpr int riders = last_gate - first_gate + 1;
constexpr int player_rider = player_gate - first_gate;  // riders stand in the demo in gate order

// How upright a record's frame is: the world y of its up axis.
double upright(const uint8_t* record)
{
    float q[4], m[9];
    for (int i = 0; i < 4; i++) q[i] = state_field_fraction(record + state_at_frame_quaternion + 2 * i, 2) * 2 - 1;
    quat_to_matrix(q, m);
    return m[4];
}

// A record's frame position as fractions of the terrain's box.
void position(const uint8_t* record, double out[3])
{
    for (int i = 0; i < 3; i++) out[i] = state_field_fraction(record + state_at_frame_position + 3 * i, 3);
}

TEST(GridStartProgram, SixteenRobotsAndThePlayerGetAwayFromAFullGate)
{
    e2e::game g;
    const std::string home = g.dir.path + "/xdg/Corvale";
    ASSERT_EQ(system(("mkdir -p '" + home + "'").c_str()), 0);
    std::string config = "record=Yes\nskill=Expert\nlaps=1.000000\n";
    for (int slot = 0; slot < 40; slot++) {
        char line[32];
        const char* entry = slot == player_gate ? "Human" : slot >= first_gate && slot <= last_gate ? "Robot" : "Empty";
        snprintf(line, sizeof line, "slot%02d=%s\n", slot, entry);
        config += line;
    }
    testutil::write_file(home + "/config", config);
    ASSERT_TRUE(g.start("640x480"));
    ASSERT_EQ(e2e::reach_main_menu(g, start_timeout), "");
    e2e::menu_start_new_race(g);
    ASSERT_TRUE(g.wait_for_log("MB texture memory used", start_timeout)) << g.log_tail();
    sleep(19);
    mkdir("e2e", 0755);
    const std::string frame = "e2e/grid_start.png";
    if (g.on_display({"import", "-window", "root", frame}).exit_status == 0) printf("frame: %s\n", frame.c_str());
    // On past 20 s of race time and 4 s past the drop: a loaded machine runs
    // the race slower than the clock, so the demo itself is watched.
    const std::string demo_path = g.home() + "demos/default.kvdemo";
    char head[32];
    snprintf(head, sizeof head, "KV05 %d 0 1 ", riders);  // riders, no time limit, one lap
    const size_t tick_size = (size_t)riders * state_record_bytes;
    std::string demo;
    int drop = 0;
    size_t at = 0, ticks = 0;
    // Reads the demo: its drop tick, where the records start and how many ticks it holds.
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
    const auto enough = [&]() {
        return ticks > (size_t)(20 * ticks_per_second) && ticks > (size_t)(drop + 4 * ticks_per_second);
    };
    for (int wait = 0; wait < 120 && !(read_demo() && enough()); wait++) usleep(500000);
    g.signal(SIGTERM);
    ASSERT_EQ(g.wait(60), 0) << g.log_tail() << g.err();

    ASSERT_TRUE(read_demo()) << demo.substr(0, 40);
    ASSERT_GT(ticks, (size_t)(drop + 4 * ticks_per_second)) << "the demo reaches 4 s past the drop";
    const auto record = [&](size_t tick, int rider) {
        return reinterpret_cast<const uint8_t*>(demo.data() + at + tick * tick_size + (size_t)rider * state_record_bytes);
    };

    // Riders whose frame tilts more than 60 degrees, at the worst tick.
    int worst = 0;
    size_t worst_tick = 0;
    for (size_t t = 0; t < ticks && t <= (size_t)(20 * ticks_per_second); t++) {
        int down = 0;
        for (int r = 0; r < riders; r++) down += upright(record(t, r)) < 0.5;
        if (down > worst) worst = down, worst_tick = t;
    }
    EXPECT_LE(worst, 1) << worst << " riders down at " << (double)worst_tick / ticks_per_second << " s (drop at "
                        << (double)drop / ticks_per_second << " s)";

    // The player's frame stays within a foot of where it stood until the drop
    // (the terrain's box is 1536 ft a side).
    double first[3], p[3];
    position(record(0, player_rider), first);
    double moved = 0;
    for (size_t t = 0; t < ticks && t <= (size_t)drop; t++) {
        position(record(t, player_rider), p);
        moved = std::fmax(moved, std::hypot(p[0] - first[0], p[2] - first[2]) * 1536.0);
    }
    EXPECT_LT(moved, 1.0) << "the player's bike rolled " << moved << " ft before the drop";
}

}  // namespace
