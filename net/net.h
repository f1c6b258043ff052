// The multiplayer client's connection state that the simulation reads: the
// socket, the player's own start gate and the per-slot tables. The network
// client completes this module (connecting, packets, its resets).
#pragma once

#include <cstdint>

#include "shell/race.h"

// The start gate of a player who only watches.
constexpr int32_t net_spectator_gate = 160;

// The client's socket, -1 while not connected.
extern int32_t net_socket;
// The player's own start gate; net_spectator_gate for a spectator.
extern int32_t net_own_start_gate;

// What the client keeps per rider slot (the part the simulation reads).
struct net_slot_table {
    int32_t last_state_tick;  // server tick of the last state received for the slot, 0 before any
};
extern net_slot_table net_slot_tables[rider_slot_count];
