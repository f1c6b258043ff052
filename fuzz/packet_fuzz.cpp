// The race server's datagrams as the client reads them: the fixed fields, the
// states packet's records, and the reliable channel's gate times, commands and
// rider info texts. What a packet points at must lie within the bytes taken,
// and a states packet can never yield more records than fit.
#include <cstring>
#include <string>

#include "fuzz/fuzz.h"
#include "net/net.h"
#include "net/packet.h"
#include "net/rider_info.h"
#include "net/server_command.h"
#include "shell/race.h"
#include "sim/rider.h"

static rider gate_rider;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setup();
    grow_array_init(&gate_rider.gate_log, sizeof(int32_t));
    race_session.rider_slots[1] = &gate_rider;
    net_connection.own_slot = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int length = size > 4096 ? 4096 : (int)size;
    net_server_packet p;
    if (!net_read_server_packet(data, length, &p)) return 0;
    const int taken = length < net_datagram_max ? length : net_datagram_max;
    if (p.tail < data || p.tail + p.tail_length > data + taken || p.tail_length < 0)
        fuzz::fail("the packet's tail lies outside the datagram");
    if (p.type == net_states) {
        net_state_record records[net_states_max_records];
        int n;
        const int all = net_read_states(&p, records, &n);
        if (n < 0 || n > net_states_max_records || (int64_t)n * net_state_record_bytes > p.tail_length)
            fuzz::fail("more state records than the datagram holds");
        if (all && n != (int64_t)p.record_count) fuzz::fail("a complete read of the wrong count");
    }
    if (p.type == net_reliable) {
        if (p.message + p.message_length > data + taken) fuzz::fail("the message lies outside the datagram");
        std::string text((const char*)p.tail, (size_t)p.tail_length);
        if (p.subtype == net_sub_gate_times) {
            net_session = p.message_length >= 5 ? (uint32_t)p.message[1] | (uint32_t)p.message[2] << 8 |
                                                      (uint32_t)p.message[3] << 16 | (uint32_t)p.message[4] << 24
                                                : 0;
            net_apply_gate_times(p.message, p.message_length);
            if (gate_rider.gate_log.count > net_gate_index_limit || gate_rider.gate_log.count < 0)
                fuzz::fail("a gate log grew past the indices taken");
            rider_set_gates_passed(&gate_rider, 0);
        } else if (p.subtype == net_sub_command) {
            net_run_server_command(text.c_str());
        }
    }
    if (p.type == net_rider_info || p.type == net_race_start) {
        std::string text((const char*)p.tail, (size_t)p.tail_length);
        net_parse_rider_info(1, text.data());
    }
    return 0;
}
