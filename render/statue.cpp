// Statues and gate marks (completed by the statue drawing).
#include "render/statue.h"

void scene_draw_statues(const float*) {}
void scene_update_gate_flags() {}
