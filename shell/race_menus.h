// The pages a race starts from: New Race, Time Trial and Playback Race, and the
// list chooser they and Bike Setup use to pick one entry of a long list.
#pragma once

#include "game/menu_ids.h"
#include "shell/widget.h"

// Entries shown per page of a long list.
constexpr int list_page_rows = 20;

void draw_page_new_race();
void draw_page_time_trial();
void draw_page_playback();
void draw_page_chooser();
void key_page_new_race(int key);
void key_page_time_trial(int key);
void key_page_playback(int key);
void key_page_chooser(int key);

// The hover lists of the four pages, row order, null-terminated.
extern widget_rect* new_race_hover[];
extern widget_rect* time_trial_hover[];
extern widget_rect* playback_hover[];
extern widget_rect* chooser_hover[];

// The list chooser's state.
extern widget_choice* chooser_target;
extern void (*chooser_callback)(int row);
extern const char* chooser_title;
extern int chooser_return_page;
extern int chooser_page_index;
extern widget_button chooser_rows[list_page_rows];
// The Playback page's rows, filled from demo_list (its page is demo_list.page).
extern widget_button playback_rows[list_page_rows];

// Whether the key opens the chooser from a choice row: Enter, keypad Enter,
// space, or the mouse button wherever the cursor is.
int race_menus_chooser_key(int key);
// Opens the chooser on a choice at its first page; callback gets the entry.
void race_menus_open_chooser(widget_choice* choice, const char* title, void (*callback)(int row));
// The chooser's callbacks: the target's index becomes the row; a new bike
// also rebuilds the Bike Graphics list.
void chooser_result(int row);
void on_bike_chosen(int row);

// The pages of a list of `count` entries (at least one), and a page index
// moved by `delta` within them.
int race_menus_list_page_count(int count);
int race_menus_list_page_moved(int page, int delta, int count);
// Fills 20 rows with names[20 × page + k], null past the end.
void race_menus_list_rows_fill(widget_button* rows, const char* const* names, int count, int page);
// Up and down over a page of list rows between first_row and first_row + 19,
// the Next Page row right after them: on the last page a move onto an empty
// row runs on, down to Next Page, up to the last filled row; then clamped to
// 0..last_row.
void race_menus_list_navigate(int key, int last_row, int first_row, int count, int page);

// Starts the New Race page's race: the lineup from the gates, the server left,
// the session started, then the gates turned by the rotate-lineup setting.
void race_menus_start_new_race();
// Turns a 160-entry lineup by r places (any int: reduced modulo 160 first).
void race_menus_rotate_lineup(int r);
// Plays demo list entry `entry` as the Playback page does.
void race_menus_play_demo_entry(int entry);
