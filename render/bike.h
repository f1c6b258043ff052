// Bike and rider drawing: the bike's rigid parts at their bodies, and the rider
// posed anew each frame (a head that follows the air stream, two-bone arms and
// legs to the grips and feet, a torso bone after the rider body) skinning the
// body model and the back number; a lit pass, then an additive sky reflection.
#pragma once

#include <ode/ode.h>

struct rider;

// Alpha of the material colour the bike and statue drawing use: 1, except while
// the scene draws a faded rider.
extern float draw_alpha;

// Bones of the rider's skeleton, in order: left and right elbow (forearms),
// left and right shoulder (upper arms), left and right knee (shins), left and
// right hip (thighs), torso.
constexpr int rider_pose_bones = 9;

// A posed skeleton: each bone's world position and its frame (unit axes X, Y,
// Z, 3 floats each, X first). A bone takes a rest point p of the body model to
// position + X d.x + Y d.y + Z d.z with d = p - its rest centre.
struct rider_pose {
    float positions[rider_pose_bones][3];
    float frames[rider_pose_bones][9];
};

// The rider body's transform the pose is built from: its world position and
// its rotation (row-major 3x3, columns the body's axes), leaned back when the
// shoulders come near the grips. The body itself is never written.
struct rider_pose_frame {
    double position[3];
    double rotation[9];
};

// Draws one rider and its bike seen from the camera at `camera` (feet); mode 0
// from outside, 1 first person with the rider hidden, 2 first person with the
// rider's own body. Leaves lighting off, blending on and additive, texture unit
// 0 active and program 0 current.
void bike_draw(rider* r, int mode, const float camera[3]);

// Pushes the model-view matrix and applies the body's transform; gives its
// position and its rotation (row-major) for the model draw. The caller pops.
void bike_draw_push_body(dBodyID body, float position_out[3], float rotation_out[9]);
// The middle joint of a two-segment limb from root (segment length1) to end
// (length2), bent toward pole. An end beyond 0.95 of the full length bends as
// if at 0.95 along the same direction; one nearer than |length1 - length2|, or
// on the root, takes the nearest reachable distance.
void bike_draw_two_bone(float joint_out[3], const float root[3], float length1, const float end[3], float length2,
                        const float pole[3]);
// The rider body's frame for posing: leaned back by up to atan 0.375 about its
// x axis, with the left hip kept in place, as the shoulders near the grips.
void bike_draw_lean(const rider* r, rider_pose_frame* out);
// The direction the head turns toward before its limits: into the air stream,
// rising about 31 degrees at rest and 14 at speed.
void bike_draw_head_stream(const rider* r, const rider_pose_frame* body, float out[3]);
// The head position and frame (row-major 3x3, axes as columns).
void bike_draw_head_frame(const rider* r, const rider_pose_frame* body, float head_out[3], float frame_out[9]);
// Bones 0-3 (arms) from the shoulders to the grips.
void bike_draw_arms(const rider* r, const rider_pose_frame* body, rider_pose* pose);
// Bones 4-7 (legs) from the hips to the feet.
void bike_draw_legs(const rider* r, const rider_pose_frame* body, rider_pose* pose);
// Bone 8 (torso) from the hip centre toward the shoulder centre.
void bike_draw_torso(const rider* r, const rider_pose_frame* body, rider_pose* pose);
// Binds a part group's colour texture and, with shaders on, its maps on units
// 1 and 2 and the program they call for.
void bike_draw_bind_lit(unsigned colour, unsigned normal, unsigned specular);
// With shaders on, the reflection program for a group with that normal map.
void bike_draw_bind_env(unsigned normal);
// One debug marker at a point (inside an open quad list).
void bike_draw_markers(const float point[3], const float colour[3], float height);
