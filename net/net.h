// The multiplayer client's connection state that the main loop reads: the
// server address, the server's tick and the lineup column (the socket, the
// player's own slot and start gate and the per-slot tables, which lower parts
// read, are in game/connection.h), and the calls of start-up
// and shut-down, the socket layer's error text and the upload state. The
// sockets (net/sock.h), the packets (net/packet.h), the rider info texts
// (net/rider_info.h), the server's commands and gate times
// (net/server_command.h) and the fixed-file check (net/fixed_files.h) are
// built; net/net.cpp holds the client: connecting, the connection states,
// the reliable channel, the file upload and the simulated lag and loss.
#pragma once

#include <cstdint>

#include "game/connection.h"
#include "game/lineup.h"
#include "game/race.h"
#include "net/sock.h"

struct vfs_file;

// The kinds column of the slot tables, a lineup for the session start
// (game/lineup.h): lineup_human the own rider, lineup_remote a remote rider,
// lineup_empty none. Cleared by every race setup.
extern int32_t net_slot_kind[rider_slot_count];

// The server address to connect to ("--connect" or the Multiplayer page); null
// while none is set.
extern const char* net_connect_address;
// The Multiplayer page's copy of the Server field that net_connect_address
// points at when the page connects (127 characters and the NUL).
extern char net_connect_buffer[128];
// The race session the server set up; 0 before any.
extern uint32_t net_session;
// Running estimate of the server's tick, which the frame clock follows; 0 until
// the server is heard.
extern int32_t net_server_tick;

// Connection states.
constexpr int net_state_hello = 0;
constexpr int net_state_client_info = 3;
constexpr int net_state_track_ack = 5;
constexpr int net_state_bike_ack = 7;
constexpr int net_state_ready = 9;
constexpr int net_state_racing = 11;
constexpr int net_state_restart = 14;
constexpr int net_state_leaving = 15;

// The resolved server address; only its datagrams are handled.
extern net_address net_server_address;
// Where the client is: one of net_state_*.
extern int net_connection_state;
// The client id from the welcome.
extern uint32_t net_client_id;
// The race setup's time limit (ticks, 0 = laps only), laps and start tick,
// which the session start takes.
extern int32_t net_race_time_limit, net_race_laps, net_race_start_tick;
// The race setup's track hash and track folder name.
extern uint8_t server_track_hash[20];
extern const char* server_track_name;
// The highest server tick the client follows (2^31 - 2^20): above it a
// clock is ignored, so the tick counters keep hours of room before their limit.
constexpr uint32_t net_server_tick_max = 0x7FF00000u;
// Once racing, a clock within the range is judged against the server's clock
// line (net/server_clock.h); one ignored there is logged. A followed clock that
// leaves the client further behind than this (2 s of ticks) steps sim_tick to it.
constexpr int64_t net_clock_step_behind = 2 * 128;
// The server tick last followed: the highest a clock on the server's clock line
// gave, or the tick a new line starts at, which may lie below the ones before
// (net/server_clock.h); 0 before the first clock.
extern uint32_t net_last_server_tick;
// app.total_time of the last per-state send, and the seconds between them in
// every state but racing.
extern double net_last_send_time;
extern double net_send_interval;
// Own gates passed as last reported to the server.
extern int32_t net_gates_reported;
// Slot of the last rider info accepted; 160 = none.
extern int32_t net_last_rider_info_slot;
// Next outgoing sequence number; next incoming one to deliver.
extern uint32_t net_seq_out, net_seq_in;
// The 32-bit value of the server's value packet, kept and not used.
extern uint32_t net_server_value;
// Set by the menus and the console when the local rider info changed; the
// racing client then sends it on the reliable channel.
extern int net_rider_info_changed;

// A reliable message: outgoing ones hold the whole packet (14 + up to 466
// bytes), incoming ones a copy of the received datagram (up to 1023 bytes).
struct net_reliable_node {
    double send_at;  // when it is (re)sent next; 0 = at the next resend step
    net_reliable_node* next;
    uint32_t sequence;
    int length;
    uint8_t* bytes;
};
// Messages waiting for the server's ack, head in flight; messages received
// ahead of net_seq_in, sorted by sequence number.
extern net_reliable_node* net_queue_out;
extern net_reliable_node* net_queue_in;
// Messages kept ahead of net_seq_in only while fewer than this many ahead: a
// message further ahead is dropped unacknowledged (the server sends it again).
constexpr uint32_t net_queue_in_window = 256;

// The simulated lag's queue of received datagrams in arrival order.
constexpr int net_lag_queue_size = 1024;
struct net_lag_entry {
    double arrival;
    uint8_t data[1024];
    int length;
    net_address sender;
};
extern net_lag_entry net_lag_queue[net_lag_queue_size];
extern int net_lag_count;

// Byes sent while leaving with nothing heard from the server since; after
// net_leaving_byes_max of them the client gives up as if the server had said
// it was disconnected.
extern int net_leaving_byes;
constexpr int net_leaving_byes_max = 3;

// How the client starts a session when the server starts a race: the shell
// sets it to start_session; null starts none.
extern void (*net_start_session)(const int32_t* lineup, int from_demo, int record, int time_limit_ticks,
                                 int laps, int skill);

// One fixed step of the client: connecting, receiving, the upload, the
// reliable resend and the per-state packet. Nothing while
// net_connect_address is null.
void net_client_tick();
// Handles every waiting datagram. 1 when it closed the connection.
int net_receive_packets();
// Handles one datagram from the server (bytes and length as received; only
// the first net_datagram_max bytes are read).
void net_handle_datagram(const uint8_t* data, int length);
// Queues a reliable message (payload cut to 466 bytes); "Not connected to
// server" and nothing queued while not connected.
void net_queue_reliable(uint8_t subtype, const void* payload, int length);
// Sends the request that the server restart the race ("Requesting restart\n";
// "sendto error (...)" when the send fails). 1 when sent; 0, sending nothing,
// while not connected.
int net_send_restart_request();
// Back to not connected: closes the socket, puts the connection record
// (game/connection.h: socket, own slot and gate, the server's off-course
// settings) back whole, forgets the address, the ids, the session, the ticks,
// the sequence numbers and both queues, and puts the server's other settings
// back to their defaults. The password, the upload, the
// fake settings and the slot tables stay.
void net_client_reset();
// Leaves the server: one bye when connected ("Disconnecting\n"), then the
// client's reset.
void net_leave();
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
// app.total_time for the next chunk (the console and the client's upload step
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

// What the client calls in the program above it, filled once at start-up; a
// null entry is an absent service and the call is skipped.
struct net_services {
    // After the server's gate times are applied: rebuilds the race order and
    // the results.
    void (*update_race_results)();
    // Whether the changed local rider info may go out now (not while the
    // player is still choosing it); absent, it may.
    int (*rider_info_may_be_sent)();
    // The data path of skin choice k (skin_rider ... skin_wheel) for the local
    // rider info, null for the built-in skin; absent, every skin is built in.
    const char* (*skin_path)(int k);
    // The local rider's bike, as the Bike choice names it ("" for none);
    // absent, none.
    const char* (*bike_name)();
};
extern net_services net_hooks;

// 1 when a state of the slot came in during the last second (its last state
// tick less than 1 s of ticks before sim_tick), else 0.
int net_slot_heard_recently(int slot);
