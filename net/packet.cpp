// Building the client's datagrams and reading the server's, field by field.
// Bytes whose content the protocol leaves open are sent as 0.
#include "net/packet.h"

#include <cstring>

#include "resources/le.h"
#include "resources/rmd160.h"

// Type and three 32-bit fields at bytes 1-4, 5-8, 9-12.
static void put_fields(uint8_t* out, uint8_t type, uint32_t a, uint32_t b, uint32_t c)
{
    // The three fields always fill 13 bytes, so builders with more to say continue at byte 13.
    // Nothing checks the room in out, which the caller must provide.
    out[0] = type;
    le_write_u32(out + 1, a);
    le_write_u32(out + 5, b);
    le_write_u32(out + 9, c);
}

// Tells the server only whether a password is set, as 1 or 0 in the first field. The password
// itself enters through net_password_proof, which needs a client id.
int net_build_hello(uint8_t* out, int password_set)
{
    put_fields(out, net_hello, password_set ? 1 : 0, 0, net_hello_value);
    return net_short_packet_bytes;
}

int net_build_short(uint8_t* out, uint8_t type, uint32_t own_slot, uint32_t client_id, uint32_t value)
{
    put_fields(out, type, own_slot, client_id, value);
    return net_short_packet_bytes;
}

// Extends the three common fields with a fourth at bytes 13-16.
int net_build_bike_ack(uint8_t* out, uint32_t own_slot, uint32_t client_id, uint32_t session,
                       uint32_t last_info_slot)
{
    put_fields(out, net_bike_ack, own_slot, client_id, session);
    le_write_u32(out + 13, last_info_slot);
    return net_bike_ack_bytes;
}

// The text is sent without a NUL or a length field, so the returned size is the only thing that
// marks its end. Text beyond net_client_info_text_max is cut silently.
int net_build_client_info(uint8_t* out, uint32_t own_slot, uint32_t client_id, uint32_t proof,
                          const char* text, int text_length)
{
    put_fields(out, net_client_info, own_slot, client_id, proof);
    // Clears the gap between the proof and the text, so no stale bytes of the caller's buffer are
    // sent.
    memset(out + 13, 0, net_client_info_text_at - 13);
    // A null text or negative length becomes an empty text before the size_t cast below, where a
    // negative value would turn into a huge copy.
    if (text_length < 0 || !text) text_length = 0;
    if (text_length > net_client_info_text_max) text_length = net_client_info_text_max;
    if (text_length > 0) memcpy(out + net_client_info_text_at, text, (size_t)text_length);
    return net_client_info_text_at + text_length;
}

int net_build_state_up(uint8_t* out, uint32_t own_slot, uint32_t client_id, uint32_t session,
                       uint32_t server_tick, uint32_t client_tick, const uint8_t record[state_record_bytes])
{
    put_fields(out, net_state_up, own_slot, client_id, session);
    le_write_u32(out + 13, server_tick);
    le_write_u32(out + 17, client_tick);
    memcpy(out + 21, record, state_record_bytes);
    return net_state_up_bytes;
}

// Has no third field, so it writes its two ids itself: put_fields would write four bytes past
// them.
int net_build_bye(uint8_t* out, uint32_t own_slot, uint32_t client_id)
{
    out[0] = net_bye;
    le_write_u32(out + 1, own_slot);
    le_write_u32(out + 5, client_id);
    return net_bye_bytes;
}

// Returns the header plus the payload actually copied. A 500-byte payload is cut to 466, which
// with the 14-byte header gives 480.
int net_build_reliable(uint8_t* out, uint32_t own_slot, uint32_t client_id, uint32_t sequence, uint8_t subtype,
                       const void* payload, int payload_length)
{
    put_fields(out, net_reliable, own_slot, client_id, sequence);
    out[13] = subtype;
    if (payload_length < 0 || !payload) payload_length = 0;
    if (payload_length > net_reliable_payload_max) payload_length = net_reliable_payload_max;
    if (payload_length > 0) memcpy(out + net_reliable_header, payload, (size_t)payload_length);
    return net_reliable_header + payload_length;
}

// Writes three bare fields with no packet type or ids. The casts keep the bit pattern of negative
// values, so -1 goes out as FF FF FF FF.
void net_build_gate_report(uint8_t out[net_gate_report_bytes], uint32_t session, int32_t gate_index, int32_t tick)
{
    le_write_u32(out, session);
    le_write_u32(out + 4, (uint32_t)gate_index);
    le_write_u32(out + 8, (uint32_t)tick);
}

// Hashes the password without its NUL, followed by the client id in little-endian order, and keeps
// the first four digest bytes. The same password therefore gives a different proof under another
// client id.
uint32_t net_password_proof(const char* password, uint32_t client_id)
{
    // Null yields 0 without hashing, while an empty password still hashes the id.
    if (!password) return 0;
    rmd160_state state;
    rmd160_init(&state);
    rmd160_update(&state, password, (uint32_t)strlen(password));
    uint8_t id[4];
    le_write_u32(id, client_id);
    rmd160_update(&state, id, 4);
    rmd160_final(&state);
    const uint8_t* d = state.digest;
    // Byte 9 of the packet is digest byte 3, byte 12 digest byte 0.
    const uint8_t bytes[4] = {d[3], d[2], d[1], d[0]};
    // The first digest byte ends up highest: a digest starting 01 02 03 04 gives 0x01020304, which
    // put_fields writes as 04 03 02 01.
    return le_read_u32(bytes);
}

// Bytes of a server packet's fixed fields by type; 0 for a type the server
// does not send.
static int server_fixed_bytes(uint8_t type)
{
    // The sizes include the type byte, so net_race_setup is 1 + 4 * 4 + 20 = 37. They must cover
    // every field the switch in net_read_server_packet reads.
    switch (type) {
    case net_server_full: return 1;
    case net_welcome: return 13;
    case net_race_setup: return 37;
    case net_rider_info: return 9;
    case net_race_start: return 9;
    case net_clock: return 13;
    case net_states: return net_states_header;
    case net_value: return 5;
    case net_restart: return 5;
    case net_disconnected: return 1;
    case net_error: return 1;
    case net_reliable: return 6;
    case net_ack: return 5;
    default: return 0;
    }
}

// Returns 1 with the fields of this type filled in, or 0 for a packet that is empty, too short or
// of an unlisted type. The message and tail pointers point into data, so that buffer must outlive
// the use of out.
int net_read_server_packet(const uint8_t* data, int length, net_server_packet* out)
{
    // Fields that the type does not carry stay 0, and so does everything after a refusal.
    memset(out, 0, sizeof *out);
    if (!data || length < 1) return 0;
    if (length > net_datagram_max) length = net_datagram_max;
    const uint8_t type = data[0];
    const int fixed = server_fixed_bytes(type);
    // This one length check covers all the fixed-offset reads below.
    if (fixed == 0 || length < fixed) return 0;
    out->type = type;
    const uint8_t* p = data + 1;
    switch (type) {
    case net_welcome:
        out->own_slot = le_read_u32(p);
        out->client_id = le_read_u32(p + 4);
        out->version = le_read_u32(p + 8);
        break;
    case net_race_setup:
        out->session = le_read_u32(p);
        out->time_limit = le_read_u32(p + 4);
        out->laps = le_read_u32(p + 8);
        out->start_tick = le_read_u32(p + 12);
        memcpy(out->track_hash, p + 16, 20);
        break;
    case net_rider_info:
        out->session = le_read_u32(p);
        out->slot = le_read_u32(p + 4);
        break;
    case net_race_start:
        out->session = le_read_u32(p);
        out->start_gate = le_read_u32(p + 4);
        break;
    case net_clock:
    case net_states:
        out->session = le_read_u32(p);
        out->server_tick = le_read_u32(p + 4);
        out->echo = le_read_u32(p + 8);
        if (type == net_states) out->record_count = le_read_u32(p + 12);
        break;
    case net_value: out->value = le_read_u32(p); break;
    case net_restart: out->session = le_read_u32(p); break;
    case net_reliable:
        out->sequence = le_read_u32(p);
        out->subtype = p[4];
        // The message starts at the subtype byte, whereas the tail set below starts after it. For
        // a 20-byte datagram message_length is 15 and tail_length 14.
        out->message = data + 5;
        out->message_length = length - 5;
        break;
    case net_ack: out->sequence = le_read_u32(p); break;
    default: break;
    }
    out->tail = data + fixed;
    out->tail_length = length - fixed;
    return 1;
}

// Reads record k from the tail and returns 0, with out zeroed, when it does not fit whole. It does
// not compare k with record_count; net_read_states does that.
int net_state_record_at(const net_server_packet* packet, uint32_t k, net_state_record* out)
{
    memset(out, 0, sizeof *out);
    // Record k ends at 17 + (k + 1) * 47 bytes; in 64 bits it cannot wrap.
    const int64_t end = (int64_t)(k + (int64_t)1) * net_state_record_bytes;
    // The tail already excludes the header, so only the records count: with 100 tail bytes, record
    // 1 ends at 94 and fits, record 2 would end at 141 and does not.
    if (end > packet->tail_length) return 0;
    const uint8_t* r = packet->tail + (int64_t)k * net_state_record_bytes;
    out->slot = le_read_u16(r);
    out->ping = le_read_u16(r + 2);
    out->tick = le_read_u32(r + 4);
    memcpy(out->state.bytes, r + 8, state_record_bytes);
    return 1;
}

// Returns 1 only when all the stated records were read, which includes a stated count of 0. On 0,
// count still tells how many leading entries of out are valid.
int net_read_states(const net_server_packet* packet, net_state_record out[net_states_max_records], int* count)
{
    *count = 0;
    // Stops at the first record that does not fit, so at most
    // net_states_max_records are read whatever count the server states.
    for (uint32_t k = 0; k < packet->record_count; k++) {
        // The limit is tested first, so out is never indexed past its end. A packet stating 3
        // records with room for 2 leaves count at 2 and returns 0.
        if (*count >= net_states_max_records || !net_state_record_at(packet, k, &out[*count])) return 0;
        ++*count;
    }
    return 1;
}
