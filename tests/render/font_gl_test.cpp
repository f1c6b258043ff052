// Fonts on a real driver (Mesa under Xvfb): number-plate textures read back
// level by level, the plates of riders and the texture memory they count, and
// lines of text in every palette colour over their shadows, read back from the
// frame and kept as a picture for a person to look at.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "font_fixtures.h"
#include "platform/gl.h"
#include "platform/window.h"
#include "render/font.h"
#include "resources/image.h"
#include "resources/tex.h"
#include "shell/hooks.h"
#include "sim/bike_gfx.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/glcontext.h"
#include "support/testutil.h"

namespace {

std::vector<uint8_t> read_level(unsigned tid, int level, int* w, int* h)
{
    glBindTexture(GL_TEXTURE_2D, tid);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, h);
    std::vector<uint8_t> px((size_t)*w * *h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

std::vector<uint8_t> texel(const std::vector<uint8_t>& px, int w, int x, int y)
{
    return std::vector<uint8_t>(&px[4 * ((size_t)y * w + x)], &px[4 * ((size_t)y * w + x)] + 4);
}

void use_build_data(const testutil::temp_dir& home)
{
    setenv("KV_HOME", (std::string(CORVALE_BINARY_DIR) + "/data").c_str(), 1);
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
}

}  // namespace

TEST(PlateGl, BackgroundWhereNothingIsDrawnForegroundUnderFullCoverageAndClearEdges)
{
    testutil::temp_dir dir;
    ASSERT_TRUE(testutil::gl_context_open());
    // Digits of 16 x 32 cells, fully covered below their marker line.
    fixtures::digit_picture(256, 32, std::vector<int>(10, 16), {0, 0, 0, 255}).write(dir / "n.png");
    font_load(&font_numbers, (dir / "n.png").c_str(), "0123456789");
    ASSERT_NE(font_numbers.pixels, nullptr);

    const uint8_t a[3] = {200, 100, 50}, b[3] = {10, 20, 250};
    const int memory_before = tex_memory_bytes;
    const unsigned tid = text_make_texture("88", 128, 128, a, b);
    ASSERT_NE(tid, 0u);
    EXPECT_EQ(tex_memory_bytes - memory_before, 87380);
    EXPECT_EQ(bike_plate_texture_bytes, 87380);

    int w, h;
    std::vector<uint8_t> level0 = read_level(tid, 0, &w, &h);
    ASSERT_EQ(w, 128);
    ASSERT_EQ(h, 128);
    // The 32 x 32 text starts at (48, 48); its cells' first row is the cleared marker line.
    EXPECT_EQ(texel(level0, w, 20, 20), (std::vector<uint8_t>{200, 100, 50, 0}));
    EXPECT_EQ(texel(level0, w, 47, 60), (std::vector<uint8_t>{200, 100, 50, 0}));
    EXPECT_EQ(texel(level0, w, 60, 48), (std::vector<uint8_t>{200, 100, 50, 0}));
    for (auto [x, y] : {std::pair{48, 49}, std::pair{60, 60}, std::pair{79, 79}})
        EXPECT_EQ(texel(level0, w, x, y), (std::vector<uint8_t>{10, 20, 250, 255})) << x << "," << y;
    EXPECT_EQ(texel(level0, w, 80, 60), (std::vector<uint8_t>{200, 100, 50, 0}));

    for (int level = 0; level < 8; level++) {
        std::vector<uint8_t> px = read_level(tid, level, &w, &h);
        ASSERT_EQ(w, 128 >> level);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
                    ASSERT_EQ(texel(px, w, x, y), (std::vector<uint8_t>{255, 255, 255, 0}))
                        << "level " << level << " at " << x << "," << y;
                }
    }
    GLuint name = tid;
    glDeleteTextures(1, &name);
    testutil::gl_context_close();
}

TEST(PlateGl, RidersMadeWithGlGetTheirPlateAndGiveBackItsMemory)
{
    testutil::temp_dir home;
    use_build_data(home);
    ASSERT_TRUE(testutil::gl_context_open());
    gl_init_extensions();
    ASSERT_EQ(sim_world_open(), 1);
    hooks_connect_bike_gfx();
    font_load_all();
    ASSERT_NE(font_main.texture, 0u);
    ASSERT_NE(font_numbers.pixels, nullptr);

    // The first rider fills the texture and model caches.
    rider_free(rider_create("cr125", 0, "42", nullptr, nullptr, nullptr, nullptr));
    const int before = tex_memory_bytes;
    rider* r = rider_create("cr125", 0, "42", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(r->plate_texture, 0u);
    EXPECT_EQ(tex_memory_bytes - before, 87380);
    int w, h;
    std::vector<uint8_t> px = read_level(r->plate_texture, 0, &w, &h);
    EXPECT_EQ(w, 128);
    // Black digits at full alpha on a transparent white plate.
    int digit = 0;
    for (size_t i = 0; i < px.size(); i += 4) digit += px[i] == 0 && px[i + 1] == 0 && px[i + 2] == 0 && px[i + 3] == 255;
    EXPECT_GT(digit, 1000);
    EXPECT_EQ(texel(px, w, 10, 64), (std::vector<uint8_t>{255, 255, 255, 0}));
    rider_free(r);
    EXPECT_EQ(tex_memory_bytes, before);

    sim_world_close();
    testutil::gl_context_close();
}

TEST(TextGl, EveryPaletteColourShowsWhereTheLayoutPutsItsGlyphs)
{
    testutil::temp_dir home;
    use_build_data(home);
    // Two columns of eight lines, one text line 64 pixels high: the font's own
    // row height, so texels land on pixels one to one.
    constexpr int W = 1024, H = 8 * 64 + 32, line = 64;
    vorl_window* window = vorl_gl_open("Corvale text", W, H, 32, 8, 24, 8, 0);
    ASSERT_NE(window, nullptr);
    gl_init_extensions();
    font_load_all();
    ASSERT_NE(font_main.texture, 0u);

    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, W, 0, H, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    struct placed {
        int index;  // palette entry
        float x, y; // pen origin in pixels
        float width;
    };
    std::vector<placed> lines;
    for (int index = 0; index < 16; index++) {
        char text[64];
        snprintf(text, sizeof text, "\x1b[%s3%dmHIME %d", index & 8 ? "1;" : "", index & 7, index);
        const float x = index < 8 ? 16.0f : 528.0f, y = (float)(H - 16 - line * (index % 8 + 1));
        glLoadIdentity();
        glTranslatef(x, y, 0);
        glScalef(line, line, 1);
        text_draw_shadowed(1, 1, 1, 1, text);
        lines.push_back({index, x, y, text_width(text) * line});
    }
    std::vector<uint8_t> frame((size_t)W * H * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
    const std::string folder = CORVALE_BINARY_DIR "/text_renders";
    std::system(("mkdir -p '" + folder + "'").c_str());
    const std::string picture = folder + "/palette.png";
    ASSERT_EQ(img_png_write_rgb(picture.c_str(), frame.data(), W, H), 1);
    printf("text in every palette colour: %s\n", picture.c_str());

    auto pixel = [&](int x, int y) { return &frame[3 * ((size_t)y * W + x)]; };  // y from the bottom
    auto near = [](const uint8_t* p, const int c[3]) {
        for (int k = 0; k < 3; k++)
            if (std::abs(p[k] - c[k]) > 2) return false;
        return true;
    };
    for (const placed& l : lines) {
        SCOPED_TRACE("palette entry " + std::to_string(l.index));
        const int level = l.index & 8 ? 255 : 191;
        const int colour[3] = {l.index & 1 ? level : 0, l.index & 2 ? level : 0, l.index & 4 ? level : 0};
        // Half-alpha black (or dark grey when bright) over the grey background.
        const int s = l.index & 8 ? 96 : 64;
        const int shadow[3] = {s, s, s};
        int text_pixels = 0, shadow_pixels = 0, others = 0;
        const int x0 = (int)l.x, x1 = (int)(l.x + l.width), y0 = (int)l.y - line / 16, y1 = (int)l.y + line;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1 + line / 16; x++) {
                const uint8_t* p = pixel(x, y);
                text_pixels += near(p, colour);
                shadow_pixels += near(p, shadow);
            }
        // Beyond the line's width and its shadow's offset nothing is drawn.
        const int background[3] = {128, 128, 128};
        for (int y = y0; y < y1; y++)
            for (int x = x1 + line / 16 + 2; x < x1 + line / 16 + 40; x++) others += !near(pixel(x, y), background);
        EXPECT_GT(text_pixels, 200);
        EXPECT_GT(shadow_pixels, 100);
        EXPECT_EQ(others, 0);
    }
    vorl_gl_close(window);
}
