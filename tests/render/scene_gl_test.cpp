// The scene on the default track under a real driver (Mesa): the sky where the
// camera looks, the ground below the horizon, the GL state the scene leaves,
// the flaggers' animated pictures, and frames from the start straight written
// as PNG files for a person to look at.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "render/gfx.h"
#include "render/scene.h"
#include "render/shader.h"
#include "resources/image.h"
#include "resources/mathlib.h"
#include "resources/tex.h"
#include "resources/tex_fixtures.h"
#include "resources/vfs.h"
#include "shell/frame.h"
#include "shell/race.h"
#include "shell/settings.h"
#include "sim/world.h"
#include "support/scene_fixture.h"
#include "terrain/height.h"
#include "terrain/terrain.h"
#include "track/flaggers.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

struct rgba {
    int c[4];
};

rgba pixel_at(int x, int y)
{
    uint8_t p[4];
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {{p[0], p[1], p[2], p[3]}};
}

float depth_at(int x, int y)
{
    float d = 0;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    return d;
}

bool near_colour(const rgba& a, const int b[3], int tolerance)
{
    for (int k = 0; k < 3; k++)
        if (std::abs(a.c[k] - b[k]) > tolerance) return false;
    return true;
}

// The state every scene must leave for the 2D layers and the flares.
void expect_end_state()
{
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    for (int i = 0; i < 16; i++) EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f) << "model-view " << i;
    GLint func = 0, program = -1;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(func, GL_ALWAYS);
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(shader_programs.current, 0);
}

}  // namespace

TEST(SceneGl, SkyAheadGroundBelowAndTheStateLeftBehind)
{
    testutil::scene_world world;
    ASSERT_TRUE(world.start(64, 64));
    ASSERT_EQ(runtime_settings.shaders_on, 1) << "Mesa runs the programs";
    track_flare_list.count = 0;

    // The north face's centre: the mean of the central texels the window's
    // four middle pixels show (at fov 90 the face spans the 64-pixel window).
    uint8_t* px = nullptr;
    int w = 0, h = 0;
    vfs_file* f = vfs_open("@sky-n.ppm", "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(img_read_rgb_by_magic(f, &px, &w, &h), 1);
    vfs_close(f);
    const int span_x = std::max(w / 32, 2), span_y = std::max(h / 32, 2);
    int centre[3] = {0, 0, 0};
    for (int y = h / 2 - span_y / 2; y < h / 2 + span_y / 2; y++)
        for (int x = w / 2 - span_x / 2; x < w / 2 + span_x / 2; x++)
            for (int k = 0; k < 3; k++) centre[k] += px[(y * w + x) * 3 + k];
    for (int& c : centre) c = (c + span_x * span_y / 2) / (span_x * span_y);
    free(px);
    GLfloat clear_f[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_f);
    const int clear[3] = {(int)std::lround(clear_f[0] * 255), (int)std::lround(clear_f[1] * 255),
                          (int)std::lround(clear_f[2] * 255)};

    terrain* t = terrain_current;
    const float camera[3] = {t->extent / 2, t->max_height + 50, t->extent / 2};
    float rotation[9];
    gfx_matrix_yaw_pitch(rotation, 0.0f, pi_f);  // level, toward -z
    // 30 degrees below the horizon, at fov 90 in a square window.
    const int below = (int)std::lround(32 - std::tan(pi_d / 6) * 32);
    for (int shaders : {1, 0})
        for (int fugly : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "shaders " << shaders << " fugly " << fugly);
            runtime_settings.shaders_on = shaders;
            runtime_settings.fugly = fugly;
            frame_render(camera, rotation, 90.0f, -1);
            glFinish();
            expect_end_state();
            EXPECT_EQ(scene_camera.position[1], camera[1]);
            // The window's centre lies between its four middle pixels.
            rgba middle = {{0, 0, 0, 0}};
            for (int y = 31; y <= 32; y++)
                for (int x = 31; x <= 32; x++)
                    for (int k = 0; k < 4; k++) middle.c[k] += pixel_at(x, y).c[k];
            for (int& c : middle.c) c = (c + 2) / 4;
            EXPECT_TRUE(near_colour(middle, fugly ? clear : centre, 3))
                << middle.c[0] << " " << middle.c[1] << " " << middle.c[2] << " against " << (fugly ? clear : centre)[0]
                << " " << (fugly ? clear : centre)[1] << " " << (fugly ? clear : centre)[2];
            EXPECT_LT(depth_at(32, below), 1.0f);
            EXPECT_FALSE(near_colour(pixel_at(32, below), clear, 3));
        }
    runtime_settings.fugly = 0;

    // A camera straight down draws the ground but no billboard.
    // Columns right (1, 0, 0), up (0, 0, -1), back (0, 1, 0): exactly down.
    const float down[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
    frame_render(camera, down, 90.0f, -1);
    glFinish();
    EXPECT_EQ(render_stats.billboards, 0);
    EXPECT_LT(depth_at(32, 32), 1.0f);
    expect_end_state();
}

// The sky goes behind the ground where every point of the ground lies well
// inside the far plane, and in front of it otherwise: either way it shows
// exactly where nothing else was drawn, pixel for pixel the sky of a frame
// without ground, and the ground hides it everywhere else.
TEST(SceneGl, SkyWhereTheGroundLeavesTheDepthClearedAsWithoutGround)
{
    testutil::scene_world world;
    ASSERT_TRUE(world.start(64, 64));
    track_flare_list.count = 0;
    terrain* t = terrain_current;
    // Outside, the ground's far corners lie beyond 0.99 of the far plane: high
    // up before its near edge, looking down at it along +z.
    const float outside = track_light.far_plane * 0.995f - t->extent;
    ASSERT_GT(outside, 0.0f);
    struct {
        const char* name;
        float y, z, pitch, fov;
    } cameras[] = {{"over the ground", t->max_height + 20, t->extent / 2, -0.1f, 90.0f},
                   {"ground near the far plane", t->max_height + outside / 2, -outside, -0.38f, 30.0f}};
    for (const auto& c : cameras)
        for (int shaders : {1, 0}) {
            SCOPED_TRACE(::testing::Message() << c.name << " shaders " << shaders);
            runtime_settings.shaders_on = shaders;
            const float camera[3] = {t->extent / 2, c.y, c.z};
            float rotation[9];
            gfx_matrix_yaw_pitch(rotation, c.pitch, 0.0f);
            auto frame = [&](std::vector<uint8_t>* rgb, std::vector<float>* depth) {
                frame_render(camera, rotation, c.fov, -1);
                glFinish();
                rgb->resize(64 * 64 * 3);
                depth->resize(64 * 64);
                glReadPixels(0, 0, 64, 64, GL_RGB, GL_UNSIGNED_BYTE, rgb->data());
                glReadPixels(0, 0, 64, 64, GL_DEPTH_COMPONENT, GL_FLOAT, depth->data());
            };
            std::vector<uint8_t> with, without;
            std::vector<float> depth, no_depth;
            frame(&with, &depth);
            terrain_current = nullptr;
            frame(&without, &no_depth);
            terrain_current = t;
            int sky = 0, covered = 0, differs = 0;
            for (int i = 0; i < 64 * 64; i++) {
                const bool same = std::equal(&with[3 * i], &with[3 * i] + 3, &without[3 * i]);
                if (depth[i] == 1.0f) {
                    sky++;
                    differs += !same;
                } else if (no_depth[i] == 1.0f) {
                    covered += !same;
                }
            }
            EXPECT_GT(sky, 64 * 4) << "the sky shows";
            EXPECT_EQ(differs, 0) << "the sky's pixels";
            EXPECT_GT(covered, 64 * 4) << "the ground hides the sky";
            expect_end_state();
        }
}

TEST(SceneGl, FlaggerPicturesStartTheirAnimationAtTheSwitch)
{
    testutil::scene_world world;
    world.prepare();
    // Two looping two-frame pictures, 16 ticks a frame: red then green, blue then white.
    const std::vector<uint8_t> colours[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (int a = 0; a < 2; a++) {
        std::string seq = "ANIM1 2 2 16 1\n0 1\n";
        for (int k = 0; k < 2; k++) seq += texfix::predictive(8, 8, 4, texfix::solid(8, 8, colours[a * 2 + k]));
        testutil::write_file(world.home_folder + "board" + std::to_string(a) + ".seq", seq);
    }
    ASSERT_TRUE(world.start(64, 64));
    ASSERT_GE(track_lap_flagger.billboard, 0);
    const unsigned a = tex_load("@board0.seq"), b = tex_load("@board1.seq");
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    auto shows = [](unsigned tid) {
        std::vector<uint8_t> level(8 * 8 * 4);
        glBindTexture(GL_TEXTURE_2D, tid);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
        return std::vector<uint8_t>(level.begin(), level.begin() + 4);
    };
    track_lap_flagger.textures[0] = (int)a;
    track_lap_flagger.textures[1] = (int)b;
    race_session = race_session_t{};
    track_billboard* board = grow_array_at<track_billboard>(&track_billboard_list, track_lap_flagger.billboard);

    sim_tick = 100;
    scene_update_flaggers();
    EXPECT_EQ(board->texture, (int)a);
    tex_animate(116);
    EXPECT_EQ(shows(a), colours[1]);
    race_session.half_lap = 0;  // the leader's next board is the half-way one
    sim_tick = 208;
    scene_update_flaggers();
    EXPECT_EQ(board->texture, (int)b);
    tex_animate(224);
    EXPECT_EQ(shows(b), colours[3]) << "the new picture runs from the switch";
    tex_animate(232);
    EXPECT_EQ(shows(a), colours[1]) << "the old picture is paused";
    EXPECT_EQ(shows(b), colours[3]);
    race_session = race_session_t{};
}

TEST(SceneGl, FramesFromTheStartStraight)
{
    testutil::scene_world world;
    ASSERT_TRUE(world.start(640, 480));
    ASSERT_GT(track_start_post_count, 0);
    ASSERT_GT(track_lap_sequence.count, 0);
    // Riding height among the start posts, looking at the first gate.
    float eye[3];
    testutil::start_posts_centre(eye);
    const int first = *grow_array_at<int>(&track_lap_sequence, 0) % track_uncounted_gate;
    const track_checkpoint* gate = grow_array_at<track_checkpoint>(&track_checkpoint_list, first);
    const std::string dir = std::string(CORVALE_BINARY_DIR) + "/scene/";
    testutil::run_program({"mkdir", "-p", dir});
    const struct {
        const char* name;
        float along;  // of the way from the posts to the gate
        int shaders;
    } frames[] = {{"start-straight", 0.0f, 1}, {"start-straight-fixed", 0.0f, 0}, {"start-straight-ahead", 0.5f, 1}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.name);
        float p[3] = {eye[0] + f.along * (gate->centre[0] - eye[0]), 0, eye[2] + f.along * (gate->centre[2] - eye[2])};
        p[1] = terrain_height_at(terrain_current, p[0], p[2]) + 5.0f;
        float rotation[9];
        gfx_matrix_yaw_pitch(rotation, -0.05f, std::atan2(gate->centre[0] - p[0], gate->centre[2] - p[2]));
        runtime_settings.shaders_on = f.shaders;
        sim_tick = 0;
        frame_render(p, rotation, 90.0f, -1);
        glFinish();
        expect_end_state();
        std::vector<uint8_t> rgb(640 * 480 * 3);
        glReadPixels(0, 0, 640, 480, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        const std::string path = dir + f.name + ".png";
        ASSERT_EQ(img_png_write_rgb(path.c_str(), rgb.data(), 640, 480), 1);
        printf("scene frame: %s\n", path.c_str());
        // Sky at the top, ground at the bottom, billboards in view.
        EXPECT_EQ(depth_at(320, 470), 1.0f);
        EXPECT_LT(depth_at(320, 10), 1.0f);
        EXPECT_GT(render_stats.billboards, 0);
    }
}
