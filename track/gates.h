// The timing gates of the loaded track and their lap sequence. Reading and
// saving the "timing_gates" file comes with the gates reader.
#pragma once

// Entries of the lap sequence that make up the first lap, and one later lap
// (which repeats for every further lap); both 0 while the track has no timing.
extern int track_first_lap_length;
extern int track_lap_length;
