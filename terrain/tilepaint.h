// Tile painting with automatic corner transitions: painting a tile with one
// material turns its eight neighbours into the transition tiles whose corners
// match the painted tile's, where the terrain has such tile types.
#pragma once

struct terrain;

// Corner bits of a tile code: the corner at (x, z), (x + 1, z), (x, z + 1) and
// (x + 1, z + 1) in tile coordinates.
constexpr int tilepaint_corner_00 = 8;
constexpr int tilepaint_corner_10 = 4;
constexpr int tilepaint_corner_01 = 2;
constexpr int tilepaint_corner_11 = 1;

// Each neighbour of a painted tile, as {dx, dz, corner mask}: the offset and the
// corners it shares with the painted tile.
extern const int tilepaint_neighbours[8][3];

// The materials of tile code `code` at its four corners, in the order
// corner_00, corner_10, corner_01, corner_11.
void tilepaint_corner_materials(int code, int out[4]);
// The first tile type (in type order) whose four corner materials are
// `corners` (in tilepaint_corner_materials order), or -1 when none has them.
int tilepaint_kind_with_corners(const terrain* t, const int corners[4]);

// Gives tile (x, z) the first tile type whose four corner materials equal the
// tile's present ones with the corners in corner_mask replaced by `material`;
// the tile keeps its type when no type matches or (x, z) lies outside the map
// (its corners are then read from the nearest tile).
void tilepaint_find_kind(terrain* t, int x, int z, int material, int corner_mask);
// Paints tile (x, z) with tile type `material` (nothing when it already has it;
// outside the map only the neighbours change) and fits the corners its eight
// neighbours share with it.
void tilepaint_set_tile(terrain* t, int x, int z, int material);
