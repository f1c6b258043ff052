// The scene: the 3D world drawn from one camera into the whole window (sky box,
// terrain, riders, statues, billboards and particles back to front, the debug
// lines at the highest debug level, the lens flares), and the frame's animated
// state it advances first (flaggers, animated and ground textures). What it
// draws comes in a frame record the program fills; what it needs from the
// program above it comes through one table of services. The steps that need no
// GL are public so that they can be run on their own.
#pragma once

#include "game/race.h"

struct rider;
struct track_billboard;

// A camera: position in feet (world frame), then its rotation as 9 floats row by
// row; the columns are the camera's right, up and back axes (it looks along
// -back).
struct scene_camera_record {
    float position[3];
    float rotation[9];
};

// The camera of the last rendered scene, written by scene_render each time it
// draws the world; at the origin with the identity rotation before the first.
extern scene_camera_record scene_camera;

// Per-frame drawing counters (the program switches are shader_programs.switches).
struct render_stats_t {
    int vertices;
    int triangles;
    int billboards;       // billboards and particles drawn by the last scene
    int texture_changes;  // textures bound by the last scene
};
extern render_stats_t render_stats;

// One rider slot of a frame: its rider (null for none), its fade alpha (1
// opaque; below 1 it is drawn blended after the billboards) and how it is drawn
// (bike_draw's mode: 0 whole, 1 and 2 seen from its own eyes).
struct scene_frame_rider {
    rider* r;
    float alpha;
    int mode;
};

// What one frame of the scene draws: the camera (position in feet, rotation as
// above) with its field of view in degrees, the window's client size in pixels,
// and every rider slot.
struct scene_frame_record {
    scene_camera_record camera;
    float fov;
    int window_size[2];
    scene_frame_rider riders[rider_slot_count];
};

// The services the scene takes from the program above it; a null entry is an
// absent service.
struct scene_services_t {
    // Draws the robots' racing lines at the highest debug level, fading with
    // the distance from the camera (feet).
    void (*debug_lines)(const float camera[3]);
    // Draws the points of a rider's robot path at debug level 2, after the rider.
    void (*debug_path)(const rider* r);
    // The keyframe camera at a tick when it flies the track-camera view:
    // position, rotation and fov; 0 with nothing written when it does not.
    int (*keyframe_camera)(int tick, float position[3], float rotation[9], float* fov);
    // Whether the rider of a slot counts for the gate marks (online, a remote
    // rider not heard from lately is passed over); absent: every rider counts.
    int (*slot_heard)(int slot);
};
extern scene_services_t scene_services;

// Draws the world of a frame.
void scene_render(const scene_frame_record& frame);
// Sets light 0 from the track's lighting (the sun at infinity, with the
// current model-view) and the light model's global ambient; enables light 0.
void scene_set_light();

// ---- the steps without GL ----------------------------------------------------

// Billboards 0 to this - 1 are the particles, whose keys lie half a width nearer.
constexpr int scene_particle_billboards = 2000;
// The camera's sort key: keys count 1/1024 ft along the camera's back axis
// from this value at the camera, so a billboard in view has a smaller key.
constexpr int scene_camera_key = 1 << 30;

// The sort key of a point at `pos` pushed `w` feet along the back axis `back`
// from a camera at `camera`: floor((back . (pos - camera) + w) * 1024) + 2^30,
// held within 0 .. 2^31 - 1. Returns 0 (and leaves *key) when it is not a
// number.
int scene_billboard_key(const float back[3], const float camera[3], const float pos[3], float w, int* key);
// Writes the key of every shown billboard (a texture and a non-zero alpha) and
// lists in `order`, in index order, those in front of the camera (key below the
// camera's); returns how many were listed.
int scene_billboard_keys(const float back[3], const float camera[3], track_billboard* list, int count,
                         int* order);
// Sorts the n listed billboards by key as unsigned numbers, stably, by four
// byte-wise counting passes through `scratch` (n entries), and writes -1 after
// them (order needs n + 1 entries; the last may be scratch's first).
void scene_sort_billboards(const track_billboard* list, int* order, int n, int* scratch);
// The horizontal unit vector to the camera's right, from its back axis; 0 when
// the camera looks straight up or down (then no billboard is drawn).
int scene_billboard_right(const float back[3], float right[2]);
// Regroups the sorted list so that billboards of one texture follow each other
// where no billboard between them covers the moved one, searching up to
// `lookahead` - 1 places ahead (nothing happens for a lookahead of 1 or less).
void scene_billboard_lookahead(const track_billboard* list, int* order, int n, const float camera[3],
                               const float right[2], int lookahead);

// Whether any part of the rider and its bike may be seen by the camera at
// position with rotation (columns right, up, back) and the view extents of
// the last projection: false only when a sphere round both its bodies lies
// wholly outside the view.
bool scene_rider_in_view(const rider* r, const float position[3], const float rotation[9]);

// The start flagger's picture (0-4) at `now` seconds for a sequence starting at
// `start` seconds with a walk of `duration` seconds, and how far along the walk
// it stands (0 .. 1; without a walk time it steps from 0 to 1 at start + 1).
int scene_start_flagger_picture(double now, double start, float duration, float* walked);
// The lap board (0 normal, 1 half-way, 2 last lap, 3 finished) for a leader who
// has passed `leader_gates` lap-sequence entries.
int scene_lap_board_picture(int leader_gates, int first_lap_length, int lap_length, int half_lap, int final_lap);
// Moves the start flagger and sets both flaggers' pictures for sim_tick,
// restarting a picture's animation when it changes.
void scene_update_flaggers();
