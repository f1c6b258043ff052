// The menu pages drawn headless with the glyph batches recorded: the main
// menu's notice fading out in the tenth second, and the console page reading
// only entries inside the message ring at every scroll.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/app.h"
#include "render/font.h"
#include "render/gfx.h"
#include "shell/console.h"
#include "shell/main_loop.h"
#include "shell/menu.h"

namespace {

// The alpha of the first glyph of every batch drawn.
std::vector<float> batch_alphas;
int glyphs;
void record(int count, const float*, const float*, const unsigned*, const float* colours)
{
    batch_alphas.push_back(colours[3]);
    glyphs += count;
}

struct menu_test : ::testing::Test {
    void SetUp() override
    {
        for (float& a : font_main.advance) a = 0.5f;
        font_main.texture = 1;  // draws (into the recorder) without a GL context
        text_batch_sink = record;
        view_half_extents[0] = 16.0f / 9.0f;
        view_half_extents[1] = 1.0f;
        window_state.size[0] = 1280;
        window_state.size[1] = 720;
        batch_alphas.clear();
        glyphs = 0;
    }
    void TearDown() override
    {
        text_batch_sink = text_flush;
        font_main.texture = 0;
    }
};

TEST_F(menu_test, TheNoticeFadesOutDuringTheTenthSecond)
{
    menu_page = 0;
    for (const auto& c : {std::make_pair(0.0, 1.0f), std::make_pair(9.0, 1.0f), std::make_pair(9.5, 0.5f),
                          std::make_pair(10.0, 0.0f), std::make_pair(60.0, 0.0f)}) {
        app.total_time = c.first;
        batch_alphas.clear();
        draw_menu_page();
        // The two notice lines are the last text the page draws.
        ASSERT_GE(batch_alphas.size(), 2u);
        EXPECT_FLOAT_EQ(batch_alphas[batch_alphas.size() - 1], c.second) << c.first;
        EXPECT_FLOAT_EQ(batch_alphas[batch_alphas.size() - 2], c.second) << c.first;
    }
}

TEST_F(menu_test, ConsolePageStaysInsideTheRingAtEveryScroll)
{
    menu_page = 16;
    menu_item = 0;
    for (int i = 0; i < message_ring_size; i++) snprintf(message_ring.lines[i], message_line_chars, "m%d", i);
    for (int write_index : {0, 7, 999})
        for (int scroll : {0, 1, 49, 50, 950}) {
            message_ring.write_index = write_index;
            console_scroll = scroll;
            glyphs = 0;
            draw_menu_page();  // the sanitizers catch a read outside the ring
            EXPECT_GT(glyphs, 0);
        }
    // With scroll 0 the newest message is the last line drawn before the
    // entry field; scrolled back the marker takes its place.
    message_ring.write_index = 0;
    for (char* line : {message_ring.lines[998], message_ring.lines[999]}) line[0] = 0;
    strcpy(message_ring.lines[999], "newest");
    console_scroll = 0;
    glyphs = 0;
    draw_menu_page();
    const int with_newest = glyphs;
    message_ring.lines[999][0] = 0;
    glyphs = 0;
    draw_menu_page();
    EXPECT_EQ(with_newest - glyphs, 2 * 6);  // six glyphs and their shadows
}

}  // namespace
