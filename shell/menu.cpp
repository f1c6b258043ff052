// The menu pages: the page table the two dispatchers read, the shared row
// navigation, the backdrop, the main menu, the quit screen and the console
// page. The race, series, setup and multiplayer pages have their entries here
// and fill them in their own modules.
#include "shell/menu.h"

#include <GL/gl.h>

#include "game/app.h"
#include "render/font.h"
#include "render/gfx.h"
#include "shell/console.h"
#include "shell/multiplayer_menu.h"
#include "shell/race_menus.h"
#include "shell/series_menus.h"
#include "shell/setup_menus.h"

// Holds the menu's state and sends drawing and keys to whichever page is open. menu_page picks an
// entry in page_table, menu_item is the selected row within that page, and the main loop uses the
// same page number to find the rectangles for mouse hovering. Keys move the row or activate it,
// and activating a main-menu row opens another page at row 0. The page numbers, page_table and
// menu_hover_lists must keep the same order, or a page would be drawn with another's keys or hover
// areas.
int menu_page = -1;
int menu_item;
int menu_page_changed;
// This type may be written from a signal handler. main_loop tests it between passes, so a pass
// under way is finished first.
volatile sig_atomic_t quit_requested;

const char menu_build_tag[] = "2014-05-12-1227 snapshot";

// ---- the main menu ---------------------------------------------------------

constexpr int main_row_count = 9;
// main_targets and main_hover follow the same row order, because menu_item indexes the buttons and
// targets and a hover hit is stored as menu_item. A new row needs an entry in all three.
static widget_button main_buttons[main_row_count] = {
    {"New Race", {-1, -1, -1, -1}},      {"Playback Race", {-1, -1, -1, -1}},
    {"Points Series", {-1, -1, -1, -1}}, {"Time Trial", {-1, -1, -1, -1}},
    {"Multiplayer", {-1, -1, -1, -1}},   {"Bike Setup", {-1, -1, -1, -1}},
    {"Graphics/Sound Setup", {-1, -1, -1, -1}}, {"Customize Controls", {-1, -1, -1, -1}},
    {"Quit", {-1, -1, -1, -1}},
};
// The page each main-menu row opens.
static const int main_targets[main_row_count] = {page_new_race,  page_playback,       page_series_list,
                                                 page_time_trial, page_multiplayer,   page_bike_setup,
                                                 page_graphics_sound, page_controls, page_quit};
// The closing null ends the list, hence one element more than there are rows.
static widget_rect* main_hover[main_row_count + 1] = {
    &main_buttons[0].rect, &main_buttons[1].rect, &main_buttons[2].rect, &main_buttons[3].rect,
    &main_buttons[4].rect, &main_buttons[5].rect, &main_buttons[6].rect, &main_buttons[7].rect,
    &main_buttons[8].rect, nullptr};
// With a single rectangle a hit can only be row 0, the row at which the console page draws its
// text field as selected.
static widget_rect* console_hover[2] = {&console_entry.rect, nullptr};

// Entries after the console's are not written out and so are null; track_cursor skips the hover
// test for a page with a null list.
widget_rect** menu_hover_lists[menu_page_count] = {
    main_hover,       new_race_hover,         chooser_hover,         playback_hover,
    series_list_hover, series_hover,          time_trial_hover,      bike_setup_hover,
    suspension_hover, stability_hover,        controls_hover,        graphics_sound_hover,
    advanced_graphics_hover, multiplayer_hover,  nullptr,               nullptr,
    console_hover};

// The row stops at both ends instead of wrapping: from row 8 of 8, down gives 9 and is set back to
// 8. The clamps run for any key, so a stale row is corrected too. The lower clamp comes last, so
// an empty list with last_row -1 ends at 0.
void menu_navigate(int key, int last_row)
{
    if (widget_is_menu_key(key, menu_key_down)) menu_item++;
    if (widget_is_menu_key(key, menu_key_up)) menu_item--;
    if (menu_item > last_row) menu_item = last_row;
    if (menu_item < 0) menu_item = 0;
}

// Does not set menu_page_changed; a caller that must keep further keys from the new page sets it
// itself.
void menu_open(int page)
{
    menu_item = 0;
    menu_page = page;
}

void draw_menu_backdrop()
{
    const float w = view_half_extents[0], h = view_half_extents[1];
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -1.0f);
    const float* c = widget_colours[widget_colour_backdrop][1];
    widget_fill_rect(c[0], c[1], c[2], c[3], -w, -h, w, h);
    glLoadIdentity();
    // Moves the origin to the lower right corner and makes one text unit h / 16, which is 1/32 of
    // the window's height, so the tag keeps its proportion at any resolution.
    glTranslatef(w, -h, -1.0f);
    glScalef(h / 16.0f, h / 16.0f, h / 16.0f);
    text_draw_right_shadowed(0.75f, 0.75f, 0.75f, 1.0f, 0.0f, menu_build_tag);
    glPopMatrix();
}

// Leaves the page begun, so the caller draws its rows with the returned pen and scale and then
// calls widget_end. The back button is row 0, so the page's own rows count from 1.
void menu_begin_frame(const char* title, widget_button* back, widget_pen* pen, widget_pixel_scale* scale)
{
    draw_menu_backdrop();
    widget_begin_page(32, 0, -(1 + widget_border), pen, scale);
    widget_draw_box(title, widget_colours[widget_colour_label][0], widget_colours[widget_colour_label][1],
                    widget_default_width, 0);
    widget_pen_move(pen, 0, -2);
    widget_draw_button(back, menu_item == 0, pen, scale, widget_default_width, 0);
}

int menu_enter_key(int key)
{
    return widget_is_menu_key(key, menu_key_enter) || widget_is_menu_key(key, menu_key_keypad_enter);
}

static void draw_page_main()
{
    draw_menu_backdrop();
    widget_pen pen;
    widget_pixel_scale scale;
    widget_begin_page(32, 0, -4.5f, &pen, &scale);
    for (int i = 0; i < main_row_count; i++) {
        widget_draw_button(&main_buttons[i], menu_item == i, &pen, &scale, widget_default_width, 0);
        widget_pen_move(&pen, 0, -(3 * widget_border + 1));
    }
    widget_end();
    // The notice: fully there for the first 9 s of run time, gone after the tenth.
    float alpha = (float)(10.0 - app.total_time);
    alpha = alpha > 1 ? 1 : alpha < 0 ? 0 : alpha;
    // The text grid below has 40 rows, so the window's right edge lies at 40 times its aspect
    // ratio, about 71.1 at 16:9.
    const float right = 40.0f * view_half_extents[0] / view_half_extents[1];
    widget_begin_text(40);
    glTranslatef(0, -37.0f, 0);
    text_draw_centred(1, 1, 1, alpha, 0, right, "Although this software depicts real objects and places, it is not");
    glTranslatef(0, -1.0f, 0);
    text_draw_centred(1, 1, 1, alpha, 0, right, "endorsed by or affiliated with any of the subjects depicted.");
    widget_end();
}

static void key_page_main(int key)
{
    // Runs first because it brings menu_item into 0 to 8 before it is used as an index.
    menu_navigate(key, main_row_count - 1);
    if (!widget_activated(&main_buttons[menu_item], key)) return;
    // Read before menu_open, which resets menu_item to 0.
    const int target = main_targets[menu_item];
    menu_open(target);
    // The quit screen acts on whatever key it gets, so further keys are held off until
    // track_cursor clears the flag; otherwise one arriving in the same frame could end the program
    // before the screen is seen.
    if (target == page_quit) menu_page_changed = 1;
}

// ---- the quit screen -------------------------------------------------------

static void draw_page_quit()
{
    draw_menu_backdrop();
    widget_pen pen;
    widget_pixel_scale scale;
    widget_begin_page(25, 16.6667f, -10.0f, &pen, &scale);
    static const char* const lines[4] = {"Corvale", "Thanks for riding.", "Your settings are saved on the way out.",
                                         "Press any key to exit or ESC to keep playing"};
    // The distance down to the next line; the last line has none after it.
    static const float gaps[4] = {1.5f, 1.0f, 1.5f, 0};
    for (int i = 0; i < 4; i++) {
        text_draw_centred(1, 1, 1, 1, -12.5f, 12.5f, lines[i]);
        widget_pen_move(&pen, 0, -gaps[i]);
    }
    widget_end();
}

// The key is not looked at: whatever menu_key passes on while this page is open sets the flag.
static void key_page_quit(int) { quit_requested = 1; }

// ---- the console page ------------------------------------------------------

static int modulo(int a, int n) { return ((a % n) + n) % n; }

static void draw_page_console()
{
    const float w = view_half_extents[0], h = view_half_extents[1];
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -1.0f);
    widget_fill_rect(0, 0, 0, 0.75f, -w, -h, w, h);
    glPopMatrix();

    constexpr int shown = 50;
    constexpr float width = 70.667f;
    widget_pen pen;
    widget_pixel_scale scale;
    widget_begin_page(53, 0.67f, -1.0f, &pen, &scale);
    for (int i = 0; i < shown; i++) {
        // While scrolled back, the bottom row shows this marker in place of its message.
        if (i == shown - 1 && console_scroll > 0) {
            text_draw_centred(0.75f, 0.75f, 0.75f, 1, 0, width, "^    ^    ^    ^    ^");
        } else {
            // Row 49 unscrolled is the entry just before write_index, and each scroll step shifts
            // the rows one entry back. With write_index 10, row 0 gives -40, which modulo wraps to
            // message_ring_size - 40; a plain % would stay negative and index outside the ring.
            const int entry = modulo(message_ring.write_index + i - console_scroll - shown, message_ring_size);
            text_draw_shadowed(0.75f, 0.75f, 0.75f, 1, message_ring.lines[entry]);
        }
        widget_pen_move(&pen, 0, -1);
    }
    // Takes back the 0.67 indent given to widget_begin_page, so the text field starts at the left
    // edge.
    widget_pen_move(&pen, -0.67f, -3 * widget_border);
    widget_draw_text_field(&console_entry, menu_item == 0, &pen, &scale, width, 1, 0.00948113f);
    widget_end();
}

// ---- the page table --------------------------------------------------------

struct menu_page_entry {
    void (*draw)();
    void (*key)(int key);
};

// Pages without entries draw nothing and take no keys.
static const menu_page_entry page_table[menu_page_count] = {
    {draw_page_main, key_page_main},
    {draw_page_new_race, key_page_new_race},
    {draw_page_chooser, key_page_chooser},
    {draw_page_playback, key_page_playback},
    {draw_page_series_list, key_page_series_list},
    {draw_page_series, key_page_series},
    {draw_page_time_trial, key_page_time_trial},
    {draw_page_bike_setup, key_page_bike_setup},
    {draw_page_suspension, key_page_suspension},
    {draw_page_stability, key_page_stability},
    {draw_page_controls, key_page_controls},
    {draw_page_graphics_sound, key_page_graphics_sound},
    {draw_page_advanced_graphics, key_page_advanced_graphics},
    {draw_page_multiplayer, key_page_multiplayer},
    {},
    {},
    {draw_page_console, console_key},
    {},
    {draw_page_quit, key_page_quit},
};

void draw_menu_page()
{
    // The range test covers -1, the closed menu, before the number is used as an index; the last
    // test covers the empty table entries.
    if (menu_page < 0 || menu_page >= menu_page_count || !page_table[menu_page].draw) return;
    page_table[menu_page].draw();
}

void menu_key(int key)
{
    // Tested before the page is looked up, so keys that come after a flagged page change are
    // dropped, not kept for later.
    if (menu_page_changed) return;
    if (menu_page < 0 || menu_page >= menu_page_count || !page_table[menu_page].key) return;
    page_table[menu_page].key(key);
}
