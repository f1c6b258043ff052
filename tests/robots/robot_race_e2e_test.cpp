// A robot race in the program itself: three robot gates, one lap, started from
// the main menu with New Race and Start. The results file lists the three
// finished with every gate timed, and the log shows the robots choosing lines
// with nothing gone non-finite.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/e2e.h"
#include "support/testutil.h"

namespace {

constexpr double start_timeout = 120;

// Whole whitespace- or punctuation-separated tokens of the log equal to one of
// `words` (case-insensitive), each with its line.
std::vector<std::string> bad_tokens(const std::string& log, const std::vector<std::string>& words)
{
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::string token;
        auto flush = [&]() {
            for (const std::string& w : words)
                if (token == w) found.push_back(line);
            token.clear();
        };
        for (char c : line) {
            if (isalpha((unsigned char)c)) token += (char)tolower((unsigned char)c);
            else flush();
        }
        flush();
    }
    return found;
}

}  // namespace

TEST(RobotRaceProgram, ThreeRobotsFinishALap)
{
    e2e::game g;
    const std::string home = g.dir.path + "/xdg/Corvale";
    ASSERT_EQ(system(("mkdir -p '" + home + "'").c_str()), 0);
    std::string config = "video_mode=Windowed\nxres=320\nyres=240\nlaps=1.000000\nskill=Novice\n";
    for (int i = 0; i < 40; i++) {
        char line[32];
        snprintf(line, sizeof line, "slot%02d=%s\n", i, i < 3 ? "Robot" : "Empty");
        config += line;
    }
    testutil::write_file(home + "/config", config);
    ASSERT_TRUE(g.start("640x480", {"--debug"}));
    ASSERT_TRUE(g.wait_for_log("GL_EXTENSIONS: ", start_timeout)) << g.log_tail() << g.err();
    ASSERT_TRUE(e2e::focus_window(g, 30));
    ASSERT_TRUE(e2e::wait_for_main_menu(g, 60)) << g.log_tail();
    e2e::keys(g, {"Return"}, true);  // New Race
    usleep(500000);
    e2e::keys(g, {"Down"}, false);
    e2e::keys(g, {"Return"}, true);  // Start

    // The results: three riders of one lap each, every gate timed.
    const std::string results_path = g.home() + "results.txt";
    std::string results;
    int finished = 0;
    for (int waited = 0; waited < 8 * 60 && finished < 3; waited++) {
        sleep(1);
        results = testutil::read_file(results_path);
        finished = 0;
        std::istringstream rows(results);
        for (std::string row; std::getline(rows, row);) {
            int laps = 0;
            char number[16], bike[64];
            if (sscanf(row.c_str(), " %15s | %63s | %d |", number, bike, &laps) == 3 && laps == 1) finished++;
        }
    }
    EXPECT_EQ(finished, 3) << results << g.log_tail();
    EXPECT_EQ(results.find(" -1"), std::string::npos) << results;

    const std::string log = g.log();
    EXPECT_NE(log.find("auto pilot: picking"), std::string::npos) << g.log_tail();
    EXPECT_EQ(log.find("no longer finite"), std::string::npos) << g.log_tail();
    const std::vector<std::string> bad = bad_tokens(log, {"nan", "inf"});
    EXPECT_TRUE(bad.empty()) << (bad.empty() ? "" : bad.front());
    g.signal(SIGTERM);
    EXPECT_EQ(g.wait(60), 0) << g.log_tail() << g.err();
}
