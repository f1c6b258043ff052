// The lens flares drawn over the scene. They land with their own module; until
// then nothing is drawn.
#pragma once

// Draws the track's flares for the camera (position in feet, rotation row by
// row), after the scene.
void scene_draw_lens_flares(const float position[3], const float rotation[9]);
