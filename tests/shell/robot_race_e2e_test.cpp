// A robot race in the program itself: three robots on the first three gates
// of a one-lap Novice race started from the New Race page finish it, and the
// results file lists them with every gate time; the log holds the auto
// pilot's picks and no value that stopped being a number.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/e2e.h"
#include "support/testutil.h"

namespace {

constexpr double start_timeout = 120;

// Whether the text holds `word` as a whole token (letters on neither side).
bool has_token(const std::string& text, const std::string& word)
{
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool before = at > 0 && letter(text[at - 1]);
        const bool after = at + word.size() < text.size() && letter(text[at + word.size()]);
        if (!before && !after) return true;
    }
    return false;
}

TEST(RobotRaceProgram, ThreeRobotsFinishAOneLapRaceFromTheNewRacePage)
{
    e2e::game g;
    const std::string home = g.dir.path + "/xdg/Corvale";
    ASSERT_EQ(system(("mkdir -p '" + home + "'").c_str()), 0);
    testutil::write_file(home + "/config", e2e::robot_race_config(3));
    ASSERT_TRUE(g.start("640x480", {"--debug"}));
    ASSERT_EQ(e2e::reach_main_menu(g, start_timeout), "");
    e2e::menu_start_new_race(g);

    // The results file appears once all three have finished.
    const std::string results_path = g.home() + "results.txt";
    for (int waited = 0; waited < 8 * 60 && !testutil::file_exists(results_path); waited++) sleep(1);
    g.signal(SIGTERM);
    ASSERT_EQ(g.wait(60), 0) << g.log_tail() << g.err();
    const std::string log = g.log();  // written through its buffer during a session: read after the quit
    ASSERT_TRUE(testutil::file_exists(results_path)) << g.log_tail();

    const std::string results = testutil::read_file(results_path);
    int rows = 0;
    std::istringstream in(results);
    std::string line;
    while (std::getline(in, line)) {
        // A finished rider's row: number | bike | laps | time | best lap | time.
        int laps = 0;
        char number[8], bike[32];
        if (sscanf(line.c_str(), "%7s | %31s | %d |", number, bike, &laps) == 3 && line.find(" | ") < 8) {
            rows++;
            EXPECT_EQ(laps, 1) << line;
        }
    }
    EXPECT_EQ(rows, 3) << results;
    EXPECT_EQ(results.find(" -1"), std::string::npos) << results;

    EXPECT_NE(log.find("auto pilot: picking"), std::string::npos);
    EXPECT_FALSE(has_token(log, "nan")) << "a NaN in the log";
    EXPECT_FALSE(has_token(log, "inf")) << "an infinity in the log";
    EXPECT_EQ(log.find("no longer finite"), std::string::npos);
}

}  // namespace
