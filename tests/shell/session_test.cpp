// The session start without a track: the robot profiles and their order, the
// lineup rules, the start grid, the race clock and length; and the gate-log
// accessors of a rider record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "net/net.h"
#include "resources/mt.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "shell/demo.h"
#include "shell/race.h"
#include "shell/session.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "support/testutil.h"
#include "track/gates.h"

namespace {

// Rider, head, bike and wheel alternatives ("-" = 0) by the number lists.
std::vector<int> alts(const char* list)
{
    // Spaces, and whatever else is not "-" or a digit from 1 to 3, are skipped, so "1 2 -" gives
    // {1, 2, 0}. The lists may be spaced freely without moving an entry.
    std::vector<int> out;
    for (const char* p = list; *p; p++)
        if (*p == '-') out.push_back(0);
        else if (*p >= '1' && *p <= '3') out.push_back(*p - '0');
    return out;
}

TEST(RobotProfiles, EveryEntryFollowsTheNumberLists)
{
    // One group is 20 entries. The rider list is its own first 20 and two groups, 60 in all, one
    // for each number from 20 to 79, so entry i belongs to number 20 + i. The numbers from 80 up
    // follow a formula further down instead.
    const std::string group = "1 2 3 - 1 2 3 - 1 2 3 - 1 2 3 - 1 2 3 - ";
    const std::vector<int> rider = alts(("1 2 3 1 1 2 3 1 1 2 3 1 1 2 3 1 1 2 3 - " + group + group).c_str());
    const std::vector<int> head = alts(
        "1 2 3 - - 1 2 2 3 1 - 1 2 3 1 - 1 2 3 1 "
        "1 2 3 - 2 3 1 1 3 1 2 - 1 2 3 1 2 3 1 - "
        "3 1 2 1 1 2 3 - 2 3 1 1 3 1 2 - 1 2 3 -");
    ASSERT_EQ(rider.size(), 60u);
    ASSERT_EQ(head.size(), 60u);
    struct range { int first, last; const char* bike; };
    // First and last are both inclusive. The ranges cover 20 to 99 with no gap or overlap, so each
    // profile is compared with exactly one bike; a gap would leave a number unchecked without
    // failing.
    const range bikes[] = {{20, 24, "kx125"},  {25, 29, "yz125"},  {30, 34, "cr125"},  {35, 39, "rm125"},
                           {40, 44, "crf250"}, {45, 49, "kx250f"}, {50, 53, "rmz250"}, {54, 58, "yz250f"},
                           {59, 59, "yz250f_se(2006)"}, {60, 64, "crf250"}, {65, 69, "kx250f"},
                           {70, 74, "rmz250"}, {75, 78, "yz250f"}, {79, 79, "yz250f_se(2006)"},
                           {80, 84, "crf250"}, {85, 89, "kx250f"}, {90, 94, "yz250f"}, {95, 99, "rmz250"}};
    for (int i = 0; i < robot_profile_count; i++) {
        const robot_profile& p = robot_profiles[i];
        const int n = 20 + i;
        SCOPED_TRACE(n);
        EXPECT_EQ(std::string(p.number), std::to_string(n));
        // The conditions read in order: 20 to 39 and 60 to 79 are "quenol", what is left below 60
        // (40 to 59) is "vosk", and 80 to 99 is "pell".
        EXPECT_STREQ(p.personality, n < 40 || (n >= 60 && n < 80) ? "quenol" : n < 60 ? "vosk" : "pell");
        for (const range& r : bikes) {
            if (n >= r.first && n <= r.last) {
                EXPECT_STREQ(p.bike, r.bike);
            }
        }
        int ra, ha, ba;
        if (n < 80) {
            ra = rider[i];
            ha = head[i];
            ba = n == 23 || n == 27 || n == 31 || n == 35 ? 1 : 0;
        } else {
            // From 80 on, rider, head and bike share one alternative, set by the place within a
            // group of five: places 0, 2 and 4 have 1, places 1 and 3 have 2. So 81 gives 1 % 2 =
            // 1 and alternative 2, while 84 gives 4 % 2 = 0 and alternative 1.
            ra = ha = ba = (n - 80) % 5 % 2 == 0 ? 1 : 2;
        }
        // Alternative 0 means no texture name at all, an empty string; 2 with "rider_head" gives
        // "@rider_head-alt2.png".
        auto named = [](int alt, const std::string& stem) {
            return alt ? "@" + stem + "-alt" + std::to_string(alt) + ".png" : std::string();
        };
        EXPECT_EQ(p.rider_texture, named(ra, "rider_body"));
        EXPECT_EQ(p.head_texture, named(ha, "rider_head"));
        EXPECT_EQ(p.bike_texture, named(ba, p.bike));
        // The wheels have no list of their own: they take the bike's alternative.
        EXPECT_EQ(p.wheel_texture, named(ba, "wheels"));
    }
}

TEST(ProfileOrder, IsADerangementFixedByTheSeed)
{
    // Holds the order of seed 0, the first seed of the loop, for the later seeds to differ from
    // and for the repeat at the end to match.
    std::vector<int> first;
    for (uint32_t seed : {0u, 1u, 38400u, 123456789u}) {
        session_profile_order_shuffle(seed);
        std::set<int> seen;
        for (int i = 0; i < robot_profile_count; i++) {
            EXPECT_NE(session_profile_order[i], i) << "seed " << seed;
            seen.insert(session_profile_order[i]);
        }
        // 80 different values with lowest 0 and highest 79 can only be a permutation: no profile
        // is lost or doubled.
        EXPECT_EQ(seen.size(), 80u);
        EXPECT_EQ(*seen.begin(), 0);
        EXPECT_EQ(*seen.rbegin(), 79);
        EXPECT_EQ(session_next_profile, 0);
        std::vector<int> order(session_profile_order, session_profile_order + robot_profile_count);
        if (seed == 0) first = order;
        else EXPECT_NE(order, first);
    }
    // Other seeds were shuffled in between, so an equal order shows that a shuffle starts afresh
    // and does not build on the order it finds.
    session_profile_order_shuffle(0);
    EXPECT_EQ(std::vector<int>(session_profile_order, session_profile_order + robot_profile_count), first);
}

// Index of the profile numbered n.
int profile_of(int n) { return n - 20; }

TEST(ProfileTake, SearchesAfterTheNextPositionAndSwaps)
{
    session_profile_order_shuffle(7);
    // 1000 + n brings profile n to the next position.
    for (int n : {20, 57, 99}) {
        // Position and order are read before the take, because the take swaps entries and moves
        // the position on. The search for n starts one past the next position; if n already stands
        // at that position, both branches below expect the same profile.
        const int next = session_next_profile;
        bool later = false;
        for (int k = next + 1; k < robot_profile_count; k++) later |= session_profile_order[k] == profile_of(n);
        const int before = session_profile_order[next];
        const int got = session_profile_take(1000 + n);
        if (later) EXPECT_EQ(got, profile_of(n)) << n;
        else EXPECT_EQ(got, before) << n;
        EXPECT_EQ(session_next_profile, next + 1);
    }
    // 3 and 4 pick a "125" and a "250" while one lies ahead.
    for (int round = 0; round < 10; round++) {
        // The supply cannot run out here: 20 profiles have a "125" bike, and at most 3 takes above
        // and 9 earlier rounds can have used one, which leaves at least 8.
        EXPECT_NE(std::strstr(robot_profiles[session_profile_take(3)].bike, "125"), nullptr);
        EXPECT_NE(std::strstr(robot_profiles[session_profile_take(4)].bike, "250"), nullptr);
    }
    // A number no profile has takes the next one unchanged.
    int next = session_profile_order[session_next_profile];
    // 1005 asks for number 5, but the numbers start at 20, so the search finds nothing and no swap
    // is made.
    EXPECT_EQ(session_profile_take(1000 + 5), next);
    // Nor does one already taken (before the next position).
    const int taken = next;
    next = session_profile_order[session_next_profile];
    // Adding 20 turns the profile index back into its number: index 7 would be asked for as 1027.
    // That profile now lies behind the next position, where the search does not look.
    EXPECT_EQ(session_profile_take(1000 + 20 + taken), next);
}

TEST(ProfileTake, AHundredRobotsStayInsideTheOrder)
{
    // Entry 2 takes the profiles in plain order. There are 80, so take 80 (counted from 0) gets
    // order[0] again, and the next position must wrap to 0 instead of resting at 80, past the end
    // of the array.
    session_profile_order_shuffle(99);
    std::vector<int> order(session_profile_order, session_profile_order + robot_profile_count);
    for (int i = 0; i < 100; i++) {
        const int got = session_profile_take(2);
        ASSERT_GE(got, 0);
        ASSERT_LT(got, robot_profile_count);
        EXPECT_EQ(got, order[i % robot_profile_count]) << i;
        EXPECT_GE(session_next_profile, 0);
        EXPECT_LT(session_next_profile, robot_profile_count);
    }
}

TEST(Lineup, PreparesTheSessionsEntries)
{
    struct entry_case {
        const char* name;
        std::vector<std::pair<int, int>> given;  // slot, entry
        int demo;
        std::vector<std::pair<int, int>> expect;  // slot, entry; all others 0
        int watched;                              // -2 = unchanged
    };
    // A human is watched even when a robot fills an earlier slot: with a robot in 2 and humans in
    // 5, 7 and 9, slot 5 is watched and the entries of 7 and 9 are cleared.
    const entry_case cases[] = {
        {"all empty puts a robot in slot 0", {}, 0, {{0, 2}}, -2},
        {"all empty with a demo watches slot 0", {}, 1, {}, 0},
        {"first non-empty is watched", {{4, 2}, {9, 3}}, 0, {{4, 2}, {9, 3}}, 4},
        {"one human, the first", {{2, 2}, {5, 1}, {7, 1}, {9, 1}}, 0, {{2, 2}, {5, 1}}, 5},
        {"codes pass through", {{0, 3}, {1, 4}, {2, 1042}, {3, 5}}, 0, {{0, 3}, {1, 4}, {2, 1042}, {3, 5}}, 0},
        {"demo with a human", {{3, 2}, {8, 1}}, 1, {{3, 2}, {8, 1}}, 8},
    };
    for (const entry_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output is deliberately left unset: the slot by slot comparison below then also
        // requires the call to write zeros into the empty slots.
        int32_t given[rider_slot_count] = {}, out[rider_slot_count];
        for (auto [s, e] : c.given) given[s] = e;
        // No case expects slot 77, so finding it afterwards means the call left the watched slot
        // alone.
        race_session.watched_slot = 77;
        session_lineup_prepare(given, c.demo, out);
        int32_t want[rider_slot_count] = {};
        for (auto [s, e] : c.expect) want[s] = e;
        for (int s = 0; s < rider_slot_count; s++) EXPECT_EQ(out[s], want[s]) << "slot " << s;
        EXPECT_EQ(race_session.watched_slot, c.watched == -2 ? 77 : c.watched);
    }
    // A time trial: the human alone in slot 0.
    int32_t out[rider_slot_count];
    // A null lineup stands for the time trial. The last case above left slot 8 watched, so the 0
    // expected below has to be written by this call.
    session_lineup_prepare(nullptr, 0, out);
    EXPECT_EQ(out[0], 1);
    for (int s = 1; s < rider_slot_count; s++) EXPECT_EQ(out[s], 0);
    EXPECT_EQ(race_session.watched_slot, 0);
}

TEST(Grid, RowsBehindThePostsAndALineWithout)
{
    // With 3 posts, place g belongs to post g % 3 in row g / 3. Rows stand 0.625, 10.625 and
    // 20.625 behind the post, along (sin h, cos h) of its heading. The result holds x, z and the
    // heading.
    track_start_post_count = 3;
    const float headings[3] = {0.0f, 1.5707963f, -0.5f};
    for (int p = 0; p < 3; p++) track_start_posts[p] = {100.0f + 10 * p, 2.0f, 200.0f, headings[p], 0};
    float g[3];
    session_grid_place(0, g);
    EXPECT_NEAR(g[0], 100.0f, 1e-4);
    EXPECT_NEAR(g[1], 200.625f, 1e-4);
    EXPECT_FLOAT_EQ(g[2], 0.0f);
    session_grid_place(4, g);  // post 1, row 1
    // The heading is a quarter turn, so sin is 1 and cos about 0: the whole 10.625 goes into x and
    // z stays at the post's 200.
    EXPECT_NEAR(g[0], 110.0f + 10.625f, 1e-3);
    EXPECT_NEAR(g[1], 200.0f, 1e-3);
    EXPECT_FLOAT_EQ(g[2], headings[1]);
    session_grid_place(8, g);  // post 2, row 2
    EXPECT_NEAR(g[0], 120.0f + std::sin(-0.5f) * 20.625f, 1e-3);
    EXPECT_NEAR(g[1], 200.0f + std::cos(-0.5f) * 20.625f, 1e-3);
    track_start_post_count = 0;
    session_grid_place(3, g);  // no terrain: the centre is 0
    // Place 3 at x = 15 is 5 for each place from the centre.
    EXPECT_FLOAT_EQ(g[0], 15.0f);
    EXPECT_FLOAT_EQ(g[1], 0.0f);
    EXPECT_FLOAT_EQ(g[2], 0.0f);
}

TEST(Grid, OnlinePlacesTheOwnGateAndTheRemoteRidersBehindTheFirstRow)
{
    // A remote rider's place is the post count plus the remote riders before it, and one more once
    // that reaches an own gate behind the first row. With 3 posts and own gate 4: 3 + 0 stays 3, 3
    // + 1 = 4 becomes 5, and 3 + 2 = 5 becomes 6.
    struct {
        int posts, own_gate, own, remote_count, g;
    } cases[] = {
        {3, 1, 1, 0, 1},    {3, 160, 1, 0, 0},  // the own rider; a spectator at place 0
        {3, 1, 0, 0, 3},    {3, 1, 0, 1, 4},    // own gate in the first row: nothing to step over
        {3, 4, 0, 0, 3},    {3, 4, 0, 1, 5},    // the own gate 4 is stepped over
        {3, 4, 0, 2, 6},    {0, 2, 0, 0, 0},    {0, 2, 0, 2, 3},
        {3, 160, 0, 0, 3},
    };
    // The post count and the connection are globals shared with other tests, so both are put back
    // at the end.
    const int posts = track_start_post_count;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.posts << " posts, own gate " << c.own_gate << ", remote " << c.remote_count);
        track_start_post_count = c.posts;
        net_connection.own_start_gate = c.own_gate;
        EXPECT_EQ(session_online_grid_index(c.own, c.remote_count), c.g);
    }
    track_start_post_count = posts;
    net_connection = net_connection_t{};
}

TEST(RaceLength, HalfAndFinalLap)
{
    // Each row is the two arguments, then the half and final lap expected. Half rounds up: 5 laps
    // give 3, and 1 gives 1. A nonzero first argument overrides the lap count, and both laps
    // become a number no race reaches.
    const int cases[][4] = {{0, 5, 3, 5}, {0, 4, 2, 4}, {0, 1, 1, 1}, {7680, 2, 1000000, 1000000}};
    for (const auto& c : cases) {
        session_race_length_set(c[0], c[1]);
        EXPECT_EQ(race_session.half_lap, c[2]) << c[1];
        EXPECT_EQ(race_session.final_lap, c[3]) << c[1];
    }
}

// Without a track the session start stops after the clock; the profile order
// comes from the tick the previous session left.
TEST(SessionStart, ClockAndOrderWithoutATrack)
{
    testutil::temp_dir home, data;
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("KV_HOME", data.path.c_str(), 1);
    // At 128 ticks a second, the flagger's 640 is 5 s and the start range of 1664 to 1919 runs
    // from 13 s to one tick short of 15 s.
    sim_dt = 1.0 / 128;
    int32_t lineup[rider_slot_count] = {1, 2};
    std::set<int> starts;
    for (int previous : {0, 38400, 5, 999999}) {
        // The wanted order is worked out first and then overwritten with that of seed 1. A match
        // after the start therefore shows that the session shuffled by itself, using the old tick
        // before setting it to 0.
        session_profile_order_shuffle((uint32_t)previous);
        std::vector<int> want(session_profile_order, session_profile_order + robot_profile_count);
        session_profile_order_shuffle(1);
        sim_tick = previous;
        start_session(lineup, 0, 0, 0, 3, 0);
        EXPECT_EQ(std::vector<int>(session_profile_order, session_profile_order + robot_profile_count), want);
        EXPECT_EQ(sim_tick, 0);
        EXPECT_EQ(race_session.flagger_tick, 640);
        EXPECT_GE(race_session.start_tick, 1664);
        EXPECT_LE(race_session.start_tick, 1919);
        EXPECT_EQ(race_session.laps, 3);
        EXPECT_EQ(time_trial_mode, 0);
        starts.insert(race_session.start_tick);
        for (int s = 0; s < rider_slot_count; s++) EXPECT_EQ(race_session.rider_slots[s], nullptr);
    }
    // The set keeps different values only, so this fails if all four sessions drew the same start
    // tick.
    EXPECT_GT(starts.size(), 1u);
    start_session(nullptr, 0, 0, 0, 1, 0);
    EXPECT_EQ(time_trial_mode, 1);
}

// A demo left open when the track does not load is closed all the same.
TEST(SessionStart, AFailedTrackLoadClosesTheDemo)
{
    testutil::temp_dir home, data;
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("KV_HOME", data.path.c_str(), 1);
    testutil::write_file(data.path + "/some.kvdemo", "demo bytes");
    // The demo is opened by hand and the session below is started without one, so the reader and
    // the rider count are leftovers that the start has to clear.
    demo_reader = vfs_open("@some.kvdemo", "rb");
    ASSERT_NE(demo_reader, nullptr);
    demo_rider_count = 3;
    int32_t lineup[rider_slot_count] = {1};
    start_session(lineup, 0, 0, 0, 3, 0);
    EXPECT_EQ(demo_reader, nullptr);
    EXPECT_EQ(demo_rider_count, 0);
}

TEST(GateLog, AccessorsPadCutAndCount)
{
    static rider r;
    r = rider{};
    grow_array_init(&r.gate_log, sizeof(int32_t));
    // The first lap has 4 gates and later ones 3, so laps end at gate indexes 3, 6 and 9, which is
    // 4, 7 and 10 gates passed.
    track_checkpoint_list.count = 5;  // only the count is read
    track_first_lap_length = 4;
    track_lap_length = 3;
    race_session.start_tick = 100;
    sim_dt = 1.0 / 128;
    // Storing gate 5 pads the log with -1.
    rider_set_gate_tick(&r, 5, 900);
    EXPECT_EQ(r.gate_log.count, 6);
    for (int i = 0; i < 5; i++) EXPECT_EQ(rider_get_gate_tick(&r, i), -1);
    EXPECT_EQ(rider_get_gate_tick(&r, 5), 900);
    // A negative gate index is ignored: the log neither grows nor changes its count.
    rider_set_gate_tick(&r, -1, 1);
    EXPECT_EQ(r.gate_log.count, 6);
    // Gates 0 to 4 get ticks 228, 356, 484, 612 and 740, one second apart, the first of them one
    // second after the start at 100.
    for (int i = 0; i < 5; i++) rider_set_gate_tick(&r, i, 228 + 128 * i);
    // Gates passed above the log's length: the count and the log differ.
    rider_set_gates_passed(&r, 8);
    EXPECT_EQ(rider_gates_passed(&r), 8);
    EXPECT_EQ(r.gate_log.count, 6);
    EXPECT_EQ(rider_get_gate_tick(&r, 7), -1);
    struct laps_case { int passed, laps, in_lap; };
    // The gate that ends a lap also counts as the first of the next: 4 passed is 1 lap and gate 1,
    // 6 is gate 3 of the same lap, and 7 is 2 laps and gate 1 again.
    const laps_case table[] = {{0, 0, 0}, {3, 0, 3}, {4, 1, 1}, {6, 1, 3}, {7, 2, 1}, {10, 3, 1}};
    for (const laps_case& c : table) {
        // The field is set directly because the setter would cut the log whenever the number goes
        // down.
        r.gates_passed = c.passed;
        EXPECT_EQ(rider_laps_done(&r), c.laps) << c.passed;
        EXPECT_EQ(rider_gate_in_lap(&r), c.in_lap) << c.passed;
    }
    r.gates_passed = 8;
    // Lap 1: start to gate 3 (612 - 100 ticks); lap 2 ends at gate 6, missing.
    EXPECT_FLOAT_EQ(rider_lap_time(&r, 1), 512.0f / 128);
    EXPECT_FLOAT_EQ(rider_lap_time(&r, 2), 0.0f);
    // Lap -1 means the last one finished. With 8 gates passed that is lap 2, whose end is not
    // logged yet, so the time is 0. Lap 3 is unfinished and lap 0 does not exist; both give 0 too.
    EXPECT_FLOAT_EQ(rider_lap_time(&r, -1), 0.0f);
    EXPECT_FLOAT_EQ(rider_lap_time(&r, 3), 0.0f);
    EXPECT_FLOAT_EQ(rider_lap_time(&r, 0), 0.0f);
    rider_set_gate_tick(&r, 6, 868);
    // Lap 2 now runs from gate 3 at 612 to gate 6 at 868: 256 ticks, or 2 s.
    EXPECT_FLOAT_EQ(rider_lap_time(&r, -1), 256.0f / 128);
    // Lowering the gates passed clears finished and cuts the log.
    r.finished = 1;
    r.spoiled = 1;
    // Setting the same number again is not a lowering, so the flags survive; only the step from 8
    // to 2 below clears them.
    rider_set_gates_passed(&r, 8);
    EXPECT_EQ(r.finished, 1);
    rider_set_gates_passed(&r, 2);
    EXPECT_EQ(r.finished, 0);
    EXPECT_EQ(r.spoiled, 0);
    EXPECT_EQ(r.gate_log.count, 2);
    EXPECT_EQ(rider_get_gate_tick(&r, 2), -1);
    // Without checkpoints nothing counts.
    track_checkpoint_list.count = 0;
    // With checkpoints, 10 gates passed were 3 laps in the table above; a checkpoint count of 0
    // overrides that.
    r.gates_passed = 10;
    EXPECT_EQ(rider_laps_done(&r), 0);
    EXPECT_EQ(rider_gate_in_lap(&r), 0);
    EXPECT_FLOAT_EQ(rider_lap_time(&r, 1), 0.0f);
    grow_array_free(&r.gate_log);
}

}  // namespace
