// The default track's marshals, track cameras and map: the pictures of the
// start flagger (a green flag raised step by step), the lap-board flagger
// (normal lap, half distance, last lap, finish) and the gate flaggers (a
// yellow flag down and waving), the "flaggers" file placing them, the
// "cameras" file with a few television cameras, and the HUD's "map.png".
#include <cmath>
#include <string>

#include "datagen.h"

namespace {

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
void figure(canvas& c, float angle, float* hand_x, float* hand_y)
{
    c.rect(23, 88, 30, 124, trousers);
    c.rect(34, 88, 41, 124, trousers);
    c.rect(21, 122, 31, 128, boots);
    c.rect(33, 122, 43, 128, boots);
    c.rect(20, 46, 44, 92, vest);
    c.rect(20, 60, 44, 64, {230, 230, 80, 255});  // reflective band
    c.line(42, 50, 46, 84, 6, vest);               // left arm hangs down
    c.disc(46, 86, 3, skin);
    const float a = angle * (float)M_PI / 180.0f;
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
void flag(canvas& c, float hx, float hy, rgba colour, bool chequered = false)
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

std::vector<uint8_t> flagger_picture(float angle, rgba colour, bool chequered = false)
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
std::vector<uint8_t> lap_board_picture(int stage)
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

// A top view of the default track: grass, the dirt loop and the start straight.
std::vector<uint8_t> map_picture()
{
    constexpr int side = 128;
    canvas c(side, side, {70, 120, 60, 255});
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            const float dx = (x + 0.5f - 64) / 46, dy = (y + 0.5f - 64) / 34;
            const float r = std::sqrt(dx * dx + dy * dy);
            if (std::fabs(r - 1) < 0.09f) c.set(x, y, {150, 110, 70, 255});
        }
    c.rect(60, 26, 68, 34, {240, 240, 240, 255});  // the start
    return c.png();
}

}  // namespace

void datagen_flaggers()
{
    const std::string folder = datagen_track_folder;
    const std::string at = "@" + folder + "/";
    constexpr rgba green = {30, 170, 60, 255}, yellow = {250, 215, 30, 255};

    std::string text;
    // The start flagger walks along the start line showing his flag higher and higher.
    text += "[ 488 0 300 ] [ 536 0 300 ] 6 0.5 8\n";
    for (int i = 0; i < 5; i++) {
        const std::string name = "flagger-start" + std::to_string(i) + ".png";
        datagen_add(folder + "/" + name, flagger_picture(-60.0f + 37.5f * (float)i, green));
        text += " " + at + name;
    }
    text += "\n[ 560 0 310 ] 6 0.5\n";
    for (int i = 0; i < 4; i++) {
        const std::string name = "flagger-lap" + std::to_string(i) + ".png";
        datagen_add(folder + "/" + name, lap_board_picture(i));
        text += " " + at + name;
    }
    text += "\n";
    datagen_add(folder + "/flagger-gate-idle.png", flagger_picture(-70, yellow));
    datagen_add(folder + "/flagger-gate-active.png", flagger_picture(60, yellow));
    const struct {
        float x, z;
        int checkpoint;
    } gates[] = {{700, 420, 1}, {520, 700, 2}, {320, 520, 3}};
    for (const auto& g : gates)
        text += "[ " + std::to_string((int)g.x) + " 0 " + std::to_string((int)g.z) + " ] 6 0.5 " +
                std::to_string(g.checkpoint) + " -1 -1 -1 " + at + "flagger-gate-idle.png " + at +
                "flagger-gate-active.png\n";
    datagen_add(folder + "/flaggers", std::vector<uint8_t>(text.begin(), text.end()));

    const std::string cameras = "gate 0 1\n"
                                "fov 50\n"
                                "autofovsize 12\n"
                                "addcamera 600 15 260\n"
                                "gate 2\n"
                                "fov 40\n"
                                "addcamera 760 20 600\n"
                                "gate 3\n"
                                "fov 45\n"
                                "autofovsize 10\n"
                                "addcamera 300 18 700\n"
                                "gate 4 5\n"
                                "addcamera 260 25 330\n";
    datagen_add(folder + "/cameras", std::vector<uint8_t>(cameras.begin(), cameras.end()));
    datagen_add(folder + "/map.png", map_picture());
}
