// The race client's handling of single server datagrams, handed to the
// dispatch as exact-size heap copies so that the sanitizer sees any read past
// a datagram's end: the welcome's slot, the race setup's sessions, the rising
// rider info slots, repeated and far-ahead reliable messages, and every type
// at every short length.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own count of live heap bytes (malloc's figures do
// not see its allocator).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/net.h"
#include "net/packet.h"
#include "net/server_clock.h"
#include "net/sock.h"
#include "platform/log.h"
#include "sim/world.h"
#include "shell/console.h"
#include "shell/settings.h"

namespace {

const char* track_names[] = {"ridevazava"};

struct datagram {
    std::vector<uint8_t> b;
    datagram(uint8_t type) { b.push_back(type); }
    datagram& u32(uint32_t v)
    {
        for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
        return *this;
    }
    datagram& u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    datagram& text(const std::string& t)
    {
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
};

// The dispatch of an exact-size heap copy.
void deliver(const uint8_t* bytes, size_t n)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[n ? n : 1]);
    if (n) memcpy(copy.get(), bytes, n);
    net_handle_datagram(copy.get(), (int)n);
}
void deliver(const datagram& d) { deliver(d.b.data(), d.b.size()); }

datagram welcome(uint32_t slot) { return datagram(net_welcome).u32(slot).u32(0x1234).u32(6); }
datagram setup(uint32_t session)
{
    datagram d(net_race_setup);
    d.u32(session).u32(0).u32(3).u32(400);
    for (int i = 0; i < 20; i++) d.u8(0);
    return d.text("ridevazava");
}
datagram reliable_text(uint32_t seq, const std::string& t)
{
    return datagram(net_reliable).u32(seq).u8(net_sub_text).text(t);
}

int console_count(const std::string& text, int from)
{
    int n = 0;
    for (int i = from; i != message_ring.write_index; i = (i + 1) % message_ring_size)
        n += std::string(message_ring.lines[i]).find(text) != std::string::npos;
    return n;
}

// A connected client whose server is a socket of the test's own.
struct Dispatch : ::testing::Test {
    int server = -1;
    void SetUp() override
    {
        track_folder_names = track_names;
        opt_track.count = 1;
        server = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(server, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(server, (sockaddr*)&a, sizeof a), 0);
        socklen_t len = sizeof a;
        getsockname(server, (sockaddr*)&a, &len);
        reconnect(ntohs(a.sin_port));
    }
    void reconnect(int port)
    {
        if (net_connection.socket == -1) net_connection.socket = sock_open_udp();
        ASSERT_TRUE(sock_resolve(&net_server_address, ("127.0.0.1:" + std::to_string(port)).c_str(), 1));
    }
    void TearDown() override
    {
        net_client_reset();
        close(server);
    }
    // Acks the server socket got, by sequence number.
    std::vector<uint32_t> acks()
    {
        std::vector<uint32_t> out;
        uint8_t b[2048];
        ssize_t n;
        while ((n = recv(server, b, sizeof b, MSG_DONTWAIT)) > 0)
            if (b[0] == net_ack && n == 13) out.push_back(b[9] | b[10] << 8 | b[11] << 16 | (uint32_t)b[12] << 24);
        return out;
    }
    void to_track_ack(uint32_t session)
    {
        deliver(welcome(3));
        deliver(setup(session));
        ASSERT_EQ(net_connection_state, net_state_track_ack);
    }
};

TEST_F(Dispatch, WelcomeWithoutAUsableSlotLeaves)
{
    for (uint32_t slot : {160u, 161u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(slot);
        reconnect(1);
        net_connect_address = "127.0.0.1:1";
        const int from = message_ring.write_index;
        deliver(welcome(slot));
        EXPECT_EQ(console_count("Server gave no usable slot", from), 1);
        EXPECT_EQ(net_connection.socket, -1);
        EXPECT_EQ(net_connect_address, nullptr);
        EXPECT_EQ(net_connection.own_slot, rider_slot_count);
        EXPECT_EQ(net_connection_state, net_state_hello);
    }
}

TEST_F(Dispatch, RaceSetupSessions)
{
    to_track_ack(7);
    deliver(setup(8));  // another session while in state 5
    EXPECT_EQ(net_session, 7u);
    EXPECT_EQ(net_connection_state, net_state_track_ack);

    net_connection_state = net_state_racing;
    deliver(datagram(net_restart).u32(6));  // not newer
    EXPECT_EQ(net_connection_state, net_state_racing);
    deliver(datagram(net_restart).u32(9));
    ASSERT_EQ(net_connection_state, net_state_restart);
    deliver(setup(8));  // neither 0 nor the announced session
    EXPECT_EQ(net_connection_state, net_state_restart);
    deliver(setup(9));
    EXPECT_EQ(net_connection_state, net_state_track_ack);
    EXPECT_EQ(net_session, 9u);
}

TEST_F(Dispatch, RiderInfoSlotsRiseAndStayInTheTables)
{
    to_track_ack(7);
    auto info = [](uint32_t session, uint32_t slot, const char* name) {
        deliver(datagram(net_rider_info).u32(session).u32(slot).text(std::string("bike\n1\n") + name));
    };
    info(7, 5, "five");
    info(7, 3, "three");      // below the last accepted
    info(7, 5, "again");      // not above it
    info(8, 9, "other");      // another session
    info(7, 160, "beyond");   // outside the tables
    info(7, 0xFFFFFFFF, "far");
    info(7, 7, "seven");
    EXPECT_EQ(net_last_rider_info_slot, 7);
    EXPECT_STREQ(net_slot_tables[5].rider_name, "five");
    EXPECT_EQ(net_slot_tables[3].rider_name, nullptr);
    EXPECT_EQ(net_slot_tables[9].rider_name, nullptr);
    EXPECT_STREQ(net_slot_tables[7].rider_name, "seven");
    EXPECT_EQ(net_slot_kind[5], 5);
    EXPECT_EQ(net_slot_kind[3], 0);
    EXPECT_EQ(net_connection_state, net_state_bike_ack);
}

TEST_F(Dispatch, StartGateBeyondTheGridIsASpectator)
{
    for (uint32_t gate : {0u, 159u, 160u, 161u, 0xFFFFFFFFu}) {
        net_client_reset();
        reconnect(1);
        to_track_ack(7);
        deliver(datagram(net_race_start).u32(7).u32(gate).text("bike\n1\nme"));
        EXPECT_EQ(net_connection.own_start_gate, gate < 160 ? (int32_t)gate : net_spectator_gate) << gate;
        EXPECT_EQ(net_connection_state, net_state_ready);
    }
}

TEST_F(Dispatch, ReliableRepeatsAreAcknowledgedAndHandledOnce)
{
    deliver(welcome(3));
    const int from = message_ring.write_index;
    deliver(reliable_text(1, "later"));  // ahead: kept
    deliver(reliable_text(1, "later"));  // ahead again: kept once
    deliver(reliable_text(0, "first"));
    deliver(reliable_text(0, "first"));  // a repeat
    deliver(reliable_text(1, "later"));
    EXPECT_EQ(console_count("first", from), 1);
    EXPECT_EQ(console_count("later", from), 1);
    EXPECT_EQ(net_seq_in, 2u);
    EXPECT_EQ(net_queue_in, nullptr);
    EXPECT_EQ(acks(), (std::vector<uint32_t>{1, 1, 0, 0, 1}));
}

TEST_F(Dispatch, MessagesFarAheadAreNotKept)
{
    deliver(welcome(3));
    for (uint32_t s = 1; s < 600; s++) deliver(reliable_text(s, "m" + std::to_string(s)));
    deliver(reliable_text(0x80000000u, "far"));
    int kept = 0;
    for (net_reliable_node* n = net_queue_in; n; n = n->next) kept++;
    EXPECT_EQ(kept, (int)net_queue_in_window - 1);
    std::vector<uint32_t> got = acks();
    EXPECT_EQ(got.size(), net_queue_in_window - 1);  // the rest unacknowledged, to come again
    const int from = message_ring.write_index;
    deliver(reliable_text(0, "m0"));
    EXPECT_EQ(net_seq_in, net_queue_in_window);
    EXPECT_EQ(console_count("m255", from), 1);
    EXPECT_EQ(net_queue_in, nullptr);
    deliver(reliable_text(256, "m256"));  // now within reach
    EXPECT_EQ(net_seq_in, net_queue_in_window + 1);
}

TEST_F(Dispatch, EveryTypeAtEveryShortLengthReadsOnlyItsBytes)
{
    const int states[] = {net_state_hello, net_state_client_info, net_state_track_ack, net_state_bike_ack,
                          net_state_ready, net_state_racing, net_state_restart, net_state_leaving};
    for (int fill : {0x00, 0xFF, 0x41}) {
        for (int type = 0; type < 24; type++) {
            for (size_t n = 0; n <= 64; n++) {
                for (int st : states) {
                    if (net_connection.socket == -1) reconnect(1);
                    net_connection_state = st;
                    net_connection.own_slot = 3;
                    net_session = fill == 0 ? 0 : 0x41414141;
                    std::vector<uint8_t> d(n, (uint8_t)fill);
                    if (n) d[0] = (uint8_t)type;
                    deliver(d.data(), n);
                    ASSERT_LE(net_connection.own_slot, rider_slot_count);
                    ASSERT_LE(net_connection.own_start_gate, net_spectator_gate);
                    ASSERT_LE(net_last_rider_info_slot, rider_slot_count);
                }
            }
        }
    }
}

// Ready, then racing on the first clock at server tick 1000.
void to_racing(uint32_t session)
{
    deliver(datagram(net_race_start).u32(session).u32(0).text("bike\n1\nme"));
    ASSERT_EQ(net_connection_state, net_state_ready);
    deliver(datagram(net_clock).u32(session).u32(1000).u32(0));
    ASSERT_EQ(net_connection_state, net_state_racing);
    ASSERT_EQ(sim_tick, 1000);
}

TEST_F(Dispatch, ClocksOutsideTheFollowedRangeOrOffTheServersClockAreIgnored)
{
    to_track_ack(7);
    to_racing(7);
    // The line runs from the first clock, tick 1000, at 128 ticks a second of
    // wall time: the cases come within a moment of it.
    struct {
        uint32_t tick;
        bool followed;
    } cases[] = {
        {0x80000000u, false},          // negative as an int
        {0x7FFFFFF0u, false},          // would wrap within steps
        {0xFFFFFFFFu, false},
        {0x7FF00001u, false},          // just above the range
        {1000u + 60 * 128, false},     // a minute ahead
        {1000u + 3600 * 128, false},   // an hour ahead
        {1000u + 2 * 128, false},      // 2 s ahead
        {1000u + 64, false},           // half a second ahead: beyond the network's jitter
        {1000u + (uint32_t)net_clock_jitter, true},  // on the line, within the jitter
    };
    // Each from a tick below the line: a followed one moves it, at most to
    // the clock (a clock ahead of the line is kept within a tick of it).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tick);
        net_server_tick = 999;
        net_last_server_tick = 999;
        deliver(datagram(net_clock).u32(7).u32(c.tick).u32(0));
        // The states packet carries the same clock.
        net_server_tick = 999;
        net_last_server_tick = 999;
        deliver(datagram(net_states).u32(7).u32(c.tick).u32(0).u32(0));
        if (c.followed) {
            EXPECT_GE(net_server_tick, 1000);
            EXPECT_LE(net_server_tick, (int32_t)c.tick);
        } else {
            EXPECT_EQ(net_server_tick, 999);
        }
        EXPECT_EQ(sim_tick, 1000);
    }
    EXPECT_EQ(net_connection_state, net_state_racing);
}

TEST_F(Dispatch, AClientFarBehindAFollowedClockStepsToIt)
{
    to_track_ack(7);
    to_racing(7);
    // The client's own steps stopped 70 s: it has moved a few ticks, the
    // server's clock 70 s.
    sim_tick = 1010;
    net_server_tick = 1010;
    deliver(datagram(net_clock).u32(7).u32(1000 + 70 * 128).u32(0));
    EXPECT_EQ(net_server_tick, 1010);  // off the line (no 70 s passed here)
    // Clocks that keep coming, in agreement, for a second: followed, and the
    // client steps to the server's tick.
    const int64_t from = vorl_time_ms();
    uint32_t tick = 0;
    for (int i = 0; i < 9 || vorl_time_ms() - from <= net_clock_confirm_ms; i++) {
        tick = (uint32_t)(1000 + 70 * 128 + (vorl_time_ms() - from) * 128 / 1000);
        deliver(datagram(net_states).u32(7).u32(tick).u32(0).u32(0));
        if (net_server_tick == (int32_t)tick) break;
        usleep(150000);
    }
    EXPECT_EQ(net_server_tick, (int32_t)tick);
    EXPECT_EQ(sim_tick, (int)tick);
    // Behind by less than the step, the frame clock catches up instead.
    sim_tick = (int)tick + 1 - (int)net_clock_step_behind;
    deliver(datagram(net_clock).u32(7).u32(tick + 1).u32(0));
    EXPECT_EQ(net_server_tick, (int32_t)tick + 1);
    EXPECT_EQ(sim_tick, (int)tick + 1 - (int)net_clock_step_behind);
    EXPECT_EQ(net_connection_state, net_state_racing);
}

TEST_F(Dispatch, TheFirstClockBeyondTheRangeStartsNothing)
{
    to_track_ack(7);
    deliver(datagram(net_race_start).u32(7).u32(0).text("bike\n1\nme"));
    for (uint32_t tick : {0x80000000u, 0x7FFFFFF0u}) deliver(datagram(net_clock).u32(7).u32(tick).u32(0));
    EXPECT_EQ(net_connection_state, net_state_ready);
    EXPECT_EQ(net_server_tick, 0);
    deliver(datagram(net_clock).u32(7).u32(0x7FF00000u).u32(0));  // the top of the range
    EXPECT_EQ(net_connection_state, net_state_racing);
    EXPECT_EQ(sim_tick, 0x7FF00000);
}

TEST_F(Dispatch, RaceSetupTakesTheStartTickAndRefusesANameWithAZero)
{
    deliver(welcome(3));
    datagram d(net_race_setup);
    d.u32(7).u32(0).u32(3).u32(0xFFFFFFFFu);  // a start beyond the followed ticks
    for (int i = 0; i < 20; i++) d.u8(0);
    deliver(d.text("ridevazava"));
    ASSERT_EQ(net_connection_state, net_state_track_ack);
    EXPECT_EQ(net_race_start_tick, (int32_t)net_server_tick_max);

    net_client_reset();
    reconnect(1);
    deliver(welcome(3));
    const int from = message_ring.write_index;
    datagram z(net_race_setup);
    z.u32(7).u32(0).u32(3).u32(400);
    for (int i = 0; i < 20; i++) z.u8(0);
    deliver(z.text(std::string("ridevazava\0junk", 15)));
    EXPECT_EQ(console_count("Can't find track 'ridevazava'", from), 1);
    EXPECT_EQ(net_connection_state, net_state_leaving);
}

// Bytes the process has allocated and not freed.
size_t allocated_bytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

TEST_F(Dispatch, RiderInfoTextsOfEarlierRacesAreReleased)
{
    // 24 restarts, each with 159 riders of names of their own that fill the
    // datagram; the tables keep only the current race's.
    deliver(welcome(159));
    uint32_t session = 1;
    size_t first = 0;
    for (int restart = 0; restart < 25; restart++) {
        datagram d(net_race_setup);
        d.u32(session).u32(0).u32(3).u32(400);
        for (int i = 0; i < 20; i++) d.u8(0);
        deliver(d.text("ridevazava"));
        ASSERT_EQ(net_connection_state, net_state_track_ack) << restart;
        std::string slot_100;
        for (uint32_t slot = 0; slot < 159; slot++) {
            const std::string head = "bike|r" + std::to_string(restart) + "|b|w|h\n12\n";
            std::string name = std::to_string(restart) + "-" + std::to_string(slot) + "-";
            name.resize(net_datagram_max - 9 - head.size(), 'n');
            if (slot == 100) slot_100 = name;
            deliver(datagram(net_rider_info).u32(session).u32(slot).text(head + name));
        }
        ASSERT_EQ(net_last_rider_info_slot, 158);
        deliver(datagram(net_race_start).u32(session).u32(0).text("bike\n1\nme"));
        ASSERT_EQ(net_connection_state, net_state_ready);
        ASSERT_NE(net_slot_tables[100].rider_name, nullptr);
        EXPECT_EQ(net_slot_tables[100].rider_name, slot_100);
        if (restart == 0) first = allocated_bytes();
        deliver(datagram(net_restart).u32(++session));
        ASSERT_EQ(net_connection_state, net_state_restart);
    }
    const size_t last = allocated_bytes();
    EXPECT_LT(last, first + (1u << 20)) << "grew by " << (last - first) << " bytes";
}

}  // namespace
