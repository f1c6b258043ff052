// Small pictures for the texture tests: mip chains in memory and files in the
// formats the texture manager reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace texfix {

// Pixels of a whole chain of w x h (levels floored at 1).
inline size_t chain_pixels(int w, int h)
{
    size_t n = 0;
    for (;;) {
        n += (size_t)w * h;
        if (w == 1 && h == 1) return n;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

// A chain whose every texel tells where it lies: level, x and y, so a test can
// see which level and texel ended up where. Alpha (bpp 4) is 255.
inline std::vector<uint8_t> tagged_chain(int w, int h, int bpp)
{
    std::vector<uint8_t> chain;
    int level = 0;
    for (;;) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                chain.push_back((uint8_t)(x + level * 16));
                chain.push_back((uint8_t)y);
                chain.push_back((uint8_t)(level * 40));
                if (bpp == 4) chain.push_back(255);
            }
        if (w == 1 && h == 1) return chain;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        level++;
    }
}

// Level 0 only, texel (x, y) = (x, y, x ^ y).
inline std::vector<uint8_t> position_level(int w, int h, int bpp)
{
    std::vector<uint8_t> level;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            level.push_back((uint8_t)x);
            level.push_back((uint8_t)y);
            level.push_back((uint8_t)(x ^ y));
            if (bpp == 4) level.push_back(200);
        }
    return level;
}

// A binary PPM of level 0 pixels (RGB).
inline std::string ppm(int w, int h, const std::vector<uint8_t>& rgb)
{
    return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + std::string(rgb.begin(), rgb.end());
}

// The predictive coding's residuals of a picture of `channels` channels.
inline std::string predictive_body(int w, int h, int channels, const std::vector<uint8_t>& px)
{
    std::string out;
    auto at = [&](int x, int y, int c) { return (int)px[((size_t)y * w + x) * channels + c]; };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < channels; c++) {
                int p;
                if (x == 0 && y == 0) p = 0;
                else if (y == 0) p = at(x - 1, y, c);
                else if (x == 0) p = at(x, y - 1, c);
                else {
                    p = at(x - 1, y, c) + at(x, y - 1, c) - at(x - 1, y - 1, c);
                    p = p < 0 ? 0 : p > 255 ? 255 : p;
                }
                out.push_back((char)(uint8_t)(at(x, y, c) - p));
            }
    return out;
}

// A "Q6" (3 channels) or "Q7" (4 channels) picture, magic included.
inline std::string predictive(int w, int h, int channels, const std::vector<uint8_t>& px)
{
    return std::string(channels == 4 ? "Q7" : "Q6") + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n" +
           predictive_body(w, h, channels, px);
}

// w x h pixels of one colour.
inline std::vector<uint8_t> solid(int w, int h, std::vector<uint8_t> colour)
{
    std::vector<uint8_t> px;
    for (int i = 0; i < w * h; i++) px.insert(px.end(), colour.begin(), colour.end());
    return px;
}

}  // namespace texfix
