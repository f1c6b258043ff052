// A rider's gate log and what is read from it: laps, lap times, the best lap
// and the finish.
#include "sim/gate_log.h"

#include <cstdint>

#include "game/race.h"
#include "resources/util.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/gates.h"

// Keeps two records per rider, a count of passed entries and a log of their ticks, and derives the
// rest from them. Lap numbers come from the count alone, while lap times look up the ticks at the
// entries that end laps. The two can differ in length, so readers go through the bounds-checked
// lookup and take -1 as not known. The finish also depends on the race leader's log, and its latch
// holds until the rider's count is lowered.
int rider_gates_passed(const rider* r) { return r->gates_passed; }

int rider_get_gate_tick(const rider* r, int i)
{
    const grow_array& log = r->gate_log;
    if (i < 0 || i >= log.count || !log.items) return -1;
    return static_cast<const int32_t*>(log.items)[i];
}

int rider_gate_tick_wide(const rider* r, int64_t i)
{
    return i < 0 || i > INT32_MAX ? -1 : rider_get_gate_tick(r, (int)i);
}

void rider_set_gate_tick(rider* r, int i, int tick)
{
    const int32_t not_known = -1;
    // With 2 entries held and i = 4, three are appended; entry 4 then gets the tick while 2 and 3
    // stay -1.
    while (r->gate_log.count <= i)
        if (!grow_array_append(&r->gate_log, &not_known)) break;  // the log stops growing
    if (i >= 0 && i < r->gate_log.count) *grow_array_at<int32_t>(&r->gate_log, i) = tick;
}

void rider_set_gates_passed(rider* r, int n)
{
    if (n < r->gates_passed) r->finished = 0;
    if (n < r->gate_log.count) r->gate_log.count = n > 0 ? n : 0;
    r->gates_passed = n;
    r->spoiled = 0;
}

int race_laps_of_gates(int gates)
{
    return track_checkpoint_list.count == 0 ? 0 : track_laps_of_gates(gates);
}

int rider_laps_done(const rider* r) { return race_laps_of_gates(rider_gates_passed(r)); }

int rider_gate_in_lap(const rider* r)
{
    if (track_checkpoint_list.count == 0) return 0;
    const int g = rider_gates_passed(r), g1 = track_first_lap_length, gn = track_lap_length;
    if (g < g1 || gn <= 0) return g;
    // With a first lap of 5 and later laps of 4, g = 5 gives 1, g = 8 gives 4 and g = 9 gives 1
    // again.
    return (g - g1) % gn + 1;
}

float rider_lap_time(const rider* r, int lap)
{
    const int done = rider_laps_done(r);
    if (lap < 0) lap = done;
    if (lap <= 0 || lap > done) return 0.0f;
    const int start = lap == 1 ? race_session.start_tick : rider_gate_tick_wide(r, track_lap_end_entry(lap - 1));
    const int end = rider_gate_tick_wide(r, track_lap_end_entry(lap));
    if (start == -1 || end == -1) return 0.0f;
    return (float)((double)(end - start) * sim_dt);
}

int rider_best_lap(const rider* r)
{
    const int laps = rider_laps_done(r);
    if (laps < 2) return 0;
    int b = 2;
    for (int k = 3; k <= laps; k++) {
        const float tb = rider_lap_time(r, b), tk = rider_lap_time(r, k);
        // Times of 0, 30 and 30 for laps 2 to 4 give lap 3.
        if (tb == 0.0f || (tk != 0.0f && tk < tb)) b = k;
    }
    return b;
}

int rider_check_finished(rider* r)
{
    if (r->finished) return 1;

    // The lap-sequence entry that ends the race.
    const int64_t final_entry = race_session.final_lap != 0 ? track_lap_end_entry(race_session.final_lap) : 0;

    if (race_session.order_count <= 0) return 0;
    const race_order_entry& leader = race_session.order[0];
    if (leader.gates_passed <= final_entry) return 0;
    if (leader.slot < 0 || leader.slot >= rider_slot_count || !race_session.rider_slots[leader.slot]) return 0;
    const int64_t final_tick = rider_gate_tick_wide(race_session.rider_slots[leader.slot], final_entry);
    if (final_tick == -1) return 0;

    // The entry that completed the rider's last full lap. Without a later-lap
    // sequence there is no lap to complete (and nothing to divide by).
    int64_t own_entry = 0;
    if (r->gates_passed >= track_first_lap_length) {
        if (track_lap_length <= 0) return 0;
        own_entry = track_lap_end_entry(track_laps_of_gates(r->gates_passed));
    }
    // A lapped rider finishes at the end of the lap in progress: with the leader's final tick at
    // 9000, a last lap ended at 8800 is not enough, one ended at 9300 is. A missing tick (-1)
    // compares as too early.
    if (rider_gate_tick_wide(r, own_entry) >= final_tick) {
        r->finished = 1;
        return 1;
    }
    return 0;
}
