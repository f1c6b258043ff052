// The projection and view helpers the views share.
#pragma once

// Half width and half height of the view at unit distance, as the last
// projection set them.
extern float view_half_extents[2];

// Viewport and perspective projection for a window of that size and a field of
// view in degrees (the horizontal angle up to 4:3; wider windows keep a 4:3
// view's vertical extent), with the near and far planes of the track's lighting.
void gfx_set_projection(float width, float height, float fov);

// The camera rotation (9 floats, row by row; columns right, up, back) for a yaw
// and a pitch in radians: yaw 0 looks toward +z, a positive pitch looks up.
void gfx_matrix_yaw_pitch(float out[9], float pitch, float yaw);
// The rotation of the unit quaternion (w, x, y, z), 9 floats row by row.
void gfx_matrix_from_quat(float out[9], float w, float x, float y, float z);
