// Terrains built in memory for tests.
#include "support/terrain_fixture.h"

#include <algorithm>
#include <vector>

#include "terrain/terrain.h"

namespace testutil {

terrain* make_terrain(int size_log2, float cell, const std::function<float(int, int)>& height)
{
    terrain* t = terrain_current;
    terrain_free(t);
    terrain_tile_defaults(t, 0, 0);
    t->tile_count = 1;
    const int samples = (2 << size_log2) + 1;
    std::vector<float> heights((size_t)samples * samples);
    for (int j = 0; j < samples; j++)
        for (int i = 0; i < samples; i++) heights[(size_t)i + (size_t)j * samples] = height(i, j);
    const auto range = std::minmax_element(heights.begin(), heights.end());
    terrain_source source{};
    source.size_log2 = size_log2;
    source.cell = cell;
    source.min_height = *range.first;
    source.max_height = *range.second;
    source.heights = heights.data();
    terrain_fill(t, &source);
    return t;
}

}  // namespace testutil
