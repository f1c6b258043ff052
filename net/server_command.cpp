// The race server's commands and gate times, received on the reliable channel.
#include "net/server_command.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/race.h"
#include "game/settings.h"
#include "net/net.h"
#include "resources/le.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "sim/gate_log.h"
#include "sim/rider.h"

// 1 when text, after leading white space, is `word` followed by white space or
// the end; *rest is then what follows the word.
static int starts_with_word(const char* text, const char* word, const char** rest)
{
    while (isspace((unsigned char)*text)) text++;
    const size_t n = strlen(word);
    if (strncmp(text, word, n) != 0) return 0;
    if (text[n] != 0 && !isspace((unsigned char)text[n])) return 0;
    *rest = text + n;
    return 1;
}

// "knockout": 16 numbers in turn; where no number follows, the last one read
// (0 before the first) fills the remaining entries.
static void set_knockout(const char* numbers)
{
    int last = 0;
    const char* p = numbers;
    for (int i = 0; i < crash_knockout_entries; i++) {
        char* end;
        errno = 0;
        long v = strtol(p, &end, 10);
        if (end != p) {
            last = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
            p = end;
        }
        crash_knockout_ticks[i] = last;
    }
}

void net_run_server_command(const char* text)
{
    if (!text) return;
    const char* rest;
    float value;
    if (strcmp(text, "no_arcade") == 0) {
        net_no_arcade = 1;
        if (opt_arcade.index != 0) console_message("Arcade physics disabled");
        // The bike setup keeps it off from now on.
        for (int slot = 0; slot < rider_slot_count; slot++)
            if (race_session.slot_kind[slot] == slot_kind_local && race_session.rider_slots[slot])
                rider_set_arcade(race_session.rider_slots[slot], 0);
    } else if (sscanf(text, "off_course_bias %f", &value) == 1) {
        net_connection.off_course_bias = value;
    } else if (sscanf(text, "off_course_scale %f", &value) == 1) {
        net_connection.off_course_scale = value;
    } else if (starts_with_word(text, "knockout", &rest)) {
        set_knockout(rest);
    } else if (strcmp(text, "sendready") == 0) {
        net_upload_ready = 1;
    } else if (starts_with_word(text, "senddenied", &rest)) {
        console_message("Send file denied");
        net_upload_ready = 0;
        if (net_upload_file) {
            vfs_close(net_upload_file);
            net_upload_file = nullptr;
        }
        net_upload_name[0] = 0;
    }
}

void net_apply_gate_times(const uint8_t* message, int length)
{
    constexpr int header = 9;  // subtype, session, count
    constexpr int record_bytes = 12;
    if (!message || length < header) return;
    if (le_read_u32(message + 1) != net_session) return;
    const uint32_t count = le_read_u32(message + 5);
    // Records are read while they lie within the message, whatever the count.
    for (uint32_t k = 0; k < count && header + ((int64_t)k + 1) * record_bytes <= length; k++) {
        const uint8_t* r = message + header + (int64_t)k * record_bytes;
        const uint32_t slot = le_read_u32(r);
        const int32_t gate = (int32_t)le_read_u32(r + 4);
        const int32_t tick = (int32_t)le_read_u32(r + 8);
        if (slot >= (uint32_t)rider_slot_count || (int32_t)slot == net_connection.own_slot ||
            !race_session.rider_slots[slot])
            continue;
        if (gate < -1 || gate >= net_gate_index_limit) continue;
        rider_set_gate_tick(race_session.rider_slots[slot], gate, tick);
        rider_set_gates_passed(race_session.rider_slots[slot], gate + 1);
    }
    if (net_hooks.update_race_results) net_hooks.update_race_results();
}
