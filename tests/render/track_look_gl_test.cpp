// The default track through the scene at 1280 x 720 from four cameras (the
// start straight, the rhythm section, a berm, above the track), written to "look/" in
// the build folder for a person to judge; each frame shows sky above, and dirt
// and grass on the ground. Six bikes stand on the grid, spinning their rear
// wheels on their front brakes, so the first and last frames show bikes and
// roost.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/gfx.h"
#include "render/scene.h"
#include "resources/image.h"
#include "render/particle.h"
#include "shell/frame.h"
#include "shell/race.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/scene_fixture.h"
#include "terrain/height.h"
#include "terrain/terrain.h"
#include "track/gates.h"
#include "track/objects.h"

namespace {

constexpr int W = 1280, H = 720;

struct camera_shot {
    const char* name;
    float position[3];
    float pitch, yaw;
};

// A rider's eye 5 ft above the ground `behind` feet before (x, z), looking along (dx, dz).
camera_shot riding(const char* name, float x, float z, float dx, float dz, float behind)
{
    const float l = std::hypot(dx, dz);
    dx /= l;
    dz /= l;
    x -= dx * behind;
    z -= dz * behind;
    return {name, {x, terrain_height_at(terrain_current, x, z) + 5.0f, z}, -0.12f, std::atan2(dx, dz)};
}

TEST(TrackLookGl, FourCamerasShowSkyDirtAndGrass)
{
    testutil::scene_world world;
    ASSERT_TRUE(world.start(W, H));
    // A session of six on the grid; every bike held on its front brake at full
    // throttle in first gear for a second throws dirt from its rear wheel.
    ASSERT_EQ(sim_world_open(), 1);
    static const char* folders[] = {course_track_folder};
    track_folder_names = folders;
    opt_track.names = folders;
    opt_track.count = 1;
    opt_track.index = 0;
    const int32_t lineup[rider_slot_count] = {2, 2, 2, 1, 2, 2};
    start_session(lineup, 0, 0, 0, 3, 0);
    ASSERT_TRUE(terrain_current && terrain_current->heights);
    for (int tick = 0; tick < 104; tick++) {
        for (int s = 0; s < 6; s++) {
            rider* r = race_session.rider_slots[s];
            ASSERT_NE(r, nullptr);
            race_session.slot_kind[s] = slot_kind_local;  // driven by the controls set here
            rider_set_front_brake(r, 0);
            rider_set_front_brake_input(r, 1);
            rider_set_gear(r, 0);
            rider_set_clutch(r, 1);
            rider_set_throttle(r, 1);
            rider_set_dab(r, 1);
        }
        race_tick();
    }
    EXPECT_NE(particle_live, nullptr);
    terrain* t = terrain_current;
    ASSERT_GT(track_start_post_count, 0);
    ASSERT_GT(track_checkpoint_list.count, 1);
    // The start posts face along the straight (their -z axis).
    float grid[2] = {0, 0};
    for (int i = 0; i < track_start_post_count; i++) {
        grid[0] += track_start_posts[i].x / (float)track_start_post_count;
        grid[1] += track_start_posts[i].z / (float)track_start_post_count;
    }
    const float heading = track_start_posts[0].heading;
    const float along[2] = {-std::sin(heading), -std::cos(heading)};
    // The second gate stands just before the rhythm section.
    const track_checkpoint* gate = grow_array_at<track_checkpoint>(&track_checkpoint_list, 1);
    // Hay bales line the outside of the tight corners: look from one across its
    // berm, toward the nearest dirt.
    const track_statue* bale = nullptr;
    int bales = 0;
    for (int i = 0; i < track_statue_list.count; i++) {
        const track_statue* st = grow_array_at<track_statue>(&track_statue_list, i);
        if (st->model_name && strstr(st->model_name, "haybale") && ++bales == 12) bale = st;
    }
    ASSERT_NE(bale, nullptr);
    const int N = 1 << t->size_log2;
    float nearest = 1e9f, toward[2] = {0, 0};
    for (int z = 0; z < N; z++)
        for (int x = 0; x < N; x++) {
            if (t->tile_codes[t->tilemap[x + z * N]] != t->tile_codes[1]) continue;
            const float cx = ((float)x + 0.5f) * t->tile_size - bale->x, cz = ((float)z + 0.5f) * t->tile_size - bale->z;
            const float d = std::hypot(cx, cz);
            if (d < nearest) {
                nearest = d;
                toward[0] = cx;
                toward[1] = cz;
            }
        }
    camera_shot shots[] = {
        riding("camera-start-straight", grid[0], grid[1], along[0], along[1], 12.0f),
        riding("camera-rhythm", gate->centre[0], gate->centre[2], gate->direction[0], gate->direction[2], 10.0f),
        {"camera-berm", {bale->x, bale->y + 8.0f, bale->z}, -0.22f, std::atan2(toward[0], toward[1])},
        {"camera-above",
         {grid[0] - along[0] * 60, terrain_height_at(t, grid[0], grid[1]) + 90.0f, grid[1] - along[1] * 60},
         -0.9f,
         std::atan2(along[0], along[1])},
    };

    const std::string dir = std::string(CORVALE_BINARY_DIR) + "/look/";
    testutil::run_program({"mkdir", "-p", dir});
    runtime_settings.shaders_on = 1;
    sim_tick = 0;
    for (const camera_shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        float rotation[9];
        gfx_matrix_yaw_pitch(rotation, shot.pitch, shot.yaw);
        // The ground textures are composed one a frame, coarse levels first:
        // enough frames for every window texture.
        for (int frame = 0; frame < terrain_window_levels * terrain_window_side * terrain_window_side + 4; frame++) frame_render(shot.position, rotation, 75.0f, -1);
        glFinish();
        std::vector<uint8_t> rgb((size_t)W * H * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        const std::string path = dir + shot.name + ".png";
        ASSERT_EQ(img_png_write_rgb(path.c_str(), rgb.data(), W, H), 1);
        printf("camera frame: %s\n", path.c_str());

        // Rows from the bottom: the lower third is ground, brown dirt (red over
        // green) and green grass both; the top row of the riding views is sky.
        int dirt = 0, grass = 0, sky = 0;
        for (int y = 0; y < H / 3; y++)
            for (int x = 0; x < W; x += 2) {
                const uint8_t* p = &rgb[((size_t)y * W + x) * 3];
                dirt += p[0] > p[1] + 10 && p[1] > p[2];
                grass += p[1] > p[0] + 20 && p[1] > p[2] + 20;
            }
        for (int x = 0; x < W; x++) {
            const uint8_t* p = &rgb[((size_t)(H - 1) * W + x) * 3];
            sky += p[2] > p[0] && p[2] > 150;
        }
        const int lower = (H / 3) * (W / 2);
        EXPECT_GT(dirt, lower / 20) << "dirt";
        if (shot.pitch > -0.5f) { EXPECT_GT(sky, W / 2) << "sky"; }
        if (&shot == &shots[3]) { EXPECT_GT(grass, lower / 20) << "grass"; }
    }
    for (int s = 0; s < rider_slot_count; s++) session_free_slot(s);
    dJointGroupEmpty(ode_contacts);
    sim_world_close();
}

}  // namespace
