// The race client's dispatch fed a run of server datagrams, each as an
// exact-size copy so that a read past its end is seen. Input: one byte that
// picks the connection state to start from, then datagrams of a 2-byte length
// (low byte first) and that many bytes. The own slot, start gate and rider info
// slot must stay within the tables, the server and start ticks within the
// ticks the client follows, and the queue of messages kept ahead within its
// window.
#include <cstring>
#include <memory>

#include "fuzz/fuzz.h"
#include "net/net.h"
#include "net/packet.h"
#include "net/rider_info.h"
#include "net/sock.h"
#include "shell/race.h"
#include "shell/settings.h"
#include "sim/rider.h"

static rider gate_rider;
static const char* track_names[] = {"ridevazava"};
static const int start_states[] = {net_state_hello, net_state_client_info, net_state_track_ack,
                                   net_state_bike_ack, net_state_ready, net_state_racing,
                                   net_state_restart, net_state_leaving};

// A socket aimed at the discard port of 127.0.0.1, so the acks go somewhere.
static void open_client()
{
    if (net_connection.socket == -1) net_connection.socket = sock_open_udp();
    sock_resolve(&net_server_address, "127.0.0.1:9", 9);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setup();
    grow_array_init(&gate_rider.gate_log, sizeof(int32_t));
    race_session.rider_slots[1] = &gate_rider;
    race_session.slot_kind[1] = slot_kind_robot;
    track_folder_names = track_names;
    opt_track.count = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    net_client_reset();
    // The reset keeps the slot tables and the texts they point at; each input
    // starts without both.
    memset(net_slot_tables, 0, sizeof net_slot_tables);
    net_rider_info_release();
    open_client();
    if (size < 1) return 0;
    net_connection_state = start_states[data[0] % 8];
    if (net_connection_state != net_state_hello) net_connection.own_slot = 3;
    size_t at = 1;
    while (at + 2 <= size) {
        size_t n = (size_t)data[at] | (size_t)data[at + 1] << 8;
        at += 2;
        if (n > size - at) n = size - at;
        std::unique_ptr<uint8_t[]> copy(new uint8_t[n ? n : 1]);
        if (n) memcpy(copy.get(), data + at, n);
        at += n;
        if (net_connection.socket == -1) open_client();
        net_handle_datagram(copy.get(), (int)n);
        if (net_connection.own_slot < 0 || net_connection.own_slot > rider_slot_count)
            fuzz::fail("own slot outside the tables");
        if (net_connection.own_start_gate < 0 || net_connection.own_start_gate > net_spectator_gate)
            fuzz::fail("start gate beyond the grid");
        if (net_last_rider_info_slot < 0 || net_last_rider_info_slot > rider_slot_count)
            fuzz::fail("rider info slot outside the tables");
        if (net_server_tick < 0 || (uint32_t)net_server_tick > net_server_tick_max)
            fuzz::fail("server tick beyond the ticks followed");
        if (net_race_start_tick < 0 || (uint32_t)net_race_start_tick > net_server_tick_max)
            fuzz::fail("race start tick beyond the ticks followed");
        uint32_t kept = 0;
        for (net_reliable_node* q = net_queue_in; q; q = q->next) {
            if (q->sequence < net_seq_in) fuzz::fail("a delivered message kept");
            if (q->sequence - net_seq_in >= net_queue_in_window) fuzz::fail("a message kept beyond the window");
            kept++;
        }
        if (kept >= net_queue_in_window) fuzz::fail("more kept ahead than the window");
    }
    rider_set_gates_passed(&gate_rider, 0);
    return 0;
}
