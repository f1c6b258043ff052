// A reference of the software composition written plainly from its formulas,
// pixel by pixel with 64-bit integers, for comparing the compositor against:
// tiles, decals (both blend formulas), shading (both formulas) and the mip chain.
// It paints every decal of the terrain in index order (those outside a texture
// paint nothing) instead of asking the bins.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "terrain/decal.h"
#include "terrain/terrain.h"

namespace ref {

// Builds the expected ground texture for a block of tiles, and the mip chain below it. compose
// fills one T x T RGB buffer in a fixed order: tile pictures, then decals blended over them
// through draw_decal and decal_pixel, then shading multiplied over both. The packed flag is handed
// down that path and picks one of two sets of integer arithmetic. Pictures are RGBA with their mip
// levels back to back, largest first, as random_chain lays them out, so going to a smaller level
// is a pointer advance.
struct point {
    float x, y;
};

// A random RGBA image with its whole mip chain (every level its own noise, so a
// wrong level shows); alpha from `alphas` at random.
inline std::vector<uint8_t> random_chain(std::mt19937& rng, int w, int h, std::vector<int> alphas = {255})
{
    std::vector<uint8_t> out;
    for (;;) {
        for (int i = 0; i < w * h; i++) {
            for (int c = 0; c < 3; c++) out.push_back((uint8_t)(rng() & 255));
            out.push_back((uint8_t)alphas[rng() % alphas.size()]);
        }
        if (w == 1 && h == 1) break;
        // The sides stop at 1 separately, so an oblong picture goes on until both are 1: 32 x 8 is
        // followed by 16 x 4, 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
    return out;
}

// To 16.16 fixed point, cut off towards zero: 0.3 becomes 19660. The scaled value must fit in 64
// bits, so NaN and infinity must not get here.
inline int64_t fixed(float v) { return (int64_t)(v * 65536.0f); }

// The plain form divides by 255 once, after adding. The packed form widens bytes to 16 bits by 257
// and cuts off each product before adding, so the two can differ. For s 200, d 50, a 128, plain
// gives 31950 / 255 = 125 and packed gives (25800 + 6399) >> 8 = 125.
inline int blend(int s, int d, int a, bool packed)
{
    if (!packed) return (s * a + d * (255 - a)) / 255;
    const int64_t top = ((int64_t)s * 257 * a * 257) >> 16;
    const int64_t under = ((int64_t)d * 257 * (255 - a) * 257) >> 16;
    return (int)(std::min<int64_t>(top + under, 65535) >> 8);
}

inline void put(uint8_t* p, const int rgb[3], int a, bool packed)
{
    // Alpha 0 and 255 skip the arithmetic without changing the result: blend would return the old
    // byte and the new byte there on both paths.
    if (a == 0) return;
    for (int c = 0; c < 3; c++) p[c] = (uint8_t)(a == 255 ? rgb[c] : blend(rgb[c], p[c], a, packed));
}

// One decal pixel at 16.16 image position (u, v).
inline void decal_pixel(uint8_t* p, const uint8_t* img, int w, int h, int64_t u, int64_t v, bool bilinear,
                        bool packed)
{
    auto texel = [&](int64_t x, int64_t y) { return img + (y * w + x) * 4; };
    if (!bilinear) {
        const uint8_t* s = texel(std::clamp<int64_t>(u >> 16, 0, w - 1), std::clamp<int64_t>(v >> 16, 0, h - 1));
        const int rgb[3] = {s[0], s[1], s[2]};
        put(p, rgb, s[3], packed);
        return;
    }
    // Moves from texel edges to texel centres: position 0.5 becomes 0 and reads texel 0 alone,
    // while 1.0 becomes 0.5 and mixes texels 0 and 1 equally.
    u -= 32768;
    v -= 32768;
    int64_t sum[4] = {0, 0, 0, 0};
    if (!packed) {
        // The upper bound keeps x + 1 inside the image. For w = 8 it is 1791, which is x = 6 with
        // fraction 255, so texel 7 gets at most 255/256 of the weight. Both sides must be at least
        // 2, or the clamp's bounds cross.
        const int64_t U = std::clamp<int64_t>(u >> 8, 0, w * 256 - 257), V = std::clamp<int64_t>(v >> 8, 0, h * 256 - 257);
        const int64_t fx = U & 255, fy = V & 255, x = U >> 8, y = V >> 8;
        for (int c = 0; c < 4; c++)
            sum[c] = texel(x, y)[c] * (256 - fx) * (256 - fy) + texel(x + 1, y)[c] * fx * (256 - fy) +
                     texel(x, y + 1)[c] * (256 - fx) * fy + texel(x + 1, y + 1)[c] * fx * fy;
        const int rgb[3] = {(int)(sum[0] >> 16), (int)(sum[1] >> 16), (int)(sum[2] >> 16)};
        // The weights add up to 65536, so the mean is 255 only when all texels that carry weight
        // are opaque. Below 65536 the alpha cuts off to 0 and the pixel stays.
        if (sum[3] >> 16 == 255) {
            for (int c = 0; c < 3; c++) p[c] = (uint8_t)rgb[c];
        } else if (sum[3] > 65535) {
            for (int c = 0; c < 3; c++) p[c] = (uint8_t)blend(rgb[c], p[c], (int)(sum[3] >> 16), false);
        }
        return;
    }
    const int64_t U = std::clamp<int64_t>(u, 0, ((int64_t)w << 16) - 65537);
    const int64_t V = std::clamp<int64_t>(v, 0, ((int64_t)h << 16) - 65537);
    const int64_t fx = U & 65535, fy = V & 65535, x = U >> 16, y = V >> 16;
    // Runs around the square, in the same order as t below. Cutting off loses a few units out of
    // 65535, yet four opaque texels still come out as alpha 255 after the final shift.
    const int64_t weight[4] = {((65535 - fx) * (65535 - fy)) >> 16, (fx * (65535 - fy)) >> 16, (fx * fy) >> 16,
                               ((65535 - fx) * fy) >> 16};
    const uint8_t* t[4] = {texel(x, y), texel(x + 1, y), texel(x + 1, y + 1), texel(x, y + 1)};
    int f[4];
    for (int c = 0; c < 4; c++) {
        for (int k = 0; k < 4; k++) sum[c] += (t[k][c] * 257 * weight[k]) >> 16;
        f[c] = (int)(std::min<int64_t>(sum[c], 65535) >> 8);
    }
    put(p, f, f[3], true);
}

// The quad rasteriser.
inline void draw_decal(uint8_t* target, int T, const uint8_t* img, int w, int h, point top, point left, point bottom,
                       point right, point origin, point sx, point sz, bool packed)
{
    auto slope = [](point a, point b) { return a.y == b.y ? 0.0f : (b.x - a.x) / (b.y - a.y); };
    // A row is painted when its centre lies below the top and not below the bottom. A centre
    // exactly on a border shared by two quads thus belongs to the upper one: a border at 2.5 ends
    // one quad at row 2 and starts the next at row 3.
    const int first = std::max(0, (int)std::floor(top.y - 0.5f) + 1);
    const int last = std::min(T - 1, (int)std::floor(bottom.y - 0.5f));
    const bool bilinear = sx.x * sx.x + sx.y * sx.y < 1 || sz.x * sz.x + sz.y * sz.y < 1;
    for (int row = first; row <= last; row++) {
        const float y = (float)row + 0.5f;
        const float xl = left.y - 0.5f > (float)row ? top.x + (y - top.y) * slope(top, left)
                                                    : left.x + (y - left.y) * slope(left, bottom);
        const float xr = (float)row >= right.y - 0.5f ? right.x + (y - right.y) * slope(right, bottom)
                                                      : top.x + (y - top.y) * slope(top, right);
        const int c0 = std::max(0, (int)std::floor(xl - 0.5f) + 1);
        const int c1 = std::min(T - 1, (int)std::floor(xr - 0.5f));
        const float dx = (float)c0 + 0.5f - origin.x, dy = (float)row + 0.5f - origin.y;
        const int64_t u0 = fixed(dx * sx.x + dy * sz.x), v0 = fixed(dx * sx.y + dy * sz.y);
        // The step is cut off once and then multiplied, so its error grows along the row: 0.3
        // texels a pixel falls 80/65536 of a texel short after 100 columns. Recomputing each
        // position in floats would give other low bits.
        const int64_t du = fixed(sx.x), dv = fixed(sx.y);
        for (int col = c0; col <= c1; col++)
            decal_pixel(target + ((size_t)row * T + col) * 3, img, w, h, u0 + (col - c0) * du, v0 + (col - c0) * dv,
                        bilinear, packed);
    }
}

// Level 0 of the composed texture of tiles tx.., tz.., n a side.
inline std::vector<uint8_t> compose(const terrain* t, int tx, int tz, int n, bool packed)
{
    const int T = t->texture_size, D = t->size_log2, S = t->samples;
    std::vector<uint8_t> out((size_t)T * T * 3, 0);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            const int type = t->tilemap[((tz + j) << D) + tx + i];
            const uint8_t* img = t->tile_pixels[type];
            if (!img) continue;
            int w = t->tile_width[type], h = t->tile_height[type];
            const float px0 = (float)(i * T) / n, px1 = (float)((i + 1) * T) / n;
            const float pz0 = (float)(j * T) / n, pz1 = (float)((j + 1) * T) / n;
            const int row0 = std::max(0, (int)std::floor(pz0 - 0.5f) + 1), row1 = std::min(T - 1, (int)std::floor(pz1 - 0.5f));
            const int col0 = std::max(0, (int)std::floor(px0 - 0.5f) + 1), col1 = std::min(T - 1, (int)std::floor(px1 - 0.5f));
            float sx = 0.875f * w / (px1 - px0), sz = 0.875f * h / (pz1 - pz0);
            // Both axes must still be minified to go down a level. A 128-texel picture over 32
            // pixels has scale 3.5, then 1.75, then 0.875, and stops at the 32 x 32 level. The
            // pointer moves before w and h are halved, because it skips the current level.
            while (w > 1 && h > 1 && sx > 1 && sz > 1) {
                img += w * h * 4;
                sx /= 2;
                sz /= 2;
                w /= 2;
                h /= 2;
            }
            for (int row = row0; row <= row1; row++) {
                const int tr = (int)((((float)row + 0.5f) - pz0) * sz + h * 0.0625f);
                const float u = (((float)col0 + 0.5f) - px0) * sx + w * 0.0625f;
                const int64_t U = (int64_t)(u * 65536.0f), dU = (int64_t)(sx * 65536.0f);
                for (int col = col0; col <= col1; col++)
                    memcpy(&out[((size_t)row * T + col) * 3], img + ((int64_t)tr * w + ((U + (col - col0) * dU) >> 16)) * 4, 3);
            }
        }

    if (t->decals.items) {
        const float x0 = 2.0f * tx * t->cell, z0 = 2.0f * tz * t->cell, x1 = 2.0f * (tx + n) * t->cell;
        const float f = T / (x1 - x0);
        for (int k = 0; k < t->decals.count; k++) {
            const terrain_decal& d = static_cast<const terrain_decal*>(t->decals.items)[k];
            if (!d.pixels) continue;
            const float c = d.cos_angle, s = d.sin_angle;
            const point centre = {(d.x - x0) * f, (d.z - z0) * f};
            const point U = {(d.size * d.aspect / 2) * f * c, (d.size * d.aspect / 2) * f * -s};
            const point V = {(d.size / 2) * f * s, (d.size / 2) * f * c};
            const point k00 = {centre.x - U.x - V.x, centre.y - U.y - V.y};
            const point k10 = {centre.x + U.x - V.x, centre.y + U.y - V.y};
            const point k11 = {centre.x + U.x + V.x, centre.y + U.y + V.y};
            const point k01 = {centre.x - U.x + V.x, centre.y - U.y + V.y};
            int w = d.image_width, h = d.image_height;
            const float wpx = d.size * d.aspect * f, lpx = d.size * f;
            // Texels moved per pixel to the right (sx) and per pixel down (sz), undoing the
            // rotation in U and V. An 8 x 16 image drawn 16 x 32 pixels at angle 0 steps by 0.5
            // along both axes.
            point sx = {w * c / wpx, h * s / lpx}, sz = {-w * s / wpx, h * c / lpx};
            const uint8_t* img = d.pixels;
            // Unlike the tiles, one axis stepping 2 texels or more is enough, and both are halved.
            // The other axis may fall below 1, which makes draw_decal filter bilinearly.
            while (w >= 2 && h >= 2 && (sx.x * sx.x + sx.y * sx.y >= 4 || sz.x * sz.x + sz.y * sz.y >= 4)) {
                img += w * h * 4;
                sx = {sx.x / 2, sx.y / 2};
                sz = {sz.x / 2, sz.y / 2};
                w /= 2;
                h /= 2;
            }
            const point ring[4] = {k00, k01, k11, k10};
            // Finds the topmost corner; the ring then continues to left, bottom and right. On a
            // tie at angle 0 it takes k10, so k00 becomes the left corner and the flat top edge is
            // not used for a span.
            const int start = k00.y < k10.y ? (k00.y < k01.y ? 0 : 1) : (k11.y <= k10.y ? 2 : 3);
            draw_decal(out.data(), T, img, w, h, ring[start], ring[(start + 1) % 4], ring[(start + 2) % 4],
                       ring[(start + 3) % 4], k00, sx, sz, packed);
        }
    }

    // Shading has two samples a tile, hence 17 bits rather than 16. With n = 4 and T = 128 the
    // step is 4096, a sixteenth of a sample per pixel.
    const int64_t step = ((int64_t)n << 17) / T;
    for (int row = 0; row < T; row++)
        for (int col = 0; col < T; col++) {
            uint8_t* p = &out[((size_t)row * T + col) * 3];
            const int64_t u = ((int64_t)tx << 17) + col * step, v = ((int64_t)tz << 17) + row * step;
            auto sample = [&](int64_t x, int64_t y, int c) { return (int64_t)t->shading[(y * S + x) * 3 + c]; };
            for (int c = 0; c < 3; c++) {
                int64_t value;
                if (!packed) {
                    const int64_t U = std::min<int64_t>(u >> 8, S * 256 - 257), V = std::min<int64_t>(v >> 8, S * 256 - 257);
                    const int64_t fx = U & 255, fy = V & 255, x = U >> 8, y = V >> 8;
                    const int64_t light = sample(x, y, c) * (256 - fx) * (256 - fy) + sample(x + 1, y, c) * fx * (256 - fy) +
                                          sample(x, y + 1, c) * (256 - fx) * fy + sample(x + 1, y + 1, c) * fx * fy;
                    value = (p[c] * light) >> 23;
                } else {
                    const int64_t fx = u & 65535, fy = v & 65535, x = u >> 16, y = v >> 16;
                    const int64_t weight[4] = {((65535 - fx) * (65535 - fy)) >> 16, (fx * (65535 - fy)) >> 16,
                                               (fx * fy) >> 16, ((65535 - fx) * fy) >> 16};
                    const int64_t texel[4] = {sample(x, y, c), sample(x + 1, y, c), sample(x + 1, y + 1, c), sample(x, y + 1, c)};
                    int64_t F = 0;
                    for (int k = 0; k < 4; k++) F += (texel[k] * 257 * weight[k]) >> 16;
                    F = std::min<int64_t>(F, 65535);
                    // Light 128 is meant as neutral, but the widening leaves a small excess: on a
                    // sample point, 200 gives F = 32894, then 25798, then 201, where the plain
                    // path gives 200.
                    value = ((F * p[c] * 257) >> 16) >> 7;
                }
                p[c] = (uint8_t)std::min<int64_t>(value, 255);
            }
        }
    return out;
}

// The mip chain built from level 0 by 2 x 2 averaging, every level after the
// previous one.
inline std::vector<uint8_t> mip_chain(std::vector<uint8_t> level0, int T)
{
    std::vector<uint8_t> out = level0;
    size_t at = 0;
    for (int size = T; size > 1; size /= 2) {
        const int next = size / 2;
        for (int r = 0; r < next; r++)
            for (int c = 0; c < next; c++)
                for (int k = 0; k < 3; k++) {
                    // Reads through an index into out because push_back may move the buffer. The
                    // mean is cut off, and the loss carries into smaller levels: 1, 2, 2, 2 gives
                    // 1.
                    auto px = [&](int rr, int cc) { return (int)out[at + ((size_t)rr * size + cc) * 3 + k]; };
                    out.push_back((uint8_t)((px(2 * r, 2 * c) + px(2 * r, 2 * c + 1) + px(2 * r + 1, 2 * c) +
                                             px(2 * r + 1, 2 * c + 1)) >> 2));
                }
        at += (size_t)size * size * 3;
    }
    return out;
}

}  // namespace ref
