// The network facts that the simulation and the renderer read: whether the
// client is connected (its socket), the player's own slot and start gate, and
// per slot when a state was last heard with the rider info texts. The network
// client writes them (net/net.cpp).
#pragma once

#include <cstdint>

#include "game/race.h"

// The start gate of a player who only watches.
constexpr int32_t net_spectator_gate = 160;

// The client's socket, -1 while not connected (so ">= 0" means online).
extern int32_t net_socket;
// The player's own start gate; net_spectator_gate for a spectator.
extern int32_t net_own_start_gate;
// The player's own slot as the server assigned it; 160 while there is none.
extern int32_t net_own_slot;

// What the client keeps per rider slot: what the simulation reads, and the
// bike, graphics, number and name from the slot's rider info text (copies of
// the texts as the server sent them, kept until the next race setup; null
// before any; an empty texture field means the default).
struct net_slot_table {
    int32_t last_state_tick;  // server tick of the last state received for the slot, 0 before any
    int32_t ping;             // the slot's ping in ticks
    const char* bike_name;
    const char* rider_texture;
    const char* bike_texture;
    const char* wheel_texture;
    const char* head_texture;
    const char* rider_name;
    char number[4];           // at most 3 characters and a zero
};
extern net_slot_table net_slot_tables[rider_slot_count];
