// The track's billboards (camera-facing quads: trees, crowds, banners, and the
// particles and flaggers) and statues (models standing on the ground with a
// heading and an optional collision shape). Declared here with the billboard
// append the flaggers and particles use; the "billboards" and "statues" readers
// and savers, and statue building, come with the billboards and statues.
#pragma once

#include <cstdint>

struct model_mesh;
struct shape;

// One billboard of track_billboard_list.
struct track_billboard {
    float x;
    float y;              // ground height at (x, z) plus the height offset
    float z;
    float size;           // height of the quad, feet
    float height_offset;  // as given; kept for saving
    float aspect;         // width = size * aspect
    float depth_key;      // the scene's depth sort key
    int texture;          // 0 = none
    uint8_t colour[4];    // tint: red, green, blue, alpha
    const char* texture_name;  // the name as given, pooled; null = none
};

// One statue of track_statue_list.
struct track_statue {
    model_mesh* model;       // null = none
    shape* collision_shape;  // instance owned by the statue, or null
    int texture;
    int normal_map;          // 0 = none
    int specular_map;        // 0 = none
    float x;
    float y;                 // ground height at (x, z) plus the height offset
    float z;
    float height_offset;
    float heading;           // radians; 3.25 or more: turns toward the camera
    float orientation[9];    // 3x3, row by row, the model's axes as columns
    float face_camera_distance;  // 2^heading when it turns to the camera, else 0
    int collision_tick;      // sim_tick of the last rider hit
    const char* model_name;  // the names as given, pooled (null = none)
    const char* texture_name;
    const char* shape_name;
};

// Appends a billboard (white, the named texture, or none for a null name) and
// returns its index; when the lists cannot grow, the last index.
int track_billboard_add(float x, float height_offset, float z, float size, float aspect, const char* texture_name);

// Read a track's "billboards" and "statues" files (data paths) into the lists;
// a missing file adds nothing.
void track_billboards_read(const char* path);
void track_statues_read(const char* path);
