// The track's statues (model objects: start-gate posts, bales, banners), drawn
// in a lit pass and an additive sky-reflection pass, some turning to face the
// camera from afar; and the gate marks: the timing gate each spoiled rider must
// pass next, with the gate flaggers who wave before it.
#pragma once

struct track_statue;

// Draws every statue from the camera at `camera` (feet). Leaves blending off,
// lighting off and (with shaders) program 0 current.
void scene_draw_statues(const float camera[3]);
// Draws one statue: its lit parts (env_pass 0) or its reflecting parts (1);
// a face-camera statue seen from afar is turned toward the camera first.
void scene_draw_statue(track_statue* statue, const float camera[3], int env_pass);
// Sets the checkpoints' marks (the next gate of every spoiled rider) and the
// gate flaggers' pictures (active before a marked gate) for this frame.
void scene_update_gate_flags();
