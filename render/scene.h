// The scene renderer's shared record: the camera of the last scene drawn, which
// the engine sounds, the model level of detail and the flares read. The scene
// renderer completes this module.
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
