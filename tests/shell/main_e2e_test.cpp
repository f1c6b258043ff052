// The program from start to end: on the generated data under Xvfb it opens its
// window at the screen's size, logs the GL driver and quits through the normal
// shut-down on SIGTERM and on SIGINT, with nothing from the sound libraries on
// standard error when there is no sound device; without a display, or without
// its data, it ends as it should. Each test starts its own xvfb-run.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <unistd.h>

#include "support/e2e.h"
#include "support/testutil.h"

namespace {

constexpr double start_timeout = 120;

TEST(Program, RunsUnderXvfbAndQuitsOnSignals)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
        e2e::game g;
        ASSERT_TRUE(g.start("640x480"));
        ASSERT_TRUE(g.wait_for_log("GL_EXTENSIONS: ", start_timeout)) << g.log_tail() << g.err();

        const std::string log = g.log();
        size_t at = 0;
        for (const char* key : {"GL_VENDOR: ", "GL_RENDERER: ", "GL_VERSION: ", "GL_EXTENSIONS: "}) {
            const size_t found = log.find(key, at);
            ASSERT_NE(found, std::string::npos) << key;
            at = found;
        }
        // Full screen in the desktop's mode: the window covers the screen.
        std::string geometry;
        for (int tries = 0; tries < 100 && geometry != "640x480"; tries++) {
            geometry = e2e::window_geometry(g);
            if (geometry != "640x480") usleep(100000);
        }
        EXPECT_EQ(geometry, "640x480");

        g.signal(sig);
        EXPECT_EQ(g.wait(60), 0) << g.log_tail() << g.err();
        const std::string end = g.log();
        const size_t freeing = end.find("] Deallocating bikes\n");
        ASSERT_NE(freeing, std::string::npos) << g.log_tail();
        EXPECT_NE(end.find("] Finished deallocating bikes\n", freeing), std::string::npos) << g.log_tail();
        // Without a sound device the game says so in its own log, and the
        // sound libraries' probes leave standard error alone.
        if (end.find("] No audio device\n") != std::string::npos) {
            EXPECT_EQ(g.err().find("ALSA lib"), std::string::npos) << g.err();
            EXPECT_EQ(g.err().find("AL lib"), std::string::npos) << g.err();
        }
    }
}

TEST(Program, WithoutADisplayEndsWithStatusOneAndNoMessage)
{
    e2e::game g;
    ASSERT_TRUE(g.start(""));
    EXPECT_EQ(g.wait(start_timeout), 1) << g.log_tail();
    EXPECT_EQ(g.err(), "");
    EXPECT_EQ(g.log().find("GL_VENDOR"), std::string::npos);
}

TEST(Program, WithoutGameDataSaysSoAndEndsWithStatusZero)
{
    testutil::temp_dir empty;
    e2e::game g;
    ASSERT_TRUE(g.start("", {}, {"KV_HOME=" + empty.path}));
    EXPECT_EQ(g.wait(start_timeout), 0);
    const std::string err = g.err();
    EXPECT_NE(err.find("Problem starting Corvale"), std::string::npos) << err;
    EXPECT_NE(err.find("Can't find game data"), std::string::npos) << err;
}

}  // namespace
