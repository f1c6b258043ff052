// Software composition of the ground textures.
//
// Every product of two 16-bit fixed-point values reaches 65535 * 65535, past the
// int range, so the blend and shading arithmetic is unsigned 32-bit throughout.
// Image positions are 16.16 values that wrap like the packed unit's 32-bit adds;
// the texel fetches clamp them, so a wrapped position never reads outside.
#include "terrain/compose_sw.h"

#include <GL/gl.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "game/settings.h"
#include "terrain/decal.h"
#include "terrain/terrain.h"

// Builds one ground texture on the CPU and sends it to GL. terrain_sw_compose drives it: it clears
// t->scratch, a buffer of 3-byte RGB pixels, then tiles are copied in, decals blended over them,
// the result multiplied by the shading map, and upload hands it to the texture. Each pass works in
// place on what the pass before left in scratch, so their order matters. Decal and shading rows
// run through the span routines when mmx_available is 1 and through the plain loops otherwise; the
// two round differently, so results can differ slightly.
int mmx_available = 0;

// Raises the flag when CPUID leaf 1 reports MMX in EDX bit 23. It never lowers the flag, and on
// other processors it does nothing, so without a successful call composition stays on the plain
// loops.
void cpu_has_mmx()
{
#if defined(__i386__) || defined(__x86_64__)
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 23))) mmx_available = 1;
#endif
}

// Largest side of a software-composed texture.
constexpr int largest_texture = 256;

// A float in 16.16 fixed point, truncated; NaN gives 0 and the value is held
// inside the int range (32767 texels either way, more than any image has).
static uint32_t to_fixed(float v)
{
    // 1.5 becomes 98304, and -1 becomes 0xFFFF0000, which reads as -1 again once cast back to
    // int32_t. Clamping comes before the cast because converting a float outside the int range is
    // undefined; infinities end at the limit too.
    const float f = v * 65536.0f;
    if (!(f == f)) return 0;
    const float limit = 2147418112.0f;  // 32767 * 65536
    return (uint32_t)(int32_t)std::clamp(f, -limit, limit);
}

// floor(v - 0.5) + 1 and floor(v - 0.5) as ints held within lo .. hi; NaN gives
// the value that draws nothing (above hi for a start, below lo for an end).
static int first_index(float v, int lo, int hi)
{
    // Pixel i has its centre at i + 0.5, and this is the first pixel whose centre lies beyond v. A
    // centre exactly on v belongs to the span that ends there: for v = 2.5 last_index gives 2 and
    // first_index gives 3, so two spans meeting at v neither overlap nor leave a gap.
    const float f = std::floor(v - 0.5f) + 1;
    if (!(f <= (float)hi)) return hi + 1;
    return f < (float)lo ? lo : (int)f;
}

// The counterpart of first_index: the last pixel whose centre is at or before v. An end left of
// the range gives lo - 1, which makes the caller's first > last test skip the span.
static int last_index(float v, int lo, int hi)
{
    const float f = std::floor(v - 0.5f);
    if (!(f >= (float)lo)) return lo - 1;
    return f > (float)hi ? hi : (int)f;
}

static uint32_t saturate16(uint32_t v) { return v > 65535u ? 65535u : v; }

// One channel blended the packed unit's way: both products in 16-bit scale,
// added with saturation, back to 8 bits.
static uint8_t blend_packed(uint32_t s, uint32_t d, uint32_t a)
{
    // Multiplying by 257 stretches 0 .. 255 onto 0 .. 65535. For s = d = 100 and a = 128 the
    // products are 12900 and 12799; their sum 25699 shifted down by 8 gives 100 again.
    const uint32_t top = (s * 257u * (a * 257u)) >> 16;
    const uint32_t under = (d * 257u * ((255u - a) * 257u)) >> 16;
    return (uint8_t)(saturate16(top + under) >> 8);
}

// Exact weighting by a / 255, truncated: s = 200 over d = 100 with a = 64 gives 31900 / 255 = 125.
static uint8_t blend_plain(uint32_t s, uint32_t d, uint32_t a) { return (uint8_t)((s * a + d * (255u - a)) / 255u); }

// The nearest texel of a 16.16 position, held inside the image.
static const uint8_t* nearest_texel(const uint8_t* src, int w, int h, uint32_t u, uint32_t v)
{
    // The cast back to signed makes a position left of or above the image negative, so the clamp
    // takes it to texel 0 instead of the far edge.
    const int x = std::clamp((int32_t)u >> 16, 0, w - 1);
    const int y = std::clamp((int32_t)v >> 16, 0, h - 1);
    return src + ((size_t)y * (size_t)w + (size_t)x) * 4;
}

// Writes one RGB pixel under alpha a, using the blend given as template argument. Alpha 0 leaves
// the target alone and 255 copies the colour exactly, so the rounding of the blend touches partly
// transparent pixels only.
template <uint8_t (*blend)(uint32_t, uint32_t, uint32_t)>
static void store_blended(uint8_t* dst, const uint8_t* rgb, uint32_t a)
{
    if (a == 0) return;
    if (a == 255) {
        memcpy(dst, rgb, 3);
        return;
    }
    for (int c = 0; c < 3; c++) dst[c] = blend(rgb[c], dst[c], a);
}

// The plain loops.

static void plain_blend_nearest(uint8_t* dst, int count, const uint8_t* src, int w, int h, uint32_t u, uint32_t v,
                                uint32_t du, uint32_t dv)
{
    for (int k = 0; k < count; k++, u += du, v += dv, dst += 3) {
        const uint8_t* s = nearest_texel(src, w, h, u, v);
        store_blended<blend_plain>(dst, s, s[3]);
    }
}

static void plain_blend_bilinear(uint8_t* dst, int count, const uint8_t* src, int w, int h, uint32_t u, uint32_t v,
                                 uint32_t du, uint32_t dv)
{
    // Texel centres sit at half positions. Taking off half a texel puts them on whole numbers, so
    // position 0.5 reads texel 0 alone with no share of its neighbour.
    u -= 32768u;
    v -= 32768u;
    // A one-texel side has no neighbour: the texel pairs with itself.
    const int umax = std::max(w * 256 - 257, 0), vmax = std::max(h * 256 - 257, 0);
    for (int k = 0; k < count; k++, u += du, v += dv, dst += 3) {
        // Positions drop to 8 fraction bits here. For w = 4 the limit is 767, which is texel 2
        // with fraction 255, so the right neighbour is at most texel 3, the last one.
        const int U = std::clamp((int32_t)u >> 8, 0, umax), V = std::clamp((int32_t)v >> 8, 0, vmax);
        const uint32_t fx = (uint32_t)U & 255u, fy = (uint32_t)V & 255u;
        const int x0 = U >> 8, y0 = V >> 8, x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
        const uint8_t* t00 = src + ((size_t)y0 * w + x0) * 4;
        const uint8_t* t10 = src + ((size_t)y0 * w + x1) * 4;
        const uint8_t* t01 = src + ((size_t)y1 * w + x0) * 4;
        const uint8_t* t11 = src + ((size_t)y1 * w + x1) * 4;
        // The four weights add up to 65536, so shifting a sum by 16 gives the filtered channel
        // without loss: four texels of 255 give 255.
        const uint32_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
        uint32_t sum[4];
        for (int c = 0; c < 4; c++) sum[c] = t00[c] * w00 + t10[c] * w10 + t01[c] * w01 + t11[c] * w11;
        const uint8_t rgb[3] = {(uint8_t)(sum[0] >> 16), (uint8_t)(sum[1] >> 16), (uint8_t)(sum[2] >> 16)};
        const uint32_t a = sum[3] >> 16;
        if (a == 255) {
            memcpy(dst, rgb, 3);
        } else if (sum[3] > 65535u) {
            for (int c = 0; c < 3; c++) dst[c] = blend_plain(rgb[c], dst[c], a);
        }
    }
}

// The four 16-bit bilinear weights of fractions fx, fy (0 .. 65535) in the order
// (x, y), (x + 1, y), (x + 1, y + 1), (x, y + 1).
static void packed_weights(uint32_t fx, uint32_t fy, uint32_t out[4])
{
    // Each product is truncated, so the weights add up to slightly less than 65536: fractions 0, 0
    // give 65534, 0, 0, 0. The loss is small enough that four opaque texels still filter to alpha
    // 255 after the shift to 8 bits, and store_blended then copies them.
    out[0] = ((65535u - fx) * (65535u - fy)) >> 16;
    out[1] = (fx * (65535u - fy)) >> 16;
    out[2] = (fx * fy) >> 16;
    out[3] = ((65535u - fx) * fy) >> 16;
}

// A channel filtered the packed way: each texel in 16-bit scale times its weight,
// the products summed with saturation.
static uint32_t packed_filter(const uint8_t* const texels[4], int c, const uint32_t weights[4])
{
    uint32_t sum = 0;
    for (int k = 0; k < 4; k++) sum = saturate16(sum + ((texels[k][c] * 257u * weights[k]) >> 16));
    return sum;
}

// Decal rows go through the span routines or the plain loops.
static void blend_span(uint8_t* dst, int count, const uint8_t* src, int w, int h, uint32_t u, uint32_t v, uint32_t du,
                       uint32_t dv, bool bilinear)
{
    // Both branches take the same 16.16 positions; the casts to int only carry the bits across,
    // and the span routines turn them back to unsigned before stepping.
    if (mmx_available) {
        if (bilinear)
            span_blend_bilinear(dst, count, src, w, h, (int)u, (int)v, (int)du, (int)dv);
        else
            span_blend_nearest(dst, count, src, w, h, (int)u, (int)v, (int)du, (int)dv);
    } else if (bilinear) {
        plain_blend_bilinear(dst, count, src, w, h, u, v, du, dv);
    } else {
        plain_blend_nearest(dst, count, src, w, h, u, v, du, dv);
    }
}

// Change of x per row along an edge. A horizontal edge gives 0 rather than a division by zero.
static float slope(sw_point from, sw_point to) { return to.y == from.y ? 0.0f : (to.x - from.x) / (to.y - from.y); }

// Squared length, so scale tests need no square root: a step of 2 texels per pixel compares as 4.
static float length2(sw_point p) { return p.x * p.x + p.y * p.y; }

// Tiles: each copied by nearest sampling from the mip level that brings it
// closest to one texel per pixel, its outer 1/16 on every side left out.
static void compose_tiles(terrain* t, int tx, int tz, int n)
{
    const int T = t->texture_size;
    const int D = t->size_log2;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            const int type = t->tilemap[((tz + j) << D) + tx + i];
            const uint8_t* image = t->tile_pixels[type];
            int w = t->tile_width[type], h = t->tile_height[type];
            // A tile type without an image leaves its area black, since scratch was cleared before
            // this pass.
            if (!image || w <= 0 || h <= 0) continue;
            // Edges are kept as floats because n need not divide T. With T = 256 and n = 3, tile 1
            // runs from 85.33 to 170.67 and takes pixels 85 .. 170, and tile 2 starts at 171.
            const float px0 = (float)(i * T) / (float)n, px1 = (float)((i + 1) * T) / (float)n;
            const float pz0 = (float)(j * T) / (float)n, pz1 = (float)((j + 1) * T) / (float)n;
            const int row0 = first_index(pz0, 0, T - 1), row1 = last_index(pz1, 0, T - 1);
            const int col0 = first_index(px0, 0, T - 1), col1 = last_index(px1, 0, T - 1);
            if (row0 > row1 || col0 > col1) continue;
            float sx = 0.875f * (float)w / (px1 - px0), sz = 0.875f * (float)h / (pz1 - pz0);
            // Mip levels lie one after another in memory, 4 bytes per texel, so skipping w * h
            // texels reaches the next. With T = 256, n = 4 and a 128-texel tile the scale is 1.75;
            // one halving gives 64 texels and 0.875. Halving stops as soon as either axis is at 1
            // or below.
            while (w > 1 && h > 1 && sx > 1 && sz > 1) {
                image += (size_t)w * (size_t)h * 4;
                sx *= 0.5f;
                sz *= 0.5f;
                w /= 2;
                h /= 2;
            }
            // Starts at the centre of the first pixel, past the left-out 1/16. In the 64-texel
            // example with px0 = 0 that is 0.5 * 0.875 + 4 = 4.4375.
            const float u = (((float)col0 + 0.5f) - px0) * sx + (float)w * 0.0625f;
            const int64_t U = (int64_t)(u * 65536.0f), dU = (int64_t)(sx * 65536.0f);
            for (int row = row0; row <= row1; row++) {
                const float v = (((float)row + 0.5f) - pz0) * sz + (float)h * 0.0625f;
                const int texel_row = std::min((int)v, h - 1);
                const uint8_t* line = image + (size_t)texel_row * (size_t)w * 4;
                uint8_t* out = t->scratch + ((size_t)row * T + col0) * 3;
                for (int k = 0; k <= col1 - col0; k++, out += 3) {
                    // Rounding may carry the last position past the edge, so the column is held at
                    // w - 1.
                    const int64_t texel = std::min<int64_t>((U + k * dU) >> 16, w - 1);
                    memcpy(out, line + texel * 4, 3);
                }
            }
        }
    t->texels_composed += n * n;
}

// Decals over the block, bottom of the stack first.
static void compose_decals(terrain* t, int tx, int tz, int n)
{
    const int T = t->texture_size;
    const float x0 = 2.0f * (float)tx * t->cell, z0 = 2.0f * (float)tz * t->cell;
    const float x1 = 2.0f * (float)(tx + n) * t->cell, z1 = 2.0f * (float)(tz + n) * t->cell;
    const grow_array* list = terrain_decal_query(t, x0, z0, x1, z1);
    t->texels_composed += list->count;
    // Pixels per world unit. From here on decal geometry is in target pixels, x along world x and
    // y along world z.
    const float f = (float)T / (x1 - x0);
    for (int k = 0; k < list->count; k++) {
        const terrain_decal* d = grow_array_at<terrain_decal>(&t->decals, static_cast<const int*>(list->items)[k]);
        if (!d->pixels || d->image_width <= 0 || d->image_height <= 0) continue;
        terrain_decal_shape s;
        terrain_decal_shape_of(t, d, &s);
        const sw_point centre = {(s.x - x0) * f, (s.z - z0) * f};
        const float half_width = s.width / 2 * f, half_length = s.length / 2 * f;
        // U and V run from the decal's centre to the middle of its sides, along the image's
        // columns and rows. K00 is therefore the corner of texel (0, 0), from which
        // terrain_sw_draw_decal measures image positions.
        const sw_point U = {half_width * s.cos_angle, half_width * -s.sin_angle};
        const sw_point V = {half_length * s.sin_angle, half_length * s.cos_angle};
        const sw_point k00 = {centre.x - U.x - V.x, centre.y - U.y - V.y};
        const sw_point k10 = {centre.x + U.x - V.x, centre.y + U.y - V.y};
        const sw_point k11 = {centre.x + U.x + V.x, centre.y + U.y + V.y};
        const sw_point k01 = {centre.x - U.x + V.x, centre.y - U.y + V.y};
        int w = d->image_width, h = d->image_height;
        const float wpx = s.width * f, lpx = s.length * f;
        // Texel movement (u, v) for one pixel to the right, and below it for one row down: the
        // pixel step projected on the decal's axes, then scaled from pixels to texels. An
        // unrotated 64-texel image over 32 pixels steps by 2 in u.
        sw_point step_x = {(float)w * s.cos_angle / wpx, (float)h * s.sin_angle / lpx};
        sw_point step_z = {-(float)w * s.sin_angle / wpx, (float)h * s.cos_angle / lpx};
        // A decal of no width or length, or one whose pixel geometry leaves the
        // float range, has no usable image scale: nothing to paint.
        const float all[] = {k00.x, k00.y, k10.x, k10.y, k11.x, k11.y, k01.x, k01.y,
                             step_x.x, step_x.y, step_z.x, step_z.y};
        if (!std::all_of(std::begin(all), std::end(all), [](float v) { return std::isfinite(v); })) continue;
        const uint8_t* image = d->pixels;
        // Moves to the next smaller level while either step covers 2 texels or more, halving both
        // steps so that they keep matching the image. The step of 2 above becomes 1 on the next
        // level.
        while (w >= 2 && h >= 2 && (length2(step_x) >= 4 || length2(step_z) >= 4)) {
            image += (size_t)w * (size_t)h * 4;
            step_x = {step_x.x * 0.5f, step_x.y * 0.5f};
            step_z = {step_z.x * 0.5f, step_z.y * 0.5f};
            w /= 2;
            h /= 2;
        }
        // Round K00, K01, K11, K10 from the corner with the smallest row.
        const sw_point ring[4] = {k00, k01, k11, k10};
        // The ring order makes the corners after the start serve as left, bottom and right. An
        // unrotated decal has K00 and K10 level and starts at K10: left is K00, bottom K01 and
        // right K11, so both sides are traced along vertical edges.
        int start;
        if (k00.y < k10.y)
            start = k00.y < k01.y ? 0 : 1;
        else
            start = k11.y <= k10.y ? 2 : 3;
        terrain_sw_draw_decal(t->scratch, T, image, w, h, ring[start], ring[(start + 1) & 3], ring[(start + 2) & 3],
                              ring[(start + 3) & 3], k00, step_x, step_z);
    }
}

// Shading: every pixel times the shading map around its sample position, 128
// being 1.0; the texture's first pixel sits on sample (2tx, 2tz).
static void compose_shading(terrain* t, int tx, int tz, int n)
{
    const int T = t->texture_size, S = t->samples;
    // The block covers 2n samples over T pixels, and 2n in 16.16 is n << 17. For n = 4 and T = 256
    // the step is 2048, or 1/32 of a sample.
    const int step = (n << 17) / T;
    // The highest position, with 8 fraction bits, whose right and lower neighbours still lie in
    // the S x S map.
    const int last = S * 256 - 257;
    for (int row = 0; row < T; row++) {
        const int v = (tz << 17) + row * step;
        uint8_t* out = t->scratch + (size_t)row * T * 3;
        // The span routine does not clamp, so the samples one column right and one row below each
        // position must exist in the map.
        if (mmx_available) {
            span_modulate_shading(out, T, t->shading, S, tx << 17, v, step);
            continue;
        }
        const int V = std::min(v >> 8, last);
        const uint32_t fy = (uint32_t)V & 255u;
        const uint8_t* line = t->shading + (size_t)(V >> 8) * S * 3;
        int u = tx << 17;
        for (int col = 0; col < T; col++, u += step, out += 3) {
            const int U = std::min(u >> 8, last);
            const uint32_t fx = (uint32_t)U & 255u;
            const uint8_t* s00 = line + (size_t)(U >> 8) * 3;
            const uint8_t* s10 = s00 + 3;
            const uint8_t* s01 = s00 + (size_t)S * 3;
            const uint8_t* s11 = s01 + 3;
            const uint32_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
            for (int c = 0; c < 3; c++) {
                const uint32_t light = s00[c] * w00 + s10[c] * w10 + s01[c] * w01 + s11[c] * w11;
                // light carries 16 fraction bits and 128 stands for 1.0, hence the shift by 16 +
                // 7. Colour 200 under shading 200 would be 312 and is held at 255. The largest
                // product, 255 * 255 * 65536, still fits 32 bits.
                out[c] = (uint8_t)std::min<uint32_t>(255u, (out[c] * light) >> 23);
            }
        }
    }
}

// Uploads level 0 and, with ground mipmaps, every smaller level built by 2 x 2
// averaging right after the previous one in scratch.
static void upload(terrain* t, int texture)
{
    // Scratch must have room for every level built: with mipmaps a 256-pixel texture takes 262143
    // bytes down to 1 x 1. The texture needs storage for each level beforehand, as glTexSubImage2D
    // only replaces existing contents.
    int size = t->texture_size;
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Under an alignment of 4, the 6-byte rows of the 2 x 2 level would be read as 8 bytes. The
    // earlier value is put back at the end because it is shared GL state.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // rows of 3-byte pixels are not padded
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    uint8_t* level = t->scratch;
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, level);
    for (int l = 1; size > 1 && runtime_settings.ground_mipmaps; l++) {
        const int next = size / 2;
        uint8_t* out = level + (size_t)size * size * 3;
        for (int r = 0; r < next; r++)
            for (int c = 0; c < next; c++) {
                const uint8_t* a = level + ((size_t)(2 * r) * size + 2 * c) * 3;
                const uint8_t* b = a + (size_t)size * 3;
                for (int k = 0; k < 3; k++)
                    out[((size_t)r * next + c) * 3 + k] = (uint8_t)((a[k] + a[k + 3] + b[k] + b[k + 3]) >> 2);
            }
        level = out;
        size = next;
        glTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, level);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// Shading comes after the decals so that it darkens or brightens them along with the tiles.
// Arguments that fail the checks return before the upload and leave the texture as it was.
void terrain_sw_compose(terrain* t, int texture, int tx, int tz, int n)
{
    const int T = t->texture_size;
    const int N = 1 << t->size_log2;
    // Comparing with N - n avoids overflow in tx + n, and a block wider than the map is refused
    // too, since N - n is then negative.
    if (T < 1 || T > largest_texture || n < 1 || tx < 0 || tz < 0 || tx > N - n || tz > N - n) return;
    if (!t->tilemap || !t->shading) return;
    memset(t->scratch, 0, (size_t)T * T * 3);
    compose_tiles(t, tx, tz, n);
    if (t->decals.items) compose_decals(t, tx, tz, n);
    compose_shading(t, tx, tz, n);
    upload(t, texture);
}

// Fills a convex quad row by row. The corners must come in the order top, left, bottom, right, as
// compose_decals arranges them, because the left and right outlines each bend at one corner only.
void terrain_sw_draw_decal(uint8_t* target, int T, const uint8_t* image, int w, int h, sw_point top,
                           sw_point left, sw_point bottom, sw_point right, sw_point origin, sw_point step_x,
                           sw_point step_z)
{
    if (!target || !image || T < 1 || w < 1 || h < 1) return;
    const int first = first_index(top.y, 0, T - 1), last = last_index(bottom.y, 0, T - 1);
    if (first > last) return;
    const float top_left = slope(top, left), left_bottom = slope(left, bottom);
    const float top_right = slope(top, right), right_bottom = slope(right, bottom);
    // Filters when the image is magnified along at least one pixel axis; at exactly one texel per
    // pixel or coarser the nearest texel is taken.
    const bool bilinear = length2(step_x) < 1 || length2(step_z) < 1;
    const uint32_t du = to_fixed(step_x.x), dv = to_fixed(step_x.y);
    for (int row = first; row <= last; row++) {
        const float y = (float)row + 0.5f;
        // The outline follows the edge from the top corner until the row's centre reaches the side
        // corner, then the edge down to the bottom.
        const float xl = left.y - 0.5f > (float)row ? top.x + (y - top.y) * top_left : left.x + (y - left.y) * left_bottom;
        const float xr =
            (float)row >= right.y - 0.5f ? right.x + (y - right.y) * right_bottom : top.x + (y - top.y) * top_right;
        const int col0 = first_index(xl, 0, T - 1), col1 = last_index(xr, 0, T - 1);
        if (col0 > col1) continue;
        const float dx = (float)col0 + 0.5f - origin.x, dy = y - origin.y;
        // Recomputed from the origin for each row, so fixed-point stepping errors build up only
        // along one row. With the origin at (10, 10) and steps of 1, pixel (10, 10) starts at
        // (0.5, 0.5), inside texel (0, 0).
        const uint32_t u = to_fixed(dx * step_x.x + dy * step_z.x), v = to_fixed(dx * step_x.y + dy * step_z.y);
        blend_span(target + ((size_t)row * T + col0) * 3, col1 - col0 + 1, image, w, h, u, v, du, dv, bilinear);
    }
}

void span_blend_nearest(uint8_t* dst, int count, const uint8_t* src, int w, int h, int u, int v, int du, int dv)
{
    // Stepping in unsigned arithmetic makes wrapping well defined, where signed overflow would not
    // be.
    uint32_t pu = (uint32_t)u, pv = (uint32_t)v;
    for (int k = 0; k < count; k++, pu += (uint32_t)du, pv += (uint32_t)dv, dst += 3) {
        const uint8_t* s = nearest_texel(src, w, h, pu, pv);
        store_blended<blend_packed>(dst, s, s[3]);
    }
}

void span_blend_bilinear(uint8_t* dst, int count, const uint8_t* src, int w, int h, int u, int v, int du, int dv)
{
    uint32_t pu = (uint32_t)u - 32768u, pv = (uint32_t)v - 32768u;
    // A one-texel side has no neighbour: the texel pairs with itself.
    const int64_t umax = std::max<int64_t>(((int64_t)w << 16) - 65537, 0);
    const int64_t vmax = std::max<int64_t>(((int64_t)h << 16) - 65537, 0);
    for (int k = 0; k < count; k++, pu += (uint32_t)du, pv += (uint32_t)dv, dst += 3) {
        const int64_t U = std::clamp<int64_t>((int32_t)pu, 0, umax), V = std::clamp<int64_t>((int32_t)pv, 0, vmax);
        const int x0 = (int)(U >> 16), y0 = (int)(V >> 16);
        const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
        // The order goes round the square and must match packed_weights, whose third weight
        // belongs to the diagonal neighbour.
        const uint8_t* texels[4] = {src + ((size_t)y0 * w + x0) * 4, src + ((size_t)y0 * w + x1) * 4,
                                    src + ((size_t)y1 * w + x1) * 4, src + ((size_t)y1 * w + x0) * 4};
        uint32_t weights[4];
        packed_weights((uint32_t)U & 65535u, (uint32_t)V & 65535u, weights);
        uint8_t filtered[4];
        for (int c = 0; c < 4; c++) filtered[c] = (uint8_t)(packed_filter(texels, c, weights) >> 8);
        store_blended<blend_packed>(dst, filtered, filtered[3]);
    }
}

void span_modulate_shading(uint8_t* dst, int count, const uint8_t* src, int w, int u, int v, int du)
{
    // The whole row shares one v, so the sample row and its fraction are worked out once. Both u
    // and v must be non-negative.
    const int ty = v >> 16;
    const uint32_t fy = (uint32_t)v & 65535u;
    const uint8_t* line = src + (size_t)ty * w * 3;
    uint32_t pu = (uint32_t)u;
    for (int k = 0; k < count; k++, pu += (uint32_t)du, dst += 3) {
        const int tx = (int)(pu >> 16);
        const uint8_t* texels[4] = {line + (size_t)tx * 3, line + (size_t)(tx + 1) * 3,
                                    line + ((size_t)w + tx + 1) * 3, line + ((size_t)w + tx) * 3};
        uint32_t weights[4];
        packed_weights(pu & 65535u, fy, weights);
        for (int c = 0; c < 3; c++) {
            const uint32_t light = packed_filter(texels, c, weights);
            // The product is in 16-bit scale, and the shift by 7 rather than 8 supplies the
            // doubling that makes 128 about 1.0. At a whole sample position, shading 128 turns
            // colour 200 into 201, where the plain loop keeps 200.
            dst[c] = (uint8_t)std::min<uint32_t>(255u, ((light * (dst[c] * 257u)) >> 16) >> 7);
        }
    }
}
