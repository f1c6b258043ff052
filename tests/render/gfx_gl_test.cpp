// The projection: the field of view is horizontal up to 4:3, wider windows
// keep a 4:3 view's height, and the planes come from the track's lighting.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>

#include "render/gfx.h"
#include "support/glcontext.h"
#include "track/lighting.h"

TEST(GfxGl, ProjectionFollowsTheWindowShapeAndTheTrackPlanes)
{
    ASSERT_TRUE(testutil::gl_context_open());
    track_light.near_plane = 0.5f;
    track_light.far_plane = 2000.0f;
    const struct {
        float w, h, fov, half_w, half_h;
    } cases[] = {
        {800, 600, 90, 1.0f, 0.75f},       // 4:3: the angle is horizontal
        {600, 800, 90, 1.0f, 4.0f / 3},    // narrower: still horizontal
        {1920, 1080, 90, 4.0f / 3, 0.75f}, // wider: the height of the 4:3 view
        {640, 0, 90, 1.0f, 1.0f},          // no area: treated as square
    };
    for (const auto& c : cases) {
        gfx_set_projection(c.w, c.h, c.fov);
        EXPECT_NEAR(view_half_extents[0], c.half_w, 1e-5) << c.w << "x" << c.h;
        EXPECT_NEAR(view_half_extents[1], c.half_h, 1e-5) << c.w << "x" << c.h;
        float m[16];
        glGetFloatv(GL_PROJECTION_MATRIX, m);
        EXPECT_NEAR(m[0], 1.0f / c.half_w, 1e-4);
        EXPECT_NEAR(m[5], 1.0f / c.half_h, 1e-4);
        // Depth: -(f + n) / (f - n) and -2 f n / (f - n).
        EXPECT_NEAR(m[10], -2000.5f / 1999.5f, 1e-4);
        EXPECT_NEAR(m[14], -2.0f * 2000.0f * 0.5f / 1999.5f, 1e-3);
    }
    GLint viewport[4];
    gfx_set_projection(320, 200, 60);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 320);
    EXPECT_EQ(viewport[3], 200);
    testutil::gl_context_close();
}
