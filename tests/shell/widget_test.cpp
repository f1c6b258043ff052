// The widget keys on widgets drawn headless (glyphs half a unit wide, a 4:3
// window of 640 x 480): slider clicks and drags on the bar with its margin,
// choice wrapping, and text field editing at its limits in both modes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "render/font.h"
#include "render/gfx.h"
#include "shell/bindings.h"
#include "shell/main_loop.h"
#include "shell/menu.h"
#include "shell/widget.h"

namespace {

constexpr int key_up = 0x1001, key_down = 0x1002, key_left = 0x1003, key_right = 0x1004, key_enter = 0x1005,
              key_keypad_enter = 0x1006, key_mouse = 0x2000;

struct widget_test : ::testing::Test {
    void SetUp() override
    {
        const int keys[menu_key_count] = {key_up, key_down, key_left, key_right, key_enter, key_keypad_enter,
                                          0x1007, 0x1008, key_mouse, 0x2002, 0x1009, 0x100a};
        memcpy(window_state.menu_keys, keys, sizeof keys);
        for (float& a : font_main.advance) a = 0.5f;
        view_half_extents[0] = 4.0f / 3.0f;
        view_half_extents[1] = 1.0f;
        window_state.size[0] = 640;
        window_state.size[1] = 480;
    }
};

TEST_F(widget_test, SliderClicksRoundToTheNearestStepAndTheBarHasAMargin)
{
    widget_slider s = {"Laps", 7, 1, 0, 10, {}, 0, 0};
    widget_pen pen;
    widget_pixel_scale scale;
    widget_begin_page(32, 0, -1, &pen, &scale);  // 15 pixels a unit
    widget_draw_slider(&s, 0, &pen, &scale, 30, 0.5f, 0.5f);
    widget_end();
    ASSERT_LT(s.bar_x0, s.bar_x1);
    EXPECT_EQ(s.rect.right, s.bar_x1);  // nothing right of the bar can be clicked
    EXPECT_LT(s.rect.left, s.bar_x0 - 16);
    window_state.mouse_pos[1] = (s.rect.top + s.rect.bottom) / 2;
    const int span = s.bar_x1 - s.bar_x0;

    EXPECT_EQ(window_state.mouse_pos[1] > s.rect.top && window_state.mouse_pos[1] < s.rect.bottom, true);
    for (int key : {key_enter, key_keypad_enter, (int)' ', key_up}) {
        widget_slider_key(&s, key);
        EXPECT_EQ(s.value, 7) << key;
    }
    struct {
        int x;
        int key;
        double value;
    } cases[] = {
        {s.bar_x0 + span * 44 / 100, key_mouse, 4},
        {s.bar_x0 + span * 46 / 100, key_mouse, 5},
        {s.bar_x0 + span * 90 / 100, menu_drag_code, 9},
        {s.bar_x0 - 15, key_mouse, 0},        // in the margin: the minimum
        {s.bar_x0 + span / 2, key_mouse, 5},
        {s.bar_x0 - 16, key_mouse, 5},        // inside the widget, past the margin
        {s.bar_x1 - 1, key_mouse, 10},
        {s.bar_x0 + span / 2, 0x2002, 10},    // not the menu's mouse button
    };
    for (const auto& c : cases) {
        window_state.mouse_pos[0] = c.x;
        widget_slider_key(&s, c.key);
        EXPECT_EQ(s.value, c.value) << "x " << c.x;
    }
    // A click below the widget changes nothing.
    window_state.mouse_pos[0] = s.bar_x0 + span / 10;
    window_state.mouse_pos[1] = s.rect.bottom + 1;
    widget_slider_key(&s, key_mouse);
    EXPECT_EQ(s.value, 10);
    // Left and right step and clamp.
    widget_slider_key(&s, key_right);
    EXPECT_EQ(s.value, 10);
    widget_slider_key(&s, key_left);
    EXPECT_EQ(s.value, 9);
}

TEST_F(widget_test, ChoicesWrapBothWays)
{
    const char* names[] = {"No", "Yes", "Front Only"};
    struct {
        int count, index, key, want;
    } cases[] = {
        {2, 0, key_enter, 1}, {2, 1, key_enter, 0}, {2, 1, ' ', 0},     {2, 0, key_keypad_enter, 1},
        {2, 0, key_left, 1},  {3, 0, key_left, 2},  {3, 2, key_right, 0}, {3, 1, key_up, 1},
        {3, 1, 'a', 1},
    };
    for (const auto& c : cases) {
        widget_choice ch = {"Stop Wheelies", names, c.count, c.index, {10, 10, 100, 30}};
        widget_choice_key(&ch, c.key);
        EXPECT_EQ(ch.index, c.want) << c.count << " names, index " << c.index << ", key " << c.key;
    }
    // The mouse button counts only inside the choice.
    widget_choice ch = {"Stop Wheelies", names, 3, 0, {10, 10, 100, 30}};
    window_state.mouse_pos[0] = 50;
    window_state.mouse_pos[1] = 20;
    widget_choice_key(&ch, key_mouse);
    EXPECT_EQ(ch.index, 1);
    window_state.mouse_pos[0] = 100;  // on the edge is outside
    widget_choice_key(&ch, key_mouse);
    EXPECT_EQ(ch.index, 1);
}

TEST_F(widget_test, TextFieldsKeepTheirLimitsInBothModes)
{
    struct {
        const char* start;
        int cursor, insert;
        std::vector<int> keys;
        const char* want;
        int want_cursor;
    } cases[] = {
        {"99", 2, 0, {'7'}, "997", 3},                    // overwrite at the end appends
        {"999", 3, 0, {'1'}, "999", 3},                   // full: dropped
        {"999", 1, 0, {'1'}, "919", 2},                   // overwrite in the middle
        {"abc", 0, 1, {'x'}, "xab", 1},                   // insert in a full field pushes the last out
        {"abc", 3, 1, {'x'}, "abc", 3},                   // insert at the full end: dropped
        {"ab", 1, 1, {'x'}, "axb", 2},
        {"abc", 0, 1, {8}, "abc", 0},                     // backspace at the start
        {"abc", 3, 1, {127}, "abc", 3},                   // delete at the end
        {"abc", 2, 1, {8}, "ac", 1},
        {"abc", 1, 1, {127}, "ac", 1},
        {"ab", 2, 1, {key_right, key_right}, "ab", 2},
        {"ab", 1, 1, {key_left, key_left, key_left}, "ab", 0},
        {"ab", 1, 1, {13, 27, 1, 200, 0x1010}, "ab", 1},  // control characters and other keys
    };
    for (const auto& c : cases) {
        char buffer[4] = {};
        widget_text t = {"Number", 3, buffer, 0, c.insert, {}};
        widget_text_set(&t, c.start);
        t.cursor = c.cursor;
        for (int k : c.keys) widget_text_key(&t, k);
        EXPECT_STREQ(buffer, c.want) << c.start << " at " << c.cursor;
        EXPECT_EQ(t.cursor, c.want_cursor) << c.start << " at " << c.cursor;
        for (size_t i = strlen(buffer); i < sizeof buffer; i++) EXPECT_EQ(buffer[i], 0) << c.start;
    }
}

TEST_F(widget_test, ButtonsActOnEnterSpaceAndAClickInside)
{
    widget_button b = {"Quit", {-1, -1, -1, -1}};
    EXPECT_TRUE(widget_activated(&b, key_enter));
    EXPECT_TRUE(widget_activated(&b, key_keypad_enter));
    EXPECT_TRUE(widget_activated(&b, ' '));
    EXPECT_FALSE(widget_activated(&b, 13));
    window_state.mouse_pos[0] = window_state.mouse_pos[1] = -1;
    EXPECT_FALSE(widget_activated(&b, key_mouse));  // not drawn: never clicked
    widget_pen pen;
    widget_pixel_scale scale;
    widget_begin_page(32, 0, -1, &pen, &scale);
    widget_draw_button(&b, 0, &pen, &scale, 15, 0);
    widget_end();
    EXPECT_EQ(b.rect.left, 0);
    EXPECT_EQ(b.rect.top, 0);
    EXPECT_EQ(b.rect.right, 225);
    EXPECT_EQ(b.rect.bottom, 15);
    window_state.mouse_pos[0] = 100;
    window_state.mouse_pos[1] = 7;
    EXPECT_TRUE(widget_activated(&b, key_mouse));
    widget_rect* list[] = {&b.rect, nullptr};
    EXPECT_EQ(widget_hit_test(list), 0);
    window_state.mouse_pos[1] = 15;
    EXPECT_EQ(widget_hit_test(list), -1);
}

}  // namespace
