// The robot personality table. The auto pilot that reads the driving values
// fills them in with the robot riders; until then only the names are known.
#include "robots/autopilot.h"

const autopilot_personality autopilot_personalities[autopilot_personality_count] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},
    {"vosk", 0, 0, 0.0f, 0.0f, 0.0f},
    {"quenol", 0, 0, 0.0f, 0.0f, 0.0f},
    {"pell", 0, 0, 0.0f, 0.0f, 0.0f},
    {"tester", 0, 0, 0.0f, 0.0f, 0.0f},
};
