// The plain text overlay on a real driver: a quad filled inside a 10-row
// overlay lands on the rows and columns the layout predicts, blended over what
// was there, and the model-view matrix is back as it was afterwards.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <vector>

#include "platform/window.h"
#include "render/gfx.h"
#include "shell/widget.h"

namespace {

TEST(WidgetOverlay, FilledRowsLandWhereTheRowsSay)
{
    constexpr int W = 400, H = 300;  // 4:3, so the overlay covers the window
    vorl_window* window = vorl_gl_open("Corvale widgets", W, H, 32, 8, 24, 8, 0);
    ASSERT_NE(window, nullptr);
    gfx_set_projection(W, H, 90);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    GLfloat before[16], after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);
    // Ten rows of 30 pixels; one unit across is also 30 pixels. The top row
    // spans overlay y 0 to 1, so y -2 to 0 are the two rows below it: fill
    // x 2-5 there opaque red, then x 4-5 half-transparent green.
    widget_begin_text(10);
    widget_fill_rect(1, 0, 0, 1, 2, -2, 5, 0);
    widget_fill_rect(0, 1, 0, 0.5f, 4, -2, 5, 0);
    widget_end();
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(after[i], before[i]);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    std::vector<uint8_t> frame((size_t)W * H * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
    // Pixel (x, y) with y from the top.
    auto at = [&](int x, int y) {
        const uint8_t* p = &frame[((size_t)(H - 1 - y) * W + x) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const std::vector<int> black = {0, 0, 0}, red = {255, 0, 0};
    // Rows 1 and 2 from the top are y 30-90; columns 2-5 are x 60-150.
    EXPECT_EQ(at(65, 35), red);
    EXPECT_EQ(at(115, 85), red);
    const std::vector<int> mixed = at(135, 60);
    EXPECT_NEAR(mixed[0], 128, 2);
    EXPECT_NEAR(mixed[1], 128, 2);
    EXPECT_EQ(mixed[2], 0);
    for (const auto& p : {std::make_pair(55, 60), std::make_pair(155, 60), std::make_pair(100, 25),
                          std::make_pair(100, 95)})
        EXPECT_EQ(at(p.first, p.second), black) << p.first << "," << p.second;
    vorl_gl_close(window);
}

}  // namespace
