// The HUD's and overlay's texts and rows, built without GL: the pit board, the
// blue bar of riders about to lap, the results board before and after the
// results are final, the start titles, the timing lines and the console lines,
// and the track-camera overlays read from their item list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "game/app.h"
#include "net/net.h"
#include "render/gfx.h"
#include "render/scene.h"
#include "render/shader.h"
#include "resources/mathlib.h"
#include "shell/console.h"
#include "shell/hud.h"
#include "shell/main_loop.h"
#include "shell/race.h"
#include "shell/series.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "shell/step.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/ride_fixture.h"
#include "support/sim_fixtures.h"
#include "track/gates.h"
#include "track/track.h"

namespace {

constexpr int tps = 128;  // ticks a second

// Riders in slots 0-3 on a track of 3 gates a lap (the first lap too), the race
// started at tick 0; each rider's gate log is set by the test.
struct hud_test : fixtures::world_test {
    testutil::temp_dir home, data;
    std::vector<rider*> riders;

    void SetUp() override
    {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("KV_HOME", data.path.c_str(), 1);
        fixtures::write_one_sphere_shapes(data);
        world_test::SetUp();
        fixtures::fill_flat(0, 2);
        race_session = race_session_t{};
        for (const char* number : {"7", "12", "3", "44"}) {
            rider* r = rider_create("crf450(2013)", (int)riders.size(), number, nullptr, nullptr, nullptr, nullptr);
            race_session.rider_slots[riders.size()] = r;
            riders.push_back(r);
        }
        track_first_lap_length = 3;
        track_lap_length = 3;
        track_checkpoint_list.count = 3;  // a track with timing
    }
    void TearDown() override
    {
        track_checkpoint_list.count = 0;
        race_session = race_session_t{};
        for (rider* r : riders) rider_free(r);
        world_test::TearDown();
    }
    // Gives a rider the gate ticks (in seconds) of its log.
    void log(int slot, const std::vector<double>& seconds)
    {
        rider* r = race_session.rider_slots[slot];
        for (size_t i = 0; i < seconds.size(); i++)
            rider_set_gate_tick(r, (int)i, seconds[i] < 0 ? -1 : (int)std::lround(seconds[i] * tps));
        rider_set_gates_passed(r, (int)seconds.size());
    }
    // The order as given, each entry from its rider's log.
    void order(race_order_entry* target, const std::vector<int>& slots)
    {
        race_session.order_count = (int)slots.size();
        for (size_t p = 0; p < slots.size(); p++) {
            const rider* r = race_session.rider_slots[slots[p]];
            const int g = rider_gates_passed(r);
            target[p] = {slots[p], g, g > 0 ? rider_get_gate_tick(r, g - 1) : 0};
        }
    }
};

TEST(hud_text, TimesAndRaceLengths)
{
    struct {
        double seconds;
        int minutes, secs, millis, tenths;
    } times[] = {{0, 0, 0, 0, 0}, {83.4567, 1, 23, 456, 4}, {59.9999, 0, 59, 999, 9}, {3600.5, 60, 0, 500, 5}};
    for (const auto& t : times) {
        const hud_clock c = hud_split_time(t.seconds);
        EXPECT_EQ(c.minutes, t.minutes) << t.seconds;
        EXPECT_EQ(c.seconds, t.secs) << t.seconds;
        EXPECT_EQ(c.millis, t.millis) << t.seconds;
        EXPECT_EQ(c.tenths, t.tenths) << t.seconds;
    }
    struct {
        int limit, laps;
        const char* text;
    } lengths[] = {{0, 5, "5 laps"},
                   {-1, 2, "2 laps"},
                   {10 * 60 * tps, 2, "10 minutes + 2 laps"},
                   {10 * 60 * tps, 0, "10 minutes"},
                   {(int)(9.5 * 60 * tps), 0, "10 minutes"},
                   {(int)(9.4 * 60 * tps), 1, "9 minutes + 1 laps"}};
    for (const auto& l : lengths) {
        race_session.time_limit = l.limit;
        race_session.laps = l.laps;
        char text[64];
        hud_race_length_text(text, sizeof text);
        EXPECT_STREQ(text, l.text);
    }
    race_session = race_session_t{};
}

TEST(hud_text, StartTitlesShowOnlyThePendingSeriesEvent)
{
    sim_tick = 3 * tps - 1;
    track_title = "Ridevazava";
    race_session.time_limit = 0;
    race_session.laps = 4;
    const char* title;
    char length[64];
    EXPECT_EQ(hud_start_titles(&title, length, sizeof length), 2);
    EXPECT_STREQ(title, "Ridevazava");
    EXPECT_STREQ(length, "4 laps");

    series_event events[2] = {};
    events[0].title = "Opening Round";
    events[1].title = "Second Round";
    points_series series = {};
    series.title = "Summer";
    series.event_count = 2;
    series.events = events;
    series_list = {&series, 1};
    series_pending = {0, 1};
    EXPECT_EQ(hud_start_titles(&title, length, sizeof length), 1);
    EXPECT_STREQ(title, "Second Round");
    series_pending = {0, 2};  // no such event: the track's titles again
    EXPECT_EQ(hud_start_titles(&title, length, sizeof length), 2);
    EXPECT_STREQ(title, "Ridevazava");
    series_list = {nullptr, 0};
    series_pending = {-1, -1};

    // Three seconds in, and a time trial (which starts at 300 s): no titles.
    for (int tick : {3 * tps, 300 * tps}) {
        sim_tick = tick;
        EXPECT_EQ(hud_start_titles(&title, length, sizeof length), 0) << tick;
    }
    sim_tick = 0;
}

TEST_F(hud_test, PitBoardLapsAndGap)
{
    hud_pit_board board;
    // Alone in the order with one lap done: no gap, neither Last nor Best.
    log(0, {10, 20, 30});
    order(race_session.order, {0});
    hud_pit_board_text(0, &board);
    EXPECT_STREQ(board.number, "7");
    EXPECT_STREQ(board.position, "L2 P1");
    EXPECT_STREQ(board.gap, "+0.0 ");
    EXPECT_STREQ(board.times, "");

    // After the second lap (lap 2 took 25.5 s) both lines show lap 2.
    log(0, {10, 20, 30, 40, 50, 55.5});
    order(race_session.order, {0});
    hud_pit_board_text(0, &board);
    EXPECT_STREQ(board.position, "L3 P1");
    EXPECT_STREQ(board.times, "Last - 0:25.5 \nBest - 0:25.5\n");

    // A third, slower lap: Last shows it, Best keeps lap 2.
    log(0, {10, 20, 30, 40, 50, 55.5, 70, 80, 90.25});
    log(1, {11, 21, 31, 41, 51, 58});
    order(race_session.order, {0, 1});
    hud_pit_board_text(0, &board);
    EXPECT_STREQ(board.times, "Last - 0:34.7 \nBest - 0:25.5\n");
    // The leader's lead over the next rider at the last gate both passed.
    EXPECT_STREQ(board.gap, "+2.5 ");
    hud_pit_board_text(1, &board);
    EXPECT_STREQ(board.position, "L3 P2");
    EXPECT_STREQ(board.gap, "-2.5 ");
    // Not in the order: the position after the last entry.
    log(2, {12});
    hud_pit_board_text(2, &board);
    EXPECT_STREQ(board.position, "L1 P3");
    EXPECT_STREQ(board.gap, "+0.0 ");
}

TEST_F(hud_test, PitBoardInATimeTrialShowsThePositionAndTheStoredLaps)
{
    time_trial_mode = 1;
    time_trial_best_lap = (int)(61.25 * tps);
    time_trial_last_lap = (int)(64.5 * tps);
    log(0, {10, 20, 30, 40, 50, 60});
    order(race_session.order, {0});
    hud_pit_board board;
    hud_pit_board_text(0, &board);
    EXPECT_STREQ(board.position, "P1");
    EXPECT_STREQ(board.times, "Last - 1:04.5 \nBest - 1:01.2\n");
    time_trial_last_lap = 0;  // none yet: only Best
    hud_pit_board_text(0, &board);
    EXPECT_STREQ(board.times, "Best - 1:01.2\n");
    time_trial_mode = 0;
    time_trial_best_lap = 0;
}

TEST_F(hud_test, BestLapNeverTheFirstAndTiesKeepTheEarlier)
{
    struct {
        std::vector<double> log;
        int best;
        float time;
    } cases[] = {
        {{5, 6, 7}, 0, 0},                                  // one lap
        {{5, 6, 7, 8, 9, 17, 18, 19, 27}, 2, 10},           // 10, 10: the earlier
        {{5, 6, 7, 8, 9, 17, 18, 19, 26}, 3, 9},            // lap 3 quicker
        {{5, 6, 7, 8, 9, -1, 18, 19, 30, 31, 32, 35}, 4, 5},  // laps 2 and 3 untimed (a tick missing)
    };
    for (const auto& c : cases) {
        log(0, c.log);
        const int best = rider_best_lap(race_session.rider_slots[0]);
        EXPECT_EQ(best, c.best) << c.log.size();
        EXPECT_FLOAT_EQ(best ? rider_lap_time(race_session.rider_slots[0], best) : 0, c.time) << c.log.size();
    }
}

TEST_F(hud_test, BlueBarListsARiderAboutToLapWithin3s)
{
    // Rider 12 is one lap ahead of 7 and passes 7's last gate 2.5 s after him.
    log(1, {10, 20, 30, 40, 50, 62.5});
    log(0, {25, 45, 60});
    order(race_session.order, {1, 0});
    char text[1024];
    hud_lapping_text(0, text, sizeof text);
    EXPECT_STREQ(text, " 12 (2.5) ");
    // 3.5 s behind: not listed.
    log(1, {10, 20, 30, 40, 50, 63.5});
    order(race_session.order, {1, 0});
    hud_lapping_text(0, text, sizeof text);
    EXPECT_STREQ(text, "");
    // Still on the first lap: nobody is listed.
    log(0, {25, 45});
    log(1, {10, 20, 30, 40, 46});
    order(race_session.order, {1, 0});
    hud_lapping_text(0, text, sizeof text);
    EXPECT_STREQ(text, "");
    // The leader itself has nobody ahead.
    hud_lapping_text(1, text, sizeof text);
    EXPECT_STREQ(text, "");
}

TEST_F(hud_test, ResultsBoardBeforeTheResultsAreFinal)
{
    log(0, {10, 20, 30, 40, 50, 60});
    log(1, {11, 21, 31, 41, 51, 62.5});
    order(race_session.order, {0, 1});
    hud_board board;
    hud_results_board(0, &board);
    EXPECT_EQ(board.shown, 0);  // the leader has not finished

    race_session.rider_slots[0]->finished = 1;
    hud_results_board(1, &board);
    ASSERT_EQ(board.shown, 1);
    EXPECT_STREQ(board.title, "Unofficial Results");
    ASSERT_EQ(board.row_count, 1);  // only the finished rider
    const hud_board_row& row = board.rows[0];
    EXPECT_STREQ(row.position, "1");
    EXPECT_STREQ(row.number, "  7");
    EXPECT_STREQ(row.lap, "L2");
    EXPECT_STREQ(row.gap, "  0.000");
    EXPECT_STREQ(row.best, "0:30.000");
    EXPECT_STREQ(row.best_lap, "(2)");
    EXPECT_EQ(row.own, 0);
    EXPECT_STREQ(board.total, "");
    EXPECT_EQ(board.penalty_count, 0);

    race_session.rider_slots[1]->finished = 1;
    hud_results_board(1, &board);
    ASSERT_EQ(board.row_count, 2);
    EXPECT_STREQ(board.rows[1].gap, "  2.500");
    EXPECT_STREQ(board.rows[1].best, "0:31.500");
    EXPECT_EQ(board.rows[1].own, 1);

    // A single finished rider: the gap column shows 0.000.
    order(race_session.order, {0});
    hud_results_board(0, &board);
    ASSERT_EQ(board.row_count, 1);
    EXPECT_STREQ(board.rows[0].gap, "  0.000");
}

TEST_F(hud_test, FinalResultsWithTotalTimeAndCutTrackPenalties)
{
    // 7 wins clean; 12 was charged 4.25 s; 3 was charged more than a lap, so a
    // lap was taken off and 1.5 s remain; 44 never passed a gate, which is no
    // cut.
    log(0, {10, 20, 30, 40, 50, 60, 70, 80, 90});
    log(1, {11, 21, 31, 41, -1, 61, 71, 81, 91});
    log(2, {12, 22, 32, 42, 52, 62, 72, -1, 92});
    log(3, {});
    for (int s = 0; s < 3; s++) race_session.rider_slots[s]->finished = 1;
    order(race_session.order, {0, 1, 2, 3});
    order(race_session.final_order, {0, 1, 2, 3});
    race_session.final_order[1].last_gate_tick += (int)(4.25 * tps);
    race_session.final_order[2].gates_passed -= 3;  // one lap (3 gates) off
    race_session.final_order[2].last_gate_tick = rider_get_gate_tick(race_session.rider_slots[2], 8) + (int)(1.5 * tps);
    race_session.results_final = 1;

    hud_board board;
    hud_results_board(3, &board);
    ASSERT_EQ(board.shown, 1);
    EXPECT_STREQ(board.title, "Final Results");
    ASSERT_EQ(board.row_count, 4);  // every entry once final
    const char* numbers[] = {"  7", " 12", "  3", " 44"};
    const char* laps[] = {"L3", "L3", "L2", "L0"};
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(board.rows[i].number, numbers[i]);
        EXPECT_STREQ(board.rows[i].lap, laps[i]);
        EXPECT_EQ(board.rows[i].own, i == 3);
    }
    // 12 is 5.25 s behind 7 at the last gate, penalty included.
    EXPECT_STREQ(board.rows[1].gap, "  5.250");
    EXPECT_STREQ(board.total, "Total Race Time: 1:30.000");
    ASSERT_EQ(board.penalty_count, 2);
    EXPECT_STREQ(board.penalties[0], " 12 penalized 4.25 seconds for cutting track");
    EXPECT_STREQ(board.penalties[1], "  3 penalized 1 lap 1.50 seconds for cutting track");
}

TEST_F(hud_test, LeanIndicatorTurnsRedBeyondAFifthOfPi)
{
    struct {
        float roll;
        float red;
    } cases[] = {{0.7f, 1}, {0.6f, 0}, {-0.7f, 1}, {-0.6f, 0}, {0, 0}};
    for (const auto& c : cases) {
        rider* r = race_session.rider_slots[0];
        rider_reset(r);
        rider_rotate(r, 0, 0, 1, c.roll);
        rider_translate(r, 100, 0, 100);
        const float lean = hud_lean_angle(r);
        EXPECT_NEAR(lean, c.roll, 1e-4) << c.roll;
        float inner[4], outer[4];
        hud_lean_colours(lean, inner, outer);
        EXPECT_EQ(inner[0], c.red) << c.roll;
        EXPECT_EQ(outer[0], c.red) << c.roll;
        EXPECT_EQ(inner[3], 0.0f);
        EXPECT_EQ(outer[3], 0.25f);
    }
    float a0, a1;
    hud_lean_arc(0.7f, &a0, &a1);  // from the left, up by the lean
    EXPECT_FLOAT_EQ(a0, 0.7f - pi_f / 2);
    EXPECT_FLOAT_EQ(a1, -pi_f / 2);
    hud_lean_arc(-0.7f, &a0, &a1);  // from the right
    EXPECT_FLOAT_EQ(a0, pi_f / 2);
    EXPECT_FLOAT_EQ(a1, -0.7f + pi_f / 2);
}

TEST(hud_text, GearCellsInReadingOrder)
{
    const float third = 1.0f / 3;
    const float cells[6][2] = {{0, 0}, {third, 0}, {2 * third, 0}, {0, third}, {third, third}, {2 * third, third}};
    for (int g = 0; g < 6; g++) {
        float u, v;
        hud_gear_cell(g, &u, &v);
        EXPECT_FLOAT_EQ(u, cells[g][0]) << g;
        EXPECT_FLOAT_EQ(v, cells[g][1]) << g;
    }
}

TEST(hud_text, FpsTimeAndPingLines)
{
    // The first frame comes before any advance.
    frame_advance_max = 0;
    EXPECT_EQ(hud_take_fps(), 0);
    frame_advance_max = 1.0 / 32;
    frame_advance_min = 1.0 / 64;
    EXPECT_EQ(hud_take_fps(), 32);
    EXPECT_EQ(frame_advance_max, 0.0);
    EXPECT_EQ(frame_advance_min, 1.0);
    frame_advance_max = 0.03;
    EXPECT_EQ(hud_take_fps(), 33);  // truncated

    char line[128];
    race_session.start_tick = 1800;
    sim_tick = 1000;  // before the start
    hud_time_text(line, sizeof line);
    EXPECT_STREQ(line, "Time - 0:00.0 ");
    sim_tick = 1800 + 83 * tps + 64;
    hud_time_text(line, sizeof line);
    EXPECT_STREQ(line, "Time - 1:23.5 ");

    net_connection.socket = -1;
    EXPECT_EQ(hud_ping_text(line, sizeof line), 0);
    net_connection.socket = 5;
    net_connection.own_slot = 160;  // no slot assigned
    EXPECT_EQ(hud_ping_text(line, sizeof line), 0);
    net_connection.own_slot = 3;
    net_slot_tables[3].ping = 16;
    net_server_tick = sim_tick + 32;
    ASSERT_EQ(hud_ping_text(line, sizeof line), 1);
    EXPECT_STREQ(line, "Ping - 125ms (250ms offset)");
    // A server's echo and tick can push both figures past an int: clamped.
    struct {
        int32_t ping, server_tick, tick;
        const char* text;
    } extremes[] = {
        {INT32_MAX, INT32_MAX, 0, "Ping - 2147483647ms (2147483647ms offset)"},
        {INT32_MIN, 0, INT32_MAX, "Ping - -2147483647ms (-2147483647ms offset)"},
    };
    for (const auto& e : extremes) {
        net_slot_tables[3].ping = e.ping;
        net_server_tick = e.server_tick;
        sim_tick = e.tick;
        ASSERT_EQ(hud_ping_text(line, sizeof line), 1);
        EXPECT_STREQ(line, e.text);
    }
    net_connection = net_connection_t{};
}

TEST_F(hud_test, RenderStatisticsKeepTheirMaxima)
{
    terrain_current->polygons_drawn = 900;
    terrain_current->texels_composed = 4096;
    render_stats = {0, 300, 12, 40};
    shader_programs.switches = 7;
    char lines[hud_stat_count][64];
    hud_render_stat_lines(lines);
    terrain_current->polygons_drawn = 500;
    render_stats.triangles = 350;
    hud_render_stat_lines(lines);
    EXPECT_STREQ(lines[0], "Ground polygons - 500 max=900");
    EXPECT_STREQ(lines[1], "Model polygons - 350 max=350");
    EXPECT_STREQ(lines[2], "Billboards - 12 max=12");
    EXPECT_STREQ(lines[3], "Decals - 4096 max=4096");
    EXPECT_STREQ(lines[4], "Texture Changes - 40 max=40");
    EXPECT_STREQ(lines[5], "Shader Changes - 7 max=7");
}

TEST(hud_text, ConsoleLinesAreAtMostTheRingOldestFirst)
{
    opt_message_lines = 5000;
    for (int i = 0; i < 3000; i++) console_printf("message %d", i);
    EXPECT_EQ(message_ring.visible_count, 3000);
    ASSERT_EQ(hud_console_line_count(), message_ring_size);
    for (int k = 0; k < message_ring_size; k++) {
        char expected[32];
        snprintf(expected, sizeof expected, "message %d", 2000 + k);
        ASSERT_STREQ(hud_console_line(k), expected) << k;
    }
    opt_message_lines = 5;
}

TEST(hud_text, ConsoleLinesFollowTheVisibleCount)
{
    for (int i = 0; i < 7; i++) console_printf("line %d", i);
    ASSERT_EQ(hud_console_line_count(), 5);
    EXPECT_STREQ(hud_console_line(0), "line 2");
    EXPECT_STREQ(hud_console_line(4), "line 6");
    message_ring.visible_count = -3;  // never below none
    EXPECT_EQ(hud_console_line_count(), 0);
}

}  // namespace

namespace {

// ---- overlays ------------------------------------------------------------------

// A strip cell: where it starts and the texts drawn in it.
struct cell {
    float x;
    std::vector<std::string> texts;
};

bool is_cell_box(const hud_overlay_item& i) { return i.kind == hud_overlay_box && i.y0 == 1.75f && i.y1 == -1.25f; }
bool is_lap_box(const hud_overlay_item& i) { return i.kind == hud_overlay_box && i.y0 == -0.25f && i.y1 == -1.25f; }

std::vector<cell> strip(const std::vector<hud_overlay_item>& items)
{
    std::vector<cell> cells;
    for (const hud_overlay_item& i : items) {
        if (i.rows != 40) continue;
        if (is_lap_box(i)) break;
        if (is_cell_box(i)) cells.push_back({i.x0, {}});
        else if (i.kind != hud_overlay_box && !cells.empty()) cells.back().texts.push_back(i.text);
    }
    return cells;
}

// The lap board: its items, from its first box on.
std::vector<hud_overlay_item> lap_board(const std::vector<hud_overlay_item>& items)
{
    for (size_t k = 0; k < items.size(); k++)
        if (is_lap_box(items[k])) return std::vector<hud_overlay_item>(items.begin() + (long)k, items.end());
    return {};
}

std::vector<hud_overlay_item> build()
{
    std::vector<hud_overlay_item> items;
    hud_build_overlays(&items);
    return items;
}

// Three riders (numbers 7, 8 and 9 in slots 0-2) on a track whose timing has
// three gates a lap, seen from track camera 0 in a 4:3 view (a 40-row strip
// 53.3 wide: three cells from x = 0).
struct overlays : fixtures::ride_test {
    rider* more[2] = {};
    int checkpoints[3] = {};

    void SetUp() override
    {
        fixtures::ride_test::SetUp();
        more[0] = rider_create("crf450(2013)", 1, "8", nullptr, nullptr, nullptr, nullptr);
        more[1] = rider_create("crf450(2013)", 2, "9", nullptr, nullptr, nullptr, nullptr);
        race_session.rider_slots[1] = more[0];
        race_session.rider_slots[2] = more[1];
        for (int s = 0; s < 3; s++) race_session.slot_kind[s] = slot_kind_robot;
        view_half_extents[0] = 4.0f / 3.0f;
        view_half_extents[1] = 1.0f;
        app.total_time = 0;
        camera_index = 0;
        timing(3, 3);
    }
    void TearDown() override
    {
        net_connection = net_connection_t{};
        for (rider* m : more) rider_free(m);
        track_checkpoint_list = {};
        fixtures::ride_test::TearDown();
    }
    // The track's timing: that many gates (checkpoints) and laps of that many.
    void timing(int gates, int per_lap)
    {
        track_checkpoint_list = {checkpoints, 3, gates, sizeof(int)};
        track_first_lap_length = per_lap;
        track_lap_length = per_lap;
    }
    void order(std::vector<race_order_entry> entries, race_order_entry* list = race_session.order)
    {
        for (size_t k = 0; k < entries.size(); k++) list[k] = entries[k];
        race_session.order_count = (int)entries.size();
    }
};

TEST_F(overlays, NoneListedGivesBlankCellsOneListedAlternatesWithABlank)
{
    order({});
    std::vector<cell> cells = strip(build());
    ASSERT_EQ(cells.size(), 3u);
    for (size_t k = 0; k < 3; k++) {
        EXPECT_FLOAT_EQ(cells[k].x, 21.5f * (float)k);
        EXPECT_TRUE(cells[k].texts.empty()) << k;
    }

    order({{0, 0, 0}});
    cells = strip(build());
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].texts, (std::vector<std::string>{"1", "  7"}));
    EXPECT_TRUE(cells[1].texts.empty());
    EXPECT_EQ(cells[2].texts, (std::vector<std::string>{"1", "  7"}));

    // 3 s on, the strip has moved one and a half cells to the left: half of
    // the blank is out of the window, then come the rider and a blank again.
    app.total_time = 3.0;
    cells = strip(build());
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_FLOAT_EQ(cells[0].x, -10.75f);
    EXPECT_TRUE(cells[0].texts.empty());
    EXPECT_EQ(cells[1].texts.size(), 2u);
    EXPECT_TRUE(cells[2].texts.empty());
}

TEST_F(overlays, GapsToTheFirstListedRider)
{
    // Rider 8 passed gate 5 half a second after the leader; rider 9 is two
    // gates behind, one second down at the last gate both passed (index 2).
    rider_set_gate_tick(r, 2, 600);
    rider_set_gate_tick(more[1], 2, 728);
    order({{0, 5, 1000}, {1, 5, 1064}, {2, 3, 800}});
    std::vector<cell> cells = strip(build());
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].texts, (std::vector<std::string>{"1", "  7"}));
    EXPECT_EQ(cells[1].texts, (std::vector<std::string>{"2", "  8", "  0.500"}));
    EXPECT_EQ(cells[2].texts, (std::vector<std::string>{"3", "  9", "  1.000"}));

    // No gap is shown when it is not positive or a tick is missing.
    const struct {
        const char* what;
        race_order_entry first, second;
    } none[] = {
        {"same gates, the leader's tick 0", {0, 5, 0}, {1, 5, 64}},
        {"same gates, level", {0, 5, 64}, {1, 5, 64}},
        {"same gates, ahead", {0, 5, 900}, {1, 5, 800}},
        {"behind with no gate passed", {0, 5, 1000}, {1, 0, -1}},
        {"behind, the gate's tick missing", {0, 5, 1000}, {1, 4, 900}},
    };
    for (const auto& c : none) {
        order({c.first, c.second});
        cells = strip(build());
        ASSERT_GE(cells.size(), 2u) << c.what;
        EXPECT_EQ(cells[1].texts.size(), 2u) << c.what;
    }
}

TEST_F(overlays, ASpectatorsLocalSlotsAreLeftOut)
{
    race_session.slot_kind[1] = slot_kind_local;
    order({{0, 3, 300}, {1, 3, 310}, {2, 3, 320}});
    const struct {
        int socket, own_gate;
        std::vector<std::string> numbers;
    } cases[] = {
        {-1, 160, {"  7", "  8", "  9"}},            // offline every rider is listed
        {5, 0, {"  7", "  8", "  9"}},               // online racing
        {5, net_spectator_gate, {"  7", "  9", ""}}, // online watching: slot 1 is driven here
    };
    for (const auto& c : cases) {
        net_connection.socket = c.socket;
        net_connection.own_start_gate = c.own_gate;
        const std::vector<cell> cells = strip(build());
        ASSERT_EQ(cells.size(), 3u);
        for (size_t k = 0; k < 3; k++) {
            const std::string number = cells[k].texts.size() >= 2 ? cells[k].texts[1] : "";
            EXPECT_EQ(number, c.numbers[k]) << c.own_gate << " cell " << k;
        }
    }
    // Places count the listed riders only.
    EXPECT_EQ(strip(build())[1].texts[0], "2");
}

TEST_F(overlays, TheLapBoardFollowsTheFirstListedRider)
{
    race_session.final_lap = 3;
    const struct {
        int gates;
        const char* text;  // null: the chequered flag
        float green;       // the box's red and blue: 0 green, 1 white
    } cases[] = {{0, "Lap 1", 0}, {2, "Lap 1", 0}, {3, "Lap 2", 0}, {6, "Lap 3", 1}, {8, "Lap 3", 1}, {9, nullptr, 0},
                 {20, nullptr, 0}};
    const float right = 40 * 4.0f / 3.0f;
    for (const auto& c : cases) {
        order({{0, c.gates, 100}});
        const std::vector<hud_overlay_item> board = lap_board(build());
        ASSERT_FALSE(board.empty()) << c.gates;
        EXPECT_FLOAT_EQ(board[0].x0, right - 5);
        EXPECT_FLOAT_EQ(board[0].x1, right);
        if (c.text) {
            ASSERT_EQ(board.size(), 2u) << c.gates;
            EXPECT_EQ(board[0].colour[0], c.green) << c.gates;
            EXPECT_EQ(board[0].colour[1], 1.0f);
            EXPECT_EQ(board[0].colour[2], c.green);
            EXPECT_EQ(board[1].text, c.text);
            EXPECT_EQ(board[1].kind, hud_overlay_text_centred);
            EXPECT_EQ(board[1].colour[0], 0.0f) << "black";
        } else {
            // White, then four black squares in two rows.
            ASSERT_EQ(board.size(), 5u) << c.gates;
            EXPECT_EQ(board[0].colour[0], 1.0f);
            const float squares[4][4] = {{0, 1, 1.25f, 0.5f}, {1.25f, 0.5f, 2.5f, 0}, {2.5f, 1, 3.75f, 0.5f},
                                         {3.75f, 0.5f, 5, 0}};
            for (int k = 0; k < 4; k++) {
                const hud_overlay_item& s = board[(size_t)k + 1];
                EXPECT_EQ(s.kind, hud_overlay_box);
                EXPECT_EQ(s.colour[0], 0.0f);
                EXPECT_FLOAT_EQ(s.x0, right - 5 + squares[k][0]);
                EXPECT_FLOAT_EQ(s.y0, -1.25f + squares[k][1]);
                EXPECT_FLOAT_EQ(s.x1, right - 5 + squares[k][2]);
                EXPECT_FLOAT_EQ(s.y1, -1.25f + squares[k][3]);
            }
        }
    }
}

TEST_F(overlays, FinalResultsListTheFinalOrder)
{
    race_session.final_lap = 3;
    order({{2, 9, 900}, {1, 9, 950}});
    order({{1, 6, 700}, {2, 6, 760}}, race_session.final_order);
    race_session.results_final = 1;
    const std::vector<hud_overlay_item> items = build();
    const std::vector<cell> cells = strip(items);
    EXPECT_EQ(cells[0].texts, (std::vector<std::string>{"1", "  8"}));
    EXPECT_EQ(cells[1].texts, (std::vector<std::string>{"2", "  9", "  0.469"}));
    EXPECT_EQ(lap_board(items).at(1).text, "Lap 3");
}

TEST_F(overlays, ATrackWithoutTimingGatesShowsLapZero)
{
    timing(0, 0);
    const struct {
        const char* what;
        std::vector<race_order_entry> entries;
    } cases[] = {{"a rider listed", {{0, 0, -1}}}, {"nobody listed", {}}};
    for (const auto& c : cases) {
        order(c.entries);
        const std::vector<hud_overlay_item> board = lap_board(build());
        ASSERT_EQ(board.size(), 2u) << c.what;
        EXPECT_EQ(board[1].text, "Lap 1") << c.what;
    }
    // Cameras but no gates on a track whose lap counts are set is lap 0 too.
    timing(0, 3);
    order({{0, 7, 100}});
    EXPECT_EQ(lap_board(build()).at(1).text, "Lap 1");
}

TEST_F(overlays, TheWatchedRidersNameOnlineWithTheAutomaticCamera)
{
    net_slot_tables[2].rider_name = "Sam Ridge";
    net_slot_tables[1].rider_name = "";
    order({{2, 3, 300}});
    const struct {
        const char* what;
        int automatic, socket, watched, own, camera;
        bool shown;
    } cases[] = {
        {"shown", 1, 5, 2, 0, 0, true},
        {"shown over the free camera too", 1, 5, 2, 0, -1, true},
        {"by hand", 0, 5, 2, 0, 0, false},
        {"offline", 1, -1, 2, 0, 0, false},
        {"the own slot", 1, 5, 2, 2, 0, false},
        {"an empty name", 1, 5, 1, 0, 0, false},
        {"no name", 1, 5, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        auto_camera = c.automatic;
        net_connection.socket = c.socket;
        race_session.watched_slot = c.watched;
        net_connection.own_slot = c.own;
        camera_index = c.camera;
        const std::vector<hud_overlay_item> items = build();
        const bool first_is_name = !items.empty() && items[0].rows == 30;
        EXPECT_EQ(first_is_name, c.shown) << c.what;
        if (first_is_name) {
            EXPECT_EQ(items[0].text, "Sam Ridge");
            EXPECT_EQ(items[0].kind, hud_overlay_text_centred_shadow);
            EXPECT_FLOAT_EQ(items[0].y0, -28);
            EXPECT_FLOAT_EQ(items[0].x0, 0);
            EXPECT_FLOAT_EQ(items[0].x1, 40);
            EXPECT_EQ(items[0].colour[0], 1.0f);
        }
        // The free camera has no strip and no board.
        EXPECT_EQ(strip(items).empty(), c.camera < 0) << c.what;
        EXPECT_EQ(lap_board(items).empty(), c.camera < 0) << c.what;
    }
    // In the strip, the name sits in its white box in black.
    auto_camera = 0;
    camera_index = 0;
    EXPECT_EQ(strip(build())[0].texts, (std::vector<std::string>{"1", "  9", "Sam Ridge"}));
    net_slot_tables[1].rider_name = nullptr;
    net_slot_tables[2].rider_name = nullptr;
}

}  // namespace
