// Text drawing as the batches it hands to GL: a recorder in place of the batch
// sink keeps every quad's corners, texture coordinates and colours (and the
// modelview it was drawn under), then lets the real batch draw run.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <string>
#include <vector>

#include "render/font.h"
#include "support/glcontext.h"
#include "support/testutil.h"

namespace {

struct quad {
    std::array<float, 12> vertices;
    std::array<float, 8> texcoords;
    std::array<float, 4> colour;  // of the first corner; the others are checked equal
    float x_shift, y_shift;       // the modelview's translation while drawn
};

struct batch {
    int count;
    std::vector<unsigned> indices;
};

std::vector<quad> quads;
std::vector<batch> batches;

void record(int count, const float* v, const float* t, const unsigned* indices, const float* c)
{
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    for (int i = 0; i < count; i++) {
        quad q;
        std::copy(v + 12 * i, v + 12 * i + 12, q.vertices.begin());
        std::copy(t + 8 * i, t + 8 * i + 8, q.texcoords.begin());
        std::copy(c + 16 * i, c + 16 * i + 4, q.colour.begin());
        for (int k = 1; k < 4; k++)
            for (int j = 0; j < 4; j++) EXPECT_EQ(c[16 * i + 4 * k + j], q.colour[j]);
        q.x_shift = m[12];
        q.y_shift = m[13];
        quads.push_back(q);
    }
    batches.push_back({count, std::vector<unsigned>(indices, indices + 6 * count)});
    text_flush(count, v, t, indices, c);
}

// A font of a few characters whose advances are exact in binary.
struct TextDraw : ::testing::Test {
    GLuint texture = 0;
    void SetUp() override
    {
        ASSERT_TRUE(testutil::gl_context_open());
        glGenTextures(1, &texture);
        font_main = font{};
        for (float& a : font_main.advance) a = 2.0f / 3.0f;
        font_main.texture = texture;
        const struct {
            unsigned char c;
            float advance;
        } glyphs[] = {{'a', 0.5f}, {'b', 0.75f}, {'x', 1}, {'r', 0.25f}, {'e', 0.5f}, {'d', 0.5f}, {'-', 0.25f},
                      {'A', 0.5f}, {'B', 0.5f}, {'p', 0.5f}, {'l', 0.25f}, {'i', 0.25f}, {'n', 0.5f}};
        for (const auto& g : glyphs) {
            font_main.advance[g.c] = g.advance;
            const float box[4] = {g.c / 256.0f, 0.25f, (g.c + 1) / 256.0f, 0.5f};
            std::copy(box, box + 4, font_main.boxes[g.c]);
        }
        font_main.advance[(unsigned char)' '] = 0.25f;
        quads.clear();
        batches.clear();
        text_batch_sink = record;
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override
    {
        text_batch_sink = text_flush;
        glDeleteTextures(1, &texture);
        testutil::gl_context_close();
    }
};

// The left edge of each recorded quad.
std::vector<float> lefts()
{
    std::vector<float> out;
    for (const quad& q : quads) out.push_back(q.vertices[0]);
    return out;
}

using colour = std::array<float, 4>;

void expect_colours(size_t first, const std::vector<colour>& want, const std::string& what)
{
    ASSERT_GE(quads.size(), first + want.size()) << what;
    for (size_t i = 0; i < want.size(); i++)
        for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(quads[first + i].colour[k], want[i][k]) << what << " glyph " << i;
}

}  // namespace

TEST_F(TextDraw, QuadsHaveTheirCornersCellsAndColourAndTheStateIsLeftForText)
{
    text_draw(0.2f, 0.4f, 0.6f, 0.8f, "ab\nx", 16);
    ASSERT_EQ(quads.size(), 3u);
    ASSERT_EQ(batches.size(), 1u);
    const std::array<float, 12> a = {0, 1, 0, 0.5f, 1, 0, 0, 0, 0, 0.5f, 0, 0};
    const std::array<float, 12> b = {0.5f, 1, 0, 1.25f, 1, 0, 0.5f, 0, 0, 1.25f, 0, 0};
    const std::array<float, 12> x = {0, 0, 0, 1, 0, 0, 0, -1, 0, 1, -1, 0};  // a line lower, back at 0
    EXPECT_EQ(quads[0].vertices, a);
    EXPECT_EQ(quads[1].vertices, b);
    EXPECT_EQ(quads[2].vertices, x);
    const float l = 'a' / 256.0f, r = ('a' + 1) / 256.0f;
    const std::array<float, 8> a_cell = {l, 0.25f, r, 0.25f, l, 0.5f, r, 0.5f};
    EXPECT_EQ(quads[0].texcoords, a_cell);
    expect_colours(0, {{0.2f, 0.4f, 0.6f, 0.8f}, {0.2f, 0.4f, 0.6f, 0.8f}, {0.2f, 0.4f, 0.6f, 0.8f}}, "plain");
    const std::vector<unsigned> indices = {2, 1, 0, 2, 3, 1, 6, 5, 4, 6, 7, 5, 10, 9, 8, 10, 11, 9};
    EXPECT_EQ(batches[0].indices, indices);

    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint value = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
    EXPECT_EQ((GLuint)value, texture);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &value);
    EXPECT_EQ(value, GL_MODULATE);
    glGetIntegerv(GL_BLEND_SRC, &value);
    EXPECT_EQ(value, GL_SRC_ALPHA);
    glGetIntegerv(GL_BLEND_DST, &value);
    EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(TextDraw, PenMovesByBlanksTabsAndReturns)
{
    const struct {
        const char* text;
        std::vector<float> lefts;
    } cases[] = {
        {"ab\tx", {0, 0.5f, 2}},          // ab is narrower than 8 spaces: x at the first stop
        {"abxa\tx", {0, 0.5f, 1.25f, 2.25f, 4}},  // 2.75 is past it: the second stop
        {" x", {0.25f}},                  // a leading blank is drawn as a blank
        {"ab\rx", {0, 0.5f, 0}},
        {"a\x01x", {0, 0.5f, 0.5f + 2.0f / 3.0f}},  // a character the font lacks
    };
    for (const auto& c : cases) {
        quads.clear();
        text_draw(1, 1, 1, 1, c.text, 16);
        EXPECT_EQ(lefts(), c.lefts) << c.text;
    }
    // The missing character's quad is as wide as its advance and shows no cell.
    text_draw(1, 1, 1, 1, "\x01", 16);
    EXPECT_FLOAT_EQ(quads.back().vertices[3], 2.0f / 3.0f);
    for (float v : quads.back().texcoords) EXPECT_EQ(v, 0.0f);
}

TEST_F(TextDraw, BlankOrEmptyTextOrAnEmptyFontDrawsNothing)
{
    const char* const blank[] = {"", " ", "  \t\n\r ", nullptr};
    for (const char* text : blank) text_draw(1, 1, 1, 1, text, 16);
    EXPECT_TRUE(batches.empty());
    testutil::temp_dir dir;
    font_load(&font_main, (dir / "missing.png").c_str(), "ab");
    text_draw(1, 1, 1, 1, "ab", 16);
    text_draw_shadowed(1, 1, 1, 1, "ab");
    EXPECT_TRUE(batches.empty());
}

TEST_F(TextDraw, EscapesColourTheTextAndItsShadow)
{
    const colour caller = {0.2f, 0.4f, 0.6f, 0.8f}, shadow_black = {0, 0, 0, 0.4f};
    const colour bright_red = {1, 0, 0, 0.8f}, shadow_bright = {0.25f, 0.25f, 0.25f, 0.4f};
    const colour green = {0, 0.75f, 0, 0.8f}, shadow_green = {0, 0.75f, 0, 0.4f};
    const struct {
        const char* text;
        std::vector<colour> shadow, text_colours;
    } cases[] = {
        // The 31 is ignored by the shadow, whose 1 brightens its own (black) colour.
        {"\x1b[1;31mred \x1b[0mplain",
         {shadow_bright, shadow_bright, shadow_bright, shadow_black, shadow_black, shadow_black, shadow_black,
          shadow_black},
         {bright_red, bright_red, bright_red, caller, caller, caller, caller, caller}},
        // 32 colours the text only, 42 the shadow only.
        {"\x1b[32mA\x1b[42mB", {shadow_black, shadow_green}, {green, green}},
        // Bright on the caller's colour, and off again; an empty sequence resets.
        // After the reset the shadow's state is plain, so its 32 is no longer ignored.
        {"\x1b[1mA\x1b[22mA\x1b[35;1mA\x1b[47;90mA\x1b[mA\x1b[32mA",
         {shadow_bright, shadow_black, shadow_bright, {1, 1, 1, 0.4f}, shadow_black, shadow_green},
         {{0.45f, 0.65f, 0.85f, 0.8f}, caller, {1, 0, 1, 0.8f}, {1, 0, 1, 0.8f}, caller, green}},
    };
    for (const auto& c : cases) {
        quads.clear();
        text_draw_shadowed(caller[0], caller[1], caller[2], caller[3], c.text);
        ASSERT_EQ(quads.size(), c.shadow.size() + c.text_colours.size()) << c.text;
        expect_colours(0, c.shadow, std::string("shadow of ") + c.text);
        expect_colours(c.shadow.size(), c.text_colours, c.text);
        for (size_t i = 0; i < c.shadow.size(); i++) {
            EXPECT_FLOAT_EQ(quads[i].x_shift, 1.0f / 16);
            EXPECT_FLOAT_EQ(quads[i].y_shift, -1.0f / 16);
            EXPECT_EQ(quads[i].vertices, quads[c.shadow.size() + i].vertices);
        }
        EXPECT_EQ(quads.back().x_shift, 0.0f);
    }
    // "plain" after "red ": the space advances with no quad of its own.
    text_draw(1, 1, 1, 1, "\x1b[1;31mred \x1b[0mplain", 16);
    EXPECT_FLOAT_EQ(quads[quads.size() - 5].vertices[0], 1.5f);
}

TEST_F(TextDraw, SequencesAreSkippedWholeAndTextEndingInsideOneEndsTheDrawing)
{
    // 63 zeros, then 32, then 31 six times: only the first 64 numbers apply.
    std::string many = "\x1b[";
    for (int i = 0; i < 63; i++) many += "0;";
    many += "32;31;31;31;31;31;31mA";
    const struct {
        std::string text;
        std::vector<float> lefts;
    } cases[] = {
        {"ab\x1b[1;3", {0, 0.5f}},
        {"ab\x1b", {0, 0.5f}},
        {"ab\x1b[", {0, 0.5f}},
        {"\x1b" "xab", {0, 0.5f}},              // a bare ESC skips the byte after it
        {"\x1b[12;\x7f\x80 ~ab", {0, 0.5f}},    // skipped up to the final byte "~"
        {many, {0}},
    };
    for (const auto& c : cases) {
        quads.clear();
        text_draw(1, 1, 1, 1, c.text.c_str(), 16);
        EXPECT_EQ(lefts(), c.lefts) << c.text;
    }
    expect_colours(0, {{0, 0.75f, 0, 1}}, "64 numbers");
}

TEST_F(TextDraw, LongTextGoesInBatchesOf256)
{
    text_draw(1, 1, 1, 1, std::string(300, 'a').c_str(), 16);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].count, 256);
    EXPECT_EQ(batches[1].count, 44);
    ASSERT_EQ(quads.size(), 300u);
    EXPECT_FLOAT_EQ(quads[256].vertices[0], 128.0f);
    EXPECT_FLOAT_EQ(quads[299].vertices[3], 150.0f);
    EXPECT_EQ(std::vector<unsigned>(batches[1].indices.begin(), batches[1].indices.begin() + 6),
              (std::vector<unsigned>{2, 1, 0, 2, 3, 1}));
}

TEST_F(TextDraw, VariantsPlaceAndColourTheText)
{
    auto shifts = [] {
        std::vector<std::pair<float, float>> out;
        for (const quad& q : quads) out.push_back({q.x_shift, q.y_shift});
        return out;
    };
    using shift = std::pair<float, float>;
    // "ab" is 1.25 wide.
    text_draw_centred(1, 1, 1, 1, 1, 5, "ab");
    EXPECT_EQ(shifts(), (std::vector<shift>{{2.375f, 0}, {2.375f, 0}}));
    quads.clear();
    text_draw_centred_shadowed(1, 1, 1, 1, 1, 5, "ab");
    EXPECT_EQ(shifts(), (std::vector<shift>{{2.4375f, -0.0625f}, {2.4375f, -0.0625f}, {2.375f, 0}, {2.375f, 0}}));
    quads.clear();
    text_draw_right_shadowed(1, 1, 1, 1, 3, "ab");
    EXPECT_EQ(shifts(), (std::vector<shift>{{1.8125f, -0.0625f}, {1.8125f, -0.0625f}, {1.75f, 0}, {1.75f, 0}}));
    quads.clear();
    text_draw_grey("a");
    expect_colours(0, {{0, 0, 0, 0.25f}, {0.75f, 0.75f, 0.75f, 1}}, "grey");
    quads.clear();
    text_draw_white("a");
    text_draw_rgba(0.5f, 0.25f, 0, 0.5f, "\x1b[1ma");
    expect_colours(0, {{1, 1, 1, 1}, {0.75f, 0.5f, 0.25f, 0.5f}}, "white, rgba");
    // Every variant gives back the matrix it found.
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    for (int i = 0; i < 16; i++) EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
}
