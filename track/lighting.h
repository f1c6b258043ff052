// The track's lighting and cameras: the "lighting" file (the light record of
// terrain/light.h, the sky box, the fog and the lens flares), and the track
// cameras with their gate table of the "cameras" file.
#pragma once

#include "resources/util.h"
#include "terrain/light.h"

// Sky-box faces in the order of track_sky_textures, then the environment map.
enum { track_sky_north, track_sky_east, track_sky_south, track_sky_west, track_sky_up, track_sky_env,
       track_sky_count };
// Texture ids of the five sky-box faces and the sky environment map (0 = none).
extern int track_sky_textures[track_sky_count];
// Exponential fog density (0 = no fog) and colour; the colour changes only with
// a "fog" line and so carries over from track to track.
extern float track_fog_density;
extern float track_fog_colour[4];

constexpr int track_flare_max_elements = 8;

// One lens flare: a glow drawn toward a world point or from a direction.
struct track_flare {
    float source[3];                               // world point, or direction
    float screen_position[2];                      // the scene's, per frame
    float element_placement[track_flare_max_elements][2];
    float element_colour[track_flare_max_elements][3];
    float element_size[track_flare_max_elements];
    int element_texture[track_flare_max_elements];
    int element_count;                             // 0 ... 8
    int kind;                                      // 0 point flare, 1 direction flare
    float visibility;                              // the scene's, per frame
};

// The lens flares of the loaded track (track_flare records).
extern grow_array track_flare_list;

// One television-style track camera (36 bytes).
struct track_camera {
    float x, y, z;       // feet; y is the ground height plus the file's offset
    float yaw, pitch;    // aiming state, driven by the track-camera view
    float yaw_rate, pitch_rate;
    float fov;           // degrees
    float auto_fov_size; // the automatic zoom's subject size; 0 = none
};
static_assert(sizeof(track_camera) == 36, "track cameras are 36-byte records");

constexpr int track_gate_camera_count = 256;

// The track cameras (track_camera records). The shell creates the list at
// start-up; the cameras reader only empties and refills it.
extern grow_array track_camera_list;
// For each timing gate the index of the camera that covers it, -1 for none.
extern int track_gate_camera[track_gate_camera_count];

// Reads a "lighting" file (data path): defaults first, then the file's lines,
// the sky textures (named or default) and the GL fog. A missing file leaves the
// defaults with no sky and no fog.
void track_lighting_read(const char* path);
// Reads a "cameras" file (data path) into track_camera_list and the gate table;
// a missing file leaves no cameras and every gate without one.
void track_cameras_read(const char* path);
