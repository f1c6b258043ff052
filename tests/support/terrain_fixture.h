// Terrains built in memory for tests, without GL: a grid of 2^n tiles whose
// heights come from a function of the sample position.
#pragma once

#include <functional>

struct terrain;

namespace testutil {

// Fills terrain_current with n, cell size and heights h(i, j) of sample (i, j)
// (one tile type, tile map all 0, full light, no shadow); returns it.
terrain* make_terrain(int size_log2, float cell, const std::function<float(int, int)>& height);

}  // namespace testutil
