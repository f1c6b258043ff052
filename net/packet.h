// The race server's datagrams, byte by byte: every client packet built into a
// byte array and every server packet read out of one, field by field
// (little-endian, unaligned; byte 0 is the packet type; a text runs to the end
// of the datagram without a terminating zero).
#pragma once

#include <cstdint>

#include "sim/state.h"

// Default server port and the protocol version the welcome must carry.
constexpr int net_default_port = 19800;
constexpr uint32_t net_protocol_version = 6;
// The most bytes of a received datagram the client handles.
constexpr int net_datagram_max = 1023;

// Packet types, client to server.
constexpr uint8_t net_hello = 0;
constexpr uint8_t net_client_info = 3;
constexpr uint8_t net_track_ack = 5;
constexpr uint8_t net_bike_ack = 7;
constexpr uint8_t net_ready = 9;
constexpr uint8_t net_state_up = 11;
constexpr uint8_t net_restart_request = 13;
constexpr uint8_t net_restart_ack = 14;
constexpr uint8_t net_bye = 15;
// Both directions.
constexpr uint8_t net_reliable = 17;
constexpr uint8_t net_ack = 18;
// Server to client.
constexpr uint8_t net_server_full = 1;
constexpr uint8_t net_welcome = 2;
constexpr uint8_t net_race_setup = 4;
constexpr uint8_t net_rider_info = 6;
constexpr uint8_t net_race_start = 8;
constexpr uint8_t net_clock = 10;
constexpr uint8_t net_states = 11;
constexpr uint8_t net_value = 13;
constexpr uint8_t net_restart = 14;
constexpr uint8_t net_disconnected = 15;
constexpr uint8_t net_error = 16;

// Reliable message subtypes.
constexpr uint8_t net_sub_rider_info = 3;   // client: the local rider info text
constexpr uint8_t net_sub_text = 19;        // client: a chat line; server: a console text
constexpr uint8_t net_sub_gate_times = 21;  // client: a gate report; server: gate times
constexpr uint8_t net_sub_command = 24;     // client: file transfer; server: a command

// The value the hello carries in bytes 9-12.
constexpr uint32_t net_hello_value = 17;
// Where the client info's rider text begins, and the room it has.
constexpr int net_client_info_text_at = 41;
constexpr int net_client_info_text_max = net_datagram_max - net_client_info_text_at;  // 982
// Header bytes of a client reliable packet, and the most payload it carries.
constexpr int net_reliable_header = 14;
constexpr int net_reliable_payload_max = 466;
// Sizes of the fixed-length client packets.
constexpr int net_short_packet_bytes = 13;  // type and three 32-bit fields
constexpr int net_bike_ack_bytes = 17;
constexpr int net_state_up_bytes = 21 + state_record_bytes;  // 60
constexpr int net_bye_bytes = 9;
// The gate report's payload: session, gate index, tick.
constexpr int net_gate_report_bytes = 12;

// The hello: password flag (1 when a password is set); 13 bytes.
int net_build_hello(uint8_t* out, int password_set);
// The packets of a type and three 32-bit fields (13 bytes): the track
// acknowledgement, ready and restart acknowledgement (own slot, client id,
// session), the restart request (value 1) and the acknowledgement (sequence
// number of the server's reliable message).
int net_build_short(uint8_t* out, uint8_t type, uint32_t own_slot, uint32_t client_id, uint32_t value);
// The bike acknowledgement with the slot of the last rider info accepted; 17 bytes.
int net_build_bike_ack(uint8_t* out, uint32_t own_slot, uint32_t client_id, uint32_t session,
                       uint32_t last_info_slot);
// The client info with the password proof and the rider info text (at most
// net_client_info_text_max bytes of it); out holds 41 + that. Returns the length.
int net_build_client_info(uint8_t* out, uint32_t own_slot, uint32_t client_id, uint32_t proof,
                          const char* text, int text_length);
// The own state: the highest server tick received, the client's sim_tick and
// the own packed state; 60 bytes.
int net_build_state_up(uint8_t* out, uint32_t own_slot, uint32_t client_id, uint32_t session,
                       uint32_t server_tick, uint32_t client_tick, const uint8_t record[state_record_bytes]);
// The bye; 9 bytes.
int net_build_bye(uint8_t* out, uint32_t own_slot, uint32_t client_id);
// A reliable message with up to net_reliable_payload_max payload bytes (more
// are cut); out holds 14 + that. Returns the length.
int net_build_reliable(uint8_t* out, uint32_t own_slot, uint32_t client_id, uint32_t sequence, uint8_t subtype,
                       const void* payload, int payload_length);
// The gate report's payload: session, gate index (gates passed - 1), tick.
void net_build_gate_report(uint8_t out[net_gate_report_bytes], uint32_t session, int32_t gate_index,
                           int32_t tick);

// The password proof of bytes 9-12 of the client info: RIPEMD-160 of the
// password's bytes followed by the client id (4 bytes, low first); the value
// whose little-endian bytes are the digest's first four in reverse order.
// 0 without a password.
uint32_t net_password_proof(const char* password, uint32_t client_id);

// A server packet read into its fields; fields the type lacks stay 0.
struct net_server_packet {
    uint8_t type;
    uint32_t own_slot, client_id, version;        // welcome
    uint32_t session;                             // setup, rider info, start, clock, states, restart
    uint32_t time_limit, laps, start_tick;        // race setup
    uint8_t track_hash[20];                       // race setup
    uint32_t slot;                                // rider info
    uint32_t start_gate;                          // race start
    uint32_t server_tick, echo;                   // clock, states
    uint32_t record_count;                        // states: the count the server states
    uint32_t value;                               // value packet
    uint32_t sequence;                            // reliable, ack
    uint8_t subtype;                              // reliable
    // What follows the fixed fields: the text (setup, rider info, start,
    // error), the reliable payload, or the states' records. Points into the
    // datagram read.
    const uint8_t* tail;
    int tail_length;
    // The reliable message from its subtype byte on (gate times read it so).
    const uint8_t* message;
    int message_length;
};

// Reads a server datagram of `length` bytes (at most net_datagram_max are
// taken; longer ones are accepted and the rest ignored). 1 when its type is a
// server packet and its fixed fields are all there, else 0.
int net_read_server_packet(const uint8_t* data, int length, net_server_packet* out);

// One record of a states packet.
struct net_state_record {
    uint16_t slot;
    uint16_t ping;   // ticks
    uint32_t tick;   // tick of the state
    rider_state_record state;  // version 5 layout
};
constexpr int net_state_record_bytes = 8 + state_record_bytes;  // 47
constexpr int net_states_header = 17;
// The most records a states packet of net_datagram_max bytes holds.
constexpr int net_states_max_records = (net_datagram_max - net_states_header) / net_state_record_bytes;
// Reads record k of a states packet read by net_read_server_packet: 1 when
// all of it lies within the bytes received, else 0.
int net_state_record_at(const net_server_packet* packet, uint32_t k, net_state_record* out);
// Reads the states packet's records in turn while they fit, into out, setting
// *count to the number read: 1 when all stated records were there, 0 when one
// did not fit ("State packet too small"; the ones before it are in out).
int net_read_states(const net_server_packet* packet, net_state_record out[net_states_max_records], int* count);
