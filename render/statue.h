// Statues and the gate marks of the scene. The statue drawing and the gate
// flaggers' marks land with their own module; until then both do nothing.
#pragma once

// Draws the track's statues from the camera at `camera` (feet).
void scene_draw_statues(const float camera[3]);
// Sets the gate flaggers' pictures and the checkpoints' next-gate flags for
// this frame.
void scene_update_gate_flags();
