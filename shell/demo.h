// Demo files: the demo being recorded and the demo being played. The demo code
// completes this module; until then nothing is recorded or played.
#pragma once

struct vfs_file;

// The recording being written, null when not recording.
extern vfs_file* demo_writer;
// The demo being played, null when none.
extern vfs_file* demo_reader;
// Riders recorded in the demo being played.
extern int demo_rider_count;
// Track folder named by the demo being played (interned), null when none.
extern const char* demo_track;
// Name the recording keeps when it is closed ("namedemo"; ends in ".kvdemo"),
// empty for none.
extern char demo_save_name[1024];
// The demo named on the command line or chosen on the Playback page, null when none.
extern const char* demo_file_arg;
// "--accurate-skip": seeking in a demo steps the race instead of jumping.
extern int accurate_skip;

// Opens demo_file_arg (or the session's default demo) for playback and reads
// its header; 1 on success. Always 0 until the demo code lands.
int open_demo_reader();
// Closes the recording (keeping it under the name given in the console);
// nothing while not recording.
void close_demo_writer();
// Seeks the demo being played by a number of seconds (the demo code completes
// it; until then nothing moves).
void seek_demo(float seconds);
