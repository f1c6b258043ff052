// Lens flares under a real driver: a bright sky half covered by a near dark
// quad lets a flare through only from the open half; on the default track the
// painted sun in the sky box draws its flare.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "render/flare.h"
#include "render/gfx.h"
#include "render/scene.h"
#include "shell/frame.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "support/glcontext.h"
#include "support/scene_fixture.h"
#include "terrain/height.h"
#include "terrain/terrain.h"
#include "track/lighting.h"

namespace {

constexpr int W = 320, H = 240;

std::vector<uint8_t> frame()
{
    std::vector<uint8_t> rgb((size_t)W * H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

const uint8_t* pixel(const std::vector<uint8_t>& rgb, int x, int y) { return &rgb[((size_t)y * W + x) * 3]; }

// The pixel of a point (sx, sy) on the unit-distance plane.
void pixel_of(float sx, float sy, int* x, int* y)
{
    *x = (int)((sx + view_half_extents[0]) / (2 * view_half_extents[0]) * W);
    *y = (int)((sy + view_half_extents[1]) / (2 * view_half_extents[1]) * H);
}

void quad(float x0, float y0, float x1, float y1, float z)
{
    glBegin(GL_QUADS);
    glVertex3f(x0 * -z, y0 * -z, z);
    glVertex3f(x1 * -z, y0 * -z, z);
    glVertex3f(x1 * -z, y1 * -z, z);
    glVertex3f(x0 * -z, y1 * -z, z);
    glEnd();
}

TEST(FlareGl, OnlyASourceOverTheOpenSkyShines)
{
    ASSERT_TRUE(testutil::gl_context_open(W, H));
    window_state.size[0] = W;
    window_state.size[1] = H;
    track_light = track_lighting_defaults;
    opt_lens_flare.index = 1;
    gfx_set_projection(W, H, 90);
    const float hw = view_half_extents[0], hh = view_half_extents[1];
    // A white element texture.
    GLuint texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const uint8_t white[4 * 4 * 3] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                      255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                      255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);

    // Each source has one element mirrored through the view's centre.
    struct {
        const char* what;
        float sx;  // the source's place across the view
        bool shines;
    } cases[] = {{"over the open sky", 0.5f * hw, true}, {"over the dark quad", -0.5f * hw, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        grow_array_init(&track_flare_list, sizeof(track_flare), 2);
        track_flare flare{};
        flare.kind = 1;
        flare.source[0] = c.sx;
        flare.source[1] = 0.1f * hh;
        flare.source[2] = -1;
        flare.element_count = 1;
        flare.element_placement[0][1] = -1;
        flare.element_size[0] = 0.05f;
        for (float& k : flare.element_colour[0]) k = 0.5f;
        flare.element_texture[0] = (int)texture;
        grow_array_append(&track_flare_list, &flare);

        // The sky: white at the far plane; the left half covered 10 ft out by
        // a dark quad.
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glColor3f(1, 1, 1);
        quad(-hw, -hh, hw, hh, -0.99f * track_light.far_plane);
        glColor3f(0.1f, 0.1f, 0.1f);
        quad(-hw, -hh, 0, hh, -10);
        glDepthFunc(GL_ALWAYS);
        const std::vector<uint8_t> before = frame();
        const float position[3] = {0, 0, 0}, rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        scene_draw_lens_flares(position, rotation);
        const std::vector<uint8_t> after = frame();

        int x, y;
        pixel_of(-c.sx, -0.1f * hh, &x, &y);  // the element's centre
        const track_flare* f = grow_array_at<track_flare>(&track_flare_list, 0);
        if (c.shines) {
            EXPECT_EQ(f->visibility, 1.0f);
            EXPECT_LT(pixel(before, x, y)[0], 40);  // on the dark quad
            for (int k = 0; k < 3; k++) EXPECT_GT(pixel(after, x, y)[k], pixel(before, x, y)[k] + 100) << k;
        } else {
            EXPECT_EQ(f->visibility, 0.0f);
            EXPECT_TRUE(after == before);
        }
        grow_array_free(&track_flare_list);
    }
    glDeleteTextures(1, &texture);
    testutil::gl_context_close();
}

TEST(FlareGl, FacingThePaintedSunOnTheDefaultTrackDrawsItsFlare)
{
    testutil::scene_world world;
    ASSERT_TRUE(world.start(W, H));
    ASSERT_EQ(track_flare_list.count, 1);
    const track_flare* sun = grow_array_at<track_flare>(&track_flare_list, 0);
    ASSERT_NE(sun->kind, 0);
    float grid[3];
    testutil::start_posts_centre(grid);
    const float position[3] = {grid[0], terrain_height_at(terrain_current, grid[0], grid[2]) + 5.0f, grid[2]};
    const float* d = sun->source;
    float rotation[9];
    // The sun a little right of the view's centre, so its elements spread
    // along the line through the centre.
    gfx_matrix_yaw_pitch(rotation, std::atan2(d[1], std::hypot(d[0], d[2])), std::atan2(d[0], d[2]) + 0.25f);
    std::vector<uint8_t> shots[2];
    for (int on = 0; on < 2; on++) {
        opt_lens_flare.index = on;
        frame_render(position, rotation, 90, -1);
        shots[on] = frame();
    }
    EXPECT_EQ(sun->visibility, 1.0f);
    EXPECT_GT(sun->screen_position[0], 0.1f);
    long brighter = 0;
    for (size_t i = 0; i < shots[0].size(); i++) brighter += shots[1][i] > shots[0][i] + 20;
    EXPECT_GT(brighter, 100);
    opt_lens_flare.index = 1;
}

}  // namespace
