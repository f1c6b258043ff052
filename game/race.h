// The race state that the simulation, the robots, the network client and the
// renderer read: the session record (the rider slots, who drives each one, the
// watched slot, the race order and the race's laps, ticks and limits) and the
// crash knockout table. The shell's session start and race rules fill them
// (shell/session.cpp, shell/race.cpp).
#pragma once

#include <cstdint>

struct rider;

// Number of rider slots of a session.
constexpr int rider_slot_count = 160;

// What drives a rider slot (race_session.slot_kind).
constexpr int32_t slot_kind_local = 0;   // the local controls
constexpr int32_t slot_kind_remote = 1;  // from outside: network, demo, ghost
constexpr int32_t slot_kind_robot = 2;   // a robot

// One place of the race order.
struct race_order_entry {
    int32_t slot;            // rider slot
    int32_t gates_passed;    // lap-sequence entries passed
    int32_t last_gate_tick;  // tick of the latest of them
};

// Number of the race's final lap while it is not known.
constexpr int32_t race_final_lap_unknown = 1000000;

// The session record: what one race session holds. Its one writer is the
// shell: start_session (shell/session.cpp) sets it up for every session (with
// a demo's limits from its header, shell/demo.cpp); the race tick and the race
// rules (shell/race.cpp) and the Previous/Next Bike keys (shell/step.cpp)
// update it while the session runs; the start-up and the shut-down empty its
// slots (shell/startup.cpp). Nothing resets it whole: a session start sets the
// fields it needs. The values below are those at start-up, and
// `race_session = race_session_t{}` puts them all back (tests).
struct race_session_t {
    // The riders of the session, slot by slot; null marks an empty slot.
    rider* rider_slots[rider_slot_count] = {};
    // Per slot: its slot_kind_*.
    int32_t slot_kind[rider_slot_count] = {};
    // The slot the camera, HUD and engine-sound mix follow.
    int watched_slot = 0;
    // The race order, leader first, and how many entries of it are in use.
    race_order_entry order[rider_slot_count] = {};
    int order_count = 0;
    // The classification made once when the results become final, penalties
    // applied; order_count entries of it are in use then.
    race_order_entry final_order[rider_slot_count] = {};
    // Number of the race's final lap; race_final_lap_unknown until it is known.
    int32_t final_lap = race_final_lap_unknown;
    // Number of the lap at half the race distance; race_final_lap_unknown until
    // known (set by the session start, in a timed race by the race results).
    int32_t half_lap = race_final_lap_unknown;
    // Tick from which the start flagger's sequence runs (the session start sets
    // it 5 s ahead); 0 until then.
    int flagger_tick = 0;
    // Tick of the start-gate drop; 0 until the session start sets it.
    int start_tick = 0;
    // 1 once the results of the session are final (the session start clears it).
    int results_final = 0;
    // Per start post: 1.0 raised, 0.0 dropped (the session start raises them all).
    float start_post_raise[160] = {};
    // The tick the posts were last moved at: the ticks from it (or from the
    // drop) to the next one are the fall due then, however many a step of the
    // clock skipped. INT32_MIN from the session start: none yet.
    int start_posts_tick = INT32_MIN;
    // The race's time limit in ticks from the session's tick 0 (0 = laps only)
    // and its length in laps (after the time limit when there is one).
    int time_limit = 0;
    int laps = 0;
};
extern race_session_t race_session;

// Entries of crash_knockout_ticks.
constexpr int crash_knockout_entries = 16;
// Extra ticks of a crash by the rider's crash count (the last entry for 15 and
// more crashes). It lasts the program: all 0 after start-up, written only by
// the network client's "knockout" command (net/server_command.cpp), never reset.
extern int crash_knockout_ticks[crash_knockout_entries];
