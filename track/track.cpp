// The loaded track; the track loader fills it in.
#include "track/track.h"

const char* track_folder = nullptr;
