// A rider's gate log: how many lap-sequence entries it has passed and the
// tick of each, and what is read from them (laps, the lap in progress, lap
// times, the best lap, the finish). The gate crossing writes the log; the race
// order, the HUD, the network and the results read it.
#pragma once

#include <cstdint>

struct rider;

// Number of timing gates the rider has passed (the log may be shorter after
// rider_set_gates_passed; missing entries read as -1).
int rider_gates_passed(const rider* r);
// Tick at which lap-sequence entry i was passed; -1 for any index the log
// cannot serve.
int rider_get_gate_tick(const rider* r, int i);
// The same for a 64-bit index (a lap count may be the "not yet known"
// million); -1 outside the log.
int rider_gate_tick_wide(const rider* r, int64_t i);
// Stores the tick at which the rider passed gate i, first growing the log with
// -1 (not known) entries until it holds entry i; an index below 0 stores
// nothing.
void rider_set_gate_tick(rider* r, int i, int tick);
// Sets the gates passed to n, cutting the log to at most n entries (a smaller
// n clears the finished flag, so an earlier gate moves the rider back) and
// clearing the spoiled run.
void rider_set_gates_passed(rider* r, int n);
// Laps completed with that many lap-sequence entries passed (0 on a track
// without timing).
int race_laps_of_gates(int gates);
// Laps the rider has completed (0 on a track without timing).
int rider_laps_done(const rider* r);
// Gates passed within the current lap (on the first lap, all of them).
int rider_gate_in_lap(const rider* r);
// Seconds of the rider's lap (1 = the first, from the start; below 0 = the last
// completed one); 0 for no timing, a lap not completed or a missing tick.
float rider_lap_time(const rider* r, int lap);
// The rider's best lap after the first (a lap whose time is 0 gives way; ties
// keep the earlier), 0 with fewer than two laps completed.
int rider_best_lap(const rider* r);
// 1 once the rider has finished the race (latched in `finished`), else 0.
int rider_check_finished(rider* r);
