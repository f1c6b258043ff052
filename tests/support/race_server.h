// A race server for the tests: it speaks the race protocol from the server's
// side over UDP on 127.0.0.1 and walks each client through the handshake, the
// race and its reliable channel, with scenarios that make it misbehave on
// purpose. One implementation serves two ways: in-process, stepped by the
// test's clock (race_server_step), and as the race_server program in real time.
// It reads and writes every packet byte by byte with its own offsets and shares
// no code with the game's network client, so that one misreading of the packet
// layout cannot pass both sides.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A text the server sends on the reliable channel at a time of the race.
struct race_server_timed_text {
    double at;         // seconds after the client's race start
    std::string text;  // sent as it stands
};

// One gate-time record the server sends at a time of the race.
struct race_server_gate_time {
    double at;       // seconds after the client's race start
    bool own;        // for the client's own slot (slot is then unused)
    uint32_t slot;   // rider slot of the record
    uint32_t index;  // gate index (gates passed - 1), any 32-bit value
    uint32_t tick;   // tick of that gate
};

// A clock packet the server sends at a time of the race with fields of the
// scenario's choosing (the session is the client's).
struct race_server_clock {
    double at;                   // seconds after the client's race start
    bool tick_ahead = false;     // tick is added to the server's own tick
    bool tick_random = false;    // tick and echo are random bytes
    uint32_t tick = 0;
    bool echo_random = false;
    uint32_t echo = 0;
};

// The scenario: what the server says and how it misbehaves. Times are seconds
// after the client's race start, the first clock packet the server sends it;
// a negative time means never.
struct race_server_options {
    uint16_t port = 0;                 // on 127.0.0.1; 0 = any free port
    double run_for = 60;               // the program's time limit in seconds
    int riders = 0;                    // remote riders (0-2): the client's own rider relayed back
    uint32_t x_shift = 0x10000;        // how far each relayed rider is moved along x (24-bit units)
    std::string track = "ridevazava";  // track folder name in the race setup
    uint8_t hash[20] = {};             // track hash in the race setup
    uint32_t time_limit = 0;           // race time limit in ticks (0 = laps only)
    uint32_t laps = 3;                 // race laps
    double countdown = 3;              // seconds from a race's first setup to its start tick
    int wait_clients = 0;              // no race setup before this many clients gave their client info
    uint32_t version = 6;              // protocol version in the welcome
    bool full = false;                 // every hello is answered "server full"
    bool has_password = false;         // check the client info's password proof
    std::string password;              // the password (never logged)
    bool has_error = false;            // answer the client info with an error text
    std::string error;                 // that text
    bool has_welcome_slot = false;     // give this slot in the welcome instead of a free one
    uint32_t welcome_slot = 0;
    bool has_start_gate = false;       // give this own start gate in the race start
    uint32_t start_gate = 0;
    int spectator_from = -1;           // the clients joining as this one (0 = first) or later spectate
    std::string upload_dir;            // where uploads are saved (made when missing); empty = uploads denied
    bool deny_upload = false;          // answer every upload offer "senddenied"
    std::vector<race_server_timed_text> chats;     // console texts (subtype 19)
    std::vector<race_server_timed_text> commands;  // server commands (subtype 24)
    std::vector<race_server_gate_time> gate_times;
    std::vector<race_server_clock> clocks;         // clock packets of the scenario's choosing
    double restart_at = -1;            // send a restart with a new session
    double disconnect_at = -1;         // send "disconnected" and forget the client
    double second_port_at = -1;        // send an error and "disconnected" from another port
    bool silent = false;               // send nothing at all; a bye forgets no client
    double silent_from = -1;           // likewise to a client from this time of its race on
    double withhold_acks_until = -1;   // acknowledge no reliable message before this time
    bool repeat_reliable = false;      // send every reliable message twice, and once more after its ack
    bool reorder_reliable = false;     // send the second queued reliable message before the first
    bool far_sequence = false;         // also send reliable messages and acks 2^31 numbers ahead
    bool hostile_slots = false;        // rider info and state records for slots 160 and above too
    bool cut_packets = false;          // each packet type also cut at every length, once
    bool oversize = false;             // binary packets padded to 1500 bytes
};

struct race_server;

// Reads the program's command line (without the program name) into options;
// 0 with a message in error when an argument is wrong.
int race_server_parse_args(const std::vector<std::string>& args, race_server_options* options,
                           std::string* error);
// The program's usage text: every flag and scenario.
const char* race_server_usage();

// Binds 127.0.0.1 at the options' port; now is the caller's clock in seconds.
// Null when the socket cannot be made.
race_server* race_server_open(const race_server_options& options, double now);
// Closes the sockets and frees the server.
void race_server_close(race_server* server);
// The port the server got.
uint16_t race_server_port(const race_server* server);
// The server's socket, for waiting on it.
int race_server_socket(const race_server* server);
// Handles every datagram that has arrived, then sends what falls due by now.
void race_server_step(race_server* server, double now);
// 1 once a client has left (bye, or the scenario's "disconnected") and none
// remains: the scenario is done.
int race_server_done(const race_server* server);
// Every line the server logged: one per packet received and sent
// ("TIME recv|send NAME type=T len=N state=PHASE ..."), and notes ("TIME note ...").
const std::vector<std::string>& race_server_log(const race_server* server);
// Writes every further line to out as it is logged (a newline after each)
// and keeps none, so the server holds nothing per packet and its memory stays
// flat under any traffic: the program's log. Null keeps them again.
void race_server_log_to(race_server* server, FILE* out);
