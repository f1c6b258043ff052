// Sessions on the shipped default track: the grid of a six-rider lineup, the
// time trial's start, and when the track is loaded again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/net.h"
#include "resources/tex.h"
#include "shell/demo.h"
#include "shell/race.h"
#include "shell/menu.h"
#include "shell/race_menus.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/hooks.h"
#include "sim/bike_gfx.h"
#include "sim/collide.h"
#include "sim/controls.h"
#include "sim/engine_sound.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/glcontext.h"
#include "support/session_fixture.h"
#include "support/testutil.h"
#include "terrain/height.h"
#include "terrain/terrain.h"
#include "tools/datagen/course.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

using testutil::session_track_test;

TEST_F(session_track_test, SixRidersStandClearOnTheGridAndTheTrackStaysLoaded)
{
    int32_t lineup[rider_slot_count] = {2, 1, 2, 3, 4, 1020};
    start_session(lineup, 0, 0, 0, 3, 0);
    ASSERT_TRUE(terrain_current && terrain_current->heights);
    EXPECT_EQ(race_session.watched_slot, 1);
    EXPECT_EQ(race_session.half_lap, 2);
    EXPECT_EQ(race_session.final_lap, 3);
    for (int s = 0; s < 6; s++) {
        ASSERT_NE(race_session.rider_slots[s], nullptr) << s;
        EXPECT_EQ(race_session.slot_kind[s], s == 1 ? slot_kind_local : slot_kind_robot) << s;
        EXPECT_EQ(collide_rider_ground(race_session.rider_slots[s]), 0) << s;
        dJointGroupEmpty(ode_contacts);
    }
    EXPECT_EQ(race_session.rider_slots[6], nullptr);
    EXPECT_STREQ(rider_get_number(race_session.rider_slots[5]), "20");
    // A second session on the same track does not load it again; a forced
    // reload does.
    const int generation = tex_generation;
    start_session(lineup, 0, 0, 0, 3, 0);
    EXPECT_EQ(tex_generation, generation);
    force_track_reload = 1;
    start_session(lineup, 0, 0, 0, 3, 0);
    EXPECT_EQ(tex_generation, generation + 1);
    EXPECT_EQ(force_track_reload, 0);
    ASSERT_NE(race_session.rider_slots[0], nullptr);
}

TEST_F(session_track_test, ATimeTrialStartsTwoGatesBeforeTheEndOfTheFirstLap)
{
    start_session(nullptr, 0, 0, 0, 1, 0);
    ASSERT_TRUE(terrain_current && terrain_current->heights);
    ASSERT_GT(track_first_lap_length, 2);
    EXPECT_EQ(time_trial_mode, 1);
    EXPECT_EQ(sim_tick, 38400);
    ASSERT_NE(race_session.rider_slots[0], nullptr);
    for (int s = 1; s < rider_slot_count; s++) EXPECT_EQ(race_session.rider_slots[s], nullptr);
    const int n = track_first_lap_length - 2;
    EXPECT_EQ(rider_gates_passed(race_session.rider_slots[0]), n);
    int gate = *grow_array_at<int32_t>(&track_lap_sequence, n);
    if (gate >= track_uncounted_gate) gate -= track_uncounted_gate;
    const track_checkpoint& c = *grow_array_at<track_checkpoint>(&track_checkpoint_list, gate);
    const dReal* p = dBodyGetPosition(race_session.rider_slots[0]->frame_body);
    EXPECT_LT(std::hypot(p[0] - c.centre[0], p[2] - c.centre[2]), 4.0);
    EXPECT_EQ(collide_rider_ground(race_session.rider_slots[0]), 0);
    dJointGroupEmpty(ode_contacts);
}

TEST_F(session_track_test, ARecordedRaceRidesAgainAgainstThePlayer)
{
    // A three-lap race of the player and a robot, recorded for half a second.
    int32_t lineup[rider_slot_count] = {1, 2};
    start_session(lineup, 0, 1, 0, 3, 0);
    ASSERT_NE(demo_writer, nullptr);
    const int start = race_session.start_tick;
    const std::string robot_number = rider_get_number(race_session.rider_slots[1]);
    for (int t = 0; t < 64; t++) race_tick();
    const dReal* p = dBodyGetPosition(race_session.rider_slots[1]->frame_body);
    const float robot_at[3] = {(float)p[0], (float)p[1], (float)p[2]};

    // Played with the player on the grid: the demo's two riders take the next
    // empty slots, and its header sets the race; the caller's 10 laps give way.
    int32_t against[rider_slot_count] = {1};
    demo_file_arg = "@demos/default.kvdemo";
    start_session(against, 1, 0, 0, 10, 0);
    demo_file_arg = nullptr;
    ASSERT_NE(demo_reader, nullptr);
    EXPECT_EQ(demo_rider_count, 2);
    EXPECT_EQ(race_session.slot_kind[0], slot_kind_local);
    EXPECT_EQ(race_session.watched_slot, 0);
    for (int s = 1; s <= 2; s++) {
        ASSERT_NE(race_session.rider_slots[s], nullptr) << s;
        EXPECT_EQ(race_session.slot_kind[s], slot_kind_remote) << s;
        EXPECT_EQ(engine_voices[s].level, 1.0f);
    }
    EXPECT_EQ(race_session.rider_slots[3], nullptr);
    EXPECT_STREQ(rider_get_number(race_session.rider_slots[2]), robot_number.substr(0, 3).c_str());
    EXPECT_EQ(race_session.laps, 3);
    EXPECT_EQ(race_session.final_lap, 3);
    EXPECT_EQ(race_session.start_tick, start);
    EXPECT_EQ(sim_tick, 0);
    for (int t = 0; t < 64; t++) race_tick();
    // The robot's record of tick 64 puts the played rider where it was.
    p = dBodyGetPosition(race_session.rider_slots[2]->frame_body);
    EXPECT_LT(std::hypot(p[0] - robot_at[0], p[1] - robot_at[1], p[2] - robot_at[2]), 0.01);
}

TEST_F(session_track_test, OfflineAGhostOnTheGridTouchesNoOtherRider)
{
    // Two riders of the grid moved onto one spot: as robots they collide; with
    // the second one a ghost (driven from outside) neither is touched.
    int32_t lineup[rider_slot_count] = {1, 2};
    for (int kind : {slot_kind_robot, slot_kind_remote}) {
        SCOPED_TRACE(kind);
        start_session(lineup, 0, 0, 0, 3, 0);
        ASSERT_NE(race_session.rider_slots[0], nullptr);
        ASSERT_NE(race_session.rider_slots[1], nullptr);
        race_session.slot_kind[1] = kind;
        const dReal* a = dBodyGetPosition(race_session.rider_slots[0]->frame_body);
        const dReal* b = dBodyGetPosition(race_session.rider_slots[1]->frame_body);
        rider_translate(race_session.rider_slots[1], (float)(a[0] - b[0]), (float)(a[1] - b[1]),
                        (float)(a[2] - b[2] + 0.5));
        race_session.rider_slots[0]->pair_hit_tick = race_session.rider_slots[1]->pair_hit_tick = -1;
        race_tick();
        if (kind == slot_kind_robot) {
            EXPECT_NE(race_session.rider_slots[0]->pair_hit_tick, -1);
        } else {
            EXPECT_EQ(race_session.rider_slots[0]->pair_hit_tick, -1);
            EXPECT_EQ(race_session.rider_slots[1]->pair_hit_tick, -1);
        }
        dJointGroupEmpty(ode_contacts);
    }
}

TEST_F(session_track_test, NewRaceStartsFromTheGatesThenTurnsThemByTheRotation)
{
    for (auto& g : opt_gates) g.index = 0;
    opt_gates[19].index = 1;  // Gate 20: the player
    opt_gates[16].index = 2;  // Gate 17: a robot
    opt_gates[21].index = 2;
    for (int minutes : {10, 0}) {
        SCOPED_TRACE(minutes);
        opt_minutes.value = minutes;
        rotate_lineup = minutes ? 3 : -3;
        menu_page = page_new_race;
        race_menus_start_new_race();
        EXPECT_EQ(menu_page, -1);
        EXPECT_EQ(race_session.time_limit, minutes ? 76800 : 0);
        EXPECT_EQ(race_session.laps, 5);
        // This race: the player at gate 20 (of the grid before the turn).
        const int player = minutes ? 19 : 22;
        ASSERT_NE(race_session.rider_slots[player], nullptr);
        EXPECT_EQ(race_session.slot_kind[player], slot_kind_local);
        EXPECT_EQ(race_session.watched_slot, player);
    }
    // Turned by 3 and back by 3: the gates as they were.
    EXPECT_EQ(opt_gates[19].index, 1);
    EXPECT_EQ(opt_gates[16].index, 2);
    EXPECT_EQ(opt_gates[21].index, 2);
    rotate_lineup = 3;
    race_menus_start_new_race();
    EXPECT_EQ(opt_gates[22].index, 1);  // the next race starts from gate 23
    EXPECT_EQ(opt_gates[19].index, 2);  // Gate 20 holds what Gate 17 held
    rotate_lineup = 0;
}

TEST_F(session_track_test, RaceAgainstWithoutAHumanGatePutsThePlayerInSlotZero)
{
    for (auto& g : opt_gates) g.index = 2;
    static const char* paths[1] = {"demos/mine.kvdemo"};
    static const char* shown[1] = {"mine"};
    demo_list = {paths, shown, 1, 0};
    opt_playback_mode.index = 1;
    race_menus_play_demo_entry(0);
    ASSERT_NE(race_session.rider_slots[0], nullptr);
    EXPECT_EQ(race_session.slot_kind[0], slot_kind_local);
    opt_playback_mode.index = 0;
    demo_list = {};
}

TEST_F(session_track_test, OnlineTheServersTrackAndRiderInfoAndTheEditLock)
{
    static const char* const bikes[3] = {"crf450(2013)", "crf250(2008)", "crf450(2013)"};
    static const char* const numbers[3] = {"11", "22", "33"};
    for (int s = 0; s < 3; s++) {
        net_slot_tables[s] = {};
        net_slot_tables[s].bike_name = bikes[s];
        std::snprintf(net_slot_tables[s].number, sizeof net_slot_tables[s].number, "%s", numbers[s]);
    }
    for (int32_t& k : net_slot_kind) k = 0;
    net_slot_kind[0] = 5;
    net_slot_kind[1] = 1;
    net_slot_kind[2] = 5;
    net_connection.own_start_gate = 2;
    server_track_name = course_track_folder;
    opt_track.count = 0;  // the menus' track plays no part
    start_session(net_slot_kind, 0, 0, 0, 3, 0);
    ASSERT_TRUE(terrain_current && terrain_current->heights);
    EXPECT_EQ(terrain_current->edit_lock, 1);
    const int kinds[3] = {slot_kind_remote, slot_kind_local, slot_kind_remote};
    const int places[3] = {session_online_grid_index(0, 0), 2, session_online_grid_index(0, 1)};
    for (int s = 0; s < 3; s++) {
        SCOPED_TRACE(s);
        ASSERT_NE(race_session.rider_slots[s], nullptr);
        EXPECT_EQ(race_session.slot_kind[s], kinds[s]);
        EXPECT_STREQ(rider_get_number(race_session.rider_slots[s]), numbers[s]);
        EXPECT_STREQ(rider_get_bike_name(race_session.rider_slots[s]), bikes[s]);
        EXPECT_EQ(dBodyIsEnabled(race_session.rider_slots[s]->frame_body) != 0, kinds[s] == slot_kind_local);
    }
    // Each stands at its place: the frame sits the same way from each place
    // (the posts face one way), as far as the ground lets it.
    double offset[3][2];
    for (int s = 0; s < 3; s++) {
        float at[3];
        session_grid_place(places[s], at);
        const dReal* p = dBodyGetPosition(race_session.rider_slots[s]->frame_body);
        offset[s][0] = p[0] - at[0];
        offset[s][1] = p[2] - at[1];
    }
    for (int s : {0, 2}) EXPECT_LT(std::hypot(offset[s][0] - offset[1][0], offset[s][1] - offset[1][1]), 0.5) << s;
    EXPECT_EQ(race_session.rider_slots[3], nullptr);
    EXPECT_EQ(race_session.watched_slot, 1);

    // The same track again reloads only when the editor changed it.
    const int generation = tex_generation;
    start_session(net_slot_kind, 0, 0, 0, 3, 0);
    EXPECT_EQ(tex_generation, generation);
    terrain_current->modified = 1;
    start_session(net_slot_kind, 0, 0, 0, 3, 0);
    EXPECT_EQ(tex_generation, generation + 1);
    EXPECT_EQ(terrain_current->edit_lock, 1);
    for (int32_t& k : net_slot_kind) k = 0;
    server_track_name = nullptr;
    net_connection = net_connection_t{};
}

TEST_F(session_track_test, TheEditLockAndTheStartFollowWhetherTheSessionIsOnline)
{
    // Offline, then online on the same track (no reload), then offline again.
    int32_t lineup[rider_slot_count] = {1};
    start_session(lineup, 0, 0, 0, 3, 0);
    ASSERT_TRUE(terrain_current && terrain_current->heights);
    EXPECT_EQ(terrain_current->edit_lock, 0);
    EXPECT_GE(race_session.start_tick, 13 * 128);
    EXPECT_LE(race_session.start_tick, 15 * 128);
    const int generation = tex_generation;

    for (int32_t& k : net_slot_kind) k = 0;
    net_slot_kind[0] = 1;
    net_slot_tables[0] = {};
    net_slot_tables[0].bike_name = "crf450(2013)";
    net_slot_tables[0].bike_texture = "@../outside-alt1.png";  // refused for the sound as for the skin
    net_connection.own_start_gate = 0;
    server_track_name = course_track_folder;
    for (int32_t start : {5120, 384}) {
        net_race_start_tick = start;
        start_session(net_slot_kind, 0, 0, 0, 3, 0);
        EXPECT_EQ(tex_generation, generation);
        EXPECT_EQ(terrain_current->edit_lock, 1);
        EXPECT_EQ(race_session.start_tick, start);
        ASSERT_NE(race_session.rider_slots[0], nullptr);
    }

    net_slot_kind[0] = 0;
    server_track_name = nullptr;
    net_race_start_tick = 0;
    start_session(lineup, 0, 0, 0, 3, 0);
    EXPECT_EQ(tex_generation, generation);
    EXPECT_EQ(terrain_current->edit_lock, 0);
}

TEST_F(session_track_test, ThePlayersChosenGraphicsReachItsBike)
{
    // Bike Graphics "red" on the first bike: the rider gets the picture's
    // data path, never the name the menu shows.
    hooks_connect_bike_gfx();
    opt_bike.index = 0;
    settings_rebuild_skin_choice(skin_bike, bike_skin_prefixes[0]);
    ASSERT_TRUE(widget_choice_select(&opt_bike_texture, "red"));
    int32_t lineup[rider_slot_count] = {1};
    start_session(lineup, 0, 0, 0, 3, 0);
    ASSERT_NE(race_session.rider_slots[0], nullptr);
    const char* shown = rider_get_bike_texture_name(race_session.rider_slots[0]);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(std::string(shown), settings_skin_choice_path(skin_bike));
    EXPECT_NE(std::string(shown).find("-red.png"), std::string::npos) << shown;
    opt_bike_texture.index = 0;
    EXPECT_EQ(settings_skin_choice_path(skin_bike), nullptr);
}

TEST_F(session_track_test, BikesOnTheGridStandClearOfEachOther)
{
    // The first two rows full: side by side and one behind another, no two
    // bikes touch while they wait for the drop.
    constexpr int posts = 40;
    int32_t lineup[rider_slot_count] = {};
    for (int s = 0; s < 2 * posts; s++) lineup[s] = 2;
    start_session(lineup, 0, 0, 0, 3, 0);
    ASSERT_EQ(track_start_post_count, posts);
    for (int t = 0; t < 64; t++) race_tick();
    for (int s = 0; s < 2 * posts; s++) {
        ASSERT_NE(race_session.rider_slots[s], nullptr) << s;
        EXPECT_EQ(race_session.rider_slots[s]->pair_hit_tick, -1) << s;
    }
}

}  // namespace

TEST_F(session_track_test, TheRaisedGateStandsClearOfTheGridAndTheDroppedOneLetsTheRobotsThrough)
{
    // Three robots on the first three posts: the raised gates touch nobody
    // while they wait, and 4 s after the drop every robot is well past its
    // post, the fallen gate ridden over.
    int32_t lineup[rider_slot_count] = {2, 2, 2};
    start_session(lineup, 0, 0, 0, 1, 0);
    ASSERT_GE(track_start_post_count, 3);
    for (int p = 0; p < 3; p++) {
        const int index = track_start_posts[p].statue;
        ASSERT_GE(index, 0);
        grow_array_at<track_statue>(&track_statue_list, index)->collision_tick = -1;
    }
    while (sim_tick <= race_session.start_tick) race_tick();
    for (int p = 0; p < 3; p++) {
        const track_statue* gate = grow_array_at<track_statue>(&track_statue_list, track_start_posts[p].statue);
        EXPECT_EQ(gate->collision_tick, -1) << "post " << p;
    }
    while (sim_tick <= race_session.start_tick + (int)(4.0 / sim_dt)) race_tick();
    for (int s = 0; s < 3; s++) {
        const track_start_post& post = track_start_posts[s];
        const dReal* p = dBodyGetPosition(race_session.rider_slots[s]->frame_body);
        // Along the post's heading the bike points at (-sin h, -cos h).
        const double ahead = -(p[0] - post.x) * std::sin(post.heading) - (p[2] - post.z) * std::cos(post.heading);
        EXPECT_GT(ahead, 12.0) << "robot " << s << " stopped at the gate";
        EXPECT_EQ(race_session.start_post_raise[s], 0.0f);
    }
}

namespace {

// How far the rider's frame lies ahead of where it stood, along post p's heading.
double ahead_of(const rider* r, int p, const double from[2])
{
    const double h = track_start_posts[p].heading;
    const dReal* f = dBodyGetPosition(r->frame_body);
    return -(f[0] - from[0]) * std::sin(h) - (f[2] - from[1]) * std::cos(h);
}

// A race of the player alone on the first post: the rider and where its
// frame stands (x, z).
void start_player_on_gate_1(rider** r, double from[2])
{
    int32_t lineup[rider_slot_count] = {1};
    start_session(lineup, 0, 0, 0, 1, 0);
    *r = race_session.rider_slots[0];
    ASSERT_NE(*r, nullptr);
    ASSERT_GE(track_start_post_count, 1);
    const dReal* p0 = dBodyGetPosition((*r)->frame_body);
    from[0] = p0[0];
    from[1] = p0[2];
}

// The throttle held open, the clutch in, the feet up.
rider_controls full_throttle()
{
    rider_controls held{};
    held.throttle = 1;
    held.clutch = 1;
    held.dab = 0;
    return held;
}

}  // namespace

TEST_F(session_track_test, ABikeHeldAgainstItsPostFromTheStartLeavesAtTheDrop)
{
    // The player holds the throttle from the session start, as riders rev
    // against the gate: the bike creeps into its raised post and presses it
    // until the drop. The pressed post still falls, and the bike is away at
    // once and well down the start straight 4 s later.
    rider* r = nullptr;
    double from[2];
    ASSERT_NO_FATAL_FAILURE(start_player_on_gate_1(&r, from));
    track_statue* post = grow_array_at<track_statue>(&track_statue_list, track_start_posts[0].statue);
    const rider_controls held = full_throttle();
    int pressed_ticks = 0;
    while (sim_tick <= race_session.start_tick) {
        controls_apply(r, held);
        race_tick();
        if (post->collision_tick == sim_tick - 1) pressed_ticks++;
    }
    ASSERT_GT(pressed_ticks, 128) << "the bike never leant on its post";
    EXPECT_LT(ahead_of(r, 0, from), 3.0) << "the raised post let the bike through";
    EXPECT_EQ(race_session.start_post_raise[0], 1.0f);
    const int drop = race_session.start_tick;
    int flat_at = -1;
    while (sim_tick <= drop + (int)(1.0 / sim_dt)) {
        controls_apply(r, held);
        race_tick();
        if (flat_at < 0 && race_session.start_post_raise[0] == 0.0f) flat_at = sim_tick;
    }
    ASSERT_GE(flat_at, 0) << "the pressed post still stands 1 s after the drop";
    EXPECT_LE((flat_at - drop) * sim_dt, 0.5);
    EXPECT_GT(ahead_of(r, 0, from), 6.0) << "the bike has not left 1 s after the drop";
    while (sim_tick <= drop + (int)(4.0 / sim_dt)) {
        controls_apply(r, held);
        race_tick();
    }
    EXPECT_GT(ahead_of(r, 0, from), 50.0);
    EXPECT_EQ(r->crash_timer, 0);
    std::printf("post flat %.3f s after the drop; the bike %.1f ft on 4 s after it\n", (flat_at - drop) * sim_dt,
                ahead_of(r, 0, from));
}

namespace {

// Whether start post p lies flat: its statue turned as the ground alone turns it.
bool post_lies_flat(int p)
{
    const track_statue* s = grow_array_at<track_statue>(&track_statue_list, track_start_posts[p].statue);
    float m[9];
    terrain_object_orientation(m, s->x, s->z, s->heading);
    for (int i = 0; i < 9; i++)
        if (std::fabs(s->orientation[i] - m[i]) > 1e-5f) return false;
    return race_session.start_post_raise[p] == 0.0f;
}

}  // namespace

TEST_F(session_track_test, AStepOfTheClockPastTheDropLaysThePostsAndTheHeldBikeGoes)
{
    // The player holds the throttle against the raised post; then the clock
    // steps from 1 s into the session to 16 s past the drop, as a game stopped
    // across it steps to the server's tick. The posts lie flat at the first
    // tick after it and the bike is away.
    rider* r = nullptr;
    double from[2];
    ASSERT_NO_FATAL_FAILURE(start_player_on_gate_1(&r, from));
    const rider_controls held = full_throttle();
    while (sim_tick < 128) {
        controls_apply(r, held);
        race_tick();
    }
    EXPECT_FALSE(post_lies_flat(0));
    const int drop = race_session.start_tick;
    sim_tick = drop + (int)(16.0 / sim_dt);
    const int stepped = sim_tick;
    controls_apply(r, held);
    race_tick();
    for (int p = 0; p < track_start_post_count; p++) EXPECT_TRUE(post_lies_flat(p)) << "post " << p;
    while (sim_tick <= stepped + (int)(4.0 / sim_dt)) {
        controls_apply(r, held);
        race_tick();
    }
    EXPECT_GT(ahead_of(r, 0, from), 50.0);
    EXPECT_EQ(r->crash_timer, 0);
    std::printf("the bike %.1f ft on 4 s after the step\n", ahead_of(r, 0, from));
}

TEST_F(session_track_test, ATimeTrialChosenBeforeTheDropHasEveryPostFlatFromItsFirstTick)
{
    // A race's session 2 s in, its posts raised; then the time trial, which
    // starts long after its own drop.
    int32_t lineup[rider_slot_count] = {1, 2, 2};
    start_session(lineup, 0, 0, 0, 1, 0);
    while (sim_tick < 256) race_tick();
    ASSERT_GE(track_start_post_count, 1);
    EXPECT_FALSE(post_lies_flat(0));
    start_session(nullptr, 0, 0, 0, 1000, 0);
    ASSERT_EQ(time_trial_mode, 1);
    for (int p = 0; p < track_start_post_count; p++) EXPECT_TRUE(post_lies_flat(p)) << "post " << p;
    race_tick();
    for (int p = 0; p < track_start_post_count; p++) EXPECT_TRUE(post_lies_flat(p)) << "post " << p;
}

