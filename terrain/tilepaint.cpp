// Tile painting with corner transitions.
//
// A tile type's code names two materials A and B and which of its four corners
// show B. Painting a tile sets the corners each neighbour shares with it to the
// new material and looks for a tile type with exactly that corner pattern.
#include "terrain/tilepaint.h"

#include <algorithm>

#include "terrain/terrain.h"

static const int corner_bits[4] = {tilepaint_corner_00, tilepaint_corner_10, tilepaint_corner_01, tilepaint_corner_11};

const int tilepaint_neighbours[8][3] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5},
                                        {1, 0, 10},  {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};

void tilepaint_corner_materials(int code, int out[4])
{
    const int a = (code >> 16) & 255, b = (code >> 8) & 255;
    for (int i = 0; i < 4; i++) out[i] = (code & corner_bits[i]) ? b : a;
}

static bool inside(const terrain* t, int x, int z)
{
    const int tiles = 1 << t->size_log2;
    return x >= 0 && z >= 0 && x < tiles && z < tiles;
}

int tilepaint_kind_with_corners(const terrain* t, const int corners[4])
{
    for (int type = 0; type < t->tile_count && type < terrain_max_tile_types; type++) {
        int have[4];
        tilepaint_corner_materials(t->tile_codes[type], have);
        if (std::equal(corners, corners + 4, have)) return type;
    }
    return -1;
}

void tilepaint_find_kind(terrain* t, int x, int z, int material, int corner_mask)
{
    if (!t->tilemap || t->tile_count <= 0) return;
    const int tiles = 1 << t->size_log2;
    const int cx = std::clamp(x, 0, tiles - 1), cz = std::clamp(z, 0, tiles - 1);
    int want[4];
    tilepaint_corner_materials(t->tile_codes[t->tilemap[cx + cz * tiles]], want);
    for (int i = 0; i < 4; i++)
        if (corner_mask & corner_bits[i]) want[i] = material;
    const int type = tilepaint_kind_with_corners(t, want);
    if (type >= 0 && inside(t, x, z)) t->tilemap[x + z * tiles] = (uint8_t)type;
}

void tilepaint_set_tile(terrain* t, int x, int z, int material)
{
    if (!t->tilemap || material < 0 || material >= t->tile_count) return;
    const int tiles = 1 << t->size_log2;
    if (inside(t, x, z)) {
        uint8_t& tile = t->tilemap[x + z * tiles];
        if (tile == material) return;
        tile = (uint8_t)material;
    }
    for (const auto& n : tilepaint_neighbours) tilepaint_find_kind(t, x + n[0], z + n[1], material, n[2]);
}
