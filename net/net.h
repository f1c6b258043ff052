// The multiplayer client's connection state that the simulation and the main
// loop read: the socket, the server address, the player's own slot and start
// gate, the server's tick and the per-slot tables, and the calls of start-up
// and shut-down, the socket layer's error text and the upload state. The
// sockets (net/sock.h), the packets (net/packet.h), the rider info texts
// (net/rider_info.h), the server's commands and gate times
// (net/server_command.h) and the fixed-file check (net/fixed_files.h) are
// built; the connection states complete the rest (connecting, leaving, the
// resets).
#pragma once

#include <cstdint>

#include "shell/race.h"

struct vfs_file;

// The start gate of a player who only watches.
constexpr int32_t net_spectator_gate = 160;

// The client's socket, -1 while not connected.
extern int32_t net_socket;
// The player's own start gate; net_spectator_gate for a spectator.
extern int32_t net_own_start_gate;

// What the client keeps per rider slot: what the simulation reads, and the
// bike, graphics, number and name from the slot's rider info text (interned
// texts as the server sent them, null before any; an empty texture field
// means the default).
struct net_slot_table {
    int32_t last_state_tick;  // server tick of the last state received for the slot, 0 before any
    const char* bike_name;
    const char* rider_texture;
    const char* bike_texture;
    const char* wheel_texture;
    const char* head_texture;
    const char* rider_name;
    char number[4];           // at most 3 characters and a zero
};
extern net_slot_table net_slot_tables[rider_slot_count];

// The server address to connect to ("--connect" or the Multiplayer page); null
// while none is set.
extern const char* net_connect_address;
// The player's own slot as the server assigned it; 160 while there is none.
extern int32_t net_own_slot;
// The race session the server set up; 0 before any (the connection states
// complete it).
extern uint32_t net_session;
// Running estimate of the server's tick, which the frame clock follows; 0 until
// the server is heard.
extern int32_t net_server_tick;

// Leaves the server: the bye packet when connected, then the client's reset.
// Offline it does nothing (the client completes it).
void net_leave();
// Runs the client for one fixed step; returns at once while
// net_connect_address is null (the connection states complete it).
void net_client_tick();
// Start-up: checks the seven fixed collision-shape files against the digest
// built into the program and sets net_fixed_files_ok (net/fixed_files.cpp).
void net_check_fixed_files();
// 1 before the check, then 1 when the fixed files matched; the client refuses
// to connect while it is 0.
extern int net_fixed_files_ok;

// The symbolic name of the socket layer's last failure ("ECONNREFUSED",
// "EAI_NONAME"), empty when the last call succeeded (net/sock.h sets it).
extern char socket_error_text[32];

// The file upload ("sendfile" on the console): the open file, the closing
// "namefile " text, whether the server is ready for chunks, and the earliest
// total_time for the next chunk (the console and the client's upload step
// complete their use).
extern vfs_file* net_upload_file;
extern char net_upload_name[512];
extern int net_upload_ready;
extern double net_upload_next_time;

// The password given with "--password" (copied out of the argument vector,
// never logged); null when none. The network client sends it.
extern const char* net_password;
// Simulated network trouble: delay of every packet in seconds (0-1,
// "--fake-lag") and percentage of packets dropped (0-100, "--fake-loss").
extern float net_fake_lag;
extern int net_fake_loss;
// 1 while the server forbids arcade physics; the network client sets it.
extern int net_no_arcade;
