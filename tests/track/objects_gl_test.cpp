// Statues with real models and textures: the texture, and the normal and
// specular maps found by the texture's or the model's name while shaders are on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/gl.h"
#include "render/model.h"
#include "resources/tex.h"
#include "resources/util.h"
#include "shell/level.h"
#include "shell/settings.h"
#include "support/glcontext.h"
#include "support/terrain_fixture.h"
#include "support/testutil.h"
#include "terrain/terrain.h"
#include "track/objects.h"
#include "track/track.h"

using testutil::write_file;

namespace {

// A 4 by 4 binary PPM: the 48 bytes are 16 pixels of three channels, all 0x80. The same bytes go
// out under .png, .ppm and .seq names, so the tests rely on the loader going by content and not by
// ending.
const std::string picture = std::string("P6\n4 4\n255\n") + std::string(48, '\x80');
// One triangle: three rows of eight numbers, then a last line that picks rows 0, 1 and 2.
const std::string model = "TQ1\n0 1 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 2\n";

class TrackObjectsGl : public ::testing::Test {
protected:
    testutil::temp_dir dir;
    void SetUp() override
    {
        level_connect();
        // Names starting with "@" are looked up in this folder, so it has to be set before the
        // first load.
        setenv("KV_HOME", dir.path.c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
        // A failed assertion here skips the test body, but TearDown still runs.
        ASSERT_TRUE(testutil::gl_context_open());
        gl_init_extensions();
        testutil::make_terrain(7, 2.0f, [](int, int) { return 0.0f; });
        for (const char* name : {"fence.tq", "rock2.tq"}) write_file(dir / name, model);
        // The gaps matter: with no rock_norm or rock_spec the search must fall back to the model's
        // name, and with no sign_spec a suffix lookup can fail.
        for (const char* name : {"fence-repeat.png", "fence_norm-repeat.png", "fence_spec-repeat.ppm", "rock.png",
                                 "rock2_norm.ppm", "rock2_spec.seq", "sign.png", "sign_norm.png"})
            write_file(dir / name, picture);
    }
    void TearDown() override
    {
        grow_array_free(&track_statue_list);
        terrain_free(terrain_current);
        testutil::gl_context_close();
    }
    // Places a statue at the origin with no collision shape and turns the index it gets into a
    // pointer.
    const track_statue* add(const char* model_name, const char* texture_name)
    {
        return grow_array_at<track_statue>(&track_statue_list,
                                           track_statue_add(0, 0, 0, 0, model_name, texture_name, nullptr));
    }
};

}  // namespace

TEST_F(TrackObjectsGl, MapsFollowTheTextureThenTheModelName)
{
    // Set before the statues are added, since the maps are looked up during the add.
    runtime_settings.shaders_on = 1;
    const track_statue* fence = add("@fence.tq", "@fence-repeat.png");
    EXPECT_NE(fence->model, nullptr);
    EXPECT_NE(fence->texture, 0);
    EXPECT_EQ(fence->texture, (int)tex_load("@fence-repeat.png"));
    // The suffix goes in before "-repeat": "@fence-repeat.png" is cut to "@fence", then
    // "_norm-repeat.png" is appended.
    EXPECT_EQ(fence->normal_map, (int)tex_load("@fence_norm-repeat.png"));
    EXPECT_EQ(fence->specular_map, (int)tex_load("@fence_spec-repeat.ppm"));
    // No rock_norm or rock_spec: the model's name gives rock2_norm.ppm and rock2_spec.seq.
    const track_statue* rock = add("@rock2.tq", "@rock.png");
    EXPECT_EQ(rock->normal_map, (int)tex_load("@rock2_norm.ppm"));
    EXPECT_EQ(rock->specular_map, (int)tex_load("@rock2_spec.seq"));
    // Two failed loads would both give 0 and pass the comparisons above, so zero is ruled out
    // separately.
    EXPECT_NE(rock->normal_map, 0);
    EXPECT_NE(rock->specular_map, 0);
    // A texture name without a cut point searches nothing.
    const track_statue* bare = add("@rock2.tq", "@sign");
    // rock2_norm.ppm exists, so 0 here shows that the model's name is not tried either.
    EXPECT_EQ(bare->normal_map, 0);
    EXPECT_EQ(model_get("@rock2.tq"), rock->model);  // the statues share the cached model
}

TEST_F(TrackObjectsGl, NoMapsWithoutShaders)
{
    runtime_settings.shaders_on = 0;
    const track_statue* s = add("@rock2.tq", "@sign.png");
    EXPECT_NE(s->texture, 0);
    // Both rock2 maps and sign_norm.png are on disk, so only the setting can account for the
    // zeros.
    EXPECT_EQ(s->normal_map, 0);
    EXPECT_EQ(s->specular_map, 0);
}

TEST_F(TrackObjectsGl, SuffixTexture)
{
    EXPECT_EQ(track_load_suffix_texture("@sign.png", ".png", "_norm.png"), (int)tex_load("@sign_norm.png"));
    EXPECT_NE(track_load_suffix_texture("@sign.png", ".png", "_norm.png"), 0);
    EXPECT_EQ(track_load_suffix_texture("@sign.png", ".ppm", "_norm.png"), 0);   // another ending
    EXPECT_EQ(track_load_suffix_texture("@sign.png", ".png", "_spec.png"), 0);   // no such file
}
