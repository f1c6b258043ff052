// The rider's foot points: on the pegs, dabbing onto the ground, and drawn to
// the crash tethers.
#include <gtest/gtest.h>

#include <cmath>

#include "resources/mathlib.h"
#include "sim/feet.h"
#include "sim/rider.h"
#include "support/sim_fixtures.h"
#include "terrain/height.h"

using namespace fixtures;

namespace {

struct Feet : world_test {
    test_bike bike;
    rider* r = nullptr;
    float offset[3] = {60, 3, 70};
    dMatrix3 rotation;

    // A bike turned by yaw about the vertical, then leaned by roll (positive
    // to its left) about its forward axis, over ground at height 3 with a
    // slope along x so that the ground under each foot differs.
    void make(float yaw, float roll)
    {
        fill_terrain(1, [](float x, float) { return 3 + 0.1f * (x - 60); });
        dMatrix3 r_yaw, r_roll;
        rotation_about(r_yaw, 0, 1, 0, yaw);
        rotation_about(r_roll, 0, 0, -1, -roll);
        dMultiply0(rotation, r_yaw, r_roll, 3, 3, 3);
        bike = make_bike(rotation, offset);
        r = bike.r.get();
    }
    void peg(int side, const float shift[3], float out[3])
    {
        // Pegs are points of the frame body.
        float p[3];
        for (int i = 0; i < 3; i++) p[i] = r->bike.pose_pegs[side][i] + shift[i] + r->bike.frame_position[i];
        place(out, rotation, offset, p);
    }
    // The foot that dabs at the full weight: on the ground below its target.
    void dab_target(int side, float e, float out[3])
    {
        float hip[2][3];
        const float* design_hips[2] = {r->bike.pose_hips[0], r->bike.pose_hips[1]};
        for (int i = 0; i < 2; i++) {
            float design[3];
            for (int k = 0; k < 3; k++) design[k] = design_hips[i][k] + r->bike.rider_position[k];
            place(hip[i], rotation, offset, design);
        }
        const float k = side == 0 ? e / 2 - 0.5f : 0.5f - e / 2;
        for (int i = 0; i < 3; i++) out[i] = hip[side][i] + (hip[1][i] - hip[0][i]) * k;
        // Standing still, the forward offset is -0.25 e 2.5 along the heading.
        const float heading[3] = {-(float)rotation[2], -(float)rotation[6], -(float)rotation[10]};
        for (int i = 0; i < 3; i++) out[i] += heading[i] * (-0.25f * e * 2.5f);
        out[1] = terrain_height_at(terrain_current, out[0], out[2]) + 0.125f;
    }
};

void expect_near3(const float got[3], const float want[3], float tolerance, const char* what)
{
    for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], want[i], tolerance) << what << " [" << i << "]";
}

const float no_shift[3] = {0, 0, 0};

}  // namespace

TEST_F(Feet, OnThePegsWhileRiding)
{
    make(0.7f, 0);
    float left[3], right[3], want[3], down_left = -1, down_right = -1;
    rider_foot_points(r, left, &down_left, right, &down_right);
    peg(0, no_shift, want);
    expect_near3(left, want, 1e-4f, "left");
    peg(1, no_shift, want);
    expect_near3(right, want, 1e-4f, "right");
    EXPECT_EQ(down_left, 0);
    EXPECT_EQ(down_right, 0);
    // The weights are optional.
    rider_foot_points(r, left, nullptr, right, nullptr);
}

TEST_F(Feet, CrashedFeetFollowTheTethers)
{
    make(-0.4f, 0);
    for (int i = 0; i < 3; i++) {
        r->tether_a_pos[i] = 10.0f + i;
        r->tether_b_pos[i] = 20.0f + i;
    }
    struct {
        int timer;
        float k;         // share of the way to the tethers
        float shift[3];  // of the left peg: out, up and back (x mirrored on the right)
    } cases[] = {
        {512, 1, {-0.5f, 1.75f, 1}},
        {128, 1, {-0.5f, 1.75f, 1}},
        {96, 0.5f, {-0.25f, 1.75f, 1}},
        {32, 1 / 128.0f, {0, 0.875f, 1 / 3.0f}},
        {1, 1 / 128.0f, {0, 1.75f / 64, 1 / 96.0f}},
    };
    for (const auto& c : cases) {
        r->crash_timer = c.timer;
        // From 128 ticks left a dab places nothing: the feet are at the tethers.
        r->dab_level = c.timer >= 128 ? 1.0f : 0.0f;
        float left[3], right[3], down_left, down_right;
        rider_foot_points(r, left, &down_left, right, &down_right);
        float peg_left[3], peg_right[3];
        const float mirrored[3] = {-c.shift[0], c.shift[1], c.shift[2]};
        peg(0, c.shift, peg_left);
        peg(1, mirrored, peg_right);
        float want_left[3], want_right[3];
        for (int i = 0; i < 3; i++) {
            want_left[i] = peg_left[i] + (r->tether_a_pos[i] - peg_left[i]) * c.k;
            want_right[i] = peg_right[i] + (r->tether_b_pos[i] - peg_right[i]) * c.k;
        }
        SCOPED_TRACE(c.timer);
        expect_near3(left, want_left, 1e-4f, "left");
        expect_near3(right, want_right, 1e-4f, "right");
        EXPECT_EQ(down_left, 1);
        EXPECT_EQ(down_right, 1);
    }
}

TEST_F(Feet, DabbingLowersTheFeetOnTheLowSide)
{
    struct {
        float roll;  // positive: leaning left
        float dab;
        bool left_down, right_down;
    } cases[] = {
        {0, 1, true, true},        // upright: both feet, half a hip width outside the hips
        {0.05f, 0.5f, true, true}, // within 0.1 of upright: both, half way
        {0.3f, 1, true, false},    // leaning left: the left foot
        {-pi_f / 4, 1, false, true}, // leaning right at 45 degrees: under the right hip
        {0.3f, 0, false, false},   // no dab: on the pegs
    };
    for (const auto& c : cases) {
        make(0.3f, c.roll);
        r->dab_level = c.dab;
        float feet[2][3], down[2];
        rider_foot_points(r, feet[0], &down[0], feet[1], &down[1]);
        const float e = std::fmin(std::fabs(c.roll) * 4 / pi_f, 1);
        const bool lowered[2] = {c.left_down, c.right_down};
        SCOPED_TRACE(c.roll);
        for (int side = 0; side < 2; side++) {
            float on_peg[3], target[3], want[3];
            peg(side, no_shift, on_peg);
            dab_target(side, e, target);
            for (int i = 0; i < 3; i++) want[i] = lowered[side] ? on_peg[i] + (target[i] - on_peg[i]) * c.dab : on_peg[i];
            expect_near3(feet[side], want, 2e-3f, side ? "right" : "left");
            EXPECT_FLOAT_EQ(down[side], lowered[side] ? c.dab : 0);
        }
        terrain_free(terrain_current);
    }
}
