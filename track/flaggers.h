// Flaggers: track marshals drawn as billboards whose picture changes with the
// race. The start flagger walks around the start showing a sequence of
// pictures, the lap-board flagger shows the state of the race, and gate
// flaggers wave when a rider is about to pass one of their checkpoints. The
// scene moves them and picks their pictures; this module holds the records and
// reads the "flaggers" file.
#pragma once

#include "resources/util.h"

// The start flagger (billboard -1: the track has none).
struct track_start_flagger_t {
    int billboard;    // index in track_billboard_list, or -1
    int textures[5];  // the pictures shown in turn around the start
    float a[3];       // start point of the walk (y: height above the ground)
    float b[3];       // end point of the walk
    float duration;   // seconds the walk from a to b takes
};
extern track_start_flagger_t track_start_flagger;

// The lap-board flagger (billboard -1: the track has none).
struct track_lap_flagger_t {
    int billboard;    // index in track_billboard_list, or -1
    int textures[4];  // normal lap, half distance, last lap, finished
};
extern track_lap_flagger_t track_lap_flagger;

// One gate flagger.
struct track_flagger {
    int billboard;       // index in track_billboard_list
    int idle_texture;
    int active_texture;
    int checkpoints[4];  // indices into track_checkpoint_list, -1 = unused
};

// The gate flaggers (track_flagger records); created by the track loader.
extern grow_array track_flagger_list;

// Resets both global flaggers and reads a "flaggers" file (data path), adding
// the flaggers' billboards; reading stops quietly at the first item that does
// not parse, keeping what was complete before it. The checkpoints must already
// be read: gate flaggers' checkpoint indices are clamped to them.
void track_flaggers_read(const char* path);
