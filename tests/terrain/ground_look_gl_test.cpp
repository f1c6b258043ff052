// The default track's ground as the software compositor makes it: the dirt
// must not repeat at the tile period (one picture per material repeats
// exactly), and pictures of the ground, the sky, the banner and a bike's
// paint are written to "look/" in the build folder for a person to judge.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resources/image.h"
#include "resources/tex.h"
#include "resources/vfs.h"
#include "shell/level.h"
#include "shell/settings.h"
#include "sim/bike.h"
#include "support/glcontext.h"
#include "support/testutil.h"
#include "terrain/compose_sw.h"
#include "terrain/terrain.h"

namespace {

constexpr int T = 256;                 // side of a composed texture
constexpr int block_tiles = 4;         // tiles a side of one texture
constexpr int P = T / block_tiles;     // pixels of one tile: the period measured
const std::string out_dir = std::string(CORVALE_BINARY_DIR) + "/look";

struct GroundLook : ::testing::Test {
    testutil::temp_dir home;
    terrain* t = terrain_current;
    GLuint texture = 0;

    void SetUp() override
    {

        level_connect();
        setenv("KV_HOME", CORVALE_BINARY_DIR "/data", 1);
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        ASSERT_TRUE(testutil::gl_context_open());
        runtime_settings.ground_texture_size = T;
        runtime_settings.ground_mipmaps = 0;
        mmx_available = 0;
        ASSERT_EQ(terrain_load(t, "@ridevazava", terrain_path_software), 1);
        ASSERT_EQ(t->texture_size, T);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, T, T, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        testutil::run_program({"mkdir", "-p", out_dir});
    }
    void TearDown() override
    {
        glDeleteTextures(1, &texture);
        runtime_settings.ground_mipmaps = 1;
        runtime_settings.ground_texture_size = 128;
        terrain_free(t);
        testutil::gl_context_close();
    }
    // The composed texture of n tiles a side from tile (tx, tz), rows from the top.
    std::vector<uint8_t> compose(int tx, int tz, int n)
    {
        terrain_sw_compose(t, (int)texture, tx, tz, n);
        return std::vector<uint8_t>(t->scratch, t->scratch + (size_t)T * T * 3);
    }
    bool dirt(int tx, int tz) const
    {
        const int N = 1 << t->size_log2;
        return t->tile_codes[t->tilemap[tx + tz * N]] == t->tile_codes[1];
    }
};

float luminance(const uint8_t* p) { return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; }

// Pearson correlation of the luminance of dirt pixels with the pixel `lag`
// further along x and along z, where both lie on dirt tiles, over the blocks
// of 4 x 4 tiles that are mostly dirt.
struct correlation {
    double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    void add(double a, double b)
    {
        n++;
        sa += a;
        sb += b;
        saa += a * a;
        sbb += b * b;
        sab += a * b;
    }
    double value() const
    {
        const double cov = sab / n - (sa / n) * (sb / n);
        return cov / std::sqrt((saa / n - (sa / n) * (sa / n)) * (sbb / n - (sb / n) * (sb / n)));
    }
};

double dirt_correlation(GroundLook& g, int lag, int* pairs)
{
    const int N = 1 << g.t->size_log2;
    correlation c;
    for (int tz = 0; tz + block_tiles <= N; tz += block_tiles)
        for (int tx = 0; tx + block_tiles <= N; tx += block_tiles) {
            int dirt_tiles = 0;
            for (int j = 0; j < block_tiles; j++)
                for (int i = 0; i < block_tiles; i++) dirt_tiles += g.dirt(tx + i, tz + j);
            if (dirt_tiles < 10) continue;
            const std::vector<uint8_t> px = g.compose(tx, tz, block_tiles);
            auto at = [&](int x, int y) { return luminance(&px[((size_t)y * T + x) * 3]); };
            auto on_dirt = [&](int x, int y) { return g.dirt(tx + x / P, tz + y / P); };
            for (int y = 0; y < T; y++)
                for (int x = 0; x < T; x++) {
                    if (!on_dirt(x, y)) continue;
                    if (x + lag < T && on_dirt(x + lag, y)) c.add(at(x, y), at(x + lag, y));
                    if (y + lag < T && on_dirt(x, y + lag)) c.add(at(x, y), at(x, y + lag));
                }
        }
    *pairs = (int)c.n;
    return c.value();
}

// The ground seen from above: `side` x `side` textures of n tiles each from
// tile (tx, tz), written as one PNG; its path.
std::string write_ground(GroundLook& g, const char* name, int tx, int tz, int n, int side)
{
    const int W = side * T;
    std::vector<uint8_t> picture((size_t)W * W * 3);
    for (int bz = 0; bz < side; bz++)
        for (int bx = 0; bx < side; bx++) {
            const std::vector<uint8_t> px = g.compose(tx + bx * n, tz + bz * n, n);
            for (int y = 0; y < T; y++) {
                // The PNG writer takes the bottom row first.
                const int row = W - 1 - (bz * T + y);
                memcpy(&picture[((size_t)row * W + bx * T) * 3], &px[(size_t)y * T * 3], (size_t)T * 3);
            }
        }
    const std::string path = out_dir + "/" + name;
    EXPECT_EQ(img_png_write_rgb(path.c_str(), picture.data(), W, W), 1) << path;
    return path;
}

// A picture of the shipped data written as a PNG; its path.
std::string write_data_picture(const char* data_path, const char* name)
{
    uint8_t* rgba = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(tex_load_image(data_path, &rgba, &w, &h), 1) << data_path;
    if (!rgba) return "";
    // RGBA rows from the top to RGB rows from the bottom, as the writer takes them.
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) memcpy(&rgb[((size_t)(h - 1 - y) * w + x) * 3], rgba + ((size_t)y * w + x) * 4, 3);
    const std::string path = out_dir + "/" + name;
    EXPECT_EQ(img_png_write_rgb(path.c_str(), rgb.data(), w, h), 1) << path;
    return path;
}

TEST_F(GroundLook, DirtDoesNotRepeatAtTheTilePeriodWhereOnePicturePerMaterialDoes)
{
    // The tiles alone: full light and no decals.
    memset(t->shading, 128, (size_t)t->samples * t->samples * 3);
    void* decals = t->decals.items;
    t->decals.items = nullptr;
    int pairs = 0;
    const double at_period = dirt_correlation(*this, P, &pairs);
    EXPECT_GT(pairs, 1000000);
    const double at_half = dirt_correlation(*this, P / 2, &pairs);

    // Every tile given the first type of its kind: one picture per material.
    const int N = 1 << t->size_log2;
    std::vector<uint8_t> kept(t->tilemap, t->tilemap + N * N);
    for (int i = 0; i < N * N; i++) {
        int first = 0;
        while (t->tile_codes[first] != t->tile_codes[t->tilemap[i]]) first++;
        t->tilemap[i] = (uint8_t)first;
    }
    const double lattice_period = dirt_correlation(*this, P, &pairs);
    const double lattice_half = dirt_correlation(*this, P / 2, &pairs);
    memcpy(t->tilemap, kept.data(), kept.size());
    t->decals.items = decals;
    printf("dirt luminance autocorrelation, looks by hash: %.3f at one tile, %.3f at half a tile\n", at_period, at_half);
    printf("dirt luminance autocorrelation, one picture:   %.3f at one tile, %.3f at half a tile\n", lattice_period,
           lattice_half);
    EXPECT_LT(at_period, 0.3);
    EXPECT_GT(lattice_period, 0.9);
    EXPECT_GT(lattice_period, lattice_half + 0.5);  // a sharp peak at the period
}

TEST_F(GroundLook, PicturesOfTheGroundSkyBannerAndBikeAreWritten)
{
    std::vector<std::string> written;
    // Near: 24 x 24 tiles (144 ft) at the start straight, 64 pixels a tile.
    const int N = 1 << t->size_log2;
    int sx = N, sz = N;
    for (int z = 0; z < N && sx == N; z++)
        for (int x = 0; x < N; x++)
            if (dirt(x, z) && z > N * 3 / 4) {
                sx = x;
                sz = z;
                break;
            }
    ASSERT_LT(sx, N);
    written.push_back(write_ground(*this, "ground-near.png", std::clamp(sx, 0, N - 24), std::clamp(sz - 8, 0, N - 24), 4, 6));
    // Far: the whole field, 4 pixels a tile.
    written.push_back(write_ground(*this, "ground-far.png", 0, 0, 64, N / 64));
    written.push_back(write_data_picture("@sky-n.ppm", "sky-north.png"));
    written.push_back(write_data_picture("@objects/banner.png", "banner.png"));
    written.push_back(write_data_picture(bike_types[0]->bike_texture_name, "bike-livery.png"));
    for (const std::string& path : written) {
        ASSERT_FALSE(path.empty());
        EXPECT_TRUE(testutil::file_exists(path)) << path;
        printf("picture: %s\n", path.c_str());
    }
}

}  // namespace
