// The race pages and the list chooser. Every start leaves any server first;
// New Race turns its gates after a start when the rotate-lineup setting asks.
#include "shell/race_menus.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "net/net.h"
#include "resources/util.h"
#include "shell/bindings.h"
#include "shell/demo.h"
#include "shell/menu.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "sim/world.h"

// Draws and handles the keys of four menu pages: New Race, Time Trial, Playback Race and a chooser
// that lists the entries of a widget_choice. A page has a draw and a key function that share the
// numbering of menu_item, so a row's number must agree in drawing, key handling and the hover
// table. The key functions move menu_item first and then hand the same key to the item it lands
// on. Starts close the menu with menu_page = -1, leave the network and call start_session. The
// chooser remembers the page it came from and reports the picked row through a callback.
#define BUTTON(label) {label, {-1, -1, -1, -1}}

widget_choice* chooser_target;
// Receives the row counted over the whole list, not within the page; null means a pick just closes
// the chooser.
void (*chooser_callback)(int row);
const char* chooser_title = "";
// Set when the chooser opens, and restored to menu_page both by Cancel and by a pick.
int chooser_return_page;
int chooser_page_index;
widget_button chooser_rows[list_page_rows];
widget_button playback_rows[list_page_rows];

static widget_button new_race_back = BUTTON("Back to Main Menu"), new_race_start = BUTTON("Start");
static widget_button time_trial_back = BUTTON("Back to Main Menu"), time_trial_start = BUTTON("Start");
static widget_button playback_back = BUTTON("Back to Main Menu"), playback_prev = BUTTON("Prev Page"),
                     playback_next = BUTTON("Next Page");
static widget_button chooser_cancel = BUTTON("Cancel"), chooser_prev = BUTTON("Prev Page"),
                     chooser_next = BUTTON("Next Page");

// Indexed by menu_item: 0 to 6 are the page's own items and 7 + i is gate i. The extra last
// element is never filled and stays null, ending the table.
widget_rect* new_race_hover[7 + opt_gate_count + 1];
widget_rect* time_trial_hover[6] = {&time_trial_back.rect, &time_trial_start.rect, &opt_track.rect,
                                    &opt_ghost_fade_distance.rect, &opt_time_trial_abort.rect, nullptr};
// Back, mode and Prev Page, then the rows, then Next Page and a closing null, which makes 3 +
// list_page_rows + 2 entries.
widget_rect* playback_hover[3 + list_page_rows + 2];
widget_rect* chooser_hover[2 + list_page_rows + 2];

// The initialiser runs once at program start and exists for its side effect: it fills the hover
// tables, whose row entries need a loop. The stored value itself carries nothing.
static const bool hover_filled = [] {
    widget_rect* head[7] = {&new_race_back.rect, &new_race_start.rect, &opt_track.rect, &opt_record.rect,
                            &opt_robot_skill.rect, &opt_minutes.rect, &opt_laps.rect};
    for (int i = 0; i < 7; i++) new_race_hover[i] = head[i];
    for (int i = 0; i < opt_gate_count; i++) new_race_hover[7 + i] = &opt_gates[i].rect;
    playback_hover[0] = &playback_back.rect;
    playback_hover[1] = &opt_playback_mode.rect;
    playback_hover[2] = &playback_prev.rect;
    chooser_hover[0] = &chooser_cancel.rect;
    chooser_hover[1] = &chooser_prev.rect;
    // The row buttons start without a label; their rect addresses stay fixed, so the tables remain
    // right when the labels change with the page.
    for (int k = 0; k < list_page_rows; k++) {
        playback_rows[k] = BUTTON(nullptr);
        chooser_rows[k] = BUTTON(nullptr);
        playback_hover[3 + k] = &playback_rows[k].rect;
        chooser_hover[2 + k] = &chooser_rows[k].rect;
    }
    playback_hover[3 + list_page_rows] = &playback_next.rect;
    chooser_hover[2 + list_page_rows] = &chooser_next.rect;
    return true;
}();

// ---- lists of 20 rows a page ------------------------------------------------

int race_menus_list_page_count(int count)
{
    // Rounds up: 20 entries give (20 + 19) / 20 = 1 page, 21 give 2. An empty list still counts as
    // one page, so page 0 is always valid.
    const int pages = count > 0 ? (count + list_page_rows - 1) / list_page_rows : 0;
    return pages > 1 ? pages : 1;
}

int race_menus_list_page_moved(int page, int delta, int count)
{
    // Clamps instead of wrapping: with 45 entries the last page is 2, so Next on page 2 stays
    // there, and Prev on page 0 stays at 0.
    const int last = race_menus_list_page_count(count) - 1;
    page += delta;
    return page < 0 ? 0 : page > last ? last : page;
}

void race_menus_list_rows_fill(widget_button* rows, const char* const* names, int count, int page)
{
    // With 45 entries, page 2 labels rows 0 to 4 with entries 40 to 44 and sets the rest to null,
    // which marks a row as empty for drawing and picking. The labels borrow the pointers in names,
    // so those strings must outlive the rows.
    for (int k = 0; k < list_page_rows; k++) {
        const long entry = (long)list_page_rows * page + k;
        rows[k].label = names && entry >= 0 && entry < count ? names[entry] : nullptr;
    }
}

// Moves menu_item by one and then repairs it, without wrapping at either end. first_row is the
// menu item of the first list row, and last_row that of Next Page.
void race_menus_list_navigate(int key, int last_row, int first_row, int count, int page)
{
    const bool down = widget_is_menu_key(key, menu_key_down), up = widget_is_menu_key(key, menu_key_up);
    if (down) menu_item++;
    if (up) menu_item--;
    // Only the last page can have empty rows, so only there does the highlight jump over them. In
    // the chooser with 45 entries, page 2 has first_row 2 and first_empty 7: Down from item 6
    // lands on 7 and goes on to Next Page at 22, while Up from 22 lands on 21 and goes back to 6.
    // With no entries, Up from Next Page reaches Prev Page.
    if ((down || up) && page == race_menus_list_page_count(count) - 1) {
        const int filled = count - list_page_rows * page;  // entries on this (the last) page
        const int first_empty = first_row + (filled > 0 ? filled : 0);
        if (menu_item >= first_empty && menu_item < first_row + list_page_rows)
            menu_item = down ? first_row + list_page_rows : first_empty - 1;
    }
    if (menu_item > last_row) menu_item = last_row;
    if (menu_item < 0) menu_item = 0;
}

// Draws 20 list rows from the pen, 1.25 apart, shaded by row number and
// highlighted when menu_item is first_row + k; an empty row is not drawn.
static void draw_list_rows(widget_button* rows, int first_row, widget_pen* pen, const widget_pixel_scale* scale)
{
    for (int k = 0; k < list_page_rows; k++) {
        // The pen moves for empty rows too, so Next Page keeps its place on a short page.
        if (k > 0) widget_pen_move(pen, 0, -menu_list_step);
        // A row without a label gets its rect reset, so it doesn't keep the area it had when an
        // earlier page filled it.
        if (rows[k].label)
            widget_draw_row(&rows[k], menu_item == first_row + k, pen, scale, 41.9967f, 0, k);
        else
            widget_rect_reset(&rows[k].rect);
    }
}

// Prev Page at the pen (row prev_row), a border lower the 20 list rows, then
// Next Page one row step below the last.
static void draw_paged_list(widget_button* prev, widget_button* rows, widget_button* next, int prev_row,
                            widget_pen* pen, const widget_pixel_scale* scale)
{
    widget_draw_button(prev, menu_item == prev_row, pen, scale, 41.9967f, 0);
    widget_pen_move(pen, 0, -(widget_border + menu_list_step));
    draw_list_rows(rows, prev_row + 1, pen, scale);
    // draw_list_rows leaves the pen on the last row rather than below it, so one step is enough
    // here.
    widget_pen_move(pen, 0, -menu_row_step);
    widget_draw_button(next, menu_item == prev_row + 1 + list_page_rows, pen, scale, 41.9967f, 0);
}

// ---- the chooser ------------------------------------------------------------

int race_menus_chooser_key(int key) { return menu_enter_key(key) || key == ' ' || widget_is_menu_key(key, menu_key_mouse); }

void race_menus_open_chooser(widget_choice* choice, const char* title, void (*callback)(int row))
{
    // Must be read before menu_page is overwritten below, or Cancel would lead back to the chooser
    // itself.
    chooser_return_page = menu_page;
    chooser_target = choice;
    chooser_title = title;
    chooser_callback = callback;
    menu_item = 0;
    menu_page = page_chooser;
    chooser_page_index = 0;
    // The rows are filled here because the chooser's draw function doesn't fill them; after this
    // they change only when a page button is used.
    race_menus_list_rows_fill(chooser_rows, choice->names, choice->count, 0);
}

void chooser_result(int row)
{
    if (chooser_target) chooser_target->index = row;
}

void on_bike_chosen(int row)
{
    // Picking the current bike again changes nothing, so the skin choice isn't rebuilt and the
    // rider info isn't marked as changed.
    if (row == opt_bike.index) return;
    opt_bike.index = row;
    // The skins on offer depend on the bike, so the choice is rebuilt with the new bike's prefix.
    // The range test keeps a row outside the table from indexing bike_skin_prefixes.
    settings_rebuild_skin_choice(skin_bike, row >= 0 && row < bike_type_count ? bike_skin_prefixes[row] : "");
    net_rider_info_changed = 1;
}

void draw_page_chooser()
{
    widget_pen pen;
    widget_pixel_scale scale;
    menu_begin_frame(chooser_title ? chooser_title : "", &chooser_cancel, &pen, &scale);
    widget_pen_move(&pen, 0.33f, -2);
    draw_paged_list(&chooser_prev, chooser_rows, &chooser_next, 1, &pen, &scale);
    widget_end();
}

void key_page_chooser(int key)
{
    // Without a target the list counts as empty, which leaves Cancel and the page buttons to move
    // between.
    const int count = chooser_target ? chooser_target->count : 0;
    const char* const* names = chooser_target ? chooser_target->names : nullptr;
    race_menus_list_navigate(key, 2 + list_page_rows, 2, count, chooser_page_index);
    if (menu_item == 0) {
        if (widget_activated(&chooser_cancel, key)) {
            menu_page = chooser_return_page;
            menu_item = 0;
        }
    } else if (menu_item == 1 || menu_item == 2 + list_page_rows) {
        widget_button* b = menu_item == 1 ? &chooser_prev : &chooser_next;
        if (widget_activated(b, key)) {
            chooser_page_index = race_menus_list_page_moved(chooser_page_index, menu_item == 1 ? -1 : 1, count);
            race_menus_list_rows_fill(chooser_rows, names, count, chooser_page_index);
        }
    } else {
        const int k = menu_item - 2;
        // The label test keeps an empty row from being picked.
        if (chooser_rows[k].label && widget_activated(&chooser_rows[k], key)) {
            // The page is restored before the callback runs, so a callback that opens another page
            // has the last word. Row k = 3 on page 2 is reported as 20 * 2 + 3 = 43.
            menu_item = 0;
            menu_page = chooser_return_page;
            if (chooser_callback) chooser_callback(list_page_rows * chooser_page_index + k);
        }
    }
}

// ---- New Race ---------------------------------------------------------------

// The Track row of New Race and Time Trial: the chooser, or the choice keys.
static void track_row_key(int key)
{
    if (race_menus_chooser_key(key))
        race_menus_open_chooser(&opt_track, "Choose Track", chooser_result);
    else
        widget_choice_key(&opt_track, key);
}

// A page's Start item one row step below the pen, in the start colours.
static void draw_start_item(widget_button* start, widget_pen* pen, const widget_pixel_scale* scale)
{
    widget_pen_move(pen, 0, -menu_row_step);
    // Relies on Start being menu item 1, as it is on both pages that use this.
    const int role = menu_item == 1 ? widget_colour_start_highlight : widget_colour_start;
    widget_draw_item(start, pen, scale, widget_default_width, 0, widget_colours[role][0], widget_colours[role][1]);
}

void race_menus_rotate_lineup(int r)
{
    // Reducing the turn first keeps i + r small. It may still be negative, hence the second
    // addition and remainder below: a turn of -1 sends entry 0 to the last slot.
    r %= rider_slot_count;
    // A separate array is needed because writing in place would overwrite entries not yet moved.
    int32_t turned[rider_slot_count];
    for (int i = 0; i < rider_slot_count; i++)
        turned[((i + r) % rider_slot_count + rider_slot_count) % rider_slot_count] = race_lineup[i];
    memcpy(race_lineup, turned, sizeof turned);
}

void race_menus_start_new_race()
{
    menu_page = -1;
    // The lineup is rebuilt from the page's gates at each start; slots beyond the gates are set
    // empty.
    for (int i = 0; i < rider_slot_count; i++) race_lineup[i] = i < opt_gate_count ? opt_gates[i].index : lineup_empty;
    net_leave();
    // Minutes become ticks by way of seconds: 10 minutes are 600 / sim_dt ticks, with the fraction
    // cut off.
    start_session(race_lineup, 0, opt_record.index, (int)(60.0 * opt_minutes.value / sim_dt), (int)opt_laps.value,
                  opt_robot_skill.index);
    // Turning comes after the start call, which is therefore given the gates as chosen on the
    // page. The turned lineup is then copied back to the gate choices, since the next start builds
    // race_lineup from them.
    race_menus_rotate_lineup(rotate_lineup);
    for (int i = 0; i < opt_gate_count; i++) opt_gates[i].index = race_lineup[i];
}

void draw_page_new_race()
{
    widget_pen pen;
    widget_pixel_scale scale;
    menu_begin_frame("New Race", &new_race_back, &pen, &scale);
    // Kept because pen moves are relative: the right column's move undoes whatever drawing Start
    // did to the pen and lands 15.5 to the right of Back.
    const widget_pen back = pen;
    draw_start_item(&new_race_start, &pen, &scale);
    // The right column, level with Back.
    widget_pen_move(&pen, 15.5f - pen.x + back.x, back.y - pen.y);
    const float width = 42.667f - 15 - 4 * widget_border;
    widget_draw_choice(&opt_track, menu_item == 2, &pen, &scale, width, 0, 0.375f);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_choice(&opt_record, menu_item == 3, &pen, &scale, width, 0, 0.375f);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_choice(&opt_robot_skill, menu_item == 4, &pen, &scale, width, 0, 0.375f);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_slider(&opt_minutes, menu_item == 5, &pen, &scale, width, 0, 0.375f);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_slider(&opt_laps, menu_item == 6, &pen, &scale, width, 0, 0.375f);
    widget_end();

    // The gates in two columns of twenty.
    widget_begin_page(42, 4.6667f, 20 * menu_row_step - 41, &pen, &scale);
    // Draws gates 0 to 39, so opt_gates must hold at least 40. Column 1, row 4 is gate 24 and menu
    // item 31.
    for (int column = 0; column < 2; column++) {
        for (int i = 0; i < 20; i++) {
            const int gate = 20 * column + i;
            widget_draw_choice(&opt_gates[gate], menu_item == 7 + gate, &pen, &scale, 18.6667f, 0, 0.33f);
            if (i < 19) widget_pen_move(&pen, 0, -menu_row_step);
        }
        // The column made 19 downward moves, so 19 steps up bring the pen back to the top for the
        // next one.
        widget_pen_move(&pen, 28, 19 * menu_row_step);
    }
    widget_end();
}

void key_page_new_race(int key)
{
    // The last item is 7 + opt_gate_count - 1, the last gate.
    menu_navigate(key, 6 + opt_gate_count);
    switch (menu_item) {
    case 0:
        if (widget_activated(&new_race_back, key)) menu_open(page_main);
        break;
    case 1:
        if (widget_activated(&new_race_start, key)) race_menus_start_new_race();
        break;
    case 2:
        track_row_key(key);
        break;
    case 3: widget_choice_key(&opt_record, key); break;
    case 4: widget_choice_key(&opt_robot_skill, key); break;
    case 5: widget_slider_key(&opt_minutes, key); break;
    case 6: widget_slider_key(&opt_laps, key); break;
    // Items from 7 on are gates; the index is in range only while menu_item stays within the limit
    // given to menu_navigate.
    default: widget_choice_key(&opt_gates[menu_item - 7], key); break;
    }
}

// ---- Time Trial -------------------------------------------------------------

void draw_page_time_trial()
{
    widget_pen pen;
    widget_pixel_scale scale;
    menu_begin_frame("Time Trial", &time_trial_back, &pen, &scale);
    draw_start_item(&time_trial_start, &pen, &scale);
    widget_pen_move(&pen, 0.33f, -(1 + menu_row_step));
    widget_draw_choice(&opt_track, menu_item == 2, &pen, &scale, 41.9967f, 0, 0.4f);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_slider(&opt_ghost_fade_distance, menu_item == 3, &pen, &scale, 41.9967f, 0, 0.4f);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_choice(&opt_time_trial_abort, menu_item == 4, &pen, &scale, 41.9967f, 0, 0.4f);
    widget_end();
}

void key_page_time_trial(int key)
{
    menu_navigate(key, 4);
    switch (menu_item) {
    case 0:
        if (widget_activated(&time_trial_back, key)) menu_open(page_main);
        break;
    case 1:
        if (widget_activated(&time_trial_start, key)) {
            menu_page = -1;
            net_leave();
            // Compared with the New Race call, this passes no lineup, no recording, a race time of
            // 0 ticks and 1000 laps.
            start_session(nullptr, 0, 0, 0, 1000, opt_robot_skill.index);
        }
        break;
    case 2:
        track_row_key(key);
        break;
    case 3: widget_slider_key(&opt_ghost_fade_distance, key); break;
    case 4: widget_choice_key(&opt_time_trial_abort, key); break;
    }
}

// ---- Playback Race ----------------------------------------------------------

void race_menus_play_demo_entry(int entry)
{
    if (entry < 0 || entry >= demo_list.count) return;
    // Outside playback mode 1 the lineup stays all zero and recording stays off.
    int32_t lineup[rider_slot_count] = {};
    int record = 0;
    const std::string path = std::string("@") + demo_list.paths[entry];
    if (opt_playback_mode.index == 1) {
        int k = 0;
        while (k < opt_gate_count && opt_gates[k].index != lineup_human) k++;
        // The player rides from the first gate set to human on the New Race page: if gates 0 to 2
        // are robots and gate 3 is human, slot 3 is used. With no human gate it falls back to slot
        // 0. The loop tests the bound before reading the gate.
        lineup[k < opt_gate_count ? k : 0] = lineup_human;
        record = opt_record.index;
        // Both names carry the leading "@", so they compare directly; a match turns recording off,
        // so the demo being played isn't also the one written.
        if (record && path == demo_default_path) {
            console_message("Can't record and play from same file - recording disabled\n");
            record = 0;
        }
    }
    char* arg = static_cast<char*>(xmalloc(path.size() + 1));
    memcpy(arg, path.c_str(), path.size() + 1);
    // demo_file_arg borrows this buffer during start_session and is cleared before the buffer is
    // freed, so it never points at released memory.
    demo_file_arg = arg;
    menu_page = -1;
    net_leave();
    start_session(lineup, 1, record, 0, 10, opt_robot_skill.index);
    demo_file_arg = nullptr;
    free(arg);
}

void draw_page_playback()
{
    // Filled on each draw, so a change to demo_list or its page shows in the next frame.
    race_menus_list_rows_fill(playback_rows, demo_list.names, demo_list.count, demo_list.page);
    widget_pen pen;
    widget_pixel_scale scale;
    menu_begin_frame("Playback Race", &playback_back, &pen, &scale);
    widget_pen_move(&pen, 21.9933f, 0);
    widget_draw_choice(&opt_playback_mode, menu_item == 1, &pen, &scale, 20.3333f, 0, 0.5f);
    // Takes back the earlier move to the right, leaving the list 0.33 from where the pen began.
    widget_pen_move(&pen, 0.33f - 21.9933f, -2);
    draw_paged_list(&playback_prev, playback_rows, &playback_next, 2, &pen, &scale);
    widget_end();
}

void key_page_playback(int key)
{
    race_menus_list_navigate(key, 3 + list_page_rows, 3, demo_list.count, demo_list.page);
    // The rows are refilled before the key is acted on, so the label test below matches the list
    // as it is now and not as last drawn.
    race_menus_list_rows_fill(playback_rows, demo_list.names, demo_list.count, demo_list.page);
    if (menu_item == 0) {
        if (widget_activated(&playback_back, key)) menu_open(page_main);
    } else if (menu_item == 1) {
        widget_choice_key(&opt_playback_mode, key);
    } else if (menu_item == 2 || menu_item == 3 + list_page_rows) {
        widget_button* b = menu_item == 2 ? &playback_prev : &playback_next;
        if (widget_activated(b, key)) {
            demo_list.page = race_menus_list_page_moved(demo_list.page, menu_item == 2 ? -1 : 1, demo_list.count);
            race_menus_list_rows_fill(playback_rows, demo_list.names, demo_list.count, demo_list.page);
        }
    } else {
        const int k = menu_item - 3;
        if (playback_rows[k].label && widget_activated(&playback_rows[k], key))
            race_menus_play_demo_entry(list_page_rows * demo_list.page + k);
    }
}
