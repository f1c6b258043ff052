// Lens flares: the track's bright sources (the sun as a direction, or points
// in the world), each with up to eight glow elements laid along the line from
// the view's centre through the source. After the scene every source is
// projected, judged visible from the finished frame (its pixel nearly white
// and nothing nearer in front of it), faded near the view's edges and drawn
// additively over the picture.
#pragma once

// Reads one pixel of the frame drawn so far (x, y from the bottom-left) in the
// given GL format and type into out, as glReadPixels does for a 1 x 1 block.
// Both the colour and the depth read go through it; a test may replace it.
using flare_pixel_reader = void (*)(int x, int y, unsigned format, unsigned type, void* out);
extern flare_pixel_reader flare_read_pixel;

// A direction flare is hidden by anything nearer than this fraction of the way
// from the near to the far plane.
constexpr float flare_direction_depth = 0.4f;

// Sets every flare's screen position and visibility (0..1) for the camera
// (position in feet, rotation row by row, columns right, up, back), from the
// frame drawn so far, the projection's view_half_extents and window_state.size.
void flare_update_visibility(const float position[3], const float rotation[9]);
// Draws the track's flares for the camera after the scene (model-view identity,
// depth comparison ALWAYS, the scene's projection): nothing when the track has
// none or lens flares are off.
void scene_draw_lens_flares(const float position[3], const float rotation[9]);
