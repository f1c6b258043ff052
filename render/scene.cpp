// The scene renderer's shared records.
#include "render/scene.h"

scene_camera_record scene_camera = {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
