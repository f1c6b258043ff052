// The default sky as a rider sees it at 1280 x 720 on the default track: the
// sky box's five faces meet without a seam. A process of its own: the texture
// cache outlives a test's GL context. A frame that shows a seam is written
// into the build's "ride_views/" for a person to look at.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/window.h"
#include "render/gfx.h"
#include "shell/frame.h"
#include "shell/hooks.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "sim/rider.h"
#include "support/ride_view_fixture.h"
#include "track/lighting.h"

namespace {

using testutil::frame;
using testutil::H;
using testutil::keep;
using testutil::read_frame;
using testutil::W;
using sky_test = testutil::ride_view_test;

// The sky as frame_render draws it from the grid, looking along
// `forward` with the horizon level; rows from the bottom, as read.
frame sky_view(const float forward[3])
{
    const float l = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
    const float back[3] = {-forward[0] / l, -forward[1] / l, -forward[2] / l};
    // right = world up x back, up = back x right.
    float right[3] = {back[2], 0, -back[0]};
    const float rl = std::sqrt(right[0] * right[0] + right[2] * right[2]);
    right[0] /= rl;
    right[2] /= rl;
    const float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                         back[0] * right[1] - back[1] * right[0]};
    // The camera's axes are the rotation's columns.
    const float rotation[9] = {right[0], up[0], back[0], right[1], up[1], back[1], right[2], up[2], back[2]};
    // From a rider's eyes on the grid.
    const dReal* p = dBodyGetPosition(rider_get_frame_body(race_session.rider_slots[race_session.watched_slot]));
    const float eye[3] = {(float)p[0], (float)p[1] + 2.5f, (float)p[2]};
    gfx_set_projection(W, H, (float)opt_fov.value);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    frame_render(eye, rotation, (float)opt_fov.value, -1);
    return read_frame();
}

int brightness(const frame& f, int x, int y)
{
    const uint8_t* c = &f[((size_t)y * W + x) * 3];
    return c[0] + c[1] + c[2];
}

// The mean step of brightness between column x - 1 and x (or row y - 1 and y
// with `rows`) over the middle half of the other axis.
double mean_step(const frame& f, int at, bool rows)
{
    double sum = 0;
    int n = 0;
    const int length = rows ? W : H;
    for (int k = length / 4; k < 3 * length / 4; k++, n++)
        sum += rows ? std::abs(brightness(f, k, at) - brightness(f, k, at - 1))
                    : std::abs(brightness(f, at, k) - brightness(f, at - 1, k));
    return sum / n;
}

}  // namespace

// The sky box's faces meet without a seam. Looking from the grid at the middle of each edge between two faces with the horizon level, the
// edge falls on the middle column (the four upright edges) or the middle row
// (the four edges of the top face); the step of brightness across it is no
// larger than the steps the sky pictures themselves show around it.
TEST_F(sky_test, TheSkyBoxShowsNoSeamWhereItsFacesMeet)
{
    int32_t lineup[rider_slot_count] = {1};
    start_session(lineup, 0, 0, 0, 3, 0);
    ASSERT_NE(track_sky_textures[0], 0);
    struct {
        float forward[3];
        bool rows;  // the edge runs across the view
        const char* name;
    } edges[] = {
        {{1, 1, -1}, false, "north-east"}, {{1, 1, 1}, false, "east-south"}, {{-1, 1, 1}, false, "south-west"},
        {{-1, 1, -1}, false, "west-north"}, {{0, 1, -1}, true, "north-up"},  {{1, 1, 0}, true, "east-up"},
        {{0, 1, 1}, true, "south-up"},      {{-1, 1, 0}, true, "west-up"},
    };
    for (const auto& e : edges) {
        const frame f = sky_view(e.forward);
        const int middle = e.rows ? H / 2 : W / 2;
        // The edge lies between the two pixels either side of the middle.
        double across = 0;
        for (int at = middle - 1; at <= middle + 1; at++) across = std::max(across, mean_step(f, at, e.rows));
        double around = 0;
        for (int at = middle - 40; at <= middle + 40; at++)
            if (std::abs(at - middle) > 3) around = std::max(around, mean_step(f, at, e.rows));
        printf("sky edge %s: step %.2f across, at most %.2f around\n", e.name, across, around);
        EXPECT_LE(across, around * 1.25 + 0.5) << e.name << " (steps " << across << " across, " << around << " around)";
        if (across > around * 1.25 + 0.5) keep(f, std::string("sky-seam-") + e.name);
    }
}
