// The console page's entry line with its history of entered lines.
#include "shell/console.h"

#include <cstdio>
#include <cstring>

#include "shell/bindings.h"
#include "shell/commands.h"
#include "shell/widget.h"

int console_scroll;
static char console_entry_buffer[120];
widget_text console_entry = {"> ", 119, console_entry_buffer, 0, 1, {-1, -1, -1, -1}};

char console_history[console_history_lines][console_history_chars];
int console_history_count = 1;
int console_history_cursor;

// Shows history line k in the entry, its text cursor at the end.
static void recall(int k)
{
    console_history_cursor = k;
    widget_text_set(&console_entry, console_history[k]);
    console_entry.cursor = (int)strlen(console_entry.buffer);
}

static void enter_line()
{
    if (!run_console_line(console_entry.buffer)) return;
    snprintf(console_history[0], console_history_chars, "%s", console_entry.buffer);
    if (console_history_count < console_history_lines) console_history_count++;
    for (int i = console_history_count - 2; i >= 0; i--)
        memcpy(console_history[i + 1], console_history[i], console_history_chars);
    console_history[0][0] = 0;
    widget_text_set(&console_entry, "");
    console_entry.cursor = 0;
    console_history_cursor = 0;
}

void console_key(int key)
{
    if (widget_is_menu_key(key, menu_key_enter) || widget_is_menu_key(key, menu_key_keypad_enter)) {
        enter_line();
    } else if (widget_is_menu_key(key, menu_key_up) || widget_is_menu_key(key, menu_key_down)) {
        // An edited recalled line replaces the stored one.
        snprintf(console_history[console_history_cursor], console_history_chars, "%s", console_entry.buffer);
        const int k = console_history_cursor + (widget_is_menu_key(key, menu_key_up) ? 1 : -1);
        recall(k < 0 ? 0 : k > console_history_count - 1 ? console_history_count - 1 : k);
    } else if (widget_is_menu_key(key, menu_key_page_up)) {
        if (console_scroll < console_scroll_max) console_scroll++;
    } else if (widget_is_menu_key(key, menu_key_page_down)) {
        if (console_scroll > 0) console_scroll--;
    } else {
        widget_text_key(&console_entry, key);
    }
}
