// The fall assist; its module fills this.
#include "sim/fall.h"

void rider_fall_assist(rider*) {}
