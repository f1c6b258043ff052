// Saving the edited track with "s" and the Save button: every file written
// and "Saved!"; a writer that fails makes it "Save failed!" while the others
// still save; writes that fail (a child whose file size is limited) keep every
// old file byte for byte; a locked track writes nothing.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/input_fixture.h"
#include "shell/level.h"
#include "support/testutil.h"
#include "track/gates.h"

using namespace input_fixture;

namespace {

// The files a save writes into the track folder.
const std::vector<std::string> saved_files = {"billboards", "statues", "timing_gates", "edinfo", "terrain.hf",
                                              "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap"};

// The track folder "t1"; file(name) is one of its files.
struct save_home : track_home {
    explicit save_home(const std::string& shared = "") : track_home(shared) {}
    std::string file(const std::string& name) const { return track_home::file("t1", name); }
};

// The editor on the fixture terrain with the track's objects read from the
// folder: a start post, two gates, billboards and statues.
terrain* start_with_objects(const save_home& home)
{
    testutil::write_file(home.file("timing_gates"), "startinggate:\n[10 0 10] 0.5\ncheckpoints:\n"
                                                    "20 [100 0 100] [1 0 0]\n12 [200 0 300] [0 0 1]\n"
                                                    "firstlap:\n0 1\nnormallap:\n0 100001\n");
    testutil::write_file(home.file("billboards"), "[100 0 120] 20 0.5 @tree.png\n");
    testutil::write_file(home.file("statues"), "[150 0 150] 1.000000 null null null\n");
    terrain* t = start_tools();
    track_gates_read("@t1/timing_gates");
    track_file_statue_start = track_statue_list.count;
    track_file_billboard_start = track_billboard_list.count;
    track_billboards_read("@t1/billboards");
    track_statues_read("@t1/statues");
    resolve_menu_keys();
    lay_out_panel();
    mouse_on_map();
    return t;
}

void stop()
{
    editor_free();
    track_gates_free();
    track_billboard_list.count = track_statue_list.count = 0;
}

}  // namespace

TEST(EditorSave, SKeyAndSaveButtonWriteEveryFileAndSaySaved)
{
    level_connect();
    save_home home;
    start_with_objects(home);
    cursor_at(200, 200);
    gradient_new();
    EXPECT_EQ(type('s'), 1);
    EXPECT_STREQ(editor_state.status_text, "Saved!");
    for (const std::string& f : saved_files) {
        EXPECT_TRUE(testutil::file_exists(home.file(f))) << f;
        EXPECT_FALSE(testutil::file_exists(home.file(f + ".new"))) << f;
    }
    EXPECT_EQ(testutil::read_file(home.file("statues")), "[150.000000 0.000000 150.000000] 1.000000 null null null\n");
    EXPECT_EQ(testutil::read_file(home.file("edinfo")).rfind("add_gradient 200.000000 200.000000 250.000000", 0), 0u);

    // The button, after the billboard moved.
    grow_array_at<track_billboard>(&track_billboard_list, track_file_billboard_start)->x = 111;
    editor_state.status_text = "OK";
    mouse_on(editor_save_button.rect);
    EXPECT_EQ(press_mouse(), 0);
    release_mouse();
    EXPECT_STREQ(editor_state.status_text, "Saved!");
    EXPECT_EQ(testutil::read_file(home.file("billboards")), "[111.000000 0.000000 120.000000] 20.000000 0.500000 @tree.png\n");
    stop();
}

TEST(EditorSave, OneWriterThatFailsMakesItSaveFailedWhileTheOthersSave)
{
    level_connect();
    save_home home;
    start_with_objects(home);
    const std::string old_gates = testutil::read_file(home.file("timing_gates"));
    grow_array_at<track_checkpoint>(&track_checkpoint_list, 1)->radius = NAN;
    grow_array_at<track_statue>(&track_statue_list, track_file_statue_start)->x = 160;
    const size_t lines = console_lines().size();
    type('s');
    EXPECT_STREQ(editor_state.status_text, "Save failed!");
    ASSERT_EQ(console_lines().size(), lines + 1);
    EXPECT_NE(console_lines().back().find("'timing_gates'"), std::string::npos) << console_lines().back();
    EXPECT_EQ(testutil::read_file(home.file("timing_gates")), old_gates);
    EXPECT_EQ(testutil::read_file(home.file("statues")).rfind("[160.000000", 0), 0u);
    EXPECT_TRUE(testutil::file_exists(home.file("terrain.hf")));
    stop();
}

TEST(EditorSave, ALockedTrackWritesNothing)
{
    level_connect();
    save_home home;
    terrain* t = start_with_objects(home);
    const std::string before = testutil::read_file(home.file("billboards"));
    t->edit_lock = 1;
    type('s');
    EXPECT_STREQ(editor_state.status_text, "Track locked");
    mouse_on(editor_save_button.rect);
    press_mouse();
    release_mouse();
    EXPECT_STREQ(editor_state.status_text, "Track locked");
    EXPECT_EQ(testutil::read_file(home.file("billboards")), before);
    for (const char* f : {"edinfo", "terrain.hf", "shading.ppm", "tilemap"})
        EXPECT_FALSE(testutil::file_exists(home.file(f))) << f;
    stop();
}

// Every new file is larger than the file size limit of a child: each writer's
// writes fail, and each old file must stay as it was, with no temporary left.
TEST(EditorSave, WritesThatFailKeepEveryOldFile)
{
    level_connect();
    if (!testutil::in_child()) {
        save_home home;
        for (const std::string& f : saved_files)
            if (f != "timing_gates" && f != "billboards" && f != "statues") testutil::write_file(home.file(f), "old " + f + "\n");
        testutil::child_result r =
            testutil::run_self("EditorSave.WritesThatFailKeepEveryOldFile", {"SAVE_BASE=" + home.base});
        EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
        EXPECT_NE(testutil::read_file(home.file("timing_gates")).find("normallap:"), std::string::npos);
        EXPECT_EQ(testutil::read_file(home.file("billboards")), "[100 0 120] 20 0.5 @tree.png\n");
        EXPECT_EQ(testutil::read_file(home.file("statues")), "[150 0 150] 1.000000 null null null\n");
        for (const std::string& f : saved_files) {
            if (f != "timing_gates" && f != "billboards" && f != "statues")
                EXPECT_EQ(testutil::read_file(home.file(f)), "old " + f + "\n");
            EXPECT_FALSE(testutil::file_exists(home.file(f + ".new"))) << f;
        }
        return;
    }
    save_home home(getenv("SAVE_BASE"));
    start_with_objects(home);
    // About 10 KiB in each file: more than one buffer of the file layer.
    for (int k = 0; k < 200; k++) {
        track_billboard_add((float)k, 0, 7, 20, 0.5f, "tree.png");
        track_statue_add((float)k, 0, 9, 0.5f, nullptr, nullptr, nullptr);
        const track_checkpoint c = {{(float)k, 0, 5}, {1, 0, 0}, 10, 0};
        grow_array_append(&track_checkpoint_list, &c);
    }
    cursor_at(200, 200);
    gradient_new();
    lengthen_profile(300);
    ASSERT_TRUE(limit_file_size(1000));
    const size_t before = console_lines().size();
    type('s');
    EXPECT_STREQ(editor_state.status_text, "Save failed!");
    std::string said;
    for (size_t i = before; i < console_lines().size(); i++) said += console_lines()[i];
    for (const char* f : {"'billboards'", "'timing_gates'", "'statues'", "'edinfo'", "Can't write '"})
        EXPECT_NE(said.find(f), std::string::npos) << f << " in " << said;
    stop();
}
