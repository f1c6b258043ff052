// What the window gives every part each frame: the client size, the cursor
// and its first button, and the resolved menu keys.
#pragma once

// The menu keys by name, in their index order: "up", "down", "left", "right",
// "enter", "keypad enter", "esc", "pause", "cursor-left", "cursor-right",
// "page up", "page down".
constexpr int menu_key_count = 12;
constexpr int menu_key_up = 0, menu_key_down = 1, menu_key_left = 2, menu_key_right = 3, menu_key_enter = 4,
              menu_key_keypad_enter = 5;
constexpr int menu_key_esc = 6;
constexpr int menu_key_mouse = 8;  // "cursor-left", the first mouse button
constexpr int menu_key_mouse_right = 9;  // "cursor-right", the second mouse button
constexpr int menu_key_page_up = 10, menu_key_page_down = 11;

// The window record, a program static: it lasts the program and is never
// reset. Its one writer is the shell: the start-up sets the size from the
// settings and the main loop sets it and the cursor every frame, the fixed
// step sets the button, the bindings' start-up (bindings_resolve) the menu keys.
struct window_state_t {
    // The window's client size, set on every drawn frame.
    int size[2] = {};
    // Cursor position in client pixels (the cursor axes), set every frame.
    int mouse_pos[2] = {};
    // The first mouse button is down (set by the fixed step).
    int mouse_button_held = 0;
    // The key code of each menu key (menu_key_*), 0 while unresolved.
    int menu_keys[menu_key_count] = {};
};
extern window_state_t window_state;
