// The rider slots' robot records: one per slot, started over whenever the
// slot's rider is made or reset, their storage kept for the next rider.
#include "robots/robot.h"

#include <gtest/gtest.h>

#include "sim/line_point.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"
#include "support/testutil.h"

namespace {

struct RobotRecord : ::testing::Test {
    testutil::temp_dir home;
    void SetUp() override
    {
        testutil::use_generated_data(home.path);
        fixtures::fill_flat(0.0f);
        ASSERT_EQ(sim_world_open(), 1);
    }
    void TearDown() override { sim_world_close(); }
    static rider* make(int slot) { return rider_create("crf450(2013)", slot, "1", nullptr, nullptr, nullptr, nullptr); }
};

TEST_F(RobotRecord, EachSlotHasItsOwnAndTheSlotsNextRiderStartsItOver)
{
    rider* a = make(3);
    rider* b = make(4);
    robot_state* sa = robot_of(a);
    ASSERT_NE(sa, robot_of(b));
    EXPECT_EQ(sa, &robot_states[3]);

    sa->personality = 2;
    sa->path_index = 7;
    sa->line_flags = 3;
    sa->line_ids[1] = 5;
    const line_point p{};
    grow_array_append(&sa->path, &p);
    grow_array_append(robot_line_buffer(sa, 1), &p);
    void* const storage = sa->path.items;
    robot_of(b)->line_ids[0] = 6;

    rider_free(a);
    rider* c = make(3);
    ASSERT_EQ(robot_of(c), sa);
    EXPECT_EQ(sa->personality, 0);
    EXPECT_EQ(sa->path_index, 0);
    EXPECT_EQ(sa->line_flags, 0);
    EXPECT_EQ(sa->line_ids[1], 0);
    EXPECT_EQ(sa->autopilot_stamp, -1000000);
    EXPECT_EQ(sa->path.count, 0);
    EXPECT_EQ(sa->line_points_previous.count, 0);
    EXPECT_EQ(sa->path.items, storage);       // kept for the slot's next rider
    EXPECT_EQ(robot_of(b)->line_ids[0], 6);  // another slot's record is left alone

    // Without the service a reset leaves the record as it is.
    const rider_robot_services kept = rider_robot_hooks;
    rider_robot_hooks.reset = nullptr;
    robot_of(c)->personality = 4;
    rider_reset(c);
    EXPECT_EQ(robot_of(c)->personality, 4);
    rider_robot_hooks = kept;
    rider_reset(c);
    EXPECT_EQ(robot_of(c)->personality, 0);

    rider_free(b);
    rider_free(c);
}

}  // namespace
