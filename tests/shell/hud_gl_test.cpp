// Both layers with everything they can show, on a real driver: the final board
// with its penalty lines, the timing, ping and statistics lines, the console
// lines, the blue bar, the rider's name online, the lean ring and the map. No
// GL error, the model-view matrix as before, and the blue bar, the board's
// background and the red lean ring where the layout puts them.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "net/net.h"
#include "render/font.h"
#include "render/gfx.h"
#include "resources/mathlib.h"
#include "resources/tex.h"
#include "shell/console.h"
#include "shell/hud.h"
#include "shell/race.h"
#include "shell/settings.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/glcontext.h"
#include "support/sim_fixtures.h"
#include "support/testutil.h"
#include "track/gates.h"
#include "track/track.h"

namespace {

constexpr int W = 400, H = 300;  // fov 90: the view spans +-4/3 by +-1

struct hud_gl : ::testing::Test {
    testutil::temp_dir home;

    void SetUp() override
    {
        testutil::use_generated_data(home.path);
        ASSERT_TRUE(testutil::gl_context_open(W, H));
        ASSERT_EQ(sim_world_open(), 1);
        fixtures::fill_flat(0, 2);
        font_load_all();
        hud_tach_texture = tex_load("!@tach.png");
        hud_shifter_texture = tex_load("!@shifter.png");
        hud_pitboard_texture = tex_load("!@pitboard.png");
        track_map_texture = (int)tex_load("@ridevazava/map.png");
        ASSERT_TRUE(hud_tach_texture && hud_shifter_texture && hud_pitboard_texture && track_map_texture);
    }
    void TearDown() override
    {
        for (int s = 0; s < 2; s++) rider_free(race_session.rider_slots[s]);
        race_session = race_session_t{};
        net_connection = net_connection_t{};
        track_checkpoint_list.count = 0;
        sim_world_close();
        terrain_free(terrain_current);
        testutil::gl_context_close();
    }
};

TEST_F(hud_gl, EveryLayerDrawsWhereItShould)
{
    // Rider 7 (watched, leaning 0.7 rad) is lapped by 12, who passed 7's last
    // gate 2.5 s after him; the results are final with 12 charged 2 s.
    const char* numbers[] = {"7", "12"};
    for (int s = 0; s < 2; s++) {
        rider* r = rider_create("crf450(2013)", s, numbers[s], nullptr, nullptr, nullptr, nullptr);
        rider_rotate(r, 0, 0, 1, s == 0 ? 0.7f : 0.0f);
        rider_translate(r, 100.0f + 20 * s, 1, 100);
        r->finished = 1;
        race_session.rider_slots[s] = r;
    }
    track_first_lap_length = track_lap_length = 3;
    track_checkpoint_list.count = 3;
    const int ticks7[] = {25, 45, 60}, ticks12[] = {10, 20, 30, 40, 50, 62};
    for (int i = 0; i < 3; i++) rider_set_gate_tick(race_session.rider_slots[0], i, ticks7[i] * 128);
    for (int i = 0; i < 6; i++)
        rider_set_gate_tick(race_session.rider_slots[1], i, ticks12[i] * 128 + (i == 5 ? 64 : 0));
    rider_set_gates_passed(race_session.rider_slots[0], 3);
    rider_set_gates_passed(race_session.rider_slots[1], 6);
    race_session.order_count = 2;
    race_session.order[0] = {1, 6, 62 * 128 + 64};
    race_session.order[1] = {0, 3, 60 * 128};
    race_session.final_order[0] = {1, 6, 64 * 128 + 64};
    race_session.final_order[1] = race_session.order[1];
    race_session.results_final = 1;
    race_session.watched_slot = 0;
    draw_fps = draw_time = draw_ping = draw_render_stats = 1;
    net_connection.socket = 5;
    net_connection.own_slot = 1;
    net_slot_tables[0].rider_name = "Seven";
    for (int i = 0; i < 8; i++) console_printf("\033[32mline %d", i);

    gfx_set_projection(W, H, 90);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    GLfloat before[16], after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);
    while (glGetError() != GL_NO_ERROR) {
    }
    draw_hud(0);
    draw_overlay(0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(after[i], before[i]);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));

    std::vector<uint8_t> frame((size_t)W * H * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
    // The pixel of a layer point in units of the half height, y up.
    auto at = [&](float x, float y) {
        const int px = (int)(W / 2.0f + x * H / 2.0f), py = (int)(H / 2.0f + y * H / 2.0f);
        const uint8_t* p = &frame[((size_t)py * W + px) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // The blue bar along the bottom, half over the grey, right of its text.
    const std::vector<int> bar = at(0.6f, -0.98f);
    EXPECT_NEAR(bar[0], 64, 3);
    EXPECT_NEAR(bar[1], 128, 3);
    EXPECT_NEAR(bar[2], 191, 3);
    // The board's quarter-black background at its top left (50 rows of 6 px).
    const std::vector<int> board = {frame[((size_t)(H - 1 - 6) * W + 4) * 3], 0, 0};
    EXPECT_NEAR(board[0], 96, 3);
    // The lean ring: red toward its outer edge, half way up its segment from
    // the left.
    const float theta = -pi_f / 2 + 0.35f, radius = 0.95f * 0.93361005f;
    const std::vector<int> ring = at(radius * std::sin(theta), radius * std::cos(theta));
    EXPECT_GT(ring[0], ring[1] + 40);
}

}  // namespace
