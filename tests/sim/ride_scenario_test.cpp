// Scripted rides through the headless ride program: a bike dropped onto flat
// ground settles on its suspension, full throttle in first gear drives it
// forward with the engine revving up, the brakes stop it, every terrain rides,
// the output repeats byte for byte, and broken command lines and scripts are
// refused. Nothing holds the bikes upright: a straight drop stays upright by
// itself, and on the other rides the rider keeps a stopped or slow bike up
// the game's own way, with dab when stopped.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "resources/rmd160.h"
#include "sim/bike.h"
#include "support/e2e.h"
#include "support/testutil.h"

namespace {

const std::string ride = std::string(CORVALE_BINARY_DIR) + "/ride";
const std::string source_dir = CORVALE_SOURCE_DIR;
const char* const bike_name = "crf450(2013)";

struct row {
    long tick;
    int bike;
    double x, y, z, speed, heading, roll, pitch, rpm;
    int gear;
    double fork, shock;
    int crash;
};

std::vector<row> parse(const std::string& csv)
{
    std::vector<row> rows;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "tick,bike,x,y,z,speed,heading,roll,pitch,rpm,gear,fork,shock,crash,gates");
    while (std::getline(in, line)) {
        row r{};
        const int n = sscanf(line.c_str(), "%ld,%d,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%d,%lf,%lf,%d", &r.tick, &r.bike,
                             &r.x, &r.y, &r.z, &r.speed, &r.heading, &r.roll, &r.pitch, &r.rpm, &r.gear, &r.fork,
                             &r.shock, &r.crash);
        EXPECT_EQ(n, 14) << line;
        rows.push_back(r);
    }
    return rows;
}

// Every ride: the rider's foot goes down while the bike is stopped or slow.
const std::string dab_when_stopped = "0 auto_dab 1\n";

struct Ride : ::testing::Test {
    testutil::temp_dir dir;
    const bike_type* type = bike_type_lookup(bike_name);

    // Runs the program with these arguments and script (after dab when
    // stopped, unless told otherwise); the rows it printed.
    std::vector<row> run(std::vector<std::string> args, const std::string& script = "", bool dab = true)
    {
        args.insert(args.begin(), ride);
        args.insert(args.end(), {"--bike", bike_name, "--script", dir / "script.txt"});
        testutil::write_file(dir / "script.txt", (dab ? dab_when_stopped : std::string()) + script);
        auto result = testutil::run_program(args);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        return parse(result.out);
    }
    void expect_inside_travel(const row& r)
    {
        EXPECT_GT(r.fork, 0) << r.tick;
        EXPECT_LT(r.fork, type->fork_travel) << r.tick;
        EXPECT_GT(r.shock, 0) << r.tick;
        EXPECT_LT(r.shock, type->swingarm_travel) << r.tick;
    }
};

// Launch: first gear, clutch in and full throttle from tick 64.
const char* const launch = "0 gear 1\n64 clutch 1\n64 throttle 1\n";

}  // namespace

TEST_F(Ride, ADroppedBikeSettlesOnItsSuspension)
{
    ASSERT_NE(type, nullptr);
    const auto rows = run({"--drop", "0.25", "--ticks", "512"}, "", false);
    ASSERT_EQ(rows.size(), 512u);
    // Falling at first, then carried.
    EXPECT_GT(rows[10].speed, 1);
    for (const row& r : rows) {
        ASSERT_TRUE(std::isfinite(r.y) && std::isfinite(r.fork) && std::isfinite(r.shock)) << r.tick;
        EXPECT_GE(r.fork, -1e-6) << r.tick;
        EXPECT_LE(r.fork, type->fork_travel + 1e-6) << r.tick;
        EXPECT_LE(r.shock, type->swingarm_travel + 1e-6) << r.tick;
        EXPECT_EQ(r.crash, 0);
    }
    // At rest after four seconds, sagging into both ends' travel, the frame
    // lower than it was dropped from.
    const row& last = rows.back();
    EXPECT_LT(last.speed, 0.05);
    expect_inside_travel(last);
    EXPECT_LT(last.y, rows.front().y);
    EXPECT_NEAR(last.fork, rows[rows.size() - 64].fork, 1e-3);
    EXPECT_NEAR(last.shock, rows[rows.size() - 64].shock, 1e-3);
}

TEST_F(Ride, FullThrottleInFirstGearDrivesItForward)
{
    const auto rows = run({"--ticks", "448"}, launch);
    ASSERT_EQ(rows.size(), 448u);
    const row& start = rows[63];
    // The automatic clutch bites once the engine is past 5000 rpm; from then
    // on speed and engine speed rise together.
    EXPECT_GT(rows[127].rpm, 5000);
    double last_speed = rows[127].speed, last_rpm = rows[127].rpm;
    for (long tick : {160, 192, 224, 256}) {
        const row& r = rows[tick];
        EXPECT_GT(r.speed, last_speed + 1) << tick;
        EXPECT_GT(r.rpm, last_rpm) << tick;
        last_speed = r.speed;
        last_rpm = r.rpm;
        EXPECT_EQ(r.gear, 1);
    }
    // Along its forward direction (-z at heading 0), straight.
    const row& end = rows.back();
    EXPECT_GT(end.speed, 20);
    EXPECT_LT(end.z, start.z - 50);
    EXPECT_NEAR(end.x, start.x, 0.5);
    EXPECT_NEAR(end.heading, 0, 0.01);
    // Its mean speed over the ride lies between standing and the final speed.
    EXPECT_NEAR((start.z - end.z) / (end.tick - start.tick) * 128, end.speed / 2, end.speed / 2);
    expect_inside_travel(end);
}

TEST_F(Ride, TheBrakesBringItToRest)
{
    const auto rows = run({"--ticks", "1024"}, std::string(launch) + "384 throttle 0\n384 clutch 0\n384 brakes 1\n");
    const row& braking = rows[384];
    ASSERT_GT(braking.speed, 25);
    // Slowing all the way, the fork diving under braking.
    EXPECT_LT(rows[448].speed, braking.speed - 5);
    EXPECT_GT(rows[448].fork, braking.fork);
    const row& end = rows.back();
    EXPECT_LT(end.speed, 0.1);
    EXPECT_NEAR(end.z, rows[end.tick - 64].z, 0.05);
    EXPECT_EQ(end.crash, 0);
}

TEST_F(Ride, EveryTerrainRides)
{
    for (const char* terrain : {"flat", "slope", "slope:-0.1", "ramp", "ramp:0.5", "drop", "drop:1"}) {
        const auto rows = run({"--terrain", terrain, "--ticks", "640"}, launch);
        ASSERT_EQ(rows.size(), 640u) << terrain;
        for (const row& r : rows)
            ASSERT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) && std::isfinite(r.rpm))
                << terrain << " tick " << r.tick;
        EXPECT_LT(rows.back().z, rows.front().z - 30) << terrain;
    }
}

TEST_F(Ride, TheSameScriptPrintsTheSameBytes)
{
    const std::string script =
        dab_when_stopped + launch + "200 steer 0.3 1\n300 brakes 1 2\n300 throttle 0 2\n";
    testutil::write_file(dir / "s.txt", script);
    const std::vector<std::string> args = {ride, "--bikes", "3", "--ticks", "400", "--script", dir / "s.txt"};
    const auto a = testutil::run_program(args);
    const auto b = testutil::run_program(args);
    ASSERT_EQ(a.exit_status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    const auto rows = parse(a.out);
    ASSERT_EQ(rows.size(), 3u * 400);
    // One line per bike and tick, and the script reaches only the bikes it names.
    EXPECT_EQ(rows[3 * 399 + 2].tick, 399);
    EXPECT_EQ(rows[3 * 399 + 2].bike, 2);
    EXPECT_LT(rows[3 * 399 + 2].speed, rows[3 * 399].speed - 5);
}

TEST_F(Ride, BrokenCommandLinesAndScriptsAreRefused)
{
    struct {
        std::vector<std::string> args;
        std::string script;
        const char* message;
    } cases[] = {
        {{"--terrain", "hills"}, "", "unknown terrain 'hills'"},
        {{"--terrain", "slope:nan"}, "", "bad terrain value"},
        {{"--bikes", "0"}, "", "--bikes takes 1 to 160"},
        {{"--bikes", "161"}, "", "--bikes takes 1 to 160"},
        {{"--ticks", "-5"}, "", "--ticks takes"},
        {{"--drop"}, "", "--drop needs a value"},
        {{"--wheelie"}, "", "unknown option '--wheelie'"},
        {{"--robots", "1"}, "", "--robots needs --track"},
        {{"--track", "ridevazava", "--robots", "2"}, "", "--robots takes at most the --bikes count"},
        {{"--track", "ridevazava", "--bikes", "2", "--robots", "1", "--skill", "pro"}, "",
         "--skill takes novice, amateur or expert"},
        {{"--bike", "zx10"}, "", "unknown bike 'zx10'"},
        {{"--bike", "CRF450(2013)"}, "", "unknown bike 'CRF450(2013)'"},
        {{}, "0 throttle\n", "script line 1: expected TICK NAME VALUE [BIKE]"},
        {{}, "# fine\n\n-1 throttle 1\n", "script line 3: bad tick '-1'"},
        {{}, "0 turbo 1\n", "script line 1: unknown control 'turbo'"},
        {{}, "0 throttle nan\n", "script line 1: bad value 'nan'"},
        {{}, "0 throttle 1e400\n", "script line 1: bad value '1e400'"},
        {{}, "0 throttle 1 1\n", "script line 1: no bike '1'"},
        {{}, std::string(600, '1') + "\n", "script line 1 is too long"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {ride};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (!c.script.empty()) {
            testutil::write_file(dir / "bad.txt", c.script);
            args.insert(args.end(), {"--script", dir / "bad.txt"});
        }
        const auto r = testutil::run_program(args);
        EXPECT_EQ(r.exit_status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.message;
    }
    const auto missing = testutil::run_program({ride, "--script", dir / "none.txt"});
    EXPECT_EQ(missing.exit_status, 2);
    EXPECT_NE(missing.err.find("can't open script"), std::string::npos) << missing.err;
}

// SIGTERM or SIGINT stops a ride after its tick: its temporary home is removed
// as at the end of a ride, and the ride dies of the signal.
TEST_F(Ride, ASignalStopsTheRideAndRemovesItsTemporaryHome)
{
    for (int signal_number : {SIGTERM, SIGINT}) {
        testutil::temp_dir tmp;
        e2e::helper h;
        ASSERT_TRUE(h.start({ride, "--ticks", "100000000"}, {"TMPDIR=" + tmp.path}));
        EXPECT_TRUE(h.wait_for_out("\n100,0,", 30)) << h.err();  // riding, its home made
        EXPECT_FALSE(std::filesystem::is_empty(tmp.path));
        h.signal(signal_number);
        EXPECT_EQ(h.wait(30), 128 + signal_number) << h.err();
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path)) << "signal " << signal_number;
    }
}

TEST_F(Ride, HelpSaysHowToUseIt)
{
    const auto r = testutil::run_program({ride, "--help"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    // The usage, every terrain, control and flag, the clutch, the setup, the
    // columns and the bikes.
    for (const char* needle :
         {"usage: ride", "--terrain", "--track", "--bikes", "--bike", "--ticks", "--drop", "--hold-upright",
          "--script", "flat", "slope[:GRADE]", "ramp[:GRADE]", "drop[:FEET]", "TICK NAME VALUE [BIKE]", "throttle",
          "clutch", "front_brake", "rear_brake", "brakes", "steer", "lean", "dab", "back_up", "shift", "gear",
          "auto_shift", "auto_dab", "front_antilock", "rear_antilock", "stop_wheelies", "arcade", "aid_term",
          "auto_align", "1 is the clutch engaged", "Stability slider at 100", "Columns: tick, bike",
          "crash (ticks of the crash", "yz250f_se(2006)", "rs50yz", "--laps", "has no lap limit", "SIGTERM"})
        EXPECT_NE(r.out.find(needle), std::string::npos) << needle;
}

TEST_F(Ride, AHeldThrottleIsCutWhileCrashedAndComesBack)
{
    // Dropped from 60 ft with the throttle held open and the clutch pulled in:
    // the landing throws the rider off.
    const auto rows = run({"--drop", "60", "--ticks", "1280"}, "0 throttle 1\n");
    size_t crash = 0, remount = 0;
    for (size_t i = 1; i < rows.size(); i++) {
        if (!crash && rows[i].crash > 0) crash = i;
        if (crash && !remount && rows[i].crash == 0) remount = i;
    }
    ASSERT_GT(crash, 0u) << "no crash";
    ASSERT_GT(remount, crash) << "no remount";
    EXPECT_GT(rows[crash - 1].rpm, 11000);
    // Crashed, the rider lets go of the throttle and the engine slows...
    EXPECT_LT(rows[remount - 1].rpm, 3000);
    // ...and back on the bike he holds it open again.
    ASSERT_LT(remount + 128, rows.size());
    EXPECT_GT(rows[remount + 128].rpm, 11000);
}

TEST_F(Ride, TheReadmeExampleRunsAsPrinted)
{
    // The example's command line, and the lines it shows of the output.
    std::istringstream readme(testutil::read_file(source_dir + "/README.md"));
    std::string line, command;
    std::vector<std::string> shown;
    while (std::getline(readme, line) && command.empty())
        if (line.rfind("$ build-test/ride ", 0) == 0) command = line.substr(2);
    ASSERT_FALSE(command.empty()) << "no example in the README";
    for (; line != "```" && readme; std::getline(readme, line)) shown.push_back(line);
    ASSERT_GT(shown.size(), 1u);

    // "build-test/ride ARGS | head -n N", run from the top of the source tree.
    std::istringstream words(command.substr(0, command.find(" | head -n ")));
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(args.empty() ? ride : w);
    for (size_t i = 1; i < args.size(); i++)
        if (args[i - 1] == "--script") args[i] = source_dir + "/" + args[i];
    EXPECT_EQ(std::stoul(command.substr(command.find(" | head -n ") + 11)), shown.size());

    const auto r = testutil::run_program(args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::istringstream out(r.out);
    for (const std::string& want : shown) {
        std::getline(out, line);
        EXPECT_EQ(line, want);
    }
}

// The example scripts and the launch on every terrain ride exactly as they did
// when these digests of their output were taken: work that only makes the tick
// faster must not change a single byte.
TEST_F(Ride, TheScenarioRidesPrintTheSameBytesAsBefore)
{
    const std::string examples = source_dir + "/tools/ride/examples/";
    const std::string launch_script = dir / "launch.txt";
    testutil::write_file(launch_script, dab_when_stopped + launch);
    struct {
        std::vector<std::string> args;
        const char* digest;
    } cases[] = {
        {{"--ticks", "1280", "--script", examples + "launch.txt"},
         "c7ffc7deb6fe205e4270d8492204970bed66c3df"},
        {{"--terrain", "ramp", "--ticks", "1024", "--script", examples + "jump.txt"},
         "4e55a9f7ea24a948ff7bf78d4988b126717d6c6d"},
        {{"--terrain", "drop", "--ticks", "640", "--script", examples + "ledge.txt"},
         "04979ba52d6e61c9d2f113ba2cf75ebc6349401a"},
        {{"--bikes", "4", "--ticks", "768", "--script", examples + "pack.txt"},
         "481191b130fce44ddf72560db7a5befcbb5fe2e6"},
        {{"--terrain", "slope", "--ticks", "640", "--script", launch_script},
         "e081a50428b1a9abcbde2de50e6cc53bcb417bcd"},
        {{"--terrain", "slope:-0.1", "--ticks", "640", "--script", launch_script},
         "f4bd3eed381bcc39029543fbde274c70603f4e54"},
        {{"--terrain", "ramp:0.5", "--ticks", "640", "--script", launch_script},
         "f7c7fe133d79546820e30258e1b69531f8a255b9"},
        {{"--terrain", "drop:1", "--ticks", "640", "--script", launch_script},
         "1bcf9863cf5b1edfacaf154b85e63081599d95d4"},
        {{"--bikes", "3", "--drop", "0.5", "--ticks", "640", "--script", launch_script},
         "0d66136ae548b0eaf87f8e28bb758f37683207bc"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {ride};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = testutil::run_program(
            args, {"XDG_DATA_HOME=" + dir.path, "KV_HOME=" + std::string(CORVALE_BINARY_DIR) + "/data"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        // The rides as they printed before the gates column came last: the
        // same physics, byte for byte.
        std::string rides;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) rides += line.substr(0, line.rfind(',')) + "\n";
        rmd160_state digest;
        rmd160_init(&digest);
        rmd160_update(&digest, rides.data(), (uint32_t)rides.size());
        rmd160_final(&digest);
        std::string hex;
        for (uint8_t b : digest.digest) {
            char two[3];
            snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        EXPECT_EQ(hex, c.digest) << args[1] << " " << args[2] << " " << args.back();
    }
}
