// The plain text overlay on a real driver: a quad filled inside a 10-row
// overlay lands on the rows and columns the layout predicts, blended over what
// was there, and the model-view matrix is back as it was afterwards. Boxes
// drawn in the 4:3 page area land on the rectangles they store, in windows of
// three shapes, and a label wider than its box widens it.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/window.h"
#include "render/font.h"
#include "render/gfx.h"
#include "shell/main_loop.h"
#include "shell/widget.h"
#include "support/glcontext.h"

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

TEST(WidgetPage, BoxesLandOnTheirRectanglesInEveryWindowShape)
{
    for (float& a : font_main.advance) a = 0.5f;  // no font picture: measured only
    struct {
        int w, h;
    } shapes[] = {{640, 480}, {640, 360}, {500, 400}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.w) + "x" + std::to_string(shape.h));
        ASSERT_TRUE(testutil::page_context_open(shape.w, shape.h, 0));

        // A box over the area's whole width in its first row, one in its
        // last, one in the middle, and a narrow one with a long label.
        widget_button top = {"", {}}, bottom = {"", {}}, middle = {"", {}}, wide = {"WWWWWWWWWW", {}};
        widget_pen pen;
        widget_pixel_scale scale;
        widget_begin_page(32, 0, -1, &pen, &scale);
        const float area = 32 * 4.0f / 3.0f;
        widget_draw_button(&top, 0, &pen, &scale, area, 0);
        widget_pen_move(&pen, 10, -10);
        widget_draw_button(&middle, 0, &pen, &scale, 10, 0);
        widget_pen_move(&pen, 0, -5);
        widget_draw_button(&wide, 0, &pen, &scale, 2, 0);
        widget_pen_move(&pen, -10, -16);
        widget_draw_button(&bottom, 0, &pen, &scale, area, 0);
        widget_end();
        const testutil::frame_reader f(shape.w, shape.h);

        // The inside is covered once by the quarter-alpha grey, the border twice.
        const int inside = 32, border = 56;
        for (const widget_rect* r : {&top.rect, &middle.rect, &bottom.rect}) {
            const int cx = (r->left + r->right) / 2, cy = (r->top + r->bottom) / 2;
            EXPECT_NEAR(f.red(r->left + 1, cy), inside, 3);
            EXPECT_NEAR(f.red(r->right - 1, cy), inside, 3);
            EXPECT_NEAR(f.red(cx, r->top + 1), inside, 3);
            EXPECT_NEAR(f.red(cx, r->bottom - 1), inside, 3);
            if (r->left > 0) { EXPECT_GT(std::abs(f.red(r->left - 1, cy) - inside), 10); }
            if (r->right + 1 < shape.w) { EXPECT_GT(std::abs(f.red(r->right + 1, cy) - inside), 10); }
            if (r->top > 0) { EXPECT_GT(std::abs(f.red(cx, r->top - 1) - inside), 10); }
            if (r->bottom + 1 < shape.h) { EXPECT_GT(std::abs(f.red(cx, r->bottom + 1) - inside), 10); }
        }
        EXPECT_NEAR(f.red(middle.rect.left - 1, (middle.rect.top + middle.rect.bottom) / 2), border, 4);

        // The area: centred with equal margins when wider than 4:3, with bands
        // above and below when narrower.
        const int margin_x = shape.w * 3 > shape.h * 4 ? (shape.w - shape.h * 4 / 3) / 2 : 0;
        const int margin_y = shape.w * 3 < shape.h * 4 ? (shape.h - shape.w * 3 / 4) / 2 : 0;
        EXPECT_NEAR(top.rect.left, margin_x, 1);
        EXPECT_NEAR(shape.w - top.rect.right, margin_x, 1);
        EXPECT_NEAR(top.rect.top, margin_y, 1);
        EXPECT_NEAR(shape.h - bottom.rect.bottom, margin_y, 1);
        if (margin_x) { EXPECT_EQ(f.red(margin_x / 2, (top.rect.top + top.rect.bottom) / 2), 0); }
        if (margin_y) { EXPECT_EQ(f.red(shape.w / 2, margin_y / 2), 0); }

        // The long label (5 units) widens its 2-unit box; the rectangle stays 2 wide.
        const int wy = (wide.rect.top + wide.rect.bottom) / 2;
        const int unit_px = (wide.rect.right - wide.rect.left) / 2;
        EXPECT_NEAR(f.red(wide.rect.left + 4 * unit_px, wy), inside, 3);
        EXPECT_EQ(f.red(wide.rect.left + 6 * unit_px, wy), 0);
        testutil::gl_context_close();
    }
}

}  // namespace
