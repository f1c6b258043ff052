// The default track's first camera: low beside the start grid, covering the
// lap's first gate, and aimed at the grid it shows sky across its top tenth
// and ground across its bottom tenth.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "render/gfx.h"
#include "render/scene.h"
#include "shell/frame.h"
#include "support/scene_fixture.h"
#include "terrain/height.h"
#include "terrain/terrain.h"
#include "track/gates.h"
#include "track/lighting.h"

namespace {

constexpr int W = 800, H = 600;

TEST(StartCameraGl, TheFirstCameraSeesTheGridUnderTheSky)
{
    testutil::scene_world world;
    ASSERT_TRUE(world.start(W, H));
    ASSERT_GE(track_camera_list.count, 2);
    ASSERT_GT(track_lap_sequence.count, 0);
    const int first_gate = *grow_array_at<int>(&track_lap_sequence, 0);
    EXPECT_EQ(track_gate_camera[first_gate], 0);
    for (int gate = 0; gate < track_gate_camera_count; gate++)
        if (gate != first_gate && track_gate_camera[gate] == 0) ADD_FAILURE() << "camera 0 also covers gate " << gate;

    const track_camera* c = grow_array_at<track_camera>(&track_camera_list, 0);
    EXPECT_EQ(c->fov, 70.0f);
    EXPECT_EQ(c->auto_fov_size, 0.0f);
    float grid[3];
    testutil::start_posts_centre(grid);
    // Beside the wide start straight, clear of the outer post (64 ft out).
    EXPECT_NEAR(std::hypot(c->x - grid[0], c->z - grid[2]), 95.0f, 2.0f);
    EXPECT_NEAR(c->y - terrain_height_at(terrain_current, c->x, c->z), 8.0f, 0.01f);

    // Aimed as a snapped aim aims at a bike on the grid.
    const float target[3] = {grid[0], terrain_height_at(terrain_current, grid[0], grid[2]) + 2.0f, grid[2]};
    const float d[3] = {target[0] - c->x, target[1] - c->y, target[2] - c->z};
    float rotation[9];
    gfx_matrix_yaw_pitch(rotation, std::atan2(d[1], std::hypot(d[0], d[2])), std::atan2(d[0], d[2]));
    const float position[3] = {c->x, c->y, c->z};
    for (int frame = 0; frame < terrain_window_levels * terrain_window_side * terrain_window_side + 4; frame++)
        frame_render(position, rotation, c->fov, -1);
    glFinish();
    std::vector<uint8_t> rgb((size_t)W * H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    // Rows from the bottom: sky is blue over red and bright; the ground is not.
    auto sky = [&](int x, int y) {
        const uint8_t* p = &rgb[((size_t)y * W + x) * 3];
        return p[2] > p[0] + 20 && p[2] > 150;
    };
    int top = 0, bottom = 0;
    for (int y = 0; y < H / 10; y++)
        for (int x = 0; x < W; x++) {
            top += sky(x, H - 1 - y);
            bottom += !sky(x, y);
        }
    EXPECT_GT(top, W * (H / 10) * 3 / 4);
    EXPECT_GT(bottom, W * (H / 10) * 3 / 4);
}

}  // namespace
