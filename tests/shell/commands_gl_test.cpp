// The track info file written by the console on the shipped default track.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "net/net.h"
#include "shell/commands.h"
#include "shell/console.h"
#include "shell/race.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/session_fixture.h"
#include "support/testutil.h"
#include "tools/datagen/course.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/track.h"

namespace {

using TrackInfo = testutil::session_track_test;

TEST_F(TrackInfo, SavetrackinfoWritesTheSixLinesInOrder)
{
    // Slot 0 gets 1 and the initialiser leaves the other slots at zero.
    int32_t lineup[rider_slot_count] = {1};
    start_session(lineup, 0, 0, 0, 3, 0);
    ASSERT_STREQ(track_folder, course_track_folder);

    EXPECT_EQ(run_console_line("/savetrackinfo"), 1);
    // Twenty bytes at two digits make 40 characters, plus a terminator. Each snprintf also writes
    // a terminator, which the next byte's digits overwrite; the last one stays at index 40.
    char hash[41];
    for (int i = 0; i < 20; i++) snprintf(hash + 2 * i, 3, "%02x", track_hash[i]);
    const std::string expected = std::string("dir=") + course_track_folder + "\nlongname=The Default Course\n" +
                                 "firstlap=" + std::to_string(track_first_lap_length) + "\nnormallap=" +
                                 std::to_string(track_lap_length) + "\ngatecount=" +
                                 std::to_string(track_start_post_count) + "\nhash=" + hash + "\n";
    EXPECT_EQ(testutil::read_file(home.path + "/Corvale/" + course_track_folder + ".trackinfo"), expected);
    // The expected text is built from these same globals, so zeros would match it too; these
    // checks show the track really filled them in.
    EXPECT_GT(track_first_lap_length, 0);
    EXPECT_GT(track_start_post_count, 0);
    EXPECT_NE(std::string(hash), std::string(40, '0'));
    // The write index names the slot to be filled next. Adding 999 modulo 1000 steps back one
    // without going negative: index 0 gives 999.
    EXPECT_STREQ(message_ring.lines[(message_ring.write_index + 999) % 1000],
                 (std::string("Track info saved to ") + course_track_folder + ".trackinfo").c_str());
}

}  // namespace
