// The race state that the simulation, the robots, the network client and the
// renderer read: the rider slots, who drives each one, the watched slot, the
// race order and the race's laps, ticks and limits. The shell's session start
// and race rules fill them (shell/session.cpp, shell/race.cpp).
#pragma once

#include <cstdint>

struct rider;

// Number of rider slots of a session.
constexpr int rider_slot_count = 160;

// The riders of the session, slot by slot; null marks an empty slot.
extern rider* rider_slots[rider_slot_count];
// What drives a rider slot (slot_kind).
constexpr int32_t slot_kind_local = 0;   // the local controls
constexpr int32_t slot_kind_remote = 1;  // from outside: network, demo, ghost
constexpr int32_t slot_kind_robot = 2;   // a robot
// Per slot: its slot_kind_*.
extern int32_t slot_kind[rider_slot_count];
// The slot the camera, HUD and engine-sound mix follow.
extern int watched_slot;

// One place of the race order.
struct race_order_entry {
    int32_t slot;            // rider slot
    int32_t gates_passed;    // lap-sequence entries passed
    int32_t last_gate_tick;  // tick of the latest of them
};
// The race order, leader first, and how many entries of it are in use.
extern race_order_entry race_order[rider_slot_count];
extern int race_order_count;
// The classification made once when the results become final, penalties
// applied; race_order_count entries of it are in use then.
extern race_order_entry final_order[rider_slot_count];

// Number of the race's final lap; race_final_lap_unknown until it is known.
constexpr int32_t race_final_lap_unknown = 1000000;
extern int32_t race_final_lap;
// Number of the lap at half the race distance; race_final_lap_unknown until
// known (set by the session start, in a timed race by the race results).
extern int32_t race_half_lap;
// Tick from which the start flagger's sequence runs (the session start sets it
// 5 s ahead); 0 until then.
extern int start_flagger_tick;

// Entries of crash_knockout_ticks.
constexpr int crash_knockout_entries = 16;
// Extra ticks of a crash by the rider's crash count (the last entry for 15 and
// more crashes); all 0 after start-up. The network client's "knockout" command
// completes it.
extern int crash_knockout_ticks[crash_knockout_entries];

// Tick of the start-gate drop; 0 until the session start sets it.
extern int race_start_tick;

// Factor and addend (seconds) of the lost-time test; the race server may change
// both by command.
extern float off_course_scale;
extern float off_course_bias;

// 1 once the results of the session are final (the session start clears it).
extern int results_final;
// Per start post: 1.0 raised, 0.0 dropped (the session start raises them all).
extern float start_post_raise[160];
// The race's time limit in ticks from the session's tick 0 (0 = laps only) and
// its length in laps (after the time limit when there is one).
extern int race_time_limit;
extern int race_laps;
