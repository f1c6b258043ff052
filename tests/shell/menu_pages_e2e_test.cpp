// Every menu page of the program itself, at 1280 x 720 and at 640 x 480, over
// the session that "--track" starts (as scripts/run does): the keys walk from
// the main menu to each page and back, and each page's frame, read from the X
// server, is written as "build-test/menu_pages/WxH/NN-name.png" for a person
// to look at. Each page must differ from the main menu, so a walk that went
// astray shows.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "resources/image.h"
#include "support/e2e.h"

namespace {

constexpr double start_timeout = 120;

using frame = e2e::screen_frame;

// The root window, kept as a PNG under `folder`.
frame grab(const e2e::game& g, const std::string& folder, const std::string& name)
{
    const frame f = e2e::read_screen(g, g.dir / (name + ".ppm"));
    if (!f.w) return f;
    // The PNG writer takes the rows bottom first, as GL reads them.
    std::vector<unsigned char> bottom_up(f.rgb.size());
    const size_t row = (size_t)f.w * 3;
    for (int y = 0; y < f.h; y++)
        std::copy(f.rgb.begin() + (long)(row * y), f.rgb.begin() + (long)(row * (y + 1)),
                  bottom_up.begin() + (long)(row * (f.h - 1 - y)));
    const std::string png = folder + "/" + name + ".png";
    EXPECT_EQ(img_png_write_rgb(png.c_str(), bottom_up.data(), f.w, f.h), 1) << png;
    printf("page: %s\n", png.c_str());
    return f;
}

// The share of pixels that differ clearly between two frames.
double changed(const frame& a, const frame& b)
{
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 0;
    size_t n = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3)
        if (std::abs(a.rgb[i] - b.rgb[i]) + std::abs(a.rgb[i + 1] - b.rgb[i + 1]) +
                std::abs(a.rgb[i + 2] - b.rgb[i + 2]) > 48)
            n++;
    return (double)n / (double)(a.rgb.size() / 3);
}

// A page and the keys that reach it from the main menu's first row; back
// there, two Esc (close the menu, open it again at its first row).
struct page {
    const char* name;
    std::vector<std::string> keys;
};

const std::vector<page> pages = {
    {"new-race", {"Return"}},
    {"choose-track", {"Return", "Down", "Down", "Return"}},
    {"playback", {"Down", "Return"}},
    {"points-series", {"Down", "Down", "Return"}},
    {"series", {"Down", "Down", "Return", "Down", "Return"}},
    {"time-trial", {"Down", "Down", "Down", "Return"}},
    {"multiplayer", {"Down", "Down", "Down", "Down", "Return"}},
    {"bike-setup", {"Down", "Down", "Down", "Down", "Down", "Return"}},
    {"suspension-and-gearing", {"Down", "Down", "Down", "Down", "Down", "Return", "Down", "Return"}},
    {"advanced-stability", {"Down", "Down", "Down", "Down", "Down", "Return", "Down", "Down", "Return"}},
    {"graphics-sound", {"Down", "Down", "Down", "Down", "Down", "Down", "Return"}},
    {"advanced-graphics", {"Down", "Down", "Down", "Down", "Down", "Down", "Return", "Down", "Return"}},
    {"customize-controls", {"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"}},
    {"console", {"Escape", "t"}},
    {"quit", {"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"}},
};

void walk_pages(const std::string& screen)
{
    const std::string folder = std::string(CORVALE_BINARY_DIR) + "/menu_pages";
    mkdir(folder.c_str(), 0755);
    const std::string sized = folder + "/" + screen;
    mkdir(sized.c_str(), 0755);

    e2e::game g;
    ASSERT_TRUE(g.start(screen, {"--track", "ridevazava"}));
    const std::string reached = e2e::reach_main_menu(g, start_timeout);
    ASSERT_EQ(reached, "");
    sleep(4);  // past the start titles, the robot riding
    const frame main_menu = grab(g, sized, "00-main-menu");
    int n = 1;
    for (const page& p : pages) {
        SCOPED_TRACE(p.name);
        e2e::keys(g, p.keys, true);
        char name[64];
        snprintf(name, sizeof name, "%02d-%s", n++, p.name);
        const frame shot = grab(g, sized, name);
        EXPECT_GT(changed(shot, main_menu), 0.02) << name << " looks like the main menu";
        e2e::keys(g, {"Escape", "Escape"}, true);
    }
    g.signal(SIGTERM);
    EXPECT_EQ(g.wait(60), 0) << g.log_tail() << g.err();
}

TEST(MenuPages, EveryPageAt1280x720) { walk_pages("1280x720"); }

TEST(MenuPages, EveryPageAt640x480) { walk_pages("640x480"); }

}  // namespace
