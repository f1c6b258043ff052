// The "flaggers" file: the start, lap-board and gate flaggers with their
// billboards, checkpoint clamping, and where a broken file stops.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/util.h"
#include "support/testutil.h"
#include "track/flaggers.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

// Writes "flaggers" into this process's data folder; returns its data path.
const char* write_flaggers(const std::string& bytes)
{
    // Static, so every call in the process overwrites the same file and the folder outlasts the
    // reading. Both variables are set so that neither the data nor the home search reaches the
    // user's own folders.
    static testutil::temp_dir dir;
    setenv("KV_HOME", dir.path.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
    testutil::write_file(dir / "flaggers", bytes);
    return "@flaggers";
}

void add_checkpoints(int count)
{
    // The tests use just the list's count, as the limit for clamping, so the items carry no data.
    for (int i = 0; i < count; i++) grow_array_append(&track_checkpoint_list, nullptr);
}

track_billboard* billboard(int i) { return grow_array_at<track_billboard>(&track_billboard_list, i); }
track_flagger* gate_flagger(int i) { return grow_array_at<track_flagger>(&track_flagger_list, i); }

// Nine numbers come before the five pictures: point a, point b, size, aspect and duration. The
// lap-board record below has no second point or duration and breaks its line before the pictures,
// which shows that a newline counts as plain space.
const std::string start_flagger = "[ 1 2 3 ] [ 4 5 6 ] 7 0.5 2.5  @s0 @s1 @s2 @s3 @s4\n";
const std::string lap_flagger = "[ 10 0 20 ] 6 0.75\n @l0 @l1 @l2 @l3\n";

TEST(Flaggers, AllThreeKindsFollowTheBillboardsBeforeThem)
{
    add_checkpoints(10);
    // These take indices 0 to 1999, so the flaggers' billboards must come out at 2000 and up.
    for (int i = 0; i < 2000; i++) track_billboard_add(0, 0, 0, 1, 1, nullptr);  // the particles' billboards
    track_flaggers_read(write_flaggers(start_flagger + lap_flagger +
                                       "[ 30 1 40 ] 5 1  -5 0 2 99  @idle1 @active1\n"
                                       "[ 50 0 60 ] 4 1 -1 -1 9 10 idle2 active2"));

    const track_start_flagger_t& s = track_start_flagger;
    EXPECT_EQ(s.billboard, 2000);
    EXPECT_FLOAT_EQ(s.a[0], 1);
    EXPECT_FLOAT_EQ(s.a[2], 3);
    EXPECT_FLOAT_EQ(s.b[1], 5);
    EXPECT_FLOAT_EQ(s.duration, 2.5f);
    const track_billboard* sb = billboard(2000);
    EXPECT_FLOAT_EQ(sb->x, 1);
    EXPECT_FLOAT_EQ(sb->height_offset, 2);  // A's y is a height above the ground
    EXPECT_FLOAT_EQ(sb->size, 7);
    EXPECT_FLOAT_EQ(sb->aspect, 0.5f);
    EXPECT_STREQ(sb->texture_name, "@s0");

    EXPECT_EQ(track_lap_flagger.billboard, 2001);
    EXPECT_STREQ(billboard(2001)->texture_name, "@l0");
    EXPECT_FLOAT_EQ(billboard(2001)->size, 6);

    ASSERT_EQ(track_flagger_list.count, 2);
    const track_flagger* g = gate_flagger(0);
    EXPECT_EQ(g->billboard, 2002);
    EXPECT_STREQ(billboard(2002)->texture_name, "@idle1");
    // With ten checkpoints the last index is 9: -5 becomes -1 (unused), 0 and 2 stay, and 99
    // becomes 9.
    const int clamped[4] = {-1, 0, 2, 9};
    for (int k = 0; k < 4; k++) EXPECT_EQ(g->checkpoints[k], clamped[k]);
    EXPECT_EQ(gate_flagger(1)->billboard, 2003);
    // The file says 10, one past the last index, which is the edge of the clamp.
    EXPECT_EQ(gate_flagger(1)->checkpoints[3], 9);
    EXPECT_EQ(track_billboard_list.count, 2004);
}

TEST(Flaggers, WithoutCheckpointsEveryIndexIsUnused)
{
    // Adds no checkpoints and relies on the list being empty. The highest index is then 0 - 1 =
    // -1, so even 0 is clamped to unused.
    track_flaggers_read(write_flaggers(start_flagger + lap_flagger + "[ 0 0 0 ] 1 1  3 0 -1 7  a b\n"));
    ASSERT_EQ(track_flagger_list.count, 1);
    for (int c : gate_flagger(0)->checkpoints) EXPECT_EQ(c, -1);
}

TEST(Flaggers, ABrokenFileKeepsWhatWasCompleteBeforeTheFault)
{
    struct broken_case {
        std::string bytes;
        bool start;        // the start flagger has its billboard
        bool lap;          // the lap-board flagger has its billboard
        int gate_records;  // complete gate flaggers
        int billboards;
    };
    // A billboard is added once its first picture name has been read, before the record is
    // complete. That is why the gate without an active picture leaves 3 billboards but no record,
    // while "nan" among the numbers stops the second gate before its billboard: 3 billboards, one
    // record.
    const broken_case cases[] = {
        {"", false, false, 0, 0},
        {"[ 1 2 3 ] [ 4 5 6 ] 7 0.5\n", false, false, 0, 0},            // 8 of 9 numbers
        {"[ 1 2 3 ] [ 4 5 6 ] 7 0.5 2.5\n", false, false, 0, 0},        // numbers but no picture
        {"[ 1 2 3 ] [ 4 5 6 ] 7 0.5 2.5 s0 s1 s2\n", true, false, 0, 1},  // three of five pictures
        {start_flagger + "[ 10 0 20 ] 6 x l0 l1 l2 l3\n", true, false, 0, 1},
        {start_flagger + lap_flagger + "[ 1 1 1 ] 1 1 0 0 0 0 idle\n", true, true, 0, 3},  // no active picture
        {start_flagger + lap_flagger + "[ 1 1 1 ] 1 1 0 0 0 0 i a\n[ 2 2 2 ] 1 1 0 0 nan 0 i a\n", true, true, 1,
         3},
        {start_flagger + lap_flagger + "[ 1 1 1 ] 1 1 0 0 0 0 i a\n[ 2 2 2 ] 1 1 0 0 0 0 i a\ngarbage", true, true, 2,
         4},
    };
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The reader appends to these lists, so each case has to empty them or the counts would
        // add up. The billboard order goes with the billboards. The start and lap-board flaggers
        // need no clearing here, as the reader resets them itself.
        track_billboard_list.count = 0;
        track_billboard_order.count = 0;
        track_flagger_list.count = 0;
        track_flaggers_read(write_flaggers(c.bytes));
        // -1 stands for no billboard and 0 is a valid index, hence >= 0.
        EXPECT_EQ(track_start_flagger.billboard >= 0, c.start);
        EXPECT_EQ(track_lap_flagger.billboard >= 0, c.lap);
        EXPECT_EQ(track_flagger_list.count, c.gate_records);
        EXPECT_EQ(track_billboard_list.count, c.billboards);
    }
}

// A picture name that is not a data name (a real path, or one leading out of
// the search folders) loads nothing, and the file reads on past it.
TEST(Flaggers, NamesThatAreNotDataNamesLoadNothing)
{
    track_billboard_list.count = 0;
    track_billboard_order.count = 0;
    track_flagger_list.count = 0;
    track_flaggers_read(write_flaggers(start_flagger + lap_flagger +
                                       "[ 1 1 1 ] 1 1 0 0 0 0 /dev/tty @a\n"
                                       "[ 2 2 2 ] 1 1 0 0 0 0 @../x @a\n"
                                       "[ 3 3 3 ] 1 1 0 0 0 0 @i @a\n"));
    // All three records are kept despite the two refused names. Billboards 0 and 1 belong to the
    // start and lap-board flaggers, so the gates' are 2, 3 and 4; the last one shows that reading
    // goes on normally.
    ASSERT_EQ(track_flagger_list.count, 3);
    EXPECT_EQ(billboard(2)->texture_name, nullptr);
    EXPECT_EQ(billboard(3)->texture_name, nullptr);
    EXPECT_STREQ(billboard(4)->texture_name, "@i");
}

TEST(Flaggers, MissingFileResetsBothGlobalFlaggers)
{
    // Fills both flaggers first, so that the values checked below can come from the reset and not
    // from an untouched start state.
    track_flaggers_read(write_flaggers(start_flagger + lap_flagger));
    ASSERT_GE(track_lap_flagger.billboard, 0);
    track_flaggers_read("@no-such-flaggers");
    EXPECT_EQ(track_start_flagger.billboard, -1);
    EXPECT_EQ(track_lap_flagger.billboard, -1);
    EXPECT_FLOAT_EQ(track_start_flagger.a[0], 0);
    // The duration resets to 1, not 0 like the point, and the 2.5 read before is gone.
    EXPECT_FLOAT_EQ(track_start_flagger.duration, 1.0f);
}

}  // namespace
