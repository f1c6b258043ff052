// A full start in the program itself: a New Race with sixteen robots and the
// player on Gate 20, recorded as the default demo. From the demo's records
// (the frames' orientations and positions, the crash mark in the control
// byte), watched until every robot has passed the first gate: no heap on the
// way, at most two riders down (on their side or crashed) at any tick, and
// the player's bike, left alone, held by its post until the drop. A frame of
// the screen 19 s in is kept for a person to look at.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "sim/state.h"
#include "support/demo_records.h"
#include "support/e2e.h"
#include "support/testutil.h"
#include "tools/datagen/course.h"
#include "track/gates.h"

namespace {

constexpr double start_timeout = 120;
constexpr int ticks_per_second = 128;
// Gates 12-19 and 21-28 robots, Gate 20 the player.
constexpr int first_gate = 11, last_gate = 27, player_gate = 19;
constexpr int riders = last_gate - first_gate + 1;
constexpr int player_rider = player_gate - first_gate;  // riders stand in the demo in gate order
// The race time the robots may take from the drop to the first gate.
constexpr double first_gate_seconds = 90;

// A checkpoint of the shipped track: the first gate of the lap.
struct checkpoint {
    double radius = 0, x = 0, z = 0, dx = 0, dz = 0;
};

// The lap's first gate: the checkpoint the first lap-sequence entry of the
// generated track's "timing_gates" names, read as the program reads it
// (scratch: a folder for the reader's home and log).
bool first_gate_of_lap(const std::string& scratch, checkpoint* out)
{
    mkdir(scratch.c_str(), 0755);
    setenv("VORL_LOGFILE", (scratch + "/gates_log.txt").c_str(), 1);
    testutil::use_generated_data(scratch);
    track_gates_read("@ridevazava/timing_gates");
    const int first = track_gate_checkpoint(0);
    const bool found = first >= 0 && first < track_checkpoint_list.count;
    if (found) {
        const track_checkpoint& c = *grow_array_at<track_checkpoint>(&track_checkpoint_list, first);
        *out = {c.radius, c.centre[0], c.centre[2], c.direction[0], c.direction[2]};
    }
    track_gates_free();
    return found;
}

// Whether a record's frame is past the gate's line within its disc.
bool past(const uint8_t* record, const checkpoint& g)
{
    double p[3];
    testutil::record_position(record, p);
    const double x = p[0] * course_extent - g.x, z = p[2] * course_extent - g.z;
    return x * x + z * z <= g.radius * g.radius && x * g.dx + z * g.dz >= 0;
}

TEST(GridStartProgram, SixteenRobotsAndThePlayerGetAwayFromAFullGate)
{
    e2e::game g;
    const std::string home = g.dir.path + "/xdg/Corvale";
    ASSERT_EQ(system(("mkdir -p '" + home + "'").c_str()), 0);
    const auto entry = [](int slot) {
        return slot == player_gate ? "Human" : slot >= first_gate && slot <= last_gate ? "Robot" : "Empty";
    };
    testutil::write_file(home + "/config", "record=Yes\nskill=Expert\nlaps=1.000000\n" + e2e::slot_lines(entry));
    ASSERT_TRUE(g.start("640x480"));
    ASSERT_EQ(e2e::reach_main_menu(g, start_timeout), "");
    e2e::menu_start_new_race(g);
    ASSERT_TRUE(g.wait_for_log("MB texture memory used", start_timeout)) << g.log_tail();
    sleep(19);
    mkdir("e2e", 0755);
    const std::string frame = "e2e/grid_start.png";
    if (g.on_display({"import", "-window", "root", frame}).exit_status == 0) printf("frame: %s\n", frame.c_str());
    checkpoint gate;
    ASSERT_TRUE(first_gate_of_lap(g.dir.path + "/gates", &gate));
    // The demo itself is watched, as a loaded machine runs the race slower
    // than the clock: until every robot has passed the first gate.
    const std::string demo_path = g.home() + "demos/default.kvdemo";
    testutil::demo_records demo;
    demo.riders = riders;
    const auto read_demo = [&]() { return demo.read(demo_path, 1); };
    const auto record = [&](size_t tick, int rider) { return demo.record(tick, rider); };
    const size_t& ticks = demo.ticks;
    const int& drop = demo.drop;
    // The tick by which every robot has passed the gate, or 0.
    const auto all_through = [&]() {
        size_t last = 0;
        for (int r = 0; r < riders; r++) {
            if (r == player_rider) continue;
            size_t t = (size_t)drop;
            while (t < ticks && !past(record(t, r), gate)) t++;
            if (t >= ticks) return (size_t)0;
            last = std::max(last, t);
        }
        return last;
    };
    const size_t give_up = (size_t)(drop + first_gate_seconds * ticks_per_second);
    size_t through = 0;
    for (int wait = 0; wait < 600; wait++) {
        if (read_demo() && drop > 0 && ((through = all_through()) > 0 || ticks > give_up)) break;
        usleep(500000);
    }
    g.signal(SIGTERM);
    ASSERT_EQ(g.wait(60), 0) << g.log_tail() << g.err();

    ASSERT_TRUE(read_demo()) << demo.bytes.substr(0, 40);
    through = all_through();
    ASSERT_GT(through, (size_t)0) << "every robot passes the first gate within " << first_gate_seconds
                                  << " s of the drop (the demo holds " << (double)ticks / ticks_per_second << " s)";
    printf("every robot through the first gate %.1f s after the drop\n", (double)(through - drop) / ticks_per_second);

    // Riders down, on their side (the frame tilted more than 1 rad) or
    // crashed, at the worst tick up to the last robot's passing.
    int worst = 0, worst_side = 0, worst_crashed = 0;
    size_t worst_tick = 0;
    for (size_t t = 0; t <= through; t++) {
        int side = 0, crash = 0, down = 0;
        for (int r = 0; r < riders; r++) {
            const bool on_side = testutil::record_upright(record(t, r)) < std::cos(1.0),
                       in_crash = testutil::record_crashed(record(t, r));
            side += on_side;
            crash += in_crash;
            down += on_side || in_crash;
        }
        if (down > worst) worst = down, worst_side = side, worst_crashed = crash, worst_tick = t;
    }
    printf("at most %d riders down at once (%d on their side, %d crashed) at %.1f s, the drop at %.1f s\n", worst,
           worst_side, worst_crashed, (double)worst_tick / ticks_per_second, (double)drop / ticks_per_second);
    EXPECT_LE(worst, 2) << worst << " riders down (" << worst_side << " on their side, " << worst_crashed
                        << " crashed) at " << (double)worst_tick / ticks_per_second << " s (drop at "
                        << (double)drop / ticks_per_second << " s)";

    // The player's frame stays within a foot of where it stood until the drop.
    double first[3], p[3];
    testutil::record_position(record(0, player_rider), first);
    double moved = 0;
    for (size_t t = 0; t < ticks && t <= (size_t)drop; t++) {
        testutil::record_position(record(t, player_rider), p);
        moved = std::fmax(moved, std::hypot(p[0] - first[0], p[2] - first[2]) * course_extent);
    }
    EXPECT_LT(moved, 1.0) << "the player's bike rolled " << moved << " ft before the drop";
}

}  // namespace
