// The main loop's parts that need no window: the frame clock and the step
// deadlines, the view rules, the engine gains with the online silencing, the
// third-person cameras, the video frames, the console-line expiry and the
// "--warp" lap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/app.h"
#include "net/net.h"
#include "resources/mathlib.h"
#include "resources/util.h"
#include "shell/console.h"
#include "shell/main_loop.h"
#include "shell/menu.h"
#include "shell/race.h"
#include "shell/settings.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "support/terrain_fixture.h"
#include "terrain/height.h"
#include "terrain/terrain.h"
#include "track/gates.h"
#include "track/track.h"

namespace {

// ---- frame clock -----------------------------------------------------------

// A wall clock under the test's control: each reading gives the next planned
// time (then stays at the last), and a sleep moves time on by its length.
struct fake_wall {
    // The members are static because wall_clock_source takes plain function pointers, which carry
    // no object. Tests therefore share this state and set readings, and slept where they check it,
    // before use.
    static std::vector<double> readings;
    static double time;
    static double slept;
    static double now()
    {
        // With the queue empty the reading stays at the last time plus what was slept since, so
        // code that reads the clock again after a sleep sees the sleep's effect.
        if (!readings.empty()) {
            time = readings.front();
            readings.erase(readings.begin());
        }
        return time;
    }
    static void sleep(double s)
    {
        slept += s;
        // Moving time on here is what lets a frame that came too early reach its planned length
        // without the test really waiting.
        time += s;
    }
};
std::vector<double> fake_wall::readings;
double fake_wall::time;
double fake_wall::slept;
const wall_clock_source fake = {fake_wall::now, fake_wall::sleep};

struct clock_case {
    const char* name;
    double elapsed;      // wall time since the previous frame at the first reading
    float lock;          // lock rate
    int warp;
    bool online;
    int server_ahead;    // net_server_tick - sim_tick - 1, in ticks
    bool before_start;
    double advance;      // expected advance of T and app.total_time
    // The histogram follows the measured frame, not the advance: both lock-30 rows advance 1/30 s
    // but land in entries 4 and 1, and the warp row lands in entry 2 like the other 0.02 s frames.
    int bucket;          // expected histogram entry
    bool sleeps;
};

TEST(FrameClock, AdvanceByCase)
{
    const double dt = 1.0 / 128;
    // At 128 steps a second the cap of 16 steps is 0.125 s. Online, 64 ticks are 0.5 s: behind by
    // that much, a 0.02 s frame advances 0.05 s before the start but only 0.0225 s after it. One
    // second ahead of the server halves it to 0.01 s.
    const clock_case cases[] = {
        {"slow frame is capped at 16 steps", 0.5, 0, 0, false, 0, false, 0.125, 7, false},
        {"fast frame waits for one step", 0.001, 0, 0, false, 0, false, dt, 0, true},
        {"a 3-step frame runs as it took", 3 * dt, 0, 0, false, 0, false, 3 * dt, 2, false},
        {"lock 30 on a slow machine", 0.1, 30, 0, false, 0, false, 1.0 / 30, 4, false},
        {"lock 30 on a fast machine sleeps", 0.01, 30, 0, false, 0, false, 1.0 / 30, 1, true},
        {"warp offline", 0.02, 0, 1, false, 0, false, 100 * dt, 2, false},
        {"online ignores the lock rate", 0.02, 30, 0, true, 0, false, 0.02, 2, false},
        {"online ignores warp", 0.02, 0, 1, true, 0, false, 0.02, 2, false},
        {"0.5 s behind before the start", 0.02, 0, 0, true, 64, true, 0.02 * 2.5, 2, false},
        {"0.5 s behind after the start", 0.02, 0, 0, true, 64, false, 0.02 * 1.125, 2, false},
        {"1 s ahead", 0.02, 0, 0, true, -128, false, 0.02 * 0.5, 2, false},
    };
    for (const clock_case& c : cases) {
        SCOPED_TRACE(c.name);
        lock_rate = c.lock;
        warp_enabled = c.warp;
        // A socket of 5 stands for a connection and -1 for offline play.
        net_connection.socket = c.online ? 5 : -1;
        sim_tick = 10000;
        // With sim_tick at 10000, a start tick of 20000 is still to come and one of 0 is long
        // past.
        race_session.start_tick = c.before_start ? 20000 : 0;
        // The server's tick is compared with the tick after the current one, so server_ahead 0
        // means exactly in step.
        net_server_tick = sim_tick + 1 + c.server_ahead;
        for (int& n : frame_time_histogram) n = 0;
        // The minimum starts above every advance in the table and the maximum below, so the
        // frame's advance replaces both.
        frame_advance_min = 1.0;
        frame_advance_max = 0.0;
        app.total_time = 7.0;
        // One reading is enough: a frame that has to wait moves the fake time on by sleeping.
        fake_wall::readings = {100.0 + c.elapsed};
        fake_wall::slept = 0;
        // The fields are the previous wall time, the target T and the step time S. Wall time and T
        // start at different values, so mixing them up would show.
        frame_clock_t clock{100.0, 50.0, 50.0};

        const double now = main_loop_clock_advance(&clock, &fake);
        EXPECT_NEAR(clock.target - 50.0, c.advance, 1e-9);
        // Total time starts at 7 to show that the advance is added to it and that it is not set
        // from the clock's target.
        EXPECT_NEAR(app.total_time - 7.0, c.advance, 1e-9);
        EXPECT_EQ(frame_time_histogram[c.bucket], 1);
        EXPECT_EQ(c.sleeps, fake_wall::slept > 0);
        // The stored wall time is the one after any sleep. Storing the earlier reading would count
        // the sleep again in the next frame.
        EXPECT_DOUBLE_EQ(clock.previous_wall, now);
        EXPECT_DOUBLE_EQ(now, fake_wall::time);
    }
    // The connection is a global, so it goes back to its default for the tests that follow.
    net_connection = net_connection_t{};
}

TEST(FrameClock, AdvanceExtremesAreKept)
{
    frame_clock_t clock{0.0, 0.0, 0.0};
    // The first frame advances 0.05 s. The second comes 3 ms later, short of a step, and is
    // stretched to 1/128 s. The third comes more than 0.9 s later and is capped at 0.125 s, so the
    // last two give the extremes.
    for (double reading : {0.05, 0.053, 1.0}) {  // the second frame waits for one step
        fake_wall::readings = {reading};
        main_loop_clock_advance(&clock, &fake);
    }
    EXPECT_NEAR(frame_advance_min, 1.0 / 128, 1e-9);
    EXPECT_NEAR(frame_advance_max, 0.125, 1e-9);
}

// Global because the step callback is a plain function pointer and has nowhere else to put what it
// sees.
std::vector<std::pair<double, double>> steps_seen;
void record_step(double deadline, double now) { steps_seen.push_back({deadline, now}); }

TEST(FrameClock, StepDeadlinesAreOneStepApartAndTheLastIsNotBeforeTheFrame)
{
    const double dt = 1.0 / 128;
    struct {
        double behind;  // T - S at the frame
        // Steps run until S reaches T, so a part of a step counts as a whole one: 0.05 s is 6.4
        // steps and gives 7, a third of a step gives 1, and no lag gives none.
        size_t steps;
    } cases[] = {{0.05, 7}, {0.125, 16}, {dt, 1}, {0.0, 0}, {dt / 3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behind);
        steps_seen.clear();
        frame_clock_t clock{0.0, 1000.0 + c.behind, 1000.0};
        main_loop_run_fixed_steps(&clock, 500.0, record_step);
        ASSERT_EQ(steps_seen.size(), c.steps);
        // S may pass T by less than a step; that surplus is carried into the next frame.
        EXPECT_GE(clock.step_time, clock.target);
        for (size_t i = 0; i < steps_seen.size(); i++) {
            EXPECT_EQ(steps_seen[i].second, 500.0);
            if (i > 0) {
                EXPECT_NEAR(steps_seen[i].first - steps_seen[i - 1].first, dt, 1e-9);
            }
        }
        if (!steps_seen.empty()) {
            // Deadlines are the frame's wall time plus S minus T after each step. For 0.05 s
            // behind, the first is about 499.958, already past, and the seventh is 7/128 - 0.05,
            // about 0.0047 s, after the frame.
            EXPECT_GE(steps_seen.back().first, 500.0);
            EXPECT_LT(steps_seen.back().first, 500.0 + dt);
            EXPECT_NEAR(steps_seen.front().first, 500.0 - (c.behind - dt), 1e-9);
        }
    }
}

// ---- view rules --------------------------------------------------------------

TEST(ViewRules, ByTrackAndWatchedSlot)
{
    rider* someone = reinterpret_cast<rider*>(&steps_seen);  // only tested for null
    struct {
        const char* name;
        bool track;
        int kind;      // race_session.slot_kind of the watched slot
        bool rider;    // the watched slot holds a rider
        // View states as the rows use them: 0 ride view, 2 editor, 3 orbit camera, 4 track
        // cameras, 5 title.
        int in, out;
    } cases[] = {
        {"a loaded track leaves the title", true, 0, true, 5, 0},
        {"local rider: the orbit camera stays", true, 0, true, 3, 3},
        {"local rider: track cameras fall back to the ride view", true, 0, true, 4, 0},
        {"local rider: the editor stays", true, 0, true, 2, 2},
        {"robot: track cameras stay", true, 2, true, 4, 4},
        {"robot: the orbit camera stays", true, 2, true, 3, 3},
        {"empty watched slot: track cameras", true, 0, false, 0, 4},
        {"empty watched slot in the editor: track cameras", true, 1, false, 2, 4},
        {"no track: title", false, 0, true, 0, 5},
        {"no track and no rider: title", false, 0, false, 3, 5},
    };
    race_session.watched_slot = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A track counts as loaded when track_folder is not null.
        track_folder = c.track ? "somewhere" : nullptr;
        race_session.slot_kind[7] = c.kind;
        race_session.rider_slots[7] = c.rider ? someone : nullptr;
        EXPECT_EQ(main_loop_view_rules(c.in), c.out);
    }
    // The slot still holds an address that is no rider, so the session must be cleared before
    // another test looks at it.
    race_session = race_session_t{};
    track_folder = nullptr;
}

// ---- engine gains ------------------------------------------------------------

TEST(EngineGains, MasterAndSlotGains)
{
    struct {
        const char* name;
        // A menu of -1 means no page is open; the rows use 0 and 11 as open pages.
        int paused, state, menu, kind;
        double volume;
        // The master gain is the volume over 10, quartered while a menu lies over a robot: volume
        // 5 gives 0.5 and then 0.125. Pause, the editor and a menu over the own rider give zero at
        // full volume.
        float master;
    } cases[] = {
        {"riding", 0, 0, -1, 0, 10, 1.0f},
        {"riding at volume 4", 0, 3, -1, 0, 4, 0.4f},
        {"paused", 1, 0, -1, 0, 10, 0.0f},
        {"editor", 0, 2, -1, 0, 10, 0.0f},
        {"menu over the own rider", 0, 0, 0, 0, 10, 0.0f},
        {"menu over a robot", 0, 4, 0, 2, 10, 0.25f},
        {"menu over a robot at volume 5", 0, 4, 11, 2, 5, 0.125f},
    };
    race_session.watched_slot = 3;
    net_connection.socket = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        paused = c.paused;
        view_state = c.state;
        menu_page = c.menu;
        race_session.slot_kind[3] = c.kind;
        opt_volume.value = c.volume;
        EXPECT_FLOAT_EQ(main_loop_engine_master_gain(), c.master);
    }
    opt_comp_volume.value = 8;
    // Slot 3 is the watched one and keeps its gain whatever opt_comp_volume says. Slot 4 is scaled
    // by it over 10: 0.5 times 0.8 is 0.4.
    EXPECT_FLOAT_EQ(main_loop_engine_slot_gain(3, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(main_loop_engine_slot_gain(4, 0.5f), 0.4f);
    opt_comp_volume.value = 0;
    EXPECT_FLOAT_EQ(main_loop_engine_slot_gain(4, 0.5f), 0.0f);
    // Later tests share these globals and expect no open page and no pause.
    menu_page = -1;
    paused = 0;
}

// Riders with only a gate log, enough for the race-order and lost-time tests.
struct gate_rider {
    std::unique_ptr<rider> r{new rider()};
    explicit gate_rider(std::vector<int> ticks)
    {
        grow_array_init(&r->gate_log, sizeof(int32_t));
        // The loop variable is an int32_t because the append takes an address and must find an
        // element of the size given to the init.
        for (int32_t t : ticks) grow_array_append(&r->gate_log, &t);
        // The count has to agree with the log's length, as the race order is filled from it below.
        r->gates_passed = (int32_t)ticks.size();
    }
    // The destructor's body runs before the unique_ptr lets go of the rider, so the log is freed
    // while its owner still exists.
    ~gate_rider() { grow_array_free(&r->gate_log); }
};

TEST(EngineGains, OnlineSilencing)
{
    // The rows change one condition at a time around a remote rider who is heard. In the lost-time
    // row the remote passes its third gate at tick 3000 against the own rider's 1200, which is
    // 1800 ticks or about 14 s behind.
    constexpr int own = 0, remote = 1, other_local = 2;
    struct {
        const char* name;
        std::vector<int> own_ticks, remote_ticks;
        // The limit is one second: a state 128 ticks old silences the slot and one 127 ticks old
        // does not.
        int state_age;       // ticks since the remote slot's last state
        int order_count;
        // 1279 ticks are just under 10 s and still fall before the bias has passed, so even a
        // rider without a gate is heard.
        int since_start;     // ticks since the start
        bool spectator;
        bool has_own;
        bool silenced;
    } cases[] = {
        {"remote on course", {1000, 1100, 1200}, {1000, 1100, 1200}, 10, 2, 4000, false, true, false},
        {"remote lost time at gate 2", {1000, 1100, 1200}, {1000, 1100, 3000}, 10, 2, 4000, false, true, true},
        {"remote passed no gate", {1000, 1100, 1200}, {}, 10, 2, 4000, false, true, true},
        {"remote state 1 s old", {1000, 1100, 1200}, {1000, 1100, 1200}, 128, 2, 4000, false, true, true},
        {"remote state just under 1 s old", {1000, 1100, 1200}, {1000, 1100, 1200}, 127, 2, 4000, false, true, false},
        {"alone in the race order", {1000, 1100, 1200}, {1000, 1100, 3000}, 10, 1, 4000, false, true, false},
        {"before off_course_bias has passed", {1000, 1100, 1200}, {}, 10, 2, 1279, false, true, false},
        {"own rider off course hears everybody", {}, {}, 10, 2, 4000, false, true, false},
        {"no own rider hears everybody", {1000, 1100, 1200}, {}, 500, 2, 4000, false, false, false},
    };
    gate_rider local_other({});
    opt_comp_volume.value = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gate_rider o(c.own_ticks), r(c.remote_ticks);
        net_connection.socket = 5;
        net_connection.own_start_gate = c.spectator ? net_spectator_gate : 3;
        // rider_slot_count is one past the last valid slot and so stands for having no own rider.
        net_connection.own_slot = c.has_own ? own : rider_slot_count;
        race_session.rider_slots[own] = o.r.get();
        race_session.rider_slots[remote] = r.r.get();
        race_session.slot_kind[own] = slot_kind_local;
        race_session.slot_kind[remote] = slot_kind_remote;
        race_session.watched_slot = own;
        race_session.start_tick = 1000;
        // The gate logs start at tick 1000, the same as the start tick, so logged ticks, sim_tick
        // and the state's age all share one time line.
        sim_tick = race_session.start_tick + c.since_start;
        net_slot_tables[remote].last_state_tick = sim_tick - c.state_age;
        race_session.order_count = c.order_count;
        race_session.order[0] = {own, o.r->gates_passed, 0};
        race_session.order[1] = {remote, r.r->gates_passed, 0};
        EXPECT_EQ(main_loop_engine_slot_silenced(remote), c.silenced ? 1 : 0);
        // The filter answers the opposite question, 1 for a rider to keep, and must agree with the
        // silencing in every row.
        EXPECT_EQ(race_remote_rider_filter(remote), c.silenced ? 0 : 1);
        // The comparison with zero is exact: a heard remote slot still comes out below 1 because
        // opt_comp_volume is 8.
        EXPECT_EQ(main_loop_engine_slot_gain(remote, 1.0f) == 0.0f, c.silenced);
        // Only the socket changes here, so the same riders and race order must be heard again
        // offline.
        net_connection.socket = -1;
        EXPECT_EQ(main_loop_engine_slot_silenced(remote), 0) << "offline nothing is silenced";
    }

    // A spectator hears only the watched one of the locally driven slots.
    net_connection.socket = 5;
    net_connection.own_start_gate = net_spectator_gate;
    net_connection.own_slot = rider_slot_count;
    race_session.rider_slots[other_local] = local_other.r.get();
    race_session.slot_kind[other_local] = slot_kind_local;
    race_session.watched_slot = own;
    EXPECT_EQ(main_loop_engine_slot_silenced(other_local), 1);
    EXPECT_EQ(main_loop_engine_slot_silenced(own), 0);
    // Moving the watch to the other local slot must make it audible, which shows that the watched
    // slot decides and not the slot number.
    race_session.watched_slot = other_local;
    EXPECT_EQ(main_loop_engine_slot_silenced(other_local), 0);
    net_connection = net_connection_t{};
    race_session = race_session_t{};
}

// ---- third-person cameras ------------------------------------------------------

float length(const float* v, int stride = 1)
{
    // Stride 1 reads a plain vector; stride 3 reads one column of a 3 x 3 matrix stored row by
    // row.
    return std::sqrt(v[0] * v[0] + v[stride] * v[stride] + v[2 * stride] * v[2 * stride]);
}

TEST(ThirdPersonCamera, ChaseAndOrbit)
{
    // Flat ground at height 0 puts the lowest allowed eye at 5, below both heights expected here,
    // so the ground rule stays out of these cases.
    testutil::make_terrain(7, 4.0f, [](int, int) { return 0.0f; });
    struct {
        const char* name;
        bool chase;
        int rigid;
        float forward[3], velocity[3];
        float yaw;
        // The eye lies opposite the blended direction. At 20 ft/s, half way from 10 to 30, half
        // the velocity and half the forward vector add up to (10, -0.5) in x and z, of length
        // sqrt(100.25). A bike on end has no horizontal forward part, and the eye then goes to +z.
        float expect_dir[2];  // unit horizontal direction from the target to the eye
        // Measured horizontally: the tilted bike of the rigid case still has the full 10 between
        // target and eye.
        float distance;
    } cases[] = {
        {"chase at rest sits behind the bike", true, 0, {0, 0, -1}, {0, 0, 0}, 0, {0, 1}, 10},
        {"chase below 10 ft/s ignores the velocity", true, 0, {0, 0, -1}, {9, 0, 0}, 0, {0, 1}, 10},
        {"chase at 30 ft/s follows the velocity", true, 0, {0, 0, -1}, {30, 5, 0}, 0, {-1, 0}, 10},
        {"chase at 20 ft/s blends half way", true, 0, {0, 0, -1}, {20, 0, 0}, 0, {-10.0f / std::sqrt(100.25f), 0.5f / std::sqrt(100.25f)}, 10},
        {"rigid chase keeps to the bike", true, 1, {0, 0.6f, -0.8f}, {40, 0, 0}, 0, {0, 1}, 10},
        {"orbit by yaw", false, 0, {0, 0, -1}, {0, 0, 0}, pi_f / 2, {1, 0}, 12},
        {"a bike on end at rest still gives a camera", true, 0, {0, -1, 0}, {0, 0, 0}, 0, {0, 1}, 10},
    };
    // Chase and orbit get different distances and heights, so a camera that read the wrong pair
    // would fail.
    opt_third_person_distance.value = 10;
    opt_third_person_height.value = 5;
    orbit_distance = 12;
    orbit_height = 3;
    const float target[3] = {100, 2.52f, 200};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opt_rigid_camera.index = c.rigid;
        orbit_yaw = c.yaw;
        float eye[3], rot[9];
        main_loop_third_person_camera(target, c.forward, c.velocity, c.chase, terrain_current, eye, rot);
        // A direction of zero length divided by its length would give NaN; stopping here keeps the
        // later checks meaningful.
        for (float v : eye) ASSERT_TRUE(std::isfinite(v));
        EXPECT_NEAR(eye[0], target[0] + c.expect_dir[0] * c.distance, 1e-3);
        EXPECT_NEAR(eye[2], target[2] + c.expect_dir[1] * c.distance, 1e-3);
        const float height = c.chase ? 5.0f : 3.0f;
        EXPECT_NEAR(eye[1], std::max(target[1] + height, 5.0f), 1e-4);
        // Columns right, up, back: orthonormal, right level, back from the
        // target to the eye.
        const float* right = rot + 0;
        // The matrix is stored by rows, so a column starts at its index and goes on in steps of 3,
        // and element 3 of each pointer is its y part.
        const float* up = rot + 1;
        const float* back = rot + 2;
        EXPECT_NEAR(length(right, 3), 1, 1e-5);
        EXPECT_NEAR(length(up, 3), 1, 1e-5);
        EXPECT_NEAR(length(back, 3), 1, 1e-5);
        EXPECT_NEAR(right[3], 0, 1e-6);
        // A positive y part rules out an upside-down camera, which would pass the length and
        // right-angle checks.
        EXPECT_GT(up[3], 0);
        EXPECT_NEAR(right[0] * back[0] + right[3] * back[3] + right[6] * back[6], 0, 1e-5);
        EXPECT_NEAR(up[0] * back[0] + up[3] * back[3] + up[6] * back[6], 0, 1e-5);
        const float to_eye[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
        const float d = length(to_eye);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(back[3 * i], to_eye[i] / d, 1e-5);
    }
}

TEST(ThirdPersonCamera, NeverBelowFiveFeetOverTheAveragedGround)
{
    // Ground rising steeply along +z: the eye behind a bike facing -z stands on
    // the slope and must climb over it.
    testutil::make_terrain(7, 2.0f, [](int, int j) { return j * 0.5f; });
    const float target[3] = {128, 2, 100};  // below the ground behind it
    const float forward[3] = {0, 0, -1}, still[3] = {0, 0, 0};
    opt_rigid_camera.index = 0;
    opt_third_person_distance.value = 10;
    // With no height of its own the camera would sit level with the target, so only the ground
    // rule can lift it.
    opt_third_person_height.value = 0;
    float eye[3], rot[9];
    main_loop_third_person_camera(target, forward, still, 1, terrain_current, eye, rot);
    // The ground is averaged at the eye's own returned x and z, so the check holds wherever the
    // camera was placed.
    const float ground = terrain_height_average(terrain_current, eye[0], eye[2], 10.0f);
    EXPECT_NEAR(eye[1], ground + 5.0f, 1e-4);
    // Shows that the slope did the lifting: the averaged ground at the eye must be higher than the
    // target itself.
    EXPECT_GT(eye[1], target[1] + 5.0f);
}

// ---- video frames, message expiry, warp --------------------------------------

TEST(VideoFrame, RowsFromTheTop)
{
    // 2 x 3 pixels, bottom row first as GL reads them back.
    const uint8_t bottom_up[] = {1, 2, 3, 4, 5, 6,  7, 8, 9, 10, 11, 12,  13, 14, 15, 16, 17, 18};
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ASSERT_EQ(main_loop_video_frame_write(out, bottom_up, 2, 3), 1);
    // The stream's buffer and size are reliable only after a flush or close, so this must come
    // before text is read.
    fclose(out);
    // Each row is 2 pixels of 3 bytes. The last 6 bytes, 13 to 18, are the top row and come first,
    // then 7 to 12, then 1 to 6. The explicit length of 18 keeps the string independent of any
    // terminator.
    const std::string expected = std::string("P6\n2 3\n255\n") +
                                 std::string("\x0d\x0e\x0f\x10\x11\x12\x07\x08\x09\x0a\x0b\x0c\x01\x02\x03\x04\x05\x06", 18);
    EXPECT_EQ(std::string(text, size), expected);
    // The buffer of open_memstream belongs to the caller once the stream is closed.
    free(text);
}

TEST(MessageExpiry, OneLineGoesThenOneEveryFiveSeconds)
{
    message_ring.visible_count = 3;
    message_ring.show_until = 2.0;
    struct {
        double time;
        int visible;
        // A line goes only when the time is past the limit, so 2.0 keeps all three. The next limit
        // is the current time plus 5, not the old limit plus 5: 2.5 gives 7.5 and 7.6 gives 12.6.
        // With no line left at 30, the limit stays at 18.
        double until;
    } steps[] = {{1.0, 3, 2.0}, {2.0, 3, 2.0}, {2.5, 2, 7.5}, {7.0, 2, 7.5}, {7.6, 1, 12.6}, {13, 0, 18}, {30, 0, 18}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.time);
        app.total_time = s.time;
        main_loop_message_expiry_tick();
        EXPECT_EQ(message_ring.visible_count, s.visible);
        EXPECT_DOUBLE_EQ(message_ring.show_until, s.until);
    }
}

TEST(Warp, LeaderLap)
{
    struct {
        // The first lap has its own length: with 4 and then 6 gates, lap 1 is complete at 4 gates
        // and lap 2 at 10, so 9 gates still give 1. A later length of 0 gives lap 0 even with 5
        // gates passed.
        int first, later, gates, count, lap;
    } cases[] = {
        {4, 6, 0, 1, 0}, {4, 6, 3, 1, 0}, {4, 6, 4, 1, 1}, {4, 6, 9, 1, 1}, {4, 6, 10, 1, 2},
        {4, 6, 10, 0, 0},  // no race order
        {0, 0, 0, 1, 0},   // a track without timing gates: no lap, no division by zero
        {3, 0, 5, 1, 0},
    };
    for (const auto& c : cases) {
        track_first_lap_length = c.first;
        track_lap_length = c.later;
        // A count of 0 must win over the 10 gates still written into the first entry.
        race_session.order_count = c.count;
        race_session.order[0].gates_passed = c.gates;
        EXPECT_EQ(main_loop_warp_leader_lap(), c.lap) << c.first << " " << c.later << " " << c.gates;
    }
    race_session = race_session_t{};
}

}  // namespace
