// Flat ground for the benchmarks that ride or carry bikes without a track:
// terrain_current refilled as 256 cells of 3 ft a side (768 ft), as the
// shipped track's cells are, all at height 0.
#pragma once

#include "terrain/terrain.h"

inline void bench_flat_ground()
{
    terrain* t = terrain_current;
    terrain_free(t);
    terrain_tile_defaults(t, 0, 0);
    t->tile_count = 1;
    terrain_fill_heights(t, 8, 3, 0, 0, [](int, int) { return 0.0f; });
}
