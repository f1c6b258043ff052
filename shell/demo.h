// Demo files: a race recorded as a text header and then, tick by tick, one
// packed state record per recorded rider. The recording being written, the
// demo being played, one tick of records written or read, and seeking while a
// demo plays.
//
// Header: "KV05 R time_limit laps start_tick\n", the track folder, then per
// recorded rider "bike|rider tex|bike tex|wheel tex|head tex\n" and its number
// text. Records follow from the session's first tick on, R per tick, in slot
// order: 39 bytes each (26 in version-4 demos, which are still played).
#pragma once

#include <cstdint>

#include "shell/race.h"

struct vfs_file;

// Header lines are at most this long, "\n" included.
constexpr int demo_line_max = 1023;
// Characters of a demo rider's number text that are kept.
constexpr int demo_number_chars = 3;

// The recording being written, null when not recording.
extern vfs_file* demo_writer;
// The demo being played, null when none.
extern vfs_file* demo_reader;
// Riders recorded in the demo being played.
extern int demo_rider_count;
// Record version of the demo being played (4 or 5).
extern int demo_version;
// Byte length of the header of the demo being played: where its records begin.
extern int64_t demo_data_offset;
// Track folder named by the demo being played (interned), null when none.
extern const char* demo_track;
// One rider of the demo being played, as its header names it (interned; a
// texture the header leaves empty or out is null: the bike's own).
struct demo_rider {
    const char* bike;
    char number[demo_number_chars + 1];
    const char* rider_texture;
    const char* head_texture;
    const char* bike_texture;
    const char* wheel_texture;
};
extern demo_rider demo_riders[rider_slot_count];
// Name the recording keeps when it is closed ("namedemo"; ends in ".kvdemo"),
// empty for none.
extern char demo_save_name[1024];
// The demo named on the command line or chosen on the Playback page, null when none.
extern const char* demo_file_arg;
// "--accurate-skip": seeking in a demo steps the race instead of jumping.
extern int accurate_skip;

// Data path of the normal recording.
constexpr const char* demo_default_path = "@demos/default.kvdemo";

// Record bytes of a demo version: 26 for 4, 39 for 5, else 0.
int rider_record_size(int version);
// Whether the rider in the slot is recorded: offline the local rider and the
// robots; online while racing every rider, while spectating all but the own.
int demo_records_slot(int slot);

// Opens the recording (in a time trial the track's "lastlap.kvdemo", else
// "@demos/default.kvdemo", which the Playback page lists from then on) and
// writes its header; without a file there is simply no recording.
void open_demo_writer();
// Closes the recording; when a name was given in the console, the normal
// recording takes it (never replacing a file; a refusal is reported and the
// recording keeps its name), the Playback page lists it under that name, and
// the name is cleared.
void close_demo_writer();
// Opens demo_file_arg (in a time trial the track's "fastlap.kvdemo", else
// "@demos/default.kvdemo") for playback and reads its header, which also sets
// race_session.time_limit, race_session.laps and race_session.start_tick; 1 on success. On any failure
// nothing is played: no reader, no track, no demo riders.
int open_demo_reader();
// Writes one tick of records of the recorded riders (online 127 ticks behind
// the simulation, from the state history) and flushes.
void demo_write_tick();
// Online form of demo_write_tick.
void record_demo_tick_online();
// Reads one tick of records into the riders driven from outside, in slot
// order; a rider whose record is missing (end of file) stays where it is and
// falls silent. Records of demo riders without a slot are skipped.
void demo_read_tick();
// Seeks the demo being played by a number of seconds, only while nothing is
// recorded and every rider is played from it: with "--accurate-skip" a forward
// seek runs the race up to the target tick; otherwise the riders jump to the
// target tick t (not before tick 2), reading the records of t - 1 and t. Going
// forward, the gate crossings of the ticks jumped over are replayed from their
// records, so gate logs, laps, race order and results are those that playing
// through gives; going back, the gates passed from tick t on are taken back.
// No line is learned from a run the jump cuts through.
void seek_demo(float seconds);
