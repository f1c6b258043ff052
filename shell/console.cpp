// The console's message ring, fed by console_message and console_printf, and
// the console page's entry line with its history of entered lines.
#include "shell/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "game/app.h"
#include "platform/log.h"
#include "shell/bindings.h"
#include "shell/commands.h"
#include "shell/settings.h"
#include "shell/widget.h"

message_ring_t message_ring;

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

int console_message(const char* text)
{
    size_t len = strlen(text);
    bool ends_newline = len > 0 && text[len - 1] == '\n';
    const char* reset = strchr(text, '\033') ? "\033[0m" : "";
    vorl_log(ends_newline ? "%s%s" : "%s%s\n", text, reset);

    char* line = message_ring.lines[message_ring.write_index];
    snprintf(line, message_line_chars, "%s", text);
    message_ring.write_index = (message_ring.write_index + 1) % message_ring_size;
    if (message_ring.visible_count < opt_message_lines) message_ring.visible_count++;
    message_ring.show_until = app.total_time + 2.0;
    return message_ring.visible_count;
}

int console_printf(const char* format, ...)
{
    char text[1100];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return console_message(text);
}
