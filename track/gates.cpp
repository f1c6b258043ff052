// The timing gates of the loaded track; the gates reader fills them in.
#include "track/gates.h"

int track_first_lap_length;
int track_lap_length;
