// Terrains built in memory for tests.
#include "support/terrain_fixture.h"

#include <cmath>

#include "terrain/terrain.h"

namespace testutil {

terrain* make_terrain(int size_log2, float cell, const std::function<float(int, int)>& height)
{
    terrain* t = terrain_current;
    terrain_free(t);
    terrain_tile_defaults(t, 0, 0);
    t->tile_count = 1;
    terrain_fill_heights(t, size_log2, cell, INFINITY, -INFINITY, height);
    return t;
}

}  // namespace testutil
