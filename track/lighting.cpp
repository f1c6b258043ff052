// The track's lighting.
#include "track/lighting.h"

track_lighting track_light = track_lighting_defaults;
