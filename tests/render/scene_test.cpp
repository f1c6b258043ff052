// The scene's steps that need no GL: the camera matrices, the billboards' keys,
// order and grouping, and the flaggers.
#include <gtest/gtest.h>

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "net/net.h"
#include "render/gfx.h"
#include "render/scene.h"
#include "resources/mathlib.h"
#include "resources/util.h"
#include "shell/race.h"
#include "shell/settings.h"
#include "sim/world.h"
#include "sim/rider.h"
#include "support/sim_fixtures.h"
#include "track/flaggers.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

void column(const float m[9], int c, float out[3])
{
    for (int r = 0; r < 3; r++) out[r] = m[r * 3 + c];
}

}  // namespace

TEST(SceneMatrix, YawPitchGivesOrthonormalFramesLookingAlongTheAngles)
{
    const float angles[] = {0.0f, 0.3f, -0.3f, 1.5f, -1.5f, 2.8f, -3.1f, 1.5707963f};
    for (float pitch : angles)
        for (float yaw : angles) {
            SCOPED_TRACE(::testing::Message() << "pitch " << pitch << " yaw " << yaw);
            float m[9], right[3], up[3], back[3], rxu[3];
            gfx_matrix_yaw_pitch(m, pitch, yaw);
            column(m, 0, right);
            column(m, 1, up);
            column(m, 2, back);
            EXPECT_NEAR(dot3(right, right), 1, 1e-5);
            EXPECT_NEAR(dot3(up, up), 1, 1e-5);
            EXPECT_NEAR(dot3(back, back), 1, 1e-5);
            EXPECT_NEAR(dot3(right, up), 0, 1e-5);
            EXPECT_NEAR(dot3(up, back), 0, 1e-5);
            EXPECT_NEAR(dot3(right, back), 0, 1e-5);
            cross3(rxu, right, up);
            for (int i = 0; i < 3; i++) EXPECT_NEAR(rxu[i], back[i], 1e-5);
            const float look[3] = {std::cos(pitch) * std::sin(yaw), std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
            for (int i = 0; i < 3; i++) EXPECT_NEAR(-back[i], look[i], 1e-5);
        }
}

TEST(SceneMatrix, QuaternionTurnsVectorsAsTheProductDoes)
{
    std::mt19937 rng(7);
    std::normal_distribution<float> n(0.0f, 1.0f);
    for (int k = 0; k < 200; k++) {
        float q[4] = {n(rng), n(rng), n(rng), n(rng)};
        const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (float& c : q) c /= len;
        const float v[3] = {n(rng), n(rng), n(rng)};
        float m[9];
        gfx_matrix_from_quat(m, q[0], q[1], q[2], q[3]);
        // q v q*: v + 2 w (u x v) + 2 u x (u x v), u the vector part.
        const float u[3] = {q[1], q[2], q[3]};
        float uv[3], uuv[3];
        cross3(uv, u, v);
        cross3(uuv, u, uv);
        for (int r = 0; r < 3; r++) {
            const float want = v[r] + 2 * q[0] * uv[r] + 2 * uuv[r];
            const float got = m[r * 3] * v[0] + m[r * 3 + 1] * v[1] + m[r * 3 + 2] * v[2];
            EXPECT_NEAR(got, want, 1e-4) << k;
        }
    }
}

// ---- billboards -------------------------------------------------------------------

namespace {

track_billboard board(float x, float y, float z, int texture = 1, float size = 2, float aspect = 1)
{
    track_billboard b{};
    b.x = x;
    b.y = y;
    b.z = z;
    b.size = size;
    b.aspect = aspect;
    b.texture = texture;
    b.colour[0] = b.colour[1] = b.colour[2] = b.colour[3] = 255;
    b.depth_key = -7;
    return b;
}

// Keys, sort and the end mark over a list; the sorted indices.
std::vector<int> sorted(std::vector<track_billboard>& list, const float back[3], const float camera[3])
{
    const int count = (int)list.size();
    std::vector<int> order(2 * count + 1, -2);
    const int n = scene_billboard_keys(back, camera, list.data(), count, order.data());
    scene_sort_billboards(list.data(), order.data(), n, order.data() + count);
    EXPECT_EQ(order[n], -1);
    return std::vector<int>(order.begin(), order.begin() + n);
}

}  // namespace

TEST(SceneBillboards, RandomSetsSortFarthestFirstStablyByKey)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-400, 400), angle(-3.1f, 3.1f), pitch(-1.4f, 1.4f);
    std::uniform_real_distribution<float> far_out(-30000, 30000);
    for (int round = 0; round < 60; round++) {
        // Half the rounds 30,000 ft from the origin, where the old keys went negative.
        const float ox = round % 2 ? far_out(rng) : 0, oz = round % 2 ? far_out(rng) : 0;
        const float camera[3] = {ox + pos(rng), pos(rng) * 0.1f, oz + pos(rng)};
        float m[9];
        gfx_matrix_yaw_pitch(m, pitch(rng), angle(rng));
        const float back[3] = {m[2], m[5], m[8]};
        const int count = 2100 + round;  // particles and track billboards
        std::vector<track_billboard> list;
        for (int i = 0; i < count; i++) {
            track_billboard b = board(ox + pos(rng), pos(rng) * 0.1f, oz + pos(rng), 1 + (int)(rng() % 3),
                                      1 + (float)(rng() % 8), 0.5f + (float)(rng() % 3) * 0.5f);
            if (i % 17 == 0) b.texture = 0;
            if (i % 23 == 0) b.colour[3] = 0;
            if (i % 29 == 0) b.x = camera[0], b.y = camera[1], b.z = camera[2];  // at the camera's key
            list.push_back(b);
        }
        const std::vector<int> got = sorted(list, back, camera);

        // Listed: every shown billboard strictly in front of the camera, with its key.
        std::vector<int> want;
        for (int i = 0; i < count; i++) {
            const track_billboard& b = list[i];
            if (!b.texture || !b.colour[3]) {
                EXPECT_EQ(b.depth_key, -7) << "a hidden billboard keeps its old key";
                continue;
            }
            const double w = i < scene_particle_billboards ? (double)b.size * b.aspect : 0.0;
            const double along = back[0] * ((double)b.x - camera[0]) + back[1] * ((double)b.y - camera[1]) +
                                 back[2] * ((double)b.z - camera[2]) + w;
            EXPECT_EQ(b.depth_key, (int)(std::floor(along * 1024) + (1 << 30))) << i;
            if (b.depth_key < scene_camera_key) want.push_back(i);
        }
        std::stable_sort(want.begin(), want.end(), [&](int a, int c) {
            return (uint32_t)list[a].depth_key < (uint32_t)list[c].depth_key;
        });
        ASSERT_EQ(got, want) << "round " << round;
    }
}

TEST(SceneBillboards, KeyEdgeCases)
{
    const float camera[3] = {100, 5, 100};
    const float back[3] = {0, 0, 1};  // looking toward -z
    std::vector<track_billboard> list(scene_particle_billboards + 6);
    for (auto& b : list) b = board(0, 0, 0, 0);
    // A particle of width 4 at 6 ft sorts as if at 2 ft, nearer than a track
    // billboard at 3 ft.
    list[0] = board(100, 0, 94, 1, 2, 2);
    const int p = scene_particle_billboards;
    list[p] = board(100, 0, 97);
    // Exactly at the camera's key: not drawn; just in front: drawn.
    list[p + 1] = board(50, 0, 100);
    list[p + 2] = board(50, 0, 100 - 1.0f / 1024);
    // Equal keys keep their index order.
    list[p + 3] = board(90, 0, 50);
    list[p + 4] = board(110, 0, 50);
    // Not a number: left out. 2^22 ft ahead: the farthest, first.
    list[p + 5] = board(100, std::numeric_limits<float>::quiet_NaN(), 90);
    list.push_back(board(100, 0, -4194304.0f));
    std::vector<int> got = sorted(list, back, camera);
    const int far = (int)list.size() - 1;
    EXPECT_EQ(got, (std::vector<int>{far, p + 3, p + 4, p, 0, p + 2}));
    EXPECT_EQ(list[far].depth_key, 0) << "held at the range's end";
    EXPECT_EQ(list[p + 1].depth_key, scene_camera_key);

    // 2^22 ft behind saturates at the top; a float's largest value too.
    int key = 0;
    const float behind[3] = {100, 0, 4194304.0f}, huge[3] = {100, 0, 3e38f};
    ASSERT_EQ(scene_billboard_key(back, camera, behind, 0, &key), 1);
    EXPECT_EQ(key, 2147483647);
    ASSERT_EQ(scene_billboard_key(back, camera, huge, 0, &key), 1);
    EXPECT_EQ(key, 2147483647);
    const float inf[3] = {100, 0, -std::numeric_limits<float>::infinity()};
    ASSERT_EQ(scene_billboard_key(back, camera, inf, 0, &key), 1);
    EXPECT_EQ(key, 0);
    key = 5;
    EXPECT_EQ(scene_billboard_key(back, camera, camera, std::nanf(""), &key), 0);
    EXPECT_EQ(key, 5);
}

TEST(SceneBillboards, RightVectorAndStraightDown)
{
    float r[2];
    const float down[3] = {0, 1, 0}, up[3] = {0, -1, 0}, toward_minus_z[3] = {0, 0.6f, 0.8f};
    EXPECT_EQ(scene_billboard_right(down, r), 0);
    EXPECT_EQ(scene_billboard_right(up, r), 0);
    ASSERT_EQ(scene_billboard_right(toward_minus_z, r), 1);
    EXPECT_NEAR(r[0], 1, 1e-6);  // looking toward -z, +x is to the right
    EXPECT_NEAR(r[1], 0, 1e-6);
}

TEST(SceneBillboards, LookaheadGroupsTexturesWithoutReorderingCovers)
{
    const float camera[3] = {0, 0, 0};
    const float right[2] = {1, 0};  // looking toward -z
    // Far to near down the -z axis: A1 B A2 at one spot (B covers A2), then
    // A3 C A4 spread so that C does not cover A4.
    std::vector<track_billboard> list = {
        board(0, 0, -100, 1), board(0, 0, -90, 2), board(0.5f, 0, -80, 1),
        board(-20, 0, -50, 1), board(30, 0, -40, 3), board(-20, 0, -30, 1),
    };
    auto run = [&](int lookahead) {
        std::vector<int> order = {0, 1, 2, 3, 4, 5};
        scene_billboard_lookahead(list.data(), order.data(), 6, camera, right, lookahead);
        return order;
    };
    EXPECT_EQ(run(8), (std::vector<int>{0, 1, 2, 3, 5, 4}));
    EXPECT_EQ(run(1), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(run(0), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(run(2), (std::vector<int>{0, 1, 2, 3, 4, 5})) << "N = 2 looks one place ahead only";

    // Random sets: the same billboards, and every pair that changed order does
    // not overlap on the screen.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(-60, 60);
    for (int round = 0; round < 40; round++) {
        std::vector<track_billboard> set;
        for (int i = 0; i < 300; i++)
            set.push_back(board(pos(rng), 0, -5 - (float)i * 0.5f, 1 + (int)(rng() % 4), 2, 1 + (float)(rng() % 3)));
        std::vector<int> order(300);
        for (int i = 0; i < 300; i++) order[i] = i;
        const float cam[3] = {pos(rng), 0, 10};
        scene_billboard_lookahead(set.data(), order.data(), 300, cam, right, 8);
        std::vector<int> seen(order);
        std::sort(seen.begin(), seen.end());
        for (int i = 0; i < 300; i++) ASSERT_EQ(seen[i], i);
        std::vector<int> place(300);
        for (int i = 0; i < 300; i++) place[order[i]] = i;
        for (int a = 0; a < 300; a++)
            for (int b = a + 1; b < 300 && b < a + 8; b++) {
                if (place[a] < place[b]) continue;
                // Overlap in the camera's horizontal view, as the cover test sees it.
                auto edge = [&](const track_billboard& t, float s, float* out) {
                    const float h = t.size * t.aspect * 0.5f * s;
                    out[0] = t.x - cam[0] + right[0] * h;
                    out[1] = t.z - cam[2] + right[1] * h;
                };
                float q1[2], q2[2], d1[2], d2[2];
                edge(set[a], -1, q1);
                edge(set[a], 1, q2);
                edge(set[b], -1, d1);
                edge(set[b], 1, d2);
                const bool overlap =
                    q2[0] * d1[1] - q2[1] * d1[0] < 0 && d2[0] * q1[1] - d2[1] * q1[0] < 0;
                EXPECT_FALSE(overlap) << "round " << round << ": " << a << " and " << b;
            }
    }
}

// ---- flaggers -----------------------------------------------------------------------

TEST(SceneFlaggers, StartFlaggerSequenceAndWalk)
{
    const double start = std::floor(640 * sim_dt);  // 5 s
    const struct {
        double now;
        int picture;
        float walked;
    } cases[] = {
        {0, 0, 0},     {5.05, 0, 0},  {5.1, 1, 0}, {5.39, 1, 0}, {5.4, 2, 0}, {5.99, 2, 0},
        {6.0, 3, 0},   {6.5, 3, 0.25f}, {7.99, 3, 0.995f}, {8.0, 4, 1}, {20, 4, 1},
    };
    for (const auto& c : cases) {
        float g = -1;
        EXPECT_EQ(scene_start_flagger_picture(c.now, start, 2.0f, &g), c.picture) << c.now;
        EXPECT_NEAR(g, c.walked, 1e-4) << c.now;
    }
    // No walk time (0, negative or not a number): at the start until 6 s, then at the end.
    for (float duration : {0.0f, -1.0f, std::nanf("")}) {
        float g = -1;
        EXPECT_EQ(scene_start_flagger_picture(5.99, start, duration, &g), 2);
        EXPECT_EQ(g, 0.0f);
        EXPECT_EQ(scene_start_flagger_picture(6.0, start, duration, &g), 4);
        EXPECT_EQ(g, 1.0f);
    }
}

TEST(SceneFlaggers, LapBoardShowsTheNextBoardOneGateEarly)
{
    // First lap 4 entries, laps of 3, half-way lap 2, final lap 4.
    const struct {
        int gates, board;
    } cases[] = {
        {0, 0}, {2, 0}, {3, 0}, {5, 0}, {6, 1}, {8, 1}, {9, 2}, {11, 2}, {12, 3}, {40, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(scene_lap_board_picture(c.gates, 4, 3, 2, 4), c.board) << c.gates;
    EXPECT_EQ(scene_lap_board_picture(50, 4, 3, race_final_lap_unknown, race_final_lap_unknown), 0);
}

TEST(SceneFlaggers, UpdateMovesTheFlaggersOnTheirBillboards)
{
    grow_array_init(&track_billboard_list, sizeof(track_billboard));
    for (int i = 0; i < 3; i++) {
        track_billboard b = board(0, 0, 0, 1);
        grow_array_append(&track_billboard_list, &b);
    }
    track_start_flagger = {0, {11, 12, 13, 14, 15}, {10, 2, 20}, {30, 6, 60}, 2.0f};
    track_lap_flagger = {1, {21, 22, 23, 24}};
    track_first_lap_length = 4;
    track_lap_length = 3;
    race_session.half_lap = 2;
    race_session.final_lap = 4;
    race_session.flagger_tick = 640;
    auto* list = grow_array_at<track_billboard>(&track_billboard_list, 0);
    fixtures::fill_flat(1.0f);

    sim_tick = (int)(6.5 / sim_dt);
    race_session.order_count = 1;
    race_session.order[0] = {0, 9, 0};
    scene_update_flaggers();
    EXPECT_EQ(list[0].texture, 14);
    EXPECT_NEAR(list[0].x, 15, 1e-4);
    EXPECT_NEAR(list[0].z, 30, 1e-4);
    EXPECT_NEAR(list[0].y, 1 + 3, 1e-4) << "ground plus a quarter of the rise";
    EXPECT_EQ(list[1].texture, 23);

    // An empty race order counts as a leader with no gate, not a stale entry.
    race_session.order_count = 0;
    sim_tick = (int)(8.0 / sim_dt);
    scene_update_flaggers();
    EXPECT_EQ(list[1].texture, 21);
    EXPECT_EQ(list[0].texture, 15);
    EXPECT_NEAR(list[0].x, 30, 1e-4);

    // A 0 s walk, and a flagger outside the list, which is skipped.
    track_start_flagger.duration = 0;
    sim_tick = (int)(6.0 / sim_dt);
    scene_update_flaggers();
    EXPECT_EQ(list[0].texture, 15);
    EXPECT_TRUE(std::isfinite(list[0].y));
    EXPECT_NEAR(list[0].y, 1 + 6, 1e-4);
    track_start_flagger.billboard = 3;
    track_lap_flagger.billboard = -1;
    list[0].texture = 99;
    list[1].texture = 98;
    scene_update_flaggers();
    EXPECT_EQ(list[0].texture, 99);
    EXPECT_EQ(list[1].texture, 98);
    grow_array_free(&track_billboard_list);
}
