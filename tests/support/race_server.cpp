// The test race server: per-client handshake, race packets, reliable channel,
// uploads and the misbehaving scenarios. Every packet is read and written here
// byte by byte at the offsets the protocol fixes (little-endian, unaligned),
// with no help from the game's own packet code.
#include "support/race_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

#include "resources/rmd160.h"

// ---- bytes ---------------------------------------------------------------------
// The server's own little-endian reading and writing.

static uint32_t rd32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void wr16(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void wr32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

typedef std::vector<uint8_t> bytes;

static void put_text(bytes* p, const std::string& text)
{
    p->insert(p->end(), text.begin(), text.end());
}

// ---- the protocol's constants ----------------------------------------------------

constexpr int max_slots = 160;            // slots 0-159; 160 = none
constexpr int max_clients = 8;            // further hellos are answered "server full"
constexpr int max_received = 2048;        // longest datagram read (the client sends at most 1023)
constexpr int max_per_step = 1024;        // datagrams handled per step
constexpr int ahead_window = 256;         // reliable messages kept ahead of sequence
constexpr double resend_interval = 0.5;   // seconds between sends of an unacknowledged message
constexpr double ticks_per_second = 128;
constexpr double relay_interval = 1.0 / 32;    // seconds between states sent to a spectator
constexpr uint32_t first_session = 0x53000001;  // bytes that differ, so a swapped order shows
constexpr uint32_t first_client_id = 0x4B1D0001;
constexpr int oversize_length = 1500;     // above the client's 1023-byte reads
constexpr int record_size = 39;           // rider state record
constexpr int state_entry_size = 47;      // slot, ping, tick, record
constexpr uint32_t relayed_slots[2] = {0, 2};  // the remote riders' slots, rising

// Client packets: type, name, fixed length.
struct packet_kind {
    int type;
    const char* name;
    int length;
};

static const packet_kind client_kinds[] = {
    {0, "hello", 13},           {3, "client_info", 41},     {5, "track_ack", 13},
    {7, "bike_ack", 17},        {9, "ready", 13},           {11, "state_up", 60},
    {13, "restart_request", 13}, {14, "restart_ack", 13},   {15, "bye", 9},
    {17, "reliable", 14},       {18, "ack", 13},
};

// Server packets: type, name, length of the fixed fields (before a text or records).
static const packet_kind server_kinds[] = {
    {1, "server_full", 1}, {2, "welcome", 13}, {4, "race_setup", 37}, {6, "rider_info", 9},
    {8, "race_start", 9},  {10, "clock", 13},  {11, "states", 17},    {13, "value", 5},
    {14, "restart", 5},    {15, "disconnected", 1}, {16, "error", 1}, {17, "reliable", 6},
    {18, "ack", 5},
};

static const packet_kind* find_kind(const packet_kind* kinds, size_t count, int type)
{
    for (size_t i = 0; i < count; i++)
        if (kinds[i].type == type) return &kinds[i];
    return nullptr;
}

static const packet_kind* client_kind(int type)
{
    return find_kind(client_kinds, sizeof client_kinds / sizeof *client_kinds, type);
}

static const packet_kind* server_kind(int type)
{
    return find_kind(server_kinds, sizeof server_kinds / sizeof *server_kinds, type);
}

// Reliable subtypes.
constexpr uint8_t sub_rider_info = 3;
constexpr uint8_t sub_text = 19;
constexpr uint8_t sub_gates = 21;
constexpr uint8_t sub_command = 24;

// ---- state -----------------------------------------------------------------------

// Where the server is with a client: what it sent last, so what it answers next.
enum client_phase { ph_welcome, ph_setup, ph_riders, ph_start, ph_race, ph_restart, ph_refused };
static const char* const phase_names[] = {"welcome", "setup", "riders", "start", "race", "restart", "refused"};

// What happens at a time of a client's race.
enum event_kind { ev_chat, ev_command, ev_gates, ev_restart, ev_disconnect, ev_second_port, ev_clock };
struct timed_event {
    event_kind kind;
    double at;
    std::string text;
    race_server_gate_time gate;
    race_server_clock clock;
};

struct out_message {
    uint32_t seq;
    bytes packet;
};

struct race_client {
    sockaddr_in addr;
    uint32_t slot;
    uint32_t id;
    uint32_t session;
    uint32_t start_tick;  // race start tick of the current race setup
    uint32_t start_gate;
    client_phase phase;
    std::string rider_info;  // the client's latest rider info text
    bool has_record;
    uint8_t record[record_size];  // its latest own state record
    uint32_t sim_tick;            // and the sim_tick it came with (0 = none yet)
    uint32_t seen_tick;           // highest server tick the client said it received
    std::deque<out_message> out;  // outgoing reliable queue; only the head is in flight
    uint32_t seq_out;
    bool head_sent;
    double head_sent_at;
    uint32_t seq_in;  // next incoming sequence number to hand on
    std::map<uint32_t, bytes> ahead;  // payloads (subtype first) received ahead of sequence
    bool info_given;  // its client info came (it may be waiting for the others)
    bool racing;      // the first clock packet has been sent
    double race_t0;   // when
    double next_relay;  // when a spectator gets its next states packet
    std::vector<bool> fired;  // per scenario event
    bool upload_open;         // an offer was accepted and its name has not come yet
    bytes upload;
    bool cut_sent[32];  // cut copies of this packet type sent already
    bool empty_sent;    // the empty datagram of the cut scenario sent already
};

struct race_server {
    race_server_options opt;
    int fd = -1;
    int second_fd = -1;
    uint16_t port = 0;
    double t0 = 0;
    double now = 0;
    std::vector<timed_event> events;
    std::deque<race_client> clients;
    uint32_t joins = 0;
    uint32_t random_state = 0x2545F491;  // the scenario's random bytes, the same every run
    bool someone_left = false;
    // The race start tick of each session, fixed by its first race setup, so
    // every client of a race starts on the same tick.
    std::map<uint32_t, uint32_t> start_ticks;
    std::vector<std::string> log;
    FILE* log_out = nullptr;  // where lines go instead of the log, as they come
    uint8_t buf[max_received];  // the datagram being handled
};

// ---- log -------------------------------------------------------------------------

static void log_line(race_server* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void log_line(race_server* s, const char* format, ...)
{
    char text[600];
    int n = snprintf(text, sizeof text, "%.3f ", s->now - s->t0);
    va_list args;
    va_start(args, format);
    vsnprintf(text + n, sizeof text - (size_t)n, format, args);
    va_end(args);
    if (s->log_out) {
        fputs(text, s->log_out);
        fputc('\n', s->log_out);
    } else {
        s->log.push_back(text);
    }
}

// The pieces of a log line are built on the stack: logging a datagram
// allocates nothing, so the server's memory stays flat under a flood even where
// the allocator holds freed blocks back for a while (as the sanitizers' does).

// A text as a log shows it: printable ASCII, other bytes as \xNN, at most 120,
// written at out and cut to its room (NUL included); its length.
static size_t show_into(char* out, size_t room, const uint8_t* p, size_t n)
{
    size_t at = 0;
    auto put = [&](const char* piece, size_t len) {
        if (at + len < room) {
            memcpy(out + at, piece, len);
            at += len;
        } else {
            room = at + 1;  // cut here: nothing further fits
        }
    };
    for (size_t i = 0; i < n && i < 120; i++) {
        char b[8];
        if (p[i] >= 32 && p[i] < 127 && p[i] != '\\') {
            b[0] = (char)p[i];
            put(b, 1);
        } else {
            snprintf(b, sizeof b, "\\x%02x", p[i]);
            put(b, 4);
        }
    }
    if (n > 120) put("...", 3);
    if (room > 0) out[at] = 0;
    return at;
}

// A shown text as an argument of a log line.
struct shown_text {
    char s[4 * 120 + 4];
};

static shown_text shown(const uint8_t* p, size_t n)
{
    shown_text out;
    show_into(out.s, sizeof out.s, p, n);
    return out;
}

static shown_text shown(const std::string& t)
{
    return shown((const uint8_t*)t.data(), t.size());
}

// What a log line shows of a packet after its length (cut at its room).
struct description {
    char s[200];
};

// Fixed fields printed into d, then the text at p shown after them.
static void describe_text(description* d, const uint8_t* p, size_t n, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
static void describe_text(description* d, const uint8_t* p, size_t n, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int at = vsnprintf(d->s, sizeof d->s, format, args);
    va_end(args);
    if (at >= 0 && (size_t)at < sizeof d->s - 1) show_into(d->s + at, sizeof d->s - (size_t)at, p, n);
}

// ---- sending ---------------------------------------------------------------------

static uint32_t server_tick(const race_server* s)
{
    return 1 + (uint32_t)std::floor((s->now - s->t0) * ticks_per_second);
}

static double race_time(const race_server* s, const race_client* c)
{
    return c->racing ? s->now - c->race_t0 : -1;
}

static bool is_silent(const race_server* s, const race_client* c)
{
    if (s->opt.silent) return true;
    return c && s->opt.silent_from >= 0 && c->racing && race_time(s, c) >= s->opt.silent_from;
}

// What a sent packet's log line shows after its length.
static description describe_sent(const uint8_t* p, size_t n)
{
    description out;
    out.s[0] = 0;
    char* b = out.s;
    switch (p[0]) {
    case 2: snprintf(b, sizeof out.s, " slot=%u id=0x%08x version=%u", rd32(p + 1), rd32(p + 5), rd32(p + 9)); break;
    case 4:
        describe_text(&out, p + 37, n - 37, " session=0x%08x start_tick=%u track=", rd32(p + 1), rd32(p + 13));
        break;
    case 6: snprintf(b, sizeof out.s, " session=0x%08x slot=%u", rd32(p + 1), rd32(p + 5)); break;
    case 8: snprintf(b, sizeof out.s, " session=0x%08x gate=%u", rd32(p + 1), rd32(p + 5)); break;
    case 10: snprintf(b, sizeof out.s, " tick=%u echo=%u", rd32(p + 5), rd32(p + 9)); break;
    case 11: snprintf(b, sizeof out.s, " tick=%u echo=%u count=%u", rd32(p + 5), rd32(p + 9), rd32(p + 13)); break;
    case 14: snprintf(b, sizeof out.s, " session=0x%08x", rd32(p + 1)); break;
    case 16: describe_text(&out, p + 1, n - 1, " text="); break;
    case 17:
        describe_text(&out, p + 6, n - 6, " seq=%u subtype=%u payload=", rd32(p + 1), p[5]);
        break;
    case 18: snprintf(b, sizeof out.s, " seq=%u", rd32(p + 1)); break;
    }
    return out;
}

static void send_raw(race_server* s, int fd, const sockaddr_in& to, const race_client* c, const uint8_t* p,
                     size_t n, const char* tag)
{
    const char* state = c ? phase_names[c->phase] : "none";
    if (sendto(fd, p, n, 0, (const sockaddr*)&to, sizeof to) < 0) {
        log_line(s, "note sendto failed: %s", strerror(errno));
        return;
    }
    if (n == 0) {
        log_line(s, "send empty type=- len=0 state=%s%s", state, tag);
        return;
    }
    const packet_kind* k = server_kind(p[0]);
    bool whole = k && n >= (size_t)k->length;
    log_line(s, "send %s type=%u len=%zu state=%s%s%s", k ? k->name : "unknown", p[0], n, state,
             whole ? describe_sent(p, n).s : "", tag);
}

// Whether the oversize scenario pads a packet of this type: those with no text
// at their end, where trailing bytes are ignored.
static bool paddable(int type)
{
    return type == 2 || type == 10 || type == 11 || type == 13 || type == 14 || type == 18;
}

// Sends a server packet to a client (or to an address without a client record),
// with the scenario's cut copies and padding.
static void emit(race_server* s, race_client* c, const sockaddr_in& to, bytes p)
{
    if (is_silent(s, c)) return;
    int type = p[0];
    if (s->opt.cut_packets && c) {
        if (!c->empty_sent) {
            c->empty_sent = true;
            send_raw(s, s->fd, to, c, p.data(), 0, " cut");
        }
        if (!c->cut_sent[type]) {
            c->cut_sent[type] = true;
            // Every length short of the fixed fields; a states packet also short of
            // its records (a cut text would be another valid text, so texts are whole).
            size_t fixed = (size_t)server_kind(type)->length;
            size_t end = type == 11 ? p.size() : std::min(fixed, p.size());
            for (size_t n = 1; n < end; n++) send_raw(s, s->fd, to, c, p.data(), n, " cut");
        }
    }
    if (s->opt.oversize && paddable(type)) p.resize(oversize_length, 0);
    send_raw(s, s->fd, to, c, p.data(), p.size(), "");
}

static void emit(race_server* s, race_client* c, bytes p)
{
    emit(s, c, c->addr, std::move(p));
}

// ---- packets the server sends ----------------------------------------------------

static bytes make_welcome(const race_client* c, uint32_t version)
{
    bytes p(13);
    p[0] = 2;
    wr32(&p[1], c->slot);
    wr32(&p[5], c->id);
    wr32(&p[9], version);
    return p;
}

static bytes make_race_setup(const race_server* s, const race_client* c)
{
    bytes p(37);
    p[0] = 4;
    wr32(&p[1], c->session);
    wr32(&p[5], s->opt.time_limit);
    wr32(&p[9], s->opt.laps);
    wr32(&p[13], c->start_tick);
    memcpy(&p[17], s->opt.hash, 20);
    put_text(&p, s->opt.track);
    return p;
}

static bytes make_rider_info(const race_client* c, uint32_t slot, const std::string& text)
{
    bytes p(9);
    p[0] = 6;
    wr32(&p[1], c->session);
    wr32(&p[5], slot);
    put_text(&p, text);
    return p;
}

static bytes make_race_start(const race_client* c)
{
    bytes p(9);
    p[0] = 8;
    wr32(&p[1], c->session);
    wr32(&p[5], c->start_gate);
    put_text(&p, c->rider_info);
    return p;
}

static bytes make_clock(const race_server* s, const race_client* c)
{
    bytes p(13);
    p[0] = 10;
    wr32(&p[1], c->session);
    wr32(&p[5], server_tick(s));
    wr32(&p[9], c->sim_tick);
    return p;
}

// The packets of a type and one 32-bit field at bytes 1-4: the value (13), the
// restart with its new session (14) and the ack with its sequence number (18).
static bytes make_type_u32(uint8_t type, uint32_t field)
{
    bytes p(5);
    p[0] = type;
    wr32(&p[1], field);
    return p;
}

static bytes make_restart(const race_client* c)
{
    return make_type_u32(14, c->session);
}

static bytes make_type_only(uint8_t type)
{
    return bytes(1, type);
}

static bytes make_error(const std::string& text)
{
    bytes p(1, 16);
    put_text(&p, text);
    return p;
}

static bytes make_ack(uint32_t seq)
{
    return make_type_u32(18, seq);
}

// The x field of a state record (bytes 0-2, 24 bits) moved by d: onward, or back
// when that would leave the field's range, so the relayed rider stays on the terrain.
static void move_record_x(uint8_t* record, uint32_t d)
{
    uint32_t x = (uint32_t)record[0] | (uint32_t)record[1] << 8 | (uint32_t)record[2] << 16;
    if (d <= 0xFFFFFFu - x) x += d;
    else x = x >= d ? x - d : 0;
    record[0] = (uint8_t)x;
    record[1] = (uint8_t)(x >> 8);
    record[2] = (uint8_t)(x >> 16);
}

// One 47-byte entry of a states packet: slot, ping, tick, record.
static void put_state_entry(bytes* p, uint32_t slot, uint32_t ping, uint32_t tick, const uint8_t* record,
                            uint32_t x_move)
{
    size_t at = p->size();
    p->resize(at + state_entry_size);
    uint8_t* q = &(*p)[at];
    wr16(q + 0, slot);
    wr16(q + 2, ping);
    wr32(q + 4, tick);
    memcpy(q + 8, record, record_size);
    move_record_x(q + 8, x_move);
}

// Whether client o races in c's race and has a record to relay to c.
static bool relays_to(const race_client& o, const race_client* c)
{
    return &o != c && o.has_record && o.phase == ph_race && o.session == c->session;
}

// The latest record of every other racing client of the same race under its
// own slot; how many.
static uint32_t put_other_clients(const race_server* s, const race_client* c, bytes* p)
{
    uint32_t count = 0;
    for (const race_client& o : s->clients) {
        if (!relays_to(o, c)) continue;
        put_state_entry(p, o.slot, 0, o.sim_tick, o.record, 0);
        count++;
    }
    return count;
}

static bytes make_states(const race_server* s, const race_client* c)
{
    bytes p(17);
    p[0] = 11;
    uint32_t now_tick = server_tick(s);
    wr32(&p[1], c->session);
    wr32(&p[5], now_tick);
    wr32(&p[9], c->sim_tick);
    uint32_t count = 0;
    if (c->has_record) {
        // The client's ping as the server sees it: ticks since the server tick the
        // client last said it had, within 16 bits.
        uint32_t ping = now_tick >= c->seen_tick ? now_tick - c->seen_tick : 0;
        if (ping > 0xFFFF) ping = 0xFFFF;
        if (s->opt.hostile_slots) {
            put_state_entry(&p, 160, ping, c->sim_tick, c->record, s->opt.x_shift);
            put_state_entry(&p, 0xFFFF, ping, c->sim_tick, c->record, s->opt.x_shift);
            count += 2;
        }
        for (int k = 0; k < s->opt.riders; k++) {
            put_state_entry(&p, relayed_slots[k], ping, c->sim_tick, c->record, (uint32_t)(k + 1) * s->opt.x_shift);
            count++;
        }
    }
    count += put_other_clients(s, c, &p);
    wr32(&p[13], count);
    return p;
}

static bool spectates(const race_client* c)
{
    return c->start_gate >= (uint32_t)max_slots;
}

// What a spectator gets, as it sends no state of its own: the latest record of
// every other racing client under its own slot, and the remote riders relayed
// from the first of those.
static bytes make_relay_states(const race_server* s, const race_client* c)
{
    bytes p(17);
    p[0] = 11;
    wr32(&p[1], c->session);
    wr32(&p[5], server_tick(s));
    wr32(&p[9], 0);
    uint32_t count = put_other_clients(s, c, &p);
    const race_client* source = nullptr;
    for (const race_client& o : s->clients)
        if (!source && relays_to(o, c)) source = &o;
    for (int k = 0; source && k < s->opt.riders; k++) {
        put_state_entry(&p, relayed_slots[k], 0, source->sim_tick, source->record, (uint32_t)(k + 1) * s->opt.x_shift);
        count++;
    }
    wr32(&p[13], count);
    return p;
}

static uint32_t next_random(race_server* s)
{
    uint32_t x = s->random_state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return s->random_state = x;
}

// A clock packet of the scenario's choosing.
static bytes make_scenario_clock(race_server* s, const race_client* c, const race_server_clock& k)
{
    bytes p(13);
    p[0] = 10;
    wr32(&p[1], c->session);
    uint32_t tick = k.tick_random ? next_random(s) : k.tick_ahead ? server_tick(s) + k.tick : k.tick;
    wr32(&p[5], tick);
    wr32(&p[9], k.echo_random ? next_random(s) : k.echo);
    return p;
}

// The rider info text of relayed rider k: the client's bike and textures (its
// first line), a number and a name of its own.
static std::string relayed_rider_info(const race_client* c, int k)
{
    std::string first = c->rider_info.substr(0, c->rider_info.find('\n'));
    return first + "\n9" + std::to_string(k + 1) + "\nShadow " + std::to_string(k + 1);
}

// ---- reliable channel, outgoing ----------------------------------------------------

static void queue_reliable(race_client* c, uint8_t subtype, const bytes& payload)
{
    out_message m;
    m.seq = c->seq_out++;
    m.packet.resize(6);
    m.packet[0] = 17;
    wr32(&m.packet[1], m.seq);
    m.packet[5] = subtype;
    m.packet.insert(m.packet.end(), payload.begin(), payload.end());
    c->out.push_back(std::move(m));
}

static void queue_text(race_client* c, uint8_t subtype, const std::string& text)
{
    queue_reliable(c, subtype, bytes(text.begin(), text.end()));
}

// Gate times: session, count, then {slot, gate index, tick} per record.
struct gate_record {
    uint32_t slot, index, tick;
};

static void queue_gate_times(race_client* c, const std::vector<gate_record>& records)
{
    bytes payload(8 + 12 * records.size());
    wr32(&payload[0], c->session);
    wr32(&payload[4], (uint32_t)records.size());
    for (size_t i = 0; i < records.size(); i++) {
        wr32(&payload[8 + 12 * i + 0], records[i].slot);
        wr32(&payload[8 + 12 * i + 4], records[i].index);
        wr32(&payload[8 + 12 * i + 8], records[i].tick);
    }
    queue_reliable(c, sub_gates, payload);
}

static bytes with_seq(bytes packet, uint32_t seq)
{
    wr32(&packet[1], seq);
    return packet;
}

// Sends the head of the queue when it has not gone yet or its resend is due.
static void pump_reliable(race_server* s, race_client* c)
{
    if (c->out.empty() || is_silent(s, c)) return;
    if (c->head_sent && s->now - c->head_sent_at < resend_interval) return;
    const out_message& head = c->out.front();
    if (!c->head_sent) {
        if (s->opt.far_sequence) emit(s, c, with_seq(head.packet, head.seq + 0x80000000u));
        if (s->opt.reorder_reliable && c->out.size() >= 2) emit(s, c, c->out[1].packet);
    }
    emit(s, c, head.packet);
    if (s->opt.repeat_reliable) emit(s, c, head.packet);
    c->head_sent = true;
    c->head_sent_at = s->now;
}

static void send_ack(race_server* s, race_client* c, uint32_t seq)
{
    emit(s, c, make_ack(seq));
    if (s->opt.far_sequence) emit(s, c, make_ack(seq + 0x80000000u));
}

// ---- handshake -------------------------------------------------------------------

static void reset_client(race_server* s, race_client* c)
{
    race_client old = std::move(*c);
    *c = race_client();
    c->addr = old.addr;
    c->slot = old.slot;
    c->start_gate = old.start_gate;
    // The cut copies go once to an address, across its hellos.
    memcpy(c->cut_sent, old.cut_sent, sizeof c->cut_sent);
    c->empty_sent = old.empty_sent;
    c->id = first_client_id + s->joins++;
    c->phase = ph_welcome;
    c->fired.assign(s->events.size(), false);
}

static uint32_t free_slot(const race_server* s)
{
    for (uint32_t slot = 0; slot < (uint32_t)max_slots; slot++) {
        bool used = false;
        for (int k = 0; k < s->opt.riders; k++) used |= relayed_slots[k] == slot;
        for (const race_client& c : s->clients) used |= c.slot == slot;
        if (!used) return slot;
    }
    return max_slots;
}

// Sessions whose start tick is kept; the oldest is forgotten beyond this.
constexpr size_t max_sessions_kept = 64;

static void send_race_setup(race_server* s, race_client* c)
{
    auto at = s->start_ticks.find(c->session);
    if (at == s->start_ticks.end()) {
        if (s->start_ticks.size() >= max_sessions_kept) s->start_ticks.erase(s->start_ticks.begin());
        const uint32_t start = server_tick(s) + (uint32_t)std::lround(s->opt.countdown * ticks_per_second);
        at = s->start_ticks.emplace(c->session, start).first;
    }
    c->start_tick = at->second;
    c->phase = ph_setup;
    emit(s, c, make_race_setup(s, c));
}

// The next step of the rider walk after the rider info of slot `last` (160 =
// none yet): the next rider's info in rising slots, else the race start. The
// riders are the relayed ones and every other racing (not spectating) client of
// the same race that has given its client info.
static void walk_riders(race_server* s, race_client* c, uint32_t last)
{
    if (s->opt.hostile_slots) {
        for (uint32_t slot : {160u, 200u, 0xFFFFFFFFu})
            emit(s, c, make_rider_info(c, slot, "hostile\n666\nHostile"));
    }
    const bool none = last == (uint32_t)max_slots;
    uint32_t next = (uint32_t)max_slots;
    std::string text;
    auto consider = [&](uint32_t slot, const std::string& info) {
        if ((none || slot > last) && slot < next) {
            next = slot;
            text = info;
        }
    };
    if (none || last < (uint32_t)max_slots) {
        for (int k = 0; k < s->opt.riders; k++) consider(relayed_slots[k], relayed_rider_info(c, k));
        for (const race_client& o : s->clients)
            if (&o != c && o.info_given && !spectates(&o) && o.session == c->session && o.slot < (uint32_t)max_slots)
                consider(o.slot, o.rider_info);
    }
    if (next < (uint32_t)max_slots) {
        c->phase = ph_riders;
        emit(s, c, make_rider_info(c, next, text));
        return;
    }
    c->phase = ph_start;
    emit(s, c, make_race_start(c));
}

static void begin_restart(race_server* s, race_client* c)
{
    c->session++;
    c->phase = ph_restart;
    c->has_record = false;
    emit(s, c, make_restart(c));
}

static void remove_client(race_server* s, race_client* c)
{
    for (size_t i = 0; i < s->clients.size(); i++) {
        if (&s->clients[i] == c) {
            s->clients.erase(s->clients.begin() + (long)i);
            break;
        }
    }
    s->someone_left = true;
}

// The password proof: the RIPEMD-160 digest of the password followed by the client
// id (4 bytes, little-endian); the packet carries its first four bytes reversed.
static bool proof_matches(const std::string& password, uint32_t id, const uint8_t* proof)
{
    rmd160_state st;
    rmd160_init(&st);
    rmd160_update(&st, password.data(), (uint32_t)password.size());
    uint8_t id_bytes[4];
    wr32(id_bytes, id);
    rmd160_update(&st, id_bytes, 4);
    rmd160_final(&st);
    bool same = proof[0] == st.digest[3] && proof[1] == st.digest[2] && proof[2] == st.digest[1] &&
                proof[3] == st.digest[0];
    memset(&st, 0, sizeof st);
    return same;
}

// ---- reliable channel, incoming ----------------------------------------------------

static bool valid_upload_name(const std::string& name)
{
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Whether uploads can be kept: the folder is there (made when missing) and
// writable. An offer the server cannot keep is denied.
static bool upload_folder_ready(race_server* s)
{
    const std::string& dir = s->opt.upload_dir;
    if (dir.empty()) return false;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        if (mkdir(dir.c_str(), 0755) != 0) {
            log_line(s, "note upload folder %s cannot be made: %s", shown(dir).s, strerror(errno));
            return false;
        }
        log_line(s, "note upload folder %s made", shown(dir).s);
    } else if (!S_ISDIR(st.st_mode)) {
        log_line(s, "note upload folder %s is not a folder", shown(dir).s);
        return false;
    }
    if (access(dir.c_str(), W_OK) != 0) {
        log_line(s, "note upload folder %s not writable: %s", shown(dir).s, strerror(errno));
        return false;
    }
    return true;
}

static void save_upload(race_server* s, race_client* c, const std::string& name)
{
    c->upload_open = false;
    if (!valid_upload_name(name)) {
        log_line(s, "note upload refused: name %s", shown(name).s);
        c->upload.clear();
        return;
    }
    std::string path = s->opt.upload_dir + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    size_t done = 0;
    if (fd >= 0) {
        while (done < c->upload.size()) {
            ssize_t w = write(fd, c->upload.data() + done, c->upload.size() - done);
            if (w <= 0) break;
            done += (size_t)w;
        }
        if (close(fd) != 0) done = 0;
    }
    if (fd >= 0 && done == c->upload.size()) log_line(s, "note upload saved %s %zu bytes", shown(name).s, done);
    else log_line(s, "note upload not saved %s: %s", shown(name).s, strerror(errno));
    c->upload.clear();
}

static bool starts_with(const bytes& m, const char* prefix)
{
    size_t n = strlen(prefix);
    return m.size() >= 1 + n && memcmp(&m[1], prefix, n) == 0;
}

// Hands on one message in order; m is its subtype followed by its payload.
static void deliver(race_server* s, race_client* c, uint32_t seq, const bytes& m)
{
    uint8_t subtype = m[0];
    const uint8_t* payload = m.data() + 1;
    size_t n = m.size() - 1;
    log_line(s, "note deliver seq=%u subtype=%u payload=%s", seq, subtype, shown(payload, n).s);
    if (subtype == sub_rider_info) {
        c->rider_info.assign((const char*)payload, n);
    } else if (subtype == sub_gates) {
        if (n < 12) return;
        uint32_t session = rd32(payload + 0), index = rd32(payload + 4), tick = rd32(payload + 8);
        if (session != c->session) return;
        // The relayed riders pass each gate with the client.
        std::vector<gate_record> records;
        for (int k = 0; k < s->opt.riders; k++) records.push_back({relayed_slots[k], index, tick});
        queue_gate_times(c, records);
        // The other clients of the race learn the client's own gate.
        for (race_client& o : s->clients)
            if (&o != c && o.session == c->session && o.phase == ph_race) queue_gate_times(&o, {{c->slot, index, tick}});
    } else if (subtype == sub_command) {
        if (n == 8 && memcmp(payload, "sendfile", 8) == 0) {
            bool accept = !s->opt.deny_upload && upload_folder_ready(s);
            c->upload_open = accept;
            c->upload.clear();
            queue_text(c, sub_command, accept ? "sendready" : "senddenied");
        } else if (starts_with(m, "sendpart -")) {
            if (c->upload_open) c->upload.insert(c->upload.end(), payload + 10, payload + n);
            else log_line(s, "note part without an accepted offer");
        } else if (starts_with(m, "namefile ")) {
            if (c->upload_open) save_upload(s, c, std::string((const char*)payload + 9, n - 9));
            else log_line(s, "note name without an accepted offer");
        }
    }
}

static void receive_reliable(race_server* s, race_client* c, const uint8_t* d, size_t n)
{
    // Sequence numbers compare as plain unsigned numbers. One too far ahead to be
    // kept is dropped unacknowledged, so that it comes again.
    uint32_t seq = rd32(d + 9);
    if (seq > c->seq_in && seq - c->seq_in >= (uint32_t)ahead_window) {
        log_line(s, "note too far ahead: dropped unacknowledged");
        return;
    }
    double t = race_time(s, c);
    if (s->opt.withhold_acks_until >= 0 && t < s->opt.withhold_acks_until) log_line(s, "note ack withheld");
    else send_ack(s, c, seq);
    bytes m(d + 13, d + n);
    if (seq == c->seq_in) {
        c->seq_in++;
        deliver(s, c, seq, m);
        while (!c->ahead.empty() && c->ahead.begin()->first == c->seq_in) {
            bytes next = std::move(c->ahead.begin()->second);
            c->ahead.erase(c->ahead.begin());
            deliver(s, c, c->seq_in++, next);
        }
    } else if (seq < c->seq_in) {
        log_line(s, "note repeat");
    } else if (c->ahead.count(seq)) {
        log_line(s, "note repeat ahead");
    } else {
        log_line(s, "note kept ahead");
        c->ahead[seq] = std::move(m);
    }
}

// ---- receiving -------------------------------------------------------------------

static race_client* find_client(race_server* s, const sockaddr_in& a)
{
    for (race_client& c : s->clients)
        if (c.addr.sin_addr.s_addr == a.sin_addr.s_addr && c.addr.sin_port == a.sin_port) return &c;
    return nullptr;
}

// What a received packet's log line shows after its length; tick is the server's.
static description describe_received(const uint8_t* d, size_t n, uint32_t tick)
{
    description out;
    out.s[0] = 0;
    char* b = out.s;
    switch (d[0]) {
    case 0: snprintf(b, sizeof out.s, " password=%u hello=%u", rd32(d + 1), rd32(d + 9)); break;
    case 3: describe_text(&out, d + 41, n - 41, " info="); break;
    case 5: case 9: case 14: snprintf(b, sizeof out.s, " session=0x%08x", rd32(d + 9)); break;
    case 7: snprintf(b, sizeof out.s, " session=0x%08x last=%u", rd32(d + 9), rd32(d + 13)); break;
    case 11: {
        // The frame's place: the record's three 24-bit position fields.
        const uint8_t* at = d + 21;
        const auto field24 = [at](int k) { return (uint32_t)at[3 * k] | (uint32_t)at[3 * k + 1] << 8 | (uint32_t)at[3 * k + 2] << 16; };
        snprintf(b, sizeof out.s, " session=0x%08x seen_tick=%u sim_tick=%u tick=%u pos=%u,%u,%u", rd32(d + 9),
                 rd32(d + 13), rd32(d + 17), tick, field24(0), field24(1), field24(2));
        break;
    }
    case 13: snprintf(b, sizeof out.s, " value=%u", rd32(d + 9)); break;
    case 17:
        describe_text(&out, d + 14, n - 14, " seq=%u subtype=%u payload=", rd32(d + 9), d[13]);
        break;
    case 18: snprintf(b, sizeof out.s, " seq=%u", rd32(d + 9)); break;
    }
    return out;
}

static void handle_datagram(race_server* s, const sockaddr_in& from, const uint8_t* d, size_t n)
{
    race_client* c = find_client(s, from);
    const char* state = c ? phase_names[c->phase] : "none";
    if (n == 0) {
        log_line(s, "recv empty type=- len=0 state=%s", state);
        return;
    }
    const packet_kind* k = client_kind(d[0]);
    bool whole = k && n >= (size_t)k->length;
    log_line(s, "recv %s type=%u len=%zu state=%s%s%s", k ? k->name : "unknown", d[0], n, state,
             whole ? describe_received(d, n, server_tick(s)).s : "", k && !whole ? " short" : "");
    if (!whole) return;
    int type = d[0];

    if (type == 0) {
        if (s->opt.full || (!c && (int)s->clients.size() >= max_clients)) {
            emit(s, c, from, make_type_only(1));
            return;
        }
        if (!c) {
            uint32_t slot = s->opt.has_welcome_slot ? s->opt.welcome_slot : free_slot(s);
            s->clients.emplace_back();
            c = &s->clients.back();
            c->addr = from;
            c->slot = slot;
            // Start gates in the order the clients came.
            c->start_gate = s->opt.has_start_gate ? s->opt.start_gate : (uint32_t)(s->clients.size() - 1);
            if (s->opt.spectator_from >= 0 && s->clients.size() > (size_t)s->opt.spectator_from)
                c->start_gate = (uint32_t)max_slots;
        }
        reset_client(s, c);
        emit(s, c, make_welcome(c, s->opt.version));
        return;
    }
    if (!c) {
        if (type == 15) emit(s, nullptr, from, make_type_only(15));
        else log_line(s, "note not a known client");
        return;
    }
    if (rd32(d + 1) != c->slot || rd32(d + 5) != c->id) {
        log_line(s, "note not this client's slot and id");
        return;
    }
    uint32_t session = n >= 13 ? rd32(d + 9) : 0;  // for the packets that carry one there
    client_phase ph = c->phase;

    switch (type) {
    case 3:
        if (ph != ph_welcome && ph != ph_setup) break;
        if (s->opt.has_password && !proof_matches(s->opt.password, c->id, d + 9)) {
            log_line(s, "note wrong password");
            c->phase = ph_refused;
            emit(s, c, make_error("Wrong password"));
        } else if (s->opt.has_error) {
            c->phase = ph_refused;
            emit(s, c, make_error(s->opt.error));
        } else {
            c->rider_info.assign((const char*)d + 41, n - 41);
            if (ph == ph_welcome) c->session = first_session;
            c->info_given = true;
            // The race sets up once every client it waits for is there; then
            // each of them gets its setup (and again for a repeated client info).
            size_t given = 0;
            for (const race_client& o : s->clients) given += o.info_given;
            if (given < (size_t)s->opt.wait_clients) {
                log_line(s, "note waiting for %zu more clients", (size_t)s->opt.wait_clients - given);
                return;
            }
            for (race_client& o : s->clients)
                if (&o != c && o.info_given && o.phase == ph_welcome) send_race_setup(s, &o);
            send_race_setup(s, c);
        }
        return;
    case 5:
    case 7:
    case 9:
    case 11:
        if (ph == ph_restart) {
            emit(s, c, make_restart(c));
            return;
        }
        if (session != c->session) {
            log_line(s, "note another session");
            return;
        }
        if (type == 5 && (ph == ph_setup || ph == ph_riders || ph == ph_start)) {
            walk_riders(s, c, (uint32_t)max_slots);
            return;
        }
        if (type == 7 && (ph == ph_riders || ph == ph_start)) {
            walk_riders(s, c, rd32(d + 13));
            return;
        }
        if (type == 9 && (ph == ph_start || ph == ph_race)) {
            c->phase = ph_race;
            bool first = !c->racing;
            if (first) {
                c->racing = true;
                c->race_t0 = s->now;
                c->next_relay = s->now + relay_interval;
            }
            emit(s, c, make_clock(s, c));
            // The cut scenario also cuts the value packet, which nothing else sends:
            // one whole value packet follows the first clock there.
            if (first && s->opt.cut_packets) emit(s, c, make_type_u32(13, 0x13572468));
            return;
        }
        if (type == 11 && ph == ph_race) {
            uint32_t seen = rd32(d + 13);
            if (seen > c->seen_tick) c->seen_tick = seen;
            c->sim_tick = rd32(d + 17);
            memcpy(c->record, d + 21, record_size);
            c->has_record = true;
            emit(s, c, make_states(s, c));
            return;
        }
        break;
    case 13:
        if (ph != ph_start && ph != ph_race) break;
        begin_restart(s, c);
        return;
    case 14:
        if (ph != ph_restart || session != c->session) break;
        send_race_setup(s, c);
        return;
    case 15:
        emit(s, c, make_type_only(15));
        // A server gone silent has hung: it hears the bye and forgets nobody, so
        // every further bye reaches it too.
        if (!is_silent(s, c)) remove_client(s, c);
        return;
    case 17:
        receive_reliable(s, c, d, n);
        pump_reliable(s, c);
        return;
    case 18:
        if (c->out.empty() || !c->head_sent || c->out.front().seq != rd32(d + 9)) {
            log_line(s, "note no message in flight with that number");
            return;
        }
        {
            bytes acked = std::move(c->out.front().packet);
            c->out.pop_front();
            c->head_sent = false;
            if (s->opt.repeat_reliable) emit(s, c, acked);
        }
        pump_reliable(s, c);
        return;
    }
    log_line(s, "note ignored in this state");
}

// ---- scenario events -------------------------------------------------------------

static void send_from_second_port(race_server* s, race_client* c)
{
    if (s->second_fd < 0) {
        s->second_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (s->second_fd >= 0 && bind(s->second_fd, (const sockaddr*)&a, sizeof a) != 0) {
            close(s->second_fd);
            s->second_fd = -1;
        }
        if (s->second_fd < 0) {
            log_line(s, "note no second socket: %s", strerror(errno));
            return;
        }
    }
    if (is_silent(s, c)) return;
    bytes error = make_error("A stranger's error");
    bytes gone = make_type_only(15);
    send_raw(s, s->second_fd, c->addr, c, error.data(), error.size(), " from=second");
    send_raw(s, s->second_fd, c->addr, c, gone.data(), gone.size(), " from=second");
}

// Fires the events that have fallen due in each client's race; false when the
// client was removed.
static bool run_events(race_server* s, race_client* c)
{
    if (!c->racing) return true;
    double t = race_time(s, c);
    for (size_t i = 0; i < s->events.size(); i++) {
        const timed_event& e = s->events[i];
        if (c->fired[i] || t < e.at) continue;
        c->fired[i] = true;
        switch (e.kind) {
        case ev_chat: queue_text(c, sub_text, e.text); break;
        case ev_command: queue_text(c, sub_command, e.text); break;
        case ev_gates: queue_gate_times(c, {{e.gate.own ? c->slot : e.gate.slot, e.gate.index, e.gate.tick}}); break;
        case ev_restart: begin_restart(s, c); break;
        case ev_second_port: send_from_second_port(s, c); break;
        case ev_clock: emit(s, c, make_scenario_clock(s, c, e.clock)); break;
        case ev_disconnect:
            emit(s, c, make_type_only(15));
            remove_client(s, c);
            return false;
        }
    }
    return true;
}

// ---- the server --------------------------------------------------------------------

race_server* race_server_open(const race_server_options& options, double now)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(options.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, (const sockaddr*)&a, sizeof a) != 0 || getsockname(fd, (sockaddr*)&a, &len) != 0) {
        close(fd);
        return nullptr;
    }
    race_server* s = new race_server;
    s->opt = options;
    s->fd = fd;
    s->port = ntohs(a.sin_port);
    s->t0 = s->now = now;
    for (const race_server_timed_text& t : options.chats) s->events.push_back({ev_chat, t.at, t.text, {}, {}});
    for (const race_server_timed_text& t : options.commands) s->events.push_back({ev_command, t.at, t.text, {}, {}});
    for (const race_server_gate_time& g : options.gate_times) s->events.push_back({ev_gates, g.at, "", g, {}});
    for (const race_server_clock& k : options.clocks) s->events.push_back({ev_clock, k.at, "", {}, k});
    if (options.restart_at >= 0) s->events.push_back({ev_restart, options.restart_at, "", {}, {}});
    if (options.second_port_at >= 0) s->events.push_back({ev_second_port, options.second_port_at, "", {}, {}});
    if (options.disconnect_at >= 0) s->events.push_back({ev_disconnect, options.disconnect_at, "", {}, {}});
    return s;
}

void race_server_close(race_server* server)
{
    if (!server) return;
    close(server->fd);
    if (server->second_fd >= 0) close(server->second_fd);
    delete server;
}

uint16_t race_server_port(const race_server* server)
{
    return server->port;
}

int race_server_socket(const race_server* server)
{
    return server->fd;
}

void race_server_step(race_server* s, double now)
{
    s->now = now;
    for (int i = 0; i < max_per_step; i++) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(s->fd, s->buf, sizeof s->buf, MSG_TRUNC, (sockaddr*)&from, &len);
        if (n < 0) break;
        if (n > (ssize_t)sizeof s->buf) {
            log_line(s, "note datagram of %zd bytes dropped", n);
            continue;
        }
        handle_datagram(s, from, s->buf, (size_t)n);
    }
    for (size_t i = 0; i < s->clients.size();) {
        race_client* c = &s->clients[i];
        if (!run_events(s, c)) continue;
        pump_reliable(s, c);
        if (c->phase == ph_race && spectates(c) && s->now >= c->next_relay) {
            c->next_relay = std::max(c->next_relay + relay_interval, s->now - relay_interval);
            emit(s, c, make_relay_states(s, c));
        }
        i++;
    }
}

int race_server_done(const race_server* server)
{
    return server->someone_left && server->clients.empty();
}

const std::vector<std::string>& race_server_log(const race_server* server)
{
    return server->log;
}

void race_server_log_to(race_server* server, FILE* out)
{
    server->log_out = out;
}

// ---- command line ----------------------------------------------------------------

static const char usage_text[] =
    "usage: race_server [flags]\n"
    "A race server for tests, on 127.0.0.1 only. It prints \"port N\", then one line\n"
    "per packet received and sent, and ends when a client has left and none remains,\n"
    "or when its time limit passes.\n"
    "Times T are seconds after the client's race start (the first clock packet).\n"
    "\n"
    "  --port N               UDP port (default 0: any free port)\n"
    "  --run-for S            time limit in seconds (default 60, at most 600)\n"
    "  --riders N             0, 1 or 2 remote riders (slots 0 and 2): the client's own\n"
    "                         record relayed back with its x field moved. Every other\n"
    "                         client of the race is a rider too: its rider info, states\n"
    "                         and gates go to each client; all start on one tick\n"
    "  --x-shift N            that move, in units of the 24-bit x field (default 65536)\n"
    "  --track NAME           track folder name in the race setup (default ridevazava);\n"
    "                         a name the game lacks is the unknown-track scenario\n"
    "  --hash HEX             track hash, 40 hex digits (default zeros); another track's\n"
    "                         is the wrong-hash scenario\n"
    "  --laps N               race laps (default 3)\n"
    "  --race-ticks N         race time limit in ticks (default 0: laps only)\n"
    "  --countdown S          seconds from the race setup to its race start tick\n"
    "                         (default 3)\n"
    "  --wait-clients N       send no race setup before N clients (spectators too)\n"
    "                         have sent their client info; then all of them get it\n"
    "  --full                 answer every hello with \"server full\"\n"
    "  --version N            protocol version in the welcome (default 6)\n"
    "  --password TEXT        check the password proof; a wrong one gets \"Wrong password\"\n"
    "  --error TEXT           answer the client info with this error text\n"
    "  --restart-at T         restart the race with a new session\n"
    "  --chat T:TEXT          a console text (repeatable)\n"
    "  --command T:TEXT       a server command such as no_arcade (repeatable)\n"
    "  --gate-times T:SLOT:INDEX:TICK\n"
    "                         a gate-time record; SLOT a number or \"own\", INDEX any\n"
    "                         32-bit value such as -2 or 0x7FFFFFFF (repeatable).\n"
    "                         Gate reports are always answered for the remote riders\n"
    "  --upload-dir DIR       accept uploads into DIR, made when missing (without it, or\n"
    "                         when DIR cannot be made or written, uploads are denied)\n"
    "  --deny-upload          deny every upload\n"
    "  --repeat-reliable      send each reliable message twice, and again after its ack\n"
    "  --reorder-reliable     send the second queued reliable message before the first\n"
    "  --far-sequence         also send each reliable message and ack 2^31 numbers ahead\n"
    "  --withhold-acks T      acknowledge no reliable message before T\n"
    "  --disconnect-at T      send \"disconnected\" and forget the client\n"
    "  --silent               send nothing at all (a bye is heard, nobody forgotten)\n"
    "  --silent-from T        send the client nothing from T on (likewise)\n"
    "  --second-port-at T     send an error text and \"disconnected\" from another port\n"
    "  --welcome-slot N       the slot in the welcome (hostile: 160, 200, 0xFFFFFFFF)\n"
    "  --start-gate N         the own start gate (hostile: 161, 0xFFFFFFFF)\n"
    "  --spectator-from N     the N-th client to join (0 = the first) and later ones\n"
    "                         spectate (start gate 160); a spectator gets states 32\n"
    "                         times a second: the other clients' records, and the\n"
    "                         remote riders relayed from the first of them\n"
    "  --clock-at T:TICK:ECHO a clock packet with these fields; TICK a number, +N\n"
    "                         (the server's own tick + N) or \"random\" (tick and\n"
    "                         echo random bytes); ECHO a number (repeatable)\n"
    "  --hostile-slots        rider info for slots 160, 200 and 0xFFFFFFFF before each\n"
    "                         real one, state records for slots 160 and 0xFFFF\n"
    "  --cut-packets          before the first packet of each type, that packet cut at\n"
    "                         every length short of its fixed fields (a states packet\n"
    "                         short of its end), and one empty datagram\n"
    "  --oversize             welcome, clock, states, restart and ack padded to 1500 bytes\n"
    "  --help                 this text\n";

const char* race_server_usage()
{
    return usage_text;
}

static bool parse_u32(const std::string& t, uint32_t* out)
{
    if (t.empty() || t[0] == '-' || t[0] == '+' || t[0] == ' ') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(t.c_str(), &end, 0);
    if (errno || *end || v > 0xFFFFFFFFull) return false;
    *out = (uint32_t)v;
    return true;
}

// A 32-bit value that may also be written negative (-2 is 0xFFFFFFFE).
static bool parse_any32(const std::string& t, uint32_t* out)
{
    if (!t.empty() && t[0] == '-') {
        uint32_t magnitude;
        if (!parse_u32(t.substr(1), &magnitude) || magnitude > 0x80000000u) return false;
        *out = 0u - magnitude;
        return true;
    }
    return parse_u32(t, out);
}

static bool parse_time(const std::string& t, double* out)
{
    if (t.empty()) return false;
    char* end = nullptr;
    double v = strtod(t.c_str(), &end);
    if (*end || !std::isfinite(v) || v < 0) return false;
    *out = v;
    return true;
}

static bool parse_hash(const std::string& t, uint8_t out[20])
{
    if (t.size() != 40) return false;
    for (int i = 0; i < 40; i++) {
        char c = t[(size_t)i];
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0) return false;
        if (i % 2 == 0) out[i / 2] = (uint8_t)(v << 4);
        else out[i / 2] |= (uint8_t)v;
    }
    return true;
}

// "T:TEXT" (the text may hold further colons).
static bool parse_timed_text(const std::string& t, race_server_timed_text* out)
{
    size_t colon = t.find(':');
    if (colon == std::string::npos || !parse_time(t.substr(0, colon), &out->at)) return false;
    out->text = t.substr(colon + 1);
    return true;
}

static bool parse_gate_time(const std::string& t, race_server_gate_time* out)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t colon = t.find(':', from);
        parts.push_back(t.substr(from, colon - from));
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    if (parts.size() != 4 || !parse_time(parts[0], &out->at)) return false;
    out->own = parts[1] == "own";
    out->slot = 0;
    if (!out->own && !parse_u32(parts[1], &out->slot)) return false;
    return parse_any32(parts[2], &out->index) && parse_u32(parts[3], &out->tick);
}

// "T:TICK:ECHO": TICK a number, "+N" or "random"; ECHO a number (ignored
// after "random", whose echo is random too).
static bool parse_clock(const std::string& t, race_server_clock* out)
{
    size_t a = t.find(':');
    size_t b = a == std::string::npos ? a : t.find(':', a + 1);
    if (b == std::string::npos || !parse_time(t.substr(0, a), &out->at)) return false;
    std::string tick = t.substr(a + 1, b - a - 1), echo = t.substr(b + 1);
    if (tick == "random") {
        out->tick_random = out->echo_random = true;
        return true;
    }
    if (!tick.empty() && tick[0] == '+') {
        out->tick_ahead = true;
        tick = tick.substr(1);
    }
    return parse_u32(tick, &out->tick) && parse_u32(echo, &out->echo);
}

int race_server_parse_args(const std::vector<std::string>& args, race_server_options* o, std::string* error)
{
    *o = race_server_options();
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        // Flags without a value.
        struct {
            const char* name;
            bool* flag;
        } switches[] = {
            {"--full", &o->full},
            {"--deny-upload", &o->deny_upload},
            {"--repeat-reliable", &o->repeat_reliable},
            {"--reorder-reliable", &o->reorder_reliable},
            {"--far-sequence", &o->far_sequence},
            {"--silent", &o->silent},
            {"--hostile-slots", &o->hostile_slots},
            {"--cut-packets", &o->cut_packets},
            {"--oversize", &o->oversize},
        };
        bool matched = false;
        for (auto& sw : switches) {
            if (a == sw.name) {
                *sw.flag = true;
                matched = true;
            }
        }
        if (matched) continue;
        if (i + 1 >= args.size()) {
            *error = "unknown flag or missing value: " + a;
            return 0;
        }
        const std::string& v = args[++i];
        uint32_t n = 0;
        bool ok = true;
        if (a == "--port") {
            ok = parse_u32(v, &n) && n <= 65535;
            o->port = (uint16_t)n;
        } else if (a == "--run-for") {
            ok = parse_time(v, &o->run_for) && o->run_for <= 600;
        } else if (a == "--riders") {
            ok = parse_u32(v, &n) && n <= 2;
            o->riders = (int)n;
        }
        else if (a == "--x-shift") ok = parse_u32(v, &o->x_shift) && o->x_shift <= 0xFFFFFF;
        else if (a == "--track") o->track = v;
        else if (a == "--hash") ok = parse_hash(v, o->hash);
        else if (a == "--laps") ok = parse_u32(v, &o->laps);
        else if (a == "--race-ticks") ok = parse_u32(v, &o->time_limit);
        else if (a == "--countdown") ok = parse_time(v, &o->countdown) && o->countdown <= 3600;
        else if (a == "--wait-clients") {
            ok = parse_u32(v, &n) && n <= (uint32_t)max_clients;
            o->wait_clients = (int)n;
        }
        else if (a == "--spectator-from") {
            ok = parse_u32(v, &n) && n < (uint32_t)max_clients;
            o->spectator_from = (int)n;
        } else if (a == "--clock-at") {
            race_server_clock k;
            ok = parse_clock(v, &k);
            o->clocks.push_back(k);
        }
        else if (a == "--version") ok = parse_u32(v, &o->version);
        else if (a == "--password") {
            o->has_password = true;
            o->password = v;
        } else if (a == "--error") {
            o->has_error = true;
            o->error = v;
        }
        else if (a == "--restart-at") ok = parse_time(v, &o->restart_at);
        else if (a == "--disconnect-at") ok = parse_time(v, &o->disconnect_at);
        else if (a == "--second-port-at") ok = parse_time(v, &o->second_port_at);
        else if (a == "--silent-from") ok = parse_time(v, &o->silent_from);
        else if (a == "--withhold-acks") ok = parse_time(v, &o->withhold_acks_until);
        else if (a == "--upload-dir") o->upload_dir = v;
        else if (a == "--welcome-slot") ok = o->has_welcome_slot = parse_u32(v, &o->welcome_slot);
        else if (a == "--start-gate") ok = o->has_start_gate = parse_u32(v, &o->start_gate);
        else if (a == "--chat" || a == "--command") {
            race_server_timed_text t;
            ok = parse_timed_text(v, &t);
            (a == "--chat" ? o->chats : o->commands).push_back(t);
        } else if (a == "--gate-times") {
            race_server_gate_time g;
            ok = parse_gate_time(v, &g);
            o->gate_times.push_back(g);
        } else {
            *error = "unknown flag: " + a;
            return 0;
        }
        if (!ok) {
            *error = "bad value for " + a + ": " + v;
            return 0;
        }
    }
    return 1;
}
