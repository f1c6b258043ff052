// The Multiplayer page: the Server field with its history, Connect or
// Disconnect, Request Restart, and the table of riders on the server with
// their pings. The connection itself is the network client's.
#pragma once

#include <cstdint>

#include "game/menu_ids.h"
#include "shell/widget.h"

void draw_page_multiplayer();
void key_page_multiplayer(int key);

// The page's hover list, row order, null-terminated.
extern widget_rect* multiplayer_hover[];

// One line of the player table.
struct multiplayer_player_row {
    int slot;
    int64_t ping_ms;  // the slot's ping in ticks x sim_dt x 1000, cut to an integer
    const char* number;
    const char* bike;  // "" when the server named none
    const char* name;
};
// The player table's lines: every slot whose multiplayer slot kind is the own
// rider (1) or a remote one (5), in slot order. Returns how many (<= 160).
int multiplayer_menu_player_rows(multiplayer_player_row* out);
