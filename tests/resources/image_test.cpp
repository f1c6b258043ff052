// Mip chains, the predictive-coded "Q6"/"Q7" reader and the PPM/PGM readers,
// against hand-made bytes and against pictures other programs write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resources/image.h"
#include "resources/vfs.h"
#include "resources/image_fixtures.h"
#include "support/testutil.h"

using fixtures::decoded;
using namespace std::string_literals;

// ---- chain sizes and halving ----------------------------------------------------

TEST(ImageMips, ChainSizesAndSideLimits)
{
    struct row { int w, h, bpp; size_t bytes; };
    const row rows[] = {
        {1, 1, 3, 3},                          // one pixel: a one-pixel chain
        {4, 1, 4, (4 + 2 + 1) * 4},            // 4x1, 2x1, 1x1
        {1, 5, 3, (5 + 2 + 1) * 3},            // 1x5, 1x2, 1x1
        {7, 3, 3, (21 + 3 + 1) * 3},           // 7x3, 3x1, 1x1
        {64, 64, 4, (4096 + 1024 + 256 + 64 + 16 + 4 + 1) * 4},
        {8193, 8193, 2, 0},                    // the largest terrain picture: admitted (checked below)
        {0, 4, 3, 0}, {4, 0, 3, 0}, {-1, 4, 3, 0}, {4, -8, 4, 0},
        {img_max_side + 1, 1, 3, 0}, {1, img_max_side + 1, 3, 0},
        {4, 4, 0, 0}, {4, 4, 5, 0},
    };
    for (const row& r : rows) {
        size_t got = img_chain_bytes(r.w, r.h, r.bpp);
        if (r.w == 8193) EXPECT_GT(got, (size_t)8193 * 8193 * 2);
        else EXPECT_EQ(got, r.bytes) << r.w << "x" << r.h << "x" << r.bpp;
    }
    EXPECT_GT(img_chain_bytes(img_max_side, img_max_side, 4), (size_t)img_max_side * img_max_side * 4);
}

TEST(ImageMips, RgbaBlocksWeightColourByAlpha)
{
    struct row { uint8_t in[16]; int flags; uint8_t out[4]; };
    const row rows[] = {
        // One opaque pixel among transparent ones keeps its colour; alpha 63 or the maximum.
        {{10, 20, 30, 0, 50, 60, 70, 0, 90, 100, 110, 0, 200, 150, 100, 255}, 0, {200, 150, 100, 63}},
        {{10, 20, 30, 0, 50, 60, 70, 0, 90, 100, 110, 0, 200, 150, 100, 255}, img_mip_max_alpha, {200, 150, 100, 255}},
        // All opaque or all transparent: the plain mean.
        {{0, 0, 0, 255, 255, 255, 255, 255, 100, 0, 0, 255, 1, 2, 3, 255}, 0, {89, 64, 64, 255}},
        {{0, 0, 0, 0, 255, 255, 255, 0, 100, 0, 0, 0, 1, 2, 3, 0}, 0, {89, 64, 64, 0}},
        // Mixed alphas: sum(c * a) / sum(a).
        {{30, 0, 0, 100, 90, 0, 0, 200, 255, 9, 9, 0, 255, 9, 9, 0}, 0, {70, 0, 0, 75}},
        {{30, 0, 0, 100, 90, 0, 0, 200, 255, 9, 9, 0, 255, 9, 9, 0}, img_mip_max_alpha, {70, 0, 0, 200}},
    };
    for (const row& r : rows) {
        // A 2x2 level is stored as two rows of two pixels.
        uint8_t chain[20];
        memcpy(chain, r.in, 16);
        img_halve_level(chain, 2, 2, 4, r.flags);
        EXPECT_EQ(std::vector<uint8_t>(chain + 16, chain + 20), std::vector<uint8_t>(r.out, r.out + 4));
    }
}

TEST(ImageMips, RgbaLinesHalveByPairs)
{
    // 4x1 and its 1x4 twin: pairs (transparent, opaque), then the 1x1 level.
    const uint8_t level0[16] = {10, 0, 0, 0, 30, 0, 0, 0, 100, 40, 0, 255, 50, 20, 0, 255};
    const uint8_t expected[12] = {20, 0, 0, 0, 75, 30, 0, 255, 75, 30, 0, 127};
    for (int wide : {1, 0}) {
        uint8_t chain[28];
        ASSERT_EQ(img_chain_bytes(wide ? 4 : 1, wide ? 1 : 4, 4), sizeof chain);
        memcpy(chain, level0, 16);
        img_build_mips_rgba(chain, wide ? 4 : 1, wide ? 1 : 4);
        EXPECT_EQ(std::vector<uint8_t>(chain + 16, chain + 28), std::vector<uint8_t>(expected, expected + 12));
    }
    // Alpha-weighted pair, and the maximum under the flag.
    uint8_t line[12] = {0, 0, 0, 51, 255, 0, 0, 204};
    img_halve_row(line, 2, 0);
    EXPECT_EQ(line[8], 204);
    EXPECT_EQ(line[11], 127);
    img_halve_row(line, 2, img_mip_max_alpha);
    EXPECT_EQ(line[11], 204);
}

TEST(ImageMips, OddAndThinRgbChains)
{
    // Grey values (all three channels equal); the expected chain after level 0.
    struct row { int w, h; std::vector<uint8_t> level0, rest; };
    const row rows[] = {
        {1, 1, {77}, {}},
        {3, 3, {0, 0, 255, 0, 0, 255, 255, 255, 255}, {0}},  // the odd last row and column are not used
        {1, 3, {10, 20, 250}, {15}},                          // 1xN halves by pairs
        {5, 1, {0, 10, 20, 30, 200}, {5, 25, 15}},            // 5x1 -> 2x1 -> 1x1
        {2, 3, {0, 4, 8, 12, 200, 200}, {6}},
        {4, 2, {0, 4, 100, 104, 8, 12, 108, 112}, {6, 106, 56}},  // 2x1 then 1x1
        {6, 5, std::vector<uint8_t>(30, 9), {9, 9, 9, 9, 9, 9, 9}},  // 3x2 -> 1x1
    };
    for (const row& r : rows) {
        std::vector<uint8_t> chain(img_chain_bytes(r.w, r.h, 3));
        ASSERT_EQ(chain.size(), (r.level0.size() + r.rest.size()) * 3) << r.w << "x" << r.h;
        for (size_t i = 0; i < r.level0.size(); i++) memset(&chain[i * 3], r.level0[i], 3);
        img_build_mips_rgb(chain.data(), r.w, r.h);
        std::vector<uint8_t> red;
        for (size_t i = r.level0.size(); i < chain.size() / 3; i++) {
            EXPECT_TRUE(chain[i * 3] == chain[i * 3 + 1] && chain[i * 3] == chain[i * 3 + 2]);
            red.push_back(chain[i * 3]);
        }
        EXPECT_EQ(red, r.rest) << r.w << "x" << r.h;
    }
}

// ---- "Q6" / "Q7" -----------------------------------------------------------------

TEST(ImagePredictive, DecodesHandMadeResiduals)
{
    testutil::temp_dir dir;
    struct row { const char* name; std::string bytes; int bpp; std::vector<uint8_t> level0; };
    const row rows[] = {
        {"zeros", std::string("Q6\n3 2\n") + std::string(18, '\0'), 3, std::vector<uint8_t>(18, 0)},
        // The first residual is carried along the first row and column and by the gradient.
        {"first10", "Q6\n3 2\n\x0a"s + std::string(17, '\0'), 3,
         {10, 0, 0, 10, 0, 0, 10, 0, 0, 10, 0, 0, 10, 0, 0, 10, 0, 0}},
        // The gradient left + up - upper-left is clamped: red 250 + 250 - 10 to 255,
        // green 10 + 10 - 250 to 0.
        {"clamps", "Q6\n2 2\n\x0a\xfa\x00" "\xf0\x10\x00" "\xf0\x10\x00" "\x00\x05\x00"s,
         3, {10, 250, 0, 250, 10, 0, 250, 10, 0, 255, 5, 0}},
        // "Q7" read with 3 bytes: alpha's residual is read and dropped.
        {"q7as3", "Q7\n2 1\n\x01\x02\x03\x04\x05\x06\x07\x08"s, 3, {1, 2, 3, 6, 8, 10}},
        {"q7as4", "Q7\n2 1\n\x01\x02\x03\x04\x05\x06\x07\x08"s, 4, {1, 2, 3, 4, 6, 8, 10, 12}},
        // "Q6" read with 4 bytes gets alpha 255.
        {"q6as4", "Q6\n2 1\n\x01\x02\x03\x01\x01\x01"s, 4, {1, 2, 3, 255, 2, 3, 4, 255}},
        // Comment lines before each number.
        {"comments", "Q6 # made by hand\n# more\n2\n#\n1\n\x07\0\0\x01\0\0"s, 3, {7, 0, 0, 8, 0, 0}},
    };
    for (const row& r : rows) {
        std::string path = dir / r.name;
        testutil::write_file(path, r.bytes);
        decoded d = fixtures::read_predictive(path, r.bpp);
        ASSERT_TRUE(d.ok) << r.name;
        EXPECT_EQ(std::vector<uint8_t>(d.pixels.begin(), d.pixels.begin() + (long)r.level0.size()), r.level0)
            << r.name;
        EXPECT_EQ(d.pixels, fixtures::rebuilt_chain(d.pixels.data(), d.w, d.h, r.bpp)) << r.name;
    }
}

TEST(ImagePredictive, EncoderFixturesMatchTheirSources)
{
    testutil::temp_dir dir;
    const int w = 37, h = 23;
    fixtures::picture16 pic = fixtures::make_picture(w, h, 4);
    fixtures::write_pnm(dir / "rgb.ppm", pic, 0, 3, 255);
    fixtures::write_pnm(dir / "alpha.pgm", pic, 3, 1, 255);
    fixtures::run({"pnmtopng", "-force", "-alpha=" + (dir / "alpha.pgm"), dir / "rgb.ppm"}, dir / "rgba.png");
    fixtures::run({fixtures::qencode(), dir / "rgb.ppm", dir / "rgb.q6"});
    fixtures::run({fixtures::qencode(), dir / "rgba.png", dir / "rgba.q7"});
    EXPECT_EQ(testutil::read_file(dir / "rgba.q7").substr(0, 9), "Q7\n37 23\n");

    std::vector<uint16_t> rgb_ref = fixtures::reference_rgba16(dir / "rgb.ppm", w, h);
    std::vector<uint16_t> rgba_ref = fixtures::reference_rgba16(dir / "rgba.png", w, h);
    ASSERT_EQ(rgba_ref.size(), (size_t)w * h * 4);
    struct row { std::string file; int bpp; const std::vector<uint16_t>* ref; bool ref_alpha; };
    const row rows[] = {
        {"rgb.q6", 3, &rgb_ref, false},
        {"rgb.q6", 4, &rgb_ref, false},   // alpha 255
        {"rgba.q7", 4, &rgba_ref, true},
        {"rgba.q7", 3, &rgba_ref, false},  // alpha dropped
    };
    for (const row& r : rows) {
        decoded d = fixtures::read_predictive(dir / r.file, r.bpp);
        ASSERT_TRUE(d.ok) << r.file;
        ASSERT_EQ(d.w, w);
        ASSERT_EQ(d.h, h);
        for (size_t i = 0; i < (size_t)w * h; i++) {
            for (int c = 0; c < r.bpp; c++) {
                int want = c < 3 || r.ref_alpha ? (*r.ref)[i * 4 + c] >> 8 : 255;
                ASSERT_EQ(d.pixels[i * r.bpp + c], want) << r.file << " pixel " << i << " channel " << c;
            }
        }
        EXPECT_EQ(d.pixels, fixtures::rebuilt_chain(d.pixels.data(), w, h, r.bpp)) << r.file;
    }

    // The composite readers take the same files.
    decoded by_magic = fixtures::read_rgb(dir / "rgb.q6");
    ASSERT_TRUE(by_magic.ok);
    EXPECT_EQ(by_magic.pixels, fixtures::read_predictive(dir / "rgb.q6", 3).pixels);
    decoded rgba = fixtures::load_rgba(dir / "rgba.q7");
    ASSERT_TRUE(rgba.ok);
    std::vector<uint8_t> q7 = fixtures::read_predictive(dir / "rgba.q7", 4).pixels;
    EXPECT_EQ(rgba.pixels, std::vector<uint8_t>(q7.begin(), q7.begin() + w * h * 4));
}

// ---- PPM and PGM --------------------------------------------------------------------

TEST(ImageNetpbm, ReadsWhatOtherProgramsWrite)
{
    testutil::temp_dir dir;
    const int w = 13, h = 7;
    fixtures::picture16 pic = fixtures::make_picture(w, h, 4);
    fixtures::write_pnm(dir / "src.ppm", pic, 0, 3, 255);
    fixtures::write_pnm(dir / "src.pgm", pic, 1, 1, 255);
    fixtures::run({"pnmtopng", "-force", dir / "src.ppm"}, dir / "src.png");
    fixtures::run({"pnmtoplainpnm", dir / "src.ppm"}, dir / "netpbm_p3.ppm");
    fixtures::run({"pnmtoplainpnm", dir / "src.pgm"}, dir / "netpbm_p2.pgm");
    fixtures::run({"pngtopam", dir / "src.png"}, dir / "netpbm_p6.ppm");
    fixtures::run({"convert", dir / "src.png", dir / "im_p6.ppm"});
    fixtures::run({"convert", dir / "src.png", "-compress", "none", dir / "im_p3.ppm"});
    fixtures::run({"convert", dir / "src.pgm", dir / "im_p5.pgm"});
    fixtures::run({"convert", dir / "src.pgm", "-compress", "none", dir / "im_p2.pgm"});

    std::vector<uint16_t> rgb_ref = fixtures::reference_rgba16(dir / "src.ppm", w, h);
    std::vector<uint16_t> grey_ref = fixtures::reference_rgba16(dir / "src.pgm", w, h);
    ASSERT_EQ(grey_ref.size(), (size_t)w * h * 4);
    for (const char* name : {"src.ppm", "netpbm_p3.ppm", "netpbm_p6.ppm", "im_p6.ppm", "im_p3.ppm"}) {
        decoded d = fixtures::read_rgb(dir / name);
        ASSERT_TRUE(d.ok) << name;
        ASSERT_EQ(d.w, w);
        ASSERT_EQ(d.h, h);
        for (size_t i = 0; i < (size_t)w * h * 3; i++)
            ASSERT_EQ(d.pixels[i], rgb_ref[i / 3 * 4 + i % 3] >> 8) << name << " sample " << i;
        EXPECT_EQ(d.pixels, fixtures::rebuilt_chain(d.pixels.data(), w, h, 3)) << name;
    }
    for (const char* name : {"src.pgm", "netpbm_p2.pgm", "im_p5.pgm", "im_p2.pgm"}) {
        decoded d = fixtures::read_pgm(dir / name);
        ASSERT_TRUE(d.ok) << name;
        ASSERT_EQ(d.pixels.size(), (size_t)w * h);
        for (size_t i = 0; i < (size_t)w * h; i++) ASSERT_EQ(d.pixels[i], grey_ref[i * 4] >> 8) << name;
    }
}

TEST(ImageNetpbm, MaximumValuesCommentsAndBadSamples)
{
    testutil::temp_dir dir;
    struct row { const char* name; std::string bytes; std::vector<uint8_t> level0; };
    const row rows[] = {
        // A maximum of 127 maps 127 to 255 and 63 to 126.
        {"p5.pgm", "P5\n2 1\n127\n\x7f\x3f"s, {255, 126}},
        {"p2.pgm", "P2\n2 1\n127\n127 63\n", {255, 126}},
        {"p6.ppm", "P6\n1 1\n127\n\x7f\x3f\x00"s, {255, 126, 0}},
        {"p3.ppm", "P3 1 1 127 127 63 0", {255, 126, 0}},
        // Comments before every field and every text sample.
        {"comments.ppm", "P3\n# c\n2 # width\n1\n# max\n255\n# s\n1 2 3\n# px\n4 5 6\n", {1, 2, 3, 4, 5, 6}},
        {"comments.pgm", "P5 #\n2\n#\n1 255\n\x09\x08"s, {9, 8}},
        // A text sample that does not parse ends the body: it and every sample
        // after it read as missing (-1, stored as 255), even where a later one
        // would parse again.
        {"bad.pgm", "P2\n3 1\n255\n 5 x 7", {5, 255, 255}},
        {"sign.pgm", "P2\n3 1\n255\n 5 - 7", {5, 255, 255}},
    };
    for (const row& r : rows) {
        std::string path = dir / r.name;
        testutil::write_file(path, r.bytes);
        bool grey = std::string(r.name).find(".pgm") != std::string::npos;
        decoded d = grey ? fixtures::read_pgm(path) : fixtures::read_rgb(path);
        ASSERT_TRUE(d.ok) << r.name;
        EXPECT_EQ(std::vector<uint8_t>(d.pixels.begin(), d.pixels.begin() + (long)r.level0.size()), r.level0)
            << r.name;
    }
}

// ---- broken input -------------------------------------------------------------------

enum reader_kind { by_magic, pgm, rgba };

static decoded read_with(reader_kind k, const std::string& path)
{
    if (k == by_magic) return fixtures::read_rgb(path);
    if (k == pgm) return fixtures::read_pgm(path);
    return fixtures::load_rgba(path);
}

TEST(ImageHeaders, BrokenHeadersFailCleanly)
{
    testutil::temp_dir dir;
    struct row { reader_kind reader; std::string bytes; };
    const row rows[] = {
        {by_magic, ""}, {by_magic, "P4\n1 1\n"}, {by_magic, "Q9\n1 1\n"}, {rgba, "P6\n1 1\n255\n..."},
        // cut short in the header
        {by_magic, "P6"}, {by_magic, "P6\n4"}, {by_magic, "P6\n4 4"}, {by_magic, "P3\n4 4\n"},
        {by_magic, "Q6"}, {by_magic, "Q7\n3"}, {rgba, "Q7\n# only a comment"}, {pgm, "P5\n2"},
        // not numbers
        {by_magic, "P6\nx 4\n255\n"}, {by_magic, "P3\n4 y\n255\n"}, {pgm, "P2\n4 4\nmax\n"},
        // zero and negative sides
        {by_magic, "P6\n0 4\n255\n"}, {by_magic, "P6\n4 0\n255\n"}, {by_magic, "P3\n-4 4\n255\n"},
        {by_magic, "Q6\n0 5\n"}, {rgba, "Q7\n-3 3\n"}, {rgba, "Q7\n3 -3\n"}, {pgm, "P5\n0 0\n255\n"},
        {pgm, "P2\n-1 2\n255\n"},
        // huge sides (the digits wrap in 32 bits, some to positive, some to negative values)
        {by_magic, "P6\n16385 1\n255\n"}, {by_magic, "Q6\n1 16385\n"}, {rgba, "Q7\n70000 70000\n"},
        {by_magic, "P6\n2147483647 2147483647\n255\n"}, {by_magic, "Q6\n99999999999 99999999999\n"},
        {pgm, "P5\n4294967295 1\n255\n"}, {pgm, "P5\n100000 100000\n255\n"},
        // maximum values below 1, and two-byte binary samples
        {by_magic, "P6\n4 4\n0\n"}, {by_magic, "P3\n4 4\n-5\n"}, {pgm, "P5\n4 4\n0\n"},
        {by_magic, "P6\n4 4\n65535\n"}, {pgm, "P5\n4 4\n256\n"},
    };
    int i = 0;
    for (const row& r : rows) {
        std::string path = dir / ("broken" + std::to_string(i++));
        testutil::write_file(path, r.bytes);
        EXPECT_FALSE(read_with(r.reader, path).ok) << "'" << r.bytes << "'";
    }
    EXPECT_FALSE(read_with(by_magic, dir / "missing").ok);
    EXPECT_FALSE(read_with(rgba, dir / "missing").ok);
}

TEST(ImageHeaders, ShortBodiesReadWithinWhatTheFileCanSupply)
{
    testutil::temp_dir dir;
    // ok: the picture reads (its missing samples filled), else it is refused.
    struct row { reader_kind reader; std::string bytes; bool ok; std::vector<uint8_t> level0; };
    const row rows[] = {
        // Text bodies: every sample takes at least one byte, so a file with a
        // byte left per sample reads; a missing sample is -1, stored as 255.
        {by_magic, "P3\n2 1\n255\n1 2 3 4", true, {1, 2, 3, 4, 255, 255}},
        {pgm, "P2\n2 2\n255\n7 # c\n", true, {7, 255, 255, 255}},
        {pgm, "P2\n3 3\n255\n1 2", false, {}},
        // A binary body needs all of its bytes.
        {by_magic, "P6\n2 2\n255\n\x01\x02\x03\x04\x05"s, false, {}},
        {by_magic, "P6\n3 1\n255", false, {}},
        {pgm, "P5\n2 2\n255\n\x09", false, {}},
        {by_magic, "Q6\n2 1\n\x05", false, {}},
        {rgba, "Q7\n2 2\n", false, {}},
        {by_magic, "P6\n1 1\n255\n\x01\x02\x03"s, true, {1, 2, 3}},
        {rgba, "Q7\n1 1\n\x01\x02\x03\x04"s, true, {1, 2, 3, 4}},
    };
    int i = 0;
    for (const row& r : rows) {
        std::string path = dir / ("short" + std::to_string(i++));
        testutil::write_file(path, r.bytes);
        decoded d = read_with(r.reader, path);
        ASSERT_EQ(d.ok != 0, r.ok) << r.bytes;
        if (r.ok) {
            EXPECT_EQ(std::vector<uint8_t>(d.pixels.begin(), d.pixels.begin() + (long)r.level0.size()), r.level0)
                << r.bytes;
        }
    }
}

// A header promising a huge picture in a file of a few bytes is refused before
// anything is allocated for it. The child runs with allocations above 64 MiB
// made fatal, so reading such a body first would end it.
TEST(ImageHeaders, HugeHeadersInShortFilesAllocateNothing)
{
    if (!testutil::in_child()) {
        testutil::temp_dir dir;
        testutil::child_result r = testutil::run_self_with_allocation_limit(
            "ImageHeaders.HugeHeadersInShortFilesAllocateNothing", 64, {"BASE=" + dir.path});
        EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
        return;
    }
    const std::string dir = getenv("BASE");
    const char* const files[] = {
        "Q7 16384 16384 ", "P6 16384 16384 255 ", "Q6 16384 16384\n", "P5\n8193 8193\n255\n",
        "P3 16384 16384 255 1 2 3", "P2 16384 16384 255 x",
    };
    int i = 0;
    for (const char* bytes : files) {
        std::string path = dir + "/huge" + std::to_string(i++);
        testutil::write_file(path, bytes);
        EXPECT_FALSE(read_with(by_magic, path).ok) << bytes;
        EXPECT_FALSE(read_with(pgm, path).ok) << bytes;
        EXPECT_FALSE(read_with(rgba, path).ok) << bytes;
    }
}

// ---- any picture by its magic word --------------------------------------------------

TEST(ImagePicture, PicksTheReaderByTheMagicWordAmongTheKindsAsked)
{
    testutil::temp_dir dir;
    testutil::write_file(dir / "p.q6", std::string("Q6\n1 1\n") + "\x10\x20\x30");
    testutil::write_file(dir / "p.q7", std::string("Q7\n1 1\n") + "\x10\x20\x30\x40");
    testutil::write_file(dir / "p.ppm", std::string("P6\n1 1\n255\n") + "\x10\x20\x30");
    const uint8_t rgb[3] = {0x10, 0x20, 0x30};
    ASSERT_EQ(img_png_write_rgb((dir / "p.png").c_str(), rgb, 1, 1), 1);
    testutil::write_file(dir / "empty", "");
    struct row {
        const char* file;
        int kinds;
        int kind, bpp;  // kind 0: refused
    };
    const row rows[] = {
        {"p.q6", img_kind_any, img_kind_predictive, 3}, {"p.q7", img_kind_any, img_kind_predictive, 4},
        {"p.ppm", img_kind_any, img_kind_ppm, 3},       {"p.png", img_kind_any, img_kind_png, 3},
        {"p.ppm", img_kind_predictive | img_kind_png, 0, 0},
        {"p.q7", img_kind_ppm | img_kind_png, 0, 0},    {"p.png", img_kind_predictive | img_kind_ppm, 0, 0},
        {"empty", img_kind_any, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " kinds " + std::to_string(r.kinds));
        img_picture p;
        int missing = -1;
        const int ok = img_load_picture((dir / r.file).c_str(), r.kinds, &p, &missing);
        EXPECT_EQ(missing, 0);
        ASSERT_EQ(ok, r.kind != 0);
        if (!ok) continue;
        EXPECT_EQ(p.kind, r.kind);
        EXPECT_EQ(p.bpp, r.bpp);
        EXPECT_EQ(p.w, 1);
        EXPECT_EQ(p.h, 1);
        EXPECT_EQ(std::vector<uint8_t>(p.pixels, p.pixels + 3), std::vector<uint8_t>(rgb, rgb + 3));
        if (p.bpp == 3) {
            p.pixels = img_widen_rgba(p.pixels, 1, 1);
            EXPECT_EQ(p.pixels[3], 255);
            EXPECT_EQ(std::vector<uint8_t>(p.pixels, p.pixels + 3), std::vector<uint8_t>(rgb, rgb + 3));
        }
        free(p.pixels);
        free(p.text);
    }
    img_picture p;
    int missing = 0;
    EXPECT_EQ(img_load_picture((dir / "none").c_str(), img_kind_any, &p, &missing), 0);
    EXPECT_EQ(missing, 1);
}
