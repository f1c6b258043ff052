// Decals: textured rectangles laid flat on the ground, kept in the terrain record
// in stacking order and found through 8 x 8 bins. This module holds the record,
// entering a decal into its bins and the companion-name helper the loader uses;
// removal, renumbering and queries come with the decal editing.
#pragma once

#include <cstdint>

struct terrain;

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
// Marks for re-composition the block and window textures decal i may touch.
// Completed by the ground-texture update; until then it marks nothing (after a
// load every texture is still waiting for its first composition anyway).
void terrain_decal_mark_dirty(terrain* t, int i);
// A copy of name (xmalloc'ed, the caller frees it) with its ending `suffix`
// replaced by `replacement`; null when name does not end with suffix.
char* terrain_replace_suffix(const char* name, const char* suffix, const char* replacement);
