// Steering and balance: the torque about the steering head that the rider
// steers with, from the balancing controller in normal physics or from the
// arcade steering's roll motor and bar servo.
#pragma once

struct rider;

// The normal-physics steering of one physics step. Does nothing until the
// balancing controller comes with the steering module.
void steer_assist(rider* r);
// The arcade steering of one physics step, for a rider that is not crashed.
// Does nothing until the arcade steering comes with the steering module.
void steer_arcade(rider* r);
