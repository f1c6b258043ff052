// Height sampling: the ground height at a point on the two-triangles-per-cell
// surface the finest mesh draws, the orientation of an object standing on the
// ground, and a height averaged over a disc.
#pragma once

struct terrain;

// Ground height at world (x, z); outside the grid the border continues flat.
float terrain_height_at(const terrain* t, float x, float z);
// The same function under the name the particles, scene and track objects use.
inline float terrain_ground_height(const terrain* t, float x, float z) { return terrain_height_at(t, x, z); }
// Upward, unnormalised normal of the ground triangle under (x, z); its y is cell^2.
void terrain_normal_at(const terrain* t, float x, float z, float out[3]);
// Writes the 3x3 matrix (row by row, axes as columns) of an object standing at
// (x, z) on terrain_current, turned by heading radians about the vertical;
// heading >= 3.25 gives the identity, heading <= -2*pi keeps the object upright.
void terrain_object_orientation(float m[9], float x, float z, float heading);
// Weighted mean of the samples within radius (full weight) and one more cell
// spacing (falling off to 0) of (x, z).
float terrain_height_average(const terrain* t, float x, float z, float radius);
// The tile type under world (x, z) on the tile grid (tiles 2 cells wide): the
// clamp to the grid acts before truncation, so points outside it read the
// border tiles; type 0 for a position that is not finite or a map without tiles.
int terrain_tile_type_at(const terrain* t, float x, float z);
// The index into the tile map of the tile under world (x, z), clamped into the
// map (as floats, so points far outside or not finite land on a border tile).
int terrain_tile_index(const terrain* t, float x, float z);
// The first friction point's coefficient of the tile under (x, z) on
// terrain_current.
float terrain_tile_friction_at(float x, float z);
