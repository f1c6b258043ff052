// The console's commands. Only the camera keyframes, which the start-up creates
// and the keyframe camera reads, are here so far; the commands that add and
// clear them come with the console.
#pragma once

#include <cstdint>

#include "resources/util.h"

// One keyframe of the keyframe camera.
struct camera_keyframe {
    float x, y, z;           // position, feet
    float qx, qy, qz, qw;    // rotation quaternion
    float fov;               // degrees
    int32_t tick;
};

// camera_keyframe records sorted by tick (equal ticks in the order added);
// created with capacity 16 at start-up and freed at shut-down.
extern grow_array camera_keyframes;
