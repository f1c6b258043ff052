// The HUD pictures: "tach.png", the rev counter's dial (0 to 16000 rpm over
// 270 degrees, 8000 straight up, a tick every 1000 and a number in thousands
// every 2000, the last 2000 in red); "shifter.png", a 3 x 3 grid of gear cells
// "1" to "6" in reading order and three blank ones; "pitboard.png", a pit board
// whose light panel fills the band v = 0.1875 ... 0.875 that the HUD shows and
// takes its black text. Shapes are drawn with 4 x 4 samples a pixel; numbers are
// the generator's DejaVu Sans Bold.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "datagen.h"
#include "resources/mathlib.h"

struct hud_colour {
    float r, g, b, a;  // 0 ... 1
};

// An RGBA picture painted over with coverage (rows from the top).
struct hud_picture {
    int w, h;
    std::vector<float> px;

    hud_picture(int width, int height) : w(width), h(height), px((size_t)width * height * 4, 0.0f) {}

    // Lays colour c over pixel (x, y) with coverage k (source-over).
    void blend(int x, int y, hud_colour c, float k)
    {
        if (x < 0 || y < 0 || x >= w || y >= h || k <= 0) return;
        float* p = &px[((size_t)y * w + x) * 4];
        const float a = c.a * std::min(k, 1.0f), keep = 1 - a;
        const float out_a = a + p[3] * keep;
        const float src[3] = {c.r, c.g, c.b};
        for (int i = 0; i < 3; i++)
            p[i] = out_a > 0 ? (src[i] * a + p[i] * p[3] * keep) / out_a : 0;
        p[3] = out_a;
    }
    // Paints every pixel by the share of its 16 samples for which inside(x, y)
    // holds (picture coordinates in pixels, y down).
    template <typename F>
    void fill(hud_colour c, F inside)
    {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int n = 0;
                for (int sy = 0; sy < 4; sy++)
                    for (int sx = 0; sx < 4; sx++) n += inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4) ? 1 : 0;
                blend(x, y, c, n / 16.0f);
            }
    }
    // Text of the generator's bold font, `height` pixels an em, its ink centred
    // on (cx, cy).
    void text(const char* s, int height, float cx, float cy, hud_colour c)
    {
        int tw, th;
        const std::vector<uint8_t> ink = datagen_text_coverage(s, height, &tw, &th);
        const int x0 = (int)std::lround(cx - tw / 2.0f), y0 = (int)std::lround(cy - th / 2.0f);
        for (int y = 0; y < th; y++)
            for (int x = 0; x < tw; x++) blend(x0 + x, y0 + y, c, ink[(size_t)y * tw + x] / 255.0f);
    }
    std::vector<uint8_t> png() const
    {
        std::vector<uint8_t> bytes(px.size());
        for (size_t i = 0; i < px.size(); i++) bytes[i] = (uint8_t)std::lround(std::clamp(px[i], 0.0f, 1.0f) * 255);
        return datagen_png(w, h, 4, bytes.data());
    }
};

// Distance from p to the segment a-b.
static float segment_distance(float px, float py, float ax, float ay, float bx, float by)
{
    const float dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
    float t = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = px - ax - t * dx, ey = py - ay - t * dy;
    return std::sqrt(ex * ex + ey * ey);
}

static bool in_rounded_rect(float x, float y, float x0, float y0, float x1, float y1, float radius)
{
    const float cx = std::clamp(x, x0 + radius, x1 - radius), cy = std::clamp(y, y0 + radius, y1 - radius);
    const float dx = x - cx, dy = y - cy;
    return x >= x0 && x <= x1 && y >= y0 && y <= y1 && dx * dx + dy * dy <= radius * radius;
}

static std::vector<uint8_t> tach_picture()
{
    constexpr int side = 256;
    constexpr float c = side / 2.0f, radius = side / 2.0f;
    hud_picture p(side, side);
    auto within = [&](float r0, float r1) {
        return [=](float x, float y) {
            const float d = std::hypot(x - c, y - c);
            return d >= r0 && d < r1;
        };
    };
    p.fill({0.55f, 0.57f, 0.60f, 1}, within(0, radius));          // rim
    p.fill({0.07f, 0.07f, 0.08f, 1}, within(0, radius * 0.94f));  // face
    // The dial's angle of an engine speed: 0 up, growing clockwise.
    auto angle = [](float rpm) { return (rpm / 16000 * 270 - 135) * pi_f / 180; };
    // The red zone from 14000 rpm.
    p.fill({0.85f, 0.08f, 0.08f, 1}, [&](float x, float y) {
        const float d = std::hypot(x - c, y - c);
        const float a = std::atan2(x - c, c - y);
        return d >= radius * 0.84f && d < radius * 0.90f && a >= angle(14000) && a <= angle(16000);
    });
    for (int rpm = 0; rpm <= 16000; rpm += 1000) {
        const bool major = rpm % 2000 == 0;
        const float a = angle((float)rpm), s = std::sin(a), k = std::cos(a);
        const float r0 = radius * (major ? 0.70f : 0.78f), r1 = radius * 0.90f;
        const float half = major ? 2.2f : 1.3f;
        const hud_colour tick = rpm >= 14000 ? hud_colour{1, 0.25f, 0.2f, 1} : hud_colour{0.95f, 0.95f, 0.95f, 1};
        p.fill(tick, [&](float x, float y) {
            return segment_distance(x, y, c + r0 * s, c - r0 * k, c + r1 * s, c - r1 * k) <= half;
        });
        if (major) {
            const std::string label = std::to_string(rpm / 1000);
            const float r = radius * 0.54f;
            p.text(label.c_str(), 26, c + r * s, c - r * k, tick);
        }
    }
    return p.png();
}

static std::vector<uint8_t> shifter_picture()
{
    constexpr int side = 256;
    constexpr float cell = side / 3.0f, inset = 7;
    hud_picture p(side, side);
    p.fill({0.10f, 0.10f, 0.11f, 0.85f}, [](float, float) { return true; });
    for (int g = 0; g < 9; g++) {
        const float x0 = (g % 3) * cell + inset, y0 = (g / 3) * cell + inset;
        const float x1 = (g % 3 + 1) * cell - inset, y1 = (g / 3 + 1) * cell - inset;
        p.fill({0.92f, 0.78f, 0.10f, 1},
               [&](float x, float y) { return in_rounded_rect(x, y, x0, y0, x1, y1, 10); });
        if (g < 6) {
            const char label[2] = {(char)('1' + g), 0};
            p.text(label, 56, (x0 + x1) / 2, (y0 + y1) / 2, {0.05f, 0.05f, 0.05f, 1});
        }
    }
    return p.png();
}

static std::vector<uint8_t> pitboard_picture()
{
    constexpr int side = 256;
    hud_picture p(side, side);
    // The board's frame around the shown band (rows 48 to 224), and a handle
    // below it.
    p.fill({0.35f, 0.35f, 0.37f, 1}, [](float x, float y) { return x >= 118 && x < 138 && y >= 216 && y < 252; });
    p.fill({0.12f, 0.12f, 0.13f, 1},
           [](float x, float y) { return in_rounded_rect(x, y, 6, 50, 250, 222, 10); });
    // The light panel under the text.
    p.fill({0.93f, 0.93f, 0.88f, 1},
           [](float x, float y) { return in_rounded_rect(x, y, 20, 58, 238, 212, 6); });
    return p.png();
}

void datagen_hud()
{
    datagen_add("tach.png", tach_picture());
    datagen_add("shifter.png", shifter_picture());
    datagen_add("pitboard.png", pitboard_picture());
}
