// The race tick and the race rules on top of the gate logs: the collision
// pass, the time trial's laps, the race order with its half-way and final
// laps, the lost-time test and the remote-rider filter. The race state they
// fill (rider slots, race order, laps and ticks) is in game/race.h.
#pragma once

#include <cstdint>

#include "game/race.h"
#include "sim/gate_log.h"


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
// race_remote_rider_filter, fastest first, with the pair tests' online flags;
// remote riders never meet each other. Contact joints go into ode_contacts.
void race_collisions();

// The session start's start posts: all raised and none moved yet; where the
// drop already lies in the past (a time trial starts long after it) they lie
// as the time since it puts them before the first tick.
void race_start_posts_raise();

// The race tick's time-trial step, given the laps of slots 0 and 1 as the tick
// began: a lap of the ghost notes the best lap; a lap of the player closes the
// demos and ghosts, keeps the best lap as the track's "fastlap.kvdemo" (when
// there was none, or the player got further than the ghost with a timed lap),
// rides it as the new ghost, records the next lap and puts the player back on
// the line it crossed.
void race_time_trial_laps(const int laps_before[2]);

// Rebuilds the race order from the gate logs, decides the half-way and final
// laps of a timed race, and once every rider has finished (online, stale
// remote riders and a spectator's own bike passed over) builds race_session.final_order
// with the cut-track penalties, writes "@results.txt" and records the series
// event. Does nothing once race_session.results_final is set.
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
int64_t race_cut_track_penalty(const rider* r);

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
// order holds more than one rider and net_connection.off_course_bias seconds have passed
// since the start, when it is off course (finished, no gate passed, or time
// lost at one of its last gates) while the own rider is not.
int race_remote_rider_filter(int slot);
// 1 while the slot's remote rider, put where it is by its first state or a
// jump of its states, still touches the own rider: the two pass through each
// other. Once they are clear (or with no own rider) the mark is dropped: 0.
int race_remote_rider_passes(int slot, const rider* own);

// Copies a demo file (data paths) through a replacing write: the target
// changes only when the whole copy is on disk; a missing source changes
// nothing. 1 when copied.
int race_demo_copy_replacing(const char* from, const char* to);
