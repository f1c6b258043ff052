// A scripted ride on the shipped default track, loaded whole by the ride
// program (which needs a GL context for it): the bike starts at the first start
// post, settles, and full throttle drives it along its heading.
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
        {std::string(CORVALE_BINARY_DIR) + "/ride", "--track", "ridevazava", "--ticks", "512", "--script",
         dir / "script.txt"},
        {"KV_HOME=" + std::string(CORVALE_BINARY_DIR) + "/data", "XDG_DATA_HOME=" + home.path});
    ASSERT_EQ(r.exit_status, 0) << r.err;

    std::istringstream in(r.out);
    std::string line;
    std::getline(in, line);
    struct {
        double x, z, speed, heading;
        int crash;
    } first{}, last{};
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
        last = {x, z, speed, heading, crash};
        rows++;
    }
    EXPECT_EQ(rows, 512);
    EXPECT_LT(first.speed, 2);
    EXPECT_GT(last.speed, 20);
    EXPECT_EQ(last.crash, 0);
    // The way it went is the way it points (heading 0 along -z, positive toward -x).
    const double dx = last.x - first.x, dz = last.z - first.z;
    EXPECT_GT(std::hypot(dx, dz), 30);
    EXPECT_NEAR(std::atan2(-dx, -dz), first.heading, 0.2);
}
