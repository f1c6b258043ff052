// Start-up and shut-down: the order in which the program brings every part up
// and takes it down again, which failures end it and how, the scans that build
// the track and demo lists, the video modes, the window and audio, the quit
// signals, and the working-set request of a session start.
#pragma once

#include <cstdint>

struct vfs_file;
struct vorl_display_mode;

// Results of startup_program_start besides an exit status (0 or more).
constexpr int startup_run_loop = -1;   // everything is up: run the main loop
constexpr int startup_shut_down = -2;  // the window is open but never drew: shut down

// Window flags and buffers: the colour bits are the whole flags value
// ("--depth"), the depth bits "--zdepth".
extern int window_colour_bits;
extern int window_depth_bits;
// "--nosound": no audio driver is opened (unless recording audio).
extern int no_sound;
// "--record-audio": the file name, and the file the fixed steps append to.
extern const char* record_audio_name;
extern vfs_file* record_audio_file;
// Rate of the recorded audio, and its frames mixed per fixed step (sim_dt x 88320).
constexpr int record_audio_rate = 88320;
extern int samples_per_step;

// GL capabilities found at start-up: framebuffer objects, and the shader
// programs' needs (fragment shaders and more than three texture units).
extern int render_texture_available;
extern int shaders_available;

// Video Mode entries 0 and 1, then one per display mode.
constexpr int video_mode_default_fullscreen = 0;
constexpr int video_mode_windowed = 1;
// Size of a Video Mode entry; {0, 0} for the first two.
struct video_mode_size {
    int width;
    int height;
};
// One size per Video Mode entry, in one block with the entries' names.
extern video_mode_size* video_mode_sizes;
// The entry the window was opened with (or last switched to).
extern int video_mode_active;

// Fills the Video Mode choice and video_mode_sizes from the platform's modes.
void build_video_modes();
// The same from a mode list ending with an entry of width 0: "Default
// Fullscreen", "Windowed", then "%dx%d" for every mode with the first mode's
// bits, in list order.
void build_video_modes_from(const vorl_display_mode* modes);

// The demos found at start-up for the Playback page: data names, display names
// (parallel), their count and the page of 20 shown.
struct demo_list_t {
    const char** paths;
    const char** names;
    int count;
    int page;
};
extern demo_list_t demo_list;

// Builds the track lists (track_folder_names and the Track choice) from a
// null-terminated file list: every name ending in "/terrain.hf" (also ".gz",
// ".scram", ".gz.scram") is a track in the folder before its last "/", shown by
// the first line of its "desc" (else by the folder name), sorted by display
// name without regard to case. Returns the number of tracks.
int startup_scan_tracks(const char* const* names);
// Builds demo_list from the file list: names under "demos/" ending ".kvdemo",
// shown by the text after the last "/" up to the last ".".
void startup_scan_demos(const char* const* names);
// A demo recorded in this run under that data name (ends ".kvdemo", under
// "demos/"): listed at its place in name order unless it is listed already.
void startup_demo_list_add(const char* name);
// A demo that no longer exists under that data name leaves the list.
void startup_demo_list_drop(const char* name);
// Both scans over one file list; 0, or 1 after "No tracks found\n" on
// standard error when the list holds no track.
int startup_scan_file_lists(const char* const* files);
// Selects the Track entry whose folder name is `folder` (by its index: the
// display names need not be distinct); no match leaves the choice unchanged.
void startup_select_track_entry(const char* folder);

// Total physical memory in bytes from /proc/meminfo; 0 when it cannot be read.
uint64_t startup_physical_memory_bytes();
// Sizes the working set from the physical memory: logs the range, min(1 GiB,
// max) to min(P, 2 GiB) - 32 MiB (nothing below 64 MiB). Linux has no such
// request, so the log says the range was not requested.
void set_working_set(uint64_t physical_bytes);

// With the window's GL context current: the extensions and the driver's
// strings logged, the capabilities and the GL-dependent settings derived (the
// shader programs built when they are on), and the GL state set.
void startup_gl();
// The GL-dependent part of it: render_texture_available and
// shaders_available from gl_caps, then ground_mipmaps, shaders_on (the
// programs built when on) and terrain_shaders of runtime_settings.
void startup_gl_settings();

// SIGINT and SIGTERM set quit_requested (once: a second one ends the program).
void startup_install_quit_signals();

// Everything before the first frame, in order. Returns startup_run_loop,
// startup_shut_down, or the exit status when the program must end now.
int startup_program_start(int argc, char** argv);
// Everything after the last frame, in order; returns the exit status 0.
int startup_program_shut_down();
