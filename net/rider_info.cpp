// Reading the rider info texts the server relays for each slot.
#include "net/rider_info.h"

#include <cstring>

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
        t.rider_name = intern_string(name);
    }
    const char** fields[5] = {&t.bike_name, &t.rider_texture, &t.bike_texture, &t.wheel_texture, &t.head_texture};
    char* field = text;
    for (int i = 0; i < 5 && field; i++) {
        char* next = cut_at(field, '|');
        *fields[i] = intern_string(field);
        field = next;
    }
}
