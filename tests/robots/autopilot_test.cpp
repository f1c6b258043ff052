// The target point the fall assist turns a fallen bike toward (the centre of
// the rider's next gate along the lap sequence), and where a robot's bike is
// along its path.
#include "robots/autopilot.h"

#include <gtest/gtest.h>

#include "robots/lines.h"
#include "sim/rider.h"
#include "support/sim_fixtures.h"
#include "track/gates.h"

using namespace fixtures;

namespace {

struct Target : world_test {
    void TearDown() override
    {
        track_gates_free();
        world_test::TearDown();
    }
};

}  // namespace

TEST_F(Target, TheNextGateAlongTheLapSequence)
{
    dMatrix3 identity;
    dRSetIdentity(identity);
    const float offset[3] = {7, 0, 9};
    test_bike b = make_bike(identity, offset);
    rider* r = b.r.get();

    // Three gates at x = 10, 20, 30; the first lap passes 0, 1, 2, and every
    // later lap 1 and then 2 as a gate that is passed but not counted.
    grow_array_init(&track_checkpoint_list, sizeof(track_checkpoint), 4);
    grow_array_init(&track_lap_sequence, sizeof(int), 8);
    for (int i = 0; i < 3; i++) {
        track_checkpoint c{};
        c.centre[0] = 10.0f * (i + 1);
        c.centre[1] = 1;
        c.centre[2] = -5;
        grow_array_append(&track_checkpoint_list, &c);
    }
    for (int e : {0, 1, 2, 1, track_uncounted_gate + 2}) grow_array_append(&track_lap_sequence, &e);
    track_first_lap_length = 3;
    track_lap_length = 2;

    struct {
        int gates_passed;
        float x;
    } cases[] = {{0, 10}, {2, 30}, {3, 20}, {4, 30}, {5, 20}, {8, 30}};
    for (const auto& c : cases) {
        r->gates_passed = c.gates_passed;
        float out[3] = {};
        autopilot_target_point(r, out, 0);
        EXPECT_EQ(out[0], c.x) << c.gates_passed;
        EXPECT_EQ(out[1], 1);
        EXPECT_EQ(out[2], -5);
    }

    // A sequence entry that names no checkpoint gives the bike's own position.
    const int broken = 7;
    *grow_array_at<int>(&track_lap_sequence, 1) = broken;
    r->gates_passed = 1;
    float out[3];
    autopilot_target_point(r, out, 0);
    const dReal* p = dBodyGetPosition(r->frame_body);
    EXPECT_FLOAT_EQ(out[0], (float)p[0]);
    EXPECT_FLOAT_EQ(out[2], (float)p[2]);
}

// Where a bike is along its path: the index of the first path point ahead of
// the frame, and the share of the way from the point before it.
TEST_F(Target, PathProgress)
{
    for (const float yaw : {0.0f, 1.5707964f}) {
        dMatrix3 turn;
        rotation_about(turn, 0, 1, 0, yaw);
        const float offset[3] = {50, 0, 60};
        test_bike b = make_bike(turn, offset);
        rider* r = b.r.get();
        grow_array_init(&r->path, sizeof(line_point), 16);
        const dReal* f = dBodyGetPosition(r->frame_body);
        const dReal* m = dBodyGetRotation(r->frame_body);
        const float ahead[3] = {-(float)m[2], -(float)m[6], -(float)m[10]};
        // Points 2 ft apart along the bike's heading, point 7 `shift` ft ahead.
        auto lay = [&](float shift) {
            r->path.count = 0;
            for (int i = 0; i < 12; i++) {
                const float s = shift + 2.0f * (i - 7);
                const line_point p = {(float)f[0] + s * ahead[0], (float)f[1] + 3, (float)f[2] + s * ahead[2], 20, 0};
                grow_array_append(&r->path, &p);
            }
        };
        struct {
            float shift;
            int path_index;
            float want;
        } cases[] = {
            {0, 10, 7},     // level with point 7, point 6 behind
            {-1, 10, 8.5f}, // halfway from point 7 (behind) to point 8 (ahead)
            {-1, 0, 0},     // no target point yet
            {-1, 8, 8},     // the walk starts behind the target
            {30, 10, 0},    // the whole path ahead
            {-1, 50, 8.5f}, // a target beyond the path's end
        };
        for (const auto& c : cases) {
            lay(c.shift);
            r->path_index = c.path_index;
            EXPECT_NEAR(autopilot_path_progress(r), c.want, 1e-4) << yaw << " " << c.shift << " " << c.path_index;
        }
        grow_array_free(&r->path);
    }
}
