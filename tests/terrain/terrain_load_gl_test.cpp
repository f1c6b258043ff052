// Loading a terrain with GL: the default track on each render path, the
// render-path choice and its texture sizes, placeholders, normal maps, decals,
// failures that leave the record empty, and a save loaded back.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "resources/image.h"
#include "resources/tex.h"
#include "resources/util.h"
#include "shell/level.h"
#include "shell/settings.h"
#include "support/glcontext.h"
#include "support/testutil.h"
#include "terrain/decal.h"
#include "terrain/files.h"
#include "terrain/terrain.h"
#include "track/lighting.h"
#include "track/track.h"
#include "terrain_files_fixture.h"

using fixtures::console_lines;
using fixtures::console_since;

// The "@" name is looked up in the home folder first, so once a test has saved a track under this
// name, the next load in that test reads the saved copy.
static const char* const default_track = "@ridevazava";

// Gives each test its own folders, a fresh GL context and known settings. The tests load into the
// shared record terrain_current, and TearDown releases it, so a test may end with a terrain still
// loaded or stop early at a failed ASSERT.
class TerrainLoadGl : public ::testing::Test {
protected:
    testutil::temp_dir home;
    testutil::temp_dir data;  // a data folder of the test's own, searched before the archive's
    void SetUp() override
    {
        level_connect();
        // The home folder (saves land there) and the generated data.
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("KV_HOME", CORVALE_BINARY_DIR "/data", 1);
        ASSERT_TRUE(testutil::gl_context_open());
        gl_init_extensions();
        // These settings are process-wide and several tests change them, so they are put back
        // before each test. The size of 128 is also what expect_empty and the placeholder test
        // count on.
        runtime_settings.ground_texture_size = 128;
        runtime_settings.terrain_shaders = 1;
        runtime_settings.ground_mipmaps = 1;
        track_light.dynamic_lighting = 0;
    }
    void TearDown() override
    {
        // The release has to come before the context closes, because the record's textures belong
        // to that context. Tests that already freed the record get here too, so freeing an empty
        // record must do no harm. Reading the GL error afterwards also catches errors raised by
        // the release itself.
        terrain_free(terrain_current);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        testutil::gl_context_close();
    }
    // A track folder in the home folder ("@" + name).
    std::string home_track(const std::string& name)
    {
        // Matches where the loader looks: "@tracks/x" is found at Corvale/tracks/x under
        // XDG_DATA_HOME. The quotes keep the path one shell word, so name must not hold a single
        // quote.
        std::string dir = home / ("Corvale/" + name);
        std::system(("mkdir -p '" + dir + "'").c_str());
        return dir;
    }
};

// The state expected both after terrain_free and after a failed load: null pointers, texture names
// of 0 and no render path. The texture size is the exception and reads 128, not 0. EXPECT rather
// than ASSERT lets one run show each field left behind.
static void expect_empty(const terrain* t)
{
    EXPECT_EQ(t->heights, nullptr);
    EXPECT_EQ(t->shading, nullptr);
    EXPECT_EQ(t->tilemap, nullptr);
    EXPECT_EQ(t->block_colour, nullptr);
    EXPECT_EQ(t->low_detail_textures, nullptr);
    EXPECT_EQ(t->decals.items, nullptr);
    EXPECT_EQ(t->render_path, terrain_path_none);
    EXPECT_EQ(t->framebuffer, 0);
    EXPECT_EQ(t->texture_size, 128);
    EXPECT_EQ(t->window_colour[0][0][0], 0);
}

TEST_F(TerrainLoadGl, TheDefaultTrackLoadsOnEveryPathTwice)
{
    terrain* t = terrain_current;
    // Software comes round again after the GL paths, so textures left over from path 2 or 3 would
    // show up in the checks for path 1.
    for (int requested : {1, 2, 3, 1}) {
        size_t before = console_lines().size();
        // The result is 1 for success, which equals terrain_path_software. It does not tell which
        // path was taken: requests 2 and 3 return it as well, and the path is read from
        // render_path.
        ASSERT_EQ(terrain_load(t, default_track, requested), terrain_path_software) << requested;
        const int expected_path = requested == 3 && !gl_caps.has_framebuffer_object ? 1 : requested;
        EXPECT_EQ(t->render_path, expected_path);
        static const char* const messages[] = {nullptr, "Terrain texture rendering with TexSubImage",
                                               "Terrain texture rendering with CopyTexSubImage",
                                               "Terrain texture rendering with framebuffer objects"};
        std::vector<std::string> lines = console_since(before);
        // Comparing the whole list means a load must print exactly one line, so an added warning
        // fails here.
        EXPECT_EQ(lines, std::vector<std::string>{messages[expected_path]});
        EXPECT_GE(t->size_log2, 8);
        EXPECT_EQ(t->samples, 2 * (1 << t->size_log2) + 1);
        EXPECT_GT(t->tile_count, 16);  // grass, dirt, 14 transitions, and their other looks
        EXPECT_LT(t->min_height, t->max_height);
        EXPECT_EQ(t->lod_generation, 1);
        EXPECT_EQ(t->frame_stamp, 0);
        EXPECT_EQ(t->texture_size, 128);
        // The software path keeps tile pictures in memory and has no tile textures. The other two
        // paths hold the textures and keep no pixels.
        if (expected_path == 1) {
            EXPECT_NE(t->tile_pixels[0], nullptr);
            EXPECT_EQ(t->tile_textures[0], 0);
            EXPECT_EQ(t->low_detail_textures, nullptr);
        } else {
            EXPECT_NE(t->tile_textures[15], 0);
            EXPECT_EQ(t->tile_pixels[15], nullptr);
            // 2N = 512: L_d = (4 + 2) / 3 = 2, the edge texture 256 wide.
            EXPECT_EQ(t->low_detail_count, 2);
            EXPECT_FLOAT_EQ(t->low_detail_texel, 1.0f / 256);
            for (int i = 0; i < 4; i++) EXPECT_NE(t->low_detail_textures[i], 0);
        }
        // Every window and block texture is its own placeholder; blocks wait for their first draw.
        std::set<int> names;
        for (auto& level : t->window_colour)
            for (auto& row : level)
                for (int name : row) names.insert(name);
        // Blocks per side: a size_log2 of 8 gives 1 << 2 = 4, so 16 blocks. With the 6 levels of 4
        // x 4 windows (96), the set must then hold 112 names; a texture shared by two slots would
        // make it smaller.
        const int blocks = 1 << (t->size_log2 - 6);
        for (int i = 0; i < blocks * blocks; i++) {
            names.insert(t->block_colour[i]);
            EXPECT_EQ(t->block_dirty[i], -1);
        }
        EXPECT_EQ(names.size(), (size_t)(96 + blocks * blocks));
        EXPECT_EQ(names.count(0), 0u);
        // Dynamic lighting is off in the fixture, so no normal maps are made on any path.
        EXPECT_EQ(t->window_normal[2][1][1], 0);
        EXPECT_EQ(t->block_normal, nullptr);
        // The track's decals (a start box, tyre marks), each with its picture.
        ASSERT_NE(t->decals.items, nullptr);
        EXPECT_GE(t->decals.count, 2);
        for (int i = 0; i < t->decals.count; i++) {
            const terrain_decal* d = grow_array_at<terrain_decal>(&t->decals, i);
            if (expected_path == 1)
                EXPECT_NE(d->pixels, nullptr) << i;
            else
                EXPECT_NE(d->colour_texture, 0) << i;
        }
        terrain_free(t);
        expect_empty(t);
    }
}

TEST_F(TerrainLoadGl, RenderPathChoiceAndTextureSizes)
{
    terrain* t = terrain_current;
    // Requests 0 and 7 name no path and end up as software. Away from the framebuffer path a
    // setting of 512 is cut to 256, while 64 and 128 pass unchanged.
    struct {
        int requested, ground_size, fbo, path, texture_size;
    } cases[] = {
        {3, 512, 1, 3, 512},  // the framebuffer path keeps the setting
        {2, 512, 1, 2, 256},
        {1, 512, 1, 1, 256},
        {0, 64, 1, 1, 64},
        {7, 128, 1, 1, 128},
        {3, 512, 0, 1, 256},  // no framebuffer objects: software, not copy
    };
    const int has_fbo = gl_caps.has_framebuffer_object;
    for (const auto& c : cases) {
        // Where the driver has no framebuffer objects the path-3 case cannot run and is skipped;
        // the others still hold. The line below can switch the capability off but never claims one
        // that is missing.
        if (c.fbo && !has_fbo && c.path == 3) continue;
        gl_caps.has_framebuffer_object = c.fbo && has_fbo;
        runtime_settings.ground_texture_size = c.ground_size;
        ASSERT_EQ(terrain_load(t, default_track, c.requested), terrain_path_software);
        EXPECT_EQ(t->render_path, c.path) << c.requested << " " << c.fbo;
        EXPECT_EQ(t->texture_size, c.texture_size) << c.requested;
        EXPECT_EQ(t->framebuffer != 0, c.path == 3);
        GLint width = 0;
        // Asks GL for the width of the last window texture, so the size in the record is checked
        // against what was really allocated.
        glBindTexture(GL_TEXTURE_2D, (GLuint)t->window_colour[5][3][3]);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(width, c.texture_size);
        terrain_free(t);
    }
    gl_caps.has_framebuffer_object = has_fbo;
}

TEST_F(TerrainLoadGl, PlaceholdersAreCheckersDimmedByLevel)
{
    terrain* t = terrain_current;
    ASSERT_EQ(terrain_load(t, default_track, terrain_path_software), 1);
    // Level d has checkers of 64 >> d pixels and a brightness of 255 * (6 - d) / 6, rounded down:
    // level 1 gives 32 and 212, level 5 gives 2 and 42. The block placeholder has brightness 0 and
    // is black throughout, so its checker size merely picks the pixels looked at.
    struct {
        int name, checker, brightness;
    } cases[] = {
        {t->window_colour[0][0][0], 64, 255},
        {t->window_colour[1][2][3], 32, 212},
        {t->window_colour[5][1][0], 2, 42},
        {t->block_colour[0], 16, 0},
    };
    std::vector<uint8_t> pixels(128 * 128 * 3);
    for (const auto& c : cases) {
        glBindTexture(GL_TEXTURE_2D, (GLuint)c.name);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        GLint min_filter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
        // GL's own default is GL_NEAREST_MIPMAP_LINEAR, so this value shows that the load set the
        // filter.
        EXPECT_EQ(min_filter, GL_LINEAR_MIPMAP_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        // The rows lie on both sides of the first checker edge and at the far border. With
        // checkers of 64, pixel (64, 0) gives 1 ^ 0 = 1 and is white, while (0, 0) and (127, 127)
        // are black.
        for (int y : {0, c.checker - 1, c.checker, 127})
            for (int x : {0, c.checker, 127}) {
                int white = ((x / c.checker) ^ (y / c.checker)) & 1;
                EXPECT_EQ(pixels[(size_t)(y * 128 + x) * 3], white ? c.brightness : 0) << c.checker << " " << x << "," << y;
            }
    }
}

TEST_F(TerrainLoadGl, NormalMapsWithDynamicLightingOnTheGlPaths)
{
    terrain* t = terrain_current;
    // Must be set before the load, which decides then whether to build normal maps. Software gets
    // none even with the lighting on.
    track_light.dynamic_lighting = 1;
    for (int requested : {2, 1}) {
        ASSERT_EQ(terrain_load(t, default_track, requested), terrain_path_software);
        EXPECT_EQ(t->normal_maps, requested == 2);
        if (requested == 2) {
            ASSERT_NE(t->base_normals, nullptr);
            // A flat sample far from the track: straight up, lit as its shadow says.
            const size_t k = 3;
            // The middle byte of the three is the upward part. It shrinks as the shadow grows: 255
            // with shadow 0, and 0 with shadow 255.
            EXPECT_EQ(t->base_normals[k * 3 + 1], 255 - t->shadow[k]);
            EXPECT_NE(t->window_normal[0][0][0], 0);
            EXPECT_NE(t->window_specular[5][3][3], 0);
            ASSERT_NE(t->block_normal, nullptr);
            EXPECT_NE(t->block_specular[0], 0);
            // The block normal names sit in the same array as the colour names, 16 entries on for
            // the 4 x 4 blocks, so block_normal must not be freed by itself.
            EXPECT_EQ(t->block_normal, t->block_colour + 16);
        } else {
            EXPECT_EQ(t->base_normals, nullptr);
        }
        terrain_free(t);
    }
}

TEST_F(TerrainLoadGl, DecalsLoadTheirTexturesAndCompanions)
{
    terrain* t = terrain_current;
    std::string dir = home_track("tracks/marked");
    fixtures::write_minimal_track(dir);
    std::vector<uint8_t> red(4 * 4 * 3, 0);
    for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
    ASSERT_EQ(img_png_write_rgb((dir + "/arrow.png").c_str(), red.data(), 4, 4), 1);
    ASSERT_EQ(img_png_write_rgb((dir + "/arrow_tspec.png").c_str(), red.data(), 4, 4), 1);
    // The second line names a picture that does not exist. That decal is dropped without failing
    // the load, and the third line moves up to index 1.
    testutil::write_file(dir + "/decals", "[10 20] 0.5 8 0.25 @tracks/marked/arrow.png\n"
                                          "[30 30] 0 4 1 @tracks/marked/missing.png\n"
                                          "[100 400] 0 4 1 @tracks/marked/arrow.png\n");
    track_light.dynamic_lighting = 1;
    ASSERT_EQ(terrain_load(t, "@tracks/marked", terrain_path_copy), 1);
    ASSERT_EQ(t->decals.count, 2);
    const terrain_decal* d = grow_array_at<terrain_decal>(&t->decals, 0);
    EXPECT_NE(d->colour_texture, 0);
    EXPECT_EQ(d->pixels, nullptr);
    // There is no normal-map companion beside arrow.png, so its name stays 0, while
    // arrow_tspec.png is found and loaded as the specular texture.
    EXPECT_EQ(d->normal_texture, 0);
    EXPECT_NE(d->specular_texture, 0);
    EXPECT_EQ(t->decal_bins[0][0].count, 1);
    // Bins hold indexes into the decal array and are addressed as [z][x] in squares of 64 feet.
    // The decal at (100, 400) falls in row 400 / 64 = 6, column 100 / 64 = 1.
    EXPECT_EQ(static_cast<int*>(t->decal_bins[6][1].items)[0], 1);
    terrain_free(t);

    track_light.dynamic_lighting = 0;
    ASSERT_EQ(terrain_load(t, "@tracks/marked", terrain_path_software), 1);
    // Fetched again because terrain_free released the array the earlier pointer led into. On the
    // software path a decal has pixels in memory and no textures.
    d = grow_array_at<terrain_decal>(&t->decals, 1);
    EXPECT_NE(d->pixels, nullptr);
    EXPECT_EQ(d->colour_texture, 0);
    EXPECT_EQ(d->specular_texture, 0);
}

TEST_F(TerrainLoadGl, FailuresLeaveTheRecordEmpty)
{
    terrain* t = terrain_current;
    // Each case spoils one file of an otherwise complete track. The 3 x 3 shading picture carries
    // its full 27 bytes, so its dimensions are the sole thing wrong with it.
    struct {
        const char* file;      // written over the minimal track's file
        std::string bytes;     // empty: the file is removed
        std::string message;   // last console line; "%s" is the folder
    } cases[] = {
        {"terrain.hf", "6 2 0 1\n:", "Error reading heights"},
        {"terrain.hf", "", "Can't open '%s/terrain.hf'"},
        {"shadingx2.ppm", "P6\n3 3\n255\n" + std::string(27, 'x'), "Bad shading dimensions (3x3)"},
        // The wrong size is reported in the log only.
        {"shadows.pgm", fixtures::pnm_fill("P5", 9, 9, 1, 0), "Terrain texture rendering with CopyTexSubImage"},
        {"shadows.pgm", "P5 oops", "Error reading shadows"},
        {"tileinfo", "texture a.png\n", "No tile types in '%s/tileinfo'"},
        {"tilemap", "", "Can't open '%s/tilemap'"},
    };
    int number = 0;
    for (const auto& c : cases) {
        // A new folder for each case keeps the damage from one out of the next.
        std::string name = "tracks/broken" + std::to_string(number++);
        std::string dir = home_track(name);
        fixtures::write_minimal_track(dir);
        if (c.bytes.empty()) unlink((dir + "/" + c.file).c_str());
        else testutil::write_file(dir + "/" + c.file, c.bytes);
        // A terrain loaded before is released by the failed load too.
        ASSERT_EQ(terrain_load(t, default_track, terrain_path_copy), 1);
        std::string folder = "@" + name;
        EXPECT_EQ(terrain_load(t, folder.c_str(), terrain_path_copy), 0) << c.file;
        expect_empty(t);
        std::string message = c.message;
        size_t at = message.find("%s");
        // Messages quote the folder as it was passed, with its "@", not the path it was found at.
        if (at != std::string::npos) message.replace(at, 2, folder);
        EXPECT_EQ(console_lines().back(), message) << c.file;
    }
}

TEST_F(TerrainLoadGl, TheSavedDefaultTrackLoadsBackTheSame)
{
    terrain* t = terrain_current;
    ASSERT_EQ(terrain_load(t, default_track, terrain_path_software), 1);
    const int S = t->samples, N = 1 << t->size_log2;
    // Copies, because terrain_free below releases the arrays they are compared with later.
    std::vector<float> heights(t->heights, t->heights + (size_t)S * S);
    std::vector<uint8_t> shading(t->shading, t->shading + (size_t)S * S * 3);
    std::vector<uint8_t> tilemap(t->tilemap, t->tilemap + (size_t)N * N);
    std::vector<float> friction(&t->friction_coef[0][0], &t->friction_coef[0][0] + 256 * 8);
    std::vector<int> codes(t->tile_codes, t->tile_codes + 256);
    // Saving takes the name without "@" and writes to Corvale/ridevazava in the home folder, where
    // the second load of "@ridevazava" finds it.
    track_folder = "ridevazava";
    ASSERT_EQ(terrain_save(t, track_folder), 1);
    // The saved header holds the range of the heights themselves.
    const float lo = t->min_height, hi = t->max_height;
    EXPECT_EQ(lo, *std::min_element(heights.begin(), heights.end()));
    EXPECT_EQ(hi, *std::max_element(heights.begin(), heights.end()));
    terrain_free(t);
    // The home folder's copy comes before the archive's files.
    EXPECT_TRUE(testutil::file_exists(home / "Corvale/ridevazava/terrain.png"));
    ASSERT_EQ(terrain_load(t, default_track, terrain_path_software), 1);
    EXPECT_NEAR(t->min_height, lo, 1e-5);
    EXPECT_NEAR(t->max_height, hi, 1e-5);
    // Heights are stored in 16 bits, so one step is (hi - lo) / 65535 and rounding is off by half
    // a step at most. A range of 100 feet gives about 0.0008; the added 1e-5 covers float
    // rounding.
    const float tolerance = (hi - lo) / (2 * 65535.0f) + 1e-5f;
    for (size_t k = 0; k < heights.size(); k++) ASSERT_NEAR(t->heights[k], heights[k], tolerance) << k;
    // Unlike the heights, the shading, tile map, friction and tile codes must come back exactly.
    // Comparing inside EXPECT_TRUE keeps the contents of these big arrays out of a failure
    // message.
    EXPECT_TRUE(std::vector<uint8_t>(t->shading, t->shading + (size_t)S * S * 3) == shading);
    EXPECT_TRUE(std::vector<uint8_t>(t->tilemap, t->tilemap + (size_t)N * N) == tilemap);
    EXPECT_TRUE(std::vector<float>(&t->friction_coef[0][0], &t->friction_coef[0][0] + 256 * 8) == friction);
    EXPECT_TRUE(std::vector<int>(t->tile_codes, t->tile_codes + 256) == codes);
}
