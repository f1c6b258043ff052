// Demo files: writing and reading the header, one tick of records each way,
// and seeking during playback.
#include "shell/demo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/net.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "robots/lines.h"
#include "robots/robot.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "sim/engine_sound.h"
#include "sim/rider.h"
#include "sim/state.h"
#include "sim/state_history.h"
#include "sim/world.h"
#include "track/gates.h"
#include "track/track.h"

vfs_file* demo_writer;
vfs_file* demo_reader;
int demo_rider_count;
int demo_version;
int64_t demo_data_offset;
const char* demo_track;
demo_rider demo_riders[rider_slot_count];
char demo_save_name[1024];
const char* demo_file_arg;
int accurate_skip;

int rider_record_size(int version)
{
    return version == 4 ? state_record_v4_bytes : version == 5 ? state_record_bytes : 0;
}

static bool online() { return net_connection.socket != -1; }

int demo_records_slot(int slot)
{
    if (slot < 0 || slot >= rider_slot_count || !race_session.rider_slots[slot]) return 0;
    const int32_t kind = race_session.slot_kind[slot];
    if (!online()) return kind == slot_kind_local || kind == slot_kind_robot;
    if (net_connection.own_start_gate == net_spectator_gate) return kind == slot_kind_remote || kind == slot_kind_robot;
    return kind == slot_kind_local || kind == slot_kind_remote || kind == slot_kind_robot;
}

// ---- writing -----------------------------------------------------------------

static const char* or_empty(const char* text) { return text ? text : ""; }

// Whether the recording open is the normal one, which the Playback page lists.
static bool writing_default;
// The slots the open recording holds, as its header names them: a connection
// that ends mid-session leaves every tick with the header's riders.
static bool recorded_slots[rider_slot_count];
// Online: the next tick the recording owes, the tick the race had reached at
// the last write (every tick below it was run), and the records of the tick
// written last.
static int online_next_tick, online_raced_to;
static std::vector<uint8_t> online_last;

void open_demo_writer()
{
    if (demo_writer) close_demo_writer();
    char* path = time_trial_mode ? track_file_path("lastlap.kvdemo") : nullptr;
    demo_writer = vfs_open(path ? path : demo_default_path, "wb");
    writing_default = demo_writer && !path;
    free(path);
    if (!demo_writer) return;
    // The Playback page lists the recording from now on; choosing it there
    // closes it (the session start does) before it plays.
    if (writing_default) startup_demo_list_add(demo_default_path + 1);
    online_next_tick = online_raced_to = 0;
    online_last.clear();
    int count = 0;
    for (int s = 0; s < rider_slot_count; s++) {
        recorded_slots[s] = demo_records_slot(s) != 0;
        count += recorded_slots[s];
    }
    vfs_printf(demo_writer, "KV05 %d %d %d %d\n", count, race_session.time_limit, race_session.laps,
               race_session.start_tick);
    vfs_printf(demo_writer, "%s\n", or_empty(track_folder));
    for (int s = 0; s < rider_slot_count; s++) {
        if (!recorded_slots[s]) continue;
        const rider* r = race_session.rider_slots[s];
        const char *skin_rider, *skin_bike, *skin_wheel, *skin_head;
        if (online()) {
            const net_slot_table& t = net_slot_tables[s];
            skin_rider = t.rider_texture;
            skin_bike = t.bike_texture;
            skin_wheel = t.wheel_texture;
            skin_head = t.head_texture;
        } else {
            skin_rider = rider_get_rider_texture_name(r);
            skin_bike = rider_get_bike_texture_name(r);
            skin_wheel = rider_get_wheel_texture_name(r);
            skin_head = rider_get_head_texture_name(r);
        }
        vfs_printf(demo_writer, "%s|%s|%s|%s|%s\n%s\n", or_empty(rider_get_bike_name(r)), or_empty(skin_rider),
                   or_empty(skin_bike), or_empty(skin_wheel), or_empty(skin_head), or_empty(rider_get_number(r)));
    }
}

void close_demo_writer()
{
    if (demo_writer) vfs_close(demo_writer);
    demo_writer = nullptr;
    writing_default = false;
    if (!demo_save_name[0]) return;
    const size_t n = std::strlen(demo_save_name);
    char* target = static_cast<char*>(xmalloc(n + 8));
    std::memcpy(target, "@demos/", 7);
    std::memcpy(target + 7, demo_save_name, n + 1);
    if (vfs_rename(demo_default_path, target)) {
        // The Playback page shows the recording under its new name.
        startup_demo_list_drop(demo_default_path + 1);
        startup_demo_list_add(target + 1);
    } else {
        // The recording keeps its name when the new one is refused; say why.
        const int error = errno;
        const std::string kept_text = std::string("Demo kept the name \"") + (demo_default_path + 1) + "\"";
        const char* kept = kept_text.c_str();
        if (error == EEXIST)
            console_printf("%s: \"demos/%.900s\" exists", kept, demo_save_name);
        else if (error == EINVAL)
            console_printf("%s: a name may not contain \"..\"", kept);
        else if (error == ENOENT)
            console_printf("%s: no folder for \"demos/%.900s\"", kept, demo_save_name);
        else
            console_message(kept);
    }
    free(target);
    demo_save_name[0] = '\0';
}

void demo_write_tick()
{
    if (!demo_writer) return;
    if (online()) {
        record_demo_tick_online();
        return;
    }
    uint8_t record[state_record_bytes];
    for (int s = 0; s < rider_slot_count; s++) {
        if (!recorded_slots[s]) continue;
        // A rider gone from its slot is recorded nowhere and silent.
        if (race_session.rider_slots[s])
            state_record_encode(race_session.rider_slots[s], record);
        else
            std::memset(record, 0, sizeof record);
        vfs_write(demo_writer, record, state_record_bytes);
    }
    vfs_flush(demo_writer);
}

// The records of tick t as the online recording holds them, the recorded
// riders' one after another, into out.
static void online_tick_records(int t, std::vector<uint8_t>* out)
{
    out->clear();
    uint8_t record[state_record_bytes];
    for (int s = 0; s < rider_slot_count; s++) {
        if (!recorded_slots[s]) continue;
        state_history_fetch(s, record, t);
        // A rider not heard from for a second is recorded nowhere and silent.
        if (s != net_connection.own_slot && !net_slot_heard_recently(s)) {
            std::memset(record + state_at_frame_position, 0, 9);
            std::memset(record + state_layout_v5.rpm, 0, 2);
        }
        out->insert(out->end(), record, record + state_record_bytes);
    }
}

void record_demo_tick_online()
{
    if (!demo_writer) return;
    const int t = sim_tick - state_spectator_delay;
    if (t < 0 || t < online_next_tick) return;
    // Record k is tick k: the ticks still owed before t are written first.
    // Those the race ran (below the tick it had reached at the last call) are
    // in the history; those the clock stepped across keep the riders where
    // they stood at the last tick run; those before the first tick written,
    // where they stand in it.
    static std::vector<uint8_t> now;
    int k = online_next_tick;
    if (online_next_tick > 0) {
        for (; k < t && k < online_raced_to; k++) {
            online_tick_records(k, &online_last);
            vfs_write(demo_writer, online_last.data(), (int)online_last.size());
        }
        for (; k < t; k++) vfs_write(demo_writer, online_last.data(), (int)online_last.size());
    }
    online_tick_records(t, &now);
    for (; k < t; k++) vfs_write(demo_writer, now.data(), (int)now.size());
    vfs_write(demo_writer, now.data(), (int)now.size());
    online_last.swap(now);  // now is refilled before its next use
    online_next_tick = t + 1;
    online_raced_to = sim_tick;
    vfs_flush(demo_writer);
}

// ---- reading -----------------------------------------------------------------

// One header line into line (its "\n" removed); the bytes it took, or 0 when
// the file ends first or the line does not end within demo_line_max bytes.
static int read_line(vfs_file* f, char line[demo_line_max + 1])
{
    int n = 0;
    for (;;) {
        const int c = vfs_getc(f);
        if (c < 0 || n == demo_line_max) return 0;
        if (c == '\n') break;
        line[n++] = (char)c;
    }
    line[n] = '\0';
    return n + 1;
}

// The integers after "KV" (each cut to int's range) into out; how many were read.
static int parse_numbers(const char* line, int out[5])
{
    if (line[0] != 'K' || line[1] != 'V') return 0;
    const char* p = line + 2;
    int n = 0;
    while (n < 5) {
        char* end;
        const long v = std::strtol(p, &end, 10);
        if (end == p) break;
        out[n++] = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
        p = end;
    }
    return n;
}

// An interned field, or null when it is empty.
static const char* field_or_null(const char* text) { return text[0] ? intern_string(text) : nullptr; }

static void forget_demo()
{
    if (demo_reader) vfs_close(demo_reader);
    demo_reader = nullptr;
    demo_track = nullptr;
    for (demo_rider& d : demo_riders) d = demo_rider{};
}

// The header of the open reader; false when it is broken.
static bool read_header()
{
    char line[demo_line_max + 1];
    int64_t offset = 0;
    int bytes = read_line(demo_reader, line);
    if (!bytes) return false;
    offset += bytes;
    int numbers[5];
    const int count = parse_numbers(line, numbers);
    if (count < 3 || (numbers[0] != 4 && numbers[0] != 5)) return false;
    const int riders = numbers[1];
    if (riders < 0 || riders > rider_slot_count) return false;
    if (!(bytes = read_line(demo_reader, line))) return false;
    offset += bytes;
    demo_track = intern_string(line);
    for (int i = 0; i < riders; i++) {
        demo_rider& d = demo_riders[i];
        if (!(bytes = read_line(demo_reader, line))) return false;
        offset += bytes;
        const char* fields[5] = {};
        char* p = line;
        for (int k = 0; k < 5 && p; k++) {
            fields[k] = p;
            char* bar = std::strchr(p, '|');
            if (bar) *bar = '\0';
            p = bar ? bar + 1 : nullptr;
        }
        d.bike = intern_string(fields[0]);
        d.rider_texture = fields[1] ? field_or_null(fields[1]) : nullptr;
        d.bike_texture = fields[2] ? field_or_null(fields[2]) : nullptr;
        d.wheel_texture = fields[3] ? field_or_null(fields[3]) : nullptr;
        d.head_texture = fields[4] ? field_or_null(fields[4]) : nullptr;
        if (!(bytes = read_line(demo_reader, line))) return false;
        offset += bytes;
        std::snprintf(d.number, sizeof d.number, "%.3s", line);
    }
    demo_rider_count = riders;
    demo_version = numbers[0];
    demo_data_offset = offset;
    race_session.time_limit = numbers[2];
    if (count >= 4) race_session.laps = numbers[3];
    // A header without its start tick starts the race 14 s in.
    race_session.start_tick = count >= 5 ? numbers[4] : (int)(14.0 / sim_dt);
    return true;
}

int open_demo_reader()
{
    forget_demo();
    char* path = !demo_file_arg && time_trial_mode ? track_file_path("fastlap.kvdemo") : nullptr;
    demo_reader = vfs_open(demo_file_arg ? demo_file_arg : path ? path : demo_default_path, "rb");
    free(path);
    demo_rider_count = 0;
    if (!demo_reader) {
        forget_demo();
        return 0;
    }
    if (!read_header()) {
        forget_demo();
        return 0;
    }
    return 1;
}

void demo_read_tick()
{
    if (!demo_reader) return;
    const int size = rider_record_size(demo_version);
    uint8_t record[state_record_bytes];
    int n = demo_rider_count;
    for (int s = 0; s < rider_slot_count && n > 0; s++) {
        rider* r = race_session.rider_slots[s];
        if (!r || race_session.slot_kind[s] != slot_kind_remote) continue;
        if (vfs_read(demo_reader, record, size) == size) {
            state_record_apply(r, record, demo_version, 1);
            engine_voices[s].level = 1.0f;
        } else {
            engine_voices[s].level = 0.0f;
        }
        n--;
    }
    // Riders of the demo that have no slot keep the stream in step.
    for (; n > 0; n--) vfs_read(demo_reader, record, size);
}

// ---- seeking -----------------------------------------------------------------

// Seeking is for watching: a recording or a rider ridden here forbids it.
static bool only_played_riders()
{
    if (!demo_reader || demo_writer) return false;
    for (int s = 0; s < rider_slot_count; s++)
        if (race_session.rider_slots[s] && race_session.slot_kind[s] != slot_kind_remote) return false;
    return true;
}

// Byte offset of the records of tick t in the demo being played.
static int64_t records_at(int64_t t)
{
    return demo_data_offset + t * demo_rider_count * rider_record_size(demo_version);
}

// Takes back every gate a rider passed at tick t or later: a race at tick t
// has logged the gates of the ticks before it.
static void roll_back_gates(int t)
{
    for (int s = 0; s < rider_slot_count; s++) {
        rider* r = race_session.rider_slots[s];
        if (!r) continue;
        for (int g = rider_gates_passed(r); g > 0; g--) {
            const int tick = rider_get_gate_tick(r, g - 1);
            if (tick != -1 && tick < t) break;
            rider_set_gates_passed(r, g - 1);
            race_session.results_final = 0;
        }
    }
    update_race_results();
}

// The riders the records of a tick go to, in their order (as demo_read_tick
// hands them out).
static std::vector<rider*> played_riders()
{
    std::vector<rider*> riders;
    for (int s = 0; s < rider_slot_count && (int)riders.size() < demo_rider_count; s++)
        if (race_session.rider_slots[s] && race_session.slot_kind[s] == slot_kind_remote)
            riders.push_back(race_session.rider_slots[s]);
    return riders;
}

// Reads the records of consecutive ticks of the demo being played, many
// ticks at a time.
struct tick_records {
    int64_t step;   // bytes of one tick
    int64_t left;   // ticks still to read
    int64_t per_chunk;
    std::vector<uint8_t> chunk;
    int64_t got = 0, at = 0;  // bytes in the chunk; the next tick's place in it
    bool readable;

    tick_records(int64_t first, int64_t count)
        : step((int64_t)demo_rider_count * rider_record_size(demo_version)), left(count),
          per_chunk(step > 0 && step < 65536 ? 65536 / step : 1), chunk((size_t)(per_chunk * step)),
          readable(step > 0 && vfs_seek(demo_reader, records_at(first)) != 0)
    {
        at = per_chunk;
    }
    // The records of the next tick; *bytes is how many of its bytes the file
    // still held (0 past its end).
    const uint8_t* next(int64_t* bytes)
    {
        if (at == per_chunk) {
            const int want = (int)(std::min(left, per_chunk) * step);
            got = readable && want > 0 ? vfs_read(demo_reader, chunk.data(), want) : 0;
            if (got < 0) got = 0;
            readable = readable && got == want;
            left -= std::min(left, per_chunk);
            at = 0;
        }
        *bytes = std::max<int64_t>(0, std::min(got - at * step, step));
        return chunk.data() + at++ * step;
    }
};

// Every played rider's dab level (in played_riders order) as playing through
// leaves it after the records of tick `upto`, the tick before the two a seek
// reads: the one part of a rider's state that its records do not set
// outright. Ahead of the tick shown, the records in between carry the level
// on; behind it, the records from far enough back that any level there has
// been forgotten (the lowest and the highest starting level have met), or
// from the first record, before which it is 0.
static std::vector<float> settled_dab_levels(int upto)
{
    const std::vector<rider*> riders = played_riders();
    const size_t n = riders.size();
    std::vector<float> low(n), high(n);
    for (size_t i = 0; i < n; i++) low[i] = riders[i]->dab_level;
    const int size = rider_record_size(demo_version);
    if (size <= 0 || upto < 0) return low;
    auto run = [&](int64_t first) {
        tick_records ticks(first, (int64_t)upto - first + 1);
        for (int64_t k = first; k <= upto; k++) {
            int64_t bytes;
            const uint8_t* block = ticks.next(&bytes);
            if (bytes == 0) break;
            for (size_t i = 0; i < n && (int64_t)(i + 1) * size <= bytes; i++) {
                low[i] = state_record_dab_level(low[i], block + i * size, demo_version);
                high[i] = state_record_dab_level(high[i], block + i * size, demo_version);
            }
        }
    };
    if (upto >= sim_tick) {
        for (size_t i = 0; i < n; i++) low[i] = high[i] = riders[i]->dab_level;
        run((int64_t)sim_tick + 1);
    } else {
        for (int64_t back = 256;; back *= 4) {
            const int64_t first = std::max<int64_t>(0, (int64_t)upto - back);
            for (size_t i = 0; i < n; i++) {
                low[i] = 0;
                high[i] = first == 0 ? 0 : 1;
            }
            run(first);
            if (first == 0 || low == high) break;
        }
    }
    return low;
}

// The gate crossings of the ticks from sim_tick up to t, as playing through
// them logs them, replayed from the records in between without stepping
// anything: in each tick every demo rider takes its record of the tick's new
// state and passes its gates. A rider is put into the state of a record only
// when its front wheel can reach a gate, so a long jump costs little more
// than reading the file. Past the end of the file the riders stay where they
// are, as in playback, and once a tick there passes no gate none after it can.
static void replay_gates(int t)
{
    if (track_checkpoint_list.count == 0 || sim_tick >= t) return;
    const int size = rider_record_size(demo_version);
    struct played {
        rider* r;
        float reach;
        const uint8_t* record;  // this replay's latest record of the rider, null before one
        bool shown;             // the rider is in the state of that record
    };
    std::vector<played> riders;
    for (rider* r : played_riders()) riders.push_back({r, state_record_wheel_reach(r) + 1.0f, nullptr, true});
    if (riders.empty() || size <= 0) return;
    // A record held over a chunk boundary is kept here.
    std::vector<uint8_t> kept(riders.size() * (size_t)size);
    tick_records ticks((int64_t)sim_tick + 1, (int64_t)t - sim_tick);
    for (int k = sim_tick; k < t; k++) {
        if (ticks.at == ticks.per_chunk)
            for (size_t i = 0; i < riders.size(); i++)
                if (riders[i].record) {
                    std::memmove(&kept[i * size], riders[i].record, (size_t)size);
                    riders[i].record = &kept[i * size];
                }
        int64_t bytes;
        const uint8_t* block = ticks.next(&bytes);
        bool passed = false;
        for (size_t i = 0; i < riders.size(); i++) {
            played& p = riders[i];
            if ((int64_t)(i + 1) * size <= bytes) {
                p.record = block + i * size;
                p.shown = false;
            }
            float at_frame[3];
            if (p.record) {
                state_record_frame_position(p.record, at_frame);
            } else {
                const dReal* f = dBodyGetPosition(p.r->frame_body);
                at_frame[0] = (float)f[0];
                at_frame[2] = (float)f[2];
            }
            if (!lines_gate_within(p.r, at_frame[0], at_frame[2], p.reach)) continue;
            if (!p.shown) {
                state_record_apply(p.r, p.record, demo_version, 0);
                p.shown = true;
            }
            const int before = rider_gates_passed(p.r);
            sim_tick = k;
            lines_gate_tick(p.r);
            passed = passed || rider_gates_passed(p.r) != before;
        }
        if (bytes == 0 && !passed) break;
    }
}

void seek_demo(float seconds)
{
    if (!only_played_riders()) return;
    const double ticks = (double)seconds / sim_dt;
    if (accurate_skip && seconds > 0) {
        const double goal = std::trunc((double)sim_tick + ticks);
        const int target = goal < (double)INT_MAX ? (int)goal : INT_MAX;
        const int roost = runtime_settings.roost_frequency;
        runtime_settings.roost_frequency = 0;
        while (sim_tick < target && demo_reader) race_tick();
        runtime_settings.roost_frequency = roost;
        return;
    }
    // At tick t the riders show the records of tick t, reached from those of
    // t - 1 (which give the velocities): never before tick 2.
    double goal = std::trunc((double)sim_tick + ticks);
    if (!(goal >= 2.0)) goal = 2.0;
    if (goal > (double)INT_MAX) goal = (double)INT_MAX;
    const int t = (int)goal;
    if (!vfs_seek(demo_reader, records_at((int64_t)t - 1))) return;
    const std::vector<float> dab = settled_dab_levels(t - 2);
    if (t < sim_tick)
        roll_back_gates(t);
    else
        replay_gates(t);
    const std::vector<rider*> riders = played_riders();
    for (size_t i = 0; i < riders.size() && i < dab.size(); i++) riders[i]->dab_level = dab[i];
    sim_tick = t;
    vfs_seek(demo_reader, records_at((int64_t)t - 1));
    demo_read_tick();
    demo_read_tick();
    // A human's path is recorded tick by tick: a run the jump cuts through is
    // never learned as a line.
    for (rider* r : race_session.rider_slots)
        if (r) robot_of(r)->line_flags |= 3;
}
