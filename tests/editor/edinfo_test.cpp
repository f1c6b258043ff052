// The track's "edinfo": the gradients read at editor start (malformed lines
// skipped), saved back byte for byte, the default track's gradient, and a save
// whose writes fail keeping the old file.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "editor/editor_fixture.h"
#include "support/testutil.h"

using namespace editor_fixture;

static const std::string example =
    "add_gradient 100.000000 200.000000 160.000000 200.000000\n"
    "add_point 0 0.000000 0.000000\n"
    "add_point 1 20.000000 0.000000\n"
    "add_point 1 30.000000 6.000000\n"
    "add_point 0 40.000000 0.000000\n"
    "add_point 0 60.000000 0.000000\n";

// The track folders "t1" and "t2"; file(t) is t's "edinfo".
struct edinfo_home : track_home {
    explicit edinfo_home(const std::string& shared = "") : track_home(shared, {"t1", "t2"}) {}
    std::string file(const char* track) const { return track_home::file(track, "edinfo"); }
};

// The gradients as lines "x0 z0 x1 z1 : kind distance height, ..." and the selection.
static std::string gradients_read()
{
    std::string out;
    char text[200];
    for (int i = 0; i < editor_state.gradients.count; i++) {
        gradient* g = grow_array_at<gradient>(&editor_state.gradients, i);
        EXPECT_EQ(g->points.count, g->kinds.count);
        snprintf(text, sizeof text, "%g %g %g %g :", g->x0, g->z0, g->x1, g->z1);
        out += text;
        for (int j = 0; j < g->points.count; j++) {
            const gradient_point* p = grow_array_at<gradient_point>(&g->points, j);
            snprintf(text, sizeof text, " %d %g %g", *grow_array_at<uint8_t>(&g->kinds, j), p->distance, p->height);
            out += text;
        }
        out += "\n";
    }
    snprintf(text, sizeof text, "selected %d", editor_state.selected_gradient);
    return out + text;
}

TEST(Edinfo, TheExampleReadsAndSavesByteForByte)
{
    edinfo_home home;
    testutil::write_file(home.file("t1"), example);
    track_folder = "t1";
    start();
    EXPECT_EQ(gradients_read(), "100 200 160 200 : 0 0 0 1 20 0 1 30 6 0 40 0 0 60 0\nselected 0");
    EXPECT_STREQ(editor_state.status_text, "OK");
    track_folder = "t2";
    EXPECT_EQ(edinfo_save(), 1);
    EXPECT_EQ(testutil::read_file(home.file("t2")), example);
    EXPECT_FALSE(testutil::file_exists(home.file("t2") + ".new"));
    editor_free();
}

TEST(Edinfo, ReadingRules)
{
    edinfo_home home;
    track_folder = "t1";
    const struct {
        const char* file;
        const char* gradients;
    } cases[] = {
        {"add_point 0 1 2\nadd_gradient 1 2 3 4\nadd_point 0 5 6\n", "1 2 3 4 : 0 5 6\nselected 0"},
        // Three numbers: skipped, and its points go to the gradient before it.
        {"add_gradient 1 2 3 4\nadd_gradient 5 6 7\nadd_point 1 8 9\n", "1 2 3 4 : 1 8 9\nselected 0"},
        {"add_gradient 1 2 3 4 and more\nadd_point 0 1 1 extra\n", "1 2 3 4 : 0 1 1\nselected 0"},
        {"add_gradient 1 2 3 4\n   \tadd_point 0 1 1\nadd_pointx 0 2 2\nadd_point0 3 3 3\n",
         "1 2 3 4 : 0 1 1\nselected 0"},
        {"add_gradient\t1 2 3 4\nadd_point 2 1 1\nadd_point -1 2 2\nadd_point 1 3 3\n",
         "1 2 3 4 : 0 1 1 0 2 2 1 3 3\nselected 0"},
        {"add_gradient 1 2 3 4\nadd_gradient 5 6 7 8\nadd_point 0 1 1", "1 2 3 4 :\n5 6 7 8 : 0 1 1\nselected 1"},
        // Numbers that are not finite fail as lines that do not scan.
        {"add_gradient 1 2 3 4\nadd_gradient 1e99999 2 3 4\nadd_point 0 1 1e99999\nadd_point 0 nan 1\n"
         "add_point 0 -inf 1\nadd_point 0 2 2\n",
         "1 2 3 4 : 0 2 2\nselected 0"},
        {"add_gradient\nadd_gradient 1 2 3 x\nadd_point 0 1\nhello 1 2 3 4\n\n", "selected -1"},
        {"", "selected -1"},
    };
    for (const auto& c : cases) {
        testutil::write_file(home.file("t1"), c.file);
        start();
        EXPECT_EQ(gradients_read(), c.gradients) << c.file;
        editor_free();
    }
    // No file: no gradients.
    remove(home.file("t1").c_str());
    start();
    EXPECT_EQ(gradients_read(), "selected -1");
    editor_free();
}

TEST(Edinfo, KindTwoIsReadAndSavedAsAStraightSegment)
{
    edinfo_home home;
    testutil::write_file(home.file("t1"), "add_gradient 1 2 3 4\nadd_point 2 0 0\nadd_point 1 10 2.5\n");
    track_folder = "t1";
    start();
    EXPECT_EQ(edinfo_save(), 1);
    EXPECT_EQ(testutil::read_file(home.file("t1")),
              "add_gradient 1.000000 2.000000 3.000000 4.000000\n"
              "add_point 0 0.000000 0.000000\n"
              "add_point 1 10.000000 2.500000\n");
    editor_free();
}

TEST(Edinfo, TheDefaultTrackHoldsTheHumpGradient)
{
    testutil::temp_dir home;
    setenv("KV_HOME", CORVALE_BINARY_DIR "/data", 1);
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    track_folder = "ridevazava";
    start();
    EXPECT_EQ(gradients_read(), "100 200 160 200 : 0 0 0 1 20 0 1 30 6 0 40 0 0 60 0\nselected 0");
    editor_free();
}

TEST(Edinfo, ASaveThatCannotCreateTheFileSaysSoAndReturns0)
{
    edinfo_home home;
    // A track "folder" that is a plain file in every search folder.
    testutil::write_file(home.base + "/Corvale/t3", "");
    testutil::write_file(home.base + "/data/t3", "");
    track_folder = "t3";
    start();
    gradient_new();
    const size_t before = console_lines().size();
    EXPECT_EQ(edinfo_save(), 0);
    ASSERT_EQ(console_lines().size(), before + 1);
    EXPECT_EQ(console_lines().back().rfind("Can't open 'edinfo'", 0), 0u) << console_lines().back();
    track_folder = nullptr;
    EXPECT_EQ(edinfo_save(), 0);
    editor_free();
}

// The new file is larger than the file size limit of a child: its writes
// fail, and the old file must stay as it was.
TEST(Edinfo, ASaveWhoseWritesFailKeepsTheOldFile)
{
    const std::string old_file = example + "add_gradient 1 2 3 4\n";
    if (!testutil::in_child()) {
        edinfo_home home;
        testutil::write_file(home.file("t1"), old_file);
        testutil::child_result r =
            testutil::run_self("Edinfo.ASaveWhoseWritesFailKeepsTheOldFile", {"EDINFO_BASE=" + home.base});
        EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
        EXPECT_EQ(testutil::read_file(home.file("t1")), old_file);
        EXPECT_FALSE(testutil::file_exists(home.file("t1") + ".new"));
        return;
    }
    edinfo_home home(getenv("EDINFO_BASE"));
    track_folder = "t1";
    start();
    ASSERT_EQ(editor_state.gradients.count, 2);
    lengthen_profile(300);
    ASSERT_TRUE(limit_file_size(1000));
    const size_t before = console_lines().size();
    EXPECT_EQ(edinfo_save(), 0);
    ASSERT_EQ(console_lines().size(), before + 1);
    EXPECT_EQ(console_lines().back().rfind("Can't open 'edinfo'", 0), 0u) << console_lines().back();
    editor_free();
}
