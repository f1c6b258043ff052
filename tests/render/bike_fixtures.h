// The bike-drawing GL tests' world: a rider standing on the default track's
// start area, a camera around it, the scene's view and light over a plain
// background, and reading, judging and writing the pixels.
#pragma once

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "render/bike.h"
#include "render/font.h"
#include "render/gfx.h"
#include "render/model.h"
#include "render/scene.h"
#include "render/shader.h"
#include "resources/image.h"
#include "robots/lines.h"
#include "shell/frame.h"
#include "shell/hooks.h"
#include "shell/settings.h"
#include "sim/bike_gfx.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/scene_fixture.h"
#include "terrain/height.h"
#include "terrain/terrain.h"
#include "terrain/update.h"
#include "track/lighting.h"

namespace bike_fixtures {

constexpr int W = 640, H = 480;

// A rider standing upright on the start area of the default track, its number
// plates drawn with the digit fonts as the start-up loads them.
inline rider* make_rider()
{
    static const bool fonts_loaded = (font_load_all(), true);
    (void)fonts_loaded;
    EXPECT_EQ(sim_world_open(), 1);
    hooks_connect_bike_gfx();
    frame_connect();
    rider* r = rider_create("crf450(2013)", 0, "27", nullptr, nullptr, nullptr, nullptr);
    float at[3];
    testutil::start_posts_centre(at);
    at[1] = terrain_height_at(terrain_current, at[0], at[2]);
    rider_translate(r, at[0], at[1], at[2]);
    return r;
}

// Camera looking at the rider's frame from `yaw` around it.
inline void camera_for(const rider* r, float yaw, float distance, float eye[3], float rotation[9])
{
    const dReal* f = dBodyGetPosition(r->frame_body);
    gfx_matrix_yaw_pitch(rotation, -0.2f, yaw);
    // The camera looks along -back (column 2).
    for (int i = 0; i < 3; i++) eye[i] = (float)f[i] + rotation[3 * i + 2] * distance;
    eye[1] += 0.5f;
}

// Sets the view and light the way the scene does, over a plain background.
inline void set_view(const float eye[3], const float rotation[9])
{
    memcpy(scene_camera.position, eye, sizeof scene_camera.position);
    memcpy(scene_camera.rotation, rotation, sizeof scene_camera.rotation);
    gfx_set_projection((float)W, (float)H, 60.0f);
    const float view[16] = {rotation[0], rotation[1], rotation[2], 0, rotation[3], rotation[4], rotation[5], 0,
                            rotation[6], rotation[7], rotation[8], 0, 0,           0,           0,           1};
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(view);
    if (runtime_settings.shaders_on) shader_set_envmat(rotation);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    glClearColor(0.2f, 0.4f, 0.9f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    const track_lighting& l = track_light;
    const float position[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0.0f};
    const float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1.0f};
    const float sun[4] = {l.sun_colour[0], l.sun_colour[1], l.sun_colour[2], 1.0f};
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
}

// The window pixel of a world point under the current matrices.
inline void project(const float p[3], int* x, int* y)
{
    float mv[16], pr[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    float e[4], c[4];
    for (int i = 0; i < 4; i++) e[i] = mv[i] * p[0] + mv[4 + i] * p[1] + mv[8 + i] * p[2] + mv[12 + i];
    for (int i = 0; i < 4; i++) c[i] = pr[i] * e[0] + pr[4 + i] * e[1] + pr[8 + i] * e[2] + pr[12 + i] * e[3];
    *x = (int)std::lround((c[0] / c[3] * 0.5f + 0.5f) * W);
    *y = (int)std::lround((c[1] / c[3] * 0.5f + 0.5f) * H);
}

inline std::vector<uint8_t> read_pixels()
{
    glFinish();
    std::vector<uint8_t> rgb(W * H * 3);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

// Pixels near (x, y) that are not the background.
inline int covered_near(const std::vector<uint8_t>& rgb, int x, int y, int radius = 2)
{
    int n = 0;
    for (int j = y - radius; j <= y + radius; j++)
        for (int i = x - radius; i <= x + radius; i++) {
            if (i < 0 || j < 0 || i >= W || j >= H) continue;
            const uint8_t* p = &rgb[3 * (j * W + i)];
            if (std::abs(p[0] - 51) + std::abs(p[1] - 102) + std::abs(p[2] - 230) > 24) n++;
        }
    return n;
}

// The world loaded and a rider of slot 0 standing in it, at tick 0; null when
// the world does not start.
inline rider* scene_rider(testutil::scene_world& world)
{
    if (!world.start(W, H)) return nullptr;
    rider* r = make_rider();
    race_session.rider_slots[0] = r;
    sim_tick = 0;
    return r;
}

// A frame of the whole scene, the ground textures all made first; the
// recorder, if any, sees the frame's model draws.
inline std::vector<uint8_t> scene_frame(const float eye[3], const float rotation[9],
                                        void (*recorder)(const model_draw_call&) = nullptr)
{
    frame_render(eye, rotation, 60.0f, -1);
    for (int i = 0; i < terrain_window_levels * terrain_window_side * terrain_window_side + 16; i++)
        terrain_update_textures(terrain_current);
    model_draw_recorder = recorder;
    frame_render(eye, rotation, 60.0f, -1);
    model_draw_recorder = nullptr;
    return read_pixels();
}

inline void write_png(const std::vector<uint8_t>& rgb, const std::string& name)
{
    const std::string dir = std::string(CORVALE_BINARY_DIR) + "/scene/";
    testutil::run_program({"mkdir", "-p", dir});
    const std::string path = dir + name + ".png";
    ASSERT_EQ(img_png_write_rgb(path.c_str(), rgb.data(), W, H), 1);
    printf("bike view: %s\n", path.c_str());
}

}  // namespace bike_fixtures
