// The light record of the loaded track.
#include "terrain/light.h"

track_lighting track_light = track_lighting_defaults;
