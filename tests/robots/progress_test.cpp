// Gate progress of kinematic riders on the straight course: the gate log, a
// human's runs learned as lines, a robot's runs booked into its lines, and
// the finish.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resources/util.h"
#include "robots/autopilot.h"
#include "robots/lines.h"
#include "robots/robot.h"
#include "shell/race.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "support/course_fixture.h"
#include "support/lines_fixture.h"
#include "track/gates.h"

using namespace fixtures;

namespace {

constexpr float step = course_step;
constexpr int lap_ticks = 512;

// A rider with gates 0-2 logged, entering gate 3 (the end of lap 1) this tick.
void to_lap_end(rider* r)
{
    r->gate_log.count = 0;
    for (int t : {100, 200, 300}) grow_array_append(&r->gate_log, &t);
    r->gates_passed = 3;
    r->finished = 0;
}

struct Progress : course_test {
    void tick_at(float z, float x = 0)
    {
        place(z, x);
        if (aim) aim_ahead();
        lines_progress_tick(r);
        sim_tick++;
    }
    // The robot on a straight path along -z of n points `apart` ft apart at
    // `speed`, point 20 level with its frame at z -398, its target point at
    // `target`: it finishes as its wheel enters gate 3, the end of the race's
    // one lap.
    void finish_on_straight(int n, float apart, float speed, int target)
    {
        robot_of(r)->personality = 1;
        robot_of(r)->path.count = 0;
        for (int j = 0; j < n; j++) {
            const line_point p = {0, 2, -398.0f - apart * (j - 20), speed, 0};
            grow_array_append(&robot_of(r)->path, &p);
        }
        robot_of(r)->path_index = target;
        to_lap_end(r);
        race_session.final_lap = 1;
        sim_tick = 500;
        place(-400.5f);
        ASSERT_FLOAT_EQ(autopilot_path_progress(r), 20);
        tick_at(-400.5f);
        ASSERT_EQ(r->finished, 1);
    }
    // One lap from the start line at 100 ft/s: tick j of the lap puts the
    // front wheel at z = -step (j + 1), so gate k is entered at tick
    // 128 (k + 1) - 1 of the lap and every lap records the same points.
    // skip_x moves the wheel aside while it passes that gate.
    void ride_lap(int skip_gate = -1)
    {
        for (int j = 0; j < lap_ticks; j++) {
            const float z = -step * (j + 1);
            float x = 0;
            if (skip_gate >= 0 && std::fabs(z + gate_spacing * (skip_gate + 1)) < 20) x = 30;
            tick_at(z, x);
        }
    }
    // A robot's target point: the first path point 10 ft ahead of the frame.
    bool aim = false;
    void aim_ahead()
    {
        const float z = (float)dBodyGetPosition(r->frame_body)[2];
        int i = 0;
        while (i < robot_of(r)->path.count && grow_array_at<line_point>(&robot_of(r)->path, i)->z >= z - 10) i++;
        robot_of(r)->path_index = i;
    }
    // A robot's path: a point every 2 ft along the course, x ft aside.
    void straight_path(float x, float speed)
    {
        robot_of(r)->path.count = 0;
        for (int i = 0; i < 300; i++) {
            const line_point p = {x, 2, 10.0f - 2 * i, speed, 0};
            grow_array_append(&robot_of(r)->path, &p);
        }
    }
    // Back to the start line before gate 0 at tick 0.
    void restart()
    {
        sim_tick = 0;
        r->gates_passed = 0;
        r->gate_log.count = 0;
        r->finished = 0;
    }
    int gate(int i) { return rider_get_gate_tick(r, i); }
};

line_slot& slot(int section, int i) { return line_library[section].slots[i]; }

int lines_in(int section)
{
    int n = 0;
    for (int i = 0; i < line_slots_per_section; i++) n += slot(section, i).count > 0;
    return n;
}

}  // namespace

// ---- the gate log -------------------------------------------------------

TEST_F(Progress, LogsTheTickTheFrontWheelEntersEachGate)
{
    // The wheel stands on the near side of gate 0, inside its radius: the
    // back half of the disc does not count.
    tick_at(-gate_spacing + 1);
    EXPECT_EQ(r->gates_passed, 0);
    ride_lap();
    EXPECT_EQ(r->gates_passed, 4);
    ASSERT_EQ(r->gate_log.count, 4);
    for (int k = 0; k < 4; k++) EXPECT_EQ(gate(k), 1 + 128 * (k + 1) - 1) << k;
    // Every tick of the lap after gate k was spent inside or past it; none is
    // logged twice (the tick stays the entering one).
    EXPECT_EQ(r->finished, 0);
}

TEST_F(Progress, EachGateUpdatesTheRaceOrder)
{
    race_session.rider_slots[3] = r;
    race_session.slot_kind[3] = slot_kind_local;
    race_session.results_final = 0;
    race_session.time_limit = 1 << 30;
    for (int j = 0; j < 128; j++) tick_at(-step * (j + 1));
    ASSERT_EQ(race_session.order_count, 1);
    EXPECT_EQ(race_session.order[0].slot, 3);
    EXPECT_EQ(race_session.order[0].gates_passed, 1);
    EXPECT_EQ(race_session.order[0].last_gate_tick, 127);
}

TEST_F(Progress, GatesBehindAndAhead)
{
    // gates_passed 3, the log of gates 0-2 as given; the wheel stands in the
    // zone of `at`.
    struct {
        std::vector<int> log;
        int at;
        int passed_after;  // gates_passed after one tick
        std::vector<int> log_after;
    } cases[] = {
        {{10, 20, 30}, 2, 3, {10, 20, 30}},       // the last gate is never tested again
        {{10, 20, 30}, 1, 3, {10, 20, 30}},       // two back, nothing missing: ignored
        {{10, -1, 30}, 1, 2, {10, 900, 30}},      // a gate scanned before is missing: moved back
        {{-1, 20, 30}, 1, 2, {-1, 900, 30}},      // gate 0 (offset -3) is missing
        {{10, 20, 30}, 3, 4, {10, 20, 30, 900}},  // the next gate
        {{10, 20}, 3, 4, {10, 20, -1, 900}},      // log shorter than the gates passed
    };
    for (const auto& c : cases) {
        r->gate_log.count = 0;
        for (int t : c.log) grow_array_append(&r->gate_log, &t);
        r->gates_passed = 3;
        sim_tick = 900;
        tick_at(-gate_spacing * (c.at + 1) - 1);
        EXPECT_EQ(r->gates_passed, c.passed_after) << c.at;
        std::vector<int> log;
        for (int k = 0; k < r->gate_log.count; k++) log.push_back(gate(k));
        EXPECT_EQ(log, c.log_after) << c.at;
    }
}

TEST_F(Progress, MovedBackKeepsTheLaterLogEntries)
{
    // Seven gates passed with gate 3 (the end of lap 1) missing; the wheel
    // enters gate 3 again (offset -3 of 6): back to 4 gates passed, entries
    // 4-5 stay.
    const std::vector<int> log = {100, 200, 300, -1, 500, 600};
    for (int t : log) grow_array_append(&r->gate_log, &t);
    r->gates_passed = 6;
    sim_tick = 1000;
    tick_at(-400.5f);
    EXPECT_EQ(r->gates_passed, 4);
    ASSERT_EQ(r->gate_log.count, 6);
    EXPECT_EQ(gate(3), 1000);
    EXPECT_EQ(gate(4), 500);
    EXPECT_EQ(gate(5), 600);
}

TEST_F(Progress, SkippingGates)
{
    // Cutting past gate 0 logs it as missing and takes gate 1 at offset 1.
    ride_lap(0);
    EXPECT_EQ(r->gates_passed, 4);
    EXPECT_EQ(gate(0), -1);
    EXPECT_EQ(gate(1), 255);

    // Gate 3 ends a lap: while it is missing, nothing beyond it is taken.
    r->gate_log.count = 0;
    for (int t : {10, 20, 30}) grow_array_append(&r->gate_log, &t);
    r->gates_passed = 3;
    tick_at(-gate_spacing - 1);  // in gate 0, which lap 2 passes after gate 3
    EXPECT_EQ(r->gates_passed, 3);
    EXPECT_EQ(r->gate_log.count, 3);
}

// ---- learning a human's runs ----------------------------------------------

TEST_F(Progress, LearnsEachSectionOnceTheNextIsDone)
{
    // Up to gate 0 nothing is learned; gate 1 teaches section 0, timed from
    // tick 0 (the recording ran at ticks 0, 32, 64 and 96).
    for (int j = 0; j < 200; j++) tick_at(-step * (j + 1));
    EXPECT_EQ(lines_in(0), 0);
    for (int j = 200; j < 256; j++) tick_at(-step * (j + 1));
    ASSERT_EQ(lines_in(0), 1);
    const line_slot& s = slot(0, 0);
    EXPECT_EQ(s.count, 4);
    EXPECT_EQ(s.time, 127);
    EXPECT_EQ(s.time2, 255);
    EXPECT_EQ(s.runs, 0);
    EXPECT_EQ(s.best_time, line_time_unknown);
    EXPECT_EQ(s.failures, 0);
    EXPECT_EQ(s.id, line_id_counter);
    for (int k = 0; k < 4; k++) {
        EXPECT_FLOAT_EQ(s.points[k].z, -step * (32 * k + 1) + 2.5f) << k;
        EXPECT_FLOAT_EQ(s.points[k].speed, 100) << k;
    }
    EXPECT_NE(new_log().find("auto pilot: evicting 0 (times: 7812.50 7812.50 tested (0 0): 0.00 0.00 repl: "
                             "0.992188 1.992188)\n"),
              std::string::npos)
        << new_log();
    // The rest of the lap: section 1 (over gate 1 and the uncounted gate 2)
    // is learned at gate 3.
    for (int j = 256; j < lap_ticks; j++) tick_at(-step * (j + 1));
    ASSERT_EQ(lines_in(1), 1);
    EXPECT_EQ(slot(1, 0).time, 255 - 127);
    EXPECT_EQ(slot(1, 0).time2, 511 - 127);
    EXPECT_EQ(slot(1, 0).count, 4);
}

TEST_F(Progress, ASkippedGateTeachesNothingAroundIt)
{
    ride_lap(0);  // gate 0 cut: sections 0 and 1 are not learned
    EXPECT_EQ(lines_in(0), 0);
    EXPECT_EQ(lines_in(1), 0);
    ride_lap();  // gate 0 of lap 2 ends section 3, so section 2 is learned
    EXPECT_EQ(lines_in(2), 1);
    EXPECT_EQ(lines_in(3), 1);
}

TEST_F(Progress, ASpoiledRunIsCanceled)
{
    // A crash in section 1: its buffer's bit is set at gate 1 and section 1
    // is canceled at gate 3; section 2 is learned at the next lap's gate 0.
    for (int j = 0; j < 150; j++) tick_at(-step * (j + 1));
    r->spoiled = 1;
    for (int j = 150; j < lap_ticks; j++) tick_at(-step * (j + 1));
    EXPECT_EQ(r->spoiled, 0) << "cleared at the next accepted gate";
    EXPECT_EQ(lines_in(0), 1);
    EXPECT_EQ(lines_in(1), 0);
    EXPECT_NE(new_log().find("auto pilot: 1 canceled\n"), std::string::npos);
    for (int j = 0; j < 128; j++) tick_at(-step * (j + 1));
    EXPECT_EQ(lines_in(2), 1);
}

TEST_F(Progress, TheSameRunTwiceIsOneLine)
{
    // Laps 2 and 3 ride the later-lap sections 3-5 alike, 512 ticks apart:
    // every point recorded at the same place.
    ride_lap();
    ride_lap();
    EXPECT_EQ(lines_in(3), 1);
    EXPECT_EQ(lines_in(4), 1);
    ride_lap();
    EXPECT_EQ(lines_in(3), 1);
    EXPECT_EQ(lines_in(4), 1);
    EXPECT_NE(new_log().find("auto pilot: 3 rejected (duplicate)\n"), std::string::npos);
    EXPECT_NE(new_log().find("auto pilot: 4 rejected (duplicate)\n"), std::string::npos);

    // Lap 4 the same but in the air at its first recorded point (section 3):
    // another line.
    for (int j = 0; j < lap_ticks; j++) {
        on_ground(j != 0);
        tick_at(-step * (j + 1));
    }
    EXPECT_EQ(lines_in(3), 2);
    EXPECT_EQ(lines_in(4), 1);
}

TEST_F(Progress, AFullSectionTakesOnlyAFasterRun)
{
    // 45 unique lines of section 0, each expecting 5/4 of its time2: the
    // run's time2 of 255 ticks (5/4 of it 318) replaces one expecting 320,
    // not one expecting 312.
    for (const int time2 : {250, 256}) {
        for (int i = 0; i < line_slots_per_section; i++) put_line(0, i, {{30.0f * i, 0, 0, 10, 0}}, time2);
        slot(0, 0).last_pick = 77;
        sim_tick = 0;
        r->gates_passed = 0;
        r->gate_log.count = 0;
        for (int j = 0; j < 256; j++) tick_at(-step * (j + 1));
        const std::string log = new_log();
        log_mark += log.size();
        if (time2 == 250) {
            EXPECT_NE(log.find("auto pilot: 0 rejected (too slow)\n"), std::string::npos) << log;
            EXPECT_EQ(slot(0, 0).count, 1);
        } else {
            // The eviction pick (slot 0 of 45 equals) is replaced, keeping its
            // last pick.
            EXPECT_NE(log.find("auto pilot: evicting 0 (times: 1.00 2.00 tested (0 0): 0.00 0.00 repl: "
                               "0.992188 1.992188)\n"),
                      std::string::npos)
                << log;
            EXPECT_EQ(slot(0, 0).count, 4);
            EXPECT_EQ(slot(0, 0).time2, 255);
            EXPECT_EQ(slot(0, 0).last_pick, 77);
            EXPECT_EQ(slot(0, 1).count, 1);
        }
    }
}

TEST_F(Progress, LearningSaysNothingAtDebugLevel0)
{
    runtime_settings.debug_level = 0;
    for (int i = 0; i < line_slots_per_section; i++) put_line(0, i, {{30.0f * i, 0, 0, 10, 0}}, 10);
    ride_lap();
    r->spoiled = 1;
    ride_lap();
    ride_lap();
    ride_lap();
    EXPECT_GT(lines_in(0), 0);
    EXPECT_EQ(new_log().find("auto pilot: "), std::string::npos) << new_log();
}

// ---- booking a robot's runs -----------------------------------------------

namespace {

struct Booking : Progress {
    int id_a = 0, id_b = 0;  // the robot's lines of sections 0 and 1
    void SetUp() override
    {
        Progress::SetUp();
        robot_of(r)->personality = 1;
        put_line(0, 3, {{0, 2, 0, 100, 0}, {0, 2, -50, 100, 0}}, 300);
        put_line(1, 5, {{0, 2, -100, 100, 0}, {0, 2, -150, 100, 0}}, 300);
        id_a = slot(0, 3).id;
        id_b = slot(1, 5).id;
        choose();
    }
    void choose()
    {
        robot_of(r)->line_ids[0] = id_a;
        robot_of(r)->line_ids[1] = id_b;
        robot_of(r)->line_ids[2] = 77;
        robot_of(r)->line_ids[3] = 78;
    }
    void reset_lines()
    {
        for (line_slot* s : {&slot(0, 3), &slot(1, 5)}) {
            s->runs = s->failures = s->time_sum = s->time2_sum = 0;
            s->best_time = s->best_time2 = line_time_unknown;
        }
        choose();
        restart();
    }
    std::vector<int> ids() { return {robot_of(r)->line_ids[0], robot_of(r)->line_ids[1], robot_of(r)->line_ids[2], robot_of(r)->line_ids[3]}; }
};

}  // namespace

TEST_F(Booking, ARunOnThePathIsBooked)
{
    aim = true;
    straight_path(0, 100);
    ride_lap();
    // Section 0 at gate 1: gate 0 at tick 127, gate 1 at 255, from tick 0.
    const line_slot& a = slot(0, 3);
    EXPECT_EQ(a.runs, 1);
    EXPECT_EQ(a.best_time, 127);
    EXPECT_EQ(a.best_time2, 255);
    EXPECT_EQ(a.time_sum, 127);
    EXPECT_EQ(a.time2_sum, 255);
    EXPECT_EQ(a.failures, 0);
    // Section 1 at gate 3, over the uncounted gate 2.
    const line_slot& b = slot(1, 5);
    EXPECT_EQ(b.runs, 1);
    EXPECT_EQ(b.best_time, 128);
    EXPECT_EQ(b.best_time2, 384);
    EXPECT_EQ(ids(), (std::vector<int>{id_a, id_b, 77, 78})) << "booking keeps the choices";
    EXPECT_EQ(lines_in(0), 1) << "a robot's run is never learned";

    // A second run adds to the sums and keeps the better times.
    restart();
    for (int j = 0; j < 20; j++) tick_at(0);  // 20 ticks later at every gate
    ride_lap();
    EXPECT_EQ(slot(0, 3).runs, 2);
    EXPECT_EQ(slot(0, 3).best_time, 127);
    EXPECT_EQ(slot(0, 3).time_sum, 127 + 147);
    EXPECT_EQ(slot(0, 3).time2_sum, 255 + 275);
}

TEST_F(Booking, OffThePathIsAFailure)
{
    // The path 3 or 5 ft aside, or recorded slower than 15/16 of the bike's
    // 100 ft/s: at gate 1 the line of section 1, the one being ridden, fails.
    struct {
        float x, speed;
        bool booked;
    } cases[] = {{3, 100, true}, {5, 100, false}, {-5, 100, false}, {0, 94, true}, {0, 93, false}};
    for (const auto& c : cases) {
        reset_lines();
        aim = true;
        straight_path(c.x, c.speed);
        for (int j = 0; j < 256; j++) tick_at(-step * (j + 1));
        EXPECT_EQ(slot(0, 3).runs, c.booked ? 1 : 0) << c.x << " " << c.speed;
        EXPECT_EQ(slot(1, 5).failures, c.booked ? 0 : 1) << c.x << " " << c.speed;
        EXPECT_EQ(slot(0, 3).failures, 0);
        EXPECT_EQ(ids(), c.booked ? (std::vector<int>{id_a, id_b, 77, 78}) : std::vector<int>(4, 0));
    }
}

TEST_F(Booking, APathOfOnePointIsMeasuredFromThatPoint)
{
    // A new path starts with five copies of its first point: the distance is
    // the one to that point, 3 ft (booked) or 5 ft (a failure) beside the
    // frame as it enters gate 1 (z = -197.5).
    for (const float d : {3.0f, 5.0f}) {
        reset_lines();
        robot_of(r)->path.count = 0;
        const line_point p = {d, 2, -step * 256 + 2.5f, 100, 0};
        for (int i = 0; i < 5; i++) grow_array_append(&robot_of(r)->path, &p);
        robot_of(r)->path_index = 5;
        for (int j = 0; j < 256; j++) tick_at(-step * (j + 1));
        EXPECT_EQ(slot(0, 3).runs, d < 4 ? 1 : 0) << d;
        EXPECT_EQ(slot(1, 5).failures, d < 4 ? 0 : 1) << d;
    }
}

TEST_F(Booking, ASpoiledRunFailsItsLine)
{
    // Gate 0 at tick 127, then the bike stands at z = -120: a crash 0.5 s
    // after the gate also fails the line of section 0, one 1.5 s after only
    // that of section 1.
    struct {
        int delay;
        int fails_a;
    } cases[] = {{64, 1}, {192, 0}};
    for (const auto& c : cases) {
        reset_lines();
        for (int j = 0; j < 128; j++) tick_at(-step * (j + 1));
        while (sim_tick < 127 + c.delay) tick_at(-120);
        r->spoiled = 1;
        tick_at(-120);
        EXPECT_EQ(r->spoiled, 2);
        EXPECT_EQ(slot(1, 5).failures, 1) << c.delay;
        EXPECT_EQ(slot(0, 3).failures, c.fails_a) << c.delay;
        EXPECT_EQ(ids(), std::vector<int>(4, 0));
        // The cleared choices book nothing at gate 1.
        aim = true;
        straight_path(0, 100);
        for (float z = -120; z > -210; z -= step) tick_at(z);
        aim = false;
        EXPECT_EQ(r->gates_passed, 2);
        EXPECT_EQ(slot(0, 3).runs, 0);
    }
}

TEST_F(Booking, MissingGates)
{
    aim = true;
    straight_path(0, 100);
    // Gate 0 cut: the run of section 0 at gate 1 is a failure of its line.
    ride_lap(0);
    EXPECT_EQ(slot(0, 3).runs, 0);
    EXPECT_EQ(slot(0, 3).failures, 1);
    EXPECT_EQ(slot(1, 5).failures, 0);
    EXPECT_EQ(ids(), std::vector<int>(4, 0));

    // Gate 2 cut, in the section after the booked one: section 0 books at
    // gate 1, section 1 (at gate 3) books nothing and keeps its choice.
    reset_lines();
    ride_lap(2);
    EXPECT_EQ(gate(2), -1);
    EXPECT_EQ(slot(0, 3).runs, 1);
    EXPECT_EQ(slot(1, 5).runs, 0);
    EXPECT_EQ(slot(1, 5).failures, 0);
    EXPECT_EQ(robot_of(r)->line_ids[1], id_b);
}

// ---- the finish -----------------------------------------------------------

TEST_F(Progress, FinishByTheLeaderOrByOwnLaps)
{
    struct {
        int final_lap;
        int leader_gates;  // -1: no race order
        int finished;
    } cases[] = {
        {1, -1, 1},                      // its own first lap is the last
        {2, -1, 0},                      // one more lap to go
        {2, 7, 0},                       // the leader has not ended lap 2
        {2, 8, 1},                       // the leader has: finished a lap down
        {race_final_lap_unknown, -1, 0}, // not yet known
    };
    for (const auto& c : cases) {
        to_lap_end(r);
        race_session.final_lap = c.final_lap;
        race_session.order_count = c.leader_gates < 0 ? 0 : 1;
        race_session.order[0].gates_passed = c.leader_gates;
        sim_tick = 500;
        tick_at(-400.5f);
        EXPECT_EQ(r->gates_passed, 4) << c.final_lap << " " << c.leader_gates;
        EXPECT_EQ(r->finished, c.finished) << c.final_lap << " " << c.leader_gates;
        // Gate 4 (gate 0 of lap 2): logged only while still racing.
        tick_at(-100.5f);
        EXPECT_EQ(r->gates_passed, c.finished ? 4 : 5);
        EXPECT_EQ(r->gate_log.count, c.finished ? 4 : 5);
    }
}

TEST_F(Progress, AFinishedRobotRidesOffItsLineAndSlows)
{
    // 40 points 2 ft apart ahead along -z, the frame level with point 20 as
    // the wheel enters gate 3 (the frame at z = -398): progress 20, room for
    // a ride off of 18 points. Another racing line runs 6 ft to one side; the
    // robot moves 30 ft off its own line to the other, done five points
    // short of its end, where it comes to rest.
    for (float line_x : {6.0f, -6.0f}) {
        std::vector<line_point> other;
        for (int j = 0; j < 60; j++) other.push_back({line_x, 2, -360.0f - 2 * j, 40, 0});
        put_line(lines_section(counted_gates(4)), 0, other);
        ASSERT_NO_FATAL_FAILURE(finish_on_straight(40, 2, 40, 25)) << line_x;
        ASSERT_EQ(robot_of(r)->path.count, 39) << line_x;
        auto at = [&](int j) { return *grow_array_at<line_point>(&robot_of(r)->path, j); };
        const float side = line_x > 0 ? -1.0f : 1.0f;
        EXPECT_FLOAT_EQ(at(20).x, 0);
        for (int j = 21; j < 39; j++) {
            EXPECT_GE(at(j).x * side, at(j - 1).x * side) << j;
            EXPECT_FLOAT_EQ(at(j).z, -398.0f - 2 * (j - 20)) << j;
        }
        EXPECT_LT(at(32).x * side, 30);
        for (int j = 33; j < 39; j++) EXPECT_FLOAT_EQ(at(j).x, 30 * side) << j;
        // The speed falls evenly from the finish to a quarter of the line's
        // at the end: no hard braking late in the move aside.
        EXPECT_FLOAT_EQ(at(20).speed, 40);
        EXPECT_FLOAT_EQ(at(29).speed, 25);
        EXPECT_FLOAT_EQ(at(32).speed, 20);
        EXPECT_FLOAT_EQ(at(38).speed, 10);
    }
}

namespace {

// Another robot near the finish: finished or still racing, standing (its
// path given up) or riding its path from its frame's place.
struct other_robot {
    bool finished;
    float x, z;                    // the frame
    std::vector<line_point> path;  // empty: standing
};

// A robot's path every 11 ft along -z (a quarter second at 44 ft/s), from
// z0 - 11 ft, x ft aside.
std::vector<line_point> path_along(float z0, int n, float (*x)(int))
{
    std::vector<line_point> p;
    for (int j = 0; j < n; j++) p.push_back({x(j), 2, z0 - 11.0f * (j + 1), 44, 0});
    return p;
}

// The robot r in slot 0 and the others in the slots after it; unseat frees them.
std::vector<rider*> seat(rider* r, const std::vector<other_robot>& list)
{
    std::vector<rider*> others;
    race_session.rider_slots[0] = r;
    for (const other_robot& o : list) {
        rider* a = rider_create("crf450(2013)", (int)others.size() + 1, "8", nullptr, nullptr, nullptr, nullptr);
        robot_of(a)->personality = 1;
        robot_of(a)->path.count = 0;
        for (const line_point& p : o.path) grow_array_append(&robot_of(a)->path, &p);
        robot_of(a)->path_index = 0;
        dBodySetPosition(a->frame_body, o.x, 2, o.z);
        a->finished = o.finished ? 1 : 0;
        others.push_back(a);
        race_session.rider_slots[others.size()] = a;
    }
    return others;
}

void unseat(const std::vector<rider*>& others)
{
    race_session.rider_slots[0] = nullptr;
    for (size_t i = 0; i < others.size(); i++) {
        race_session.rider_slots[i + 1] = nullptr;
        grow_array_free(&robot_of(others[i])->path);
        rider_free(others[i]);
    }
}

// Whether the robot's way from its finish (point 20) to its rest crosses the
// way of the other o.
bool crosses_way_of(const grow_array& path, const other_robot& o)
{
    const auto* p = static_cast<const line_point*>(path.items);
    std::vector<line_point> way = {{o.x, 2, o.z, 0, 0}};
    way.insert(way.end(), o.path.begin(), o.path.end());
    for (int j = 20; j < path.count - 1 - 5; j++)
        for (size_t b = 0; b + 1 < way.size(); b++)
            if (lines_segments_intersect(p[j], p[j + 1], way[b], way[b + 1])) return true;
    return false;
}

}  // namespace

TEST_F(Progress, FinishedRobotsStopClearOfTheOthers)
{
    // The robot finishes on a straight path along -z at x = 0, points 11 ft
    // apart. Each case puts other robots near: it must come to rest (five
    // points short of its path's end) at least 5.5 ft from where each other
    // finished robot rests, and its way there must cross no way another robot
    // rides beside it or to its own stop.
    struct {
        const char* what;
        std::vector<other_robot> others;
    } cases[] = {
        // Where the robots before it rest when each took one of the three
        // offsets 16 points on on either side (18, 24, 30 ft, resting short of
        // them): none of those stops is free.
        {"the nearer stops taken",
         {{true, 23.0f, -519, {}}, {true, 18.4f, -519, {}}, {true, 13.8f, -519, {}},
          {true, -23.0f, -519, {}}, {true, -18.4f, -519, {}}, {true, -13.8f, -519, {}}}},
        // One still racing level with it, 6 ft to the right, over the next
        // two seconds (it finishes in a moment and then keeps clear itself).
        {"racing beside", {{false, 6, -398, path_along(-398, 8, [](int) { return 6.0f; })}}},
        // One finished just before it, 6 ft to the left, moving across its
        // line to a stop 30 ft to the right.
        {"crossing to its stop",
         {{true, -6, -398, path_along(-398, 24, [](int j) { return std::fmin(-6.0f + 3.0f * (float)j, 30.0f); })}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<rider*> others = seat(r, c.others);
        ASSERT_NO_FATAL_FAILURE(finish_on_straight(70, 11, 44, 21));
        const grow_array& path = robot_of(r)->path;
        ASSERT_GE(path.count, 20 + 12 + 1);
        const auto* p = static_cast<const line_point*>(path.items);
        const int rest = path.count - 1 - 5;
        for (size_t i = 0; i < c.others.size(); i++) {
            const other_robot& o = c.others[i];
            std::vector<line_point> way = {{o.x, 2, o.z, 0, 0}};
            way.insert(way.end(), o.path.begin(), o.path.end());
            if (o.finished) {
                const line_point& s = way[way.size() > 1 ? std::max<size_t>(1, way.size() - 6) : 0];
                EXPECT_GE(std::hypot(p[rest].x - s.x, p[rest].z - s.z), 5.5f) << i;
            }
            EXPECT_FALSE(crosses_way_of(path, o)) << i;
        }
        unseat(others);
    }
}

TEST_F(Progress, AFinishedRobotTurnsNotAcrossOneBesideIt)
{
    // Every way off crosses another's: one still racing 3.5 ft to the right
    // over the next two seconds, and one finished just before it, 18 ft to
    // the right, crossing its line to a stop far to the left, which leaves
    // the most room on the right. The robot turns away from the one beside
    // it, across the way of the one farther off.
    const std::vector<other_robot> list = {
        {false, 3.5f, -398, path_along(-398, 8, [](int) { return 3.5f; })},
        {true, 18, -398, path_along(-398, 30, [](int j) { return std::fmax(18.0f - 10.0f * (float)j, -60.0f); })},
    };
    const std::vector<rider*> others = seat(r, list);
    ASSERT_NO_FATAL_FAILURE(finish_on_straight(70, 11, 44, 21));
    EXPECT_FALSE(crosses_way_of(robot_of(r)->path, list[0]));
    EXPECT_TRUE(crosses_way_of(robot_of(r)->path, list[1])) << "no way clear of both";
    unseat(others);
}
