// A race recorded in the program and played in the same run: three robots
// finish a one-lap race started from the New Race page with Record Demo on;
// then Esc, Playback Race, and its first row is the new recording, which plays
// the race again to the same results.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "support/e2e.h"
#include "support/testutil.h"

namespace {

constexpr double start_timeout = 120;
constexpr int race_timeout = 8 * 60;

// Waits until the file exists; false after `seconds`.
bool wait_for_file(const std::string& path, int seconds)
{
    for (int waited = 0; waited < seconds; waited++) {
        if (testutil::file_exists(path)) return true;
        sleep(1);
    }
    return testutil::file_exists(path);
}

// The results without the moment they were written ("Date=" to the line's end).
std::string without_date(const std::string& results)
{
    const size_t date = results.find("|Date=");
    const size_t end = results.find("\r\n");
    if (date == std::string::npos || end == std::string::npos || date > end) return results;
    return results.substr(0, date) + results.substr(end);
}

TEST(DemoPlaybackProgram, ARaceJustRecordedIsOnThePlaybackPageAndPlaysToTheSameResults)
{
    e2e::game g;
    const std::string home = g.dir.path + "/xdg/Corvale";
    ASSERT_EQ(system(("mkdir -p '" + home + "'").c_str()), 0);
    testutil::write_file(home + "/config", e2e::robot_race_config(3, "record=Yes\n"));
    // No demo is there before the race.
    ASSERT_FALSE(testutil::file_exists(home + "/demos/default.kvdemo"));
    ASSERT_TRUE(g.start("640x480"));
    ASSERT_EQ(e2e::reach_main_menu(g, start_timeout), "");
    e2e::menu_start_new_race(g);

    const std::string results_path = g.home() + "results.txt";
    ASSERT_TRUE(wait_for_file(results_path, race_timeout)) << "the race did not end\n" << g.log_tail();
    sleep(1);
    const std::string live = testutil::read_file(results_path);
    ASSERT_NE(live.find("Total Time"), std::string::npos) << live;
    ASSERT_EQ(std::remove(results_path.c_str()), 0);

    // Esc opens the main menu; its second row is Playback Race, whose first
    // list row (below Back, Playback Mode and Prev Page) is the recording.
    e2e::keys(g, {"Escape"}, true);
    e2e::keys(g, {"Down"}, false);
    e2e::keys(g, {"Return"}, true);
    e2e::keys(g, {"Down", "Down", "Down"}, false);
    e2e::keys(g, {"Return"}, true);

    // Played through, the demo finishes the race again: the same results.
    ASSERT_TRUE(wait_for_file(results_path, race_timeout)) << "the demo did not play\n" << g.log_tail();
    sleep(1);
    const std::string played = testutil::read_file(results_path);
    EXPECT_EQ(without_date(played), without_date(live));

    g.signal(SIGTERM);
    ASSERT_EQ(g.wait(60), 0) << g.log_tail() << g.err();
}

}  // namespace
