// Whole ground textures composed in software on a real driver (Mesa under
// Xvfb): tiles, decals and shading against the plainly written reference on
// both paths, and every uploaded level read back against scratch.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "compose_reference.h"
#include "resources/mathlib.h"
#include "resources/tex.h"
#include "shell/level.h"
#include "shell/settings.h"
#include "support/glcontext.h"
#include "support/terrain_fixture.h"
#include "support/testutil.h"
#include "terrain/compose_sw.h"
#include "terrain/decal.h"
#include "terrain/terrain.h"

namespace {

// Composes blocks of a small random terrain and checks the pixels left in the terrain's scratch
// buffer and in the GL texture. The fixture builds the terrain and a texture filled with 0x55; its
// compose helper picks the path through the global mmx_available (0 plain, 1 packed) and returns a
// copy of level 0. Tests add the decals they need and compare with ref::compose, or with a second
// run whose decal list is hidden. The last test works without the fixture, on a loaded track.
constexpr int T = 128;

class ComposeGl : public ::testing::Test {
protected:
    terrain* t = nullptr;
    GLuint texture = 0;
    // The fixed seed makes failures repeatable. Pictures, tile map, shading and decals draw from
    // it in turn, so an extra draw changes all the data after it.
    std::mt19937 rng{3};
    // The terrain holds raw pointers into these vectors. Growing the outer vector moves the inner
    // ones without moving their pixels, so the pointers stay valid.
    std::vector<std::vector<uint8_t>> images;  // tile and decal pictures, kept alive

    void SetUp() override
    {

        level_connect();
        ASSERT_TRUE(testutil::gl_context_open());
        runtime_settings.ground_mipmaps = 1;
        mmx_available = 0;
        // 128 tiles of 2 ft cells: a tile is 4 ft, the map 512 ft.
        t = testutil::make_terrain(7, 2.0f, [](int, int) { return 0.0f; });
        t->render_path = terrain_path_software;
        t->texture_size = T;
        // Tile types: square, oblong, large, and one without a picture.
        add_tile(0, 16, 16);
        add_tile(1, 32, 8);
        add_tile(2, 128, 128);
        // The random tile map below also uses this type, so blocks mix black tiles with painted
        // ones.
        t->tile_pixels[3] = nullptr;
        t->tile_count = 4;
        const int N = 1 << t->size_log2;
        for (int i = 0; i < N * N; i++) t->tilemap[i] = (uint8_t)(rng() % 4);
        for (int i = 0; i < t->samples * t->samples * 3; i++) t->shading[i] = (uint8_t)(rng() & 255);

        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        const std::vector<uint8_t> fill((size_t)T * T * 3, 0x55);
        // Rows are tightly packed. At the default alignment of 4, the 6-byte and 3-byte rows of
        // the two smallest levels would be read as padded.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (int level = 0, size = T; size >= 1; level++, size /= 2)
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, fill.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    void TearDown() override
    {
        // Needs the context, so it comes before the close; the error check after it covers the GL
        // calls of the whole test.
        glDeleteTextures(1, &texture);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        terrain_free(t);
        mmx_available = 0;
        testutil::gl_context_close();
    }

    void add_tile(int type, int w, int h)
    {
        images.push_back(ref::random_chain(rng, w, h));
        t->tile_pixels[type] = images.back().data();
        t->tile_width[type] = w;
        t->tile_height[type] = h;
    }

    void add_decal(float x, float z, float angle, float size, float aspect, int w, int h, std::vector<int> alphas)
    {
        // Done for the first decal only, so tests that add none compose a terrain whose decal
        // lists were never set up here.
        if (!t->decals.items) {
            grow_array_init(&t->decals, (int)sizeof(terrain_decal), 16);
            grow_array_init(&t->decal_query[0], (int)sizeof(int), 16);
            grow_array_init(&t->decal_query[1], (int)sizeof(int), 16);
            for (auto& row : t->decal_bins)
                for (grow_array& bin : row) grow_array_init(&bin, (int)sizeof(int), 16);
        }
        images.push_back(ref::random_chain(rng, w, h, alphas));
        terrain_decal d{};
        d.pixels = images.back().data();
        d.image_width = w;
        d.image_height = h;
        d.x = x;
        d.z = z;
        d.angle = angle;
        d.size = size;
        d.aspect = aspect;
        d.sin_angle = std::sin(angle);
        d.cos_angle = std::cos(angle);
        grow_array_append(&t->decals, &d);
        // Takes the index of the decal just appended, so the append has to come first.
        terrain_decal_add(t, t->decals.count - 1);
    }

    std::vector<uint8_t> read_level(int level, int size)
    {
        std::vector<uint8_t> out((size_t)size * size * 3);
        glBindTexture(GL_TEXTURE_2D, texture);
        // Without this the driver would pad the rows of the smallest levels and write past the end
        // of out. The size must be T >> level for the same reason.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, out.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return out;
    }

    std::vector<uint8_t> compose(int tx, int tz, int n, int mmx)
    {
        mmx_available = mmx;
        terrain_sw_compose(t, (int)texture, tx, tz, n);
        mmx_available = 0;
        // A copy, because the next composition overwrites scratch.
        return std::vector<uint8_t>(t->scratch, t->scratch + (size_t)T * T * 3);
    }

    // Every level of the texture equals the chain built in scratch.
    void expect_uploaded_chain()
    {
        // Scratch holds the levels back to back at three bytes a texel: level 0 at 0, level 1 at
        // 49152, level 2 at 61440.
        size_t at = 0;
        for (int level = 0, size = T; size >= 1; level++, size /= 2) {
            const size_t bytes = (size_t)size * size * 3;
            const std::vector<uint8_t> in_scratch(t->scratch + at, t->scratch + at + bytes);
            EXPECT_EQ(read_level(level, size), in_scratch) << "level " << level;
            at += bytes;
        }
    }
};

// The blocks composed: (tx, tz, n) of window levels 0, 2 and 3 and two blocks.
const int blocks[][3] = {{5, 9, 1}, {4, 8, 4}, {8, 8, 8}, {0, 64, 64}, {64, 0, 64}};

}  // namespace

TEST_F(ComposeGl, EachPathMatchesItsOwnFormulasAndEveryLevelReadsBackAsScratch)
{
    // Magnified decals over the small textures, turned and axis-aligned, with
    // alpha 0, 255 and between; minified ones over the blocks, one across the
    // map's edge; a stack of overlapping decals.
    add_decal(22.0f, 38.0f, 0.5f, 3.0f, 1.0f, 8, 8, {0, 255});
    add_decal(28.0f, 44.0f, 0.0f, 4.0f, 0.5f, 8, 16, {0, 255, 100, 30});
    // The only decal here that reaches block (8, 8, 8), which starts at 32 ft: one corner lands
    // near x 32.7, z 43. Its alphas contain no 0, so that sliver is sure to paint. Moving or
    // shrinking it would break the check that each block shows a decal.
    add_decal(24.0f, 36.0f, 2.0f, 10.0f, 2.0f, 16, 8, {255, 128});
    add_decal(100.0f, 300.0f, 2.5f, 40.0f, 1.0f, 64, 64, {0, 255, 77});
    add_decal(-5.0f, 400.0f, -0.4f, 60.0f, 0.3f, 128, 32, {0, 255});
    add_decal(300.0f, 100.0f, pi_f / 2, 80.0f, 1.5f, 32, 32, {255, 10});
    add_decal(310.0f, 90.0f, 0.1f, 30.0f, 1.0f, 16, 16, {0, 255});
    // Random shading, then uniform half and full light.
    for (int light : {-1, 128, 255}) {
        // The -1 pass must come first: it uses the fixture's random shading, which the later
        // passes overwrite.
        if (light >= 0) memset(t->shading, light, (size_t)t->samples * t->samples * 3);
        for (int mmx = 0; mmx <= 1; mmx++)
            for (const auto& b : blocks) {
                const std::vector<uint8_t> got = compose(b[0], b[1], b[2], mmx);
                ASSERT_EQ(got, ref::compose(t, b[0], b[1], b[2], mmx == 1))
                    << b[0] << "," << b[1] << " n " << b[2] << " mmx " << mmx << " light " << light;
                // Every block shows some decal.
                void* decals = t->decals.items;
                // Hides the decals from the reference. The check that follows is an EXPECT, which
                // carries on after a failure, so the list is put back either way.
                t->decals.items = nullptr;
                EXPECT_NE(got, ref::compose(t, b[0], b[1], b[2], mmx == 1)) << b[0] << "," << b[1];
                t->decals.items = decals;
                // The mip chain in scratch, and on the driver.
                const std::vector<uint8_t> chain = ref::mip_chain(got, T);
                EXPECT_EQ(std::vector<uint8_t>(t->scratch, t->scratch + chain.size()), chain);
                expect_uploaded_chain();
                GLint bound = -1;
                glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
                EXPECT_EQ(bound, 0);
            }
    }
}

// No decals are added, so this compares tiles and shading alone. Uniform light takes the differing
// interpolation out of play; what remains is rounding, such as 200 at half light giving 200 plain
// and 201 packed.
TEST_F(ComposeGl, PathsAgreeWithinOneUnitUnderUniformShading)
{
    for (int light : {128, 255}) {
        memset(t->shading, light, (size_t)t->samples * t->samples * 3);
        for (const auto& b : blocks) {
            const std::vector<uint8_t> plain = compose(b[0], b[1], b[2], 0), packed = compose(b[0], b[1], b[2], 1);
            for (size_t i = 0; i < plain.size(); i++)
                ASSERT_LE(std::abs(plain[i] - packed[i]), 1) << "light " << light << " byte " << i;
        }
    }
}

TEST_F(ComposeGl, OneTileOfALargePictureReadsItsMiddleFourteenSixteenths)
{
    // T = 128 over one tile of a 128-texel picture at half light: column c shows
    // texel trunc(8 + 0.875 (c + 0.5)) of row trunc(8 + 0.875 (r + 0.5)).
    memset(t->shading, 128, (size_t)t->samples * t->samples * 3);
    const int N = 1 << t->size_log2;
    t->tilemap[7 + 3 * N] = 2;
    // The plain path is needed for an exact match: at light 128 it computes p * 128 * 65536 >> 23,
    // which is p itself. The scale of 0.875 is below 1, so the full-size level is read.
    const std::vector<uint8_t> got = compose(7, 3, 1, 0);
    const uint8_t* tile = t->tile_pixels[2];
    for (int r = 0; r < T; r++)
        for (int c = 0; c < T; c++) {
            const int tr = (int)(8 + 0.875 * (r + 0.5)), tc = (int)(8 + 0.875 * (c + 0.5));
            ASSERT_EQ(0, memcmp(&got[((size_t)r * T + c) * 3], tile + ((size_t)tr * 128 + tc) * 4, 3)) << r << "," << c;
        }
    EXPECT_EQ((int)(8 + 0.875 * 0.5), 8);
    // The last column lands on 119.56, so texels 0 to 7 and 120 to 127 are left out on each axis.
    EXPECT_EQ((int)(8 + 0.875 * 127.5), 119);
}

TEST_F(ComposeGl, ATileWithoutPictureStaysBlackUnderFullLight)
{
    memset(t->shading, 255, (size_t)t->samples * t->samples * 3);
    // One byte a tile, 128 x 128 of them, all set to the type without a picture.
    memset(t->tilemap, 3, (size_t)1 << (2 * t->size_log2));
    for (int mmx = 0; mmx <= 1; mmx++) {
        const std::vector<uint8_t> got = compose(8, 8, 8, mmx);
        EXPECT_EQ(got, std::vector<uint8_t>(got.size(), 0));
    }
}

TEST_F(ComposeGl, WithoutGroundMipmapsOnlyLevelZeroIsUploaded)
{
    runtime_settings.ground_mipmaps = 0;
    const std::vector<uint8_t> got = compose(4, 8, 4, 0);
    EXPECT_EQ(read_level(0, T), got);
    // Still the fixture's fill, which shows that level 1 was not written.
    EXPECT_EQ(read_level(1, T / 2), std::vector<uint8_t>((size_t)T / 2 * T / 2 * 3, 0x55));
    runtime_settings.ground_mipmaps = 1;
}

TEST_F(ComposeGl, BlocksOutsideTheMapComposeNothing)
{
    memset(t->scratch, 0x77, 16);
    // In turn: a negative start, an end at 129 of 128 tiles, an empty block, and a start just past
    // the last tile.
    for (const auto& b : {std::array<int, 3>{-1, 0, 1}, {0, 127, 2}, {0, 0, 0}, {128, 0, 1}}) {
        terrain_sw_compose(t, (int)texture, b[0], b[1], b[2]);
        EXPECT_EQ(t->scratch[0], 0x77);
    }
    EXPECT_EQ(read_level(0, T), std::vector<uint8_t>((size_t)T * T * 3, 0x55));
}

TEST_F(ComposeGl, DecalsBeyondTheFloatRangePaintNothingAndHugeOnesStayInside)
{
    const float inf = INFINITY, nan = NAN;
    add_decal(nan, nan, nan, nan, nan, 8, 8, {255});
    add_decal(inf, -inf, inf, inf, -inf, 8, 8, {255});
    add_decal(3e38f, 100, 0, 3e38f, 1, 8, 8, {255});       // off the map by most of the float range
    add_decal(20, 36, 0.5f, 0, 1, 8, 8, {255});            // no length
    // Both sides come from the compositor. The reference cannot serve here, as it converts
    // positions to integers without guarding against NaN or infinity.
    for (int mmx = 0; mmx <= 1; mmx++)
        for (const auto& b : blocks) {
            const std::vector<uint8_t> got = compose(b[0], b[1], b[2], mmx);
            void* decals = t->decals.items;
            t->decals.items = nullptr;
            EXPECT_EQ(got, compose(b[0], b[1], b[2], mmx)) << b[0] << "," << b[1];
            t->decals.items = decals;
        }
    // Huge but finite: the image spreads over the whole map; every position the
    // spans see is held inside the image (the sanitizers watch the conversions).
    add_decal(256, 256, 0.3f, 1e30f, 1, 8, 8, {255, 0, 100});
    add_decal(256, 256, 0.3f, 1e38f, 1e38f, 8, 8, {255});  // its width held at the largest float
    add_decal(-1e37f, 1e37f, 2.0f, 1e38f, 0.5f, 8, 8, {255});
    // Nothing is compared; the runs only have to finish cleanly, with the non-finite decals above
    // still in the list.
    for (int mmx = 0; mmx <= 1; mmx++)
        for (const auto& b : blocks) compose(b[0], b[1], b[2], mmx);
}

TEST(ComposeDefaultTrack, TheStartBoxAndTyreMarksShowOnTheGround)
{
    setenv("KV_HOME", CORVALE_BINARY_DIR "/data", 1);
    testutil::temp_dir home;
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    ASSERT_TRUE(testutil::gl_context_open());
    runtime_settings.ground_texture_size = 128;
    terrain* t = terrain_current;
    ASSERT_EQ(terrain_load(t, "@ridevazava", terrain_path_software), 1);
    ASSERT_NE(t->decals.items, nullptr);
    GLuint texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Only level 0 is given storage, which is why mipmaps are switched off before composing.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, T, T, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    runtime_settings.ground_mipmaps = 0;
    int seen = 0;
    for (const char* picture : {"start_box.png", "tyre_mark.png"})
        for (int i = 0; i < t->decals.count; i++) {
            const terrain_decal* d = grow_array_at<terrain_decal>(&t->decals, i);
            const std::string name = tex_image_name(d->pixels) ? tex_image_name(d->pixels) : "";
            // Matches the end of the name. The length test comes first because the subtraction
            // would wrap around for a name shorter than the picture's.
            if (name.size() < strlen(picture) || name.compare(name.size() - strlen(picture), std::string::npos, picture))
                continue;
            // The level-3 texture (8 tiles, 48 ft) around the decal's centre.
            const int tx = std::clamp((int)(d->x / t->tile_size) - 4, 0, 248), tz = std::clamp((int)(d->z / t->tile_size) - 4, 0, 248);
            terrain_sw_compose(t, (int)texture, tx, tz, 8);
            const std::vector<uint8_t> with(t->scratch, t->scratch + (size_t)T * T * 3);
            void* decals = t->decals.items;
            t->decals.items = nullptr;
            terrain_sw_compose(t, (int)texture, tx, tz, 8);
            t->decals.items = decals;
            int lighter = 0, darker = 0;
            for (size_t k = 0; k < with.size(); k++) {
                // Counts colour bytes, not pixels, so one pixel can add up to three; 300 lighter
                // bytes are at least 100 pixels. The margin of 20 leaves out faint changes.
                lighter += with[k] > t->scratch[k] + 20;
                darker += with[k] + 20 < t->scratch[k];
            }
            // Chalk lightens the dirt, rubber darkens it.
            if (!strcmp(picture, "start_box.png"))
                EXPECT_GT(lighter, 300) << i;
            else
                EXPECT_GT(darker, 100) << i;
            seen++;
        }
    // Without this the test would pass when no decal matched either picture.
    EXPECT_GE(seen, 2);
    runtime_settings.ground_mipmaps = 1;
    glDeleteTextures(1, &texture);
    terrain_free(t);
    testutil::gl_context_close();
}
