// The timing gates of the loaded track: the checkpoints a rider must pass and
// the order in which they are passed. Declared here with what the track loader
// and the flaggers use; reading and saving the "timing_gates" file come with
// the gates reader.
#pragma once

#include "resources/util.h"

// One timing gate.
struct track_checkpoint {
    float centre[3];     // feet
    float direction[3];  // forward direction as written in the file (not normalised)
    float radius;        // feet
    int marked;          // set each frame by the scene for the gate to pass next
};

// track_checkpoint records; a count of 0 means the track has no timing.
extern grow_array track_checkpoint_list;
// ints: the first lap's gates, then one later lap's (which repeats).
extern grow_array track_lap_sequence;
// Entries of the lap sequence that make up the first lap, and one later lap
// (which repeats for every further lap); both 0 while the track has no timing.
extern int track_first_lap_length;
extern int track_lap_length;

// Reads a "timing_gates" file (data path); a missing file leaves the track
// without timing.
void track_gates_read(const char* path);
// Frees the checkpoints, the lap sequence and the robots' line library and
// plans; afterwards the track has no timing.
void track_gates_free();
