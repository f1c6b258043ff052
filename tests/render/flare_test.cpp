// Lens-flare visibility without GL: the pixel reads go to a stand-in frame
// whose colour and depth each case sets, and which records what was read.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstring>
#include <vector>

#include "render/flare.h"
#include "render/gfx.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "track/lighting.h"

namespace {

struct read_call {
    int x, y;
    unsigned format;
};

std::vector<read_call> reads;
uint8_t frame_colour[3];
float frame_depth;

void fake_read(int x, int y, unsigned format, unsigned type, void* out)
{
    reads.push_back({x, y, format});
    if (format == GL_RGB && type == GL_UNSIGNED_BYTE) memcpy(out, frame_colour, 3);
    else if (format == GL_DEPTH_COMPONENT && type == GL_FLOAT) memcpy(out, &frame_depth, sizeof frame_depth);
    else ADD_FAILURE() << "unexpected read";
}

// The depth-buffer value of a point at this fraction of the way from the near
// to the far plane.
float depth_for(float fraction)
{
    const float n = track_light.near_plane, f = track_light.far_plane;
    const float z = n + fraction * (f - n);
    return (f - n * f / z) / (f - n);
}

// A camera at the origin looking along -z, right +x, up +y.
const float origin[3] = {0, 0, 0};
const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr float hw = 1.0f, hh = 0.75f, m = 0.75f / 32;

struct flare_test : ::testing::Test {
    void SetUp() override
    {
        grow_array_init(&track_flare_list, sizeof(track_flare), 4);
        flare_read_pixel = fake_read;
        view_half_extents[0] = hw;
        view_half_extents[1] = hh;
        window_state.size[0] = 800;
        window_state.size[1] = 600;
        track_light = track_lighting_defaults;
        opt_lens_flare.index = 1;
        reads.clear();
        memset(frame_colour, 255, sizeof frame_colour);
        frame_depth = 1.0f;
    }
    void TearDown() override { grow_array_free(&track_flare_list); }

    // The visibility of one flare of this kind and source, alone on the track.
    float seen(int kind, float x, float y, float z)
    {
        track_flare flare{};
        flare.kind = kind;
        flare.source[0] = x;
        flare.source[1] = y;
        flare.source[2] = z;
        flare.visibility = 0.5f;  // last frame's
        track_flare_list.count = 0;
        grow_array_append(&track_flare_list, &flare);
        reads.clear();
        flare_update_visibility(origin, identity);
        return grow_array_at<track_flare>(&track_flare_list, 0)->visibility;
    }
};

TEST_F(flare_test, ADirectionFlareIsHiddenByAnythingNearerThanFortyPercent)
{
    frame_depth = depth_for(0.399f);
    EXPECT_EQ(seen(1, 0.5f, -0.25f, -1), 0.0f);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].format, (unsigned)GL_RGB);
    EXPECT_EQ(reads[1].format, (unsigned)GL_DEPTH_COMPONENT);
    EXPECT_EQ(reads[0].x, 600);
    EXPECT_EQ(reads[0].y, 200);
    frame_depth = depth_for(0.401f);
    EXPECT_EQ(seen(1, 0.5f, -0.25f, -1), 1.0f);
    const track_flare* f = grow_array_at<track_flare>(&track_flare_list, 0);
    EXPECT_FLOAT_EQ(f->screen_position[0], 0.5f);
    EXPECT_FLOAT_EQ(f->screen_position[1], -0.25f);
    // The sky's far plane (the clear depth) shows it too.
    frame_depth = 1.0f;
    EXPECT_EQ(seen(1, 0, 0, -3), 1.0f);
}

TEST_F(flare_test, APointFlareMeetsItsOwnDepthOnFixedPlanes)
{
    // 1000 ft ahead: its fraction on planes 0.25 and 5000, whatever the track's.
    const float own = (1000.0f - 0.25f) * 0.00020001f;
    for (float near_plane : {0.25f, 1.0f}) {
        SCOPED_TRACE(near_plane);
        track_light.near_plane = near_plane;
        track_light.far_plane = near_plane == 1.0f ? 2000.0f : 5000.0f;
        frame_depth = depth_for(own - 0.002f);
        EXPECT_EQ(seen(0, 0, 0, -1000), 0.0f);
        frame_depth = depth_for(own + 0.002f);
        EXPECT_EQ(seen(0, 0, 0, -1000), 1.0f);
    }
}

TEST_F(flare_test, NothingIsReadForSourcesOffTheViewOrAtTheCamera)
{
    struct {
        const char* what;
        int kind;
        float source[3];
    } cases[] = {
        {"a point at the camera", 0, {0, 0, 0}},
        {"a direction that did not parse", 1, {0, 0, 0}},
        {"behind the camera", 1, {0, 0, 1}},
        {"beside the camera", 1, {1, 0, 0}},
        {"past the top", 1, {0, 0.76f, -1}},
        {"at the right edge: pixel column 800", 1, {1, 0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(seen(c.kind, c.source[0], c.source[1], c.source[2]), 0.0f);
        EXPECT_TRUE(reads.empty());
    }
    // A pixel darker than 224 in any channel ends it after the colour read.
    for (int channel = 0; channel < 3; channel++) {
        memset(frame_colour, 255, sizeof frame_colour);
        frame_colour[channel] = 223;
        EXPECT_EQ(seen(1, 0, 0, -1), 0.0f);
        EXPECT_EQ(reads.size(), 1u);
    }
}

TEST_F(flare_test, ItFadesOverTheMarginAtTheViewsEdges)
{
    struct {
        float x, y, visibility;
    } cases[] = {
        {hw - m / 2, 0, 0.5f},
        {-hw + m / 4, 0, 0.25f},
        {0, hh - m / 2, 0.5f},
        {hw - m / 2, -hh + m / 4, 0.25f},
        {hw - m, 0, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_NEAR(seen(1, c.x, c.y, -1), c.visibility, 2e-3f);
    }
}

TEST_F(flare_test, WithLensFlaresOffNothingIsReadOrDrawn)
{
    track_flare flare{};
    flare.kind = 1;
    flare.source[2] = -1;
    grow_array_append(&track_flare_list, &flare);
    opt_lens_flare.index = 0;
    scene_draw_lens_flares(origin, identity);
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(grow_array_at<track_flare>(&track_flare_list, 0)->visibility, 0.0f);
}

}  // namespace
