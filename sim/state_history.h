// Riders driven from outside (network peers, demo playback): the last 128
// state records of each rider slot with their server ticks, the record for
// any tick blended from them, a remote rider moved forward along its
// velocity, and the velocities kept across the world step of disabled bodies.
#pragma once

#include <cstdint>

#include "game/race.h"
#include "sim/state.h"

struct rider;

// Records kept per slot.
constexpr int state_history_length = 128;
// How late a spectator watches the riders, in ticks.
constexpr int state_spectator_delay = 127;
// The furthest a remote rider is moved ahead of its last state, in ticks.
constexpr int state_extrapolate_limit = 64;

// One slot's ring of records.
struct state_history_slot {
    rider_state_record records[state_history_length];
    int32_t ticks[state_history_length];  // tick of each record, -1 = empty
    int32_t newest;                       // index of the entry written last
};
// The history of every slot; empty at start-up.
extern state_history_slot state_history[rider_slot_count];

// Empties every slot: newest 0 and every tick -1.
void state_history_reset();
// Stores a record for the slot at tick, unless the newest entry already has
// that tick. A slot outside 0..159 is ignored.
void state_history_append(int slot, int32_t tick, const uint8_t record[state_record_bytes]);
// The slot's record for tick, blended between the stored ones where it falls
// between two; the live rider (or zeros for an empty slot, or a slot outside
// 0..159) when the history cannot serve. Never fails.
void state_history_fetch(int slot, uint8_t out[state_record_bytes], int32_t tick);
// A record between a (earlier) and b (later) at t in [0, 1].
void state_history_blend(uint8_t out[state_record_bytes], const uint8_t a[state_record_bytes],
                         const uint8_t b[state_record_bytes], float t);

// Places every body n ticks of the frame's velocity ahead of its position at
// the last applied state, lifted so that the rear tyre stays above the ground.
void rider_extrapolate(rider* r, int n);
// Keeps and puts back the seven bodies' velocities around a world step.
void rider_save_velocities(rider* r);
void rider_restore_velocities(rider* r);

// The race tick's pass over the riders driven from outside (slot_kind_remote)
// while connected: a spectator sees each one state_spectator_delay ticks late
// from the history; a racer sees each one moved ahead of its last state by the
// ticks since, at most state_extrapolate_limit. Nothing while not connected.
void state_history_remote_pass();
