// The whole picture from the program itself: a practice on the default track
// in an 800 x 600 window, frozen at once, saved as a screenshot from the ride
// view and then from the first track camera, which the automatic choice picks
// for the grid. Each shot is judged by its colours against the generated sky
// faces: sky above, and below it no sky (the ride view) or ground (the track
// camera). The shots are copied to build/e2e/ for a person to look at.
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "resources/image.h"
#include "support/e2e.h"
#include "support/testutil.h"

namespace {

constexpr int W = 800, H = 600;
constexpr double start_timeout = 180;

// The colours of the generated sky: the up face and the side faces' upper
// halves, bucketed by 16 per channel for the nearness test.
struct sky_palette {
    std::vector<std::vector<uint32_t>> buckets = std::vector<std::vector<uint32_t>>(16 * 16 * 16);

    static int bucket(int r, int g, int b) { return ((r >> 4) * 16 + (g >> 4)) * 16 + (b >> 4); }
    void add(const uint8_t* p)
    {
        const uint32_t c = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
        std::vector<uint32_t>& list = buckets[(size_t)bucket(p[0], p[1], p[2])];
        for (uint32_t seen : list)
            if (seen == c) return;
        list.push_back(c);
    }
    bool load(const char* path, bool upper_half)
    {
        img_picture picture{};
        if (!img_load_picture(path, img_kind_any, &picture, nullptr)) return false;
        const int rows = upper_half ? picture.h / 2 : picture.h;
        for (int y = 0; y < rows; y++)
            for (int x = 0; x < picture.w; x++) add(&picture.pixels[((size_t)y * picture.w + x) * picture.bpp]);
        free(picture.pixels);
        free(picture.text);
        return true;
    }
    // Within 16 per channel of a sky texel, and not the clear colour.
    bool sky(const uint8_t* p) const
    {
        if (p[0] == 50 && p[1] == 153 && p[2] == 204) return false;
        for (int dr = -1; dr <= 1; dr++)
            for (int dg = -1; dg <= 1; dg++)
                for (int db = -1; db <= 1; db++) {
                    const int r = (p[0] >> 4) + dr, g = (p[1] >> 4) + dg, b = (p[2] >> 4) + db;
                    if (r < 0 || g < 0 || b < 0 || r > 15 || g > 15 || b > 15) continue;
                    for (uint32_t c : buckets[(size_t)((r * 16 + g) * 16 + b)])
                        if (std::abs((int)(c >> 16) - p[0]) <= 16 && std::abs((int)(c >> 8 & 255) - p[1]) <= 16 &&
                            std::abs((int)(c & 255) - p[2]) <= 16)
                            return true;
                }
        return false;
    }
};

bool near_black(const uint8_t* p) { return p[0] < 24 && p[1] < 24 && p[2] < 24; }
bool clear_colour(const uint8_t* p) { return std::abs(p[0] - 50) <= 8 && std::abs(p[1] - 153) <= 8 && std::abs(p[2] - 204) <= 8; }

struct shot {
    int w = 0, h = 0, colour_type = -1, bit_depth = -1;
    std::vector<uint8_t> rgb;  // rows from the top
    const uint8_t* at(int x, int y) const { return &rgb[((size_t)y * W + x) * 3]; }
    // The share of the rows [y0, y1) whose pixels pass the test.
    template <typename F>
    double share(int y0, int y1, F test, bool skip_overlay = false) const
    {
        long n = 0, hits = 0;
        for (int y = y0; y < y1; y++)
            for (int x = 0; x < W; x++) {
                if (skip_overlay && overlay(at(x, y))) continue;
                n++;
                hits += test(at(x, y));
            }
        return n ? (double)hits / (double)n : 0;
    }
    // The flat colours of the track camera's timing strip and lap board
    // (black and white boxes, the green lap box), which no sky texel has.
    static bool overlay(const uint8_t* p)
    {
        const int c = p[0] << 16 | p[1] << 8 | p[2];
        return c == 0 || c == 0xffffff || c == 0x00ff00;
    }
};

// The PNG's header (sides, bit depth and colour type) and its pixels.
shot read_shot(const std::string& path)
{
    shot s;
    const std::string bytes = testutil::read_file(path);
    if (bytes.size() < 33 || bytes.compare(12, 4, "IHDR") != 0) return s;
    auto be32 = [&](size_t at) {
        return (int)((uint8_t)bytes[at] << 24 | (uint8_t)bytes[at + 1] << 16 | (uint8_t)bytes[at + 2] << 8 |
                     (uint8_t)bytes[at + 3]);
    };
    s.w = be32(16);
    s.h = be32(20);
    s.bit_depth = (uint8_t)bytes[24];
    s.colour_type = (uint8_t)bytes[25];
    const testutil::child_result r = testutil::run_program({"convert", path, "-depth", "8", "rgb:-"});
    if (r.exit_status == 0 && s.w == W && s.h == H && r.out.size() == (size_t)W * H * 3)
        s.rgb.assign(r.out.begin(), r.out.end());
    return s;
}

bool wait_for_file(const std::string& path, double seconds)
{
    for (double t = 0; t < seconds; t += 0.1) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && st.st_size > 0) {
            usleep(300000);  // written whole
            return true;
        }
        usleep(100000);
    }
    return false;
}

// The x1 field (the right axis' height) of the last "--print-orientation" line.
bool last_orientation_x1(const std::string& out, double* x1)
{
    const size_t at = out.rfind("t=");
    if (at == std::string::npos) return false;
    const char* field = strstr(out.c_str() + at, " x1=");
    return field && sscanf(field, " x1=%lf", x1) == 1;
}

TEST(RenderProgram, RideViewAndTrackCameraShotsShowSkyAboveAndGroundBelow)
{
    testutil::temp_dir data_home;
    testutil::use_generated_data(data_home.path);
    sky_palette palette;
    ASSERT_TRUE(palette.load("@sky-u.ppm", false));
    for (const char* side : {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm"})
        ASSERT_TRUE(palette.load(side, true)) << side;

    e2e::game g;
    testutil::run_program({"mkdir", "-p", g.home()});
    testutil::write_file(g.home() + "config", "video_mode=Windowed\nxres=800\nyres=600\n");
    ASSERT_TRUE(g.start("1024x768", {"--track", "ridevazava", "--lock-fps", "32", "--depth", "24", "--hidden-hud",
                                     "--hidden-pause", "--print-orientation"}));
    ASSERT_TRUE(g.wait_for_log("MB texture memory used", start_timeout)) << g.log_tail() << g.err();
    for (int tries = 0; tries < 100 && e2e::window_geometry(g).empty(); tries++) usleep(100000);
    // The main loop runs once the ride view prints its first orientation line
    // (on a loaded machine a while after the session start).
    double x1 = 0;
    for (int tries = 0; tries < 600 && !last_orientation_x1(g.out(), &x1); tries++) usleep(100000);
    ASSERT_TRUE(last_orientation_x1(g.out(), &x1)) << "no orientation line from the ride view\n" << g.log_tail();
    // Keys go where the focus is: make sure it is on the game's window before
    // the first press (on a loaded machine the focus change can lag).
    std::string window = g.on_display({"xdotool", "search", "--name", "Corvale"}).out;
    window = window.substr(0, window.find('\n'));
    bool focused = false;
    for (int tries = 0; tries < 100 && !focused; tries++) {
        g.on_display({"xdotool", "windowfocus", window});
        std::string now = g.on_display({"xdotool", "getwindowfocus"}).out;
        focused = !window.empty() && now.substr(0, now.find('\n')) == window;
        if (!focused) usleep(100000);
    }
    ASSERT_TRUE(focused) << "the game's window never took the focus";
    // Menu away and the race frozen at once, before the robot can fall.
    g.on_display({"xdotool", "key", "Escape", "Pause"});
    sleep(1);
    g.on_display({"xdotool", "key", "s"});
    const std::string first = g.home() + "screenshot001.png", second = g.home() + "screenshot002.png";
    ASSERT_TRUE(wait_for_file(first, 20)) << g.log_tail();

    // Tab, Tab: the track cameras; "2" the second camera; a press of the dab
    // key turns the automatic choice on, which switches to the grid's camera.
    for (const char* key : {"Tab", "Tab", "2"}) {
        g.on_display({"xdotool", "key", key});
        usleep(500000);
    }
    g.on_display({"xdotool", "keydown", "Control_R"});
    sleep(1);
    g.on_display({"xdotool", "keyup", "Control_R"});
    sleep(2);
    g.on_display({"xdotool", "key", "s"});
    EXPECT_TRUE(wait_for_file(second, 20)) << g.log_tail();

    g.signal(SIGTERM);
    EXPECT_EQ(g.wait(10), 0) << g.log_tail() << g.err();
    EXPECT_NE(g.log().find("Finished deallocating track"), std::string::npos) << g.log_tail();
    ASSERT_TRUE(last_orientation_x1(g.out(), &x1)) << g.out().substr(0, 400);
    EXPECT_LT(std::fabs(x1), 0.2) << "the rider is not upright";

    const std::string kept = std::string(CORVALE_BINARY_DIR) + "/e2e/";
    testutil::run_program({"mkdir", "-p", kept});
    const struct {
        const std::string& path;
        const char* name;
    } shots[] = {{first, "render_ride_view.png"}, {second, "render_track_camera.png"}};
    for (const auto& s : shots) {
        testutil::run_program({"cp", s.path, kept + s.name});
        printf("screenshot: %s%s\n", kept.c_str(), s.name);
    }

    const auto is_sky = [&](const uint8_t* p) { return palette.sky(p); };
    const shot ride = read_shot(first);
    ASSERT_EQ(ride.w, W);
    ASSERT_EQ(ride.h, H);
    EXPECT_EQ(ride.colour_type, 2);  // RGB
    EXPECT_EQ(ride.bit_depth, 8);
    ASSERT_FALSE(ride.rgb.empty());
    EXPECT_GE(ride.share(0, H / 10, is_sky), 0.75) << "ride view: sky in the top tenth";
    EXPECT_GE(ride.share(H / 2, H, [&](const uint8_t* p) { return !palette.sky(p); }), 0.75)
        << "ride view: no sky in the bottom half";

    const shot camera = read_shot(second);
    ASSERT_EQ(camera.w, W);
    ASSERT_EQ(camera.h, H);
    EXPECT_EQ(camera.colour_type, 2);
    ASSERT_FALSE(camera.rgb.empty());
    // The timing strip and the lap board lie over the top of the picture: the
    // sky is judged in the rest of the top tenth.
    EXPECT_GE(camera.share(0, H / 10, is_sky, true), 0.75) << "track camera: sky in the top tenth";
    EXPECT_GE(camera.share(H - H / 10, H,
                           [&](const uint8_t* p) { return !palette.sky(p) && !clear_colour(p) && !near_black(p); }),
              0.75)
        << "track camera: ground in the bottom tenth";
}

}  // namespace
