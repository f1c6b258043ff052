// Level-of-detail computation and terrain upkeep.
#include "terrain/lod.h"

// Completed by the level-of-detail computation; until then the thresholds stay
// as the fill step left them (all 0: every node drawn at its coarsest).
int terrain_lod_compute(terrain*, int) { return 0; }
