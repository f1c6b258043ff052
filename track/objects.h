// The track's billboards (camera-facing quads: trees, crowds, banners, and the
// particles and flaggers) and statues (models standing on the ground with a
// heading, optional normal and specular maps and an optional collision shape),
// with the "billboards" and "statues" files of the track folder.
#pragma once

#include <cstdint>

struct model_mesh;
struct shape;

// The renderer's model cache that statues are made with and saved by; a null
// entry is an absent service (no model, no name from it).
struct track_object_services {
    model_mesh* (*model)(const char* name);             // cached model; null when it does not load
    const char* (*model_name)(const model_mesh* mesh);  // the name a model was loaded by
};
extern track_object_services track_object_gfx;

// One billboard of track_billboard_list.
struct track_billboard {
    float x;
    float y;              // ground height at (x, z) plus the height offset
    float z;
    float size;           // height of the quad, feet
    float height_offset;  // as given; kept for saving
    float aspect;         // width = size * aspect
    int depth_key;        // the scene's depth sort key, written every frame
    int texture;          // 0 = none
    uint8_t colour[4];    // tint: red, green, blue, alpha
    const char* texture_name;  // the name as given (without a tint), pooled; null = none
};

// One statue of track_statue_list.
struct track_statue {
    model_mesh* model;    // null = none
    shape* collision_shape;  // instance owned by the statue, or null
    int texture;
    int normal_map;       // 0 = none
    int specular_map;     // 0 = none
    float x;
    float y;              // ground height at (x, z) plus the height offset
    float z;
    float height_offset;
    float heading;        // radians; 3.25 or more: turns toward the camera
    float orientation[9]; // 3x3, row by row, the model's axes as columns
    float face_camera_distance;  // 2^heading when it turns to the camera, else 0
    int collision_tick;   // sim_tick of the last rider hit
    // The names as given, pooled (null = none): saving writes these back, so a
    // model or texture that failed to load keeps its name in the file.
    const char* model_name;
    const char* texture_name;
    const char* shape_name;
};

// Headings from this value up mark a statue that turns toward the camera.
constexpr float track_face_camera_heading = 3.25f;

// Appends a billboard (the name may carry a "#rrggbb#" tint, or be null for no
// texture) and returns its index; when the lists cannot grow, the last index.
int track_billboard_add(float x, float height_offset, float z, float size, float aspect, const char* texture_name);
// Appends a statue and returns its index (the last index when the list cannot
// grow); each name may be null.
int track_statue_add(float x, float height_offset, float z, float heading, const char* model_name,
                     const char* texture_name, const char* shape_name);
// Recomputes a statue's height and orientation after the ground changed.
void track_statue_reseat(track_statue* statue);
// When name ends with suffix, the texture named with that ending replaced by
// replacement; otherwise, or when it does not load, 0.
int track_load_suffix_texture(const char* name, const char* suffix, const char* replacement);

// The model, texture and shape names a statue is saved by ("null" for none).
void track_statue_names(const track_statue* statue, const char* names[3]);

// Read a track's "billboards" and "statues" files (data paths) into the lists;
// a missing file adds nothing.
void track_billboards_read(const char* path);
void track_statues_read(const char* path);
// Write the objects from the file-start indices on into the track folder; 1, or
// 0 with a console message when the file cannot be opened.
int track_billboards_save();
int track_statues_save();
