// The network facts that the simulation, the race rules and the renderer read:
// the connection record (whether the client is connected, the player's own
// slot and start gate, the server's off-course settings) and per slot when a
// state was last heard, with the rider info texts. The network client writes
// them (net/net.cpp, net/server_command.cpp).
#pragma once

#include <cstdint>

#include "game/race.h"

// The start gate of a player who only watches.
constexpr int32_t net_spectator_gate = 160;

// The connection record. Its one writer is the network client (net/); the
// values below are those while not connected, and net_client_reset puts them
// all back at once (after closing the socket) whenever the client leaves or
// loses the server.
struct net_connection_t {
    // The client's socket, -1 while not connected (so ">= 0" means online).
    int32_t socket = -1;
    // The player's own start gate; net_spectator_gate for a spectator.
    int32_t own_start_gate = net_spectator_gate;
    // The player's own slot as the server assigned it; 160 while there is none.
    int32_t own_slot = rider_slot_count;
    // Factor and addend (seconds) of the lost-time test; the race server may
    // change both by command.
    float off_course_scale = 1.5f;
    float off_course_bias = 10.0f;
};
extern net_connection_t net_connection;

// What the client keeps per rider slot: what the simulation reads, and the
// bike, graphics, number and name from the slot's rider info text (copies of
// the texts as the server sent them, kept until the next race setup; null
// before any; an empty texture field means the default). Written by the
// network client: every race setup clears it, net_client_reset keeps it.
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
    int32_t placed;           // 1 from a state that put the rider somewhere (its first, a jump) until it is
                              // clear of the own bike: it passes through that bike till then
};
extern net_slot_table net_slot_tables[rider_slot_count];
