// The rider physics step: the bike-and-rider force model run once per race
// tick for every occupied slot, after the world step and the emptying of
// ode_contacts. For a locally simulated rider it reads the controls, this
// tick's wheel contacts and the joint angles the world step left, and prepares
// the next world step: joint motors, forces and torques, and one-step joints.
#pragma once

struct rider;

// Speeds (ft/s) below which a bike counts as stopped, and up to which the rider
// dabs freely; shared by the aids, the pair collisions and the foot placement.
constexpr float slow_speed = 5;
constexpr float dab_speed = 15;

// One step of the rider; local is 0 for a rider driven from outside (network,
// demo, ghost), which only keeps its spoiled mark and clears its forces.
void rider_physics_step(rider* r, int local);
// Cancels the net force and torque that the bike's own joints put into the
// system in the last world step; the last force stage of the step.
void rider_compensate_joint_reaction(rider* r);
// The brake torque limits of the front and rear axle motors for the rider's
// brake inputs, after the antilock and stop-wheelies releases.
void rider_brake_torques(const rider* r, float* front, float* rear);
