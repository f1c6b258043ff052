// Billboards and statues without GL: tints, heights, the files read and written
// back as they were (names of things that did not load included), and what the
// savers leave out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/util.h"
#include "shell/console.h"
#include "shell/level.h"
#include "support/terrain_fixture.h"
#include "support/testutil.h"
#include "support/track_objects.h"
#include "terrain/terrain.h"
#include "track/objects.h"
#include "track/shape.h"
#include "track/track.h"

using testutil::read_file;
using testutil::write_file;
using namespace std::string_literals;

namespace {

class TrackObjects : public ::testing::Test {
protected:
    testutil::temp_dir dir;
    void SetUp() override
    {
        level_connect();
        setenv("KV_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
        // A slope rising 0.5 ft per foot along x (cell 2 ft).
        testutil::make_terrain(7, 2.0f, [](int i, int) { return (float)i; });
        track_folder = "tr";
    }
    void TearDown() override
    {
        testutil::free_statues_and_billboards();
        terrain_free(terrain_current);
    }
    std::string home_file(const char* name) { return read_file(dir / ("xdg/Corvale/tr/" + std::string(name))); }
    void put_data(const char* name, const std::string& text) { write_file(dir / ("data/tr/" + std::string(name)), text); }
    int messages_with(const char* text)
    {
        int n = 0;
        for (int i = 0; i < message_ring.write_index; i++)
            if (strstr(message_ring.lines[i], text)) n++;
        return n;
    }
};

track_billboard* billboard(int i) { return grow_array_at<track_billboard>(&track_billboard_list, i); }
track_statue* statue(int i) { return grow_array_at<track_statue>(&track_statue_list, i); }

}  // namespace

TEST_F(TrackObjects, BillboardTintPrefix)
{
    struct {
        const char* given;
        const char* name;
        uint8_t colour[4];
    } cases[] = {
        {"#ff8000#flag.png", "flag.png", {255, 128, 0, 255}},
        {"#ff80zz#flag.png", "#ff80zz#flag.png", {255, 255, 255, 255}},  // not six hex digits
        {"#FFFFFF#tree.png", "tree.png", {255, 255, 255, 255}},
        {"#000000#", "", {0, 0, 0, 255}},                                // a tint with an empty name
        {"#0000ff#x", "x", {0, 0, 255, 255}},
        {"tree.png", "tree.png", {255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        int i = track_billboard_add(0, 0, 0, 1, 1, c.given);
        EXPECT_STREQ(billboard(i)->texture_name, c.name) << c.given;
        EXPECT_EQ(memcmp(billboard(i)->colour, c.colour, 4), 0) << c.given;
        EXPECT_EQ(billboard(i)->texture, 0);  // nothing of that name exists
    }
}

TEST_F(TrackObjects, BillboardStandsOnTheGroundAndKeepsTwoOrderSlots)
{
    EXPECT_EQ(track_billboard_add(10, 1.5f, 7, 4, 0.5f, nullptr), 0);
    EXPECT_EQ(track_billboard_add(3, 0, 3, 4, 0.5f, "a.png"), 1);
    const track_billboard* b = billboard(0);
    EXPECT_FLOAT_EQ(b->y, 5.0f + 1.5f);
    EXPECT_EQ(b->height_offset, 1.5f);
    EXPECT_EQ(b->texture, 0);
    EXPECT_EQ(b->texture_name, nullptr);
    EXPECT_EQ(track_billboard_order.count, 4);
}

TEST_F(TrackObjects, BillboardsFileReadsAndSavesBackTheSameBytes)
{
    // Two billboards before the file's (particles, flaggers) never reach the file,
    // nor does one added later without a texture name.
    track_billboard_add(0, 0, 0, 1, 1, nullptr);
    track_billboard_add(1, 0, 1, 1, 1, "@flagger.png");
    track_file_billboard_start = track_billboard_list.count;
    const std::string file =
        "[1.500000 0.000000 -2.250000] 12.000000 0.750000 @trees/pine.png\n"
        "[100.000000 2.000000 30.125000] 6.000000 1.000000 #ff8000#@flag.png\n"
        "[-4.000000 -1.000000 0.000000] 3.000000 2.000000 @crowd.png\n";
    put_data("billboards", file + "not a record\n[1 2 3] 4 5 after.png\n");
    track_billboards_read("@tr/billboards");
    EXPECT_EQ(track_billboard_list.count, 5);  // the first record that fails ends the file
    EXPECT_STREQ(billboard(2)->texture_name, "@trees/pine.png");  // the texture is missing, the name stays
    EXPECT_EQ(billboard(3)->colour[1], 128);
    track_billboard_add(5, 0, 5, 1, 1, nullptr);
    // "#ffffff#" is white, written without a prefix.
    track_billboard_add(2, 0, 2, 1, 1, "#ffffff#@white.png");

    ASSERT_EQ(track_billboards_save(), 1);
    const std::string saved = home_file("billboards");
    EXPECT_EQ(saved, file + "[2.000000 0.000000 2.000000] 1.000000 1.000000 @white.png\n");
    // Read back and saved again: the same bytes.
    put_data("billboards", saved);
    grow_array_free(&track_billboard_list);
    track_file_billboard_start = 0;
    track_billboards_read("@tr/billboards");
    ASSERT_EQ(track_billboards_save(), 1);
    EXPECT_EQ(home_file("billboards"), saved);
}

TEST_F(TrackObjects, StatueHeadingFaceCameraAndOrientation)
{
    int upright = track_statue_add(20, 0.5f, 20, 0.0f, nullptr, nullptr, nullptr);
    int facing = track_statue_add(20, 0, 20, 4.0f, nullptr, nullptr, nullptr);
    const track_statue* s = statue(upright);
    EXPECT_FLOAT_EQ(s->y, 10.0f + 0.5f);
    EXPECT_EQ(s->face_camera_distance, 0.0f);
    EXPECT_EQ(s->collision_tick, 0);
    // On the slope the up axis (second column) leans back against the rise.
    const float up[3] = {s->orientation[1], s->orientation[4], s->orientation[7]};
    EXPECT_NEAR(up[0], -0.5f / std::sqrt(1.25f), 1e-5f);
    EXPECT_NEAR(up[1], 1.0f / std::sqrt(1.25f), 1e-5f);
    EXPECT_NEAR(up[2], 0.0f, 1e-6f);
    const track_statue* f = statue(facing);
    EXPECT_FLOAT_EQ(f->face_camera_distance, 16.0f);
    for (int i = 0; i < 9; i++) EXPECT_EQ(f->orientation[i], i % 4 == 0 ? 1.0f : 0.0f) << i;

    // Re-seating follows the ground after it changed.
    track_statue* moved = statue(upright);
    moved->x = 40;
    track_statue_reseat(moved);
    EXPECT_FLOAT_EQ(moved->y, 20.5f);
}

TEST_F(TrackObjects, StatueWithoutModelHasNoTexturesAndMissingShapeWarns)
{
    write_file(dir / "data/post.shp", "1 0 1 0 0.5 0.8 5000 500\n");
    int a = track_statue_add(0, 0, 0, 0, nullptr, "@rock.png", "@post.shp");
    int b = track_statue_add(0, 0, 0, 0, "@nomodel.tq", "@rock.png", "@gone.shp");
    EXPECT_EQ(statue(a)->model, nullptr);
    EXPECT_EQ(statue(a)->texture, 0);
    EXPECT_EQ(statue(a)->normal_map, 0);
    ASSERT_NE(statue(a)->collision_shape, nullptr);
    EXPECT_NE(statue(a)->collision_shape, shape_load("@post.shp"));  // its own instance
    EXPECT_EQ(statue(b)->collision_shape, nullptr);
    EXPECT_EQ(messages_with("Warning: missing shape file @gone.shp"), 1);
    EXPECT_EQ(messages_with("Warning: Can't load @nomodel.tq"), 1);
    EXPECT_EQ(messages_with("Warning"), 2);
}

TEST_F(TrackObjects, StatuesFileReadsAndSavesBackTheSameBytes)
{
    track_statue_add(0, 0, 0, 0, "@startgate.tq", "@startgate.ppm", "@startgate.shp");  // a start post
    track_file_statue_start = track_statue_list.count;
    write_file(dir / "data/bale.shp", "1 0 1 0 1 0.8 5000 500\n");
    // Names of things that do not load are written back as given; "null" stays none.
    const std::string file =
        "[10.000000 0.000000 20.000000] 1.570796 @bale.tq @bale.png @bale.shp\n"
        "[-5.500000 0.250000 3.000000] 4.000000 null @sign.png null\n"
        "[0.125000 -1.000000 0.000000] -2.000000 @rock.tq null null\n";
    put_data("statues", file + "[1 2 3] 4 too few\n");
    track_statues_read("@tr/statues");
    ASSERT_EQ(track_statue_list.count, 4);
    EXPECT_EQ(statue(2)->model, nullptr);
    EXPECT_EQ(statue(2)->model_name, nullptr);
    EXPECT_STREQ(statue(2)->texture_name, "@sign.png");
    EXPECT_EQ(statue(3)->texture_name, nullptr);
    EXPECT_NE(statue(1)->collision_shape, nullptr);

    ASSERT_EQ(track_statues_save(), 1);
    const std::string saved = home_file("statues");
    EXPECT_EQ(saved, file);
    put_data("statues", saved);
    for (int i = 0; i < track_statue_list.count; i++) free(statue(i)->collision_shape);
    grow_array_free(&track_statue_list);
    track_file_statue_start = 0;
    track_statues_read("@tr/statues");
    ASSERT_EQ(track_statues_save(), 1);
    EXPECT_EQ(home_file("statues"), saved);
}

// Entries a save could not write back as themselves are skipped when read (and
// the rest of the file still reads), and never saved: a number that read as
// infinite would be written as "inf", which no reader takes, and a name without
// a printable byte (a zero byte first) as nothing, shifting the fields after it.
TEST_F(TrackObjects, EntriesThatCannotBeWrittenBackAreSkipped)
{
    put_data("billboards", "[1 2 3] 4 1e39 @a.png\n"
                           "[1e39 2 3] 4 1 @b.png\n"
                           "[1 2 3] 4 1 \0\n"
                           "[1 2 3] 4 1 #ffffff#\n"
                           "[1 2 3] 4 1 #ff0000#\x01\x02\n"
                           "[5 6 7] 8 1 @kept.png\n"s);
    track_billboards_read("@tr/billboards");
    ASSERT_EQ(track_billboard_list.count, 1);
    EXPECT_STREQ(billboard(0)->texture_name, "@kept.png");
    put_data("statues", "[1 2 3] 1e39 @a.tq null null\n"
                        "[1 2 3] 0 \0 null null\n"
                        "[1 2 3] 0 @a.tq \x7f null\n"
                        "[5 6 7] 0.5 @kept.tq null null\n"s);
    track_statues_read("@tr/statues");
    ASSERT_EQ(track_statue_list.count, 1);
    EXPECT_STREQ(statue(0)->model_name, "@kept.tq");

    // Added by the program rather than read: left out of the save with a line.
    track_billboard_add(1, 0, 1, INFINITY, 1, "@inf.png");
    track_billboard_add(1, 0, 1, 1, 1, "#ffffff#");
    track_statue_add(NAN, 0, 0, 0, "@nan.tq", nullptr, nullptr);
    ASSERT_EQ(track_billboards_save(), 1);
    ASSERT_EQ(track_statues_save(), 1);
    EXPECT_EQ(home_file("billboards"), "[5.000000 6.000000 7.000000] 8.000000 1.000000 @kept.png\n");
    EXPECT_EQ(home_file("statues"), "[5.000000 6.000000 7.000000] 0.500000 @kept.tq null null\n");
    EXPECT_EQ(messages_with("cannot be written back and is not saved"), 3);
}

// A white billboard whose texture name itself begins like a tint keeps a
// white tint in front of it when saved. Such a name is no data name, so a
// track file that gives one has that entry refused.
TEST_F(TrackObjects, WhiteTintStaysBeforeANameThatLooksLikeOne)
{
    track_billboard_add(1, 2, 3, 4, 1, "#ffffff##ff0000#@tree.png");
    ASSERT_EQ(track_billboard_list.count, 1);
    EXPECT_STREQ(billboard(0)->texture_name, "#ff0000#@tree.png");
    ASSERT_EQ(track_billboards_save(), 1);
    const std::string saved = home_file("billboards");
    EXPECT_EQ(saved, "[1.000000 2.000000 3.000000] 4.000000 1.000000 #ffffff##ff0000#@tree.png\n");
    write_file(dir / "xdg/Corvale/tr/billboards", saved + "[1 2 3] 4 1 #ff0000#@tree.png\n");
    grow_array_free(&track_billboard_list);
    track_billboards_read("@tr/billboards");
    ASSERT_EQ(track_billboard_list.count, 1);
    EXPECT_STREQ(billboard(0)->texture_name, "@tree.png");
}

TEST_F(TrackObjects, SaversReportAFileThatCannotBeOpened)
{
    track_folder = nullptr;
    EXPECT_EQ(track_billboards_save(), 0);
    EXPECT_EQ(track_statues_save(), 0);
    EXPECT_STREQ(message_ring.lines[0], "Can't open 'billboards'\n");
    EXPECT_STREQ(message_ring.lines[1], "Can't open 'statues'\n");
    // Folders where the file should be, in the home and the data folder.
    track_folder = "blocked";
    testutil::write_file(dir / "xdg/Corvale/blocked/statues/x", "");
    testutil::write_file(dir / "data/blocked/statues/x", "");
    EXPECT_EQ(track_statues_save(), 0);
    EXPECT_STREQ(message_ring.lines[2], "Can't open 'statues'\n");
}

TEST_F(TrackObjects, WithoutTerrainObjectsStandOnLevelGround)
{
    // The same statue on flat ground and with no terrain at all.
    testutil::make_terrain(7, 2.0f, [](int, int) { return 0.0f; });
    const int on_ground = track_statue_add(10, 1, 10, 0.7f, nullptr, nullptr, nullptr);
    terrain_free(terrain_current);
    const int without = track_statue_add(10, 1, 10, 0.7f, nullptr, nullptr, nullptr);
    EXPECT_EQ(statue(without)->y, 1.0f);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(statue(without)->orientation[i], statue(on_ground)->orientation[i], 1e-6f) << i;
    EXPECT_EQ(billboard(track_billboard_add(3, 2, 3, 1, 1, nullptr))->y, 2.0f);
}
