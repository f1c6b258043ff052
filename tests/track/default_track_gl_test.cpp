// The default track's lighting, sky, flares, flaggers, cameras and map as the
// generator ships them, read with the real texture manager.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "resources/image.h"
#include "resources/tex.h"
#include "resources/vfs.h"
#include "resources/util.h"
#include "support/glcontext.h"
#include "support/terrain_fixture.h"
#include "support/testutil.h"
#include "terrain/terrain.h"
#include "track/flaggers.h"
#include "track/lighting.h"

namespace {

// Shipped data in the data folder; the home folder (searched first) is empty.
struct shipped_data {
    testutil::temp_dir home;
    std::string home_folder;
    shipped_data()
    {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("KV_HOME", (std::string(CORVALE_BINARY_DIR) + "/data").c_str(), 1);
        home_folder = home.path + "/Corvale/";
        testutil::run_program({"mkdir", "-p", home_folder});
    }
};

// One RGB picture of the shipped data.
struct picture {
    uint8_t* px = nullptr;
    int w = 0, h = 0;
    explicit picture(const char* path)
    {
        vfs_file* f = vfs_open(path, "rb");
        EXPECT_NE(f, nullptr) << path;
        if (f) {
            EXPECT_EQ(img_read_rgb_by_magic(f, &px, &w, &h), 1) << path;
            vfs_close(f);
        }
    }
    ~picture() { free(px); }
    const uint8_t* at(int x, int y) const { return px + ((size_t)y * w + x) * 3; }
};

TEST(DefaultTrackGl, LightingGivesTheSkyBoxFogAndASunFlare)
{
    shipped_data data;
    ASSERT_TRUE(testutil::gl_context_open());
    track_lighting_read("@ridevazava/lighting");
    for (int i = 0; i < track_sky_count; i++) {
        EXPECT_NE(track_sky_textures[i], 0) << i;
        for (int k = 0; k < i; k++) EXPECT_NE(track_sky_textures[i], track_sky_textures[k]);
    }
    EXPECT_GT(track_fog_density, 0.0f);
    const float* sun = track_light.sun_vector;
    EXPECT_NEAR(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2], 1.0f, 1e-5f);
    EXPECT_GT(sun[1], 0.3f);  // well above the horizon
    ASSERT_EQ(track_flare_list.count, 1);
    const track_flare* flare = grow_array_at<track_flare>(&track_flare_list, 0);
    EXPECT_EQ(flare->kind, 1);
    EXPECT_EQ(flare->element_count, 4);
    for (int e = 0; e < flare->element_count; e++) EXPECT_NE(flare->element_texture[e], 0) << e;

    // The sun stands in the north face where the sun vector meets it, white
    // enough for the flares' visibility test; the zenith is blue.
    ASSERT_LT(sun[2], -std::fabs(sun[0]));  // the sun is in the north
    picture north("@sky-n.ppm");
    ASSERT_NE(north.px, nullptr);
    const float a = sun[0] / -sun[2], b = sun[1] / -sun[2];
    const int sx = (int)((a + 1) / 2 * (float)north.w), sy = (int)((1 - b) / 2 * (float)north.h);
    for (int k = 0; k < 3; k++) EXPECT_GE(north.at(sx, sy)[k], 224) << k;
    const uint8_t* horizon = north.at(north.w / 2, north.h / 2 - 2);
    picture up("@sky-u.ppm");
    ASSERT_NE(up.px, nullptr);
    const uint8_t* zenith = up.at(up.w / 2, up.h / 2);
    EXPECT_GT(zenith[2], zenith[0] + 60);
    EXPECT_LT(zenith[0], horizon[0]);  // darker, bluer overhead than at the horizon
    grow_array_free(&track_flare_list);
    testutil::gl_context_close();
}

TEST(DefaultTrackGl, FlaggersCamerasAndMapHaveTheirPictures)
{
    shipped_data data;
    ASSERT_TRUE(testutil::gl_context_open());
    testutil::make_terrain(7, 4.0f, [](int, int) { return 10.0f; });
    track_flaggers_read("@ridevazava/flaggers");
    ASSERT_EQ(track_start_flagger.billboard, 0);
    for (int t : track_start_flagger.textures) EXPECT_NE(t, 0);
    EXPECT_EQ(track_lap_flagger.billboard, 1);
    for (int t : track_lap_flagger.textures) EXPECT_NE(t, 0);
    ASSERT_EQ(track_flagger_list.count, 3);
    for (int i = 0; i < 3; i++) {
        const track_flagger* f = grow_array_at<track_flagger>(&track_flagger_list, i);
        EXPECT_EQ(f->billboard, 2 + i);
        EXPECT_NE(f->idle_texture, 0);
        EXPECT_NE(f->active_texture, 0);
        EXPECT_NE(f->idle_texture, f->active_texture);
    }

    track_cameras_read("@ridevazava/cameras");
    ASSERT_EQ(track_camera_list.count, 4);
    for (int i = 0; i < 4; i++) EXPECT_GT(grow_array_at<track_camera>(&track_camera_list, i)->y, 10.0f);
    EXPECT_EQ(track_gate_camera[0], 0);
    EXPECT_EQ(track_gate_camera[5], 3);

    EXPECT_NE(tex_load("@ridevazava/map.png"), 0u);
    testutil::gl_context_close();
}

TEST(DefaultTrackGl, AStartFlaggerCutShortKeepsThePicturesReadBeforeTheCut)
{
    shipped_data data;
    ASSERT_TRUE(testutil::gl_context_open());
    testutil::write_file(data.home_folder + "flaggers",
                         "[ 1 0 1 ] [ 2 0 2 ] 6 0.5 8 @ridevazava/flagger-start0.png @ridevazava/flagger-start1.png "
                         "@ridevazava/flagger-start2.png\n");
    track_flaggers_read("@flaggers");
    EXPECT_EQ(track_start_flagger.billboard, 0);
    const int* t = track_start_flagger.textures;
    EXPECT_NE(t[0], 0);
    EXPECT_NE(t[1], 0);
    EXPECT_NE(t[2], 0);
    EXPECT_EQ(t[3], 0);
    EXPECT_EQ(t[4], 0);
    EXPECT_EQ(track_lap_flagger.billboard, -1);
    EXPECT_EQ(track_flagger_list.count, 0);
    testutil::gl_context_close();
}

}  // namespace
