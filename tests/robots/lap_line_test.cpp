// The default track's lap line, read from the shipped "timing_gates": a bike
// ridden over it anywhere across the start straight, which is as wide as the
// whole start gate there, counts the lap; a bike that rides past it outside
// the course's dirt does not. Kinematic: the bodies are placed each tick.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "robots/lines.h"
#include "shell/level.h"
#include "shell/race.h"
#include "shell/settings.h"
#include "sim/gate_log.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "support/course_fixture.h"
#include "support/sim_fixtures.h"
#include "support/testutil.h"
#include "tools/datagen/course.h"
#include "track/gates.h"
#include "track/track.h"

namespace {

// Half the start straight's riding width where the lap line stands: the start
// gate's outer posts and 4 ft beyond them.
constexpr float straight_half_width = 0.5f * course_start_spacing * (course_start_posts - 1) + 4.0f;

struct LapLine : fixtures::world_test {
    testutil::temp_dir home;
    rider* r = nullptr;
    const track_checkpoint* line = nullptr;
    int lap_entries = 0;

    void SetUp() override
    {
        setenv("VORL_LOGFILE", (home / "log.txt").c_str(), 1);
        testutil::use_generated_data(home.path);
        world_test::SetUp();
        level_connect();
        track_folder = "ridevazava";
        track_gates_read("@ridevazava/timing_gates");
        lines_library_create();
        ASSERT_NE(line_library, nullptr);
        lap_entries = track_lap_length;
        ASSERT_GT(lap_entries, 0);
        // The lap's last entry is the lap line.
        const int gate = track_gate_checkpoint(lap_entries - 1);
        ASSERT_GE(gate, 0);
        ASSERT_LT(gate, (int)track_checkpoint_list.count);
        line = grow_array_at<track_checkpoint>(&track_checkpoint_list, gate);
        r = rider_create("crf450(2013)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        race_session = race_session_t{};
        race_session.results_final = 1;
        for (wheel_contact& w : r->wheel_contacts) w.contact.depth = 0.1f;
    }
    void TearDown() override
    {
        fixtures::close_course(r);
        world_test::TearDown();
    }

    // Every gate of the first lap but the lap line passed, one a second.
    void before_the_line()
    {
        sim_tick = 0;
        rider_set_gates_passed(r, 0);
        for (int i = 0; i + 1 < lap_entries; i++) rider_set_gate_tick(r, i, 128 * (i + 1));
        rider_set_gates_passed(r, lap_entries - 1);
        sim_tick = 128 * lap_entries;
    }

    // Rides along the lap line's direction at `across` ft to its left, from
    // 30 ft before it to 30 ft past it at 60 ft/s; the gates passed after.
    int ride_over(float across)
    {
        before_the_line();
        const float len = std::hypot(line->direction[0], line->direction[2]);
        const float dx = line->direction[0] / len, dz = line->direction[2] / len;
        const float cx = line->centre[0] + dz * across, cz = line->centre[2] - dx * across;
        const float speed = 60, step = speed / 128;
        dMatrix3 turn;
        dRFromAxisAndAngle(turn, 0, 1, 0, std::atan2(-dx, -dz));
        for (float along = -30; along <= 30; along += step) {
            const float x = cx + dx * along, z = cz + dz * along;
            dBodySetRotation(r->frame_body, turn);
            dBodySetPosition(r->frame_body, x - dx * 2.5f, line->centre[1], z - dz * 2.5f);
            dBodySetLinearVel(r->frame_body, dx * speed, 0, dz * speed);
            dBodySetPosition(r->front_wheel_body, x, line->centre[1] - 1, z);
            lines_progress_tick(r);
            sim_tick++;
        }
        return rider_gates_passed(r);
    }
};

}  // namespace

TEST_F(LapLine, EveryCrossingOfTheWideStraightCountsTheLap)
{
    // The straight runs the same width from the gate to well past the line.
    EXPECT_GE(line->radius, straight_half_width);
    for (float across = -straight_half_width; across <= straight_half_width + 0.01f; across += straight_half_width / 6) {
        SCOPED_TRACE(across);
        EXPECT_EQ(ride_over(across), lap_entries) << "the lap counts " << across << " ft off the centre";
        EXPECT_EQ(track_laps_of_gates(rider_gates_passed(r)), 1);
    }
}

TEST_F(LapLine, RidingPastItOffTheCourseDoesNot)
{
    // Beyond the disc, which reaches past the dirt: off the course.
    for (float across : {-(line->radius + 5), line->radius + 5}) EXPECT_EQ(ride_over(across), lap_entries - 1) << across;
}
