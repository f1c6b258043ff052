// Level-of-detail computation and terrain upkeep: the per-node thresholds that
// follow the heights. Declared here for the terrain's fill step; the threshold
// computation itself completes this module.
#pragma once

struct terrain;

// Advances the threshold computation by about `budget` work units; 1 when
// lod_error is complete for the current lod_generation, 0 when suspended.
// Until the computation lands it does nothing and returns 0.
int terrain_lod_compute(terrain* t, int budget);
