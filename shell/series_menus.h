// The points series pages: the list of the series found at start-up, twenty to
// a page, and one series' page, which starts or practises its next event,
// resets its points and shows the standings board round by round.
#pragma once

#include "game/menu_ids.h"
#include "shell/race_menus.h"
#include "shell/series.h"
#include "shell/widget.h"

// The list's visible rows (label = a series title, null = empty row) and the
// page of the list they show.
extern widget_button series_rows[list_page_rows];
extern int series_list_page;
// Shows page `page` of the series list in series_rows.
void series_menus_rows_fill(int page);

void draw_page_series_list();
void draw_page_series();
void key_page_series_list(int key);
void key_page_series(int key);

// The hover lists of the two pages, row order, null-terminated.
extern widget_rect* series_list_hover[];
extern widget_rect* series_hover[];

// Rows of the series list page: Back, Prev Page, the 20 series, Next Page.
constexpr int series_list_first_row = 2, series_list_next_row = series_list_first_row + list_page_rows;
// Whether the list's Prev Page and Next Page rows are shown on the current page.
int series_menus_list_prev_shown();
int series_menus_list_next_shown();

// Rounds of the board: a round ends at each event whose round points start
// with a non-zero entry. Fills first[r] and last[r] (event indices) for up to
// `most` rounds and returns how many there are.
int series_menus_board_rounds(const points_series* s, int* first, int* last, int most);
// The board's entrants ordered by their totals over the rounds before
// `round_end` (each counted once its last event is done); out holds N + 1.
void series_menus_board_order(const points_series* s, int round_end, series_total* out);
// The text of entrant k's cell for the round of events first ... last.
void series_menus_board_cell(const points_series* s, int first, int last, int k, char* out, int size);
