// The HUD in the program's video frames: on the default track the dial and the
// gear cell sit at the bottom right, the pit board at the bottom left and the
// map with the riders at the top right, each showing the generated picture;
// "--hidden-hud" shows the scene there instead, and a track without a map has
// no map and no rider marks. Each run has an 800 x 600 Xvfb of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "resources/image.h"
#include "support/e2e.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;

constexpr int width = 800, height = 600;
constexpr double timeout = 180;
constexpr int frames_wanted = 12;
constexpr size_t frame_bytes = (size_t)width * height * 3;
const std::string frame_header = "P6\n800 600\n255\n";

struct rgb {
    int r, g, b;
};

int distance(rgb a, rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

// A picture of the generated data, level 0.
struct picture {
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    rgb at(float u, float v) const
    {
        const int x = std::min((int)(u * w), w - 1), y = std::min((int)(v * h), h - 1);
        const uint8_t* p = &px[((size_t)y * w + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

picture load(const std::string& name)
{
    picture p;
    uint8_t* pixels = nullptr;
    if (!img_load_rgba(name.c_str(), &pixels, &p.w, &p.h)) return p;
    p.px.assign(pixels, pixels + (size_t)p.w * p.h * 4);
    free(pixels);
    return p;
}

// One video frame, rows from the top.
struct frame {
    std::string bytes;
    rgb at(int x, int y) const
    {
        const size_t i = ((size_t)y * width + x) * 3;
        return {(uint8_t)bytes[i], (uint8_t)bytes[i + 1], (uint8_t)bytes[i + 2]};
    }
    // The pixel of a point of the 2D layers, in units of the view's half height
    // (x from the centre to the right, y up).
    rgb layer(float x, float y) const
    {
        const int px = (int)(width / 2.0f + x * height / 2.0f), py = (int)(height / 2.0f - y * height / 2.0f);
        return at(std::clamp(px, 0, width - 1), std::clamp(py, 0, height - 1));
    }
};

constexpr float aspect = (float)width / height;
// Where the HUD puts its pictures, in layer units: the dial (scale 0.23340251,
// centre one dial radius in from the bottom-right corner), the pit board (scale
// 0.62271790 from the bottom-left corner) and the map (scale 0.46680503 below
// the top-right corner).
constexpr float dial = 0.23340251f, board = 0.62271790f, map_side = 0.46680503f;
rgb dial_point(const frame& f, float dx, float dy) { return f.layer(aspect + dial * (dx - 1), -1 + dial * (dy + 1)); }
rgb board_point(const frame& f, float u, float v) { return f.layer(-aspect + board * u, -1 + board * (1 - v)); }
rgb map_point(const frame& f, float u, float v) { return f.layer(aspect + map_side * (u - 1), 1 - map_side * v); }
// The map's pixel rectangle.
void map_rect(int* x0, int* y0, int* x1, int* y1)
{
    *x0 = (int)(width / 2.0f + (aspect - map_side) * height / 2.0f);
    *x1 = width;
    *y0 = 0;
    *y1 = (int)(map_side * height / 2.0f);
}

// Runs the program with `args` and the video frames on, until it has written
// enough frames; the last whole frame.
frame record(const std::vector<std::string>& args, e2e::game& g)
{
    std::vector<std::string> all = {"--lock-fps", "32", "--record-video"};
    all.insert(all.end(), args.begin(), args.end());
    frame f;
    if (!g.start(std::to_string(width) + "x" + std::to_string(height), all)) return f;
    const std::string out = g.dir / "stdout";
    const auto start = std::chrono::steady_clock::now();
    const size_t wanted = frames_wanted * (frame_header.size() + frame_bytes);
    for (;;) {
        struct stat st;
        if (stat(out.c_str(), &st) == 0 && (size_t)st.st_size >= wanted) break;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > timeout) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    g.signal(SIGTERM);
    EXPECT_EQ(g.wait(60), 0) << g.log_tail() << g.err();
    const std::string bytes = g.out();
    const size_t size = frame_header.size() + frame_bytes;
    const size_t whole = bytes.size() / size;
    if (whole < frames_wanted) {
        ADD_FAILURE() << "only " << whole << " frames\n" << g.log_tail() << g.err();
        return f;
    }
    const size_t at = (whole - 1) * size;
    EXPECT_EQ(bytes.compare(at, frame_header.size(), frame_header), 0);
    f.bytes = bytes.substr(at + frame_header.size(), frame_bytes);
    return f;
}

// Saves a frame where a person can look at it.
void keep(const frame& f, const std::string& name)
{
    const std::string folder = fs::path(e2e::program_path()).parent_path() / "e2e";
    fs::create_directories(folder);
    const std::string path = folder + "/" + name;
    testutil::write_file(path, frame_header + f.bytes);
    printf("frame: %s\n", path.c_str());
}

// Pixels of the arrow's red (the watched rider) and of black (the riders'
// squares and the arrow's outline) on the map.
struct map_marks {
    int red = 0, black = 0;
    float red_x = 0, red_y = 0;  // centre of the red pixels
};

map_marks marks(const frame& f)
{
    map_marks m;
    int x0, y0, x1, y1;
    map_rect(&x0, &y0, &x1, &y1);
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const rgb p = f.at(x, y);
            if (distance(p, {255, 0, 0}) <= 24) {
                m.red++;
                m.red_x += x;
                m.red_y += y;
            } else if (distance(p, {0, 0, 0}) <= 24) {
                m.black++;
            }
        }
    if (m.red) {
        m.red_x /= m.red;
        m.red_y /= m.red;
    }
    return m;
}

constexpr int tolerance = 16;

struct hud_e2e : ::testing::Test {
    testutil::temp_dir files;
    picture tach, shifter, pitboard, map;

    void SetUp() override
    {
        testutil::use_generated_data(files.path);
        tach = load("@tach.png");
        shifter = load("@shifter.png");
        pitboard = load("@pitboard.png");
        map = load("@ridevazava/map.png");
        ASSERT_TRUE(tach.w && shifter.w && pitboard.w && map.w);
    }
    // Probes on plain parts of the pictures: the dial's face below its centre,
    // the corner of the gear cell (the same in every cell), the pit board's
    // panel left of its text, and the map's grass away from the course.
    rgb face() const { return tach.at(0.5f, 0.8f); }
    rgb cell() const { return shifter.at(0.2f / 3, 0.2f / 3); }
    rgb panel() const { return pitboard.at(0.2f, 0.3f); }
    rgb grass() const { return map.at(0.1f, 0.1f); }
    static rgb frame_face(const frame& f) { return dial_point(f, 0, -0.6f); }
    static rgb frame_cell(const frame& f) { return dial_point(f, -0.2f, 0.2f); }
    static rgb frame_panel(const frame& f) { return board_point(f, 0.2f, 0.3f); }
    static rgb frame_grass(const frame& f) { return map_point(f, 0.1f, 0.1f); }
    // The dial's face, the gear cell and the pit board's panel show their pictures.
    void expect_dial_and_board(const frame& f) const
    {
        EXPECT_LE(distance(frame_face(f), face()), tolerance);
        EXPECT_LE(distance(frame_cell(f), cell()), tolerance);
        EXPECT_LE(distance(frame_panel(f), panel()), tolerance);
    }
};

TEST_F(hud_e2e, TheDefaultTrackShowsTheDialGearPitBoardAndMapWithTheRider)
{
    e2e::game g;
    const frame f = record({"--track", "ridevazava"}, g);
    ASSERT_FALSE(f.bytes.empty());
    keep(f, "hud.ppm");
    expect_dial_and_board(f);
    EXPECT_LE(distance(frame_grass(f), grass()), tolerance);
    // The watched robot's arrow, red over black, inside the map.
    const map_marks m = marks(f);
    EXPECT_GT(m.red, 4);
    EXPECT_GT(m.black, m.red);
    int x0, y0, x1, y1;
    map_rect(&x0, &y0, &x1, &y1);
    EXPECT_GT(m.red_x, x0 + 2);
    EXPECT_LT(m.red_y, y1 - 2);
    // Where the rider is, a pixel of the arrow's red lies within two pixels.
    bool near = false;
    for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++)
            near = near || distance(f.at((int)m.red_x + dx, (int)m.red_y + dy), {255, 0, 0}) <= 24;
    EXPECT_TRUE(near);

    e2e::game hidden;
    const frame h = record({"--track", "ridevazava", "--hidden-hud"}, hidden);
    ASSERT_FALSE(h.bytes.empty());
    keep(h, "hud-hidden.ppm");
    EXPECT_GT(distance(frame_face(h), face()), tolerance);
    EXPECT_GT(distance(frame_panel(h), panel()), tolerance);
    EXPECT_GT(distance(frame_grass(h), grass()), tolerance);
    EXPECT_EQ(marks(h).red, 0);
}

TEST_F(hud_e2e, ATrackWithoutAMapHasNoMapAndNoRiderMarks)
{
    e2e::game g;
    // The default track copied into the home folder under another name, all
    // but its map.
    const std::string source = fs::path(e2e::data_folder()).parent_path() / "data-members" / "ridevazava";
    const std::string copy = g.dir.path + "/xdg/Corvale/hudcopy";
    fs::create_directories(copy);
    for (const auto& entry : fs::directory_iterator(source))
        if (entry.path().filename() != "map.png") fs::copy_file(entry.path(), copy + "/" + entry.path().filename().string());

    const frame f = record({"--track", "hudcopy"}, g);
    ASSERT_FALSE(f.bytes.empty());
    keep(f, "hud-no-map.ppm");
    expect_dial_and_board(f);
    EXPECT_GT(distance(frame_grass(f), grass()), tolerance);
    const map_marks m = marks(f);
    EXPECT_EQ(m.red, 0);
}

}  // namespace
