// Decals: textured rectangles laid flat on the ground, kept in the terrain record
// in stacking order and found through 8 x 8 bins. This module keeps the bins and
// the ground textures' dirty marks consistent as decals are added, removed and
// renumbered, answers rectangle queries, and builds companion image names.
#pragma once

#include <cstdint>

struct terrain;
struct grow_array;

// One decal (kept by value in the terrain's decal list).
struct terrain_decal {
    uint8_t* pixels;       // RGBA chain (software path), from the image cache; else null
    int image_width;
    int image_height;
    int colour_texture;    // GL texture (GL paths), else 0
    int normal_texture;    // its "_tnorm" texture with normal maps, else 0
    int specular_texture;  // its "_tspec" texture with normal maps, else 0
    float x;               // centre, world feet
    float z;
    float angle;           // rotation in radians
    float size;            // length along its own z axis, feet
    float aspect;          // width / length
    float sin_angle;
    float cos_angle;
};

// Enters decal i in every bin its bounding box covers (after all entries <= i)
// and marks the ground textures under it dirty.
void terrain_decal_add(terrain* t, int i);
// Marks the ground textures under decal i dirty and takes i out of its bins
// (call while the record still holds the geometry it was added with).
void terrain_decal_remove(terrain* t, int i);
// Adds delta to every bin entry >= first (after inserting or deleting a record).
void terrain_decal_renumber(terrain* t, int first, int delta);
// The decal indices (ascending, each once) of the bins that overlap the rectangle
// [x0, x1] x [z0, z1] in feet: a list of ints owned by the terrain, valid until
// the next query or change of the bins.
const grow_array* terrain_decal_query(terrain* t, float x0, float z0, float x1, float z1);
// Marks for re-composition every block texture and every current window texture
// that decal i may touch; a texture already waiting keeps its first stamp.
void terrain_decal_mark_dirty(terrain* t, int i);
// Empties every bin and enters every decal again in index order.
void terrain_decal_rebuild_bins(terrain* t);
// A decal's geometry as the bins, the marks and the compositor use it: NaN
// counts as 0 and an infinite value as the largest float, so every value is
// finite; the bounding box is held within one terrain side of the map, which
// keeps the bins and samples it covers and lets it become integers safely.
struct terrain_decal_shape {
    float x, z;            // centre, feet
    float length, width;   // size and size * aspect, feet
    float sin_angle, cos_angle;
    float x0, z0, x1, z1;  // axis-aligned bounding box, feet
};
void terrain_decal_shape_of(const terrain* t, const terrain_decal* d, terrain_decal_shape* out);
// A copy of name (xmalloc'ed, the caller frees it) with its ending `suffix`
// replaced by `replacement`; null when name does not end with suffix.
char* terrain_replace_suffix(const char* name, const char* suffix, const char* replacement);
