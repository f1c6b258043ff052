// Level-of-detail computation and terrain upkeep: the per-node thresholds that
// drive the mesh, measured against the heights in metered, resumable runs, and
// the primitives that carry a height change through to normals, shading and the
// ground textures.
#pragma once

struct terrain;

// Work units of one frame's threshold computation, and of a run to completion.
constexpr int terrain_lod_frame_budget = 8000;
constexpr int terrain_lod_unlimited = 2147483647;

// Advances the threshold computation by about `budget` work units; 1 when
// lod_error is complete for the current lod_generation, 0 when suspended.
int terrain_lod_compute(terrain* t, int budget);
// Once per rendered frame after the simulation steps: a metered computation step
// and at most one low-detail texture upload.
void terrain_update_frame(terrain* t);
// On leaving the editor: the computation to completion, one upload, and every
// texture window re-placed at the next update.
void terrain_update_full(terrain* t);
// Unit normal at sample (x, z) from its ring of eight neighbours.
void terrain_vertex_normal(const terrain* t, int x, int z, float out[3]);
// Recomputes shading and base normals of samples x0..x1 by z0..z1 (inclusive,
// clamped) and marks the textures over them dirty.
void terrain_relight_rect(terrain* t, int x0, int z0, int x1, int z1);
// Marks every ground texture showing samples of the rectangle for rebuilding.
void terrain_mark_textures_dirty(terrain* t, int x0, int z0, int x1, int z1);
// Marks the block textures over samples x0..x1 by z0..z1 and the slots of the
// current texture windows (levels ground_texture_detail..5) that overlap them;
// a texture already waiting keeps the stamp of its first mark.
void terrain_mark_blocks_and_windows(terrain* t, int x0, int z0, int x1, int z1);
// Rebuilds and re-uploads up to max_uploads dirty low-detail textures.
void terrain_upload_low_detail(terrain* t, int max_uploads);
// Builds low-detail texture (tx, tz) in the terrain's scratch buffer (3 bytes a
// texel, from the base normals with normal maps, else the shading) and gives its
// size.
void terrain_low_detail_image(terrain* t, int tx, int tz, int* width, int* height);
// Raises (amount > 0) or lowers the ground around world (x, z) within radius feet,
// by amount at the centre, falling off smoothly.
void terrain_deform(terrain* t, float x, float z, float radius, float amount);
