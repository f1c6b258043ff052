// The projection and view helpers the views share.
#pragma once

// Half width and half height of the view at unit distance, as the last
// projection set them.
extern float view_half_extents[2];

// Viewport and perspective projection for a window of that size and a field of
// view in degrees (the horizontal angle up to 4:3; wider windows keep a 4:3
// view's vertical extent), with the near and far planes of the track's lighting.
void gfx_set_projection(float width, float height, float fov);
