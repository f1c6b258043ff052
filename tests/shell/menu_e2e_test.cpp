// The menus in the program itself, under an Xvfb of 1280 x 720 with no window
// manager: the main menu's nine buttons lie at the rectangles the page frame
// gives that window, row 0 highlighted; the mouse over row 3 highlights it;
// the quit screen ends the program through the normal shut-down on any key,
// and Esc there keeps playing. Frames are read from the X server.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "resources/image.h"
#include "support/e2e.h"

namespace {

constexpr double start_timeout = 120;
constexpr int screen_w = 1280, screen_h = 720;

struct frame {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    // The red of pixel (x, y): the sky-blue clear colour has little, the
    // highlighted light grey much, and the grey boxes add some.
    int level(int x, int y) const { return rgb[((size_t)y * w + x) * 3]; }
};

// The root window as a binary PPM, copied into build/e2e/ for a person to look at.
frame grab(const e2e::game& g, const std::string& name)
{
    const std::string path = g.dir / (name + ".ppm");
    e2e::screen_frame shot = e2e::read_screen(g, path);
    frame f;
    if (shot.w != screen_w || shot.h != screen_h) {
        if (shot.w) ADD_FAILURE() << "frame of " << shot.w << "x" << shot.h << ": " << path;
        return f;
    }
    f.w = shot.w;
    f.h = shot.h;
    f.rgb = std::move(shot.rgb);
    mkdir("e2e", 0755);
    testutil::run_program({"cp", path, "e2e/menu_" + name + ".ppm"});
    printf("frame: build-test/e2e/menu_%s.ppm\n", name.c_str());
    return f;
}

// Row i's rectangle on the main menu in a 16:9 window: the 4:3 area of 32 rows
// in the middle, buttons 15 wide from y = -4.5, one row step (1.375) apart.
struct rect {
    int left, top, right, bottom;
};
rect main_row(int i)
{
    const float s = screen_h / 32.0f;
    const float x = ((float)screen_w / screen_h - 4.0f / 3.0f) * 16.0f;
    const float y = -4.5f - 1.375f * (float)i;
    return {(int)(x * s), (int)((y + 1) * -s), (int)((x + 15) * s), (int)(y * -s)};
}
// A point inside row i, right of its label.
int row_x(int i) { return main_row(i).right - 6; }
int row_y(int i) { return (main_row(i).top + main_row(i).bottom) / 2; }
bool highlighted(const frame& f, int i) { return f.w && f.level(row_x(i), row_y(i)) > 175; }

using e2e::keys;

// Starts the program on the main menu and focuses its window. The title
// picture behind the menu is a plain blue one without red (from the home
// folder, searched first), so the boxes stand out against a plain margin and
// the backdrop's dimming shows in the red.
void start(e2e::game& g)
{
    testutil::run_program({"mkdir", "-p", g.home()});
    std::vector<uint8_t> plain(64 * 32 * 3);
    for (size_t i = 0; i < plain.size(); i += 3) {
        plain[i] = 0;
        plain[i + 1] = 120;
        plain[i + 2] = 200;
    }
    ASSERT_EQ(img_png_write_rgb((g.home() + "title.png").c_str(), plain.data(), 64, 32), 1);
    ASSERT_TRUE(g.start(std::to_string(screen_w) + "x" + std::to_string(screen_h)));
    ASSERT_TRUE(g.wait_for_log("GL_EXTENSIONS: ", start_timeout)) << g.log_tail() << g.err();
    ASSERT_TRUE(e2e::focus_window(g, 10));
    // Until the first frames with the menu are drawn (slow on a loaded machine).
    for (int tries = 0; tries < 30 && !highlighted(grab(g, "start"), 0); tries++) sleep(1);
}

TEST(MenuProgram, MainMenuHoverAndQuit)
{
    e2e::game g;
    start(g);

    const frame menu = grab(g, "main");
    ASSERT_TRUE(menu.w);
    EXPECT_TRUE(highlighted(menu, 0));
    for (int i = 1; i < 9; i++) {
        EXPECT_FALSE(highlighted(menu, i)) << "row " << i;
        // A box lies there: its inside differs from the margin left of the area.
        EXPECT_GT(menu.level(row_x(i), row_y(i)), menu.level(main_row(i).left - 40, row_y(i)) + 10) << "row " << i;
    }

    g.on_display({"xdotool", "mousemove", std::to_string(row_x(3) - 60), std::to_string(row_y(3))});
    usleep(500000);
    const frame hovered = grab(g, "hover");
    EXPECT_TRUE(highlighted(hovered, 3));
    EXPECT_FALSE(highlighted(hovered, 0));

    keys(g, std::vector<std::string>(8, "Down"), false);
    keys(g, {"Return"}, true);
    keys(g, {"a"}, false);
    EXPECT_EQ(g.wait(60), 0) << g.log_tail() << g.err();
    const std::string log = g.log();
    const size_t freeing = log.find("] Deallocating bikes\n");
    ASSERT_NE(freeing, std::string::npos) << g.log_tail();
    EXPECT_NE(log.find("] Finished deallocating bikes\n", freeing), std::string::npos) << g.log_tail();
    EXPECT_EQ(access((g.home() + "config").c_str(), F_OK), 0);
}

TEST(MenuProgram, EscOnTheQuitScreenKeepsPlaying)
{
    e2e::game g;
    start(g);
    keys(g, std::vector<std::string>(8, "Down"), false);
    keys(g, {"Return"}, true);
    const frame quit = grab(g, "quit");
    keys(g, {"Escape"}, true);
    const frame none = grab(g, "no_page");
    keys(g, {"Escape"}, true);
    const frame back = grab(g, "main_again");
    ASSERT_TRUE(quit.w && none.w && back.w);
    // No page drawn: no boxes, and the backdrop's dimming is gone.
    EXPECT_FALSE(highlighted(none, 0));
    const int x = screen_w - 200, y = screen_h / 2;
    EXPECT_NE(none.level(x, y), quit.level(x, y));
    EXPECT_EQ(quit.level(x, y), back.level(x, y));
    EXPECT_TRUE(highlighted(back, 0));
    EXPECT_EQ(g.wait(1), -1);  // still running
    g.signal(SIGTERM);
    EXPECT_EQ(g.wait(60), 0) << g.log_tail();
}

}  // namespace
