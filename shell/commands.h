// The console's lines: chat to the race server, and the commands for players
// and track makers (display switches, bike setup files, the track info file,
// the demo's name, the keyframe camera's keyframes, uploading a file).
#pragma once

#include <cstdint>

#include "resources/util.h"

// One keyframe of the keyframe camera.
struct camera_keyframe {
    float x, y, z;           // position, feet
    float qx, qy, qz, qw;    // rotation quaternion
    float fov;               // degrees
    int32_t tick;
};

// camera_keyframe records sorted by tick (equal ticks in the order added);
// created with capacity 16 at start-up and freed at shut-down.
extern grow_array camera_keyframes;

// The keyframe camera flies the track-camera view along camera_keyframes
// (the console's "togglekeycam" flips it); off at start.
extern int keyframe_camera;
// The keyframe camera at a tick: position, rotation and fov between the
// keyframes around it (the first before the first keyframe, the last from the
// last one's tick on); 0 with nothing written when there are no keyframes.
int commands_keyframe_camera_at(int tick, float position[3], float rotation[9], float* fov);

// app.total_time at which the last chat line was taken (0 at start); a chat line
// within 2 s of it is refused.
extern double last_chat_time;
// Seconds that must pass between two chat lines.
constexpr double chat_interval = 2.0;
// Most bytes of one chat line sent to the server.
constexpr int chat_max_bytes = 466;

// Runs one entered line: a command after "/" or "\", else a chat line. 1 when
// the line was taken, 0 when it was refused (the entry keeps it).
int run_console_line(const char* line);
// A keyframe of the free camera at sim_tick with the current field of view,
// after every keyframe of the same tick; nothing when the array cannot grow.
void add_camera_keyframe();
// Removes the keyframe nearest sim_tick among the two around it (the earlier
// one on a tie); with fewer than two keyframes, all of them.
void delete_camera_keyframe();
// "sendfile NAME": opens "@outgoing/NAME" for the network client's upload and,
// when connected, asks the server to take it. The name may hold letters,
// digits, "_" and "." only.
void start_file_upload(const char* line);
