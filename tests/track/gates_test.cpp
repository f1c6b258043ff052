// The "timing_gates" file: start posts with their statues, checkpoints and
// laps, the faults that leave a track without timing, entries clamped to the
// gates there are, the line library's size, and saving back byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/mathlib.h"
#include "resources/util.h"
#include "robots/lines.h"
#include "shell/console.h"
#include "shell/level.h"
#include "support/terrain_fixture.h"
#include "support/testutil.h"
#include "terrain/terrain.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/track.h"

using testutil::read_file;
using testutil::write_file;

namespace {

class TrackGates : public ::testing::Test {
protected:
    testutil::temp_dir dir;
    void SetUp() override
    {
        setenv("KV_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
        level_connect();
        testutil::make_terrain(7, 2.0f, [](int, int) { return 0.0f; });
        track_folder = "tr";
    }
    void TearDown() override
    {
        for (int i = 0; i < track_statue_list.count; i++)
            free(grow_array_at<track_statue>(&track_statue_list, i)->collision_shape);
        grow_array_free(&track_statue_list);
        grow_array_free(&track_checkpoint_list);
        grow_array_free(&track_lap_sequence);
        lines_library_free();
        terrain_free(terrain_current);
    }
    // Reads the timing as the level load does, the line library sized after it.
    static void load(const char* path) { level_read_timing(path); }
    void read(const std::string& text)
    {
        write_file(dir / "data/tr/timing_gates", text);
        load("@tr/timing_gates");
    }
    std::string saved()
    {
        EXPECT_EQ(track_gates_save(), 1);
        return read_file(dir / "xdg/Corvale/tr/timing_gates");
    }
};

int entry(int i) { return *grow_array_at<int>(&track_lap_sequence, i); }

std::string posts(int n)
{
    std::string text;
    for (int i = 0; i < n; i++) text += "[" + std::to_string(i * 4) + " 0 0] 0\n";
    return text;
}

const std::string timing = "checkpoints:\n10 [0 0 0] [0 0 1]\n10 [50 0 0] [1 0 0]\n10 [50 0 50] [0 0 -1]\n"
                           "firstlap:\n0 1 2\nnormallap:\n0 1 2\n";

}  // namespace

TEST_F(TrackGates, WhatAFileGives)
{
    struct {
        const char* what;
        std::string text;
        int posts, checkpoints, first, lap;
    } cases[] = {
        {"posts and timing", "startinggate:\n" + posts(2) + timing, 2, 3, 3, 3},
        {"no start posts", timing, 0, 3, 3, 3},
        {"keyword line with more after it", "startinggate:\n" + posts(1) + "  checkpoints: ignored\n" + timing.substr(13), 1, 3, 3, 3},
        {"blank line before checkpoints", "startinggate:\n" + posts(2) + "\n" + timing, 2, 0, 0, 0},
        {"unparsable line before checkpoints", "startinggate:\n" + posts(2) + "[1 2] 3\n" + timing, 2, 0, 0, 0},
        {"160 posts", "startinggate:\n" + posts(160) + timing, 160, 3, 3, 3},
        {"161 posts", "startinggate:\n" + posts(161) + timing, 160, 0, 0, 0},
        {"posts only", "startinggate:\n" + posts(3), 3, 0, 0, 0},
        {"keyword inside a word", "checkpoints:x\n10 [0 0 0] [0 0 1]\nfirstlap:\n0\nnormallap:\n0\n", 0, 0, 0, 0},
        {"empty first lap", "checkpoints:\n10 [0 0 0] [0 0 1]\nfirstlap:\nnormallap:\n0\n", 0, 0, 0, 0},
        {"no later lap", "checkpoints:\n10 [0 0 0] [0 0 1]\nfirstlap:\n0\n", 0, 0, 0, 0},
        {"only uncounted gates in a lap", "checkpoints:\n10 [0 0 0] [0 0 1]\nfirstlap:\n0\nnormallap:\n100000 100000\n", 0, 0, 0, 0},
        {"no checkpoints", "checkpoints:\nfirstlap:\n0\nnormallap:\n0\n", 0, 0, 0, 0},
        {"no normallap keyword, straight to the later lap", "checkpoints:\n10 [0 0 0] [0 0 1]\nnormallap:\n0\n", 0, 0, 0, 0},
        {"empty file", "", 0, 0, 0, 0},
        // A number that reads as infinite spoils its line or the timing: the
        // posts read before it stay.
        {"post not finite", "startinggate:\n" + posts(2) + "[1e39 0 0] 0\n" + timing, 2, 0, 0, 0},
        {"post heading not finite", "startinggate:\n[0 0 0] -1e39\n" + timing, 0, 0, 0, 0},
        {"checkpoint not finite",
         "checkpoints:\n10 [0 0 0] [0 0 1]\n1e39 [5 0 5] [0 0 1]\nfirstlap:\n0 1\nnormallap:\n0 1\n", 0, 0, 0, 0},
        {"last checkpoint not finite",
         "checkpoints:\n10 [0 0 0] [0 0 1]\n10 [5 0 5] [0 0 1e39]\nfirstlap:\n0\nnormallap:\n0\n", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        read(c.text);
        EXPECT_EQ(track_start_post_count, c.posts) << c.what;
        EXPECT_EQ(track_checkpoint_list.count, c.checkpoints) << c.what;
        EXPECT_EQ(track_first_lap_length, c.first) << c.what;
        EXPECT_EQ(track_lap_length, c.lap) << c.what;
        EXPECT_EQ(line_library != nullptr, c.checkpoints > 0) << c.what;
    }
    // A missing file: no timing and no posts.
    load("@tr/missing");
    EXPECT_EQ(track_start_post_count, 0);
    EXPECT_EQ(track_checkpoint_list.count, 0);
    EXPECT_EQ(line_library, nullptr);
}

TEST_F(TrackGates, StartPostHeadingNamesAndStatue)
{
    write_file(dir / "data/startgate.shp", "1 0 1 0 0.5 0.8 5000 500\n");
    read("startinggate:\n"
         "[10 0.5 20] 4.0\n"
         "  [0 0 0] -1.0 @post.tq\n"
         "[5 0 5] 0.5 null @x.png null\n" +
         timing);
    ASSERT_EQ(track_start_post_count, 3);
    const track_start_post& a = track_start_posts[0];
    EXPECT_NEAR(a.heading, 4.0 - 2 * pi_d, 1e-5);
    EXPECT_EQ(a.y, 0.5f);
    const track_statue* s = grow_array_at<track_statue>(&track_statue_list, a.statue);
    // The statue stands 3 ft behind the post's point.
    EXPECT_NEAR(s->x, 10 - 3 * std::sin(a.heading), 1e-5);
    EXPECT_NEAR(s->z, 20 - 3 * std::cos(a.heading), 1e-5);
    EXPECT_EQ(s->height_offset, 0.5f);
    EXPECT_EQ(s->heading, a.heading);
    EXPECT_STREQ(s->model_name, "@startgate.tq");
    EXPECT_STREQ(s->texture_name, "@startgate.ppm");
    EXPECT_STREQ(s->shape_name, "@startgate.shp");
    EXPECT_NE(s->collision_shape, nullptr);
    const track_statue* b = grow_array_at<track_statue>(&track_statue_list, track_start_posts[1].statue);
    EXPECT_STREQ(b->model_name, "@post.tq");  // one name gives the model only
    EXPECT_STREQ(b->texture_name, "@startgate.ppm");
    const track_statue* c = grow_array_at<track_statue>(&track_statue_list, track_start_posts[2].statue);
    EXPECT_EQ(c->model_name, nullptr);
    EXPECT_EQ(c->shape_name, nullptr);
    EXPECT_EQ(c->collision_shape, nullptr);
    EXPECT_EQ(track_start_posts[2].statue, 2);
}

TEST_F(TrackGates, EntriesNameGatesThatExist)
{
    read("checkpoints:\n" + std::string(5, ' ') +
         "1 [0 0 0] [0 0 1] 1 [1 0 0] [0 0 1] 1 [2 0 0] [0 0 1] 1 [3 0 0] [0 0 1] 1 [4 0 0] [0 0 1]\n"
         "firstlap:\n7 100009 -3 2\nnormallap:\n100001 4 200003\n");
    ASSERT_EQ(track_checkpoint_list.count, 5);
    const int expected[] = {4, 100004, 0, 2, 100001, 4, 100003};
    ASSERT_EQ(track_lap_sequence.count, 7);
    for (int i = 0; i < 7; i++) EXPECT_EQ(entry(i), expected[i]) << i;
    EXPECT_EQ(track_first_lap_sections, 3);
    EXPECT_EQ(track_lap_sections, 1);
    const track_checkpoint* g = grow_array_at<track_checkpoint>(&track_checkpoint_list, 3);
    EXPECT_EQ(g->centre[0], 3.0f);
    EXPECT_EQ(g->direction[2], 1.0f);
    EXPECT_EQ(g->radius, 1.0f);
    EXPECT_EQ(g->marked, 0);
}

TEST_F(TrackGates, LineLibraryHasOneSectionPerCountedGate)
{
    line_id_counter = 77;
    read("checkpoints:\n1 [0 0 0] [0 0 1]\n1 [9 0 0] [0 0 1]\n"
         "firstlap:\n0 100001 1 0\nnormallap:\n1 0 1 100000 0 1\n");
    EXPECT_EQ(track_first_lap_sections, 3);
    EXPECT_EQ(track_lap_sections, 5);
    ASSERT_NE(line_library, nullptr);
    ASSERT_NE(line_plans, nullptr);
    EXPECT_EQ(line_id_counter, 0);
    // 8 sections of 45 slots and 24 plan entries: the sanitizers catch a short block.
    for (int s = 0; s < 8; s++)
        for (const line_slot& slot : line_library[s].slots) {
            EXPECT_EQ(slot.points, nullptr);
            EXPECT_EQ(slot.count, 0);
            EXPECT_EQ(slot.time, 1000000);
            EXPECT_EQ(slot.best_time2, 1000000);
            EXPECT_EQ(slot.runs + slot.failures + slot.time_sum + slot.id, 0);
        }
    for (int i = 0; i < 24; i++) EXPECT_EQ(line_plans[i], 0);
}

TEST_F(TrackGates, ANewTimingReplacesTheLibraryTheOldOneSized)
{
    read(timing);
    ASSERT_NE(line_library, nullptr);
    // A line the robots kept goes with the library (the leak check sees it).
    line_library[2].slots[0].points = static_cast<line_point*>(malloc(sizeof(line_point)));
    read("firstlap:\n");
    EXPECT_EQ(track_first_lap_sections + track_lap_sections, 0);
    EXPECT_EQ(line_library, nullptr);
    EXPECT_EQ(line_plans, nullptr);
}

TEST_F(TrackGates, SavingGivesBackTheSameBytes)
{
    write_file(dir / "data/startgate.shp", "1 0 1 0 0.5 0.8 5000 500\n");
    const std::string file =
        "startinggate:\n"
        "[10.000000 0.500000 20.000000] -2.283185\n"
        "[0.000000 0.000000 0.000000] 1.000000 @post.tq @startgate.ppm @startgate.shp\n"
        "[5.000000 0.000000 5.000000] 0.500000 null @x.png null\n"
        "checkpoints:\n"
        "12.500000 [0.000000 1.000000 0.000000] [0.000000 0.000000 1.000000]\n"
        "8.000000 [100.250000 0.000000 -3.125000] [0.707107 0.000000 0.707107]\n"
        "firstlap:\n"
        "0 100001 1 \n"
        "normallap:\n"
        "1 0 \n";
    read(file);
    ASSERT_EQ(track_checkpoint_list.count, 2);
    const std::string once = saved();
    EXPECT_EQ(once, file);
    read(once);
    EXPECT_EQ(saved(), once);

    // A post whose statue is gone is written with the default names.
    track_start_posts[1].statue = 99;
    const std::string defaults = saved();
    EXPECT_NE(defaults.find("[0.000000 0.000000 0.000000] 1.000000\n"), std::string::npos);
}

// Headings are saved so that they read back as themselves: with six decimals
// where that text reads inside [-pi, pi], else with every digit the value needs
// (six decimals of -pi read below -pi, which the reader would wrap to +pi).
TEST_F(TrackGates, HeadingsReadBackAsSaved)
{
    read("startinggate:\n"
         "[0 0 0] -3.14159274\n"
         "[4 0 0] 9.42477796\n"
         "[8 0 0] 3.14159274\n"
         "[12 0 0] 0.5\n" +
         timing);
    ASSERT_EQ(track_start_post_count, 4);
    EXPECT_EQ(track_start_posts[0].heading, -pi_f);
    EXPECT_EQ(track_start_posts[1].heading, -pi_f);  // three half turns wrap to exactly -pi
    EXPECT_EQ(track_start_posts[2].heading, pi_f);
    const std::string once = saved();
    EXPECT_NE(once.find("[0.000000 0.000000 0.000000] -3.14159274\n"), std::string::npos) << once;
    EXPECT_NE(once.find("[8.000000 0.000000 0.000000] 3.14159274\n"), std::string::npos) << once;
    EXPECT_NE(once.find("[12.000000 0.000000 0.000000] 0.500000\n"), std::string::npos) << once;
    read(once);
    EXPECT_EQ(track_start_posts[0].heading, -pi_f);
    EXPECT_EQ(track_start_posts[2].heading, pi_f);
    EXPECT_EQ(saved(), once);
}

// A gate that is not finite cannot be written so that it reads back, and leaving
// it out would move the gates the laps name: the save is refused whole.
TEST_F(TrackGates, SaveRefusesAGateThatIsNotFinite)
{
    read("startinggate:\n" + posts(1) + timing);
    const std::string good = saved();
    grow_array_at<track_checkpoint>(&track_checkpoint_list, 1)->radius = INFINITY;
    EXPECT_EQ(track_gates_save(), 0);
    EXPECT_EQ(read_file(dir / "xdg/Corvale/tr/timing_gates"), good);
    // A start post that is not finite is left out, with a line.
    grow_array_at<track_checkpoint>(&track_checkpoint_list, 1)->radius = 10;
    track_start_posts[0].x = NAN;
    EXPECT_EQ(saved().find("startinggate:\n[0.000000"), std::string::npos);
    EXPECT_STREQ(message_ring.lines[message_ring.write_index - 1], "Start post 0 is not finite and is not saved");
}

TEST_F(TrackGates, SaveReportsAFileThatCannotBeOpened)
{
    track_folder = nullptr;
    EXPECT_EQ(track_gates_save(), 0);
    EXPECT_STREQ(message_ring.lines[0], "Can't open 'timing_gates'\n");
}
