// The rider's feet: on the pegs, lowered toward the ground while the rider
// dabs, and drawn to the tethered foot masses while he is down. The bike
// drawing poses the legs from them and the simulation starts its crash
// tethers there, so the feet that are drawn are the feet that collide.
#pragma once

struct rider;

// World positions of the left and right foot, and how far each is lowered
// (0 on the peg, 1 on the ground or at its tether). Either weight may be null.
void rider_foot_points(const rider* r, float left[3], float* left_down, float right[3], float* right_down);
