// The decal rasteriser and the span routines of the software compositor,
// against the plainly written reference: both blend paths exactly, their
// agreement, and the shading multiply.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "compose_reference.h"
#include "resources/mathlib.h"
#include "terrain/compose_sw.h"

namespace {

constexpr int T = 64;

// A decal quad in pixel space, corners ordered and the image level chosen as
// the compositor does.
struct quad {
    sw_point corner[4];  // top, left, bottom, right
    sw_point origin, step_x, step_z;
    const uint8_t* level;
    int w, h;
};

quad make_quad(const std::vector<uint8_t>& chain, int w, int h, float cx, float cz, float width, float length,
               float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    const sw_point U = {width / 2 * c, width / 2 * -s}, V = {length / 2 * s, length / 2 * c};
    const sw_point k00 = {cx - U.x - V.x, cz - U.y - V.y}, k10 = {cx + U.x - V.x, cz + U.y - V.y};
    const sw_point k11 = {cx + U.x + V.x, cz + U.y + V.y}, k01 = {cx - U.x + V.x, cz - U.y + V.y};
    quad q;
    q.origin = k00;
    q.step_x = {w * c / width, h * s / length};
    q.step_z = {-w * s / width, h * c / length};
    q.level = chain.data();
    while (w >= 2 && h >= 2 &&
           (q.step_x.x * q.step_x.x + q.step_x.y * q.step_x.y >= 4 || q.step_z.x * q.step_z.x + q.step_z.y * q.step_z.y >= 4)) {
        q.level += (size_t)w * h * 4;
        q.step_x = {q.step_x.x / 2, q.step_x.y / 2};
        q.step_z = {q.step_z.x / 2, q.step_z.y / 2};
        w /= 2;
        h /= 2;
    }
    q.w = w;
    q.h = h;
    const sw_point ring[4] = {k00, k01, k11, k10};
    const int start = k00.y < k10.y ? (k00.y < k01.y ? 0 : 1) : (k11.y <= k10.y ? 2 : 3);
    for (int k = 0; k < 4; k++) q.corner[k] = ring[(start + k) % 4];
    return q;
}

std::vector<uint8_t> draw(const quad& q, std::vector<uint8_t> target, int mmx)
{
    mmx_available = mmx;
    terrain_sw_draw_decal(target.data(), T, q.level, q.w, q.h, q.corner[0], q.corner[1], q.corner[2], q.corner[3],
                          q.origin, q.step_x, q.step_z);
    mmx_available = 0;
    return target;
}

std::vector<uint8_t> draw_reference(const quad& q, std::vector<uint8_t> target, bool packed)
{
    auto p = [](sw_point s) { return ref::point{s.x, s.y}; };
    ref::draw_decal(target.data(), T, q.level, q.w, q.h, p(q.corner[0]), p(q.corner[1]), p(q.corner[2]),
                    p(q.corner[3]), p(q.origin), p(q.step_x), p(q.step_z), packed);
    return target;
}

std::vector<uint8_t> noise(std::mt19937& rng, size_t bytes)
{
    std::vector<uint8_t> out(bytes);
    for (uint8_t& b : out) b = (uint8_t)(rng() & 255);
    return out;
}

struct decal_case {
    int w, h;                   // image size
    float cx, cz, width, length, angle;
    std::vector<int> alphas;
};

const decal_case cases[] = {
    // Magnified (bilinear): axis-aligned, turned, a quarter turn, across the edges.
    {8, 8, 30.3f, 20.7f, 40.0f, 25.0f, 0.0f, {0, 255}},
    {8, 4, 31.0f, 33.0f, 30.0f, 50.0f, 0.6f, {0, 255, 90, 1}},
    {4, 8, 10.0f, 60.0f, 36.0f, 30.0f, pi_f / 2, {255, 128}},
    {16, 16, 0.0f, 2.0f, 70.0f, 40.0f, -2.4f, {0, 255, 200}},
    // Magnified one way only (still bilinear).
    {64, 4, 32.0f, 32.0f, 20.0f, 50.0f, 0.3f, {0, 255, 60}},
    // Minified (nearest from a smaller level).
    {128, 128, 32.0f, 30.0f, 20.0f, 24.0f, 2.5f, {0, 255, 77}},
    {64, 32, 40.0f, 50.0f, 30.0f, 10.0f, -0.9f, {0, 255}},
    {256, 64, 64.0f, 64.0f, 50.0f, 40.0f, 4.0f, {0, 255, 17, 254}},
};

}  // namespace

TEST(SoftwareDecal, EachPathMatchesItsOwnFormulas)
{
    std::mt19937 rng(5);
    for (const decal_case& c : cases) {
        const std::vector<uint8_t> chain = ref::random_chain(rng, c.w, c.h, c.alphas);
        const quad q = make_quad(chain, c.w, c.h, c.cx, c.cz, c.width, c.length, c.angle);
        const std::vector<uint8_t> target = noise(rng, (size_t)T * T * 3);
        for (int mmx = 0; mmx <= 1; mmx++) {
            const std::vector<uint8_t> got = draw(q, target, mmx);
            EXPECT_EQ(got, draw_reference(q, target, mmx == 1)) << c.w << "x" << c.h << " angle " << c.angle << " mmx " << mmx;
            EXPECT_NE(got, target);  // the decal painted something
        }
    }
}

TEST(SoftwareDecal, PathsAgreeWithinOneUnitWhenSampledNearest)
{
    std::mt19937 rng(9);
    for (const decal_case& c : cases) {
        const std::vector<uint8_t> chain = ref::random_chain(rng, c.w, c.h, {0, 255, 1, 100, 128, 254});
        const quad q = make_quad(chain, c.w, c.h, c.cx, c.cz, c.width, c.length, c.angle);
        const bool nearest = q.step_x.x * q.step_x.x + q.step_x.y * q.step_x.y >= 1 &&
                             q.step_z.x * q.step_z.x + q.step_z.y * q.step_z.y >= 1;
        if (!nearest) continue;
        const std::vector<uint8_t> target = noise(rng, (size_t)T * T * 3);
        const std::vector<uint8_t> plain = draw(q, target, 0), packed = draw(q, target, 1);
        for (size_t i = 0; i < plain.size(); i++) ASSERT_LE(std::abs(plain[i] - packed[i]), 1) << i;
    }
}

TEST(SoftwareDecal, AlphaZeroKeepsThePixelAndAlphaFullReplacesIt)
{
    // A 2 x 1 image (and its 1 x 1 level) at one texel a pixel, sampled nearest:
    // the left texel transparent, the right one opaque.
    const std::vector<uint8_t> image = {10, 20, 30, 0, 200, 150, 100, 255, 105, 85, 65, 128};
    for (int mmx = 0; mmx <= 1; mmx++) {
        std::vector<uint8_t> target((size_t)T * T * 3, 50);
        mmx_available = mmx;
        // Column 0 reads texel 0; columns 1..7 lie past the image and read texel 1.
        terrain_sw_draw_decal(target.data(), T, image.data(), 2, 1, {0, 0}, {0, 1}, {8, 1}, {8, 0}, {0, 0},
                              {1, 0}, {0, 1});
        mmx_available = 0;
        for (int col = 0; col < 8; col++) {
            const uint8_t* p = &target[(size_t)col * 3];
            if (col < 1) {
                EXPECT_EQ(p[0], 50);
            } else {
                EXPECT_EQ(p[0], 200);
                EXPECT_EQ(p[1], 150);
                EXPECT_EQ(p[2], 100);
            }
        }
        EXPECT_EQ(target[8 * 3], 50);  // right of the quad
    }
}

TEST(SoftwareDecal, OneTexelWideImagesFilterWithinTheImage)
{
    // Magnified images one texel wide or high have no right or lower neighbour;
    // the filter pairs the texel with itself and reads nothing past the image.
    for (int mmx = 0; mmx <= 1; mmx++)
        for (auto size : {std::pair<int, int>{1, 1}, {1, 4}, {4, 1}}) {
            const int w = size.first, h = size.second;
            std::vector<uint8_t> image((size_t)w * h * 4, 255);
            std::vector<uint8_t> target((size_t)T * T * 3, 0);
            mmx_available = mmx;
            terrain_sw_draw_decal(target.data(), T, image.data(), w, h, {0, 0}, {0, 16}, {16, 16}, {16, 0}, {0, 0},
                                  {w / 16.0f, 0}, {0, h / 16.0f});
            mmx_available = 0;
            for (int row = 0; row < 16; row++)
                for (int col = 0; col < 16; col++) ASSERT_EQ(target[((size_t)row * T + col) * 3], 255) << w << "x" << h;
        }
}

TEST(SoftwareDecal, HugeAndNonFiniteCornersDrawInsideTheTarget)
{
    // No conversion overflows and no write leaves the target (the sanitizers watch).
    const float inf = INFINITY, nan = NAN;
    std::vector<uint8_t> image(4 * 4 * 4, 255);
    const sw_point far[][4] = {
        {{-1e30f, -1e30f}, {-1e30f, 1e30f}, {1e30f, 1e30f}, {1e30f, -1e30f}},
        {{nan, nan}, {nan, nan}, {nan, nan}, {nan, nan}},
        {{0, -inf}, {-inf, 0}, {0, inf}, {inf, 0}},
    };
    for (int mmx = 0; mmx <= 1; mmx++)
        for (const auto& c : far) {
            std::vector<uint8_t> target((size_t)T * T * 3, 0);
            mmx_available = mmx;
            terrain_sw_draw_decal(target.data(), T, image.data(), 4, 4, c[0], c[1], c[2], c[3], {-1e30f, 3e30f},
                                  {1e20f, -1e20f}, {nan, 0});
            terrain_sw_draw_decal(target.data(), T, image.data(), 4, 4, c[0], c[1], c[2], c[3], {0, 0}, {0.5f, 0},
                                  {0, 0.5f});
            mmx_available = 0;
        }
}

TEST(SoftwareShading, HalfLightKeepsThePixelAndFullLightDoublesIt)
{
    // A uniform map of 4 x 2 texels; 16 pixels across its first texels.
    for (int light : {128, 255}) {
        const std::vector<uint8_t> map(4 * 2 * 3, (uint8_t)light);
        for (int d = 0; d < 256; d++) {
            std::vector<uint8_t> row(16 * 3, (uint8_t)d);
            span_modulate_shading(row.data(), 16, map.data(), 4, 0, 12345, 8192);
            const int plain = std::min(255, d * light / 128);
            for (uint8_t got : row) ASSERT_LE(std::abs(got - plain), 1) << d << " at light " << light;
            if (d == 200 && light == 128) {
                EXPECT_EQ(row[0], 201);
            }
        }
    }
}

TEST(SoftwareShading, CpuidReportsThePackedUnitOnThisProcessor)
{
    mmx_available = 0;
    cpu_has_mmx();
#if defined(__x86_64__)
    EXPECT_EQ(mmx_available, 1);  // every x86-64 processor has it
#endif
}
