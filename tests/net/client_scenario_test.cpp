// The race client against the tests' race server over loopback: the real
// client and the real server, the test advancing app.total_time and sim_tick one
// fixed step at a time with no window, track or race tick. The session start is
// a stand-in that fills the slots the lineup names with riders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "game/app.h"
#include "game/menu_ids.h"
#include "net/net.h"
#include "net/packet.h"
#include "resources/vfs.h"
#include "shell/console.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "sim/state_history.h"
#include "support/race_server.h"
#include "support/ride_fixture.h"
#include "track/track.h"

namespace {

// The names the client can find a server's track under. SetUp gives the list a count of one, so
// "ridevazava" is found and the "nowhere" of the refusal cases is not.
const char* track_names[] = {"ridevazava"};

// One start of a race session as the client asked for it. The number of entries in session_calls
// is the number of starts, which the tests use to show that a race began once, twice or not at
// all.
struct session_call {
    std::vector<int32_t> lineup;
};
std::vector<session_call> session_calls;
// Riders made by fake_start_session, owned here and freed in TearDown.
std::vector<rider*> made_riders;
// Borrowed from the ride fixture and kept out of made_riders, so the loop in TearDown does not
// free it.
rider* own_rider;

// Takes the place of the real session start through net_start_session. In the lineup 1 marks the
// own slot and 5 a remote rider; other values leave the slot alone. The remaining arguments are
// ignored.
void fake_start_session(const int32_t* lineup, int, int, int, int, int)
{
    // The lineup is copied whole, rider_slot_count entries, so a test can read it long after the
    // call has returned.
    session_calls.push_back({std::vector<int32_t>(lineup, lineup + rider_slot_count)});
    for (int slot = 0; slot < rider_slot_count; slot++) {
        if (lineup[slot] == 1) {
            race_session.rider_slots[slot] = own_rider;
            race_session.slot_kind[slot] = slot_kind_local;
        } else if (lineup[slot] == 5 && !race_session.rider_slots[slot]) {
            // Reached only for a slot that holds no rider yet, so a second start after a restart
            // keeps the rider of the first and made_riders holds each rider once.
            rider* r = rider_create("crf450(2013)", 0, "9", nullptr, nullptr, nullptr, nullptr);
            made_riders.push_back(r);
            race_session.rider_slots[slot] = r;
            race_session.slot_kind[slot] = slot_kind_remote;
        }
    }
}

// Runs client and server in one thread on the test's own clock. A test sets its options, calls
// connect, then moves time with step, run, run_until or reach; nothing is sent or received between
// those calls unless the test does it by hand. Results are read from the client's globals, the
// console ring and the server's log.
struct Client : fixtures::ride_test {
    race_server* server = nullptr;
    int first_message = 0;
    std::string address;

    void SetUp() override
    {
        ride_test::SetUp();
        place(0, 0);
        own_rider = r;
        race_session.rider_slots[0] = nullptr;  // seated by the session start
        track_folder_names = track_names;
        opt_track.count = 1;
        // The server's hash is compared with this one; the "hash" refusal case sets a single byte
        // of the server's to 1 to make them differ.
        memset(track_hash, 0, sizeof track_hash);
        net_start_session = fake_start_session;
        // The server is opened at this time and its log counts from there, so a log time is
        // app.total_time less 1 for a server opened before any step.
        app.total_time = 1;
        // The ring still holds lines of earlier tests; messages() starts here to leave them out.
        first_message = message_ring.write_index;
    }
    void TearDown() override
    {
        net_client_reset();
        // A test that closes its server must also null the pointer, or it would be closed a second
        // time here.
        if (server) race_server_close(server);
        for (rider* m : made_riders) rider_free(m);
        made_riders.clear();
        session_calls.clear();
        ride_test::TearDown();
    }

    // Only opens the server and names its address; the first hello goes out in a later
    // net_client_tick. To connect again, a test first closes the old server, since the pointer is
    // overwritten.
    void connect(const race_server_options& o)
    {
        server = race_server_open(o, app.total_time);
        ASSERT_NE(server, nullptr);
        address = "127.0.0.1:" + std::to_string(race_server_port(server));
        // The client is given a pointer into the member string, so address has to stay unchanged
        // for as long as the connection may use it.
        net_connect_address = address.c_str();
    }
    // One fixed step of both sides.
    void step()
    {
        // Time moves first, then the client runs, then the server. What the server sends in one
        // step is therefore seen by the client in the next step at the earliest.
        app.total_time += sim_dt;
        net_client_tick();
        race_server_step(server, app.total_time);
        sim_tick++;
    }
    // Steps until done() holds (checked after the client's part of a step) or
    // the seconds pass; whether it held.
    bool run_until(const std::function<bool()>& done, double seconds)
    {
        // When done() holds, the return comes before the server's part and before sim_tick moves
        // on, so the test sees the state just as the client's tick left it. The handshake test
        // relies on this when it compares sim_tick with the server's tick for equality. With zero
        // seconds no step is made and the result is false.
        const double end = app.total_time + seconds;
        while (app.total_time < end) {
            app.total_time += sim_dt;
            net_client_tick();
                if (done()) return true;
            // There is no server once a test has closed it, and the client then runs on alone.
            if (server) race_server_step(server, app.total_time);
            sim_tick++;
        }
        return false;
    }
    void run(double seconds)
    {
        run_until([] { return false; }, seconds);
    }
    // The state is looked at only after a client tick, so at least one step is made even if the
    // client is already there, and a state entered and left within one tick is not noticed.
    bool reach(int state, double seconds = 10)
    {
        return run_until([state] { return net_connection_state == state; }, seconds);
    }
    // Walks the ring from first_message, wrapping at its end. Equal indexes mean no messages, so
    // fewer than message_ring_size lines may be written after the mark for the result to be
    // complete.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (int i = first_message; i != message_ring.write_index; i = (i + 1) % message_ring_size)
            out.push_back(message_ring.lines[i]);
        return out;
    }
    bool said(const std::string& text) const
    {
        for (const std::string& m : messages())
            if (m.find(text) != std::string::npos) return true;
        return false;
    }
    int said_count(const std::string& text) const
    {
        int n = 0;
        for (const std::string& m : messages()) n += m.find(text) != std::string::npos;
        return n;
    }
    // Keeps the log's order, which the tests need for time differences. The server must still be
    // open, since the log is read from it.
    std::vector<std::string> log_lines(const std::string& part) const
    {
        std::vector<std::string> out;
        for (const std::string& l : race_server_log(server))
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }
    std::string log_text() const
    {
        std::string all;
        for (const std::string& l : race_server_log(server)) all += l + "\n";
        return all;
    }
};

// A log line starts with its time in seconds; atof reads that number and stops at the text after
// it.
double line_time(const std::string& line) { return atof(line.c_str()); }

race_server_options options() { return race_server_options(); }

// Messages that must appear in this order among the console's.
void expect_in_order(const std::vector<std::string>& got, const std::vector<std::string>& want)
{
    // Counts the wanted texts found so far. Each message can match only the next one wanted, and
    // other messages may lie between: for A, X, B against A, B it goes 1, 1, 2 and passes, while
    // B, A stops at 1 and names B as missing.
    size_t at = 0;
    for (const std::string& m : got)
        if (at < want.size() && m.find(want[at]) != std::string::npos) at++;
    EXPECT_EQ(at, want.size()) << "missing from " << (at < want.size() ? want[at] : "");
}

// ---- handshake and racing ------------------------------------------------------

TEST_F(Client, HandshakeWithoutRemoteRiders)
{
    connect(options());
    ASSERT_TRUE(reach(net_state_racing));
    expect_in_order(messages(), {"Contacting server", "Sending client info", "Sending track acknowledgment",
                                 "3 laps"});
    ASSERT_EQ(session_calls.size(), 1u);
    // Without remote riders the own slot holds the only 1 and every other slot is 0.
    for (int s = 0; s < rider_slot_count; s++)
        EXPECT_EQ(session_calls[0].lineup[(size_t)s], s == net_connection.own_slot ? 1 : 0) << s;
    // The first clock sets the local tick to the server's.
    EXPECT_EQ((uint32_t)sim_tick, net_last_server_tick);
    EXPECT_EQ(net_server_tick, (int32_t)net_last_server_tick);
    EXPECT_LT(net_connection.own_start_gate, net_spectator_gate);
}

TEST_F(Client, HandshakeAndRacingWithTwoRemoteRiders)
{
    race_server_options o;
    o.riders = 2;
    // In ticks, at 128 a second: 38400 ticks are the "5 minutes" of the message expected below.
    o.time_limit = 128 * 60 * 5;
    o.laps = 2;
    connect(o);
    ASSERT_TRUE(reach(net_state_racing));
    expect_in_order(messages(), {"Contacting server", "Sending client info", "Sending track acknowledgment",
                                 "Sending bike acknowledgment 0", "Sending bike acknowledgment 2",
                                 "5 minutes + 2 laps"});
    ASSERT_EQ(session_calls.size(), 1u);
    const std::vector<int32_t>& lineup = session_calls[0].lineup;
    EXPECT_EQ(lineup[0], 5);
    EXPECT_EQ(lineup[2], 5);
    EXPECT_EQ(lineup[(size_t)net_connection.own_slot], 1);

    // Racing: a state up every fourth tick, remote records applied and kept.
    const size_t ups_before = log_lines("recv state_up").size();
    const int tick0 = sim_tick;
    run(2);
    const int ticks = sim_tick - tick0;
    const size_t ups = log_lines("recv state_up").size() - ups_before;
    // One state for every four ticks, give or take two for where the run begins and ends: 256
    // ticks allow 62 to 66.
    EXPECT_NEAR((double)ups, ticks / 4.0, 2);
    for (const std::string& l : log_lines("recv state_up")) {
        const size_t at = l.find("sim_tick=");
        ASSERT_NE(at, std::string::npos);
        // The 9 skips the length of "sim_tick=" to reach the number.
        EXPECT_EQ(atoi(l.c_str() + at + 9) % 4, 0) << l;
    }
    for (int slot : {0, 2}) {
        EXPECT_GT(net_slot_tables[slot].last_state_tick, 0) << slot;
        const state_history_slot& h = state_history[slot];
        // The newest entry of the history and the slot's last state tick must name the same
        // record.
        EXPECT_EQ(h.ticks[h.newest], net_slot_tables[slot].last_state_tick) << slot;
        // The relayed rider was placed from the own rider's record, moved along x.
        EXPECT_NE(race_session.rider_slots[slot]->frame_body, nullptr);
        EXPECT_NE(dBodyGetPosition(race_session.rider_slots[slot]->frame_body)[0], dBodyGetPosition(r->frame_body)[0]);
    }
    // The own ping is the local tick less the echo: a few ticks over loopback.
    EXPECT_GE(net_slot_tables[net_connection.own_slot].ping, 0);
    EXPECT_LT(net_slot_tables[net_connection.own_slot].ping, 32);
    // The own states enter the own slot's history too.
    EXPECT_GT(state_history[net_connection.own_slot].ticks[state_history[net_connection.own_slot].newest], 0);
}

TEST_F(Client, GateReportCarriesTheTickOfTheLastGate)
{
    race_server_options o;
    o.withhold_acks_until = 1000;  // the report stays at the head of the queue
    connect(o);
    ASSERT_TRUE(reach(net_state_racing));
    rider_set_gate_tick(r, 0, 500);
    rider_set_gate_tick(r, 1, 777);
    // With two gates passed the last is gate 1, so the report has to carry tick 777 and not the
    // 500 of gate 0.
    rider_set_gates_passed(r, 2);  // as the gate crossing leaves it
    step();
    ASSERT_NE(net_queue_out, nullptr);
    const uint8_t* b = net_queue_out->bytes;
    ASSERT_EQ(net_queue_out->length, net_reliable_header + 12);
    EXPECT_EQ(b[13], net_sub_gate_times);
    // Reads a little-endian word. The top byte is widened before the shift, because as an int a
    // byte of 128 or more would be shifted into the sign. After the subtype at byte 13 come three
    // words: session at 14, gate at 18 and tick at 22.
    auto le = [&](int at) { return (uint32_t)b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24; };
    EXPECT_EQ(le(14), net_session);
    EXPECT_EQ(le(18), 1u);
    EXPECT_EQ(le(22), 777u);
    EXPECT_EQ(net_gates_reported, 2);
    step();  // unchanged gates: nothing more queued
    EXPECT_EQ(net_queue_out->next, nullptr);
}

TEST_F(Client, RestartLeadsToTheNewSession)
{
    race_server_options o;
    o.restart_at = 0.5;
    connect(o);
    ASSERT_TRUE(reach(net_state_racing));
    const uint32_t first = net_session;
    ASSERT_TRUE(reach(net_state_restart, 3));
    EXPECT_NE(net_session, first);
    // The client takes over the announced session on entering the restart state, so the new number
    // is read here and must still hold when racing begins again.
    const uint32_t announced = net_session;
    ASSERT_TRUE(reach(net_state_track_ack, 3));
    ASSERT_TRUE(reach(net_state_racing, 5));
    EXPECT_EQ(net_session, announced);
    EXPECT_TRUE(said("Sending restart"));
    EXPECT_EQ(session_calls.size(), 2u);
}

// ---- failures ------------------------------------------------------------------

TEST_F(Client, ServerFullKeepsSayingHello)
{
    race_server_options o;
    o.full = true;
    connect(o);
    // Hellos leave at 0, 1, 2 and 3 s. Ending half a second after the last keeps the count of four
    // clear of rounding in the summed time.
    run(3.5);
    EXPECT_GE(said_count("Server is full"), 3);
    EXPECT_EQ(net_connection_state, net_state_hello);
    EXPECT_EQ(log_lines("recv hello").size(), 4u);  // at once, then one a second
}

TEST_F(Client, SilentServerGetsAHelloASecond)
{
    race_server_options o;
    o.silent = true;
    connect(o);
    // Six hellos, at 0 to 5 s, again ending midway between two.
    run(5.5);
    EXPECT_EQ(log_lines("recv hello").size(), 6u);
    EXPECT_EQ(net_connection_state, net_state_hello);
}

// Each refusal must show its own message, pass through the leaving state with at least one bye
// heard by the server, and end with the socket closed and the client back at its hello state. That
// end state is also what lets the next case connect anew.
TEST_F(Client, RefusalsLeaveThroughByesUntilDisconnected)
{
    struct refusal {
        const char* name;
        std::function<void(race_server_options&)> set;
        const char* message;
    };
    const refusal cases[] = {
        {"version", [](race_server_options& o) { o.version = 5; }, "Server version does not match client version"},
        {"track", [](race_server_options& o) { o.track = "nowhere"; }, "Can't find track 'nowhere'"},
        {"hash", [](race_server_options& o) { o.hash[3] = 1; },
         "Client track modified - does not match server's track (ridevazava)"},
        {"error", [](race_server_options& o) { o.has_error = true; o.error = "Go away\n"; }, "Go away"},
        {"password",
         [](race_server_options& o) {
             o.has_password = true;
             o.password = "secret";
             // This is the client's setting, not one of the server's options, so the loop clears
             // it after each case.
             net_password = "guess";
         },
         "Wrong password"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        race_server_options o;
        c.set(o);
        // Moves the mark so that a message of the case before cannot satisfy this one.
        first_message = message_ring.write_index;
        connect(o);
        ASSERT_TRUE(reach(net_state_leaving));
        EXPECT_TRUE(said(c.message));
        ASSERT_TRUE(run_until([] { return net_connection.socket == -1; }, 5));
        EXPECT_GE(log_lines("recv bye").size(), 1u);
        EXPECT_TRUE(said("Disconnecting"));
        EXPECT_TRUE(said("Disconnected"));
        EXPECT_EQ(net_connect_address, nullptr);
        EXPECT_EQ(net_connection_state, net_state_hello);
        race_server_close(server);
        server = nullptr;
        net_password = nullptr;
    }
}

TEST_F(Client, PasswordProofIsAccepted)
{
    race_server_options o;
    o.has_password = true;
    o.password = "secret";
    net_password = "secret";
    connect(o);
    ASSERT_TRUE(reach(net_state_racing));
    // The very first hello must already carry the proof, without a refusal coming first.
    EXPECT_NE(log_lines("recv hello").at(0).find("password=1"), std::string::npos);
    for (const std::string& m : messages()) EXPECT_EQ(m.find("secret"), std::string::npos) << m;
}

TEST_F(Client, LeaveSendsOneByeAndResets)
{
    connect(options());
    ASSERT_TRUE(reach(net_state_racing));
    net_leave();
    // net_leave sends its bye without a client tick, so only the server is stepped, slightly
    // later, to read it from the socket.
    race_server_step(server, app.total_time + 0.01);
    EXPECT_EQ(log_lines("recv bye").size(), 1u);
    EXPECT_TRUE(said("Disconnecting"));
    EXPECT_EQ(net_connection.socket, -1);
    EXPECT_EQ(net_connect_address, nullptr);
    EXPECT_EQ(net_connection.own_slot, rider_slot_count);
    EXPECT_EQ(net_session, 0u);
}

TEST_F(Client, DeadServerIsLeftAfterThreeByes)
{
    connect(options());
    ASSERT_TRUE(reach(net_state_racing));
    race_server_close(server);  // the server is gone
    // With the pointer null, run_until skips the server's part and TearDown does not close it
    // again.
    server = nullptr;
    first_message = message_ring.write_index;
    net_connection_state = net_state_leaving;  // the Multiplayer page's Disconnect
    ASSERT_TRUE(run_until([] { return net_connection.socket == -1; }, 10));
    // With nobody answering, the client gives up after its third bye.
    EXPECT_EQ(said_count("Disconnecting"), 3);
    EXPECT_TRUE(said("Disconnected\n"));
    EXPECT_EQ(net_connect_address, nullptr);
}

// ---- the reliable channel ------------------------------------------------------

TEST_F(Client, OnlyTheHeadIsInFlightResentEveryHalfSecond)
{
    race_server_options o;
    o.withhold_acks_until = 2.2;
    connect(o);
    ASSERT_TRUE(reach(net_state_racing));
    // All three are queued at once, yet while the acknowledgments are held back the server may see
    // only sequence 0; the other two wait behind it.
    for (const char* t : {"one", "two", "three"}) net_queue_reliable(net_sub_text, t, (int)strlen(t));
    run(2);
    std::vector<std::string> sent = log_lines("recv reliable");
    ASSERT_GE(sent.size(), 4u);
    for (size_t i = 0; i < sent.size(); i++) {
        EXPECT_NE(sent[i].find("seq=0 "), std::string::npos) << sent[i];
        if (i > 0) {
            EXPECT_NEAR(line_time(sent[i]) - line_time(sent[i - 1]), 0.5, 0.02);
        }
    }
    // Acknowledgments flow again in this stretch: the head leaves the queue, and the messages
    // behind it follow one by one in order.
    run(3);
    EXPECT_EQ(net_queue_out, nullptr);
    std::vector<std::string> delivered = log_lines("note deliver");
    ASSERT_EQ(delivered.size(), 3u);
    for (int i = 0; i < 3; i++) EXPECT_NE(delivered[(size_t)i].find("seq=" + std::to_string(i)), std::string::npos);
}

TEST_F(Client, ServerMessagesHandledOnceInOrder)
{
    race_server_options o;
    o.repeat_reliable = true;
    o.reorder_reliable = true;
    o.far_sequence = true;
    o.chats = {{0.1, "first"}, {0.1, "second"}, {0.3, "third"}};
    connect(o);
    ASSERT_TRUE(reach(net_state_racing));
    run(3);
    EXPECT_EQ(said_count("first"), 1);
    EXPECT_EQ(said_count("second"), 1);
    EXPECT_EQ(said_count("third"), 1);
    expect_in_order(messages(), {"first", "second", "third"});
    // The next sequence number expected: the three chats were 0, 1 and 2.
    EXPECT_EQ(net_seq_in, 3u);
    // Nothing of the far-ahead copies was kept.
    EXPECT_EQ(net_queue_in, nullptr);
    // Every copy within reach was acknowledged, the queued-ahead one too.
    EXPECT_GE(log_lines("recv ack").size(), 6u);
}

// ---- file upload ---------------------------------------------------------------

TEST_F(Client, UploadSendsTheFileInChunks)
{
    // An empty file needs no chunk, 256 bytes fill exactly one, and 1000 take three full ones and
    // a last one of 232.
    for (int size : {0, 256, 1000}) {
        SCOPED_TRACE(size);
        testutil::temp_dir saved;
        std::string outgoing = data.path + "/outgoing";
        // From the second size on the directory exists and mkdir fails, which does no harm.
        mkdir(outgoing.c_str(), 0755);
        std::string file(size_t(size), 0);
        // Seven is odd, so 256 bytes in a row take every value once. Byte 219 is a zero, which
        // would show up any handling of the data as text.
        for (int i = 0; i < size; i++) file[(size_t)i] = (char)(i * 7 + 3);
        const std::string name = "up" + std::to_string(size) + ".bin";
        // The temporary stream closes at the end of the statement, so the whole file is on disk
        // before vfs_open reads it.
        std::ofstream(outgoing + "/" + name, std::ios::binary) << file;

        race_server_options o;
        o.upload_dir = saved.path;
        connect(o);
        ASSERT_TRUE(reach(net_state_racing));
        // The open file and the name message are set up before "sendfile" is queued, because the
        // client draws on both once the server answers the request.
        net_upload_file = vfs_open(("@outgoing/" + name).c_str(), "rb");
        ASSERT_NE(net_upload_file, nullptr);
        snprintf(net_upload_name, sizeof net_upload_name, "namefile %s", name.c_str());
        net_queue_reliable(net_sub_command, "sendfile", 8);
        ASSERT_TRUE(run_until([&] { return !log_lines("note upload saved").empty(); }, 10)) << log_text();
        std::ifstream in(saved.path + "/" + name, std::ios::binary);
        std::stringstream got;
        got << in.rdbuf();
        EXPECT_EQ(got.str(), file);
        // Each chunk is queued at least 0.25 s after the one before; with the
        // acks coming at once, each is first sent when it is queued.
        std::vector<std::string> parts;
        // A resent chunk repeats its line from "seq=" on, with only the time differing, so
        // comparing that tail with the last one kept drops the repeats and leaves the first
        // sending of each chunk.
        for (const std::string& l : log_lines("subtype=24 payload=sendpart"))
            if (l.find("recv reliable") != std::string::npos &&
                (parts.empty() || l.substr(l.find("seq=")) != parts.back().substr(parts.back().find("seq="))))
                parts.push_back(l);
        // Rounds up to whole chunks: 0 gives 0, 256 gives 511 / 256 = 1, and 1000 gives 1255 / 256
        // = 4.
        EXPECT_EQ(parts.size(), (size_t)(size + 255) / 256);
        // The bound is a millisecond under the 0.25 s interval, to allow for rounding in the
        // times.
        for (size_t i = 1; i < parts.size(); i++) EXPECT_GE(line_time(parts[i]) - line_time(parts[i - 1]), 0.249);
        // The name goes last, after all the data.
        EXPECT_NE(log_lines("note deliver").back().find("payload=namefile " + name), std::string::npos);
        EXPECT_EQ(net_upload_file, nullptr);
        net_client_reset();
        race_server_close(server);
        server = nullptr;
        net_upload_ready = 0;
    }
}

TEST_F(Client, DeniedUploadEnds)
{
    std::string outgoing = data.path + "/outgoing";
    mkdir(outgoing.c_str(), 0755);
    std::ofstream(outgoing + "/x.bin") << "abc";
    race_server_options o;
    o.deny_upload = true;
    connect(o);
    ASSERT_TRUE(reach(net_state_racing));
    net_upload_file = vfs_open("@outgoing/x.bin", "rb");
    ASSERT_NE(net_upload_file, nullptr);
    snprintf(net_upload_name, sizeof net_upload_name, "namefile x.bin");
    net_queue_reliable(net_sub_command, "sendfile", 8);
    ASSERT_TRUE(run_until([this] { return said("Send file denied"); }, 5));
    EXPECT_EQ(net_upload_file, nullptr);
    // Several chunk intervals pass, so a chunk sent in spite of the denial would be in the log.
    run(1);
    EXPECT_TRUE(log_lines("sendpart").empty());
}

// ---- fake lag and loss ---------------------------------------------------------

TEST_F(Client, FakeLossOfAHundredDropsEverything)
{
    net_fake_loss = 100;
    connect(options());
    run(3);
    // The server did hear the hellos and answered them; it is the welcomes that are lost on the
    // client's side.
    EXPECT_GE(log_lines("send welcome").size(), 3u);
    EXPECT_EQ(net_connection_state, net_state_hello);
    EXPECT_EQ(net_connection.own_slot, rider_slot_count);
}

TEST_F(Client, FakeLagHoldsEveryDatagram)
{
    net_fake_lag = 0.5f;
    connect(options());
    ASSERT_TRUE(reach(net_state_client_info, 5));
    // When the server sent its first welcome, in seconds since it was opened.
    const double welcomed = line_time(log_lines("send welcome").at(0));
    const double server_start = line_time(race_server_log(server).at(0));
    (void)server_start;
    // Log times count from the server's opening at app.total_time 1.
    EXPECT_GE(app.total_time - 1 - welcomed, 0.5);
    // The server sends after the client's part of a step, so the client can first look one step
    // later; a second step covers the rounding of the lag to whole steps.
    EXPECT_LT(app.total_time - 1 - welcomed, 0.5 + 2 * sim_dt);
    ASSERT_TRUE(reach(net_state_racing, 10));
}

// ---- hostile servers -----------------------------------------------------------

TEST_F(Client, AWelcomeWithoutAUsableSlotIsLeft)
{
    // Slots run from 0 to 159, so 160 is the first one outside.
    for (uint32_t slot : {160u, 200u}) {
        SCOPED_TRACE(slot);
        race_server_options o;
        o.has_welcome_slot = true;
        o.welcome_slot = slot;
        connect(o);
        // Long enough for two or more further hellos, at one a second, had the client gone on
        // trying.
        run(3);
        // One bye, then nothing: no client info, no further hello.
        EXPECT_EQ(net_connection.socket, -1);
        EXPECT_EQ(net_connect_address, nullptr);
        EXPECT_EQ(net_connection.own_slot, rider_slot_count);
        EXPECT_EQ(log_lines("recv hello").size(), 1u);
        EXPECT_EQ(log_lines("recv bye").size(), 1u);
        EXPECT_TRUE(log_lines("recv client_info").empty());
        EXPECT_EQ(session_calls.size(), 0u);
        EXPECT_TRUE(said("Server gave no usable slot"));
        race_server_close(server);
        server = nullptr;
        net_client_reset();
    }
}

TEST_F(Client, StartGateBeyondTheGridMakesASpectator)
{
    race_server_options o;
    o.has_start_gate = true;
    o.start_gate = 0xFFFFFFFF;
    o.riders = 1;
    connect(o);
    ASSERT_TRUE(reach(net_state_racing));
    EXPECT_EQ(net_connection.own_start_gate, net_spectator_gate);
    // Taken once racing has begun; the count must not move afterwards, since a spectator sends no
    // states.
    const size_t ups = log_lines("recv state_up").size();
    rider_set_gate_tick(r, 0, 5);
    net_rider_info_changed = 1;
    run(1);
    EXPECT_EQ(log_lines("recv state_up").size(), ups);
    EXPECT_TRUE(log_lines("subtype=21").empty());
    // Rider info changes still go up.
    EXPECT_EQ(log_lines("deliver seq=0 subtype=3 ").size(), 1u);
}

TEST_F(Client, ChangedRiderInfoWaitsWhileThePlayerIsStillChoosingIt)
{
    race_server_options o;
    o.riders = 1;
    connect(o);
    ASSERT_TRUE(reach(net_state_racing));
    // While either page is open the flag must stay raised and nothing go out: the change is put
    // off, not dropped.
    for (int page : {page_bike_setup, page_chooser}) {
        menu_page = page;
        net_rider_info_changed = 1;
        run(1);
        EXPECT_TRUE(log_lines("subtype=3 ").empty()) << page;
        EXPECT_EQ(net_rider_info_changed, 1) << page;
    }
    // No page is open now, so the waiting change is sent, once for both times the flag was raised,
    // and the flag is cleared.
    menu_page = -1;
    run(1);
    EXPECT_EQ(log_lines("deliver seq=0 subtype=3 ").size(), 1u);
    EXPECT_EQ(net_rider_info_changed, 0);
}

TEST_F(Client, HostileScenariosChangeNothingTheyShouldNot)
{
    struct hostile {
        const char* name;
        std::function<void(race_server_options&)> set;
    };
    const hostile cases[] = {
        {"slots", [](race_server_options& o) { o.hostile_slots = true; }},
        {"cut", [](race_server_options& o) { o.cut_packets = true; }},
        {"oversize", [](race_server_options& o) { o.oversize = true; }},
        {"second port", [](race_server_options& o) { o.second_port_at = 0.3; }},
        {"far sequence", [](race_server_options& o) { o.far_sequence = true; o.chats = {{0.1, "hi"}}; }},
    };
    for (const hostile& c : cases) {
        SCOPED_TRACE(c.name);
        race_server_options o;
        o.riders = 2;
        c.set(o);
        connect(o);
        ASSERT_TRUE(reach(net_state_racing)) << log_text();
        // Covers the events set for 0.1 and 0.3 s after the start, with time left for their
        // effects to show.
        run(1.5);
        EXPECT_EQ(net_connection_state, net_state_racing);
        EXPECT_NE(net_connection.socket, -1);
        EXPECT_LT(net_connection.own_slot, rider_slot_count);
        EXPECT_EQ(net_slot_kind[0], 5);
        EXPECT_EQ(net_slot_kind[2], 5);
        EXPECT_EQ(net_queue_in, nullptr);
        // Only the far sequence case has a chat, which takes the count to 1 at most; a far-ahead
        // number taken as the next one would push it beyond.
        EXPECT_LE(net_seq_in, 1u);
        net_client_reset();
        race_server_close(server);
        server = nullptr;
    }
}

}  // namespace
