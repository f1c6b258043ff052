// The default track's marshals, track cameras and map: the pictures of the
// start flagger (a green flag raised step by step), the lap-board flagger
// (normal lap, half distance, last lap, finish) and the gate flaggers (a
// yellow flag down and waving), the "flaggers" file placing them, the
// "cameras" file with a few television cameras, and the HUD's "map.png", all
// along the default track's course.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "course.h"
#include "datagen.h"
#include "resources/mathlib.h"

struct rgba {
    uint8_t r, g, b, a;
};

// A picture drawn from plain shapes, transparent where nothing is drawn.
struct canvas {
    int w, h;
    std::vector<uint8_t> px;
    canvas(int width, int height, rgba fill = {0, 0, 0, 0}) : w(width), h(height), px((size_t)width * height * 4)
    {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) set(x, y, fill);
    }
    void set(int x, int y, rgba c)
    {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* p = &px[((size_t)y * w + x) * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
    }
    void rect(float x0, float y0, float x1, float y1, rgba c)
    {
        for (int y = (int)std::floor(y0); y < (int)std::ceil(y1); y++)
            for (int x = (int)std::floor(x0); x < (int)std::ceil(x1); x++) set(x, y, c);
    }
    void disc(float cx, float cy, float r, rgba c)
    {
        for (int y = (int)(cy - r) - 1; y <= (int)(cy + r) + 1; y++)
            for (int x = (int)(cx - r) - 1; x <= (int)(cx + r) + 1; x++) {
                const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
                if (dx * dx + dy * dy <= r * r) set(x, y, c);
            }
    }
    // A thick line from (x0, y0) to (x1, y1).
    void line(float x0, float y0, float x1, float y1, float width, rgba c)
    {
        const float dx = x1 - x0, dy = y1 - y0, l2 = dx * dx + dy * dy;
        for (int y = (int)std::fmin(y0, y1) - (int)width - 1; y <= (int)std::fmax(y0, y1) + (int)width + 1; y++)
            for (int x = (int)std::fmin(x0, x1) - (int)width - 1; x <= (int)std::fmax(x0, x1) + (int)width + 1; x++) {
                const float px_ = x + 0.5f - x0, py_ = y + 0.5f - y0;
                float t = l2 > 0 ? (px_ * dx + py_ * dy) / l2 : 0;
                t = t < 0 ? 0 : (t > 1 ? 1 : t);
                const float ex = px_ - t * dx, ey = py_ - t * dy;
                if (ex * ex + ey * ey <= width * width / 4) set(x, y, c);
            }
    }
    std::vector<uint8_t> png() const { return datagen_png(w, h, 4, px.data()); }
};

constexpr int fig_w = 64, fig_h = 128;
constexpr rgba skin = {224, 180, 140, 255}, vest = {255, 120, 20, 255}, trousers = {40, 45, 60, 255},
               boots = {25, 25, 25, 255}, cap = {240, 240, 240, 255}, pole = {90, 70, 50, 255};

// A marshal standing on the picture's bottom edge, facing the viewer, the right
// arm (on the picture's left) raised to `angle` degrees above the horizontal;
// returns the hand's position.
static void figure(canvas& c, float angle, float* hand_x, float* hand_y)
{
    c.rect(23, 88, 30, 124, trousers);
    c.rect(34, 88, 41, 124, trousers);
    c.rect(21, 122, 31, 128, boots);
    c.rect(33, 122, 43, 128, boots);
    c.rect(20, 46, 44, 92, vest);
    c.rect(20, 60, 44, 64, {230, 230, 80, 255});  // reflective band
    c.line(42, 50, 46, 84, 6, vest);               // left arm hangs down
    c.disc(46, 86, 3, skin);
    const float a = angle * pi_f / 180.0f;
    const float sx = 22, sy = 50;
    *hand_x = sx - 24 * std::cos(a);
    *hand_y = sy - 24 * std::sin(a);
    c.line(sx, sy, *hand_x, *hand_y, 6, vest);
    c.disc(*hand_x, *hand_y, 3, skin);
    c.rect(29, 40, 35, 47, skin);  // neck
    c.disc(32, 32, 10, skin);
    c.rect(21, 20, 43, 27, cap);
    c.disc(28, 33, 1.5f, {30, 30, 30, 255});
    c.disc(36, 33, 1.5f, {30, 30, 30, 255});
}

// A flag on a short pole held in the hand, blowing away from the body (toward
// the body when the hand is so far out that it would leave the picture).
static void flag(canvas& c, float hx, float hy, rgba colour, bool chequered = false)
{
    const float top = hy - 18;
    const int side = hx < 21 ? 1 : -1;
    c.line(hx, hy + 4, hx, top, 2.5f, pole);
    for (int y = 0; y < 14; y++)
        for (int x = 0; x < 20; x++) {
            rgba k = colour;
            if (chequered) k = ((x / 5) + (y / 5)) % 2 ? rgba{20, 20, 20, 255} : rgba{245, 245, 245, 255};
            c.set((int)hx + side * (1 + x), (int)top + y + (int)(1.5f * std::sin(x * 0.5f)), k);
        }
}

static std::vector<uint8_t> flagger_picture(float angle, rgba colour, bool chequered = false)
{
    canvas c(fig_w, fig_h);
    float hx, hy;
    figure(c, angle, &hx, &hy);
    flag(c, hx, hy, colour, chequered);
    return c.png();
}

// The lap-board flagger holding a board up with both hands: bars = the number
// of stripes on it (1 normal lap, 2 half distance); or a flag for the last lap
// (white) and the finish (chequered).
static std::vector<uint8_t> lap_board_picture(int stage)
{
    canvas c(fig_w, fig_h);
    float hx, hy;
    figure(c, stage >= 2 ? 75 : 45, &hx, &hy);
    if (stage >= 2) {
        flag(c, hx, hy, {250, 250, 250, 255}, stage == 3);
    } else {
        c.line(42, 50, 50, 30, 6, vest);
        c.rect(8, 4, 56, 26, {250, 220, 40, 255});
        c.rect(8, 4, 56, 6, {30, 30, 30, 255});
        c.rect(8, 24, 56, 26, {30, 30, 30, 255});
        for (int i = 0; i <= stage; i++) c.rect(16 + i * 14, 10, 24 + i * 14, 21, {30, 30, 30, 255});
    }
    return c.png();
}

// A top view of the default track: grass, the ridden course and the lap line,
// one pixel per map_scale feet, the first row at z = 0.
constexpr int map_side = 256;
constexpr float map_scale = course_extent / map_side;

static std::vector<uint8_t> map_picture(float line_fraction)
{
    canvas c(map_side, map_side, {70, 120, 60, 255});
    for (const course_point& p : course_centre_line())
        c.disc(p.x / map_scale, p.z / map_scale, course_half_width_at(p.s) / map_scale + 0.5f, {150, 110, 70, 255});
    const course_point l = course_at(line_fraction * course_lap_length());
    const float across = course_half_width_at(l.s) / map_scale + 1;
    c.line(l.x / map_scale - l.dz * across, l.z / map_scale + l.dx * across, l.x / map_scale + l.dz * across,
           l.z / map_scale - l.dx * across, 2, {245, 245, 245, 255});
    return c.png();
}

// A point beside the course at a fraction of the lap, `off` feet to the right
// of travel (negative: to the left), as "[ x y z ]" with y the given height
// above the ground.
static std::string beside(float fraction, float off, float y = 0)
{
    const course_point p = course_at(fraction * course_lap_length());
    const float x = p.x - p.dz * off, z = p.z + p.dx * off;
    char text[96];
    snprintf(text, sizeof text, "[ %.1f %.1f %.1f ]", (double)x, (double)y, (double)z);
    return text;
}

// Where things stand along the lap, in fractions of its length, as the
// timing-gates part places them: the grid, the lap line (gate 0), and gates
// 1-5.
constexpr float grid_fraction = 0.035f;
constexpr float line_fraction = 0.06f;
constexpr float gate_fractions[] = {0.06f, 0.22f, 0.38f, 0.52f, 0.66f, 0.84f};

void datagen_flaggers()
{
    const std::string folder = course_track_folder;
    const std::string at = "@" + folder + "/";
    constexpr rgba green = {30, 170, 60, 255}, yellow = {250, 215, 30, 255};
    // Half the ridden width at a fraction of the lap.
    auto edge = [](float fraction) { return course_half_width_at(fraction * course_lap_length()); };

    std::string text;
    // The start flagger walks off the track in front of the grid, showing his
    // flag higher and higher.
    const float walk = (grid_fraction + line_fraction) / 2;
    text += beside(walk, 0) + " " + beside(walk, edge(walk) + 8) + " 6 0.5 6\n";
    for (int i = 0; i < 5; i++) {
        const std::string name = "flagger-start" + std::to_string(i) + ".png";
        datagen_add(folder + "/" + name, flagger_picture(-60.0f + 37.5f * (float)i, green));
        text += " " + at + name;
    }
    // The lap-board flagger beside the lap line, across from the banner.
    text += "\n" + beside(line_fraction + 0.004f, -(edge(line_fraction + 0.004f) + 4)) + " 6 0.5\n";
    for (int i = 0; i < 4; i++) {
        const std::string name = "flagger-lap" + std::to_string(i) + ".png";
        datagen_add(folder + "/" + name, lap_board_picture(i));
        text += " " + at + name;
    }
    text += "\n";
    // Gate flaggers a little before gates 1, 3 and 5, each watching its gate.
    datagen_add(folder + "/flagger-gate-idle.png", flagger_picture(-70, yellow));
    datagen_add(folder + "/flagger-gate-active.png", flagger_picture(60, yellow));
    for (int gate : {1, 3, 5})
        text += beside(gate_fractions[gate] - 0.01f, edge(gate_fractions[gate] - 0.01f) + 5) + " 6 0.5 " + std::to_string(gate) + " -1 -1 -1 " +
                at + "flagger-gate-idle.png " + at + "flagger-gate-active.png\n";
    datagen_add(folder + "/flaggers", std::vector<uint8_t>(text.begin(), text.end()));

    // Television cameras on poles well off the course, each covering the gates
    // it looks at.
    // The first stands low beside the start grid and covers the first gate of
    // the lap, so the automatic choice opens on the bikes at the start.
    const struct {
        float fraction;
        std::vector<int> gates;
        float fov, auto_fov, off, height;  // off: feet beyond the ridden edge
    } cameras[] = {
        {grid_fraction, {1}, 70, 0, 27, 8},
        {0.12f, {0}, 50, 12, 30, 15},
        {0.30f, {2}, 45, 0, 30, 15},
        {0.55f, {3}, 40, 10, 30, 15},
        {0.75f, {4}, 45, 0, 30, 15},
        {0.92f, {5}, 50, 12, 30, 15},
    };
    std::string camera_text;
    for (const auto& c : cameras) {
        camera_text += "gate";
        for (int g : c.gates) camera_text += " " + std::to_string(g);
        camera_text += "\nfov " + std::to_string((int)c.fov) + "\n";
        if (c.auto_fov > 0) camera_text += "autofovsize " + std::to_string((int)c.auto_fov) + "\n";
        const course_point p = course_at(c.fraction * course_lap_length());
        // To the side away from the rest of the course.
        float off = c.off + edge(c.fraction);
        if (course_distance(p.x - p.dz * off, p.z + p.dx * off) < off - 10) off = -off;
        const float x = p.x - p.dz * off, z = p.z + p.dx * off;
        char line[96];
        snprintf(line, sizeof line, "addcamera %.1f %d %.1f\n", (double)x, (int)c.height, (double)z);
        camera_text += line;
    }
    datagen_add(folder + "/cameras", std::vector<uint8_t>(camera_text.begin(), camera_text.end()));
    datagen_add(folder + "/map.png", map_picture(line_fraction));
}
