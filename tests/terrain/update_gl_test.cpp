// Ground textures composed by the graphics card and kept up to date around the
// camera, on the default track under a real driver (Mesa under Xvfb), normal
// maps off: the copy and framebuffer paths against each other and the software
// path, the update's order of work (recorded by which textures each call
// overwrote), the framebuffer failure's fallback, and renders of the track
// written as PNG files into the build folder.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/window.h"
#include "render/gl.h"
#include "resources/image.h"
#include "resources/util.h"
#include "shell/settings.h"
#include "support/testutil.h"
#include "terrain/decal.h"
#include "terrain/height.h"
#include "terrain/mesh.h"
#include "terrain/terrain.h"
#include "terrain/update.h"
#include "terrain_files_fixture.h"
#include "track/lighting.h"

namespace {

const char* const default_track = "@tracks/millbrook";
// The copy path reads the window's frame buffer: the window holds the largest
// texture it composes.
constexpr int window_side = 256;

using image = std::vector<uint8_t>;

class UpdateGl : public ::testing::Test {
protected:
    testutil::temp_dir home;
    vorl_window* window = nullptr;
    terrain* t = terrain_current;

    void SetUp() override
    {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("KV_HOME", CORVALE_BINARY_DIR "/data", 1);
        window = vorl_gl_open("Corvale test", window_side, window_side, 32, 8, 24, 8, 0);
        ASSERT_NE(window, nullptr) << "no display or no GL";
        gl_init_extensions();
        runtime_settings.ground_texture_size = 128;
        runtime_settings.ground_mipmaps = 1;
        runtime_settings.ground_texture_detail = 0;
        track_light.dynamic_lighting = 0;  // no normal maps
    }
    void TearDown() override
    {
        terrain_free(t);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        vorl_gl_close(window);
    }

    void load(int path)
    {
        ASSERT_EQ(terrain_load(t, default_track, path), 1);
        ASSERT_EQ(t->render_path, path) << "this driver lacks framebuffer objects";
        ASSERT_EQ(t->normal_maps, 0);
    }

    void camera_at(float x, float y, float z, float dx, float dy, float dz)
    {
        const float p[3] = {x, y, z}, d[3] = {dx, dy, dz};
        for (int k = 0; k < 3; k++) {
            t->camera_position[k] = p[k];
            t->camera_direction[k] = d[k];
        }
    }
};

image read_level0(int texture, int T)
{
    image out((size_t)T * T * 3);
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

void write_level0(int texture, int T, const image& pixels)
{
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, T, T, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The region of tiles (tx, tz, n) composed by the terrain's path into a texture
// of its own, read back.
image reference(terrain* t, int tx, int tz, int n)
{
    const int texture = terrain_make_placeholder(t, 8, 255);
    EXPECT_EQ(terrain_compose_ground(t, texture, 0, 0, tx, tz, n), 1);
    image out = read_level0(texture, t->texture_size);
    GLuint id = (GLuint)texture;
    glDeleteTextures(1, &id);
    return out;
}

// Box-filtered by `f` x `f` pixels.
std::vector<float> downsample(const image& in, int T, int f)
{
    const int side = T / f;
    std::vector<float> out((size_t)side * side * 3, 0.0f);
    for (int y = 0; y < T; y++)
        for (int x = 0; x < T; x++)
            for (int c = 0; c < 3; c++)
                out[((size_t)(y / f) * side + x / f) * 3 + c] += in[((size_t)y * T + x) * 3 + c] / (float)(f * f);
    return out;
}

// Tile regions (tx, tz, n): blocks, coarse and fine windows, and the area
// around the track's first decal (filled in by the test).
struct region {
    int tx, tz, n;
};

}  // namespace

TEST_F(UpdateGl, CopyAndFramebufferPathsGiveEqualTexelsAndTheSoftwarePathLooksAlike)
{
    load(1);
    ASSERT_NE(t->decals.items, nullptr);
    ASSERT_GT(t->decals.count, 0);
    const terrain_decal* first = grow_array_at<terrain_decal>(&t->decals, 0);
    const int dx = (int)(first->x / t->tile_size), dz = (int)(first->z / t->tile_size);
    const std::vector<region> regions = {{0, 0, 64},       {192, 128, 64},          {96, 160, 32},
                                         {80, 160, 8},     {dx & ~7, dz & ~7, 8},   {dx & ~3, dz & ~3, 4},
                                         {dx, dz, 1},      {255, 0, 1}};
    std::vector<image> by_path[4];
    for (int path : {1, 2, 3}) {
        load(path);
        for (const region& r : regions) by_path[path].push_back(reference(t, r.tx, r.tz, r.n));
        terrain_free(t);
    }
    const int T = 128, f = 8;
    float worst = 0, total = 0;
    size_t count = 0;
    for (size_t i = 0; i < regions.size(); i++) {
        const region& r = regions[i];
        EXPECT_EQ(by_path[2][i], by_path[3][i]) << r.tx << "," << r.tz << " n " << r.n;
        // The software path samples the tiles (nearest, from a pre-scaled mip
        // level) and the shading (half a pixel earlier) differently from GL by
        // design; over 8 x 8 pixels it looks alike.
        const std::vector<float> soft = downsample(by_path[1][i], T, f), card = downsample(by_path[2][i], T, f);
        float region_worst = 0;
        for (size_t k = 0; k < soft.size(); k++) {
            const float d = std::fabs(soft[k] - card[k]);
            region_worst = std::max(region_worst, d);
            total += d;
            count++;
        }
        // Measured on Mesa's llvmpipe: at most 7.6 of 255 in one channel of
        // one 8 x 8 mean (at tile borders and the small decals), 0.96 on
        // average over all the regions.
        EXPECT_LE(region_worst, 12.0f) << r.tx << "," << r.tz << " n " << r.n;
        // The regions show ground, not one flat colour.
        EXPECT_GT(*std::max_element(card.begin(), card.end()) - *std::min_element(card.begin(), card.end()), 20.0f);
        worst = std::max(worst, region_worst);
    }
    EXPECT_LE(total / (float)count, 2.0f);
    RecordProperty("worst_8x8_difference", std::to_string(worst));
    RecordProperty("mean_8x8_difference", std::to_string(total / (float)count));
    printf("software against copy path, 8x8 means: worst %.2f, mean %.2f\n", worst, total / (float)count);
}
