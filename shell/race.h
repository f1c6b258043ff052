// The race state that the simulation reads: the rider slots, who drives each
// one, the watched slot and the race order. The race tick and session start
// that fill them come with the game shell's race code.
#pragma once

#include <cstdint>

#include "sim/gate_log.h"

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

// Tick of the start-gate drop; 0 until the session start sets it (the shell's
// session code completes it).
extern int race_start_tick;

// One fixed simulation step of the race, in the race tick's order: online, the
// remote riders' received states; the collisions (race_collisions); the roost;
// the world step (online with the remote riders' velocities kept across it),
// the emptying of ode_contacts; with erode above 0 the ruts of every slot not
// driven from outside; the demo riders' records of the tick's new state; then
// each occupied slot's robot, false-start rule, physics step and gate crossing
// in slot order, the particles, the start gate, sim_tick + 1, the recording
// and the time trial's laps.
void race_tick();
// The tick's collision pass. Offline the object pass (ground first) of each
// locally simulated rider and every pair of them, fastest first; riders driven
// from outside touch nothing. Online the own rider's object pass and, unless
// spectating, the own rider against each remote rider that passes
// remote_rider_filter, fastest first, with the pair tests' online flags;
// remote riders never meet each other. Contact joints go into ode_contacts.
void race_collisions();

// The race tick's time-trial step, given the laps of slots 0 and 1 as the tick
// began: a lap of the ghost notes the best lap; a lap of the player closes the
// demos and ghosts, keeps the best lap as the track's "fastlap.kvdemo" (when
// there was none, or the player got further than the ghost with a timed lap),
// rides it as the new ghost, records the next lap and puts the player back on
// the line it crossed.
void time_trial_laps(const int laps_before[2]);

// Factor and addend (seconds) of the lost-time test; the race server may change
// both by command.
extern float off_course_scale;
extern float off_course_bias;

// Rebuilds the race order from the gate logs, decides the half-way and final
// laps of a timed race, and once every rider has finished (online, stale
// remote riders and a spectator's own bike passed over) builds final_order
// with the cut-track penalties, writes "@results.txt" and records the series
// event. Does nothing once results_final is set.
void update_race_results();
// heap_sort comparator over race_order_entry: more gates passed first, then
// the earlier last-gate tick, then the lower slot.
int compare_race_order(const void* a, const void* b);
// Ticks the riders of the race order needed on average from gate `first` to
// gate `last` (gate -1 stands for the session's tick 0), over their complete
// runs of that stretch (in every lap, past the first lap); 60 s of ticks when
// no rider has one.
int expected_gate_interval(int first, int last);
// Cut-track penalty of the rider in ticks: for every run of skipped gates, by
// how much the rider beat the expected time of the stretch plus one second.
int64_t rider_cut_track_penalty(const rider* r);

// heap_sort comparator over rider pointers: the faster frame body first.
int compare_rider_speed(const void* a, const void* b);
// 1 when the rider has lost time around its g-th passed gate against the first
// rider of the race order that has the ticks to compare, else 0.
int rider_lost_time(const rider* r, int g);
// Online, whether the remote rider in `slot` takes part in the own rider's
// race: 1 when it is collided with and heard, 0 when the race tick's online
// pairs leave it out and the main loop silences its engine. Every remote rider
// takes part while there is no own rider. Otherwise it is left out when its
// last state is 1 s old or older (unless it is the own slot), or, once the race
// order holds more than one rider and off_course_bias seconds have passed
// since the start, when it is off course (finished, no gate passed, or time
// lost at one of its last gates) while the own rider is not.
int remote_rider_filter(int slot);

// 1 once the results of the session are final (the session start clears it).
extern int results_final;
// Per start post: 1.0 raised, 0.0 dropped (the session start raises them all).
extern float start_post_raise[160];
// The race's time limit in ticks from the session's tick 0 (0 = laps only) and
// its length in laps (after the time limit when there is one).
extern int race_time_limit;
extern int race_laps;
// Copies a demo file (data paths) through a replacing write: the target
// changes only when the whole copy is on disk; a missing source changes
// nothing. 1 when copied.
int demo_copy_replacing(const char* from, const char* to);
