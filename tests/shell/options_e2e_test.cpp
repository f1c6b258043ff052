// The program's command line and settings file end to end, on the generated
// data: bad options and values end it before any window with their message
// and status 1 (run without a display, where a window could not open anyway);
// under Xvfb the settings file chooses the window, is rewritten at the quit
// and reads back to the same bytes, and a password leaves no trace in the
// process's command line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/testutil.h"

namespace {

constexpr double start_timeout = 120;

TEST(CommandLineProgram, BadOptionsEndBeforeTheWindow)
{
    struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"--learn=1"}, "bad option '--learn=1'\n"},
        {{"a.kvdemo", "b.kvdemo"}, "Too many files!\n"},
        {{"--texture-detail", "x"}, "Bad arg for --texture-detail\n"},
        {{"--chase-center", "1,2"}, "Bad arg for --chase-center\n"},
        {{"--lock-fps", "nan"}, "Bad arg for --lock-fps\n"},
        {{"--erode", "inf"}, "Bad arg for --erode\n"},
        {{"--lock-fps"}, "Bad arg for --lock-fps\n"},
        {{"--bikes", "3", "--texture-detail", "x"},
         "--bikes doesn't do anything anymore\nBad arg for --texture-detail\n"},
        {{"--record-audio", "/nonexistent/a.raw"}, "Can't open \"/nonexistent/a.raw\" for writing\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        e2e::game g;
        ASSERT_TRUE(g.start("", c.args));
        EXPECT_EQ(g.wait(start_timeout), 1) << g.log_tail();
        EXPECT_EQ(g.err(), c.err);
    }
}

TEST(CommandLineProgram, OpenHomeMakesTheFolderAndEnds)
{
    e2e::game g;
    ASSERT_TRUE(g.start("", {"--open-home"}, {"PATH=/nonexistent"}));
    EXPECT_EQ(g.wait(start_timeout), 0) << g.log_tail() << g.err();
    struct stat st;
    ASSERT_EQ(stat(g.home().c_str(), &st), 0) << g.home();
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(SettingsProgram, WindowedFromTheFileAndRewrittenAtTheQuit)
{
    std::string config, first;
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        e2e::game g;
        // The home folder the run will use, with the settings file in it: a
        // short one first, then what the first run wrote.
        const std::string home = g.dir.path + "/xdg/Corvale";
        ASSERT_EQ(system(("mkdir -p '" + home + "'").c_str()), 0);
        config = home + "/config";
        testutil::write_file(config, run == 0 ? "video_mode=Windowed\nxres=800\nyres=600\n" : first);
        ASSERT_TRUE(g.start("1024x768", {"--password", "secret"}));
        ASSERT_TRUE(g.wait_for_log("GL_EXTENSIONS: ", start_timeout)) << g.log_tail() << g.err();
        std::string geometry;
        for (int tries = 0; tries < 100 && geometry != "800x600"; tries++) {
            geometry = e2e::window_geometry(g);
            if (geometry != "800x600") usleep(100000);
        }
        EXPECT_EQ(geometry, "800x600");
        const std::string cmdline = testutil::read_file("/proc/" + std::to_string(g.pid) + "/cmdline");
        EXPECT_NE(cmdline.find("--password"), std::string::npos);
        EXPECT_EQ(cmdline.find("secret"), std::string::npos);
        EXPECT_EQ(g.log().find("secret"), std::string::npos);

        g.signal(SIGTERM);
        EXPECT_EQ(g.wait(60), 0) << g.log_tail() << g.err();
        const std::string written = testutil::read_file(config);
        EXPECT_FALSE(testutil::file_exists(config + ".new"));
        EXPECT_EQ(g.log().find("secret"), std::string::npos);
        if (run == 0) {
            for (const char* line : {"xres=800\n", "yres=600\n", "video_mode=Windowed\n", "roll_damping=80.000000\n",
                                     "render_texture=Software\n", "server_name=localhost\n", "throttle_key=(k)x\n"})
                EXPECT_NE(written.find(line), std::string::npos) << line;
            first = written;
        } else {
            EXPECT_EQ(written, first);
        }
    }
}

}  // namespace
