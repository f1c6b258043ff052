// The rider info texts: the local rider's, written for the server, and the
// ones the server relays for each slot, read into the slot tables.
#include "net/rider_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/settings.h"
#include "net/net.h"
#include "resources/util.h"

// Cuts text at the first `c`: the rest after it, or null when there is none.
static char* cut_at(char* text, char c)
{
    char* at = strchr(text, c);
    if (!at) return nullptr;
    *at = 0;
    return at + 1;
}

// The received texts the slot tables point at: kept until the next race
// setup releases them all, so a server sending new names at every restart
// cannot grow the client without bound. Equal texts share one copy.
static grow_array received_texts;  // of char*

static const char* keep_text(const char* text)
{
    if (!received_texts.items) grow_array_init(&received_texts, sizeof(char*));
    for (int i = 0; i < received_texts.count; i++) {
        char* t = *grow_array_at<char*>(&received_texts, i);
        if (strcmp(t, text) == 0) return t;
    }
    const size_t n = strlen(text) + 1;
    char* copy = (char*)xmalloc(n);
    memcpy(copy, text, n);
    if (!grow_array_append(&received_texts, &copy)) xmalloc_fail();
    return copy;
}

void net_rider_info_release()
{
    for (int i = 0; i < received_texts.count; i++) free(*grow_array_at<char*>(&received_texts, i));
    received_texts.count = 0;
}

void net_parse_rider_info(int slot, char* text)
{
    if (slot < 0 || slot >= rider_slot_count || !text) return;
    net_slot_table& t = net_slot_tables[slot];
    char* number = cut_at(text, '\n');
    char* name = number ? cut_at(number, '\n') : nullptr;
    if (number) {
        strncpy(t.number, number, 3);
        t.number[3] = 0;
    }
    if (name) {
        cut_at(name, '\n');
        t.rider_name = keep_text(name);
    }
    const char** fields[5] = {&t.bike_name, &t.rider_texture, &t.bike_texture, &t.wheel_texture, &t.head_texture};
    char* field = text;
    for (int i = 0; i < 5 && field; i++) {
        char* next = cut_at(field, '|');
        *fields[i] = keep_text(field);
        field = next;
    }
}

int net_rider_info_text(char* buffer, int capacity, const char* bike, const char* rider_texture,
                        const char* bike_texture, const char* wheel_texture, const char* head_texture,
                        const char* number, const char* name)
{
    if (!buffer || capacity <= 0) return 0;
    const char* texts[7] = {bike, rider_texture, bike_texture, wheel_texture, head_texture, number, name};
    size_t total = 6;  // four "|" and two "\n"
    for (const char*& t : texts) {
        if (!t) t = "";
        total += strlen(t);
    }
    int n;
    if (total < (size_t)capacity)
        n = snprintf(buffer, (size_t)capacity, "%s|%s|%s|%s|%s\n%s\n%s", texts[0], texts[1], texts[2], texts[3],
                     texts[4], texts[5], texts[6]);
    else
        n = snprintf(buffer, (size_t)capacity, "%s\n%s\n%s", texts[0], texts[5], texts[6]);
    if (n < 0) n = 0;
    return n < capacity ? n : capacity - 1;
}

// The data path of skin choice k's entry; empty for the built-in skin (and
// while nothing answers for the skin choices).
static const char* skin_entry(int k)
{
    const char* path = net_hooks.skin_path ? net_hooks.skin_path(k) : nullptr;
    return path ? path : "";
}

int net_format_rider_info(char* buffer, int capacity)
{
    const char* bike = net_hooks.bike_name ? net_hooks.bike_name() : "";
    return net_rider_info_text(buffer, capacity, bike, skin_entry(skin_rider),
                               skin_entry(skin_bike), skin_entry(skin_wheel), skin_entry(skin_head),
                               opt_number.buffer ? opt_number.buffer : "", opt_name.buffer ? opt_name.buffer : "");
}
