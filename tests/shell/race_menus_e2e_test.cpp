// A race started from the New Race page of the program itself, with Record
// Demo on in the settings file: the default demo it writes names six riders
// from the default gates, and the human's records (the third rider, gate 20)
// carry the steering held with the Right key.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/e2e.h"
#include "support/testutil.h"

namespace {

constexpr double start_timeout = 120;
constexpr size_t record_size = 39;
constexpr int steering_byte = 17;

TEST(RaceMenusProgram, NewRaceRecordsTheDefaultDemoWithThePlayersSteering)
{
    e2e::game g;
    const std::string home = g.dir.path + "/xdg/Corvale";
    ASSERT_EQ(system(("mkdir -p '" + home + "'").c_str()), 0);
    testutil::write_file(home + "/config", "record=Yes\n");
    ASSERT_TRUE(g.start("640x480"));
    ASSERT_EQ(e2e::reach_main_menu(g, start_timeout), "");
    e2e::menu_start_new_race(g);
    ASSERT_TRUE(g.wait_for_log("MB texture memory used", start_timeout)) << g.log_tail();
    sleep(3);
    g.on_display({"xdotool", "keydown", "Right"});
    sleep(1);
    g.on_display({"xdotool", "keyup", "Right"});
    sleep(1);
    g.signal(SIGTERM);
    ASSERT_EQ(g.wait(60), 0) << g.log_tail() << g.err();

    const std::string demo = testutil::read_file(g.home() + "demos/default.kvdemo");
    ASSERT_EQ(demo.compare(0, 11, "KV05 6 0 5 "), 0) << demo.substr(0, 40);
    int start_tick = 0;
    ASSERT_EQ(sscanf(demo.c_str() + 11, "%d", &start_tick), 1);
    EXPECT_GE(start_tick, 1664);
    EXPECT_LE(start_tick, 1919);
    // The track line, then two lines per rider.
    size_t at = demo.find('\n') + 1;
    EXPECT_EQ(demo.compare(at, 11, "ridevazava\n"), 0) << demo.substr(at, 20);
    for (int line = 0; line < 1 + 2 * 6; line++) {
        at = demo.find('\n', at);
        ASSERT_NE(at, std::string::npos);
        at++;
    }
    const size_t tick_size = 6 * record_size;
    const size_t body = demo.size() - at;
    ASSERT_GT(body, 10 * tick_size);
    EXPECT_EQ(body % tick_size, 0u) << body;
    std::set<unsigned char> steering;
    for (size_t tick = at; tick + tick_size <= demo.size(); tick += tick_size)
        steering.insert((unsigned char)demo[tick + 2 * record_size + steering_byte]);
    EXPECT_GT(steering.size(), 1u) << "the human's steering never changed";
}

}  // namespace
