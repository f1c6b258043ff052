// The console's message ring, fed by console_message and console_printf.
#include "shell/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/log.h"
#include "shell/app.h"
#include "shell/settings.h"
#include "shell/widget.h"

message_ring_t message_ring;

int console_scroll;
static char console_entry_buffer[120];
widget_text console_entry = {"> ", 119, console_entry_buffer, 0, 1, {-1, -1, -1, -1}};

void console_key(int key) { widget_text_key(&console_entry, key); }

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
    message_ring.show_until = total_time + 2.0;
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
