// The timing gates of the loaded track: the start posts the bikes line up
// behind, the checkpoints a rider must pass, and the order in which they are
// passed on the first lap and on every later lap, with the "timing_gates" file.
#pragma once

#include <cstdint>

#include "resources/util.h"

// One timing gate.
struct track_checkpoint {
    float centre[3];     // feet
    float direction[3];  // forward direction as written in the file (not normalised)
    float radius;        // feet
    int marked;          // set each frame by the scene for the gate to pass next
};

// One start post.
struct track_start_post {
    float x, y, z;   // y is a height above the ground
    float heading;   // radians, in [-pi, pi]
    int statue;      // index of its statue in track_statue_list
};

constexpr int track_max_checkpoints = 256;
constexpr int track_max_lap_entries = 256;
constexpr int track_max_start_posts = 160;
// Lap-sequence entries from this value up name checkpoint (entry - 100000),
// which is passed and timed but ends no racing-line section.
constexpr int track_uncounted_gate = 100000;
// What a start-post line without names stands for.
constexpr const char* track_start_post_model = "@startgate.tq";
constexpr const char* track_start_post_texture = "@startgate.ppm";
constexpr const char* track_start_post_shape = "@startgate.shp";

// track_checkpoint records (at most 256); a count of 0 means the track has no timing.
extern grow_array track_checkpoint_list;
// ints: the first lap's gates, then one later lap's (which repeats).
extern grow_array track_lap_sequence;
// Entries of the lap sequence that make up the first lap, and one later lap
// (which repeats for every further lap); both 0 while the track has no timing.
extern int track_first_lap_length;
extern int track_lap_length;
// Counted entries (below 100000) of the first lap and of one later lap.
extern int track_first_lap_sections;
extern int track_lap_sections;
// The start posts and how many there are.
extern track_start_post track_start_posts[track_max_start_posts];
extern int track_start_post_count;

// Reads a "timing_gates" file (data path): start posts with their statues, the
// checkpoints and the lap sequence. A missing or malformed file leaves the
// track without timing.
void track_gates_read(const char* path);
// Frees the checkpoints and the lap sequence; afterwards the track has no
// timing.
void track_gates_free();
// Writes the track folder's "timing_gates"; 1, or 0 with a console message when
// the file cannot be opened.
int track_gates_save();

// ---- lap arithmetic over the lap sequence ----
// A rider that has passed n lap-sequence entries (its gates passed) is on the
// first lap while n < track_first_lap_length, then the later lap repeats.

// The lap-sequence entry a rider passes next with n entries passed; -1 when
// n is negative, past the first lap without a later lap, or the sequence
// holds no such entry.
int track_gate_entry(int n);
// The checkpoint number that entry names (the uncounted mark taken off); -1
// when track_gate_entry has none. Not checked against the checkpoint list:
// the caller checks it against what it indexes.
int track_gate_checkpoint(int n);
// Laps completed with n entries passed: 0 before the first lap's end or
// without a later lap, then one per later lap. Reads only the two lengths.
int track_laps_of_gates(int n);
// The lap-sequence entry whose passing completes lap `lap` (1 = the first
// lap), counted from the race's first entry; 64-bit, as a lap number may be
// the "not yet known" million.
int64_t track_lap_end_entry(int64_t lap);
