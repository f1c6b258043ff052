// The multiplayer client: connecting to the race server, the connection
// states from hello to racing, the own rider's state going up and the other
// riders' states coming down into the state history, the stop-and-wait
// reliable channel, the file upload, and simulated lag and loss for testing.
// Runs inside the fixed step; the socket never blocks.
#include "net/net.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/app.h"
#include "game/menu_ids.h"
#include "game/settings.h"
#include "net/packet.h"
#include "net/rider_info.h"
#include "net/server_clock.h"
#include "net/server_command.h"
#include "platform/log.h"
#include "resources/mt.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "sim/gate_log.h"
#include "sim/rider.h"
#include "sim/state.h"
#include "sim/state_history.h"
#include "sim/world.h"
#include "track/track.h"

// Once per fixed step, net_client_tick opens the socket if needed, drains the incoming datagrams
// and then sends what is due. net_handle_datagram moves net_connection_state forward on the
// server's answers, and until the race runs send_state_packet repeats the packet of the current
// state, so a lost datagram costs a delay and not the connection. Text, gate times and commands
// travel instead through two lists ordered by net_seq_out and net_seq_in. Handling a datagram can
// reset the client and close the socket, so code that follows it must test the socket again.
net_services net_hooks;
int32_t net_slot_kind[rider_slot_count];
const char* net_connect_address;
char net_connect_buffer[128];
int32_t net_server_tick;
// The race the client belongs to; 0 means none yet, and then the first race setup is accepted
// whatever its session.
uint32_t net_session;
const char* net_password;
float net_fake_lag;
int net_fake_loss;
int net_no_arcade;

net_address net_server_address;
int net_connection_state = net_state_hello;
uint32_t net_client_id;
int32_t net_race_time_limit, net_race_laps, net_race_start_tick;
uint8_t server_track_hash[20];
const char* server_track_name;
uint32_t net_last_server_tick;
double net_last_send_time;
// Seconds between repeats of a state's packet outside racing; net_client_reset leaves it as it is.
double net_send_interval = 1.0;
int32_t net_gates_reported;
// The highest slot whose rider info has arrived in this race setup; rider_slot_count stands for
// none.
int32_t net_last_rider_info_slot = rider_slot_count;
uint32_t net_seq_out, net_seq_in;
uint32_t net_server_value;
int net_rider_info_changed;
// Packets waiting for acknowledgment, oldest first; only the head is ever on its way.
net_reliable_node* net_queue_out;
// Messages that arrived ahead of net_seq_in, in ascending sequence without duplicates.
net_reliable_node* net_queue_in;
// Oldest first, with net_lag_count entries in use from index 0.
net_lag_entry net_lag_queue[net_lag_queue_size];
int net_lag_count;
int net_leaving_byes;
void (*net_start_session)(const int32_t*, int, int, int, int, int);

char socket_error_text[32];
vfs_file* net_upload_file;
char net_upload_name[512];
int net_upload_ready;
double net_upload_next_time;

// Room of the receive buffer and of a text copied out of a datagram.
constexpr int receive_size = net_datagram_max;
// Seconds between resends of the reliable head, and between upload chunks.
constexpr double resend_interval = 0.5;
constexpr double upload_interval = 0.25;
// At one chunk per upload_interval this gives at most about 1024 bytes a second.
constexpr int upload_chunk = 256;
static const char upload_part_prefix[] = "sendpart -";
// The racing client's judge of the server's clocks; forgotten by every race
// setup and reset.
static net_clock_watch clock_watch;

// ---- sending -------------------------------------------------------------------

// Sends one packet to the server; on success shows ok_message (when given), on
// failure the socket layer's error text. 1 when sent.
static int send_packet(const uint8_t* bytes, int length, const char* ok_message)
{
    if (sock_send_to(net_connection.socket, bytes, length, &net_server_address) < 0) {
        // A failure that leaves no error text is passed over silently; the caller only sees 0.
        if (socket_error_text[0]) console_printf("sendto error (%.100s)", socket_error_text);
        return 0;
    }
    if (ok_message) console_message(ok_message);
    return 1;
}

static void send_bye(const char* ok_message)
{
    // The bye carries the slot and client id, so it has to be sent before net_client_reset clears
    // them.
    uint8_t p[net_bye_bytes];
    send_packet(p, net_build_bye(p, (uint32_t)net_connection.own_slot, net_client_id), ok_message);
}

static void free_list(net_reliable_node** list)
{
    // Leaves the list head null, so freeing an already empty list does nothing.
    while (*list) {
        net_reliable_node* n = *list;
        *list = n->next;
        free(n->bytes);
        free(n);
    }
}

static net_reliable_node* new_node(uint32_t sequence, const uint8_t* bytes, int length)
{
    net_reliable_node* n = (net_reliable_node*)xmalloc(sizeof *n);
    // A send time of 0 makes the node due as soon as it becomes the head of the outgoing list.
    n->send_at = 0;
    n->next = nullptr;
    n->sequence = sequence;
    n->length = length;
    // The node owns a copy, since callers pass stack or receive buffers; one byte is taken even
    // for an empty message, so that a zero-size allocation is never asked for.
    n->bytes = (uint8_t*)xmalloc(length > 0 ? (size_t)length : 1);
    if (length > 0) memcpy(n->bytes, bytes, (size_t)length);
    return n;
}

void net_queue_reliable(uint8_t subtype, const void* payload, int length)
{
    if (net_connection.socket == -1) {
        console_message("Not connected to server");
        return;
    }
    // The whole packet is built now, with the current slot, client id and sequence, so each resend
    // carries identical bytes. Nothing is sent here; net_client_tick does that when the node
    // reaches the head.
    uint8_t p[net_reliable_header + net_reliable_payload_max];
    const int n = net_build_reliable(p, (uint32_t)net_connection.own_slot, net_client_id, net_seq_out, subtype, payload,
                                     length);
    // The number advances only after the packet was built with it, so the node's sequence equals
    // the one in its bytes, and the server's acknowledgment can be matched to it.
    net_reliable_node* node = new_node(net_seq_out++, p, n);
    // Following the link fields rather than the nodes lets an empty list and a filled one be
    // appended to in the same way.
    net_reliable_node** tail = &net_queue_out;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
}

int net_send_restart_request()
{
    // The request goes out once, outside the reliable list, so a lost one is not repeated.
    if (net_connection.socket == -1) return 0;
    uint8_t p[net_short_packet_bytes];
    return send_packet(p, net_build_short(p, net_restart_request, (uint32_t)net_connection.own_slot, net_client_id, 1),
                       "Requesting restart\n");
}

// ---- reset and leaving ---------------------------------------------------------

void net_client_reset()
{
    // The socket must be closed before the record holding its handle is overwritten.
    if (net_connection.socket != -1) sock_close(net_connection.socket);
    net_connection = net_connection_t{};
    // Without an address net_client_tick does nothing, so the client stays offline until a new one
    // is set.
    net_connect_address = nullptr;
    net_client_id = 0;
    net_server_tick = 0;
    net_last_server_tick = 0;
    net_clock_watch_reset(&clock_watch);
    net_gates_reported = 0;
    net_connection_state = net_state_hello;
    net_seq_in = net_seq_out = 0;
    net_session = 0;
    net_race_time_limit = net_race_laps = net_race_start_tick = 0;
    net_last_send_time = 0;
    net_rider_info_changed = 0;
    net_no_arcade = 0;
    // Both lists belong to the connection that ends: their packets carry its client id and its
    // numbering, which restarts at 0.
    free_list(&net_queue_out);
    free_list(&net_queue_in);
    net_lag_count = 0;
    net_leaving_byes = 0;
}

void net_leave()
{
    // The bye comes first because the reset closes the socket and forgets the client id.
    if (net_connection.socket != -1) send_bye("Disconnecting\n");
    net_client_reset();
}

// ---- receiving -----------------------------------------------------------------

// A text field of a datagram as a zero-terminated copy.
static void copy_text(char* out, const uint8_t* text, int length)
{
    // The length is held to 0..receive_size, so the output needs receive_size + 1 bytes, which is
    // how the callers size their buffers.
    if (length < 0) length = 0;
    if (length > receive_size) length = receive_size;
    if (length > 0) memcpy(out, text, (size_t)length);
    out[length] = 0;
}

static int find_track_folder(const char* name)
{
    // The match is exact and minds case. The list and opt_track.count run in parallel, so the
    // index found is also the Track entry.
    if (!track_folder_names) return -1;
    for (int i = 0; i < opt_track.count; i++)
        if (track_folder_names[i] && strcmp(track_folder_names[i], name) == 0) return i;
    return -1;
}

static void set_own_ping(uint32_t echo)
{
    // The echo is an own tick that the server returns, so the ping is in ticks: an echo of 988 at
    // sim_tick 1000 gives 12. An echo of 0 means there is nothing to measure, and the slot test
    // keeps a client without a slot out of the table.
    if (echo != 0 && net_connection.own_slot < rider_slot_count)
        net_slot_tables[net_connection.own_slot].ping = (int32_t)((uint32_t)sim_tick - echo);
}

// What becomes of a server tick (net_clock_*) and the tick followed from it
// (follow): beyond the range that leaves the tick counters room to run for
// hours it is ignored, else the watch judges it against the server's clock
// line (net/server_clock.h).
static int judge_server_tick(uint32_t server_tick, uint32_t* follow)
{
    // One line a second at most, however many such clocks come.
    static double next_log_time;
    // The watch works on real time rather than on sim_tick, which clock_step itself moves.
    const int64_t now_ms = vorl_time_ms();
    const char* why = nullptr;
    // A tick out of range keeps this verdict without reaching the watch, so it cannot disturb the
    // clock line.
    int verdict = net_clock_ignored;
    if (server_tick > net_server_tick_max) {
        why = "beyond the ticks followed";
    } else {
        verdict = net_clock_judge(&clock_watch, server_tick, now_ms, follow);
        // The line may lie a little ahead of the clock: the tick still stays
        // within the ticks followed.
        if (*follow > net_server_tick_max) *follow = net_server_tick_max;
        if (verdict == net_clock_ignored) why = "off the server's clock";
    }
    if (!why) return verdict;
    // The second test covers app.total_time having gone back: with next_log_time at 51 and the
    // time now 3, 3 is below 50 and the line is logged, where the first test alone would stay
    // silent until 51.
    if (app.total_time >= next_log_time || app.total_time < next_log_time - 1) {
        next_log_time = app.total_time + 1;
        vorl_log("Ignoring server clock %u: %s (expected about %lld)\n", server_tick, why,
                 (long long)(clock_watch.has_line ? net_clock_expected(&clock_watch, now_ms) : net_server_tick));
    }
    return verdict;
}

static void clock_step(uint32_t server_tick)
{
    // An ignored clock ends the call before anything moves, so it cannot start the race either.
    uint32_t follow = server_tick;
    const int verdict = judge_server_tick(server_tick, &follow);
    if (verdict == net_clock_ignored) return;
    // The first clock since the race setup sets the simulation's tick outright, as there is no
    // earlier server tick to run on from.
    if (net_last_server_tick == 0) sim_tick = (int)follow;
    // A new line may lie below the last tick: the server's clock went back.
    if (verdict == net_clock_new_line || net_last_server_tick < follow) {
        // Both counters take the new tick, but only net_server_tick is then advanced locally by
        // net_client_tick; this one stays at what was last followed and goes up with the own
        // state.
        net_last_server_tick = follow;
        net_server_tick = (int32_t)follow;
    }
    // Far behind the server (the process was stopped, the machine stalled), the
    // race goes on at the server's tick: catching up a frame at a time would
    // take minutes, with every state sent that late.
    if (net_connection_state == net_state_racing && (int64_t)net_server_tick - sim_tick > net_clock_step_behind) {
        vorl_log("Stepping from tick %d to the server's %d\n", sim_tick, net_server_tick);
        sim_tick = net_server_tick;
    }
    // What follows runs once per race, on the step from ready to racing.
    if (net_connection_state == net_state_racing) return;
    if (net_race_time_limit <= 0) {
        console_printf("%d laps", net_race_laps);
    } else {
        // Ticks become minutes rounded to the nearest: a limit that comes to 9.6 minutes is shown
        // as 10.
        const int minutes = (int)(net_race_time_limit * sim_dt / 60 + 0.5);
        if (net_race_laps > 0)
            console_printf("%d minutes + %d laps", minutes, net_race_laps);
        else
            console_printf("%d minutes", minutes);
    }
    net_connection_state = net_state_racing;
}

static void apply_states(const net_server_packet& p)
{
    for (uint32_t k = 0; k < p.record_count; k++) {
        net_state_record r;
        if (!net_state_record_at(&p, k, &r)) {
            // Records before the short one stay applied, but the packet's server tick is not used.
            console_message("State packet too small");
            return;
        }
        const int slot = r.slot;
        // A state's tick is a server tick: beyond the followed range it is not
        // taken, so the per-slot ticks stay comparable with sim_tick.
        if (slot < rider_slot_count && race_session.slot_kind[slot] == slot_kind_remote &&
            race_session.rider_slots[slot] && r.tick <= net_server_tick_max &&
            r.tick > (uint32_t)net_slot_tables[slot].last_state_tick) {
            net_slot_table& t = net_slot_tables[slot];
            // A spectator's client only records the states in the history and leaves the riders
            // where they are.
            if (net_connection.own_start_gate < net_spectator_gate) {
                rider* remote = race_session.rider_slots[slot];
                // The first state, and one too far from the last to have been
                // ridden, put the rider there at rest: a velocity from its
                // place before (the grid, the far side of a stall) would carry
                // it on through whoever stands in the way.
                const int ticks = (int)(r.tick - (uint32_t)t.last_state_tick);
                const bool placed = t.last_state_tick == 0 || state_record_jumps(remote, r.state.bytes, ticks);
                // A placed rider is set down at the state; otherwise the number of ticks since the
                // last state goes along with the new one.
                if (placed) state_record_place(remote, r.state.bytes, 5);
                else state_record_apply(remote, r.state.bytes, 5, ticks);
                // The flag is sticky: once a rider has been placed it stays 1 until race_setup
                // clears the tables.
                t.placed = placed || t.placed ? 1 : 0;
            }
            t.ping = r.ping;
            // Kept for spectators too, so a repeated or late state fails the tick test above and
            // enters the history only once.
            t.last_state_tick = (int32_t)r.tick;
            state_history_append(slot, (int32_t)r.tick, r.state.bytes);
        }
        set_own_ping(p.echo);
    }
    // Runs even when no record was taken, so a states packet can start the race just as a clock
    // packet can.
    clock_step(p.server_tick);
}

// Hands one in-order reliable message of the server to its handler.
static void handle_reliable(const net_server_packet& p)
{
    // Shared by all calls: the text lasts only until the next message is copied in.
    static char text[receive_size + 1];
    switch (p.subtype) {
    case net_sub_text:
        copy_text(text, p.tail, p.tail_length);
        console_message(text);
        break;
    case net_sub_gate_times: net_apply_gate_times(p.message, p.message_length); break;
    case net_sub_command:
        copy_text(text, p.tail, p.tail_length);
        net_run_server_command(text);
        break;
    default: break;
    }
}

static void receive_reliable(const net_server_packet& p, const uint8_t* data, int length)
{
    uint8_t ack[net_short_packet_bytes];
    // With net_seq_in at 5, message 5 is handled at once, 6 or 7 is kept until the gap closes, and
    // 4 is only acknowledged again.
    const uint32_t s = p.sequence;
    // Within the window, or a repeat: acknowledged. Far ahead: dropped unacknowledged.
    if (s > net_seq_in && s - net_seq_in >= net_queue_in_window) return;
    // Old numbers are acknowledged as well, because a repeat may mean that the earlier
    // acknowledgment was lost and the server is still waiting.
    send_packet(ack, net_build_short(ack, net_ack, (uint32_t)net_connection.own_slot, net_client_id, s), nullptr);
    if (s < net_seq_in) return;
    if (s > net_seq_in) {
        // Finds the first kept message not below s, so inserting there keeps the list in ascending
        // order.
        net_reliable_node** at = &net_queue_in;
        while (*at && (*at)->sequence < s) at = &(*at)->next;
        if (*at && (*at)->sequence == s) return;  // already kept
        // The bytes must be copied: the caller's receive buffer is reused for the next datagram.
        net_reliable_node* n = new_node(s, data, length);
        n->next = *at;
        *at = n;
        return;
    }
    // Counted before the handler runs, so that if the handler resets the client the numbering
    // stays at 0.
    net_seq_in++;
    handle_reliable(p);
    // Hands over the kept messages that now follow without a gap: with 6, 7 and 9 kept, handling 5
    // releases 6 and 7, and 9 stays.
    while (net_queue_in && net_queue_in->sequence <= net_seq_in) {
        net_reliable_node* n = net_queue_in;
        // Unlinked before its handler runs, so a reset inside the handler cannot free this node a
        // second time.
        net_queue_in = n->next;
        if (n->sequence == net_seq_in) {
            net_seq_in++;
            net_server_packet q;
            // A kept message that cannot be read still uses up its number, so those behind it are
            // not held back.
            if (net_read_server_packet(n->bytes, n->length, &q)) handle_reliable(q);
        }
        free(n->bytes);
        free(n);
    }
}

static void race_setup(const net_server_packet& p)
{
    static char name[receive_size + 1];
    copy_text(name, p.tail, p.tail_length);
    net_session = p.session;
    net_race_time_limit = (int32_t)p.time_limit;
    net_race_laps = (int32_t)p.laps;
    // A start beyond the ticks the clock follows is as good as never.
    net_race_start_tick = (int32_t)(p.start_tick < net_server_tick_max ? p.start_tick : net_server_tick_max);
    // Kept for race_start, which compares it with the hash of the client's own track.
    memcpy(server_track_hash, p.track_hash, sizeof server_track_hash);
    // Texts carry no zero: a name holding one is no folder's name.
    const bool has_zero = p.tail_length > 0 && memchr(p.tail, 0, (size_t)p.tail_length) != nullptr;
    // The comparison stops at the first zero, so without this test a name with further bytes
    // behind a zero would match the folder named by its front part.
    const int found = has_zero ? -1 : find_track_folder(name);
    if (found < 0) {
        console_printf("Can't find track '%.150s'\n", name);
        net_connection_state = net_state_leaving;
        return;
    }
    // Points into the folder list, not at the local buffer, which the next setup overwrites.
    server_track_name = track_folder_names[found];
    net_connection_state = net_state_track_ack;
    // A last send time of 0 makes the new state's packet due at the next tick instead of after the
    // rest of the interval.
    net_last_send_time = 0;
    // With every last_state_tick back at 0, the first state of each rider in the new race is
    // accepted and places the rider.
    memset(net_slot_tables, 0, sizeof net_slot_tables);
    memset(net_slot_kind, 0, sizeof net_slot_kind);
    // The client counts as a spectator until race_start brings its gate.
    net_connection.own_start_gate = net_spectator_gate;
    net_last_rider_info_slot = rider_slot_count;
    // Zero stops the local count in net_client_tick and lets the first clock of the new race set
    // sim_tick.
    net_server_tick = 0;
    net_last_server_tick = 0;
    net_clock_watch_reset(&clock_watch);
    net_gates_reported = 0;
    // The recorded states carry the previous race's ticks and would mix with the new ones.
    state_history_reset();
    // The tables no longer point into the previous race's texts.
    net_rider_info_release();
}

static void race_start(const net_server_packet& p)
{
    static char text[receive_size + 1];
    copy_text(text, p.tail, p.tail_length);
    // The other slots were filled as their rider info came in; with the own slot the lineup for
    // the session start is complete.
    net_slot_kind[net_connection.own_slot] = lineup_human;
    net_parse_rider_info(net_connection.own_slot, text);
    // A gate beyond the grid is no place on it: such a player watches.
    net_connection.own_start_gate =
        p.start_gate < (uint32_t)net_spectator_gate ? (int32_t)p.start_gate : net_spectator_gate;
    if (net_start_session)
        net_start_session(net_slot_kind, 0, opt_record.index, net_race_time_limit, net_race_laps, 0);
    // From here clocks and states are accepted; the ready packet is repeated until a clock starts
    // the race.
    net_connection_state = net_state_ready;
    net_last_send_time = 0;
    // A mismatch overrides the ready state just set, so the client says goodbye instead of racing
    // on a different track.
    if (memcmp(track_hash, server_track_hash, sizeof server_track_hash) != 0) {
        console_printf("Client track modified - does not match server's track (%.100s)\n",
                       server_track_name ? server_track_name : "");
        net_connection_state = net_state_leaving;
    }
}

void net_handle_datagram(const uint8_t* data, int length)
{
    net_leaving_byes = 0;  // the server is heard
    net_server_packet p;
    if (length > net_datagram_max) length = net_datagram_max;
    if (!net_read_server_packet(data, length, &p)) return;
    // Most messages count only in the states that expect them, which is what makes repeated and
    // late datagrams harmless to the order of the handshake.
    const int st = net_connection_state;
    const bool own = net_connection.own_slot != rider_slot_count;
    // Both states are included, so a race start is accepted even when no other rider's info came
    // before it.
    const bool setting_up = st == net_state_track_ack || st == net_state_bike_ack;
    const bool racing = st == net_state_ready || st == net_state_racing;
    switch (p.type) {
    case net_server_full: console_message("Server is full\n"); break;
    case net_welcome:
        // Only the first welcome counts; a repeat must not change the slot or id in the middle of
        // a connection.
        if (st != net_state_hello) break;
        // A slot beyond the tables has no place in them, and 160 means none:
        // nothing could follow, so the client leaves.
        if (p.own_slot >= (uint32_t)rider_slot_count) {
            console_printf("Server gave no usable slot (%u)\n", p.own_slot);
            // The id is stored before leaving so that the bye carries it.
            net_client_id = p.client_id;
            net_leave();
            break;
        }
        net_connection.own_slot = (int32_t)p.own_slot;
        net_client_id = p.client_id;
        if (p.version == net_protocol_version) {
            net_connection_state = net_state_client_info;
        } else {
            console_message("Server version does not match client version\n");
            net_connection_state = net_state_leaving;
        }
        net_last_send_time = 0;
        break;
    case net_race_setup:
        // After a restart net_session already holds the new number, so a late setup of the race
        // before is refused.
        if (own && (st == net_state_client_info || st == net_state_restart) &&
            (net_session == 0 || net_session == p.session))
            race_setup(p);
        break;
    case net_rider_info:
        // Rider info is taken in ascending slot order: after slot 3, a repeated 3 is dropped and 5
        // is accepted. The acknowledgment names the last slot taken and is repeated until the
        // server moves on.
        if (own && setting_up && p.session == net_session && p.slot < (uint32_t)rider_slot_count &&
            (net_last_rider_info_slot == rider_slot_count || p.slot > (uint32_t)net_last_rider_info_slot)) {
            static char text[receive_size + 1];
            copy_text(text, p.tail, p.tail_length);
            net_parse_rider_info((int)p.slot, text);
            net_slot_kind[p.slot] = lineup_remote;
            net_last_rider_info_slot = (int32_t)p.slot;
            net_connection_state = net_state_bike_ack;
            net_last_send_time = 0;
        }
        break;
    case net_race_start:
        if (own && setting_up && p.session == net_session) race_start(p);
        break;
    case net_clock:
        if (own && racing && p.session == net_session) {
            set_own_ping(p.echo);
            clock_step(p.server_tick);
        }
        break;
    case net_states:
        if (own && racing && p.session == net_session) apply_states(p);
        break;
    case net_value:
        if (own && racing) net_server_value = p.value;
        break;
    case net_restart:
        // Only a higher session restarts, so a repeat of the same message has no effect.
        if (own && racing && p.session > net_session) {
            net_session = p.session;
            net_connection_state = net_state_restart;
        }
        break;
    case net_disconnected:
        console_message("Disconnected\n");
        // The server has already ended the connection, so no bye is sent.
        net_client_reset();
        break;
    case net_error: {
        static char text[receive_size + 1];
        copy_text(text, p.tail, p.tail_length);
        console_message(text);
        net_connection_state = net_state_leaving;
        net_last_send_time = 0;
        break;
    }
    // The raw bytes go along because a message that is ahead of its turn is stored whole and read
    // again later.
    case net_reliable: receive_reliable(p, data, length); break;
    case net_ack:
        // Only the head can be acknowledged, and a repeated acknowledgment no longer matches. The
        // next node can then go out in the same tick, since net_client_tick receives before it
        // sends.
        if (net_queue_out && net_queue_out->sequence == p.sequence) {
            net_reliable_node* n = net_queue_out;
            net_queue_out = n->next;
            free(n->bytes);
            free(n);
        }
        break;
    default: break;
    }
}

static bool same_address(const net_address& a, const net_address& b)
{
    return a.address.sin_family == b.address.sin_family && a.address.sin_port == b.address.sin_port &&
           a.address.sin_addr.s_addr == b.address.sin_addr.s_addr;
}

// The next datagram through the simulated lag and loss; its length, or -1.
static int receive_faked(uint8_t* buffer, net_address* from)
{
    // Takes in what the socket holds until the queue is full; the rest waits in the socket.
    while (net_lag_count < net_lag_queue_size) {
        // The datagram is written straight into the first unused entry, and the count grows only
        // when it is kept, so a dropped one is simply overwritten.
        net_lag_entry& e = net_lag_queue[net_lag_count];
        const int n = sock_receive_from(net_connection.socket, e.data, (int)sizeof e.data, &e.sender);
        if (n < 0) break;
        // Dropped with probability loss / 100: every one at 100.
        if ((int64_t)rand15() * 100 < (int64_t)net_fake_loss * 32768) continue;
        e.length = n;
        e.arrival = app.total_time;
        net_lag_count++;
    }
    // Every entry has the same lag, so the head is due first and the order is kept. The test is
    // strict: with loss but no lag, a datagram waits until app.total_time has moved past its
    // arrival.
    if (net_lag_count == 0 || !(app.total_time > net_lag_queue[0].arrival + net_fake_lag)) return -1;
    const net_lag_entry& e = net_lag_queue[0];
    const int n = e.length < net_datagram_max ? e.length : net_datagram_max;
    // Copied out before the move below overwrites entry 0.
    memcpy(buffer, e.data, (size_t)n);
    *from = e.sender;
    // Lowered first, so that exactly the remaining entries are moved down.
    net_lag_count--;
    memmove(&net_lag_queue[0], &net_lag_queue[1], sizeof(net_lag_entry) * (size_t)net_lag_count);
    return n;
}

int net_receive_packets()
{
    static uint8_t buffer[receive_size];
    // The result tells the caller whether the connection survived: 0 when the socket is drained or
    // failed, 1 when it is closed, which handling a datagram can bring about.
    while (net_connection.socket != -1) {
        net_address from;
        memset(&from, 0, sizeof from);
        const int n = (net_fake_lag != 0 || net_fake_loss != 0)
                          ? receive_faked(buffer, &from)
                          : sock_receive_from(net_connection.socket, buffer, receive_size, &from);
        if (n < 0) {
            if (socket_error_text[0]) console_message(socket_error_text);
            return 0;
        }
        // Datagrams from any other address or port are skipped before they can touch the
        // connection's state.
        if (!same_address(from, net_server_address)) continue;
        net_handle_datagram(buffer, n);
    }
    return 1;
}

// ---- the step ------------------------------------------------------------------

static void send_hello()
{
    uint8_t p[net_short_packet_bytes];
    // Only whether a password is set is told here; the proof of it follows with the client info,
    // once the welcome has brought the client id it is computed with.
    send_packet(p, net_build_hello(p, net_password != nullptr), "Contacting server\n");
}

static void send_state_packet()
{
    uint8_t p[1024];
    const uint32_t slot = (uint32_t)net_connection.own_slot;
    switch (net_connection_state) {
    case net_state_hello: send_hello(); break;
    case net_state_client_info: {
        char text[net_rider_info_packet_capacity];
        const int n = net_format_rider_info(text, (int)sizeof text);
        const uint32_t proof = net_password_proof(net_password, net_client_id);
        send_packet(p, net_build_client_info(p, slot, net_client_id, proof, text, n), "Sending client info\n");
        // The info just sent is current, so the change need not be sent again over the reliable
        // channel.
        net_rider_info_changed = 0;
        break;
    }
    case net_state_track_ack:
        send_packet(p, net_build_short(p, net_track_ack, slot, net_client_id, net_session),
                    "Sending track acknowledgment\n");
        break;
    case net_state_bike_ack: {
        char message[64];
        snprintf(message, sizeof message, "Sending bike acknowledgment %d\n", net_last_rider_info_slot);
        send_packet(p, net_build_bike_ack(p, slot, net_client_id, net_session, (uint32_t)net_last_rider_info_slot),
                    message);
        break;
    }
    case net_state_ready: send_packet(p, net_build_short(p, net_ready, slot, net_client_id, net_session), nullptr); break;
    case net_state_restart:
        send_packet(p, net_build_short(p, net_restart_ack, slot, net_client_id, net_session), "Sending restart\n");
        break;
    case net_state_leaving:
        // A server that stays silent through three byes is gone: leave as if
        // it had said so.
        if (net_leaving_byes >= net_leaving_byes_max) {
            console_message("Disconnected\n");
            net_client_reset();
            return;
        }
        // Datagrams from the server set the count back to 0, so only byes met with silence add up.
        net_leaving_byes++;
        send_bye("Disconnecting\n");
        break;
    default: break;
    }
}

static void racing_step()
{
    const bool has_slot = net_connection.own_slot < rider_slot_count;
    rider* own = has_slot ? race_session.rider_slots[net_connection.own_slot] : nullptr;
    if (has_slot && net_connection.own_start_gate < net_spectator_gate && own) {
        const int g = rider_gates_passed(own);
        if (g != net_gates_reported) {
            // Remembered before queuing, so each change is reported once; the reliable channel
            // takes care of the delivery.
            net_gates_reported = g;
            uint8_t report[net_gate_report_bytes];
            // The count is one above the index of the last gate: a count of 4 reports gate 3 and
            // its tick.
            net_build_gate_report(report, net_session, g - 1, rider_get_gate_tick(own, g - 1));
            net_queue_reliable(net_sub_gate_times, report, (int)sizeof report);
        }
        // Sent at every fourth tick (0, 4, 8 and so on) outside the reliable channel, as a lost
        // state is soon replaced by a newer one.
        if ((sim_tick & 3) == 0) {
            uint8_t record[state_record_bytes];
            state_record_encode(own, record);
            uint8_t p[net_state_up_bytes];
            send_packet(p,
                        net_build_state_up(p, (uint32_t)net_connection.own_slot, net_client_id, net_session,
                                           net_last_server_tick, (uint32_t)sim_tick, record),
                        nullptr);
        }
    }
    // Without a hook sending is allowed. While the hook refuses, the flag stays set and the change
    // is tried again at the next tick.
    if (net_rider_info_changed && (!net_hooks.rider_info_may_be_sent || net_hooks.rider_info_may_be_sent())) {
        char text[net_rider_info_reliable_capacity];
        const int n = net_format_rider_info(text, (int)sizeof text);
        net_queue_reliable(net_sub_rider_info, text, n);
        net_rider_info_changed = 0;
    }
}

int net_slot_heard_recently(int slot)
{
    // The 64-bit difference cannot overflow, and a state ahead of sim_tick gives a negative age,
    // which counts as recent.
    const int64_t age = (int64_t)sim_tick - net_slot_tables[slot].last_state_tick;
    return (double)age * sim_dt < 1.0 ? 1 : 0;
}

void net_client_tick()
{
    if (!net_connect_address) return;
    if (net_connection.socket == -1) {
        if (!net_fixed_files_ok) {
            console_message("Fixed file mismatch\n");
            // Dropping the address ends the attempt; otherwise the same failure would be reported
            // at every tick.
            net_connect_address = nullptr;
            return;
        }
        if (!sock_resolve(&net_server_address, net_connect_address, net_default_port)) {
            console_message("Can't resolve address\n");
            net_connect_address = nullptr;
            return;
        }
        net_connection.socket = sock_open_udp();
        if (net_connection.socket == -1) {
            console_message("Can't create socket\n");
            net_connect_address = nullptr;
            return;
        }
        net_connection_state = net_state_hello;
        // The hello goes out right away, so its first repeat is due a full interval from now.
        net_last_send_time = app.total_time;
        send_hello();
    }
    // Between the server's clocks its tick is counted on locally. Zero means no clock yet and must
    // stay zero, and the upper bound prevents overflow.
    if (net_server_tick > 0 && net_server_tick < INT32_MAX) net_server_tick++;
    // The own rider's states go into the same history as the others', one per tick, but only when
    // the client has a gate and a rider.
    if (net_connection.own_start_gate < net_spectator_gate && net_connection.own_slot < rider_slot_count &&
        race_session.rider_slots[net_connection.own_slot]) {
        uint8_t record[state_record_bytes];
        state_record_encode(race_session.rider_slots[net_connection.own_slot], record);
        state_history_append(net_connection.own_slot, sim_tick, record);
    }
    // The connection is gone, so nothing below may send on it.
    if (net_receive_packets()) return;

    if (net_upload_ready && app.total_time >= net_upload_next_time && net_upload_file) {
        net_upload_next_time = app.total_time + upload_interval;
        uint8_t chunk[sizeof upload_part_prefix - 1 + upload_chunk];
        memcpy(chunk, upload_part_prefix, sizeof upload_part_prefix - 1);
        // The data is read in directly behind the prefix, whose closing zero is left out.
        const int n = vfs_read(net_upload_file, chunk + sizeof upload_part_prefix - 1, upload_chunk);
        if (n > 0) {
            net_queue_reliable(net_sub_command, chunk, (int)(sizeof upload_part_prefix - 1) + n);
        } else {
            vfs_close(net_upload_file);
            net_upload_file = nullptr;
            // At the end of the file the stored text goes out as a command; the channel keeps
            // order, so it arrives behind all the parts.
            net_queue_reliable(net_sub_command, net_upload_name, (int)strlen(net_upload_name));
        }
    }

    // The same head is sent every half second until its acknowledgment removes it; the nodes
    // behind it wait.
    if (net_queue_out && net_queue_out->send_at < app.total_time) {
        net_queue_out->send_at = app.total_time + resend_interval;
        send_packet(net_queue_out->bytes, net_queue_out->length, nullptr);
    }

    if (net_connection_state == net_state_racing) {
        // Racing runs at every tick and does its own pacing, whereas the other states send one
        // packet per interval.
        racing_step();
    } else if (app.total_time >= net_last_send_time + net_send_interval) {
        net_last_send_time = app.total_time;
        send_state_packet();
    }
}
