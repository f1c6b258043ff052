// The texture module's pure parts and the CPU image side, without GL: detail
// dropping, stretching, border classes, animation steps, generations, and
// pictures through tex_load_image.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resources/image.h"
#include "resources/tex.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "shell/console.h"
#include "shell/settings.h"
#include "support/testutil.h"
#include "tex_fixtures.h"

static uint8_t* copy_of(const std::vector<uint8_t>& v)
{
    uint8_t* p = static_cast<uint8_t*>(xmalloc(v.size()));
    memcpy(p, v.data(), v.size());
    return p;
}

TEST(TexPure, DropLevelsOnlyWhileBothSidesExceed128)
{
    struct {
        int w, h, drop;
        int want_w, want_h;
    } cases[] = {
        {256, 256, 2, 128, 128},  // the second drop would need 128 > 128
        {512, 512, 2, 128, 128},
        {512, 512, 9, 128, 128},
        {256, 64, 3, 256, 64},    // the short side is not above 128
        {1024, 256, 4, 512, 128},
        {512, 512, 0, 512, 512},
        {100, 50, 2, 100, 50},
    };
    for (const auto& c : cases) {
        int w = c.w, h = c.h;
        size_t offset = tex_drop_levels(&w, &h, 3, c.drop);
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h << " drop " << c.drop;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h << " drop " << c.drop;
        // The offset skips exactly the dropped levels.
        EXPECT_EQ(offset, (texfix::chain_pixels(c.w, c.h) - texfix::chain_pixels(w, h)) * 3);
    }
}

TEST(TexPure, StretchSamplesNearestAndBuildsTheChain)
{
    std::vector<uint8_t> level = texfix::position_level(100, 50, 3);
    int w = 0, h = 0;
    uint8_t* chain = tex_stretch(level.data(), 100, 50, 3, &w, &h);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 64);
    auto texel = [&](int x, int y) { return chain + ((size_t)y * 128 + x) * 3; };
    EXPECT_EQ(texel(127, 63)[0], 99);
    EXPECT_EQ(texel(127, 63)[1], 49);
    EXPECT_EQ(texel(0, 0)[0], 0);
    EXPECT_EQ(texel(64, 32)[0], 50);  // 64 * 100 / 128
    EXPECT_EQ(texel(64, 32)[1], 25);
    // The last level (1 x 1) lies at the end of a full chain of 128 x 64.
    size_t last = (texfix::chain_pixels(128, 64) - 1) * 3;
    std::vector<uint8_t> want(chain, chain + img_chain_bytes(128, 64, 3));
    img_build_mips_rgb(want.data(), 128, 64);
    EXPECT_EQ(memcmp(chain + last, want.data() + last, 3), 0);
    free(chain);

    EXPECT_EQ(tex_stretch(level.data(), 0, 50, 3, &w, &h), nullptr);
}

TEST(TexPure, BorderClassOfTheEdge)
{
    struct {
        const char* what;
        int w, h;
        std::vector<uint8_t> px;
        int want[3];
    } cases[] = {
        {"red edge", 4, 4, texfix::solid(4, 4, {255, 0, 0}), {7, 0, 0}},
        {"white edge", 3, 2, texfix::solid(3, 2, {255, 255, 255}), {7, 7, 7}},
        {"classes round down", 2, 2, texfix::solid(2, 2, {36, 37, 254}), {0, 1, 6}},
        // red and blue tie at 3 texels each: red's class comes first.
        {"tie goes to the first class", 2, 1, {255, 0, 0, 0, 0, 255}, {7, 0, 0}},
    };
    for (const auto& c : cases) {
        int got[3];
        tex_border_class(c.px.data(), c.w, c.h, got);
        EXPECT_EQ(got[0], c.want[0]) << c.what;
        EXPECT_EQ(got[1], c.want[1]) << c.what;
        EXPECT_EQ(got[2], c.want[2]) << c.what;
    }
    // The inside does not count, however much of it there is.
    std::vector<uint8_t> framed = texfix::solid(5, 5, {0, 255, 0});
    for (int i = 0; i < 25; i++)
        if (i % 5 == 0 || i % 5 == 4 || i < 5 || i >= 20) memset(&framed[i * 3], 0, 3);
    int got[3];
    tex_border_class(framed.data(), 5, 5, got);
    EXPECT_EQ(got[1], 0);
}

TEST(TexPure, AnimationSteps)
{
    // Sequence 0 1 2 1, 16 ticks a step, started at tick 100.
    const int sequence[4] = {0, 1, 2, 1};
    struct {
        int tick, loop, want_image;
    } cases[] = {
        {90, 1, 0},   // before the start: the first step
        {100, 1, 0}, {115, 1, 0}, {116, 1, 1}, {132, 1, 2}, {148, 1, 1}, {164, 1, 0}, {180, 1, 1},
        {147, 0, 2}, {148, 0, 1}, {500, 0, 1},  // without looping it stays on the last step
    };
    for (const auto& c : cases)
        EXPECT_EQ(sequence[tex_anim_step(c.tick, 100, 16, 4, c.loop)], c.want_image) << c.tick << " loop " << c.loop;
    // Ticks far apart do not overflow.
    EXPECT_EQ(tex_anim_step(INT_MAX, INT_MIN, 16, 4, 0), 3);
    EXPECT_EQ(tex_anim_step(INT_MAX, INT_MIN, 1, 4, 1), 3);  // 2^32 - 1 steps
}

TEST(TexPure, StaleGenerations)
{
    tex_generation = 0;
    EXPECT_FALSE(tex_is_stale(0));
    tex_generation = 3;
    EXPECT_FALSE(tex_is_stale(0));  // loaded at start-up: kept for good
    EXPECT_FALSE(tex_is_stale(3));
    EXPECT_TRUE(tex_is_stale(2));
    EXPECT_TRUE(tex_is_stale(1));
}

TEST(TexPure, ReduceImage)
{
    // A power-of-two picture with nothing to drop comes back as it is.
    uint8_t* chain = copy_of(texfix::tagged_chain(64, 32, 4));
    int w = 64, h = 32;
    EXPECT_EQ(tex_reduce_image(chain, &w, &h, 4, 2), chain);
    EXPECT_EQ(w, 64);
    free(chain);

    // Dropped levels: a copy of the rest, exactly its size.
    std::vector<uint8_t> big = texfix::tagged_chain(256, 256, 3);
    chain = copy_of(big);
    w = h = 256;
    uint8_t* reduced = tex_reduce_image(chain, &w, &h, 3, 3);
    ASSERT_NE(reduced, nullptr);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 128);
    size_t skipped = (size_t)256 * 256 * 3;
    EXPECT_EQ(memcmp(reduced, big.data() + skipped, big.size() - skipped), 0);
    free(reduced);

    // Levels are dropped first, then what remains is stretched: 300 x 200 drops
    // once to 150 x 100, which becomes 256 x 128.
    std::vector<uint8_t> odd = texfix::position_level(300, 200, 3);
    odd.resize(img_chain_bytes(300, 200, 3));
    img_build_mips_rgb(odd.data(), 300, 200);
    chain = copy_of(odd);
    w = 300, h = 200;
    reduced = tex_reduce_image(chain, &w, &h, 3, 2);
    ASSERT_NE(reduced, nullptr);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
    const uint8_t* level1 = odd.data() + (size_t)300 * 200 * 3;
    const uint8_t* last = level1 + ((size_t)99 * 150 + 149) * 3;
    EXPECT_EQ(memcmp(reduced + ((size_t)127 * 256 + 255) * 3, last, 3), 0);
    free(reduced);

    // An empty picture is refused and stays the caller's.
    uint8_t* one = copy_of({1, 2, 3});
    w = 0, h = 1;
    EXPECT_EQ(tex_reduce_image(one, &w, &h, 3, 0), nullptr);
    free(one);
}

// ---- pictures through the image cache (files, no GL) ------------------------------

class TexImage : public ::testing::Test {
protected:
    testutil::temp_dir dir;
    void SetUp() override
    {
        setenv("KV_HOME", dir.path.c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
        tex_generation = 0;
        runtime_settings.texture_detail = 0;
    }
    std::string last_message() { return message_ring.lines[(message_ring.write_index + message_ring_size - 1) % message_ring_size]; }
};

// A LINK picture names its target as data: a real path, or a data path that
// leads out of the search folders, is refused and never opened.
TEST_F(TexImage, LinkTargetsAreDataNames)
{
    static std::vector<std::string> opened;
    opened.clear();
    vfs_open_watch = [](const char* path, const char*) { opened.push_back(path); };
    testutil::temp_dir outside;
    testutil::write_file(outside / "real.ppm", texfix::ppm(2, 2, texfix::solid(2, 2, {1, 2, 3})));
    testutil::write_file(dir / "absolute", "LINK " + (outside / "real.ppm") + "\n");
    testutil::write_file(dir / "relative", "LINK ../" + outside.path.substr(outside.path.rfind('/') + 1) + "/real.ppm");
    testutil::write_file(dir / "up", "LINK @../../" + outside.path + "/real.ppm");
    for (const char* name : {"@absolute", "@relative", "@up"}) {
        const int before = message_ring.write_index;
        EXPECT_EQ(tex_load(name), 0u) << name;
        EXPECT_EQ(message_ring.write_index, before + 1) << name;
        EXPECT_NE(last_message().find("is not a data name"), std::string::npos) << last_message();
    }
    vfs_open_watch = nullptr;
    for (const std::string& path : opened) EXPECT_EQ(path.compare(0, dir.path.size(), dir.path), 0) << path;
}

TEST_F(TexImage, PpmAndQ6BecomeRgbaChains)
{
    struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"a.ppm", texfix::ppm(4, 2, texfix::position_level(4, 2, 3))},
        {"b.q6", texfix::predictive(4, 2, 3, texfix::position_level(4, 2, 3))},
    };
    for (const auto& f : files) {
        testutil::write_file(dir / f.name, f.bytes);
        uint8_t* px = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(tex_load_image(("@" + std::string(f.name)).c_str(), &px, &w, &h), 1) << f.name;
        EXPECT_EQ(w, 4);
        EXPECT_EQ(h, 2);
        // Every level of the chain, alpha 255, colours as read.
        size_t pixels = texfix::chain_pixels(4, 2);
        for (size_t i = 0; i < pixels; i++) EXPECT_EQ(px[i * 4 + 3], 255) << f.name << " pixel " << i;
        EXPECT_EQ(px[(1 * 4 + 3) * 4 + 0], 3);  // texel (3, 1)
        EXPECT_EQ(px[(1 * 4 + 3) * 4 + 1], 1);
        EXPECT_EQ(px[(1 * 4 + 3) * 4 + 2], 2);
        EXPECT_STREQ(tex_image_name(px), ("@" + std::string(f.name)).c_str());
    }
}

TEST_F(TexImage, DetailAndTheCache)
{
    runtime_settings.texture_detail = 1;
    std::string big = texfix::ppm(256, 256, texfix::solid(256, 256, {10, 20, 30}));
    testutil::write_file(dir / "big.ppm", big);
    testutil::write_file(dir / "full.ppm", big);

    uint8_t *px = nullptr, *again = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(tex_load_image("@big.ppm", &px, &w, &h), 1);
    EXPECT_EQ(w, 128);  // one level dropped
    // "!" loads without reduction.
    uint8_t* full = nullptr;
    ASSERT_EQ(tex_load_image("!@full.ppm", &full, &w, &h), 1);
    EXPECT_EQ(w, 256);
    // The same name, with "!" or in other letter case, is the cached image.
    ASSERT_EQ(tex_load_image("!@big.ppm", &again, &w, &h), 1);
    EXPECT_EQ(again, px);
    EXPECT_EQ(w, 128);
    ASSERT_EQ(tex_load_image("@BIG.ppm", &again, &w, &h), 1);
    EXPECT_EQ(again, px);
    EXPECT_EQ(last_message(), "Warning: case mismatch on '@BIG.ppm'");

    // Missing and broken files.
    EXPECT_EQ(tex_load_image("@missing.ppm", &again, &w, &h), 0);
    testutil::write_file(dir / "bad.ppm", "P6\nfour 4\n255\n");
    EXPECT_EQ(tex_load_image("@bad.ppm", &again, &w, &h), 0);
    testutil::write_file(dir / "empty.ppm", "");
    EXPECT_EQ(tex_load_image("@empty.ppm", &again, &w, &h), 0);
    EXPECT_EQ(tex_image_name(px), std::string("@big.ppm"));
}

TEST_F(TexImage, GenerationsAndPurge)
{
    std::string small = texfix::ppm(2, 2, texfix::solid(2, 2, {1, 2, 3}));
    for (const char* name : {"start.ppm", "one.ppm", "two.ppm"}) testutil::write_file(dir / name, small);
    uint8_t *start, *one, *two, *px;
    int w, h;
    ASSERT_EQ(tex_load_image("@start.ppm", &start, &w, &h), 1);  // generation 0
    tex_generation = 1;
    ASSERT_EQ(tex_load_image("@one.ppm", &one, &w, &h), 1);
    ASSERT_EQ(tex_load_image("@two.ppm", &two, &w, &h), 1);
    tex_generation = 2;
    // Used again in the new generation: it stays.
    ASSERT_EQ(tex_load_image("@two.ppm", &px, &w, &h), 1);
    EXPECT_EQ(px, two);
    runtime_settings.debug_level = 1;
    tex_purge();
    EXPECT_EQ(last_message(), "deleting image @one.ppm");
    EXPECT_STREQ(tex_image_name(start), "@start.ppm");
    EXPECT_STREQ(tex_image_name(two), "@two.ppm");
    tex_generation = 5;
    tex_purge();
    EXPECT_STREQ(tex_image_name(start), "@start.ppm");
    // A purged image loads afresh.
    ASSERT_EQ(tex_load_image("@two.ppm", &px, &w, &h), 1);
    EXPECT_STREQ(tex_image_name(px), "@two.ppm");
}
