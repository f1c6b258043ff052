// Fonts without GL: the cell scan of font pictures, text measuring, race numbers
// rendered into pictures, and the fonts of the default data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "font_fixtures.h"
#include "render/font.h"
#include "resources/image.h"
#include "resources/util.h"
#include "shell/console.h"
#include "support/testutil.h"

using fixtures::font_picture;

namespace {

const std::vector<uint8_t> marker = {10, 20, 30, 255};

// Two cell rows in 16 x 8: row 0 (y 0-3) has the cells [0,5) [5,9) [9,14) and
// the tail [14,16); row 1 (y 4-7) has [0,6) and the tail [6,16).
font_picture two_row_picture(int channels)
{
    font_picture p(16, 8, channels, {200, 100, 50, 128});
    const std::vector<uint8_t> m(marker.begin(), marker.begin() + channels);
    for (int x : {0, 5, 9, 14}) p.set(x, 0, m);
    for (int x : {0, 6}) p.set(x, 4, m);
    return p;
}

void expect_box(const font& f, unsigned char c, int x0, int y0, int x1, int y1)
{
    SCOPED_TRACE(std::string("character ") + (char)c);
    EXPECT_FLOAT_EQ(f.boxes[c][0], x0 / 16.0f);
    EXPECT_FLOAT_EQ(f.boxes[c][1], y0 / 8.0f);
    EXPECT_FLOAT_EQ(f.boxes[c][2], x1 / 16.0f);
    EXPECT_FLOAT_EQ(f.boxes[c][3], y1 / 8.0f);
    EXPECT_FLOAT_EQ(f.advance[c], (float)(x1 - x0) / (float)(y1 - y0));
}

struct FontLoad : ::testing::Test {
    testutil::temp_dir dir;
    font f;
};

}  // namespace

TEST_F(FontLoad, CellsAreGivenOutRowByRowAndWrapToTheTop)
{
    for (int channels : {4, 3}) {
        SCOPED_TRACE(channels);
        font_picture p = two_row_picture(channels);
        // A sanitizer build catches a chain built past the end of an RGB picture widened to RGBA.
        p.write(dir / "font.png");
        font_load(&f, (dir / "font.png").c_str(), "ABCDEFG-");
        ASSERT_NE(f.pixels, nullptr);
        EXPECT_EQ(f.width, 16);
        EXPECT_EQ(f.height, 8);
        EXPECT_EQ(f.texture, 0u);
        expect_box(f, 'A', 0, 0, 5, 4);
        expect_box(f, 'B', 5, 0, 9, 4);
        expect_box(f, 'C', 9, 0, 14, 4);
        expect_box(f, 'D', 0, 4, 6, 8);  // the tail [14,16) is skipped
        expect_box(f, 'E', 0, 0, 5, 4);  // past the last row: back to the top
        expect_box(f, 'F', 5, 0, 9, 4);
        expect_box(f, 'G', 9, 0, 14, 4);
        expect_box(f, '-', 0, 4, 6, 8);
        EXPECT_FLOAT_EQ(f.advance[(unsigned char)' '], 1.5f);  // that of "-"
        const unsigned char missing[] = {'Z', ' ', '\t', 200};
        for (unsigned char c : missing) {
            for (float v : f.boxes[c]) EXPECT_EQ(v, 0.0f) << (int)c;
            if (c != ' ') {
                EXPECT_FLOAT_EQ(f.advance[c], 2.0f / 3.0f) << (int)c;
            }
        }

        // Every marker is transparent white, every other pixel as drawn, and the
        // chain below level 0 is built from that.
        const int markers[][2] = {{0, 0}, {5, 0}, {9, 0}, {14, 0}, {0, 4}, {6, 4}};
        std::vector<uint8_t> expected;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 16; x++) {
                const uint8_t* src = p.at(x, y);
                std::vector<uint8_t> px = {src[0], src[1], src[2], (uint8_t)(channels == 4 ? src[3] : 255)};
                for (const auto& m : markers)
                    if (m[0] == x && m[1] == y) px = {255, 255, 255, 0};
                expected.insert(expected.end(), px.begin(), px.end());
            }
        std::vector<uint8_t> level0(f.pixels, f.pixels + 16 * 8 * 4);
        EXPECT_EQ(level0, expected);
        std::vector<uint8_t> chain(img_chain_bytes(16, 8, 4));
        memcpy(chain.data(), expected.data(), expected.size());
        img_build_mips_rgba(chain.data(), 16, 8);
        EXPECT_EQ(0, memcmp(f.pixels, chain.data(), chain.size()));
        free(f.pixels);
    }
}

TEST_F(FontLoad, WithoutADashTheSpaceKeepsTheMissingAdvance)
{
    two_row_picture(4).write(dir / "font.png");
    font_load(&f, (dir / "font.png").c_str(), "AB");
    EXPECT_FLOAT_EQ(f.advance[(unsigned char)' '], 2.0f / 3.0f);
    free(f.pixels);
}

TEST_F(FontLoad, AMissingPictureLeavesTheFontEmptyAndSaysSo)
{
    f.texture = 7;
    f.advance['A'] = 5;
    const int from = message_ring.write_index;
    font_load(&f, (dir / "nowhere.png").c_str(), "AB");
    const std::vector<std::string> lines = fixtures::console_since(from);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Can't open font '" + (dir / "nowhere.png") + "'");
    EXPECT_EQ(f.texture, 0u);
    EXPECT_EQ(f.pixels, nullptr);
    for (int c = 0; c < 256; c++) {
        EXPECT_FLOAT_EQ(f.advance[c], 2.0f / 3.0f);
        for (float v : f.boxes[c]) EXPECT_EQ(v, 0.0f);
    }
}

// ---- measuring ----------------------------------------------------------------

TEST(TextWidth, SkipsEscapesAndFollowsTabsAndLineBreaks)
{
    font_main.advance[(unsigned char)' '] = 0.25f;
    font_main.advance['a'] = 0.5f;
    font_main.advance['b'] = 0.75f;
    font_main.advance['x'] = 1.0f;
    font_main.advance['m'] = 100.0f;  // measured only when an escape is taken for text
    font_main.advance['['] = 100.0f;
    const struct {
        const char* text;
        float width;
    } cases[] = {
        {"", 0},
        {"ab", 1.25f},
        {" x", 1.25f},
        {"\x1b[1;31mab\x1b[0m", 1.25f},
        {"ab\x1b[1;3", 1.25f},   // ends inside a sequence
        {"ab\x1b", 1.25f},
        {"\x1bmab", 1.25f},      // a bare ESC skips its final byte
        {"ab\tx", 3.0f},         // the tab stop at 8 spaces, then x
        {"abxxa\tx", 5.0f},      // past the first stop (3.75): the second
        {"\tx", 3.0f},
        {"ab\nx", 1.0f},
        {"abx\rb", 0.75f},
        {"a\n", 0.0f},
        {"\x80", 0},             // never set: no advance in this font record
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(text_width(c.text), c.width) << c.text;
}

// ---- race numbers into pictures -------------------------------------------------

namespace {

struct RenderImage : ::testing::Test {
    testutil::temp_dir dir;

    void load(font* f, const font_picture& p, const char* name)
    {
        p.write(dir / name);
        free(f->pixels);
        font_load(f, (dir / name).c_str(), "0123456789");
        ASSERT_NE(f->pixels, nullptr);
    }
};

}  // namespace

TEST_F(RenderImage, BlendsTheCellsCentred)
{
    // "0" and "1", 3 x 4 cells in 8 x 4: glyph pixels below the marker line.
    font_picture p = fixtures::digit_picture(8, 4, {3, 3}, {0, 0, 0, 0});
    p.set(0, 1, {255, 255, 255, 255});  // "0", full coverage
    p.set(1, 2, {255, 255, 255, 0});    // "0", none
    p.set(5, 3, {255, 255, 255, 255});  // "1", full coverage
    load(&font_numbers, p, "numbers.png");

    // 10 x 8 picture: the 6 x 4 text starts at (5 - 3, 4 - 2).
    const int w = 10, h = 8;
    std::vector<uint8_t> img((size_t)w * h * 4);
    for (size_t i = 0; i < img.size(); i += 4) {
        img[i] = img[i + 1] = img[i + 2] = 255;
        img[i + 3] = (i / 4) % 2 ? 255 : 0;
    }
    const std::vector<uint8_t> before = img;
    text_render_image(img.data(), w, h, 1, 0.5f, 0, 0.5f, "01");
    auto at = [&](int x, int y) { return std::vector<uint8_t>(&img[4 * (y * w + x)], &img[4 * (y * w + x)] + 4); };
    auto was = [&](int x, int y) {
        return std::vector<uint8_t>(&before[4 * (y * w + x)], &before[4 * (y * w + x)] + 4);
    };
    // alpha 1/2 over white: colour (1 + c) / 2; alpha 1/4 + old / 2.
    for (auto [x, y] : {std::pair{2, 3}, std::pair{7, 5}}) {
        const uint8_t alpha = was(x, y)[3] ? 191 : 63;
        EXPECT_EQ(at(x, y), (std::vector<uint8_t>{255, 191, 127, alpha})) << x << "," << y;
    }
    // Clear font pixels change nothing, under cells or outside them.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (!((x == 2 && y == 3) || (x == 7 && y == 5))) {
                EXPECT_EQ(at(x, y), was(x, y)) << x << "," << y;
            }
}

TEST_F(RenderImage, TooWideForThePlateTakesTheCondensedDigitsWhenTheyAreLoaded)
{
    // Normal digits 3 wide in red, condensed 2 wide in blue.
    load(&font_numbers, fixtures::digit_picture(32, 4, std::vector<int>(10, 3), {255, 0, 0, 255}), "n.png");
    font_picture condensed = fixtures::digit_picture(32, 4, std::vector<int>(10, 2), {0, 0, 255, 255});
    const struct {
        int width;
        const char* text;
        bool condensed_loaded;
        bool condensed;
    } cases[] = {
        {8, "000", true, false},    // 9 = floor(9 * 8 / 8): not wider
        {8, "0000", true, true},    // 12 > 9
        {7, "000", true, true},     // 9 > floor(63 / 8) = 7
        {7, "000", false, false},   // no condensed digits: the normal ones, cut
        {8, "\x1b[1m00", true, false},  // escapes are not measured
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " " + c.text);
        if (c.condensed_loaded) load(&font_numbers_condensed, condensed, "c.png");
        else {
            free(font_numbers_condensed.pixels);
            font_numbers_condensed = font{};
        }
        std::vector<uint8_t> img((size_t)c.width * 4 * 4, 0);
        text_render_image(img.data(), c.width, 4, 1, 1, 1, 1, c.text);
        int red = 0, blue = 0;
        for (size_t i = 0; i < img.size(); i += 4) {
            red += img[i] == 255;
            blue += img[i + 2] == 255;
        }
        EXPECT_GT(c.condensed ? blue : red, 0);
        EXPECT_EQ(c.condensed ? red : blue, 0);
    }
}

TEST_F(RenderImage, SevenDigitsOnATinyPictureStayInside)
{
    // Cells 5 x 32 on a 16 x 16 picture: 35 pixels wide and 32 high, cut on all sides.
    load(&font_numbers, fixtures::digit_picture(64, 32, std::vector<int>(10, 5), {0, 0, 0, 255}), "n.png");
    const size_t guard = 256, size = 16 * 16 * 4;
    std::vector<uint8_t> buffer(guard + size + guard, 0xa5);
    std::fill(buffer.begin() + guard, buffer.begin() + guard + size, 255);
    text_render_image(buffer.data() + guard, 16, 16, 1, 1, 1, 1, "8888888");
    for (size_t i = 0; i < guard; i++) {
        ASSERT_EQ(buffer[i], 0xa5) << i;
        ASSERT_EQ(buffer[guard + size + i], 0xa5) << i;
    }
    // The whole picture is covered: black ink at full alpha.
    int inked = 0;
    for (size_t i = guard; i < guard + size; i += 4) inked += buffer[i] == 0 && buffer[i + 3] == 255;
    EXPECT_EQ(inked, 16 * 16);
}

TEST(RenderImageEmpty, WithoutDigitFontsNothingIsDrawn)
{
    std::vector<uint8_t> img(8 * 8 * 4, 77);
    text_render_image(img.data(), 8, 8, 1, 1, 1, 1, "12");
    for (uint8_t v : img) ASSERT_EQ(v, 77);
}

// ---- the fonts of the default data ----------------------------------------------

namespace {

struct DefaultFonts : ::testing::Test {
    testutil::temp_dir home;
    void SetUp() override
    {
        setenv("KV_HOME", (std::string(CORVALE_BINARY_DIR) + "/data").c_str(), 1);
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        const int from = message_ring.write_index;
        char printable[95];
        for (int i = 0; i < 94; i++) printable[i] = (char)('!' + i);
        printable[94] = 0;
        font_load(&font_main, "@font.png", printable);
        font_load(&font_numbers, "@numbers.png", "0123456789");
        font_load(&font_numbers_condensed, "@numbers-condensed.png", "0123456789");
        for (const std::string& line : fixtures::console_since(from)) ADD_FAILURE() << line;
    }
};

// Whether the cell of c holds some coverage, and its size in pixels.
bool cell_has_ink(const font& f, unsigned char c, int* w, int* h)
{
    const int x0 = (int)(f.boxes[c][0] * f.width), y0 = (int)(f.boxes[c][1] * f.height);
    const int x1 = (int)(f.boxes[c][2] * f.width), y1 = (int)(f.boxes[c][3] * f.height);
    *w = x1 - x0;
    *h = y1 - y0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            if (f.pixels[4 * (y * f.width + x) + 3]) return true;
    return false;
}

// Level 0 of a 128 x 128 plate drawn in white over transparent white.
std::vector<uint8_t> plate(const char* number)
{
    std::vector<uint8_t> img(128 * 128 * 4, 255);
    for (size_t i = 3; i < img.size(); i += 4) img[i] = 0;
    text_render_image(img.data(), 128, 128, 1, 1, 1, 1, number);
    return img;
}

}  // namespace

TEST_F(DefaultFonts, EveryCellHoldsItsGlyph)
{
    ASSERT_NE(font_main.pixels, nullptr);
    EXPECT_EQ(font_main.width, 1024);
    EXPECT_EQ(font_main.height, 256);
    for (int c = '!'; c <= '~'; c++) {
        int w, h;
        EXPECT_TRUE(cell_has_ink(font_main, (unsigned char)c, &w, &h)) << (char)c;
        EXPECT_EQ(h, 64) << (char)c;
        EXPECT_GT(w, 0) << (char)c;
    }
    EXPECT_EQ(font_main.advance[(unsigned char)' '], font_main.advance[(unsigned char)'-']);
    // Every marker was cleared: no pixel of the marker colour is left.
    for (int i = 0; i < 1024 * 256; i++) {
        const uint8_t* p = font_main.pixels + 4 * i;
        ASSERT_FALSE(p[0] == 255 && p[1] == 0 && p[2] == 255 && p[3] == 255) << i;
    }
    const struct {
        const font* f;
        int min_w, max_w;
    } digits[] = {{&font_numbers, 49, 51}, {&font_numbers_condensed, 1, 42}};
    for (const auto& d : digits) {
        ASSERT_NE(d.f->pixels, nullptr);
        EXPECT_EQ(d.f->width, 512);
        EXPECT_EQ(d.f->height, 128);
        for (char c = '0'; c <= '9'; c++) {
            int w, h;
            EXPECT_TRUE(cell_has_ink(*d.f, (unsigned char)c, &w, &h)) << c;
            EXPECT_GE(w, d.min_w) << c;
            EXPECT_LE(w, d.max_w) << c;
            EXPECT_EQ(h, 128) << c;
        }
    }
}

TEST_F(DefaultFonts, PlatesOfThreeDigitsAreCondensedAndAllFitThePlate)
{
    const font normal = font_numbers, condensed = font_numbers_condensed;
    for (const char* number : {"7", "42", "99", "100", "718"}) {
        SCOPED_TRACE(number);
        const bool three = strlen(number) == 3;
        const std::vector<uint8_t> img = plate(number);
        // The same picture as with only the set that should be used.
        font_numbers = three ? condensed : normal;
        font_numbers_condensed = font{};
        EXPECT_TRUE(plate(number) == img);
        font_numbers = normal;
        font_numbers_condensed = condensed;
        // Ink inside, none on the plate's border.
        int inked = 0;
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) {
                const bool ink = img[4 * (y * 128 + x) + 3] != 0;
                inked += ink;
                if (x == 0 || y == 0 || x == 127 || y == 127) {
                    EXPECT_FALSE(ink) << x << "," << y;
                }
            }
        EXPECT_GT(inked, 500);
    }
}
