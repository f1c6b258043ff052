// The menus: which page is open, its current row, the per-page hover lists,
// the two dispatchers the main loop calls, the row navigation and backdrop
// every page shares; and the quit request that ends the main loop.
#pragma once

#include <csignal>

#include "game/menu_ids.h"
#include "shell/widget.h"

// Id of the open page, -1 when none is open (the start-up sets its first value).
extern int menu_page;
// Current row of the open page.
extern int menu_item;
// Set when the open page changed while this frame's input was handled; the
// menus ignore keys while it is set. The main loop clears it every frame.
extern int menu_page_changed;
// Per page: a null-terminated list of its widgets' screen rectangles in row
// order (entry i is row i), or null for a page without one.
extern widget_rect** menu_hover_lists[menu_page_count];

// Set to leave the main loop and shut down: by the quit screen, and by SIGINT
// and SIGTERM through a handler that does nothing else.
extern volatile sig_atomic_t quit_requested;

// Draws the open page over the frame; nothing when no page is open.
void draw_menu_page();
// Hands the open page one key press (or menu_drag_code).
void menu_key(int key);

// The tag drawn in the backdrop's bottom-right corner.
extern const char menu_build_tag[];
// The common backdrop: the view dimmed, the build tag in its corner.
void draw_menu_backdrop();
// Row navigation: down and up move menu_item by one, clamped to 0..last_row.
void menu_navigate(int key, int last_row);
// Opens a page at its row 0 (a button's page change).
void menu_open(int page);

// The step between menu rows, and between list rows.
constexpr float menu_row_step = 3 * widget_border + 1;
constexpr float menu_list_step = 2 * widget_border + 1;
// The frame of a page with a title: the backdrop, a 32-row page, the title
// box, and two rows lower the page's Back button (row 0), where the pen is
// left; the caller draws its rows and ends with widget_end.
void menu_begin_frame(const char* title, widget_button* back, widget_pen* pen, widget_pixel_scale* scale);
// Whether the key is Enter or keypad Enter.
int menu_enter_key(int key);
