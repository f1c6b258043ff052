// Which server clocks the racing client follows. A real server's clock moves
// 128 ticks a second of the client's own monotonic time, whatever the client's
// simulation does meanwhile (a stopped process, a long disk wait), so the line
// is the clock it was set by moved on by the wall time since. A clock near
// that line is followed at once: one behind it by up to a second (a late
// datagram), one ahead of it by no more than the network's jitter. The client
// follows such a clock kept within a tick of the line, and the line moves
// ahead only when every clock on it for a second lay ahead, to the least of
// them and never further than that jitter from where the wall clock puts it:
// clocks a little ahead among a real server's, one after another, cannot carry
// the client away. A clock off the line is followed only once clocks keep coming
// that agree with it among themselves for a second with no clock on the line
// between them: the server's clock itself has moved (a suspended machine, a
// server that stalled). A stray, random, walking or creeping clock mixed in
// with a real server's is never followed.
#pragma once

#include <cstdint>

#include "sim/world.h"

// A clock up to this many ticks behind the line (1 s) is on it: room for the
// network's delays.
constexpr int64_t net_clock_margin = (int64_t)(1.0 / sim_step);
// And one up to this many ticks ahead of where the wall clock puts the line
// (1/8 s): the network's jitter, and the client reading its datagrams once a
// frame of up to 1/8 s.
constexpr int64_t net_clock_jitter = (int64_t)(0.125 / sim_step);
// The wall ms over which clocks on the line all ahead of it pull it to them.
constexpr int64_t net_clock_pull_ms = 1000;
// Clocks off the line confirm each other when each lies within this many ticks
// (1/4 s) of where the one before, moved on by the wall time, says it should.
constexpr int64_t net_clock_spread = (int64_t)(0.25 / sim_step);
// How many such clocks in a row, over at least how much wall time (ms), move
// the line to them.
constexpr int net_clock_confirmations = 8;
constexpr int64_t net_clock_confirm_ms = 1000;

// Clocks off the line that agree with each other, waiting for confirmation.
struct net_clock_candidates {
    int count;          // clocks since the last on the line that agree (0 = none)
    uint32_t tick;      // the latest of them
    int64_t ms;         // when it came
    int64_t first_ms;   // when the first of them came
};
// Two runs of such clocks are kept apart: with a line that came late (its
// first clock read long after it was sent) every clock of the server is off
// it, and stray clocks among them must not keep breaking their run.
constexpr int net_clock_candidate_runs = 2;

// The line and the clocks off it that are waiting for confirmation.
struct net_clock_watch {
    bool has_line;           // a clock has been followed
    uint32_t line_tick;      // the clock the line was set by
    int64_t line_ms;         // and when it came (monotonic ms)
    int64_t lead;            // ticks clocks on the line pulled it ahead since (0 to net_clock_jitter)
    int64_t pull_ms;         // when the second of clocks that may pull it began
    int64_t least_ahead;     // the least of their ticks ahead of the wall clock's line (INT64_MAX: none)
    net_clock_candidates runs[net_clock_candidate_runs];
};

// What becomes of a clock.
constexpr int net_clock_ignored = 0;   // off the line, not (yet) confirmed
constexpr int net_clock_on_line = 1;   // on the line: followed as it stands
constexpr int net_clock_new_line = 2;  // the first clock, or one the clocks before confirmed: the line moves to it

// Forgets the line (a new race setup, a reset).
void net_clock_watch_reset(net_clock_watch* watch);
// Where the line puts the server's tick at now_ms; 0 without a line.
int64_t net_clock_expected(const net_clock_watch* watch, int64_t now_ms);
// Judges a clock that came at now_ms (one of net_clock_*) and moves the line;
// follow is the tick the client takes from it: the clock itself, or for one on
// the line, the clock kept within a tick of the line.
int net_clock_judge(net_clock_watch* watch, uint32_t tick, int64_t now_ms, uint32_t* follow);
