// The console's commands: so far only the keyframes they will edit.
#include "shell/commands.h"

grow_array camera_keyframes = {nullptr, 0, 0, sizeof(camera_keyframe)};
