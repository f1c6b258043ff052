// Lens flares (completed by the flare drawing).
#include "render/flare.h"

void scene_draw_lens_flares(const float*, const float*) {}
