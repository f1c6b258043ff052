// The Multiplayer page. It starts and ends the connection only through the
// client's globals: the connect address, the connection state and the reset.
#include "shell/multiplayer_menu.h"

#include <GL/gl.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "game/lineup.h"
#include "net/net.h"
#include "render/font.h"
#include "shell/bindings.h"
#include "shell/menu.h"
#include "shell/race.h"
#include "shell/settings.h"

// Draws the page and handles its keys as two separate walks over the same four rows: Back, Connect
// or Disconnect, Request Restart and the Server field, numbered 0 to 3. The two meet only in
// shared globals: menu_item holds the row, opt_server the typed address, and net_connection with
// net_connection_state tells both what the client is doing. A key press only sets client globals,
// resets the client or sends a request; the next draw shows the outcome, because label and player
// table are worked out anew for each frame.
#define BUTTON(label) {label, {-1, -1, -1, -1}}

static widget_button multiplayer_back = BUTTON("Back to Main Menu"), multiplayer_connect = BUTTON("Connect"),
                     multiplayer_restart = BUTTON("Request Restart");

// The order must match the row numbers tested in draw_page_multiplayer and key_page_multiplayer; a
// new row has to be added in all three.
widget_rect* multiplayer_hover[5] = {&multiplayer_back.rect, &multiplayer_connect.rect, &multiplayer_restart.rect,
                                     &opt_server.rect, nullptr};

// Also true during the hello state, so the button already reads "Disconnect" before the race state
// is reached.
static bool connected() { return net_connection.socket != -1; }

// The caller provides room for rider_slot_count rows. The strings are borrowed from the slot
// tables, so the rows are good only until those change. A ping of 13 ticks gives 13000 / 128 = 101
// ms.
int multiplayer_menu_player_rows(multiplayer_player_row* out)
{
    int n = 0;
    for (int slot = 0; slot < rider_slot_count; slot++) {
        if (net_slot_kind[slot] != lineup_human && net_slot_kind[slot] != lineup_remote) continue;
        const net_slot_table& t = net_slot_tables[slot];
        multiplayer_player_row& row = out[n++];
        row.slot = slot;
        // Whole ticks of 1/128 s: the product is exact, and 64 bits hold any ping.
        row.ping_ms = (int64_t)t.ping * 1000 / 128;
        row.number = t.number;
        row.bike = t.bike_name ? t.bike_name : "";
        row.name = t.rider_name ? t.rider_name : "";
    }
    return n;
}

// ---- drawing ------------------------------------------------------------------

static void draw_player_table()
{
    static multiplayer_player_row rows[rider_slot_count];
    const int count = multiplayer_menu_player_rows(rows);
    widget_fill_rect(0, 0, 0, 0.25f, 0.5f, 0, 39.5f, 1);
    text_draw_centred_shadowed(1, 1, 1, 1, 0.5f, 4, "Slot");
    text_draw_centred_shadowed(1, 1, 1, 1, 4, 8, "Ping");
    text_draw_centred_shadowed(1, 1, 1, 1, 8, 12, "No.");
    text_draw_centred_shadowed(1, 1, 1, 1, 12, 20, "Bike");
    text_draw_centred_shadowed(1, 1, 1, 1, 20, 39.5f, "Name");
    for (int i = 0; i < count; i++) {
        // The shifts add up and are not undone here, which puts row i at i + 1 lines below the
        // headings; the page therefore draws this table last.
        glTranslatef(0, -1, 0);
        if (i % 2 == 1) widget_fill_rect(1, 1, 1, 0.25f, 0.5f, 0, 39.5f, 1);
        char text[32];
        snprintf(text, sizeof text, "%d", rows[i].slot);
        text_draw_centred_shadowed(1, 1, 1, 1, 0.5f, 4, text);
        snprintf(text, sizeof text, "%" PRId64, rows[i].ping_ms);
        text_draw_centred_shadowed(1, 1, 1, 1, 4, 8, text);
        text_draw_centred_shadowed(1, 1, 1, 1, 8, 12, rows[i].number);
        text_draw_centred_shadowed(1, 1, 1, 1, 12, 20, rows[i].bike);
        // Names start at the column's left edge instead of being centred; the push and pop keep
        // that shift out of the next row.
        glPushMatrix();
        glTranslatef(20, 0, 0);
        text_draw_shadowed(1, 1, 1, 1, rows[i].name);
        glPopMatrix();
    }
}

void draw_page_multiplayer()
{
    widget_pen pen;
    widget_pixel_scale scale;
    menu_begin_frame("Multiplayer", &multiplayer_back, &pen, &scale);
    // The page area's left edge (beside a window wider than 4:3 it lies right
    // of the window's).
    const float page_left = pen.x;
    multiplayer_connect.label = connected() ? "Disconnect" : "Connect";
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_button(&multiplayer_connect, menu_item == 1, &pen, &scale, widget_default_width, 0);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_button(&multiplayer_restart, menu_item == 2, &pen, &scale, widget_default_width, 0);
    widget_pen_move(&pen, 5.333f, -(1.5f + menu_row_step));
    widget_draw_text_field(&opt_server, menu_item == 3, &pen, &scale, 32, 0, 0.1875f);
    if (connected() && net_connection_state == net_state_racing) {
        // Takes back the Server field's shift to the right, so the table starts at the page's left
        // edge.
        widget_pen_move(&pen, page_left - pen.x, -menu_row_step);
        draw_player_table();
    }
    widget_end();
}

// ---- keys ---------------------------------------------------------------------

static void close_menu()
{
    menu_item = 0;
    menu_page = -1;
}

// Without a socket this asks for a connection and closes the menu. With one the page stays open:
// past the hello state the client is told to leave, during it the reset happens at once.
static void connect_or_disconnect()
{
    if (!connected()) {
        const char* text = opt_server.buffer;
        // An empty text or a repeat of the newest entry is not stored; a repeat of an older one
        // is.
        if (text[0] && strcmp(text, server_history[0]) != 0) {
            // The ranges overlap, hence memmove; the oldest entry drops out.
            memmove(server_history[1], server_history[0], sizeof server_history[0] * (server_history_entries - 1));
            snprintf(server_history[0], server_history_chars, "%s", text);
            server_history_cursor = -1;
        }
        // A copy, so editing the field later does not change the address in use.
        snprintf(net_connect_buffer, sizeof net_connect_buffer, "%s", text);
        net_connect_address = net_connect_buffer;
        close_menu();
    } else if (net_connection_state != net_state_hello) {
        // The client says goodbye and resets on its own.
        net_connection_state = net_state_leaving;
    } else {
        console_message("Disconnected\n");
        net_client_reset();
    }
}

static void page_server_history(int key)
{
    // -1 means no entry is selected, 0 is the newest, and higher numbers are older.
    int& c = server_history_cursor;
    if (widget_is_menu_key(key, menu_key_page_up)) {
        c = c + 1 < server_history_entries - 1 ? c + 1 : server_history_entries - 1;
        if (c == 0 && strcmp(server_history[0], opt_server.buffer) == 0) c = 1;  // already shown
        // An empty entry marks the end of the history: the field keeps its text and the step is
        // taken back.
        if (server_history[c][0])
            widget_text_set(&opt_server, server_history[c]);
        else
            c--;
    } else if (c == 0) {
        c = -1;
    } else if (c > 0) {
        c--;
        widget_text_set(&opt_server, server_history[c]);
    }
    // The new text may be shorter than the old one, so the cursor is pulled back to its end.
    const int length = (int)strlen(opt_server.buffer);
    if (opt_server.cursor > length) opt_server.cursor = length;
}

void key_page_multiplayer(int key)
{
    // Runs before the switch, so a key that changes the row is then handed to the new row.
    menu_navigate(key, 3);
    switch (menu_item) {
    case 0:
        if (widget_activated(&multiplayer_back, key)) menu_open(page_main);
        break;
    case 1:
        if (widget_activated(&multiplayer_connect, key)) connect_or_disconnect();
        break;
    case 2:
        if (widget_activated(&multiplayer_restart, key)) {
            if (connected() && net_connection_state == net_state_racing) net_send_restart_request();
            close_menu();
        }
        break;
    default:
        if (widget_is_menu_key(key, menu_key_page_up) || widget_is_menu_key(key, menu_key_page_down))
            page_server_history(key);
        else
            widget_text_key(&opt_server, key);
        break;
    }
}
