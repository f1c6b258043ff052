// A scripted ride on the shipped default track, loaded whole by the ride
// program (which needs a GL context for it): the bike starts at the first start
// post, settles, and full throttle, held against the raised gate, drives it
// along its heading once the gate drops 13 to 15 s in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "support/testutil.h"

TEST(RideTrackGl, FullThrottleFromTheFirstStartPost)
{
    testutil::temp_dir home, dir;
    // The rider keeps the stopped bike up with his foot (dab when stopped).
    testutil::write_file(dir / "script.txt", "0 auto_dab 1\n0 gear 1\n64 clutch 1\n64 throttle 1\n");
    const auto r = testutil::run_program(
        {std::string(CORVALE_BINARY_DIR) + "/ride", "--track", "ridevazava", "--ticks", "2560", "--script",
         dir / "script.txt"},
        {"KV_HOME=" + std::string(CORVALE_BINARY_DIR) + "/data", "XDG_DATA_HOME=" + home.path});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    int drop = -1;
    const size_t said = r.err.find("ride: the start gate drops at tick ");
    ASSERT_NE(said, std::string::npos) << r.err;
    ASSERT_EQ(sscanf(r.err.c_str() + said, "ride: the start gate drops at tick %d", &drop), 1);
    EXPECT_GE(drop, 13 * 128);
    EXPECT_LE(drop, 15 * 128);

    std::istringstream in(r.out);
    std::string line;
    std::getline(in, line);
    struct {
        double x, z, speed, heading;
        int crash;
    } first{}, at_drop{}, last{};
    int rows = 0;
    while (std::getline(in, line)) {
        long tick;
        int bike, gear, crash;
        double x, y, z, speed, heading, roll, pitch, rpm, fork, shock;
        ASSERT_EQ(sscanf(line.c_str(), "%ld,%d,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%d,%lf,%lf,%d", &tick, &bike, &x, &y, &z,
                         &speed, &heading, &roll, &pitch, &rpm, &gear, &fork, &shock, &crash),
                  14)
            << line;
        ASSERT_TRUE(std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) << line;
        if (tick == 63) first = {x, z, speed, heading, crash};
        if (tick == drop) at_drop = {x, z, speed, heading, crash};
        last = {x, z, speed, heading, crash};
        rows++;
    }
    EXPECT_EQ(rows, 2560);
    EXPECT_LT(first.speed, 2);
    // Until the drop the raised gate holds the bike at its post.
    EXPECT_LT(std::hypot(at_drop.x - first.x, at_drop.z - first.z), 3);
    EXPECT_GT(last.speed, 20);
    EXPECT_EQ(last.crash, 0);
    // The way it went is the way it points (heading 0 along -z, positive toward -x).
    const double dx = last.x - first.x, dz = last.z - first.z;
    EXPECT_GT(std::hypot(dx, dz), 50);
    EXPECT_NEAR(std::atan2(-dx, -dz), first.heading, 0.2);
}
