// Texture creation and the texture manager on a real driver (Mesa under Xvfb):
// levels read back with glGetTexImage, parameters, the cache, aliases,
// animations and the purge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/gl.h"
#include "resources/image.h"
#include "resources/tex.h"
#include "resources/util.h"
#include "shell/console.h"
#include "shell/settings.h"
#include "support/glcontext.h"
#include "support/testutil.h"
#include "tex_fixtures.h"

namespace {

// A level that the texture doesn't have keeps w and h at 0 and px empty.
struct level_image {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
};

// Reads one level back from the driver as bpp bytes per texel, 4 for RGBA and otherwise RGB. It
// leaves no 2D texture bound, so callers must bind again before their own queries.
level_image read_level(unsigned tid, int level, int bpp)
{
    level_image out;
    glBindTexture(GL_TEXTURE_2D, tid);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &out.w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &out.h);
    if (out.w > 0 && out.h > 0) {
        out.px.resize((size_t)out.w * out.h * bpp);
        // The default alignment of 4 would pad rows: a 3-texel RGB row would take 12 bytes instead
        // of 9, and the driver would write past the end of px.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, level, bpp == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, out.px.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

// Returns one integer parameter of the texture and, like read_level, ends with texture 0 bound.
GLint tex_param(unsigned tid, GLenum which)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, tid);
    glGetTexParameteriv(GL_TEXTURE_2D, which, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

// Gives each test its own folder and GL context. The manager's counters and settings are globals
// that outlive a test, so SetUp puts them back to known values.
class TexGl : public ::testing::Test {
protected:
    testutil::temp_dir dir;
    void SetUp() override
    {
        // Names starting with "@" are looked up under this folder, which is how tex_load finds
        // what the write helpers put there.
        setenv("KV_HOME", dir.path.c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
        ASSERT_TRUE(testutil::gl_context_open());
        // Needs a current context, so it has to follow gl_context_open.
        gl_init_extensions();
        tex_generation = 0;
        tex_memory_bytes = 0;
        runtime_settings.texture_detail = 0;
        runtime_settings.texture_compress = 0;
        runtime_settings.debug_level = 0;
    }
    void TearDown() override
    {
        // Asked while the context is still open. A GL error left over from any call of the test
        // fails it here.
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        testutil::gl_context_close();
    }
    std::string last_message()
    {
        // write_index is the next slot to fill, so the last message is one before it. Adding the
        // ring size first keeps the index from going negative: at write_index 0 it gives the last
        // slot.
        return message_ring.lines[(message_ring.write_index + message_ring_size - 1) % message_ring_size];
    }
    void write(const std::string& name, const std::string& bytes) { testutil::write_file(dir / name, bytes); }
    // An RGB PNG of one colour.
    void write_png(const std::string& name, int w, int h, std::vector<uint8_t> colour)
    {
        // A fatal failure leaves only this helper; the calling test goes on.
        ASSERT_EQ(img_png_write_rgb((dir / name).c_str(), texfix::solid(w, h, colour).data(), w, h), 1);
    }
};

}  // namespace

TEST_F(TexGl, CreateUploadsEveryLevelFromItsPlace)
{
    struct {
        int w, h, bpp, levels;
    } cases[] = {
        {4, 1, 3, 3},  // 4x1, 2x1, 1x1
        {3, 3, 3, 2},  // rows of 9 bytes: no row padding is assumed
        {2, 8, 4, 4},
    };
    for (const auto& c : cases) {
        // Every level carries its own tag in blue, so an upload from a wrong offset shows up as
        // wrong colours and not only as a wrong size.
        std::vector<uint8_t> chain = texfix::tagged_chain(c.w, c.h, c.bpp);
        int before = tex_memory_bytes;
        unsigned tid = tex_create_mipmapped(chain.data(), c.w, c.h, c.bpp);
        ASSERT_NE(tid, 0u);
        EXPECT_EQ(tex_memory_bytes - before, (int)chain.size());
        // Levels lie end to end in the chain without gaps. For the 4 x 1 RGB case they start at
        // bytes 0, 12 and 18, and the chain is 21 bytes long.
        size_t offset = 0;
        for (int level = 0; level < c.levels; level++) {
            level_image got = read_level(tid, level, c.bpp);
            // An empty level would compare equal to an empty slice of the chain, so a missing
            // level must stop the test here.
            ASSERT_FALSE(got.px.empty()) << c.w << "x" << c.h << " level " << level;
            EXPECT_EQ(got.px, std::vector<uint8_t>(chain.begin() + offset, chain.begin() + offset + got.px.size()))
                << c.w << "x" << c.h << " level " << level;
            offset += got.px.size();
        }
        EXPECT_EQ(offset, chain.size());
        EXPECT_EQ(read_level(tid, c.levels, c.bpp).w, 0);  // nothing beyond 1 x 1
    }
    // A 0 x 0 picture uploads nothing.
    int before = tex_memory_bytes;
    // With no texels to read the pixel pointer may be null, and the caller still gets an id.
    unsigned empty = tex_create(nullptr, 0, 0, 3, 0);
    EXPECT_NE(empty, 0u);
    EXPECT_EQ(read_level(empty, 0, 3).w, 0);
    EXPECT_EQ(tex_memory_bytes, before);
}

TEST_F(TexGl, ParametersFromFlagsAndPicture)
{
    struct {
        // Each row pairs a set of flags with the parameters it must give. levels_beyond_0 is a yes
        // or no, not a count.
        int flags;
        GLint wrap_s, wrap_t, min_filter;
        int levels_beyond_0;
    } cases[] = {
        {0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_LINEAR_MIPMAP_NEAREST, 1},
        {tex_repeat_s, GL_REPEAT, GL_CLAMP_TO_EDGE, GL_LINEAR_MIPMAP_NEAREST, 1},
        {tex_repeat_t, GL_CLAMP_TO_EDGE, GL_REPEAT, GL_LINEAR_MIPMAP_NEAREST, 1},
        {tex_repeat_s | tex_repeat_t | tex_level0_only, GL_REPEAT, GL_REPEAT, GL_LINEAR, 0},
    };
    std::vector<uint8_t> chain = texfix::tagged_chain(4, 4, 3);
    for (const auto& c : cases) {
        unsigned tid = tex_create(chain.data(), 4, 4, 3, c.flags);
        EXPECT_EQ(tex_param(tid, GL_TEXTURE_WRAP_S), c.wrap_s) << c.flags;
        EXPECT_EQ(tex_param(tid, GL_TEXTURE_WRAP_T), c.wrap_t) << c.flags;
        EXPECT_EQ(tex_param(tid, GL_TEXTURE_MIN_FILTER), c.min_filter) << c.flags;
        EXPECT_EQ(tex_param(tid, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(read_level(tid, 1, 3).w > 0, c.levels_beyond_0 == 1) << c.flags;
    }
    int before = tex_memory_bytes;
    tex_create_nomip(chain.data(), 4, 4, 3);
    // Only level 0 is counted: 48 bytes, where the full 4 x 4 chain would take (16 + 4 + 1) * 3 =
    // 63.
    EXPECT_EQ(tex_memory_bytes - before, 4 * 4 * 3);

    // Border colours: the edge's class for RGB, transparent black for RGBA.
    struct {
        // The length of the colour chooses the format, three values for RGB and four for RGBA.
        // White therefore appears twice with different results: a white border for RGB, all zeros
        // for RGBA.
        std::vector<uint8_t> colour;
        float want[4];
    } borders[] = {
        {{255, 0, 0}, {1, 0, 0, 0}},
        {{255, 255, 255}, {1, 1, 1, 0}},
        {{255, 255, 255, 255}, {0, 0, 0, 0}},
    };
    for (const auto& b : borders) {
        int bpp = (int)b.colour.size();
        std::vector<uint8_t> px = texfix::solid(2, 2, b.colour);
        px.resize(px.size() + 2 * bpp, 0);  // levels 1 and 2
        unsigned tid = tex_create_mipmapped(px.data(), 2, 2, bpp);
        float got[4];
        glBindTexture(GL_TEXTURE_2D, tid);
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, got);
        glBindTexture(GL_TEXTURE_2D, 0);
        for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(got[i], b.want[i]) << "bpp " << bpp << " channel " << i;
    }
}

TEST_F(TexGl, UploadDropsLevelsAndStretches)
{
    // 256 x 256 with two levels to drop ends at 128 x 128: the original level 1.
    std::vector<uint8_t> big = texfix::tagged_chain(256, 256, 3);
    // Dropping two levels would give 64 x 64, but dropping stops at 128, so only one level goes.
    unsigned tid = tex_upload(big.data(), 256, 256, 3, 2, 0);
    level_image top = read_level(tid, 0, 3);
    EXPECT_EQ(top.w, 128);
    EXPECT_EQ(top.h, 128);
    EXPECT_EQ(top.px[2], 40);  // blue tags level 1
    EXPECT_EQ(read_level(tid, 7, 3).w, 1);

    std::vector<uint8_t> wide = texfix::tagged_chain(256, 64, 3);
    // Three levels may be dropped, yet the full width stays: only one side of 256 x 64 is above
    // 128.
    EXPECT_EQ(read_level(tex_upload(wide.data(), 256, 64, 3, 3, 0), 0, 3).w, 256);

    // 100 x 50 is stretched to 128 x 64; its corner texel is the original's corner.
    std::vector<uint8_t> odd = texfix::position_level(100, 50, 4);
    // The buffer must have room for the whole chain before the mip builder fills in the levels
    // after level 0.
    odd.resize(img_chain_bytes(100, 50, 4));
    img_build_mips_rgba(odd.data(), 100, 50);
    level_image stretched = read_level(tex_upload(odd.data(), 100, 50, 4, 0, 0), 0, 4);
    ASSERT_EQ(stretched.w, 128);
    ASSERT_EQ(stretched.h, 64);
    // The last texel, x 127 and y 63. Its source is texel (99, 49) of the original, which
    // position_level tagged with red 99, green 49 and alpha 200.
    const uint8_t* corner = &stretched.px[((size_t)63 * 128 + 127) * 4];
    EXPECT_EQ(corner[0], 99);
    EXPECT_EQ(corner[1], 49);
    EXPECT_EQ(corner[3], 200);

    // A picture with a zero side gives id 0 here, unlike tex_create with 0 x 0, which returns a
    // real id.
    EXPECT_EQ(tex_upload(odd.data(), 0, 50, 4, 0, 0), 0u);
}

TEST_F(TexGl, CacheByNameAndGeneration)
{
    write("a.ppm", texfix::ppm(4, 4, texfix::solid(4, 4, {9, 8, 7})));
    tex_generation = 1;
    unsigned tid = tex_load("@a.ppm");
    ASSERT_NE(tid, 0u);
    int bytes = tex_memory_bytes;
    // The file holds only level 0; the smaller levels are made on loading and counted too, 21
    // texels of 3 bytes or 63 in all.
    EXPECT_EQ(bytes, (16 + 4 + 1) * 3);
    EXPECT_STREQ(tex_name(tid), "@a.ppm");
    // The text comes from a side file named like the picture plus ".info". There is none here, so
    // the result is null.
    EXPECT_EQ(tex_text(tid), nullptr);
    // The same path, with "!", or in other letter case: the same texture, no new memory.
    EXPECT_EQ(tex_load("@a.ppm"), tid);
    EXPECT_EQ(tex_load("!@a.ppm"), tid);
    EXPECT_EQ(tex_memory_bytes, bytes);
    EXPECT_EQ(tex_load("@A.PPM"), tid);
    // A wrong letter case is not an error: the cached texture is returned and the warning names
    // the path as it was asked for.
    EXPECT_EQ(last_message(), "Warning: case mismatch on '@A.PPM'");
    // A later generation counts the texture's memory again, once.
    tex_generation = 2;
    EXPECT_EQ(tex_load("@a.ppm"), tid);
    // The second load in generation 2 must add nothing. The total goes from 63 to 126 with the
    // first one and stays there.
    EXPECT_EQ(tex_load("@a.ppm"), tid);
    EXPECT_EQ(tex_memory_bytes, 2 * bytes);

    // Formats by magic, whatever the file is called; sizes not a power of two warn.
    write("q.png", texfix::predictive(2, 2, 4, texfix::solid(2, 2, {1, 2, 3, 4})));
    unsigned q = tex_load("@q.png");
    ASSERT_NE(q, 0u);
    level_image level0 = read_level(q, 0, 4);
    EXPECT_EQ(level0.px, texfix::solid(2, 2, {1, 2, 3, 4}));
    write("odd.ppm", texfix::ppm(3, 2, texfix::solid(3, 2, {5, 5, 5})));
    unsigned odd = tex_load("@odd.ppm");
    // The width 3 is stretched to 4, the next power of two.
    EXPECT_EQ(read_level(odd, 0, 3).w, 4);
    EXPECT_EQ(last_message(), "Warning: Non power of 2 texture '@odd.ppm'");

    // Missing or unreadable: 0, the missing file reported only when debugging.
    write("junk", "not a picture at all");
    EXPECT_EQ(tex_load("@junk"), 0u);
    std::string before = last_message();
    EXPECT_EQ(tex_load("@missing.ppm"), 0u);
    // An unchanged last message shows that the missing file was passed over in silence at debug
    // level 0.
    EXPECT_EQ(last_message(), before);
    runtime_settings.debug_level = 1;
    EXPECT_EQ(tex_load("@missing.ppm"), 0u);
    EXPECT_EQ(last_message(), "Can't open texture \"@missing.ppm\"");
}

TEST_F(TexGl, RepeatNamesAndCompression)
{
    write("grass-repeat.ppm", texfix::ppm(2, 2, texfix::solid(2, 2, {0, 128, 0})));
    write("rail-hrepeat.ppm", texfix::ppm(2, 2, texfix::solid(2, 2, {0, 128, 0})));
    // The file name alone sets the wrapping: "-repeat" repeats in both directions, "-hrepeat" only
    // along S.
    unsigned both = tex_load("@grass-repeat.ppm");
    unsigned s_only = tex_load("@rail-hrepeat.ppm");
    EXPECT_EQ(tex_param(both, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(tex_param(both, GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(tex_param(s_only, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(tex_param(s_only, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);

    // "[compress]" in the side file asks; the setting decides.
    struct {
        // 0 stores plain pixels even when the side file asks, 1 compresses only on request, 2
        // compresses without being asked.
        int setting;
        bool token;
        GLint want_compressed;
    } cases[] = {{0, true, 0}, {1, false, 0}, {1, true, 1}, {2, false, 1}};
    int n = 0;
    for (const auto& c : cases) {
        // Each row needs a new name, or the cache would return the texture made under an earlier
        // setting.
        std::string name = "c" + std::to_string(n++) + ".png";
        write_png(name, 8, 8, {200, 100, 50});
        // The side file has to exist before the load, which reads it together with the picture.
        if (c.token) write(name + ".info", "[compress]\n");
        runtime_settings.texture_compress = c.setting;
        int before = tex_memory_bytes;
        unsigned tid = tex_load(("@" + name).c_str());
        ASSERT_NE(tid, 0u);
        if (c.token) {
            EXPECT_STREQ(tex_text(tid), "[compress]\n");
        }
        GLint internal = 0;
        glBindTexture(GL_TEXTURE_2D, tid);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        glBindTexture(GL_TEXTURE_2D, 0);
        // Asked to compress, the driver gets a compressed internal format.
        bool plain = internal == GL_RGB || internal == GL_RGB8;
        EXPECT_EQ(plain ? 0 : 1, c.want_compressed) << "setting " << c.setting << " token " << c.token;
        // The memory counted is what the driver stored.
        int plain_bytes = (int)texfix::chain_pixels(8, 8) * 3;
        // The 8 x 8 chain has 64 + 16 + 4 + 1 = 85 texels, 255 bytes plain. The compressed size
        // depends on the driver, so the test asks only for less.
        if (c.want_compressed) EXPECT_LT(tex_memory_bytes - before, plain_bytes);
        else EXPECT_EQ(tex_memory_bytes - before, plain_bytes);
    }
}

TEST_F(TexGl, PurgeKeepsGenerationZero)
{
    for (const char* name : {"start.ppm", "old.ppm", "kept.ppm"})
        write(name, texfix::ppm(2, 2, texfix::solid(2, 2, {1, 1, 1})));
    // SetUp left the generation at 0, which marks this texture as one to keep for good.
    unsigned start = tex_load("@start.ppm");
    tex_generation = 1;
    unsigned old = tex_load("@old.ppm");
    unsigned kept = tex_load("@kept.ppm");
    tex_generation = 2;
    // Loading a cached texture again moves it to the current generation. That saves "kept" from
    // the purge below, while "old" stays at 1.
    EXPECT_EQ(tex_load("@kept.ppm"), kept);
    runtime_settings.debug_level = 1;
    tex_purge();
    EXPECT_EQ(last_message(), "deleting tid " + std::to_string(old) + " (@old.ppm)");
    // Asks the driver itself, so a purge that only forgot its own entry would fail.
    EXPECT_FALSE(glIsTexture(old));
    EXPECT_EQ(tex_name(old), nullptr);
    EXPECT_TRUE(glIsTexture(kept));
    EXPECT_TRUE(glIsTexture(start));
    tex_generation = 7;
    tex_purge();
    EXPECT_TRUE(glIsTexture(start));
    EXPECT_STREQ(tex_name(start), "@start.ppm");
    // Last loaded in generation 2, so the purge at 7 takes it, although it survived the one
    // before.
    EXPECT_FALSE(glIsTexture(kept));
    // Loaded again after the purge: a new texture.
    EXPECT_NE(tex_load("@kept.ppm"), 0u);
}

TEST_F(TexGl, LinksEndOnWhite)
{
    // The folder must exist before the picture can be written into it.
    ASSERT_EQ(system(("mkdir -p " + (dir / "colors")).c_str()), 0);
    write_png("colors/white.png", 2, 2, {255, 255, 255});
    write("real.ppm", texfix::ppm(2, 2, texfix::solid(2, 2, {3, 4, 5})));
    write("self", "LINK @self");
    // Together with the next file this makes a loop of two links, so a check for a link naming
    // itself would not be enough.
    write("a", "LINK\n@b\n");
    write("b", "LINK @a");
    // Blanks, tabs and newlines around the target must not become part of the name.
    write("alias", "LINK \n\t @real.ppm \n\n");

    // A link loop must end, and it ends on the white picture, cached under that picture's own
    // name.
    unsigned white = tex_load("@self");
    ASSERT_NE(white, 0u);
    EXPECT_STREQ(tex_name(white), "@colors/white.png");
    EXPECT_EQ(read_level(white, 0, 3).px, texfix::solid(2, 2, {255, 255, 255}));
    EXPECT_EQ(tex_load("@a"), white);
    EXPECT_EQ(tex_load("@b"), white);
    EXPECT_EQ(tex_load("@self"), white);

    // A good alias leads to its target's texture and gets no entry of its own.
    unsigned real = tex_load("@alias");
    ASSERT_NE(real, 0u);
    EXPECT_NE(real, white);
    EXPECT_STREQ(tex_name(real), "@real.ppm");
    EXPECT_EQ(tex_load("@real.ppm"), real);
    EXPECT_EQ(tex_load("@alias"), real);
}

TEST_F(TexGl, AnimationPlaysEveryLevel)
{
    // Three 64 x 16 frames of one colour each; the chain goes down to 2 x 1 and 1 x 1.
    const std::vector<uint8_t> colours[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    // The header gives 4 steps, 3 images and a time of 16 per step, and the second line the image
    // shown at each step. Image 1 is used twice, so steps and images are not the same thing.
    std::string seq = "ANIM1 4 3 16 1\n0 1 2 1\n";
    for (const auto& c : colours) seq += texfix::predictive(64, 16, 4, texfix::solid(64, 16, c));
    write("flag.seq", seq);
    unsigned tid = tex_load("@flag.seq");
    ASSERT_NE(tid, 0u);
    // One chain is counted, not three: 1367 texels of 4 bytes, or 5468, however many images the
    // animation has.
    EXPECT_EQ(tex_memory_bytes, (int)texfix::chain_pixels(64, 16) * 4);
    auto shows = [&](int frame) {
        // Level 0 and the two smallest, 2 x 1 and 1 x 1. A frame change that replaced only the top
        // level would leave old colours in the others.
        for (int level : {0, 5, 6}) {
            level_image got = read_level(tid, level, 4);
            ASSERT_GT(got.w, 0) << level;
            EXPECT_EQ(got.px, texfix::solid(got.w, got.h, colours[frame])) << "level " << level << " frame " << frame;
        }
    };
    shows(0);
    EXPECT_EQ(tex_anim_start(tid, 100), tid);
    // Time runs from the 100 given at the start: 116 is one step of 16 on, 132 two.
    tex_animate(116);
    shows(1);
    tex_animate(132);
    shows(2);
    tex_anim_pause(tid);
    // Unpaused, this would be step 3, which shows image 1. The paused texture must stay on image
    // 2.
    tex_animate(148);
    shows(2);
    // A new start begins at step 0 and not where the pause left off. From step 2, four steps on
    // would come back to image 2 instead of image 0.
    tex_anim_start(tid, 200);
    tex_animate(264);  // four steps on: the sequence wrapped to its start
    shows(0);
    // A time before the start must not lead to a negative step; the picture stays as it is.
    tex_animate(-5);
    shows(0);

    // The animation goes with its texture.
    tex_generation = 1;
    runtime_settings.debug_level = 1;
    tex_purge();
    EXPECT_TRUE(glIsTexture(tid));
    tex_generation = 0;
    tex_purge();  // generation 0 stays
    EXPECT_TRUE(glIsTexture(tid));
}

TEST_F(TexGl, BrokenAnimationsAreRefused)
{
    auto q7 = [](int w, int h) { return texfix::predictive(w, h, 4, texfix::solid(w, h, {1, 2, 3, 4})); };
    // The depth case needs this file to exist, or it would fail for a missing picture instead of
    // for 3 channels after 4.
    write_png("rgb.png", 4, 4, {1, 2, 3});
    struct {
        const char* name;
        std::string bytes;
        const char* message;  // null: refused without a message
    } cases[] = {
        {"size", "ANIM1 2 2 8 1 0 1 " + q7(4, 4) + q7(8, 4), "Width/height mismatch reading .seq"},
        {"depth", "ANIM1 2 2 8 1 0 1 " + q7(4, 4) + "PNG @rgb.png\n", "Depth mismatch reading .seq"},
        {"time", "ANIM1 1 1 0 1 0 " + q7(4, 4), "Bad frame time 0 reading .seq"},
        {"index", "ANIM1 2 2 8 1 0 2 " + q7(4, 4) + q7(4, 4), "Bad image index 2 at step 1 reading .seq"},
        {"negative", "ANIM1 1 1 8 1 -1 " + q7(4, 4), "Bad image index -1 at step 0 reading .seq"},
        {"nopng", "ANIM1 1 1 8 1 0 PNG @nothing.png\n", "Can't read @nothing.png"},
        {"eof", "ANIM1 1 1 8 1 0 PNG", "EOF while reading .seq"},
        {"token", "ANIM1 2 2 8 1 0 1 " + q7(4, 4) + "GIF x\n", "Error reading .seq frame 1"},
        {"short", "ANIM1 3 1 8 1 0 0", nullptr},
        {"counts", "ANIM1 0 1 8 1 ", nullptr},
        {"header", "ANIM1 1 1", nullptr},
        {"huge", "ANIM1 2147483647 2147483647 8 1 0 0 0", nullptr},
    };
    for (const auto& c : cases) {
        write(c.name, c.bytes);
        // Puts a known line last in the ring. After a silent refusal it is still there, and a
        // stale message from the row before can't pass for a new one.
        console_message("-");
        // The row with two counts of 2147483647 has to be refused as well: their product doesn't
        // fit an int, and the file holds nowhere near that many entries.
        EXPECT_EQ(tex_load(("@" + std::string(c.name)).c_str()), 0u) << c.name;
        EXPECT_EQ(last_message(), c.message ? c.message : "-") << c.name;
    }
    // Refused files may have read good frames first, but none of them may leave memory counted.
    EXPECT_EQ(tex_memory_bytes, 0);

    // PNG frames of one depth are fine.
    write("pngs", "ANIM1 2 2 8 0 1 0 PNG @rgb.png\nPNG   @rgb.png  \n");
    unsigned tid = tex_load("@pngs");
    ASSERT_NE(tid, 0u);
    EXPECT_EQ(read_level(tid, 0, 3).px, texfix::solid(4, 4, {1, 2, 3}));
}

TEST_F(TexGl, AliasFallbackComesFromTheDefaultData)
{
    // The generated data folder (its archive) and a looping alias in the home folder.
    setenv("KV_HOME", CORVALE_BINARY_DIR "/data", 1);
    ASSERT_EQ(system(("mkdir -p " + (dir / "home/Corvale")).c_str()), 0);
    // SetUp made dir/home the data home, so this alias is found there while KV_HOME points
    // elsewhere.
    write("home/Corvale/loop", "LINK @loop");
    unsigned tid = tex_load("@loop");
    ASSERT_NE(tid, 0u);
    // The test's own folder has no colors/white.png, so the picture can come only from the
    // generated data.
    EXPECT_STREQ(tex_name(tid), "@colors/white.png");
    level_image top = read_level(tid, 0, 3);
    // The size of the shipped picture is not fixed here, so the expected pixels are built from
    // what was read; without this check an empty level would match an empty picture.
    ASSERT_GT(top.w, 0);
    EXPECT_EQ(top.px, texfix::solid(top.w, top.h, {255, 255, 255}));
}

TEST_F(TexGl, LowestAlphaOverWhatIsSampled)
{
    // A 4 x 4 RGBA chain, opaque but for one texel of the given level.
    auto chain = [](int level_with_hole, uint8_t alpha) {
        std::vector<uint8_t> c = texfix::tagged_chain(4, 4, 4);
        size_t offset = 0;
        // Adds up the sizes of the levels before the wanted one. For level 2 that is 64 + 16 = 80
        // bytes, and the alpha of its first texel is byte 83. Level -1 leaves the chain opaque.
        for (int level = 0, side = 4; level < level_with_hole; level++, side /= 2) offset += (size_t)side * side * 4;
        if (level_with_hole >= 0) c[offset + 3] = alpha;
        return c;
    };
    // SetUp's 0 stores plain pixels even when compression is asked for, so the tex_compress rows
    // need a higher setting.
    runtime_settings.texture_compress = 2;
    const struct {
        const char* name;
        std::vector<uint8_t> chain;
        // `lowest` is the expected answer. Opaque RGBA gives 0 once compressed, so 0 does not
        // prove that a clear texel exists. With level 0 alone, the alpha 100 in the last level is
        // never sampled and the answer is 255.
        int bpp, flags, lowest;
    } cases[] = {
        {"RGB", texfix::tagged_chain(4, 4, 3), 3, 0, 255},
        {"opaque RGBA", chain(-1, 0), 4, 0, 255},
        {"a clear texel in level 0", chain(0, 0), 4, 0, 0},
        {"a texel of alpha 100 in the last level", chain(2, 100), 4, 0, 100},
        {"the same with level 0 alone", chain(2, 100), 4, tex_level0_only, 255},
        {"compressed RGBA", chain(-1, 0), 4, tex_compress, 0},
        {"compressed RGB", texfix::tagged_chain(4, 4, 3), 3, tex_compress, 255},
    };
    for (const auto& c : cases) {
        const unsigned tid = tex_create(c.chain.data(), 4, 4, c.bpp, c.flags);
        ASSERT_NE(tid, 0u);
        EXPECT_EQ(tex_lowest_alpha(tid), c.lowest) << c.name;
    }
    GLuint other = 0;
    glGenTextures(1, &other);
    // An unknown id gets the same answer as a texture with a fully clear texel.
    EXPECT_EQ(tex_lowest_alpha(other + 1000), 0) << "an id not made here";
    glDeleteTextures(1, &other);

    // An animation counts every frame it can show.
    std::string seq = "ANIM1 2 2 16 1\n0 1\n";
    seq += texfix::predictive(8, 8, 4, texfix::solid(8, 8, {255, 0, 0, 255}));
    seq += texfix::predictive(8, 8, 4, texfix::solid(8, 8, {0, 255, 0, 40}));
    write("blink.seq", seq);
    const unsigned blink = tex_load("@blink.seq");
    ASSERT_NE(blink, 0u);
    // Asked right after loading, before the animation was started. The opaque first image alone
    // would give 255; the 40 comes from the second.
    EXPECT_EQ(tex_lowest_alpha(blink), 40);
}
