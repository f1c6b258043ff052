// The console: the ring of the last 1000 messages for the player and what of
// it is shown on screen. Every part reports through console_message and
// console_printf, declared with the shared utilities (resources/util.h) so the
// lower parts need nothing of the shell; this module defines them. Also the
// console page's entry line, its history and its keys (shell/commands.h runs
// the lines).
#pragma once

#include "resources/util.h"

constexpr int message_ring_size = 1000;
constexpr int message_line_chars = 128;

// The last 1000 console messages and what of them is shown on screen.
struct message_ring_t {
    char lines[message_ring_size][message_line_chars];
    int write_index;    // slot the next message overwrites
    int visible_count;  // most recent lines shown on screen
    double show_until;  // app.total_time until which no shown line is taken away
};
extern message_ring_t message_ring;

struct widget_text;
// Lines the console page is scrolled back, 0 to 950 (0 shows the newest at the
// bottom); page up and page down move it by one.
constexpr int console_scroll_max = 950;
extern int console_scroll;
// The console page's entry field "> ": 119 characters, insert mode.
extern widget_text console_entry;

// Entered lines: line 0 is the one being edited, lines 1 .. count - 1 earlier
// ones, newest first. count is 1 .. 100; cursor is the line the entry shows.
constexpr int console_history_lines = 100;
constexpr int console_history_chars = 120;
extern char console_history[console_history_lines][console_history_chars];
extern int console_history_count;
extern int console_history_cursor;

// A key press on the console page: Enter runs the entry (a taken line goes
// into the history and the entry is emptied), up and down walk the history,
// page up and page down scroll the messages, other keys edit the entry.
void console_key(int key);
