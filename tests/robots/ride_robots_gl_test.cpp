// Three robots on the shipped default track, through the ride program: each
// rides a whole lap of a one-lap race, every gate of it logged, with its body
// state finite; the ride ends once all have finished and leaves the race's
// results in the home it was given, never in the user's. Without --laps the
// race has no lap limit and the robots race on past the gates for every tick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

// Three robots ride the default track, with these options after the others;
// the user's own data home is `user`.
testutil::child_result ride_three_robots(const std::vector<std::string>& options, const std::string& user)
{
    std::vector<std::string> argv = {std::string(CORVALE_BINARY_DIR) + "/ride", "--track", "ridevazava", "--bikes",
                                     "3", "--robots", "3"};
    argv.insert(argv.end(), options.begin(), options.end());
    return testutil::run_program(argv, {"KV_HOME=" + std::string(CORVALE_BINARY_DIR) + "/data", "XDG_DATA_HOME=" + user});
}

}  // namespace

TEST(RideRobotsGl, ThreeRobotsRideALapOfTheDefaultTrack)
{
    testutil::temp_dir user, kept;
    const auto r = ride_three_robots({"--laps", "1", "--ticks", "40000", "--home", kept.path}, user.path);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::istringstream in(r.out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.substr(line.size() - 6), ",gates");
    // Gates of one lap of the default track: five counted, one passed only.
    constexpr int lap_gates = 6;
    int gates[3] = {0, 0, 0};
    long rows = 0;
    while (std::getline(in, line)) {
        long tick;
        int bike, gear, crash, passed;
        double x, y, z, speed, heading, roll, pitch, rpm, fork, shock;
        ASSERT_EQ(sscanf(line.c_str(), "%ld,%d,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%d,%lf,%lf,%d,%d", &tick, &bike, &x,
                         &y, &z, &speed, &heading, &roll, &pitch, &rpm, &gear, &fork, &shock, &crash, &passed),
                  15)
            << line;
        ASSERT_TRUE(std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(speed) &&
                    std::isfinite(roll))
            << line;
        ASSERT_GE(bike, 0);
        ASSERT_LT(bike, 3);
        if (passed > gates[bike]) gates[bike] = passed;
        rows++;
    }
    EXPECT_LT(rows, 3 * 40000L) << "the ride ends once every bike has finished";
    EXPECT_EQ(rows % 3, 0);
    for (int b = 0; b < 3; b++) EXPECT_GE(gates[b], lap_gates) << "bike " << b;
    const std::string results = testutil::read_file(kept / "Corvale/results.txt");
    EXPECT_NE(results.find("Laps=1"), std::string::npos) << results;
    EXPECT_TRUE(std::filesystem::is_empty(user.path)) << "nothing in the user's own data home";
}

TEST(RideRobotsGl, WithoutLapsTheRobotsRaceOnForEveryTick)
{
    testutil::temp_dir user;
    constexpr long ticks = 12000;
    const auto r = ride_three_robots({"--ticks", std::to_string(ticks)}, user.path);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::istringstream in(r.out);
    std::string line;
    std::getline(in, line);
    int gates[3] = {0, 0, 0};
    long rows = 0;
    while (std::getline(in, line)) {
        long tick;
        int bike, passed;
        ASSERT_EQ(sscanf(line.c_str(), "%ld,%d,%*f,%*f,%*f,%*f,%*f,%*f,%*f,%*f,%*d,%*f,%*f,%*d,%d", &tick, &bike,
                         &passed),
                  3)
            << line;
        ASSERT_GE(bike, 0);
        ASSERT_LT(bike, 3);
        if (passed > gates[bike]) gates[bike] = passed;
        rows++;
    }
    EXPECT_EQ(rows, 3 * ticks) << "nobody finishes a race without a lap limit";
    // A race of 0 laps ended at the first gate, and there the robots stopped.
    for (int b = 0; b < 3; b++) EXPECT_GE(gates[b], 3) << "bike " << b;
    EXPECT_TRUE(std::filesystem::is_empty(user.path)) << "nothing in the user's own data home";
}
