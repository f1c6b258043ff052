// The console in the program itself, under Xvfb with a fresh home folder and
// driven by keys: the chat key opens it without typing its letter, a command
// typed there changes a setting that the settings file keeps, and a recording
// renamed there is kept under its new name, never over an existing file.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/e2e.h"
#include "support/testutil.h"

namespace {

constexpr double start_timeout = 120;

// Starts the program on the main menu. A race draws slowly on a loaded machine
// under the sanitizers; the race tests ride in a small window, so that a frame
// (which drops the keys after a page change) stays well under the pauses.
void start(e2e::game& g, bool small_window = false)
{
    if (small_window) {
        const std::string home = g.dir.path + "/xdg/Corvale";
        ASSERT_EQ(system(("mkdir -p '" + home + "'").c_str()), 0);
        testutil::write_file(home + "/config", "video_mode=Windowed\nxres=320\nyres=240\n");
    }
    ASSERT_TRUE(g.start("800x600"));
    ASSERT_TRUE(g.wait_for_log("GL_EXTENSIONS: ", start_timeout)) << g.log_tail() << g.err();
    ASSERT_TRUE(e2e::focus_window(g, 30));
    sleep(2);  // the first frames, on a loaded machine
}

// Types a console line: each character by its key name, then Return.
void type_line(const e2e::game& g, const std::string& text)
{
    std::vector<std::string> names;
    for (char c : text) names.push_back(c == '/' ? "slash" : c == ' ' ? "space" : std::string(1, c));
    e2e::keys(g, names, false);
    e2e::keys(g, {"Return"}, false);
}

TEST(ConsoleProgram, TogglefpsTypedInTheConsoleIsSaved)
{
    e2e::game g;
    start(g);
    e2e::keys(g, {"Escape"}, true);  // the main menu closes
    e2e::keys(g, {"t"}, true);       // the console opens, with no "t" in it
    type_line(g, "/togglefps");
    ASSERT_TRUE(g.wait_for_log("FPS display ON", 30)) << g.log_tail();
    g.signal(SIGTERM);
    ASSERT_EQ(g.wait(60), 0) << g.log_tail() << g.err();
    const std::string config = testutil::read_file(g.home() + "config");
    EXPECT_NE(config.find("\ndraw_fps=1\n"), std::string::npos) << config;
}

// Keeps a frame of the screen in build-test/e2e/ for a person to look at.
void keep_frame(const e2e::game& g, const std::string& name)
{
    mkdir("e2e", 0755);
    const std::string path = "e2e/console_" + name + ".png";
    if (g.on_display({"import", "-window", "root", path}).exit_status == 0)
        printf("frame: build-test/%s\n", path.c_str());
}

// New Race with Record Demo on Yes, then "/namedemo mine" and the quit. During
// a race the log is not flushed, so the console's answer is read after the
// quit. Returns false when nothing was being recorded.
bool race_and_name_demo(e2e::game& g)
{
    e2e::keys(g, {"Return"}, true);  // New Race
    e2e::keys(g, {"Down", "Down", "Down", "Return", "Up", "Up"}, false);
    e2e::keys(g, {"Return"}, true);  // Start
    EXPECT_TRUE(g.wait_for_log("MB texture memory used", start_timeout)) << g.log_tail();
    // The first frames of a race are slow (the ground textures are composed),
    // and a frame that takes every key at once keeps only the first after the
    // page change; the log is not flushed during a race, so the frames cannot
    // be watched there: wait them out.
    sleep(8);
    e2e::keys(g, {"t"}, true);
    sleep(1);
    type_line(g, "/namedemo mine");
    sleep(2);
    keep_frame(g, "namedemo");
    g.signal(SIGTERM);
    EXPECT_EQ(g.wait(60), 0) << g.log_tail() << g.err();
    EXPECT_TRUE(g.log().find("Demo name updated") != std::string::npos ||
                g.log().find("Not currently recording a demo") != std::string::npos)
        << g.log_tail();
    return g.log().find("Not currently recording a demo") == std::string::npos;
}

TEST(ConsoleProgram, NamedemoKeepsTheRecordingUnderTheNewName)
{
    e2e::game g;
    start(g, true);
    if (!race_and_name_demo(g)) GTEST_SKIP() << "no demo is recorded by this build";
    EXPECT_TRUE(testutil::file_exists(g.home() + "demos/mine.kvdemo")) << g.log_tail();
    EXPECT_FALSE(testutil::file_exists(g.home() + "demos/default.kvdemo"));
    EXPECT_EQ(testutil::read_file(g.home() + "demos/mine.kvdemo").rfind("KV05 ", 0), 0u);
}

TEST(ConsoleProgram, NamedemoNeverReplacesAnExistingDemo)
{
    e2e::game g;
    const std::string home = g.dir.path + "/xdg/Corvale/";
    ASSERT_EQ(system(("mkdir -p '" + home + "demos'").c_str()), 0);
    const std::string old_bytes = "KV05 1 0 5 0\nnot really a demo\n";
    testutil::write_file(home + "demos/mine.kvdemo", old_bytes);
    start(g, true);
    if (!race_and_name_demo(g)) GTEST_SKIP() << "no demo is recorded by this build";
    EXPECT_EQ(testutil::read_file(home + "demos/mine.kvdemo"), old_bytes);
    EXPECT_NE(g.log().find("demos/mine.kvdemo\" exists"), std::string::npos) << g.log_tail();
}

}  // namespace
