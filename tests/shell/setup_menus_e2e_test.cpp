// The setup pages in the program itself, started on the title screen with a
// fresh home folder and driven by keys: a throttle key bound on Customize
// Controls and Arcade Physics turned off on Bike Setup reach the settings file
// written at the quit. The pages' frames are kept for a person to look at.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/e2e.h"
#include "support/testutil.h"

namespace {

constexpr double start_timeout = 120;

void start(e2e::game& g)
{
    ASSERT_TRUE(g.start("640x480"));
    ASSERT_TRUE(g.wait_for_log("GL_EXTENSIONS: ", start_timeout)) << g.log_tail() << g.err();
    ASSERT_TRUE(e2e::focus_window(g, 30));
    ASSERT_TRUE(e2e::wait_for_main_menu(g, 60)) << g.log_tail();
}

// Keeps a frame of the screen in build-test/e2e/ for a person to look at.
void keep_frame(const e2e::game& g, const std::string& name)
{
    mkdir("e2e", 0755);
    const std::string path = "e2e/setup_" + name + ".png";
    if (g.on_display({"import", "-window", "root", path}).exit_status == 0)
        printf("frame: build-test/%s\n", path.c_str());
}

// Ends the program through its shut-down and returns the settings file it wrote.
std::string quit_and_read_config(e2e::game& g)
{
    g.signal(SIGTERM);
    EXPECT_EQ(g.wait(60), 0) << g.log_tail() << g.err();
    return testutil::read_file(g.home() + "config");
}

TEST(SetupMenusProgram, ThrottleBoundOnCustomizeControlsIsSaved)
{
    e2e::game g;
    start(g);
    e2e::keys(g, std::vector<std::string>(7, "Down"), false);
    e2e::keys(g, {"Return"}, true);
    e2e::keys(g, {"Down"}, false);
    e2e::keys(g, {"Return"}, true);
    keep_frame(g, "controls");
    e2e::keys(g, {"q"}, true);
    // The captured key is stored by the system's name for it, "Q" (key names
    // are read back without regard to case, so "q" binds the same key).
    std::string config = quit_and_read_config(g);
    for (char& c : config) c = (char)tolower((unsigned char)c);
    EXPECT_NE(config.find("\nthrottle_key=(k)q\n"), std::string::npos) << config;
}

TEST(SetupMenusProgram, ArcadePhysicsTurnedOffOnBikeSetupIsSaved)
{
    e2e::game g;
    start(g);
    e2e::keys(g, std::vector<std::string>(5, "Down"), false);
    e2e::keys(g, {"Return"}, true);
    e2e::keys(g, std::vector<std::string>(15, "Down"), false);
    e2e::keys(g, {"Return"}, false);
    keep_frame(g, "bike");
    // On to Graphics/Sound and its advanced page, for the frames.
    e2e::keys(g, {"Escape"}, true);
    e2e::keys(g, {"Escape"}, true);
    e2e::keys(g, std::vector<std::string>(6, "Down"), false);
    e2e::keys(g, {"Return"}, true);
    keep_frame(g, "graphics");
    e2e::keys(g, {"Down"}, false);
    e2e::keys(g, {"Return"}, true);
    keep_frame(g, "advanced_graphics");
    const std::string config = quit_and_read_config(g);
    EXPECT_NE(config.find("\narcade=No\n"), std::string::npos) << config;
}

}  // namespace
