// Body utilities: the side lean of a rigid body and a horizontal force that
// drags its velocity toward a target.
#pragma once

#include <ode/ode.h>

// Side-lean angle in [-pi/2, pi/2]: 0 upright, positive with the up axis tilted
// to the left of the heading, -pi/2 lying on the right side.
float body_roll_angle(dBodyID body);
// The same function under the name the rider drawing and the robots use.
inline float body_pitch_angle(dBodyID body) { return body_roll_angle(body); }
// Adds a horizontal force of up to `strength` that drags the body's velocity
// toward target (nothing within 0.25 ft/s, full strength from 1.5 ft/s off).
void body_push_velocity_toward(dBodyID body, float strength, const float target[3]);
// The body's position and its rotation matrix as three rows, in single
// precision: the placement the contact code takes for the body's shapes.
void body_placement(dBodyID body, float position[3], float rotation[9]);
