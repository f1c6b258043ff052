// The title picture "title.png" (1024 x 512, RGB), shown by the title and
// loading screens: a dirt track winding away over grass toward low hills under
// a sky with a few clouds, and the game's name in the sky right of the main
// menu's buttons. The screens cut the picture's sides on windows narrower than
// 2:1, so the name stays within the middle 4:3 of it; the middle of the
// picture is plain sky.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "datagen.h"

constexpr int title_width = 1024, title_height = 512;
// Row of the horizon, the camera's focal length in pixels and its height (ft).
constexpr float horizon_row = 318.0f;
constexpr float focal = 700.0f;
constexpr float eye_height = 6.0f;
// Half the track's width and where its wheel ruts run, feet.
constexpr float track_half_width = 11.0f;
constexpr float rut_offset = 4.0f;

struct rgb {
    float r, g, b;
};

static rgb mix(rgb a, rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
static float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Two octaves of the shared noise, about 0 ... 1.
static float fractal(float x, float y)
{
    return 0.62f * datagen_value_noise(x, y) + 0.38f * datagen_value_noise(2.03f * x + 17.0f, 2.03f * y + 5.0f);
}

static const rgb zenith = {0.23f, 0.43f, 0.78f};
static const rgb sky_horizon = {0.80f, 0.86f, 0.93f};
static const rgb haze = {0.74f, 0.79f, 0.82f};

static rgb sky_at(float x, float y)
{
    const float t = clamp01(y / horizon_row);
    rgb c = mix(zenith, sky_horizon, std::pow(t, 0.8f));
    // Clouds only high in the sky, well above the picture's middle.
    const float n = fractal(x / 140.0f, y / 48.0f) * 0.8f + 0.2f * datagen_value_noise(x / 37.0f + 3, y / 15.0f + 9);
    const float cover = clamp01((n - 0.56f) * 2.6f) * 0.75f * clamp01((190.0f - y) / 70.0f);
    return mix(c, {0.97f, 0.97f, 0.98f}, cover);
}

// Height in pixels of the far hills above the horizon at column x: low in the
// middle, rising toward the sides.
static float hill_height(float x)
{
    const float side = std::pow(clamp01(std::fabs(x - 512.0f) / 430.0f), 1.4f);
    return 7.0f + 3.0f * datagen_value_noise(x / 60.0f, 1.5f) +
           side * (30.0f + 26.0f * datagen_value_noise(x / 110.0f, 7.5f));
}

// Centre of the track across the ground (ft) at distance z ahead.
static float track_centre(float z) { return 24.0f * std::sin(z / 58.0f + 0.9f) - 16.0f + 0.04f * z; }

// The ground at world (x, z) with the camera at the origin looking along z.
static rgb ground_at(float x, float z)
{
    const float off = x - track_centre(z);
    const float across = std::fabs(off);
    const float grain = fractal(x / 2.5f, z / 2.5f);
    const float patch = fractal(x / 14.0f + 40.0f, z / 14.0f);
    const rgb grass = mix({0.22f, 0.40f, 0.14f}, {0.40f, 0.56f, 0.22f}, 0.55f * patch + 0.45f * grain);
    rgb dirt = mix({0.45f, 0.32f, 0.20f}, {0.64f, 0.48f, 0.31f}, 0.5f * grain + 0.5f * patch);
    // Darker, packed wheel ruts, and a loose lighter berm along the edges.
    for (float rut : {-rut_offset, rut_offset}) {
        const float r = (off - rut) / 0.9f;
        dirt = mix(dirt, {0.33f, 0.23f, 0.15f}, 0.55f * std::exp(-r * r));
    }
    const float berm = (across - (track_half_width - 1.2f)) / 1.0f;
    dirt = mix(dirt, {0.70f, 0.55f, 0.37f}, 0.6f * std::exp(-berm * berm));
    // A ragged edge between dirt and grass.
    const float edge = track_half_width + 1.2f * (datagen_value_noise(z / 3.0f, x > track_centre(z) ? 2.0f : 9.0f) - 0.5f);
    const rgb c = mix(dirt, grass, clamp01((across - edge) / 0.6f + 0.5f));
    // Haze thickens with distance.
    return mix(c, haze, clamp01(1.0f - std::exp(-z / 900.0f)));
}

static rgb landscape_at(float x, float y)
{
    if (y >= horizon_row) {
        const float z = focal * eye_height / (y - horizon_row + 0.25f);
        return ground_at((x - 512.0f) * z / focal, z);
    }
    const float top = horizon_row - hill_height(x);
    if (y >= top) {
        const float shade = datagen_value_noise(x / 18.0f, y / 6.0f);
        return mix(mix({0.36f, 0.47f, 0.40f}, {0.46f, 0.56f, 0.48f}, shade), haze, 0.35f);
    }
    return sky_at(x, y);
}

void datagen_title()
{
    std::vector<rgb> px((size_t)title_width * title_height);
    // Three by three samples a pixel keep the ruts and the far ground from shimmering.
    for (int y = 0; y < title_height; y++)
        for (int x = 0; x < title_width; x++) {
            rgb sum = {0, 0, 0};
            for (int j = 0; j < 3; j++)
                for (int i = 0; i < 3; i++) {
                    const rgb c = landscape_at(x + (i + 0.5f) / 3.0f, y + (j + 0.5f) / 3.0f);
                    sum.r += c.r;
                    sum.g += c.g;
                    sum.b += c.b;
                }
            px[(size_t)y * title_width + x] = {sum.r / 9, sum.g / 9, sum.b / 9};
        }

    // The name in the sky: a dark rim, a drop shadow, then the letters, white
    // fading to warm toward their feet. The main menu's column of buttons
    // covers the left 15/42.67 of the middle 4:3 (and the title screen shows
    // it open), so the name stands in the sky right of that column, as large
    // as fits there.
    constexpr int middle_left = (title_width - title_height * 4 / 3) / 2;
    constexpr int middle_right = title_width - middle_left;
    constexpr int menu_right = middle_left + (int)((title_width - 2 * middle_left) * 15.5f / 42.67f);
    int tw = 0, th = 0;
    std::vector<uint8_t> ink;
    for (int size = 118; size > 40; size -= 2) {
        ink = datagen_text_coverage("Corvale", size, &tw, &th);
        if (tw + 16 <= middle_right - menu_right) break;
    }
    const int left = menu_right + (middle_right - menu_right - tw) / 2, top = 64;
    auto coverage = [&](int x, int y) -> float {
        return x < 0 || y < 0 || x >= tw || y >= th ? 0.0f : ink[(size_t)y * tw + x] / 255.0f;
    };
    constexpr int rim = 3, shadow = 6;
    for (int y = top - rim; y < top + th + shadow + rim; y++)
        for (int x = left - rim; x < left + tw + shadow + rim; x++) {
            if (x < 0 || y < 0 || x >= title_width || y >= title_height) continue;
            const int u = x - left, v = y - top;
            float around = 0;
            for (int dy = -rim; dy <= rim; dy++)
                for (int dx = -rim; dx <= rim; dx++) around = std::max(around, coverage(u + dx, v + dy));
            rgb& c = px[(size_t)y * title_width + x];
            c = mix(c, {0.0f, 0.0f, 0.0f}, 0.35f * coverage(u - shadow, v - shadow));
            c = mix(c, {0.16f, 0.10f, 0.06f}, 0.75f * around);
            const float down = th > 1 ? (float)v / (float)(th - 1) : 0.0f;
            c = mix(c, mix({1.0f, 1.0f, 1.0f}, {1.0f, 0.86f, 0.62f}, clamp01(down)), coverage(u, v));
        }

    std::vector<uint8_t> bytes(px.size() * 3);
    for (size_t i = 0; i < px.size(); i++) {
        bytes[i * 3 + 0] = (uint8_t)std::lround(255.0f * clamp01(px[i].r));
        bytes[i * 3 + 1] = (uint8_t)std::lround(255.0f * clamp01(px[i].g));
        bytes[i * 3 + 2] = (uint8_t)std::lround(255.0f * clamp01(px[i].b));
    }
    datagen_add("title.png", datagen_png(title_width, title_height, 3, bytes.data()));
}
