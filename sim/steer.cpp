// Steering and balance; the controller and the arcade steering fill these.
#include "sim/steer.h"

void steer_assist(rider*) {}

void steer_arcade(rider*) {}
