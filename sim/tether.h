// Soft springs and foot tethers of the crash model. A soft spring ties a point
// of one body to a point of another with a one-step contact joint that only
// pulls, and only when the points are farther apart than its rest length. The
// tethers are a crashed rider's two feet: point masses kept here, not bodies,
// that fall, stay above the ground and stay within leg's reach of the hips.
#pragma once

#include <ode/ode.h>

struct rider;

// Spring and damper of a soft spring, pounds-force per foot (per ft/s).
constexpr float spring_joint_spring = 5000;
constexpr float spring_joint_damping = 500;

// Pulls point pa of body a (its own frame) toward point pb of body b for one
// world step when they are more than rest apart: a contact joint in
// ode_contacts, returned; null when none was made.
dJointID spring_joint_between(dBodyID a, const float pa[3], dBodyID b, const float pb[3], float rest);
// Keeps a point within radius of a world anchor moving with the body: put back
// on the sphere, its velocity along the radius replaced by the anchor's.
void tether_clamp_distance(dBodyID body, const float anchor[3], float radius, float pos[3], float vel[3]);
// Keeps a point on the normal's side of a plane moving with the body: put back
// onto the plane, its velocity along the normal replaced by the body's there.
void tether_clamp_plane(dBodyID body, const float p0[3], const float normal[3], float pos[3], float vel[3]);
// One tick of the feet: dab_level falls back toward 0 and, while crashed, both
// tethered feet move under gravity, above the ground and below the hips.
void tether_update(rider* r);
// A dab level one tick later, fallen back toward 0 as tether_update lets it.
float tether_dab_level_fallen(float level);
