// The scene renderer's shared records; the scene is not drawn until the
// renderer lands.
#include "render/scene.h"

scene_camera_record scene_camera = {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};

void scene_render(const float*, const float*, float, int) {}
