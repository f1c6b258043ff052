// Foot positions of a rider from the pegs, the dab and the crash tethers.
#include "sim/feet.h"

#include <cmath>

#include "resources/mathlib.h"
#include "sim/body.h"
#include "sim/rider.h"
#include "terrain/height.h"
#include "terrain/terrain.h"

static void body_point(dBodyID body, const float p[3], float out[3])
{
    dVector3 w;
    dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
    for (int i = 0; i < 3; i++) out[i] = (float)w[i];
}

// foot moves toward goal by the share w.
static void move_toward(float foot[3], const float goal[3], float w)
{
    for (int i = 0; i < 3; i++) foot[i] += (goal[i] - foot[i]) * w;
}

// The foot on the ground below target (plus an eighth of a foot), by the share w.
static void lower_foot(float foot[3], const float target[3], float w)
{
    const float ground = terrain_height_at(terrain_current, target[0], target[2]);
    const float goal[3] = {target[0], ground + 0.125f, target[2]};
    move_toward(foot, goal, w);
}

void rider_foot_points(const rider* r, float left[3], float* left_down, float right[3], float* right_down)
{
    const int T = r->crash_timer;
    float peg_left[3], peg_right[3];
    for (int i = 0; i < 3; i++) {
        peg_left[i] = r->bike.pose_pegs[0][i];
        peg_right[i] = r->bike.pose_pegs[1][i];
    }
    // While down, the feet swing out, up and back off the pegs.
    if (T > 0) {
        const float f = clamp_nan_low((float)T, 1, 128) / 128;
        const float A = 0.5f * clamp_nan_low(2 * f - 1, 0, 1);
        const float B = clamp_nan_low(2 * f, 0, 1);
        const float D = clamp_nan_low(4 * f / 3, 0, 1);
        peg_left[0] -= A;
        peg_right[0] += A;
        peg_left[1] += 1.75f * B;
        peg_right[1] += 1.75f * B;
        peg_left[2] += D;
        peg_right[2] += D;
    }
    body_point(r->frame_body, peg_left, left);
    body_point(r->frame_body, peg_right, right);
    float down_left = 0, down_right = 0;

    if (r->dab_level != 0 && T <= 127) {
        float hip_left[3], hip_right[3];
        body_point(r->rider_body, r->bike.pose_hips[0], hip_left);
        body_point(r->rider_body, r->bike.pose_hips[1], hip_right);
        const float H[3] = {hip_right[0] - hip_left[0], hip_right[1] - hip_left[1], hip_right[2] - hip_left[2]};
        dVector3 z_axis;
        dBodyVectorToWorld(r->frame_body, 0, 0, 1, z_axis);
        const float F[3] = {-(float)z_axis[0], -(float)z_axis[1], -(float)z_axis[2]};
        const dReal* v = dBodyGetLinearVel(r->frame_body);
        const float forward_speed = F[0] * (float)v[0] + F[1] * (float)v[1] + F[2] * (float)v[2];
        const float lean = body_pitch_angle(r->frame_body);  // positive leaning left
        const float s = clamp_nan_low(forward_speed / 15, 0, 1);
        const float e = clamp_nan_low(std::fabs(lean) * 4 / pi_f, 0, 1);
        // Forward of the hip when riding, a little behind it when slow.
        const float reach = (1.25f * s - 0.25f) * e * 2.5f;
        const float w = r->dab_level;
        // Upright a foot lands half the hip width outside its hip; at 45
        // degrees of lean, under it.
        if (lean > -0.1f) {
            const float k = e / 2 - 0.5f;
            float target[3];
            for (int i = 0; i < 3; i++) target[i] = hip_left[i] + H[i] * k + F[i] * reach;
            lower_foot(left, target, w);
            down_left = w;
        }
        if (lean < 0.1f) {
            const float k = 0.5f - e / 2;
            float target[3];
            for (int i = 0; i < 3; i++) target[i] = hip_right[i] + H[i] * k + F[i] * reach;
            lower_foot(right, target, w);
            down_right = w;
        }
    }

    // At the tethers while the crash is young, blending back toward the pegs
    // between 128 and 64 ticks left.
    if (T > 0) {
        const float k = clamp_nan_low((float)(2.0 * T - 128), 1, 128) / 128;
        move_toward(left, r->tether_a_pos, k);
        move_toward(right, r->tether_b_pos, k);
        down_left = down_right = 1;
    }
    if (left_down) *left_down = down_left;
    if (right_down) *right_down = down_right;
}
