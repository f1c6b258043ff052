// Steering and balance: the rider steers by a torque about the steering head.
// In normal physics steer_assist balances the bike (roll damping, leveling,
// lean limit, low-speed and landing gains, a speed- and grip-limited lock) and
// blends the player's input into the torque directly or as a target roll
// rate; in arcade physics a motor holds the bike at a lean set by the input
// and a servo points the bars along the front wheel's path.
#pragma once

struct rider;

// The steering axis in the frame's coordinates: the unit vector from the lower
// to the upper fork position of the rider's bike.
void steer_axis(const rider* r, float axis[3]);
// Turns the bars by torque t about the steering axis (on the front wheel,
// reacted on the frame).
void steer_apply_torque(rider* r, float t);
// The front wheel's slip angle in radians: the angle of its path to the side
// of where it points (0 below 1 ft/s across the steering axis).
float steer_front_slip_angle(const rider* r);
// Torque factor in [-2/3, 2/3] turning the steering hinge toward `target`
// radians, with a dead band of 1/32 rad.
float steer_servo(const rider* r, float target);

// The lock blend at wheel speed v: 1 up to the full-lock speed, 0 from the
// restricted-lock speed (at least full + 1) on, linear in 1/speed between.
float steer_lock_blend(float v, float full_lock_speed, float restricted_lock_speed);
// The steering lock at lock blend l where the ground grip is mu: the
// restricted lock (restricted_lock / mu, at most pi/4, mu at least 0.125)
// opening to pi/4 as l goes to 1.
float steer_lock_angle(float restricted_lock, float mu, float l);
// Grip under the front wheel: the first friction point of the terrain tile
// at (x, z), with the map's border tiles outside it.
float steer_ground_grip(float x, float z);
// The largest roll angle the target-roll steering asks for at frame speed
// squared s2, for a rider whose dab speed is max_dab_speed.
float steer_max_roll(float s2, float max_dab_speed, float roll_limit_angle);
// The balance torque t shaped by the bump timer b: reversed right after a hit
// on another rider, then limited while the timer runs out.
float steer_bump_shape(float t, float b);

// The normal-physics steering of one tick: writes lean_assist and
// land_damping and applies one steering torque.
void steer_assist(rider* r);
// The arcade steering of one tick, for a rider that is not crashed: roll
// motor, bars servo and tail drag.
void steer_arcade(rider* r);
