// The tests' race server, driven over loopback by datagrams written here by hand,
// byte by byte: the handshake, the race packets, the reliable channel, uploads,
// the misbehaving scenarios, and the program that ends by itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

// Drives the race server in this process over loopback and compares its datagrams and log with
// what each scenario should give. A packet builds a datagram, fixture::exchange sends it, moves
// the test's own clock and steps the server, and the le32, le16 and tail helpers read the answer
// back. Later packets need the slot, id and session that earlier answers gave, so a race test
// first walks the handshake through join or by hand. Server time moves only when a test moves it,
// which keeps timed events exact. The last two tests instead run the built program as a child
// process on the real clock, and the first of them hands it this environment.
extern char** environ;
#include <vector>

#include "resources/rmd160.h"
#include "support/race_server.h"
#include "support/testutil.h"

typedef std::vector<uint8_t> bytes;

// ---- datagrams by hand ---------------------------------------------------------

struct packet {
    // The datagram so far, in wire order; expected datagrams are built the same way and compared
    // whole.
    bytes b;
    // The writers return the packet itself, so that a chain of calls reads in the order of the
    // bytes on the wire.
    packet& u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    packet& u32(uint32_t v)
    {
        // Lowest byte first: 0x01020304 goes out as 04 03 02 01, the order le32 reads back.
        for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
        return *this;
    }
    // Adds no length and no terminator: a text runs to the end of its datagram, so nothing may
    // follow a text that is not empty.
    packet& text(const std::string& t)
    {
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
    packet& raw(const uint8_t* p, size_t n)
    {
        b.insert(b.end(), p, p + n);
        return *this;
    }
};

// The caller must know that d holds at + 4 bytes, as the indexing is not checked. Each byte is
// widened before its shift, because a high byte moved up 24 places would not fit a signed int.
static uint32_t le32(const bytes& d, size_t at)
{
    return (uint32_t)d[at] | (uint32_t)d[at + 1] << 8 | (uint32_t)d[at + 2] << 16 | (uint32_t)d[at + 3] << 24;
}

// Reads the two-byte fields of a states entry. It returns 32 bits so that the result compares with
// unsigned literals directly.
static uint32_t le16(const bytes& d, size_t at)
{
    return (uint32_t)d[at] | (uint32_t)d[at + 1] << 8;
}

// Gives an empty string when from is at or past the end, so a datagram that is too short fails a
// text comparison instead of being read out of bounds.
static std::string tail(const bytes& d, size_t from)
{
    return from <= d.size() ? std::string(d.begin() + (long)from, d.end()) : "";
}

// Copies the strings at once, so a pointer such as std::to_string(slot).c_str() has to live only
// until the end of the statement that makes the call.
static std::vector<std::string> args_of(std::initializer_list<const char*> list)
{
    return std::vector<std::string>(list.begin(), list.end());
}

// Uses EXPECT, since gtest's ASSERT can return only from a void function. After a refused command
// line the test is marked failed and goes on with the options as they stand.
static race_server_options options_of(const std::vector<std::string>& args)
{
    race_server_options o;
    std::string error;
    EXPECT_TRUE(race_server_parse_args(args, &o, &error)) << error;
    return o;
}

// Three lines in one text. The server has to give it back unchanged in the race start packet (type
// 8), which the handshake test compares whole.
static const char* const rider_text = "BikeA|skin|frame|rims|lid\n12\nTester";

// The server stepped by a clock of the test's own, and one client socket.
struct fixture {
    // Owned by the fixture: opened in the constructor, closed in the destructor.
    race_server* server = nullptr;
    // The server's time in seconds, handed to race_server_step. Tests may also set it directly,
    // which takes effect at the next step. Ticks start at 1 and run 128 a second, so 1.0 is tick
    // 129.
    double now = 0;
    // The default client socket, used wherever a socket argument is left at -1. The fixture closes
    // this one only; a test closes the others it opens.
    int fd = -1;
    sockaddr_in to{};
    sockaddr_in last_from{};  // sender of the last datagram received

    // The port is asked of the open server and not taken from the options, so the tests need no
    // fixed port number.
    explicit fixture(const race_server_options& o)
    {
        server = race_server_open(o, 0);
        fd = open_socket();
        to.sin_family = AF_INET;
        to.sin_port = htons(race_server_port(server));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    explicit fixture(const std::vector<std::string>& args) : fixture(options_of(args)) {}
    ~fixture()
    {
        close(fd);
        race_server_close(server);
    }

    // Port 0 lets the system choose a free port, so two open sockets have different addresses and
    // count as two clients. It is static because the program test needs a socket without a
    // fixture.
    static int open_socket()
    {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, (const sockaddr*)&a, sizeof a);
        return s;
    }

    // Sends from socket s and waits (bounded) until the datagram reached the server.
    void send_from(int s, const bytes& d)
    {
        // A failed ASSERT leaves only this function; the calling test goes on with its failure
        // recorded.
        ASSERT_EQ(sendto(s, d.data(), d.size(), 0, (const sockaddr*)&to, sizeof to), (ssize_t)d.size());
        pollfd p = {race_server_socket(server), POLLIN, 0};
        // Any unread datagram satisfies this wait, so a send should be followed by a step before
        // the next send. The server has not handled the datagram yet; that happens in the step.
        ASSERT_EQ(poll(&p, 1, 1000), 1);
    }

    // Counts the kept log lines that tell of a sent datagram. The spaces on both sides keep
    // payload words such as sendfile from counting. It depends on the log being kept in memory, so
    // it stands still while the log goes to a stream.
    size_t sends() const
    {
        size_t n = 0;
        for (const std::string& l : race_server_log(server)) n += l.find(" send ") != std::string::npos;
        return n;
    }

    // Advances the clock by dt, steps the server and takes what it sent.
    std::vector<bytes> step(double dt = 0, int s = -1)
    {
        if (s < 0) s = fd;
        // Taken before the step, so that the difference afterwards is the number of datagrams this
        // step sent.
        size_t before = sends();
        now += dt;
        race_server_step(server, now);
        std::vector<bytes> got;
        // The log says how many datagrams to expect: with 3 sends before and 5 after, two are
        // read. A step that sends nothing therefore returns at once, without a timeout. A datagram
        // sent to some other socket never arrives on s, and the loop gives up after a second;
        // tests where one step answers several clients use drain instead.
        for (size_t i = before; i < sends(); i++) {
            pollfd p = {s, POLLIN, 0};
            if (poll(&p, 1, 1000) != 1) break;
            // Larger than the 1500 bytes of the oversize scenario, so that no expected datagram is
            // cut on receipt.
            bytes d(2048);
            socklen_t len = sizeof last_from;
            ssize_t n = recvfrom(s, d.data(), d.size(), 0, (sockaddr*)&last_from, &len);
            // An empty datagram is kept as an empty vector, because the cut-packet scenario sends
            // one and the tests count it.
            d.resize(n > 0 ? (size_t)n : 0);
            got.push_back(d);
        }
        return got;
    }

    // The datagram is in the server's socket before the clock moves, so the server handles it at
    // the new time, now + dt. A test of something due at 1.0 counts on that.
    std::vector<bytes> exchange(const packet& p, double dt = 0, int s = -1)
    {
        if (s < 0) s = fd;
        send_from(s, p.b);
        return step(dt, s);
    }

    // The one datagram an exchange gives.
    bytes answer(const packet& p, int s = -1)
    {
        // More or fewer than one datagram fails the test but does not stop it. With none the
        // result is empty, so callers check the size before they read fields.
        std::vector<bytes> got = exchange(p, 0, s);
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? bytes{} : got[0];
    }

    // Searches the whole kept log since the server opened, so a line from an earlier step matches
    // as well.
    bool logged(const std::string& part) const
    {
        for (const std::string& l : race_server_log(server))
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

static packet hello()
{
    // Thirteen bytes, the type and three numbers. The length matters: the server logs a 12-byte
    // hello as short and does not answer it.
    return packet().u8(0).u32(0).u32(0).u32(17);
}

// What a client learns on its way into the race.
struct joined {
    // The slot and id come from the welcome, the session from the race setup and the gate from the
    // race start. A field whose packet did not arrive stays 0. The session changes with a restart,
    // and the test then has to update it by hand.
    uint32_t slot = 0, id = 0, session = 0, gate = 0;
};

// The proof lies at bytes 9-12, 28 zero bytes fill 13-40, and the rider's text runs from byte 41
// to the end.
static packet client_info(const joined& j, uint32_t proof = 0, const std::string& info = rider_text)
{
    packet p = packet().u8(3).u32(j.slot).u32(j.id).u32(proof);
    for (int i = 0; i < 28; i++) p.u8(0);
    return p.text(info);
}

// The 13 bytes that the client's packets after the hello begin with, bar the bye, which stops
// after the id. The third number is the session for types 5, 7, 9 and 11, but the sequence number
// for the reliable types 17 and 18.
static packet short_packet(uint8_t type, const joined& j, uint32_t third)
{
    return packet().u8(type).u32(j.slot).u32(j.id).u32(third);
}

// The last argument is the slot of the rider just received. The server goes on from there, with
// the next rider or, after the last one, the race start.
static packet bike_ack(const joined& j, uint32_t last)
{
    return short_packet(7, j, j.session).u32(last);
}

// 13 + 4 + 4 + 39 = 60 bytes. The server tick is the latest one the client claims to have seen,
// from which the server works out the age it puts in its answer. The 39 in the parameter is not
// enforced by the compiler, so the caller must pass that many bytes.
static packet state_up(const joined& j, uint32_t server_tick, uint32_t sim_tick, const uint8_t record[39])
{
    return short_packet(11, j, j.session).u32(server_tick).u32(sim_tick).raw(record, 39);
}

// From the client the subtype is at byte 13 and the payload starts at 14. The server's reliable
// messages carry no slot and id, so there the subtype is at byte 5 and the payload starts at 6.
static packet reliable(const joined& j, uint32_t seq, uint8_t subtype, const std::string& payload)
{
    return short_packet(17, j, seq).u8(subtype).text(payload);
}

static packet ack(const joined& j, uint32_t seq)
{
    return short_packet(18, j, seq);
}

// Hello to the first clock packet, checking only what the walk needs; from
// socket s, or the fixture's own.
static joined join(fixture& f, int s = -1)
{
    // An early return hands back what was learned so far, with zeros for the rest.
    joined j;
    bytes w = f.answer(hello(), s);
    // The size is checked before the fields are read, since answer gives an empty datagram when
    // nothing came.
    if (w.size() < 13 || w[0] != 2) return j;
    j.slot = le32(w, 1);
    j.id = le32(w, 5);
    bytes setup = f.answer(client_info(j), s);
    if (setup.size() < 37 || setup[0] != 4) return j;
    j.session = le32(setup, 1);
    bytes next = f.answer(short_packet(5, j, j.session), s);
    while (next.size() >= 9 && next[0] == 6) next = f.answer(bike_ack(j, le32(next, 5)), s);
    EXPECT_EQ(next.size() >= 9 ? next[0] : 0, 8);
    if (next.size() >= 9) j.gate = le32(next, 5);
    // Events due at the race start may follow the clock packet in the same step.
    std::vector<bytes> got = f.exchange(short_packet(9, j, j.session), 0, s);
    // Only the first datagram is checked. Any others of this step are read and dropped here, so a
    // test that wants to see events due at the race start has to do the walk itself.
    EXPECT_TRUE(!got.empty() && got[0].size() >= 13 && got[0][0] == 10);
    return j;
}

// The sequence numbers of the reliable messages among datagrams.
static std::vector<uint32_t> reliable_seqs(const std::vector<bytes>& got, uint8_t type = 17)
{
    // Both types carry the number at byte 1, so type 18 lists acknowledgements the same way. The
    // order of arrival and repeats are kept, since the misbehaving scenarios are told apart by
    // them.
    std::vector<uint32_t> seqs;
    for (const bytes& d : got)
        if (d.size() >= 5 && d[0] == type) seqs.push_back(le32(d, 1));
    return seqs;
}

// ---- hello and welcome --------------------------------------------------------

TEST(RaceServer, BindsLoopbackAndAnswersHelloByScenario)
{
    struct {
        std::vector<std::string> args;
        uint8_t type;
        // Not compared when the server is full, as that answer has no version.
        uint32_t version;
    } cases[] = {
        {{}, 2, 6},
        {{"--version", "5"}, 2, 5},
        {{"--full"}, 1, 0},
    };
    for (auto& c : cases) {
        // A new server and socket for each case, so that no slot is taken over from the case
        // before.
        fixture f(c.args);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ASSERT_EQ(getsockname(race_server_socket(f.server), (sockaddr*)&a, &len), 0);
        EXPECT_EQ(ntohl(a.sin_addr.s_addr), INADDR_LOOPBACK);
        EXPECT_EQ(ntohs(a.sin_port), race_server_port(f.server));
        // Port 0 would mean that the socket was never bound.
        EXPECT_NE(race_server_port(f.server), 0);

        // One byte short of a hello is not one.
        bytes cut = hello().b;
        cut.pop_back();
        f.send_from(f.fd, cut);
        // The short hello is logged but leaves the client unknown, and the complete one below is
        // handled as its first.
        EXPECT_TRUE(f.step().empty());
        EXPECT_TRUE(f.logged("recv hello type=0 len=12 state=none short"));

        bytes w = f.answer(hello());
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(w[0], c.type);
        // A full server answers with the type byte alone, so there are no welcome fields to read.
        if (c.type == 1) {
            EXPECT_EQ(w.size(), 1u);
            continue;
        }
        ASSERT_EQ(w.size(), 13u);
        EXPECT_EQ(le32(w, 1), 0u);  // the first free slot
        EXPECT_NE(le32(w, 5), 0u);
        EXPECT_EQ(le32(w, 9), c.version);
        EXPECT_TRUE(f.logged("send welcome type=2 len=13 state=welcome slot=0"));
    }
}

// The log shows a text's bytes escaped and cut at 120, a long description cut
// between escapes; and it can go straight to a stream, keeping nothing.
TEST(RaceServer, TheLogShowsTextsEscapedAndCanGoStraightToAStream)
{
    // The vector is spelled out because a bare {} could start either constructor's argument and
    // the call would be ambiguous.
    fixture f(std::vector<std::string>{});
    // 1 + 12 + 1 + 123 = 137 bytes. The log takes the first 120 payload bytes, which are a, the
    // backslash, b and 117 of the 120 z; the backslash appears as its hex escape, and the dots
    // mark the cut.
    f.send_from(f.fd, packet().u8(17).u32(0).u32(0).u32(1).u8(3).text("a\\b" + std::string(120, 'z')).b);
    f.step();
    EXPECT_TRUE(f.logged("recv reliable type=17 len=137 state=none seq=1 subtype=3 payload=a\\x5cb" +
                         std::string(117, 'z') + "..."));
    // The first 28 of the 228 bytes fill the field before the text, which leaves 200 text bytes of
    // four characters each when escaped. That is far more than the log line takes, so the cut
    // falls inside the text.
    f.send_from(f.fd, packet().u8(3).u32(0).u32(0).u32(0).raw(std::vector<uint8_t>(228, 0xFF).data(), 228).b);
    f.step();
    std::string info;
    for (const std::string& l : race_server_log(f.server))
        if (l.find("recv client_info") != std::string::npos) info = l.substr(l.find(" info="));
    std::string escapes;
    for (int i = 0; i < 48; i++) escapes += "\\xff";
    EXPECT_EQ(info, " info=" + escapes);  // 198 characters: a 49th escape would not fit whole

    FILE* out = tmpfile();
    ASSERT_NE(out, nullptr);
    // Counted before the log is sent to the stream, so the two checks below can tell which lines
    // were kept.
    const size_t kept = race_server_log(f.server).size();
    race_server_log_to(f.server, out);
    f.send_from(f.fd, packet().u8(99).b);
    // Steps the server directly: fixture::step counts sends in the kept log, which does not grow
    // while the stream is set.
    race_server_step(f.server, f.now);
    EXPECT_EQ(race_server_log(f.server).size(), kept);
    // Null brings the log back into memory, so the next line is kept and does not reach the
    // stream.
    race_server_log_to(f.server, nullptr);
    f.send_from(f.fd, packet().u8(98).b);
    race_server_step(f.server, f.now);
    EXPECT_EQ(race_server_log(f.server).size(), kept + 1);
    // The stream has just been written to and stands at its end; it has to go back to the start
    // before it can be read.
    rewind(out);
    char line[200] = "";
    ASSERT_NE(fgets(line, sizeof line, out), nullptr);
    EXPECT_STREQ(line, "0.000 recv unknown type=99 len=1 state=none\n");
    // Exactly one line reached the stream, so the packet of type 98 did not go there.
    EXPECT_EQ(fgets(line, sizeof line, out), nullptr);
    fclose(out);
}

// ---- client info: the password proof and the error text -------------------------

// The proof the client puts in bytes 9-12: the digest's first four bytes reversed,
// as a little-endian number.
static uint32_t proof_of(const std::string& password, uint32_t id)
{
    rmd160_state s;
    rmd160_init(&s);
    rmd160_update(&s, password.data(), (uint32_t)password.size());
    // The id as it lies on the wire, lowest byte first: 0x01020304 is hashed as 04 03 02 01. Since
    // the id is part of the digest, a proof fits only the client that was given that id.
    uint8_t idb[4] = {(uint8_t)id, (uint8_t)(id >> 8), (uint8_t)(id >> 16), (uint8_t)(id >> 24)};
    rmd160_update(&s, idb, 4);
    rmd160_final(&s);
    // A digest that starts f4 8b 20 8a gives 0xf48b208a, which packet::u32 then sends as 8a 20 8b
    // f4.
    return (uint32_t)s.digest[3] | (uint32_t)s.digest[2] << 8 | (uint32_t)s.digest[1] << 16 |
           (uint32_t)s.digest[0] << 24;
}

// Each case goes only as far as the answer to the client info, which is the error text (type 16)
// or the race setup (type 4). The proof can be made only after the welcome, because it needs the
// id.
TEST(RaceServer, ClientInfoChecksThePasswordProofOrAnswersTheErrorText)
{
    // The proof rule itself, against a worked example: bytes 8a 20 8b f4.
    ASSERT_EQ(proof_of("secret", 0x01020304), 0xf48b208au);

    struct {
        std::vector<std::string> args;
        bool right_proof;
        const char* error;  // null: the race setup follows
    } cases[] = {
        {{"--password", "secret"}, true, nullptr},
        {{"--password", "secret"}, false, "Wrong password"},
        {{}, false, nullptr},  // no password: the proof is not looked at
        {{"--error", "Race closed for today"}, true, "Race closed for today"},
    };
    for (auto& c : cases) {
        fixture f(c.args);
        bytes w = f.answer(hello());
        joined j{le32(w, 1), le32(w, 5), 0};
        // Flipping the lowest bit gives a proof that is wrong for certain, however the digest
        // comes out.
        uint32_t proof = proof_of("secret", j.id) ^ (c.right_proof ? 0 : 1);
        bytes a = f.answer(client_info(j, proof));
        ASSERT_FALSE(a.empty());
        if (c.error) {
            EXPECT_EQ(a[0], 16);
            EXPECT_EQ(tail(a, 1), c.error);
            // The refused client says bye until the server answers.
            bytes gone = f.answer(packet().u8(15).u32(j.slot).u32(j.id));
            // The braces make a vector holding the one byte 15; parentheses would make fifteen
            // zero bytes.
            EXPECT_EQ(gone, bytes{15});
            EXPECT_TRUE(race_server_done(f.server));
        } else {
            EXPECT_EQ(a[0], 4);
        }
        // Whether the proof was right or wrong, the password must not show up in a log line. The
        // whole log is searched, including the lines of the refusal.
        for (const std::string& l : race_server_log(f.server)) EXPECT_EQ(l.find("secret"), std::string::npos) << l;
    }
}

// ---- the handshake and the race -----------------------------------------------

TEST(RaceServer, HandshakeWalksTheRemoteRidersAndRelaysTheOwnRecord)
{
    const char* hash = "00112233445566778899aabbccddeeff01234567";
    // Runs the same walk with none, one and two remote riders. The slots and the sizes of the
    // states packets follow from the count.
    for (int riders = 0; riders <= 2; riders++) {
        SCOPED_TRACE(riders);
        fixture f(args_of({"--riders", riders == 0 ? "0" : riders == 1 ? "1" : "2", "--track", "hillside", "--hash",
                           hash, "--laps", "4", "--race-ticks", "23040"}));
        f.now = 1.0;  // server tick 129
        bytes w = f.answer(hello());
        joined j{le32(w, 1), le32(w, 5), 0};
        // The remote riders hold slot 0 and, when there are two, slot 2, so the client gets slot 1
        // as soon as there is one of them.
        EXPECT_EQ(j.slot, riders == 0 ? 0u : 1u);  // the lowest slot the remote riders leave

        bytes setup = f.answer(client_info(j, 0, rider_text));
        ASSERT_GE(setup.size(), 37u);
        ASSERT_EQ(setup[0], 4);
        // Packets from here on must carry this session, or they go unanswered.
        j.session = le32(setup, 1);
        EXPECT_NE(j.session, 0u);
        EXPECT_EQ(le32(setup, 5), 23040u);
        EXPECT_EQ(le32(setup, 9), 4u);
        EXPECT_EQ(le32(setup, 13), 129u + 384u);  // three seconds ahead
        // The 40 hex digits become 20 bytes at 17-36. The first two and the last are checked, and
        // the track name follows from byte 37.
        EXPECT_EQ(setup[17], 0x00);
        EXPECT_EQ(setup[18], 0x11);
        EXPECT_EQ(setup[36], 0x67);
        EXPECT_EQ(tail(setup, 37), "hillside");

        // Rising slots, each after the acknowledgement of the one before.
        const uint32_t remote[2] = {0, 2};
        bytes next = f.answer(short_packet(5, j, j.session));
        for (int k = 0; k < riders; k++) {
            ASSERT_GE(next.size(), 9u);
            ASSERT_EQ(next[0], 6);
            EXPECT_EQ(le32(next, 1), j.session);
            EXPECT_EQ(le32(next, 5), remote[k]);
            EXPECT_EQ(tail(next, 9), "BikeA|skin|frame|rims|lid\n9" + std::to_string(k + 1) + "\nShadow " +
                                         std::to_string(k + 1));
            // A repeated acknowledgement gets the same answer.
            if (k == 0) {
                EXPECT_EQ(f.answer(short_packet(5, j, j.session)), next);
            }
            // Acknowledging the slot just received asks for what comes after it; after the last
            // rider that is the race start.
            next = f.answer(bike_ack(j, remote[k]));
        }
        ASSERT_GE(next.size(), 9u);
        ASSERT_EQ(next[0], 8);
        EXPECT_EQ(le32(next, 1), j.session);
        EXPECT_EQ(le32(next, 5), 0u);  // the first client's start gate
        EXPECT_EQ(tail(next, 9), rider_text);

        // A packet of another session is not answered.
        EXPECT_TRUE(f.exchange(short_packet(9, j, j.session + 1)).empty());

        bytes clock = f.answer(short_packet(9, j, j.session));
        ASSERT_EQ(clock.size(), 13u);
        EXPECT_EQ(clock[0], 10);
        EXPECT_EQ(le32(clock, 1), j.session);
        EXPECT_EQ(le32(clock, 5), 129u);
        EXPECT_EQ(le32(clock, 9), 0u);  // no own state yet

        // Own states: relayed back for each remote rider with x moved, the own
        // sim_tick echoed, the tick 128 a second. The second record sits near the
        // top of the x field, so the riders are moved down instead.
        const uint32_t xs[2] = {0x123456, 0xFFFFF0};
        // Round 0 runs at 1.0 s, tick 129. Round 1 moves the clock by a second to tick 257, and
        // the client's own tick rises by the same 128.
        for (int round = 0; round < 2; round++) {
            uint8_t record[39];
            for (int i = 0; i < 39; i++) record[i] = (uint8_t)(0xA0 + i);
            // The x field is the first three bytes of the record, lowest first.
            record[0] = (uint8_t)xs[round];
            record[1] = (uint8_t)(xs[round] >> 8);
            record[2] = (uint8_t)(xs[round] >> 16);
            uint32_t sim_tick = 700 + 128 * (uint32_t)round;
            // The client claims a server tick 6 behind the one at which the packet is handled: 123
            // against 129, then 251 against 257. That is the 6 expected in each entry below.
            bytes st = f.exchange(state_up(j, 129 + 128 * (uint32_t)round - 6, sim_tick, record), round ? 1.0 : 0)[0];
            ASSERT_EQ(st[0], 11);
            // A header of 17 bytes, then 47 for each rider: slot 2, age 2, tick 4, record 39.
            ASSERT_EQ(st.size(), 17u + 47u * (size_t)riders);
            EXPECT_EQ(le32(st, 1), j.session);
            EXPECT_EQ(le32(st, 5), 129u + 128u * (uint32_t)round);
            EXPECT_EQ(le32(st, 9), sim_tick);
            EXPECT_EQ(le32(st, 13), (uint32_t)riders);
            for (int k = 0; k < riders; k++) {
                size_t e = 17 + 47 * (size_t)k;
                EXPECT_EQ(le16(st, e), remote[k]);
                EXPECT_EQ(le16(st, e + 2), 6u);  // ticks since the server tick the client had
                EXPECT_EQ(le32(st, e + 4), sim_tick);
                uint32_t x = (uint32_t)st[e + 8] | (uint32_t)st[e + 9] << 8 | (uint32_t)st[e + 10] << 16;
                // The first rider is moved by 0x10000 and the second by 0x20000. Adding even the
                // smaller to 0xFFFFF0 gives 0x100FFF0, which does not fit 24 bits, so the second
                // round expects a subtraction.
                uint32_t moved = 0x10000u * (uint32_t)(k + 1);
                EXPECT_EQ(x, round == 0 ? xs[0] + moved : xs[1] - moved);
                // Only x changes; the other 36 bytes of the record must come back as they were
                // sent.
                EXPECT_EQ(bytes(st.begin() + (long)e + 11, st.begin() + (long)e + 47), bytes(record + 3, record + 39));
            }
        }
        EXPECT_TRUE(f.logged("recv state_up type=11 len=60 state=race"));
        EXPECT_TRUE(f.logged("sim_tick=828"));
    }
}

// Goes through a restart twice in one race, first asked for by the client (type 13), then by the
// clock. Both must raise the session by one and lead through the setup and the start again.
TEST(RaceServer, RestartRequestAndRestartLeadToANewSession)
{
    fixture f(args_of({"--restart-at", "2"}));
    joined j = join(f);
    uint8_t record[39] = {};
    struct {
        const char* how;
    } ways[] = {{"request"}, {"timed"}};
    for (auto& w : ways) {
        SCOPED_TRACE(w.how);
        // The request comes first because it takes no time; the single step of 2.0 then reaches
        // the time given to --restart-at. at(0) throws if nothing was sent, where an index would
        // read past the end.
        bytes r = strcmp(w.how, "request") == 0 ? f.answer(short_packet(13, j, 1)) : f.step(2.0).at(0);
        ASSERT_EQ(r.size(), 5u);
        EXPECT_EQ(r[0], 14);
        EXPECT_EQ(le32(r, 1), j.session + 1);
        // Until it is acknowledged, the restart answers the race packets.
        EXPECT_EQ(f.answer(state_up(j, 1, 1, record)), r);
        // The client acknowledges with the same type 14 and the new session number, and gets the
        // setup of the new race.
        bytes setup = f.answer(short_packet(14, j, j.session + 1));
        ASSERT_GE(setup.size(), 37u);
        EXPECT_EQ(setup[0], 4);
        EXPECT_EQ(le32(setup, 1), j.session + 1);
        // From here the packets have to carry the new session, and the next way of restarting
        // counts up from it.
        j.session++;
        bytes start = f.answer(short_packet(5, j, j.session));
        EXPECT_EQ(start[0], 8);
        EXPECT_EQ(f.answer(short_packet(9, j, j.session))[0], 10);
    }
}

// ---- the reliable channel -------------------------------------------------------

TEST(RaceServer, ReliableFromTheClientIsAcknowledgedAlwaysAndHandedOnOnceInOrder)
{
    fixture f(std::vector<std::string>{});
    joined j = join(f);
    // The rows go to one server in this order, and each depends on the numbers already received,
    // so they can't be reordered or run alone.
    struct {
        uint32_t seq;
        const char* text;
        bool acked;
    } sends[] = {
        {0, "one", true},
        {0, "one", true},  // a repeat is acknowledged again
        {2, "three", true},  // ahead: kept
        {2, "three", true},
        {1, "two", true},  // hands on two, then three
        {1, "two", true},
        {3 + 256, "far", false},  // too far ahead to keep: dropped unacknowledged
        {0x80000003u, "very far", false},
        {3, "four", true},
    };
    for (auto& s : sends) {
        std::vector<bytes> got = f.exchange(reliable(j, s.seq, 19, s.text));
        EXPECT_EQ(reliable_seqs(got, 18), s.acked ? std::vector<uint32_t>{s.seq} : std::vector<uint32_t>{})
            << s.seq;
    }
    std::vector<std::string> delivered;
    // What the server hands on shows only in its log. The 13 added below is the length of the text
    // searched for, so the part after it is compared.
    for (const std::string& l : race_server_log(f.server)) {
        size_t at = l.find("note deliver ");
        if (at != std::string::npos) delivered.push_back(l.substr(at + 13));
    }
    // Nine sends give four deliveries: the repeats are not handed on again, the two far numbers
    // not at all, and three waits until two has come.
    EXPECT_EQ(delivered, (std::vector<std::string>{"seq=0 subtype=19 payload=one", "seq=1 subtype=19 payload=two",
                                                   "seq=2 subtype=19 payload=three", "seq=3 subtype=19 payload=four"}));
}

TEST(RaceServer, WithheldAcksComeOnlyOnceTheirTimeHasPassed)
{
    fixture f(args_of({"--withhold-acks", "1"}));
    joined j = join(f);
    EXPECT_TRUE(f.exchange(reliable(j, 0, 19, "hi")).empty());
    // The clock is at 0.5 for the second try and at 1.1 for the third, so only the third comes
    // after the one second given.
    f.step(0.5);
    EXPECT_TRUE(f.exchange(reliable(j, 0, 19, "hi")).empty());
    f.step(0.6);
    EXPECT_EQ(reliable_seqs(f.exchange(reliable(j, 0, 19, "hi")), 18), std::vector<uint32_t>{0});
    EXPECT_TRUE(f.logged("note deliver seq=0"));
}

TEST(RaceServer, ReliableToTheClientHasOneInFlightResentEveryHalfSecond)
{
    // Both messages fall due at 0.25, but the command has to wait until the chat is acknowledged.
    fixture f(args_of({"--chat", "0.25:one", "--command", "0.25:no_arcade"}));
    joined j = join(f);
    std::vector<bytes> got = f.step(0.25);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][0], 17);
    EXPECT_EQ(le32(got[0], 1), 0u);
    EXPECT_EQ(got[0][5], 19);
    EXPECT_EQ(tail(got[0], 6), "one");
    // Sent at 0.25, the chat is due again at 0.75. This step ends at 0.6875 and the next exactly
    // at 0.75; the times are sums of powers of two, so no rounding can shift them.
    EXPECT_TRUE(f.step(0.4375).empty());
    EXPECT_EQ(reliable_seqs(f.step(0.0625)), std::vector<uint32_t>{0});
    EXPECT_TRUE(f.exchange(ack(j, 1)).empty());  // not the one in flight
    got = f.exchange(ack(j, 0));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(le32(got[0], 1), 1u);
    EXPECT_EQ(got[0][5], 24);
    EXPECT_EQ(tail(got[0], 6), "no_arcade");
    EXPECT_TRUE(f.exchange(ack(j, 1)).empty());
    // Once both are acknowledged nothing is left to resend, even after four times the resend
    // interval.
    EXPECT_TRUE(f.step(2.0).empty());
}

TEST(RaceServer, MisbehavingReliableScenarios)
{
    struct {
        const char* flag;
        std::vector<uint32_t> first;     // reliable numbers of the first send
        std::vector<uint32_t> after_ack; // after the client acknowledged 0
        std::vector<uint32_t> acks;      // acks for the client's message 0
    } cases[] = {
        {"--repeat-reliable", {0, 0}, {0, 1, 1}, {0}},
        {"--reorder-reliable", {1, 0}, {1}, {0}},
        {"--far-sequence", {0x80000000u, 0}, {0x80000001u, 1}, {0, 0x80000000u}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.flag);
        // Two chats due at the same moment, so there is a second message to send early or after
        // the first acknowledgement.
        fixture f(args_of({c.flag, "--chat", "0.25:a", "--chat", "0.25:b"}));
        joined j = join(f);
        // The lists are compared in order of arrival: the reorder case differs from a normal run
        // by 1 coming before 0.
        EXPECT_EQ(reliable_seqs(f.step(0.25)), c.first);
        EXPECT_EQ(reliable_seqs(f.exchange(ack(j, 0))), c.after_ack);
        EXPECT_EQ(reliable_seqs(f.exchange(reliable(j, 0, 19, "x")), 18), c.acks);
    }
}

TEST(RaceServer, GateReportsAreAnsweredAndTimedGateTimesSent)
{
    // Both times are due at 1 s. The word own stands for the slot the client is given, and -2 goes
    // out as 0xFFFFFFFE.
    fixture f(args_of({"--riders", "2", "--gate-times", "1:own:-2:500", "--gate-times", "1:7:0x7FFFFFFF:9"}));
    joined j = join(f);
    // A report of gate 4 at tick 1234: the remote riders passed it with the client.
    packet report = reliable(j, 0, 21, "").u32(j.session).u32(4).u32(1234);
    std::vector<bytes> got = f.exchange(report);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (packet().u8(18).u32(0).b));
    packet times = packet().u8(17).u32(0).u8(21).u32(j.session).u32(2);
    // One entry for each remote rider, slots 0 and 2, as slot, gate and tick. They repeat the gate
    // and the tick of the client's report.
    times.u32(0).u32(4).u32(1234).u32(2).u32(4).u32(1234);
    EXPECT_EQ(got[1], times.b);
    // Only one reliable message may be in flight, so without this acknowledgement the gate times
    // due at 1 s would be held back.
    f.exchange(ack(j, 0));

    got = f.step(1.0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (packet().u8(17).u32(1).u8(21).u32(j.session).u32(1).u32(j.slot).u32(0xFFFFFFFEu).u32(500).b));
    // The second of the timed messages comes only now, as the answer to the acknowledgement of the
    // first.
    got = f.exchange(ack(j, 1));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (packet().u8(17).u32(2).u8(21).u32(j.session).u32(1).u32(7).u32(0x7FFFFFFFu).u32(9).b));
}

// ---- uploads ----------------------------------------------------------------------

TEST(RaceServer, UploadsAreReassembledByteForByteOrDenied)
{
    testutil::temp_dir dir;
    std::string file;
    // At 1000 bytes the file takes four parts: three of 256 and one of 232. The mixed values show
    // whether a part is treated as text ending at a zero.
    for (int i = 0; i < 1000; i++) file += (char)((i * 37 + i / 7) & 0xFF);  // zeros and high bytes too

    testutil::write_file(dir / "plain", "a file, not a folder");
    struct {
        std::vector<std::string> args;
        const char* name;
        const char* answer;
        bool saved;
    } cases[] = {
        {{"--upload-dir", dir.path}, "up.bin", "sendready", true},
        {{"--upload-dir", dir.path}, "../escaped.bin", "sendready", false},
        {{"--upload-dir", dir.path, "--deny-upload"}, "denied.bin", "senddenied", false},
        {{}, "nowhere.bin", "senddenied", false},
        // A missing folder is made; one that cannot be made denies the offer.
        {{"--upload-dir", dir / "made"}, "made/kept.bin", "sendready", true},
        {{"--upload-dir", dir / "absent/deeper"}, "absent/deeper/lost.bin", "senddenied", false},
        {{"--upload-dir", dir / "plain"}, "plain/lost.bin", "senddenied", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture f(c.args);
        joined j = join(f);
        // Each direction has its own numbering, and both start at 0.
        uint32_t seq = 0, server_seq = 0;
        std::vector<bytes> got = f.exchange(reliable(j, seq++, 24, "sendfile"));
        // The acknowledgement of the offer comes first, then the server's own reliable message
        // with its decision.
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1][5], 24);
        EXPECT_EQ(tail(got[1], 6), c.answer);
        f.exchange(ack(j, server_seq++));
        // The parts are sent even after a denial, to see that nothing is saved then. substr
        // shortens the last part by itself.
        for (size_t at = 0; at < file.size(); at += 256)
            f.exchange(reliable(j, seq++, 24, "sendpart -" + file.substr(at, 256)));
        const std::string name = c.name;
        f.exchange(reliable(j, seq++, 24, "namefile " + name.substr(name.rfind('/') + 1)));
        std::string path = dir / c.name;
        EXPECT_EQ(testutil::file_exists(path), c.saved);
        EXPECT_EQ(f.logged("note upload not saved"), false);
        if (c.saved) {
            EXPECT_EQ(testutil::read_file(path), file);
        }
    }
    EXPECT_FALSE(testutil::file_exists(dir.path + "/../escaped.bin"));
}

// ---- spectators, countdown, scenario clocks ----------------------------------------

TEST(RaceServer, ASpectatorGetsTheOtherClientsStatesWithoutSendingItsOwn)
{
    // Clients count from 0 here: the first one to join races, and the second is a spectator.
    fixture f(args_of({"--riders", "1", "--spectator-from", "1"}));
    joined a = join(f);
    const int spectator = fixture::open_socket();
    joined b = join(f, spectator);
    EXPECT_EQ(a.gate, 0u);
    // A spectator is told gate 160, while the first racer has gate 0.
    EXPECT_EQ(b.gate, 160u);
    ASSERT_NE(a.slot, b.slot);

    // Nothing to relay before the racer's first state: empty states packets.
    std::vector<bytes> before = f.step(1.0 / 32, spectator);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].size(), 17u);

    uint8_t record[39];
    for (int i = 0; i < 39; i++) record[i] = (uint8_t)(0x30 + i);
    // The clock does not move, so the one datagram sent is the racer's own answer, and it is read
    // from the racer's socket.
    f.exchange(state_up(a, 1, 900, record));
    // A second of the spectator's: 32 states packets, each with the racer's
    // record under its slot and the remote rider relayed from it.
    int packets = 0;
    for (int i = 0; i < 32; i++) {
        for (const bytes& d : f.step(1.0 / 32, spectator)) {
            ASSERT_EQ(d[0], 11);
            // Two entries: the racer under its own slot with its record unchanged, then the remote
            // rider in slot 0.
            ASSERT_EQ(d.size(), 17u + 2 * 47u);
            EXPECT_EQ(le32(d, 1), b.session);
            EXPECT_EQ(le32(d, 13), 2u);
            EXPECT_EQ(le16(d, 17), a.slot);
            EXPECT_EQ(le32(d, 17 + 4), 900u);
            EXPECT_EQ(bytes(d.begin() + 17 + 8, d.begin() + 17 + 47), bytes(record, record + 39));
            EXPECT_EQ(le16(d, 17 + 47), 0u);
            packets++;
        }
    }
    EXPECT_EQ(packets, 32);
    // The fixture closes only its own socket.
    close(spectator);
}

// Every datagram that reaches socket s within a moment.
static std::vector<bytes> drain(int s)
{
    std::vector<bytes> got;
    pollfd p = {s, POLLIN, 0};
    // Stops once 50 ms pass without a datagram. It is for steps that send to several sockets,
    // where fixture::step would wait on one socket for datagrams meant for another.
    while (poll(&p, 1, 50) == 1) {
        bytes d(2048);
        ssize_t n = recv(s, d.data(), d.size(), 0);
        d.resize(n > 0 ? (size_t)n : 0);
        got.push_back(d);
    }
    return got;
}

// The datagrams of one type among those got.
static std::vector<bytes> of_type(const std::vector<bytes>& got, uint8_t type)
{
    std::vector<bytes> out;
    // An empty datagram has no type byte, so it is passed over before the type is read.
    for (const bytes& d : got)
        if (!d.empty() && d[0] == type) out.push_back(d);
    return out;
}

// Follows three clients through one race: all wait for the last to arrive, each walks the
// handshake, and then the states and gate reports cross from one to another. Later parts use the
// slots, sessions and clock left by the earlier ones, so their order matters.
TEST(RaceServer, TheClientsOfARaceStartOnOneTickAndEachSeesTheOthers)
{
    // Two racers and a spectator; the race sets up once all three are there.
    fixture f(args_of({"--riders", "1", "--spectator-from", "2", "--wait-clients", "3", "--countdown", "5"}));
    // The first socket is the fixture's and is closed by it; the other two are closed at the end
    // of the test.
    const int socks[3] = {f.fd, fixture::open_socket(), fixture::open_socket()};
    joined j[3];
    for (int k = 0; k < 3; k++) {
        bytes w = f.answer(hello(), socks[k]);
        ASSERT_GE(w.size(), 13u);
        j[k].slot = le32(w, 1);
        j[k].id = le32(w, 5);
    }
    for (int k = 0; k < 2; k++) {
        f.now += 1;
        EXPECT_TRUE(f.exchange(client_info(j[k], 0, std::string("Bike\n") + (char)('1' + k) + "\nRacer"), 0, socks[k]).empty());
    }
    EXPECT_TRUE(f.logged("note waiting for 1 more clients"));
    f.now += 1;
    f.send_from(socks[2], client_info(j[2], 0, "Bike\n3\nWatcher").b);
    // This one step sends the setup to all three clients, so each socket is drained below instead
    // of reading the answers through exchange.
    race_server_step(f.server, f.now);
    uint32_t start = 0;
    for (int k = 0; k < 3; k++) {
        std::vector<bytes> setups = of_type(drain(socks[k]), 4);
        ASSERT_EQ(setups.size(), 1u) << k;
        j[k].session = le32(setups[0], 1);
        if (k == 0) start = le32(setups[0], 13);
        EXPECT_EQ(le32(setups[0], 13), start) << k;
    }
    // The third client arrives at 3 s, tick 385, and the countdown adds 5 x 128 = 640, which makes
    // 1025. The countdown stands in for the usual three seconds.
    EXPECT_EQ(start, 1 + 3 * 128u + 5 * 128u);
    // A repeated client info a second later: the same start tick.
    f.now += 1;
    bytes again = f.answer(client_info(j[0], 0, "Bike\n1\nRacer"), socks[0]);
    ASSERT_GE(again.size(), 37u);
    EXPECT_EQ(le32(again, 13), start);

    // The walk of each: the relayed rider (slot 0) and the other racer, never
    // the spectator; every one's rider info as that client gave it.
    for (int k = 0; k < 3; k++) {
        std::vector<uint32_t> slots;
        std::vector<std::string> texts;
        bytes next = f.answer(short_packet(5, j[k], j[k].session), socks[k]);
        while (next.size() >= 9 && next[0] == 6) {
            slots.push_back(le32(next, 5));
            texts.push_back(tail(next, 9));
            next = f.answer(bike_ack(j[k], slots.back()), socks[k]);
        }
        ASSERT_EQ(next.size() >= 9 ? next[0] : 0, 8) << k;
        j[k].gate = le32(next, 5);
        // Slot 0 is the remote rider. A racer then sees one more slot and the spectator two; the
        // loop stops before the spectator, which nobody is shown.
        std::vector<uint32_t> expected = {0};
        for (int r = 0; r < 2; r++)
            if (r != k) expected.push_back(j[r].slot);
        // The server goes through the riders in rising slots, whichever client joined first.
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(slots, expected) << k;
        for (size_t i = 0; i < slots.size(); i++) {
            for (int r = 0; r < 2; r++) {
                // Only the racers' texts are compared; slot 0 matches neither of them and is
                // passed over.
                if (slots[i] != j[r].slot) continue;
                EXPECT_EQ(texts[i], std::string("Bike\n") + (char)('1' + r) + "\nRacer");
            }
        }
        f.exchange(short_packet(9, j[k], j[k].session), 0, socks[k]);
    }
    EXPECT_NE(j[0].gate, j[1].gate);
    // Clears what the spectator has already received, so that the reads further down see only
    // newer datagrams.
    drain(socks[2]);

    // Each racer's states carry the other's latest record under its slot.
    uint8_t record[2][39];
    // The two records share no byte value, so an entry shows at once whose record it carries.
    for (int r = 0; r < 2; r++)
        for (int i = 0; i < 39; i++) record[r][i] = (uint8_t)(0x40 * r + i);
    f.exchange(state_up(j[0], 1, 700, record[0]), 0, socks[0]);
    std::vector<bytes> got = f.exchange(state_up(j[1], 1, 701, record[1]), 0, socks[1]);
    ASSERT_EQ(got.size(), 1u);
    // Slot 0 relayed from its own record, then the first racer's.
    ASSERT_EQ(le32(got[0], 13), 2u);
    EXPECT_EQ(le16(got[0], 17 + 47), j[0].slot);
    EXPECT_EQ(le32(got[0], 17 + 47 + 4), 700u);
    EXPECT_EQ(bytes(got[0].begin() + 17 + 47 + 8, got[0].end()), bytes(record[0], record[0] + 39));
    // The first racer asks again because its earlier answer was made before the second racer had
    // sent a state.
    got = f.exchange(state_up(j[0], 1, 704, record[0]), 0, socks[0]);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(le32(got[0], 13), 2u);
    EXPECT_EQ(le16(got[0], 17 + 47), j[1].slot);
    EXPECT_EQ(le32(got[0], 17 + 47 + 4), 701u);
    // The spectator gets both racers.
    std::vector<bytes> relayed = f.step(1.0 / 16, socks[2]);
    // Two sending periods fit into this step, so more than one packet may come, and the last one
    // is looked at.
    ASSERT_FALSE(relayed.empty());
    ASSERT_EQ(le32(relayed.back(), 13), 3u);
    EXPECT_EQ(le16(relayed.back(), 17), j[0].slot);
    EXPECT_EQ(le16(relayed.back(), 17 + 47), j[1].slot);

    // A racer's gate report reaches the other as gate times of its slot.
    packet report = reliable(j[0], 0, 21, "");
    report.u32(j[0].session).u32(0).u32(900);
    // The step sends an acknowledgement to one socket and the gate times to the other, so the
    // second is drained and searched for type 17.
    f.send_from(socks[0], report.b);
    race_server_step(f.server, f.now);
    std::vector<bytes> times = of_type(drain(socks[1]), 17);
    ASSERT_EQ(times.size(), 1u);
    // Type, number and subtype take 6 bytes, the session and the count 8, and one entry of slot,
    // gate and tick 12.
    ASSERT_EQ(times[0].size(), 6u + 8 + 12);
    EXPECT_EQ(times[0][5], 21);
    EXPECT_EQ(le32(times[0], 10), 1u);
    EXPECT_EQ(le32(times[0], 14), j[0].slot);
    EXPECT_EQ(le32(times[0], 22), 900u);
    EXPECT_EQ(j[2].gate, 160u);
    close(socks[1]);
    close(socks[2]);
}

TEST(RaceServer, CountdownSetsTheStartTickAndScenarioClocksAreSentAsGiven)
{
    // The three forms of a scenario clock: a tick sent as given, one counted from the current tick
    // by the plus sign, and random bytes. All are due at 0, so they follow the race's first clock
    // in one step.
    fixture f(args_of({"--countdown", "40", "--clock-at", "0:2147483648:0", "--clock-at", "0:+460800:5",
                       "--clock-at", "0:random:0"}));
    f.now = 1.0;  // server tick 129
    bytes w = f.answer(hello());
    joined j{le32(w, 1), le32(w, 5), 0, 0};
    bytes setup = f.answer(client_info(j));
    ASSERT_GE(setup.size(), 37u);
    // The 40 seconds replace the usual three: 129 + 5120 = 5249.
    EXPECT_EQ(le32(setup, 13), 129u + 40 * 128u);
    j.session = le32(setup, 1);
    f.answer(short_packet(5, j, j.session));
    std::vector<bytes> got = f.exchange(short_packet(9, j, j.session));
    ASSERT_EQ(got.size(), 4u);  // the race's first clock, then the three of the scenario
    for (const bytes& d : got) {
        ASSERT_EQ(d.size(), 13u);
        EXPECT_EQ(d[0], 10);
        EXPECT_EQ(le32(d, 1), j.session);
    }
    EXPECT_EQ(le32(got[0], 5), 129u);
    EXPECT_EQ(le32(got[1], 5), 0x80000000u);
    // The offset of 460800 ticks is 3600 seconds at 128 a second, added to the tick at the time of
    // sending.
    EXPECT_EQ(le32(got[2], 5), 129u + 460800u);
    EXPECT_EQ(le32(got[2], 9), 5u);
    EXPECT_NE(le32(got[3], 5), le32(got[3], 9));  // random bytes
}

// ---- leaving, timed events, silence -----------------------------------------------

TEST(RaceServer, ByeAndTimedDisconnectEndTheScenario)
{
    {
        fixture f(std::vector<std::string>{});
        joined j = join(f);
        EXPECT_FALSE(race_server_done(f.server));
        EXPECT_EQ(f.answer(packet().u8(15).u32(j.slot).u32(j.id)), bytes{15});
        EXPECT_TRUE(race_server_done(f.server));
        // A bye from an address the server does not know is answered too.
        EXPECT_EQ(f.answer(packet().u8(15).u32(0).u32(0)), bytes{15});
    }
    {
        fixture f(args_of({"--disconnect-at", "3"}));
        join(f);
        // Nothing may come before its time: the clock stands at 2.5 here and reaches 3 with the
        // next step.
        EXPECT_TRUE(f.step(2.5).empty());
        EXPECT_EQ(f.step(0.5), std::vector<bytes>{bytes{15}});
        EXPECT_TRUE(race_server_done(f.server));
    }
}

TEST(RaceServer, SilenceAndAStrangerPort)
{
    {
        fixture f(args_of({"--silent"}));
        EXPECT_TRUE(f.exchange(hello()).empty());
        // A silent server still reads and logs what it gets.
        EXPECT_TRUE(f.logged("recv hello"));
    }
    {
        fixture f(args_of({"--silent-from", "1", "--chat", "1.5:late"}));
        joined j = join(f);
        uint8_t record[39] = {};
        // Answered at 0.9. The next state is handled at 1.0, and from that moment on the server
        // says nothing.
        EXPECT_EQ(f.exchange(state_up(j, 1, 1, record), 0.9).size(), 1u);
        EXPECT_TRUE(f.exchange(state_up(j, 1, 1, record), 0.1).empty());
        // Passes 1.5, where the chat would be due, and even that is not sent.
        EXPECT_TRUE(f.step(1.0).empty());
        EXPECT_TRUE(f.logged("recv state_up"));
        // Gone silent, it hears every bye and forgets nobody.
        for (int i = 0; i < 3; i++) EXPECT_TRUE(f.exchange(packet().u8(15).u32(j.slot).u32(j.id), 1.0).empty());
        size_t byes = 0;
        for (const std::string& l : race_server_log(f.server)) byes += l.find("recv bye") != std::string::npos;
        EXPECT_EQ(byes, 3u);
        EXPECT_FALSE(race_server_done(f.server));
    }
    {
        fixture f(args_of({"--second-port-at", "1"}));
        join(f);
        std::vector<bytes> got = f.step(1.0);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0][0], 16);
        EXPECT_EQ(got[1], bytes{15});
        // last_from holds the sender of the last datagram read, so this looks at the bye: same
        // host, but another port than the server's.
        EXPECT_EQ(ntohl(f.last_from.sin_addr.s_addr), INADDR_LOOPBACK);
        EXPECT_NE(ntohs(f.last_from.sin_port), race_server_port(f.server));
        EXPECT_FALSE(race_server_done(f.server));  // the server itself keeps the client
    }
}

// ---- hostile packets ------------------------------------------------------------

TEST(RaceServer, HostileSlotsAndStartGatesAreSentAsGiven)
{
    for (uint32_t slot : {160u, 200u, 0xFFFFFFFFu}) {
        // The temporary string lives to the end of this statement, and args_of has copied it by
        // then.
        fixture f(args_of({"--welcome-slot", std::to_string(slot).c_str()}));
        bytes w = f.answer(hello());
        ASSERT_EQ(w.size(), 13u);
        EXPECT_EQ(le32(w, 1), slot);
    }
    for (uint32_t gate : {161u, 0xFFFFFFFFu}) {
        fixture f(args_of({"--start-gate", std::to_string(gate).c_str()}));
        bytes w = f.answer(hello());
        joined j{le32(w, 1), le32(w, 5), 0};
        j.session = le32(f.answer(client_info(j)), 1);
        bytes start = f.answer(short_packet(5, j, j.session));
        ASSERT_EQ(start[0], 8);
        EXPECT_EQ(le32(start, 5), gate);
    }
    {
        fixture f(args_of({"--riders", "1", "--hostile-slots"}));
        bytes w = f.answer(hello());
        joined j{le32(w, 1), le32(w, 5), 0};
        j.session = le32(f.answer(client_info(j)), 1);
        std::vector<bytes> got = f.exchange(short_packet(5, j, j.session));
        // The three hostile slots come together with the first real rider, in one step and without
        // waiting for an acknowledgement.
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(le32(got[0], 5), 160u);
        EXPECT_EQ(le32(got[1], 5), 200u);
        EXPECT_EQ(le32(got[2], 5), 0xFFFFFFFFu);
        EXPECT_EQ(le32(got[3], 5), 0u);
        // Only the real rider, slot 0, is acknowledged, and that is enough to move on.
        f.exchange(bike_ack(j, 0));
        f.exchange(short_packet(9, j, j.session));
        uint8_t record[39] = {};
        bytes st = f.exchange(state_up(j, 1, 5, record)).at(0);
        ASSERT_EQ(st.size(), 17u + 3 * 47u);
        EXPECT_EQ(le32(st, 13), 3u);
        EXPECT_EQ(le16(st, 17), 160u);
        // The slot has only 16 bits in a states entry, so 0xFFFFFFFF shows up as 0xFFFF. The real
        // rider comes last.
        EXPECT_EQ(le16(st, 17 + 47), 0xFFFFu);
        EXPECT_EQ(le16(st, 17 + 94), 0u);
    }
}

TEST(RaceServer, CutAndOversizePackets)
{
    {
        fixture f(args_of({"--cut-packets", "--riders", "1"}));
        std::vector<bytes> got = f.exchange(hello());
        // The empty datagram, the welcome cut at 1-12 bytes, then the welcome.
        ASSERT_EQ(got.size(), 14u);
        EXPECT_TRUE(got[0].empty());
        for (size_t n = 1; n <= 12; n++) EXPECT_EQ(got[n], bytes(got[13].begin(), got[13].begin() + (long)n));
        EXPECT_EQ(got[13].size(), 13u);
        got = f.exchange(hello());  // once per type
        ASSERT_EQ(got.size(), 1u);
        joined j{le32(got[0], 1), le32(got[0], 5), 0};
        got = f.exchange(client_info(j));
        ASSERT_EQ(got.size(), 37u);  // race setup cut at 1-36, then whole
        // The complete packet is the last of its series, so the session is read from there.
        j.session = le32(got.back(), 1);
        f.exchange(short_packet(5, j, j.session));
        f.exchange(bike_ack(j, 0));
        got = f.exchange(short_packet(9, j, j.session));
        ASSERT_EQ(got.size(), 12u + 1 + 4 + 1);  // clock cut and whole, value cut and whole
        EXPECT_EQ(got[12][0], 10);
        // A value packet of five bytes, type 13 and one number, which follows the first clock in
        // this scenario.
        EXPECT_EQ(got.back(), (packet().u8(13).u32(0x13572468).b));
        uint8_t record[39] = {};
        got = f.exchange(state_up(j, 1, 5, record));
        ASSERT_EQ(got.size(), 64u);  // states cut at every length below its 64
        // The packet cut to n bytes is at index n - 1. The empty datagram came only once, ahead of
        // the welcome, so here the series starts at one byte.
        for (size_t n = 1; n < 64; n++) EXPECT_EQ(got[n - 1].size(), n);
    }
    {
        fixture f(args_of({"--oversize"}));
        bytes w = f.answer(hello());
        ASSERT_EQ(w.size(), 1500u);
        EXPECT_EQ(w[0], 2);
        // Byte 13 is the first one after a normal welcome, and the filling is zero there.
        EXPECT_EQ(w[12 + 1], 0);
        joined j{le32(w, 1), le32(w, 5), 0};
        bytes setup = f.answer(client_info(j));
        // A text runs to the end of its datagram, so filling would become part of the track name.
        EXPECT_EQ(tail(setup, 37), "ridevazava");  // a text packet keeps its length
    }
}

// ---- the command line and the program -------------------------------------------

TEST(RaceServerArgs, ReadsScenariosAndRefusesBadValues)
{
    race_server_options o = options_of(args_of({"--chat", "2.5:hello: all", "--gate-times", "1:own:-1:77",
                                                "--gate-times", "0:3:0x7FFFFFFF:0", "--welcome-slot", "0xFFFFFFFF",
                                                "--wait-clients", "8"}));
    ASSERT_EQ(o.chats.size(), 1u);
    EXPECT_EQ(o.chats[0].at, 2.5);
    // Only the first colon separates the time from the text; later ones belong to the text.
    EXPECT_EQ(o.chats[0].text, "hello: all");
    ASSERT_EQ(o.gate_times.size(), 2u);
    EXPECT_TRUE(o.gate_times[0].own);
    // A negative index is accepted and kept as its 32-bit pattern, so -1 becomes 0xFFFFFFFF.
    EXPECT_EQ(o.gate_times[0].index, 0xFFFFFFFFu);
    EXPECT_EQ(o.gate_times[1].slot, 3u);
    EXPECT_EQ(o.gate_times[1].index, 0x7FFFFFFFu);
    EXPECT_EQ(o.welcome_slot, 0xFFFFFFFFu);
    EXPECT_EQ(o.wait_clients, 8);

    // Several of these sit just past a limit: port 65536 no longer fits 16 bits, and 9 clients are
    // refused where 8 were accepted above. Others lack a value or one part of it.
    for (auto bad : {args_of({"--riders", "3"}), args_of({"--port", "65536"}), args_of({"--hash", "00"}),
                     args_of({"--run-for", "601"}), args_of({"--chat", "soon"}), args_of({"--restart-at", "-1"}),
                     args_of({"--gate-times", "1:own:2"}), args_of({"--version"}), args_of({"--bogus", "1"}),
                     args_of({"--countdown", "-3"}), args_of({"--clock-at", "1:+x:0"}), args_of({"--clock-at", "1:5"}),
                     args_of({"--spectator-from", "8"}), args_of({"--wait-clients", "9"})}) {
        // New for each command line, so a message left from one refusal can't pass for that of the
        // next.
        race_server_options x;
        std::string error;
        EXPECT_FALSE(race_server_parse_args(bad, &x, &error)) << bad[0];
        EXPECT_FALSE(error.empty());
    }
}

static const std::string program = std::string(CORVALE_BINARY_DIR) + "/race_server";

// Learns the port from the program's first line, says hello and bye over a real socket, and
// expects the program to end by itself with status 0. The result is gathered in ok instead of
// being asserted on the way, so that the child is always waited for once it has started.
TEST(RaceServerProgram, PrintsItsPortAndEndsWhenTheClientLeaves)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the writing end of the pipe, and it does not keep the
    // reading end.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The time limit ends the child even if this test never gets as far as the bye.
    std::vector<std::string> args = {program, "--run-for", "20"};
    std::vector<char*> argv;
    // posix_spawn takes pointers to writable characters. They point into args, which must not
    // change or go away before the call.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the writing end closed, a read returns 0 once the child has ended.
    close(out[1]);

    // Reads the program's output until it holds `what` or 10 s pass.
    std::string text;
    auto read_until = [&](const std::string& what) {
        // The text is kept between calls, so something already read is found at once and nothing
        // is lost between two waits.
        for (int i = 0; i < 1000 && text.find(what) == std::string::npos; i++) {
            pollfd p = {out[0], POLLIN, 0};
            if (poll(&p, 1, 10) != 1) continue;
            char buf[4096];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, (size_t)n);
        }
        return text.find(what) != std::string::npos;
    };
    // Waits for the whole line, since a number read from half of it could be a different port.
    bool ok = read_until("\n");
    unsigned port = 0;
    if (ok) ok = sscanf(text.c_str(), "port %u", &port) == 1 && port > 0;
    if (ok) {
        int s = fixture::open_socket();
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons((uint16_t)port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bytes h = hello().b;
        sendto(s, h.data(), h.size(), 0, (const sockaddr*)&to, sizeof to);
        bytes w(64);
        pollfd p = {s, POLLIN, 0};
        ok = poll(&p, 1, 5000) == 1 && recv(s, w.data(), w.size(), 0) == 13;
        if (ok) {
            // Bytes 1-8 of the welcome are the slot and the id, and the bye wants them in the same
            // form, so they are copied without being decoded.
            bytes bye = packet().u8(15).raw(&w[1], 8).b;
            sendto(s, bye.data(), bye.size(), 0, (const sockaddr*)&to, sizeof to);
        }
        close(s);
        // When an earlier step has failed, the wait of up to 10 s is left out.
        ok = ok && read_until("end: scenario done");
    }
    int status = -1;
    // waitpid gives 0 while the child still runs, so this waits about 5 s at most. Once the child
    // has ended, this call collects it and fills in status.
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; i++) usleep(10000);
    // If the loop has already collected the child, this call returns -1 and leaves status alone,
    // so only a child still running gets here.
    if (waitpid(pid, &status, WNOHANG) == 0) {  // still running: end it, and fail
        kill(pid, SIGKILL);
        // Collects the killed child, so that no zombie process stays behind.
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end";
    }
    // Closed only after the child has ended: with no reader left, its next write to the pipe would
    // raise SIGPIPE.
    close(out[0]);
    EXPECT_TRUE(ok) << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(text.find("recv hello type=0 len=13 state=none"), std::string::npos) << text;
    EXPECT_NE(text.find("send disconnected type=15 len=1"), std::string::npos) << text;
}

TEST(RaceServerProgram, EndsAtItsTimeLimitAndRefusesBadFlags)
{
    // No client takes part, so the scenario can't finish and only the time limit of 0.3 s ends the
    // run. That still counts as success, with status 0.
    testutil::child_result r = testutil::run_program({program, "--silent", "--run-for", "0.3"});
    EXPECT_EQ(r.exit_status, 0);
    // rfind with position 0 can match only at the very start, so the port line has to be the first
    // output.
    EXPECT_EQ(r.out.rfind("port ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("end: time limit"), std::string::npos) << r.out;

    r = testutil::run_program({program, "--riders", "9"});
    // A refused command line ends with status 2 and the usage text on the error stream, before a
    // server is opened.
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.err.find("usage: race_server"), std::string::npos);
}
