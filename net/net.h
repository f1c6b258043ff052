// The multiplayer client's connection state that the simulation and the main
// loop read: the socket, the server address, the player's own slot and start
// gate, the server's tick and the per-slot tables, and the calls of start-up
// and shut-down. The network client completes this module (connecting,
// packets, its resets, the fixed-file check).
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

// The server address to connect to ("--connect" or the Multiplayer page); null
// while none is set.
extern const char* net_connect_address;
// The player's own slot as the server assigned it; 160 while there is none.
extern int32_t net_own_slot;
// Running estimate of the server's tick, which the frame clock follows; 0 until
// the server is heard.
extern int32_t net_server_tick;

// Leaves the server: the bye packet when connected, then the client's reset.
// Offline it does nothing (the client completes it).
void net_leave();
// Start-up: checks the fixed collision-shape files against the digest the
// server expects and sets net_fixed_files_ok (the fixed-file check completes
// it; until then the files count as good).
void net_check_fixed_files();
// 1 when the fixed files matched at start-up.
extern int net_fixed_files_ok;

// The password given with "--password" (copied out of the argument vector,
// never logged); null when none. The network client sends it.
extern const char* net_password;
// Simulated network trouble: delay of every packet in seconds (0-1,
// "--fake-lag") and percentage of packets dropped (0-100, "--fake-loss").
extern float net_fake_lag;
extern int net_fake_loss;
// 1 while the server forbids arcade physics; the network client sets it.
extern int net_no_arcade;
