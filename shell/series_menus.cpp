// The Points Series list and a series' own page with its standings board. The
// pages only read the loaded series; events start through start_series_event.
#include "shell/series_menus.h"

#include <GL/gl.h>

#include <cstdio>
#include <vector>

#include "render/font.h"
#include "shell/menu.h"
#include "shell/settings.h"

// Draws the two series pages and handles their keys. On each page the key handler moves menu_item
// and acts on it, while the draw function lays out the same rows and highlights that one, so row
// numbers, key cases and hover arrays must keep one order. The list page shows a window of rows
// that series_menus_rows_fill sets; choosing a row sets series_selected, by which the other page
// finds its series. The standings board is worked out from the recorded places at each draw and
// not stored.
#define BUTTON(label) {label, {-1, -1, -1, -1}}

widget_button series_rows[list_page_rows];
int series_list_page;

static widget_button list_back = BUTTON("Back to Main Menu"), list_prev = BUTTON("Prev Page"),
                     list_next = BUTTON("Next Page");
static widget_button series_back = BUTTON("Back to Points Series List"), series_enter = BUTTON("Enter Next Event"),
                     series_practice = BUTTON("Practice Next Event"), series_reset = BUTTON("Reset Points");

// Indexed by menu_item: the two buttons, the rows, Next Page, then one entry that stays null from
// static zeroing and ends the list.
widget_rect* series_list_hover[series_list_next_row + 2];
widget_rect* series_hover[5] = {&series_back.rect, &series_enter.rect, &series_practice.rect, &series_reset.rect,
                                nullptr};

static const bool hover_filled = [] {
    series_list_hover[0] = &list_back.rect;
    series_list_hover[1] = &list_prev.rect;
    for (int k = 0; k < list_page_rows; k++) {
        series_rows[k] = BUTTON(nullptr);
        series_list_hover[series_list_first_row + k] = &series_rows[k].rect;
    }
    series_list_hover[series_list_next_row] = &list_next.rect;
    return true;
}();

// ---- the list ---------------------------------------------------------------

void series_menus_rows_fill(int page)
{
    // The vector is needed only during this call, as the rows take the title pointers themselves.
    // series_list_page must change together with the labels, because the key handler works out the
    // chosen entry from page and row.
    std::vector<const char*> titles;
    for (int i = 0; i < series_list.count; i++) titles.push_back(series_list.items[i].title);
    series_list_page = page;
    race_menus_list_rows_fill(series_rows, titles.data(), series_list.count, page);
}

int series_menus_list_prev_shown() { return series_list_page > 0 && series_list_page < race_menus_list_page_count(series_list.count); }

// Subtracting 1 keeps a full last page from offering another: 20 series give 19 / 20 = 0, 21 give
// 1. An empty list gives -1 / 20, which truncates to 0.
int series_menus_list_next_shown() { return series_list_page < (series_list.count - 1) / list_page_rows; }

// The lowest row shown above Next Page.
static int last_shown_row()
{
    for (int k = list_page_rows - 1; k >= 0; k--)
        if (series_rows[k].label) return series_list_first_row + k;
    // With no filled row the cursor falls back to Prev Page, or else to the back button, which is
    // drawn on each page.
    return series_menus_list_prev_shown() ? 1 : 0;
}

void draw_page_series_list()
{
    widget_pen pen;
    widget_pixel_scale scale;
    menu_begin_frame("Points Series", &list_back, &pen, &scale);
    widget_pen_move(&pen, 0.33f, -2);
    if (series_menus_list_prev_shown())
        widget_draw_button(&list_prev, menu_item == 1, &pen, &scale, 41.9967f, 0);
    else
        widget_rect_reset(&list_prev.rect);
    widget_pen_move(&pen, 0, -(widget_border + menu_list_step));
    for (int k = 0; k < list_page_rows; k++) {
        // The pen steps down past empty rows too, so Next Page keeps its position on a short page.
        if (k > 0) widget_pen_move(&pen, 0, -menu_list_step);
        if (series_rows[k].label)
            widget_draw_button(&series_rows[k], menu_item == series_list_first_row + k, &pen, &scale, 41.9967f, 0);
        else
            widget_rect_reset(&series_rows[k].rect);
    }
    widget_pen_move(&pen, 0, -menu_row_step);
    if (series_menus_list_next_shown())
        widget_draw_button(&list_next, menu_item == series_list_next_row, &pen, &scale, 41.9967f, 0);
    else
        widget_rect_reset(&list_next.rect);
    widget_end();
}

void key_page_series_list(int key)
{
    const int count = series_list.count;
    // The corrections after the navigation run in this order because one can lead to the next:
    // with 23 series, down from k = 2 on the second page heads for the empty k = 3, goes on to
    // Next Page and, as that is hidden there, ends on k = 2 again.
    const bool down = widget_is_menu_key(key, menu_key_down), up = widget_is_menu_key(key, menu_key_up);
    race_menus_list_navigate(key, series_list_next_row, series_list_first_row, count, series_list_page);
    // Rows not shown are passed over in the direction of travel.
    if (menu_item == 1 && !series_menus_list_prev_shown() && (down || up)) menu_item = up ? 0 : series_list_first_row;
    if (down && menu_item >= series_list_first_row && menu_item < series_list_next_row &&
        !series_rows[menu_item - series_list_first_row].label)
        menu_item = series_list_next_row;
    // Only a move passes over the hidden Next Page: a key that moves nothing
    // (Return's character after a page turn) leaves the row where it is.
    if ((down || up) && menu_item == series_list_next_row && !series_menus_list_next_shown()) menu_item = last_shown_row();

    if (menu_item == 0) {
        if (widget_activated(&list_back, key)) menu_open(page_main);
    } else if (menu_item == 1 || menu_item == series_list_next_row) {
        const bool prev = menu_item == 1;
        if ((prev ? series_menus_list_prev_shown() : series_menus_list_next_shown()) &&
            widget_activated(prev ? &list_prev : &list_next, key))
            series_menus_rows_fill(race_menus_list_page_moved(series_list_page, prev ? -1 : 1, count));
    } else {
        const int k = menu_item - series_list_first_row;
        if (series_rows[k].label && widget_activated(&series_rows[k], key)) {
            // Turns the row back into a list index: k = 3 on page 1 is entry 23.
            series_selected = list_page_rows * series_list_page + k;
            menu_open(page_series);
        }
    }
}

// ---- the standings board ----------------------------------------------------

int series_menus_board_rounds(const points_series* s, int* first, int* last, int most)
{
    // Stores at most as many ranges as asked for but counts every round, so a first call with 0
    // and null arrays gives the size to allocate. With closing events 1 and 4 the ranges are 0-1
    // and 2-4; events after the last closing one belong to no range.
    int rounds = 0, start = 0;
    for (int e = 0; e < s->event_count; e++) {
        if (s->events[e].round_points[0] == 0) continue;
        if (rounds < most) {
            first[rounds] = start;
            last[rounds] = e;
        }
        rounds++;
        start = e + 1;
    }
    return rounds;
}

void series_menus_board_order(const points_series* s, int round_end, series_total* out)
{
    const int n = s->entrant_count;
    for (int k = 0; k <= n; k++) out[k] = {k, 0, 0};
    int round = 0;
    for (int e = 0; e < s->event_count && round < round_end; e++) {
        const series_event& ev = s->events[e];
        if (ev.round_points[0] == 0) continue;
        round++;
        // A round not yet run still counts towards round_end, which is a round number, but adds no
        // points.
        if (e >= s->events_done) continue;
        for (int k = 0; k <= n; k++) {
            out[k].total += ev.round_points[ev.round_rank[k]];
            out[k].rank = ev.round_rank[k];
        }
    }
    heap_sort(out, n + 1, sizeof(series_total), compare_series_totals);
}

void series_menus_board_cell(const points_series* s, int first, int last, int k, char* out, int size)
{
    const int done = s->events_done;
    const series_event* ev = s->events;
    const int points = ev[last].round_points[ev[last].round_rank[k]];
    // One event shows points and round rank; two or three show points and finishing places, so 25
    // points from a win and a fourth place print as 25 (1-4). A pair with only its first event
    // done prints that place alone, as - (1-).
    switch (last - first + 1) {
    case 1:
        if (last < done) {
            snprintf(out, size, "%d (%d)", points, ev[last].round_rank[k] + 1);
            return;
        }
        break;
    case 2:
        if (last < done) {
            snprintf(out, size, "%d (%d-%d)", points, ev[first].place[k] + 1, ev[last].place[k] + 1);
            return;
        }
        if (first < done) {
            snprintf(out, size, "- (%d-)", ev[first].place[k] + 1);
            return;
        }
        break;
    case 3:
        if (last < done) {
            snprintf(out, size, "%d (%d-%d-%d)", points, ev[first].place[k] + 1, ev[first + 1].place[k] + 1,
                     ev[last].place[k] + 1);
            return;
        }
        break;
    }
    snprintf(out, size, "-");
}

// Eight columns of 6 starting at x = 6 end at 54, inside the 57-wide strip; a ninth would end at
// 60.
constexpr int board_block_rounds = 8;

static void draw_board(const points_series* s)
{
    char text[1024];
    glPushMatrix();
    widget_fill_rect(0, 0, 0, 0.5f, 0, 0, 38, 1);
    if (s->events_done < s->event_count)
        snprintf(text, sizeof text, "Next Event: %.900s", s->events[s->events_done].title);
    else
        snprintf(text, sizeof text, "%.900s Final Standings", s->title);
    text_draw_centred_shadowed(1, 1, 1, 1, 0, 38, text);
    // At two thirds, the 57-wide table strips match the heading strip above: 57 * 2 / 3 = 38.
    glScalef(2.0f / 3, 2.0f / 3, 2.0f / 3);
    glTranslatef(0, -1, 0);

    const int rounds = series_menus_board_rounds(s, nullptr, nullptr, 0);
    std::vector<int> first(rounds > 0 ? rounds : 1), last(rounds > 0 ? rounds : 1);
    series_menus_board_rounds(s, first.data(), last.data(), rounds);
    std::vector<series_total> order(s->entrant_count + 1);
    // Blocks of 8 rounds until the walk over the events reaches the last one.
    for (int b = 0, walked = -1; b == 0 || walked < s->event_count - 1; b++) {
        if (b > 0) glTranslatef(0, -1.5f, 0);
        // The last event covered so far. With ten one-event rounds the first block ends at event
        // 7, short of 9, so a second block draws Rd 9 and Rd 10. The b == 0 test gives one block
        // even to a series without events.
        walked = rounds >= (b + 1) * board_block_rounds ? last[(b + 1) * board_block_rounds - 1] : s->event_count - 1;
        const int begin = b * board_block_rounds;
        const int end = begin + board_block_rounds < rounds ? begin + board_block_rounds : rounds;
        widget_fill_rect(0, 0, 0, 0.5f, 0, 0, 57, 1);
        text_draw_centred_shadowed(1, 1, 1, 1, 0, 3, "No.");
        text_draw_centred_shadowed(1, 1, 1, 1, 3, 6, "Total");
        for (int c = 0; c < end - begin; c++) {
            snprintf(text, sizeof text, "Rd %d", begin + c + 1);
            text_draw_centred_shadowed(1, 1, 1, 1, 6 + 6.0f * c, 12 + 6.0f * c, text);
        }
        // Totals run from the first round to the end of this block, so each block has its own
        // order of lines.
        series_menus_board_order(s, end, order.data());
        for (int line = 0; line <= s->entrant_count; line++) {
            glTranslatef(0, -1, 0);
            if (line & 1) widget_fill_rect(1, 1, 1, 0.25f, 0, 0, 57, 1);
            const int k = order[line].entrant;
            // The player is the last entrant and has no entry in entrant_numbers, so the number
            // comes from the settings.
            if (k == s->entrant_count) {
                text_draw_centred_shadowed(0.75f, 0.75f, 1, 1, 0, 3, opt_number.buffer ? opt_number.buffer : "");
            } else {
                snprintf(text, sizeof text, "%d", s->entrant_numbers[k]);
                text_draw_centred_shadowed(1, 1, 1, 1, 0, 3, text);
            }
            snprintf(text, sizeof text, "%d", order[line].total);
            text_draw_centred_shadowed(1, 1, 1, 1, 3, 6, text);
            for (int c = 0; c < end - begin; c++) {
                series_menus_board_cell(s, first[begin + c], last[begin + c], k, text, sizeof text);
                text_draw_centred_shadowed(1, 1, 1, 1, 6 + 6.0f * c, 12 + 6.0f * c, text);
            }
        }
    }
    glPopMatrix();
}

// ---- a series' page ---------------------------------------------------------

static points_series* selected_series()
{
    // Null when the index lies outside the list, as 0 does when no series was loaded; both page
    // functions allow for it.
    return series_selected >= 0 && series_selected < series_list.count ? &series_list.items[series_selected] : nullptr;
}

void draw_page_series()
{
    points_series* s = selected_series();
    widget_pen pen;
    widget_pixel_scale scale;
    menu_begin_frame(s ? s->title : "", &series_back, &pen, &scale);
    widget_pen_move(&pen, 0, -menu_row_step);
    const int start_role = menu_item == 1 ? widget_colour_start_highlight : widget_colour_start;
    widget_draw_item(&series_enter, &pen, &scale, widget_default_width, 0, widget_colours[start_role][0],
                     widget_colours[start_role][1]);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_button(&series_practice, menu_item == 2, &pen, &scale, widget_default_width, 0);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_button(&series_reset, menu_item == 3, &pen, &scale, widget_default_width, 0);
    widget_pen_move(&pen, 2.333f, -2);
    if (s) draw_board(s);
    widget_end();
}

void key_page_series(int key)
{
    menu_navigate(key, 3);
    points_series* s = selected_series();
    switch (menu_item) {
    case 0:
        if (widget_activated(&series_back, key)) menu_open(page_series_list);
        break;
    case 1:
        // An event of this series still waiting for its result starts nothing.
        if (!widget_activated(&series_enter, key) || series_pending.series == series_selected) break;
        menu_page = -1;
        // Set after the start, because a new session is one of the points at which a pending event
        // gets recorded, and this one has no result yet.
        if (start_series_event()) series_pending = {series_selected, s ? s->events_done : -1};
        break;
    case 2:
        // Same event and grid as Enter Next Event, but series_pending is not set, so this race is
        // not noted as the event's result.
        if (!widget_activated(&series_practice, key)) break;
        menu_page = -1;
        start_series_event();
        break;
    case 3:
        // Zero is enough: ranking, board and grid go by events_done, and old places above it are
        // not shown or scored.
        if (s && widget_activated(&series_reset, key)) s->events_done = 0;
        break;
    }
}
