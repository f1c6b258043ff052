// The ground-texture update: once per rendered view, within a budget of one
// texture, it composes the block textures the first time, slides the six 4 x 4
// texture windows along with the camera, refills a window slot that does not
// hold its area yet, or re-composes the texture whose mark has waited longest.
#pragma once

struct terrain;

// One update step, after the camera was stored into the record and before the
// terrain is drawn. When it composed on a GL path it leaves depth writes on, the
// depth test off, the T x T viewport, the composition's matrices and the last
// texture bound: the caller sets up its own view afterwards.
void terrain_update_textures(terrain* t);
// Composes the ground texture of tiles tx .. tx+n-1 by tz .. tz+n-1 by the
// terrain's render path into `colour` (and with normal maps `normal` and
// `specular`). 0 when the framebuffer target failed: the terrain has then fallen
// back to the copy path with new placeholder textures, and nothing was composed.
int terrain_compose_ground(terrain* t, int colour, int normal, int specular, int tx, int tz, int n);
