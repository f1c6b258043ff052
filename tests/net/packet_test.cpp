// The race server's datagrams: client packets against bytes written out by
// hand, server packets written by hand and read back, packets cut short, the
// states packet's records and the password proof.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "net/packet.h"

namespace {

using bytes = std::vector<uint8_t>;

// Copies the first n bytes of a buffer so that EXPECT_EQ compares content and length together. The
// builders return the length they wrote, so passing that call as n makes a wrong length fail as
// well as a wrong byte.
bytes built(const uint8_t* p, int n) { return bytes(p, p + n); }

// Own slot 0x05, client id 0xA1B2C3D4 and session 0x00010203 in every packet
// below.
TEST(Packet, ClientPacketsAreTheirGoldenBytes)
{
    // Larger than the longest packet built into it; client info, the biggest variable one, stops
    // at 1023 bytes.
    uint8_t out[1100];
    EXPECT_EQ(built(out, net_build_hello(out, 1)),
              (bytes{0, 1, 0, 0, 0, 0, 0, 0, 0, 17, 0, 0, 0}));
    EXPECT_EQ(built(out, net_build_hello(out, 0)),
              (bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 17, 0, 0, 0}));
    // Slot, client id and session as they follow the type byte, each four bytes with the low byte
    // first: 0xA1B2C3D4 becomes D4 C3 B2 A1. These short packets differ only in their type, so one
    // expected body serves all three.
    const bytes ids_session = {5, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 3, 2, 1, 0};
    for (uint8_t type : {net_track_ack, net_ready, net_restart_ack}) {
        bytes want = {type};
        want.insert(want.end(), ids_session.begin(), ids_session.end());
        EXPECT_EQ(built(out, net_build_short(out, type, 5, 0xA1B2C3D4, 0x00010203)), want) << int(type);
    }
    EXPECT_EQ(built(out, net_build_short(out, net_restart_request, 5, 0xA1B2C3D4, 1)),
              (bytes{13, 5, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 1, 0, 0, 0}));
    // An ack has the same 13-byte layout, with the acknowledged number where the session would be.
    // A value just under 2^32 shows that all four bytes are kept.
    EXPECT_EQ(built(out, net_build_short(out, net_ack, 5, 0xA1B2C3D4, 0xFFFFFFFE)),
              (bytes{18, 5, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(built(out, net_build_bike_ack(out, 5, 0xA1B2C3D4, 0x00010203, 160)),
              (bytes{7, 5, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 3, 2, 1, 0, 160, 0, 0, 0}));
    EXPECT_EQ(built(out, net_build_bye(out, 5, 0xA1B2C3D4)), (bytes{15, 5, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1}));

    uint8_t record[state_record_bytes];
    // The bytes run from 0x40 to 0x66 without repeating, so a shifted or reordered copy of the
    // record can't compare equal.
    for (int i = 0; i < state_record_bytes; i++) record[i] = (uint8_t)(0x40 + i);
    bytes state = {11, 5, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 3, 2, 1, 0,
                   0x10, 0x27, 0, 0,         // server tick 10000
                   0x0F, 0x27, 0, 0x80};     // sim_tick 0x8000270F
    state.insert(state.end(), record, record + state_record_bytes);
    // 21 bytes of type, ids and ticks plus a 39-byte record. If the record size changes, this
    // stops the test before the packet comparison.
    ASSERT_EQ(state.size(), 60u);
    EXPECT_EQ(built(out, net_build_state_up(out, 5, 0xA1B2C3D4, 0x00010203, 10000, 0x8000270F, record)), state);

    // The client info: 28 open bytes sent as 0, then the text.
    bytes info = {3, 5, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 0x78, 0x56, 0x34, 0x12};
    // 13 bytes are already there, so growing to 41 appends exactly the 28 zero bytes.
    info.resize(41, 0);
    info.insert(info.end(), {'b', '\n', '7', '\n', 'R'});
    EXPECT_EQ(built(out, net_build_client_info(out, 5, 0xA1B2C3D4, 0x12345678, "b\n7\nR", 5)), info);

    bytes reliable = {17, 5, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 9, 0, 0, 0, 19, 'h', 'i'};
    EXPECT_EQ(built(out, net_build_reliable(out, 5, 0xA1B2C3D4, 9, net_sub_text, "hi", 2)), reliable);

    uint8_t report[net_gate_report_bytes];
    // The report has no type byte or ids of its own; it begins with the session. The -1 must come
    // out as four 0xFF bytes, and 0x1234 is widened to four bytes.
    net_build_gate_report(report, 0x00010203, -1, 0x1234);
    EXPECT_EQ(built(report, 12), (bytes{3, 2, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0, 0}));
}

TEST(Packet, VariableClientPacketsStopAtTheirRoom)
{
    // The 0xEE fill marks untouched bytes, so a write just past the reported end shows up even
    // though the vector has room for it.
    std::vector<uint8_t> out(1200, 0xEE);
    std::string text(1000, 'x');
    // The text is cut rather than refused: 41 bytes of header leave 982 of the 1000 characters
    // within 1023. The last one lands at index 1022 and index 1023 keeps its fill.
    EXPECT_EQ(net_build_client_info(out.data(), 1, 2, 0, text.data(), (int)text.size()), 1023);
    EXPECT_EQ(out[1022], 'x');
    EXPECT_EQ(out[1023], 0xEE);
    std::fill(out.begin(), out.end(), 0xEE);
    // The 14-byte header (type, slot, client id, sequence, subtype) is followed by at most 466
    // text bytes, which ends the packet at 480, well below the client info's limit.
    EXPECT_EQ(net_build_reliable(out.data(), 1, 2, 3, net_sub_text, text.data(), (int)text.size()), 14 + 466);
    EXPECT_EQ(out[479], 'x');
    EXPECT_EQ(out[480], 0xEE);
}

TEST(Packet, PasswordProofIsTheDigestsFirstBytesReversed)
{
    // RIPEMD-160("secret" 04 03 02 01) = f48b208ac6e2730dd501a84c1731eef83a1b8f18.
    uint8_t out[64];
    // The client id enters the hash as its four little-endian bytes after the password. The digest
    // starts f4 8b 20 8a, which gives the number 0xf48b208a; written low byte first it appears
    // reversed in the packet.
    const uint32_t proof = net_password_proof("secret", 0x01020304);
    net_build_client_info(out, 0, 0x01020304, proof, "", 0);
    EXPECT_EQ(built(out + 9, 4), (bytes{0x8a, 0x20, 0x8b, 0xf4}));
    // A null password is accepted and gives a proof of 0.
    EXPECT_EQ(net_password_proof(nullptr, 0x01020304), 0u);
}

bytes le32(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; }

// In the calls below a braced number such as {11} becomes a one-byte vector holding that value,
// which supplies the type byte. Parentheses, as in hash(20), give that many zero bytes instead.
bytes cat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A hand-written datagram of each server type, with its fixed length.
struct server_case {
    const char* name;
    bytes datagram;
    // The shortest length at which the type is still readable, with any text or payload left out.
    // For example setup is 1 + 4 * 4 + 20 = 37, and reliable is 6 because its subtype is required.
    int fixed;
};

// The order matters: the field test picks cases by index, so a new case belongs at the end or the
// indices there must be changed too.
std::vector<server_case> server_cases()
{
    bytes hash(20);
    for (int i = 0; i < 20; i++) hash[i] = (uint8_t)(0xA0 + i);
    return {
        {"full", {1}, 1},
        {"welcome", cat({{2}, le32(7), le32(0xCAFEBABE), le32(6)}), 13},
        {"setup", cat({{4}, le32(3), le32(0), le32(5), le32(0x80000001), hash, {'m', 'x'}}), 37},
        {"rider info", cat({{6}, le32(3), le32(12), {'b'}}), 9},
        {"race start", cat({{8}, le32(3), le32(160), {'b'}}), 9},
        {"clock", cat({{10}, le32(3), le32(0xFFFFFFF0), le32(77)}), 13},
        {"states", cat({{11}, le32(3), le32(900), le32(0), le32(0)}), 17},
        {"value", cat({{13}, le32(0xDEADBEEF)}), 5},
        {"restart", cat({{14}, le32(4)}), 5},
        {"disconnected", {15}, 1},
        {"error", {16, 'n', 'o'}, 1},
        {"reliable", cat({{17}, le32(0x80000000), {24}, {'s', 'e', 'n', 'd', 'r', 'e', 'a', 'd', 'y'}}), 6},
        {"ack", cat({{18}, le32(41)}), 5},
    };
}

TEST(Packet, ServerPacketsReadTheirFields)
{
    net_server_packet p;
    auto c = server_cases();
    // Each read overwrites the same p, so the expectations after a read must come before the next
    // one.
    auto read = [&](int i) { return net_read_server_packet(c[i].datagram.data(), (int)c[i].datagram.size(), &p); };

    ASSERT_EQ(read(0), 1);
    EXPECT_EQ(p.type, net_server_full);
    ASSERT_EQ(read(1), 1);
    EXPECT_EQ(p.own_slot, 7u);
    EXPECT_EQ(p.client_id, 0xCAFEBABEu);
    // The welcome case spells the version out as 6, so a change of net_protocol_version fails here
    // until those bytes are updated.
    EXPECT_EQ(p.version, net_protocol_version);
    ASSERT_EQ(read(2), 1);
    EXPECT_EQ(p.session, 3u);
    EXPECT_EQ(p.time_limit, 0u);
    EXPECT_EQ(p.laps, 5u);
    EXPECT_EQ(p.start_tick, 0x80000001u);
    EXPECT_EQ(p.track_hash[0], 0xA0);
    // First and last hash bytes, 0xA0 and 0xA0 + 19 = 0xB3, show that all 20 bytes sit between the
    // start tick and the text.
    EXPECT_EQ(p.track_hash[19], 0xB3);
    EXPECT_EQ(std::string((const char*)p.tail, p.tail_length), "mx");
    ASSERT_EQ(read(3), 1);
    EXPECT_EQ(p.session, 3u);
    EXPECT_EQ(p.slot, 12u);
    EXPECT_EQ(std::string((const char*)p.tail, p.tail_length), "b");
    ASSERT_EQ(read(4), 1);
    EXPECT_EQ(p.start_gate, 160u);
    EXPECT_EQ(std::string((const char*)p.tail, p.tail_length), "b");
    ASSERT_EQ(read(5), 1);
    EXPECT_EQ(p.server_tick, 0xFFFFFFF0u);
    EXPECT_EQ(p.echo, 77u);
    ASSERT_EQ(read(6), 1);
    EXPECT_EQ(p.server_tick, 900u);
    EXPECT_EQ(p.record_count, 0u);
    ASSERT_EQ(read(7), 1);
    EXPECT_EQ(p.value, 0xDEADBEEFu);
    ASSERT_EQ(read(8), 1);
    EXPECT_EQ(p.session, 4u);
    ASSERT_EQ(read(9), 1);
    EXPECT_EQ(p.type, net_disconnected);
    ASSERT_EQ(read(10), 1);
    EXPECT_EQ(std::string((const char*)p.tail, p.tail_length), "no");
    ASSERT_EQ(read(11), 1);
    EXPECT_EQ(p.sequence, 0x80000000u);
    EXPECT_EQ(p.subtype, net_sub_command);
    EXPECT_EQ(std::string((const char*)p.tail, p.tail_length), "sendready");
    // The message starts at the subtype byte while the tail starts after it, so the lengths are 10
    // and 9 for the same payload.
    EXPECT_EQ(p.message_length, 10);
    EXPECT_EQ(p.message[0], 24);
    ASSERT_EQ(read(12), 1);
    EXPECT_EQ(p.sequence, 41u);
    // Unsigned fields compare as unsigned: a tick past 2^31 is still later.
    EXPECT_GT(0x80000001u, 0x7FFFFFFFu);
}

TEST(Packet, TrailingBytesIgnoredAndCutPacketsUnreadable)
{
    for (const server_case& c : server_cases()) {
        net_server_packet whole, longer;
        ASSERT_EQ(net_read_server_packet(c.datagram.data(), (int)c.datagram.size(), &whole), 1) << c.name;
        bytes extended = c.datagram;
        extended.insert(extended.end(), {0xEE, 0xEE, 0xEE});
        ASSERT_EQ(net_read_server_packet(extended.data(), (int)extended.size(), &longer), 1) << c.name;
        // Same fields; only the tail (text, payload) runs on.
        EXPECT_EQ(longer.session, whole.session) << c.name;
        EXPECT_EQ(longer.own_slot, whole.own_slot) << c.name;
        EXPECT_EQ(longer.server_tick, whole.server_tick) << c.name;
        EXPECT_EQ(longer.sequence, whole.sequence) << c.name;
        // This holds for fixed-size types too: whatever follows the fixed part counts as tail, so
        // extra bytes lengthen it without making the packet unreadable.
        EXPECT_EQ(longer.tail_length, whole.tail_length + 3) << c.name;
        net_server_packet cut;
        // One byte short of the fixed part must be refused. For the types whose fixed part is only
        // the type byte, this passes a length of 0.
        EXPECT_EQ(net_read_server_packet(c.datagram.data(), c.fixed - 1, &cut), 0) << c.name;
    }
    // Client-only and unknown types are no server packet.
    for (uint8_t type : {0, 3, 5, 7, 9, 12, 19, 255}) {
        // 40 bytes is more than the longest fixed part, 37, so a refusal can only come from the
        // type.
        bytes d(40, 0);
        d[0] = type;
        net_server_packet p;
        EXPECT_EQ(net_read_server_packet(d.data(), (int)d.size(), &p), 0) << int(type);
    }
}

TEST(Packet, AtMost1023BytesAreTaken)
{
    bytes d(1500, 'e');
    d[0] = net_error;
    net_server_packet p;
    ASSERT_EQ(net_read_server_packet(d.data(), (int)d.size(), &p), 1);
    // Of the 1500 bytes 1023 are used, and one of those is the type.
    EXPECT_EQ(p.tail_length, 1022);
}

// One entry of a states packet: slot and ping in two bytes each, the tick in four, then the 39
// state bytes, 47 in all. State byte i is slot + i cut to 8 bits, so a record read from the wrong
// offset shows the wrong values.
bytes state_record_bytes_for(uint16_t slot, uint16_t ping, uint32_t tick)
{
    bytes r = {(uint8_t)slot, (uint8_t)(slot >> 8), (uint8_t)ping, (uint8_t)(ping >> 8)};
    r = cat({r, le32(tick)});
    for (int i = 0; i < state_record_bytes; i++) r.push_back((uint8_t)(slot + i));
    return r;
}

TEST(Packet, StatesAreReadRecordByRecordWhileTheyFit)
{
    // Count 3, but the third record lacks one byte.
    bytes d = cat({{11}, le32(3), le32(900), le32(5), le32(3), state_record_bytes_for(2, 4, 880),
                   state_record_bytes_for(0x0102, 0xFFFF, 0x90000000), state_record_bytes_for(9, 1, 1)});
    d.pop_back();
    net_server_packet p;
    ASSERT_EQ(net_read_server_packet(d.data(), (int)d.size(), &p), 1);
    net_state_record records[net_states_max_records];
    // A start value no read can produce, so the check below proves that the count is stored even
    // when the call returns 0.
    int n = -1;
    // The result is 0 because fewer records were present than the header announced, yet the two
    // whole ones are delivered and counted.
    EXPECT_EQ(net_read_states(&p, records, &n), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(records[0].slot, 2);
    EXPECT_EQ(records[0].ping, 4);
    EXPECT_EQ(records[0].tick, 880u);
    EXPECT_EQ(records[0].state.bytes[0], 2);
    EXPECT_EQ(records[1].slot, 0x0102);
    EXPECT_EQ(records[1].ping, 0xFFFF);
    EXPECT_EQ(records[1].tick, 0x90000000u);
    EXPECT_EQ(records[1].state.bytes[38], (uint8_t)(0x0102 + 38));

    // With its last byte back all three are read.
    d.push_back((uint8_t)(9 + 38));
    // The packet has to be parsed again, since p still describes the datagram without its last
    // byte.
    ASSERT_EQ(net_read_server_packet(d.data(), (int)d.size(), &p), 1);
    EXPECT_EQ(net_read_states(&p, records, &n), 1);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(records[2].state.bytes[38], 9 + 38);

    // A count near 2^32 cannot overrun: reading stops at the first missing
    // record.
    bytes huge = cat({{11}, le32(3), le32(900), le32(5), le32(0xFFFFFFFF), state_record_bytes_for(1, 0, 1)});
    // The header is accepted whatever its count says; the count is only held against the data when
    // records are read.
    ASSERT_EQ(net_read_server_packet(huge.data(), (int)huge.size(), &p), 1);
    EXPECT_EQ(net_read_states(&p, records, &n), 0);
    EXPECT_EQ(n, 1);
    net_state_record r;
    // An index this large must be refused before it is turned into an offset: 47 * 0xFFFFFFFF
    // wraps to -47 in 32 bits, which would point in front of the records.
    EXPECT_EQ(net_state_record_at(&p, 0xFFFFFFFF, &r), 0);
}

TEST(Packet, FullStatesPacketHoldsTwentyOneRecords)
{
    bytes d = cat({{11}, le32(1), le32(2), le32(0), le32(21)});
    for (int k = 0; k < 21; k++) d = cat({d, state_record_bytes_for((uint16_t)k, 0, (uint32_t)k)});
    // 17 bytes of header and 21 * 47 of records make 1004. A 22nd record would need 1051 and pass
    // the 1023 bytes that are read.
    ASSERT_LE(d.size(), 1023u);
    net_server_packet p;
    ASSERT_EQ(net_read_server_packet(d.data(), (int)d.size(), &p), 1);
    net_state_record records[net_states_max_records];
    int n;
    EXPECT_EQ(net_read_states(&p, records, &n), 1);
    EXPECT_EQ(n, 21);
    EXPECT_EQ(records[20].slot, 20);
}

}  // namespace
