// The Multiplayer page's player table on a real driver: its header bar starts
// at the page area's left edge, beside the Back button and under the Server
// field, in a window wider than 4:3 as in a 4:3 one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "net/net.h"
#include "render/font.h"
#include "shell/menu.h"
#include "shell/multiplayer_menu.h"
#include "shell/settings.h"
#include "shell/widget.h"
#include "support/glcontext.h"

namespace {

TEST(MultiplayerTable, TheHeaderStartsAtThePagesLeftEdge)
{
    for (float& a : font_main.advance) a = 0.5f;  // no font picture: measured only
    net_connection.socket = sock_open_udp();
    ASSERT_NE(net_connection.socket, -1);
    net_connection_state = net_state_racing;
    menu_page = page_multiplayer;
    menu_item = 0;
    widget_text_set(&opt_server, "");
    struct {
        int w, h;
    } shapes[] = {{1280, 720}, {640, 480}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.w) + "x" + std::to_string(shape.h));
        ASSERT_TRUE(testutil::page_context_open(shape.w, shape.h, 1));
        draw_page_multiplayer();
        const testutil::frame_reader f(shape.w, shape.h);
        auto red = [&](int x, int y) { return f.red(x, y); };

        // The backdrop alone, low on the page where nothing else is drawn; the
        // header bar a quarter darker over it.
        const int backdrop = red(shape.w / 2, shape.h - 4);
        const int bar = backdrop * 3 / 4;
        const widget_rect& back = *multiplayer_hover[0];
        const widget_rect& server = *multiplayer_hover[3];
        const float unit = shape.w * 3 > shape.h * 4 ? shape.h / 32.0f : shape.w * 0.75f / 32.0f;
        // The first row under the Server field that the bar darkens across the
        // window's middle; its run's left end.
        int row = -1;
        for (int y = server.bottom + 1; y < shape.h && row < 0; y++)
            if (std::abs(red(shape.w / 2, y) - bar) <= 4) row = y + (int)(unit / 2);
        ASSERT_GE(row, 0) << "no header bar under the Server field (backdrop " << backdrop << ")";
        int left = shape.w / 2;
        while (left > 0 && std::abs(red(left - 1, row) - bar) <= 4) left--;
        EXPECT_NEAR(left, back.left + 0.5f * unit, 2.0f) << "back button at " << back.left;
        EXPECT_GT(left, back.left);
        EXPECT_LT(left, server.left);
        testutil::gl_context_close();
    }
    sock_close(net_connection.socket);
    net_connection = net_connection_t{};
}

}  // namespace
