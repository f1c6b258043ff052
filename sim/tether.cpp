// Tethers and soft springs; their module fills these.
#include "sim/tether.h"

void tether_update(rider*) {}
