// The menu's shared numbers: the id of every menu page, the value the shell's
// menu_page holds while that page is open (shell/menu.h keeps the variable and
// draws the pages), and the key code the pages get while the mouse drags.
#pragma once

// Page ids; menu_page is -1 while no page is open. 14, 15 and 17 name no page:
// such a value draws nothing and takes no keys.
enum menu_page_id {
    page_main = 0,
    page_new_race = 1,
    page_chooser = 2,
    page_playback = 3,
    page_series_list = 4,
    page_series = 5,
    page_time_trial = 6,
    page_bike_setup = 7,
    page_suspension = 8,
    page_stability = 9,
    page_controls = 10,
    page_graphics_sound = 11,
    page_advanced_graphics = 12,
    page_multiplayer = 13,
    page_console = 16,
    page_quit = 18,
};
// Number of page ids (0 main menu ... 18 quit screen).
constexpr int menu_page_count = page_quit + 1;

// The code menu_key gets once per frame while the mouse button is held and the
// cursor moves (slider dragging).
constexpr int menu_drag_code = 16;
