// Lean angle and velocity-dragging force of single bodies.
#include "sim/body.h"

#include <cmath>

#include "resources/mathlib.h"

// Reads a body's state from ODE in single precision to derive a lean angle, a dragging force or a
// placement. The lean code gets its world-space axes here, by transforming a local point and
// subtracting the body's position. The velocity push adds to the force ODE accumulates for the
// next step, so a lasting drag needs a call before each step.
static void rel_axis(dBodyID body, float x, float y, float z, const float origin[3], float out[3])
{
    dVector3 p;
    dBodyGetRelPointPos(body, x, y, z, p);
    for (int i = 0; i < 3; i++) out[i] = (float)p[i] - origin[i];
}

float body_roll_angle(dBodyID body)
{
    const dReal* position = dBodyGetPosition(body);
    const float origin[3] = {(float)position[0], (float)position[1], (float)position[2]};
    float up[3], forward[3];
    rel_axis(body, 0, 1, 0, origin, up);
    rel_axis(body, 0, 0, -1, origin, forward);
    const double horizontal = (double)forward[0] * forward[0] + (double)forward[2] * forward[2];
    // Without a horizontal heading (forward axis vertical) the body counts as
    // lying on its right side.
    if (!(horizontal > 0)) return -pi_f / 2;
    // The reciprocal length in double precision, rounded.
    const float inverse = (float)(1.0 / std::sqrt(horizontal));
    const float hx = forward[0] * inverse;
    const float hz = forward[2] * inverse;
    // d is the up axis measured along the heading's horizontal right. Heading -z gives hx = 0 and
    // hz = -1, so d = up[0]: 0 when upright, 1 on the right side, which becomes -pi/2 below.
    float d = up[2] * hx - up[0] * hz;
    // Rounding can carry d slightly past 1, where acos would return NaN.
    d = d < -1 ? -1 : (d > 1 ? 1 : d);
    return (float)(std::acos(d) - pi_d / 2);
}

void body_push_velocity_toward(dBodyID body, float strength, const float target[3])
{
    const dReal* velocity = dBodyGetLinearVel(body);
    const float dx = (float)velocity[0] - target[0];
    const float dy = (float)velocity[1] - target[1];
    const float dz = (float)velocity[2] - target[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    // This also keeps m away from zero for the divisions below.
    if (d2 < 0.0625f) return;
    const float m = std::sqrt(d2);
    // A difference of 1 ft/s gives (1 - 0.25) * 0.8 = 0.6 of the strength.
    float k = (m - 0.25f) * 0.8f;
    k = k < 0 ? 0 : (k > 1 ? 1 : k);
    // The vertical difference counts in m but gets no force, so a mostly vertical difference
    // yields a weaker push.
    dBodyAddForce(body, -strength * k * dx / m, 0, -strength * k * dz / m);
}

void body_placement(dBodyID body, float position[3], float rotation[9])
{
    const dReal* p = dBodyGetPosition(body);
    const dReal* m = dBodyGetRotation(body);  // rows of four, the last unused
    for (int i = 0; i < 3; i++) {
        position[i] = (float)p[i];
        for (int j = 0; j < 3; j++) rotation[3 * i + j] = (float)m[4 * i + j];
    }
}
