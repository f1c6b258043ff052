// The scene renderer's shared record, the camera of the last scene drawn, which
// the engine sounds, the model level of detail and the flares read, and the
// scene drawing itself. The scene renderer completes this module.
#pragma once

// A camera: position in feet (world frame), then its rotation as 9 floats row by
// row; the first column (values 0, 3 and 6) is the camera's right-hand axis.
struct scene_camera_record {
    float position[3];
    float rotation[9];
};

// The camera of the last rendered scene, written by scene_render each time it
// draws the world; at the origin with the identity rotation before the first.
extern scene_camera_record scene_camera;

// Draws the world from a camera (position in feet, rotation row by row as
// above), fov in degrees, first_person_slot the slot seen from its own eyes or
// -1. Draws nothing until the scene renderer lands.
void scene_render(const float position[3], const float rotation[9], float fov, int first_person_slot);
