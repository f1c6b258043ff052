// Terrains built in memory for tests, without GL: a grid of 2^n tiles whose
// heights come from a function of the sample position.
#pragma once

#include <functional>

struct terrain;

namespace testutil {

// Fills terrain_current with n, cell size and heights h(i, j) of sample (i, j)
// (one tile type, tile map all 0, full light, no shadow); returns it.
terrain* make_terrain(int size_log2, float cell, const std::function<float(int, int)>& height);

// After changes to the heights: the metered detail computation catches up
// within a few runs' worth of frames (a run overtaken by the last changes
// finishes first, then one more runs) and ends with the thresholds a single
// full run gives.
void expect_lod_catches_up(terrain* t);

}  // namespace testutil
