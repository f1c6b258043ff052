// Input to the editor as the main loop hands it over, on the tools fixture:
// the menu keys resolved to codes of their own, the panel's rectangles laid
// out as a drawn frame stores them (8 pixels a layout unit in the 512 pixel
// high window), and presses, releases and characters through editor_key.
#pragma once

#include <cstdint>

#include "editor/tools_fixture.h"
#include "shell/bindings.h"
#include "shell/widget.h"

namespace input_fixture {

using namespace tools_fixture;

constexpr uint32_t mouse = 0x2000, mouse_right = 0x2001;
constexpr uint32_t key_left = 0x114b, key_right = 0x114d, key_up = 0x1148, key_down = 0x1150, key_enter = 0x101c;

// Pixels per layout unit of the panel (window height / 64).
constexpr int unit = 8;

inline void resolve_menu_keys()
{
    window_state.menu_keys[menu_key_up] = (int)key_up;
    window_state.menu_keys[menu_key_down] = (int)key_down;
    window_state.menu_keys[menu_key_left] = (int)key_left;
    window_state.menu_keys[menu_key_right] = (int)key_right;
    window_state.menu_keys[menu_key_enter] = (int)key_enter;
    window_state.menu_keys[menu_key_mouse] = (int)mouse;
    window_state.menu_keys[menu_key_mouse_right] = (int)mouse_right;
}

// The rectangle of the widget in panel row `row` (rows 1.5 units apart, one
// unit high, 20 units wide from half a unit in).
inline widget_rect panel_row(int row)
{
    const int top = (int)(1.5f * (float)row * unit);
    return {unit / 2, top, unit / 2 + 20 * unit, top + unit};
}

// The rows a frame lays out in every mode, and the background behind them.
inline void lay_out_panel()
{
    for (int i = 0; i < 16; i++) editor_mode_buttons[i].rect = panel_row(i + 1);
    editor_submode.rect = panel_row(17);
    editor_save_button.rect = panel_row(18);
    editor_zoom.rect = panel_row(19);
    editor_strength.rect = panel_row(20);
    editor_focus.rect = panel_row(21);
    editor_radius.rect = panel_row(22);
    editor_dummy.rect = {0, 0, 20 * unit, 64 * unit};
}

// A slider's bar drawn over the right half of its row.
inline void lay_out_bar(widget_slider* s)
{
    s->bar_x0 = s->rect.left + 10 * unit;
    s->bar_x1 = s->rect.right - unit;
}

// The cursor over window pixel (x, y).
inline void mouse_at(int x, int y)
{
    window_state.mouse_pos[0] = x;
    window_state.mouse_pos[1] = y;
}

// The cursor in the middle of a rectangle.
inline void mouse_on(const widget_rect& r) { mouse_at((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

// The cursor over the map point under the window centre (cursor_at moves the view).
inline void mouse_on_map() { mouse_at(400, 256); }

inline int press_mouse() { return editor_key(mouse, 1); }
inline int release_mouse() { return editor_key(mouse, 0); }
// A character as the platform sends it (a press).
inline int type(char c) { return editor_key((uint8_t)c, 1); }

}  // namespace input_fixture
