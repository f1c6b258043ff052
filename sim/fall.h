// The fall assist: raises the rider's foot, turns a fallen bike toward the way
// on and pushes a leaning, stopped bike upright.
#pragma once

struct rider;

// One tick of the fall assist (stage 13 of the physics step). Does nothing
// until the fall assist comes with its module.
void rider_fall_assist(rider* r);
