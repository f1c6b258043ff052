// The window under a real X server (Xvfb): sizes, frames read back, the pixel
// format ladder, real key presses from xdotool and timed ones through XTest,
// Right Alt under two layouts, the cursor after pointer warps, the close
// request, reopening.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/devices.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/window.h"
#include "support/testutil.h"

extern char** environ;

namespace {

// Keyboard focus and the pointer belong to the whole X server, and with no
// window manager every window SDL shows takes the focus. Tests that send real
// input therefore run in a child on an X server of their own.
void run_on_own_display(const std::string& test_name)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                          nullptr};
    pid_t server = -1;
    int spawned = posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    ASSERT_EQ(spawned, 0) << "cannot start Xvfb";
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) {
        auto r = testutil::run_self(test_name, {"DISPLAY=:" + number, "XAUTHORITY"});
        EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display";
}

vorl_window* open_plain(int width, int height, int flags = 0)
{
    return vorl_gl_open("Corvale test", width, height, 32 | flags, 8, 24, 8, 0);
}

unsigned long x11_id(vorl_window* w)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(vorl_window_hwnd(w)), &info)) return 0;
    return (unsigned long)info.info.x11.window;
}

struct event {
    uint32_t code;
    int down;
    int64_t stamp_ms;
};

// Polls until `count` events arrived or a few seconds passed.
std::vector<event> collect(vorl_window* w, size_t count, int wait_ms = 5000)
{
    std::vector<event> got;
    int64_t give_up = vorl_time_ms() + wait_ms;
    while (got.size() < count && vorl_time_ms() < give_up) {
        event e;
        int s, u;
        if (vorl_event_poll_stamped(w, &e.code, &e.down, &s, &u)) {
            e.stamp_ms = (int64_t)s * 1000 + u / 1000;
            got.push_back(e);
        } else {
            vorl_sleep(0, 2000);
        }
    }
    return got;
}

// Lets the X server map the window and SDL see it before anything is sent.
void settle(vorl_window* w)
{
    int64_t until = vorl_time_ms() + 200;
    uint32_t code;
    int down;
    while (vorl_time_ms() < until) {
        vorl_event_poll(w, &code, &down);
        vorl_sleep(0, 5000);
    }
}

// A 320 x 240 window with the keyboard focus, settled; null on failure.
vorl_window* open_focused()
{
    vorl_window* w = open_plain(320, 240);
    if (!w) return nullptr;
    settle(w);
    if (testutil::run_program({"xdotool", "windowfocus", "--sync", std::to_string(x11_id(w))}).exit_status != 0) {
        vorl_gl_close(w);
        return nullptr;
    }
    settle(w);
    return w;
}

// Clears a frame, reads the colour back at a few pixels, presents it.
void expect_clear_reads_back(vorl_window* w, float r, float g, float b)
{
    vorl_frame_info* f = vorl_frame_begin(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pixels, nullptr);
    EXPECT_EQ(f->pitch, 0);
    glViewport(0, 0, f->width, f->height);
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    int points[][2] = {{0, 0}, {f->width - 1, f->height - 1}, {f->width / 2, f->height / 3}};
    for (auto& p : points) {
        unsigned char px[4] = {};
        glReadPixels(p[0], p[1], 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        EXPECT_NEAR(px[0], r * 255, 1.0);
        EXPECT_NEAR(px[1], g * 255, 1.0);
        EXPECT_NEAR(px[2], b * 255, 1.0);
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(vorl_frame_end(w), 1);
}

}  // namespace

TEST(Window, OpensAtTheAskedSizeAndAtTheDesktopSizeAndReopens)
{
    SDL_DisplayMode desktop;
    ASSERT_EQ(vorl_sdl_init(SDL_INIT_VIDEO), 1) << SDL_GetError();
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    struct {
        int width, height, want_width, want_height;
    } cases[] = {{640, 480, 640, 480}, {0, 0, desktop.w, desktop.h}, {320, 200, 320, 200}};
    for (const auto& c : cases) {
        vorl_window* w = open_plain(c.width, c.height);
        ASSERT_NE(w, nullptr) << c.width << "x" << c.height;
        settle(w);
        vorl_frame_info* f = vorl_frame_begin(w);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->width, c.want_width);
        EXPECT_EQ(f->height, c.want_height);
        vorl_frame_end(w);
        expect_clear_reads_back(w, 0.25f, 0.5f, 0.75f);
        vorl_gl_close(w);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(Window, ImmediateModeDrawingAndHiddenWindowsGiveNoFrame)
{
    vorl_window* w = open_plain(200, 100);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(glGetString(GL_VERSION), nullptr);
    vorl_frame_info* f = vorl_frame_begin(w);
    ASSERT_NE(f, nullptr);
    // The renderer draws in GL 1.x immediate mode: the context must allow it.
    glViewport(0, 0, f->width, f->height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 0, 0);
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(0, -1);
    glVertex2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    unsigned char left[4], right[4];
    glReadPixels(10, 50, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
    glReadPixels(190, 50, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
    EXPECT_EQ(left[0], 255);
    EXPECT_EQ(right[0], 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    vorl_frame_end(w);

    SDL_HideWindow(static_cast<SDL_Window*>(vorl_window_hwnd(w)));
    EXPECT_EQ(vorl_frame_begin(w), nullptr);
    SDL_ShowWindow(static_cast<SDL_Window*>(vorl_window_hwnd(w)));
    expect_clear_reads_back(w, 0, 1, 0);  // no lock was left taken
    vorl_gl_close(w);
}

// The red of the window's middle pixel as the X server shows it; -1 unread.
static int shown_red(vorl_window* w)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(vorl_window_hwnd(w)), &info)) return -1;
    Display* display = info.info.x11.display;
    XSync(display, False);
    XImage* image = XGetImage(display, info.info.x11.window, w->width / 2, w->height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!image) return -1;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    const unsigned long mask = image->red_mask;
    XDestroyImage(image);
    int shift = 0;
    while (mask && !((mask >> shift) & 1)) shift++;
    return (int)((pixel & mask) >> shift);
}

// A frame of one grey level, ended later: it reaches the window only when shown.
static void clear_and_end_later(vorl_window* w, float red)
{
    vorl_frame_info* f = vorl_frame_begin(w);
    ASSERT_NE(f, nullptr);
    glViewport(0, 0, f->width, f->height);
    glClearColor(red, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(vorl_frame_end_later(w), 1);
}

// A frame ended later stays off the window until it is shown, or until the
// next frame begins or the mode switches, which show it first; showing twice
// swaps once. It reads the screen, so it runs on a display of its own, where
// no other test's window can lie over its own.
TEST(Window, FrameEndedLaterIsShownBeforeAnythingElseDraws)
{
    if (!testutil::in_child()) return run_on_own_display("Window.FrameEndedLaterIsShownBeforeAnythingElseDraws");
    vorl_window* w = open_plain(200, 100);
    ASSERT_NE(w, nullptr);
    clear_and_end_later(w, 0.25f);
    vorl_frame_show(w);
    EXPECT_NEAR(shown_red(w), 64, 1);

    clear_and_end_later(w, 0.5f);
    EXPECT_NEAR(shown_red(w), 64, 1) << "shown before vorl_frame_show";
    vorl_frame_show(w);
    EXPECT_NEAR(shown_red(w), 128, 1);
    EXPECT_EQ(w->show_pending, 0);
    vorl_frame_show(w);
    EXPECT_NEAR(shown_red(w), 128, 1);

    // The next frame's begin shows the waiting one before it draws.
    clear_and_end_later(w, 0.75f);
    ASSERT_NE(vorl_frame_begin(w), nullptr);
    EXPECT_NEAR(shown_red(w), 191, 1);
    EXPECT_EQ(vorl_frame_end(w), 1);

    // So does a mode switch at the pump.
    clear_and_end_later(w, 1.0f);
    vorl_set_video_mode(w, 200, 100, 0);
    vorl_pump_messages(w);
    EXPECT_EQ(w->show_pending, 0);
    EXPECT_NEAR(shown_red(w), 255, 1);
    expect_clear_reads_back(w, 0, 1, 0);  // the size lock was released each time
    vorl_gl_close(w);
}

TEST(Window, PixelFormatLadderDropsBitsThatCannotBeHad)
{
    struct {
        const char* what;
        int alpha, stencil, accum;
    } cases[] = {
        {"accumulation", 8, 8, 4096},
        {"stencil", 8, 200, 0},
        {"alpha", 200, 8, 0},
        {"all three", 200, 200, 4096},
    };
    for (const auto& c : cases) {
        vorl_window* w = vorl_gl_open("ladder", 64, 64, 32, c.alpha, 24, c.stencil, c.accum);
        ASSERT_NE(w, nullptr) << c.what;
        GLint bits = -1;
        glGetIntegerv(GL_DEPTH_BITS, &bits);
        EXPECT_GE(bits, 24) << c.what;  // what could be had is kept
        glGetIntegerv(GL_ACCUM_RED_BITS, &bits);
        EXPECT_LT(bits, 1024) << c.what;
        glGetIntegerv(GL_STENCIL_BITS, &bits);
        EXPECT_LT(bits, 200) << c.what;
        if (c.stencil == 8) {
            EXPECT_GE(bits, 8) << c.what;
        }
        glGetIntegerv(GL_ALPHA_BITS, &bits);
        if (c.alpha == 8) {
            EXPECT_GE(bits, 8) << c.what;
        }
        expect_clear_reads_back(w, 1, 0, 0);
        vorl_gl_close(w);
    }
}

TEST(Window, RealKeyPressesArriveAsKeysAndCharactersInOrder)
{
    if (!testutil::in_child()) return run_on_own_display("Window.RealKeyPressesArriveAsKeysAndCharactersInOrder");
    vorl_window* w = open_focused();
    ASSERT_NE(w, nullptr);
    int64_t before = vorl_time_ms();
    // xdotool lets go of a chord's keys in the order it pressed them.
    std::vector<std::vector<std::string>> steps = {
        {"key", "--delay", "15", "a", "BackSpace", "Return", "ctrl+a"},
        {"keydown", "alt"}, {"key", "a"}, {"keyup", "alt"},  // a pressed and let go under Alt
        {"key", "--delay", "15", "F10", "shift+b", "Escape"},
    };
    for (auto& step : steps) {
        step.insert(step.begin(), "xdotool");
        auto r = testutil::run_program(step);
        ASSERT_EQ(r.exit_status, 0) << r.err;
    }
    std::vector<std::pair<uint32_t, int>> want = {
        {0x101E, 1}, {'a', 1}, {0x101E, 0},                            // a
        {0x100E, 1}, {8, 1},   {0x100E, 0},                            // Backspace
        {0x101C, 1}, {13, 1},  {0x101C, 0},                            // Enter
        {0x101D, 1}, {0x101E, 1}, {1, 1}, {0x101D, 0}, {0x101E, 0},    // Ctrl+A
        /* Alt, the A under it and F10 are the system's: nothing */
        {0x102A, 1}, {0x1030, 1}, {'B', 1}, {0x102A, 0}, {0x1030, 0},  // Shift+B
        {0x1001, 1}, {27, 1},  {0x1001, 0},                            // Esc
    };
    auto got = collect(w, want.size());
    auto extra = collect(w, 1, 300);  // and nothing after them
    got.insert(got.end(), extra.begin(), extra.end());
    int64_t after = vorl_time_ms();
    std::string seen;
    for (const event& e : got) seen += " " + std::to_string(e.code) + (e.down ? "+" : "-");
    ASSERT_EQ(got.size(), want.size()) << seen;
    int64_t last = before - 1;
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(got[i].code, want[i].first) << "event " << i;
        EXPECT_EQ(got[i].down, want[i].second) << "event " << i;
        // Stamped on the vorl_time clock, in order.
        EXPECT_GE(got[i].stamp_ms, last) << "event " << i;
        EXPECT_LE(got[i].stamp_ms, after) << "event " << i;
        last = got[i].stamp_ms;
    }
    EXPECT_GE(got.front().stamp_ms, before - 1);
    vorl_gl_close(w);
}

TEST(Window, CloseRequestIsAnEventAndTheWindowStaysUsable)
{
    if (!testutil::in_child()) return run_on_own_display("Window.CloseRequestIsAnEventAndTheWindowStaysUsable");
    vorl_window* w = open_plain(160, 120);
    ASSERT_NE(w, nullptr);
    settle(w);
    std::string helper = std::string(CORVALE_BINARY_DIR) + "/wm_delete_helper";
    int64_t before = vorl_time_ms();
    auto r = testutil::run_program({helper, std::to_string(x11_id(w))});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    auto got = collect(w, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, 0xDEADu);
    EXPECT_EQ(got[0].down, 1);
    EXPECT_GE(got[0].stamp_ms, before);
    EXPECT_LE(got[0].stamp_ms, vorl_time_ms());
    uint32_t code = 0;
    ASSERT_EQ(vorl_key_code(w, &code, "Close"), 1);
    EXPECT_EQ(code, 0xDEADu);
    expect_clear_reads_back(w, 0.5f, 0.25f, 0);
    // It still hears keys after the request.
    ASSERT_EQ(testutil::run_program({"xdotool", "windowfocus", "--sync", std::to_string(x11_id(w))}).exit_status, 0);
    ASSERT_EQ(testutil::run_program({"xdotool", "key", "Tab"}).exit_status, 0);
    got = collect(w, 3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].code, 0x100Fu);
    EXPECT_EQ(got[1].code, 9u);
    vorl_gl_close(w);
}

TEST(Window, DevicesAndAliasesComeWithTheWindow)
{
    if (!testutil::in_child()) return run_on_own_display("Window.DevicesAndAliasesComeWithTheWindow");
    vorl_window* w = open_plain(100, 100);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(vorl_axis_names(w), nullptr);
    uint32_t code = 0;
    ASSERT_EQ(vorl_key_code(w, &code, "cursor-right"), 1);
    EXPECT_EQ(code, 0x2002u);
    // The cursor's axes read its position in the window.
    settle(w);
    auto moved = testutil::run_program({"xdotool", "mousemove", "--sync", "--window", std::to_string(x11_id(w)), "30", "40"});
    ASSERT_EQ(moved.exit_status, 0) << moved.err;
    vorl_axis* x = vorl_axis_open(w, "cursor-x");
    vorl_axis* y = vorl_axis_open(w, "cursor.axis[1]");
    ASSERT_TRUE(x && y);
    EXPECT_EQ(vorl_axis_read(x), 30);
    EXPECT_EQ(vorl_axis_read(y), 40);
    // After the pointer is warped (no motion of a device), inside the window and
    // outside it, the axes read where it went.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    Window win = (Window)x11_id(w), root = DefaultRootWindow(d), child;
    struct {
        Window relative_to;
        int x, y;
    } warps[] = {{win, 100, 120}, {win, 3, 7}, {root, 900, 800}};
    for (const auto& warp : warps) {
        XWarpPointer(d, None, warp.relative_to, 0, 0, 0, 0, warp.x, warp.y);
        XSync(d, False);
        int want_x = warp.x, want_y = warp.y;
        if (warp.relative_to == root) XTranslateCoordinates(d, root, win, warp.x, warp.y, &want_x, &want_y, &child);
        EXPECT_EQ(vorl_axis_read(x), want_x) << warp.x << "," << warp.y;
        EXPECT_EQ(vorl_axis_read(y), want_y) << warp.x << "," << warp.y;
    }
    XCloseDisplay(d);
    vorl_axis_close(x);
    vorl_axis_close(y);
    vorl_gl_close(w);
    vorl_gl_close(nullptr);
}

TEST(Window, VideoModeSwitchesHappenAtTheNextPump)
{
    if (!testutil::in_child()) return run_on_own_display("Window.VideoModeSwitchesHappenAtTheNextPump");
    // The private server has one mode, its screen: the list holds it first.
    const vorl_display_mode* modes = vorl_display_modes();
    ASSERT_NE(modes[0].width, 0);
    EXPECT_EQ(modes[0].width, 1280);
    EXPECT_EQ(modes[0].height, 1024);
    EXPECT_EQ(vorl_display_modes(), modes);  // built once

    vorl_window* w = open_plain(320, 240);
    ASSERT_NE(w, nullptr);
    settle(w);
    auto frame_size = [&](int* width, int* height) {
        vorl_frame_info* f = vorl_frame_begin(w);
        ASSERT_NE(f, nullptr);
        *width = f->width;
        *height = f->height;
        vorl_frame_end(w);
    };
    int width, height;
    EXPECT_EQ(vorl_set_video_mode(w, 400, 300, 0), 1);
    frame_size(&width, &height);
    EXPECT_EQ(width, 320);  // nothing happens before the pump
    settle(w);
    frame_size(&width, &height);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    EXPECT_EQ(w->width, 400);  // the size message was seen

    // Full screen at 800 x 600: no listed mode holds it but the screen's own.
    vorl_set_video_mode(w, 800, 600, vorl_open_fullscreen);
    settle(w);
    EXPECT_EQ(w->mode_width, 1280);
    EXPECT_EQ(w->mode_height, 1024);
    EXPECT_TRUE(w->flags & vorl_flag_fullscreen);
    frame_size(&width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 1024);
    // (No pixels are read here: with no window manager nothing resizes the X
    // window itself to the screen.)

    vorl_set_video_mode(w, 640, 480, 0);
    settle(w);
    EXPECT_FALSE(w->flags & vorl_flag_fullscreen);
    frame_size(&width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    expect_clear_reads_back(w, 0.2f, 0.4f, 0.6f);
    vorl_gl_close(w);

    // Opening full screen straight away.
    w = open_plain(640, 480, vorl_open_fullscreen);
    ASSERT_NE(w, nullptr);
    settle(w);
    frame_size(&width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 1024);
    vorl_gl_close(w);
}

TEST(Window, CloseCurrentClosesTheOpenWindowOnce)
{
    // The fatal out-of-memory path holds no window: the platform closes the open one.
    vorl_window* w = open_plain(64, 64);
    ASSERT_NE(w, nullptr);
    EXPECT_NE(SDL_GL_GetCurrentContext(), nullptr);
    vorl_gl_close_current();
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    vorl_gl_close_current();  // nothing open: nothing

    // A window its owner closed is not closed again.
    w = open_plain(64, 64);
    ASSERT_NE(w, nullptr);
    vorl_gl_close(w);
    vorl_gl_close_current();
}

namespace {

// A key sent through XTest, with our clock read before it was sent and after
// the server had taken it.
struct sent_key {
    KeyCode key;
    bool down;
    int at_ms;  // when to send it, from the first
    int64_t before = 0, after = 0;
};

void send_keys(Display* d, std::vector<sent_key>& keys)
{
    int64_t t0 = vorl_time_ms();
    for (sent_key& k : keys) {
        while (vorl_time_ms() < t0 + k.at_ms) vorl_sleep(0, 500);
        k.before = vorl_time_ms();
        XTestFakeKeyEvent(d, k.key, k.down, 0);
        XSync(d, False);
        k.after = vorl_time_ms();
    }
}

std::string describe(const std::vector<event>& got)
{
    std::string seen;
    for (const event& e : got) seen += " " + std::to_string(e.code) + (e.down ? "+" : "-");
    return seen;
}

}  // namespace

TEST(Window, KeysSentWhileNothingPumpsKeepTheirOwnTimes)
{
    if (!testutil::in_child()) return run_on_own_display("Window.KeysSentWhileNothingPumpsKeepTheirOwnTimes");
    vorl_window* w = open_focused();
    ASSERT_NE(w, nullptr);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    KeyCode a = XKeysymToKeycode(d, XK_a), b = XKeysymToKeycode(d, XK_b), c = XKeysymToKeycode(d, XK_c);
    // Three taps over 95 ms, each let go 15 ms after it was pressed, and no pump
    // until 200 ms later.
    std::vector<sent_key> keys = {{a, true, 0},  {a, false, 15}, {b, true, 40},
                                  {b, false, 55}, {c, true, 80}, {c, false, 95}};
    send_keys(d, keys);
    vorl_sleep(0, 200000);
    auto got = collect(w, 9);
    int64_t polled = vorl_time_ms();
    ASSERT_EQ(got.size(), 9u) << describe(got);
    // Each key press is followed by its character, stamped alike.
    const size_t key_event[] = {0, 2, 3, 5, 6, 8};
    const uint32_t codes[] = {0x101E, 0x101E, 0x1030, 0x1030, 0x102E, 0x102E};
    for (size_t i = 0; i < keys.size(); i++) {
        const event& e = got[key_event[i]];
        SCOPED_TRACE("key event " + std::to_string(i));
        EXPECT_EQ(e.code, codes[i]);
        EXPECT_EQ(e.down, keys[i].down ? 1 : 0);
        // When it happened, not when it was pumped; never in the future.
        EXPECT_GE(e.stamp_ms, keys[i].before - 1);
        EXPECT_LE(e.stamp_ms, keys[i].after + 20);
        EXPECT_LE(e.stamp_ms, polled);
        // The gaps between the keys are the gaps they were sent with.
        int64_t gap = e.stamp_ms - got[0].stamp_ms;
        EXPECT_GE(gap, keys[i].before - keys[0].after - 2);
        EXPECT_LE(gap, keys[i].after - keys[0].before + 2);
        if (keys[i].down) {
            EXPECT_EQ(got[key_event[i] + 1].stamp_ms, e.stamp_ms);
            EXPECT_EQ(got[key_event[i] + 1].code, (uint32_t)"abc"[i / 2]);
        }
    }
    XCloseDisplay(d);
    vorl_gl_close(w);
}

TEST(Window, RightAltIsAltGrOnlyWhereTheLayoutMakesIt)
{
    if (!testutil::in_child()) return run_on_own_display("Window.RightAltIsAltGrOnlyWhereTheLayoutMakesIt");
    vorl_window* w = open_focused();
    ASSERT_NE(w, nullptr);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // Key codes, not symbols: the same keys under both layouts.
    KeyCode right_alt = XKeysymToKeycode(d, XK_Alt_R), x = XKeysymToKeycode(d, XK_x);
    ASSERT_NE(right_alt, 0);
    struct {
        const char* layout;
        std::vector<std::pair<uint32_t, int>> want;
    } cases[] = {
        // Right Alt is Alt: Right Alt+X is the system's. A plain x follows.
        {"us", {{0x102D, 1}, {'x', 1}, {0x102D, 0}}},
        // Right Alt is AltGr: it and X are keys, and AltGr+X types its character.
        {"de", {{0x1138, 1}, {0x102D, 1}, {0xAB, 1}, {0x102D, 0}, {0x1138, 0}, {0x102D, 1}, {'x', 1}, {0x102D, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        ASSERT_EQ(testutil::run_program({"setxkbmap", c.layout}).exit_status, 0);
        settle(w);
        std::vector<sent_key> keys = {{right_alt, true, 0}, {x, true, 10}, {x, false, 20},
                                      {right_alt, false, 30}, {x, true, 40}, {x, false, 50}};
        send_keys(d, keys);
        auto got = collect(w, c.want.size());
        auto extra = collect(w, 1, 300);  // and nothing after them
        got.insert(got.end(), extra.begin(), extra.end());
        ASSERT_EQ(got.size(), c.want.size()) << describe(got);
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].code, c.want[i].first) << "event " << i;
            EXPECT_EQ(got[i].down, c.want[i].second) << "event " << i;
        }
    }
    XCloseDisplay(d);
    vorl_gl_close(w);
}
