// The console page: its entry line, its history and its keys (shell/commands.h
// runs the lines), and how far the messages are scrolled back. The message
// ring it shows and console_message, through which every part reports, are
// the shared utilities' (resources/util.h).
#pragma once

#include "resources/util.h"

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
