// Start-up pieces that need no window: the track and demo scans over fixture
// file lists, the Track entry chosen by folder, the Video Mode entries, the
// working-set request and the quit signals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/window.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testutil.h"

namespace {

// Gives "Suite.Name", which a test hands to run_self so that the child process runs that same
// test. Call it only while a test is running: gtest has no current test info otherwise.
std::string current_test()
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// A home folder (under a fake XDG_DATA_HOME) holding the given files, and an
// empty data folder; the file layer reads "desc" files from the home folder.
struct home_tree {
    // The folders live as long as the home_tree, so a test keeps it in scope for as long as it
    // scans.
    testutil::temp_dir base, data;
    explicit home_tree(const std::vector<std::pair<std::string, std::string>>& files)
    {
        // Creates each parent folder in turn, as write_file gets the full path. The search starts
        // past the base folder: for "b/desc" it makes "Corvale", then "Corvale/b". mkdir failing
        // on a folder an earlier entry made is ignored.
        for (const auto& f : files) {
            std::string path = base.path + "/Corvale/" + f.first;
            for (size_t slash = path.find('/', base.path.size() + 1); slash != std::string::npos;
                 slash = path.find('/', slash + 1))
                mkdir(path.substr(0, slash).c_str(), 0755);
            testutil::write_file(path, f.second);
        }
        setenv("XDG_DATA_HOME", base.path.c_str(), 1);
        setenv("KV_HOME", data.path.c_str(), 1);
    }
};

// Joins the two parallel arrays, folder names and titles, as "folder=title", so one comparison
// checks the order and that both arrays were sorted together.
std::vector<std::string> track_list()
{
    std::vector<std::string> out;
    for (int i = 0; i < opt_track.count; i++) out.push_back(std::string(track_folder_names[i]) + "=" + opt_track.names[i]);
    return out;
}

TEST(TrackScan, FoldersTitlesAndOrder)
{
    // The titles cover the ways a first line can end: "\r\n", "\n", the end of the file and an
    // embedded NUL. The explicit length 7 keeps the bytes after the NUL in the file, yet the title
    // must be "Mid".
    home_tree home({{"b/desc", "Zebra Hill\r\nsecond line"},
                    {"c/desc", "\nnot the first line"},
                    {"d/desc", "alpha\n"},
                    {"e/desc", "Echo"},
                    {"f/desc", std::string("Mid\0dle", 7)},
                    {"g/desc", "BETA"}});
    const char* files[] = {"b/terrain.hf",
                           "a/terrain.hf.gz",        // no desc: the folder name
                           "c/terrain.hf.scram",     // empty first line: an empty title
                           "tracks/d/terrain.hf",    // the folder is everything before the last "/"
                           "d/terrain.hf.gz.scram",
                           "e/terrain.hf",
                           "e/terrain.hf.gz",        // plain and compressed: one entry each
                           "f/terrain.hf",
                           "g/terrain.hf",
                           "terrain.hf",             // shorter than "/terrain.hf"
                           "x/terrain.hfz",
                           "x/terrain.png",
                           "x/terrain.hf.bz2",
                           "b/desc",
                           nullptr};
    // Nine entries: a, b, c, d, f, g and tracks/d once each, and e twice.
    EXPECT_EQ(startup_scan_tracks(files), 9);
    // Sorted by title without regard to case, the empty title first. "tracks/d" has no "desc" of
    // its own and doesn't borrow the one in "d", so its folder name is its title and sorts between
    // "Mid" and "Zebra Hill".
    const std::vector<std::string> expected = {"c=",          "a=a",     "d=alpha", "g=BETA",     "e=Echo",
                                               "e=Echo",      "f=Mid",   "tracks/d=tracks/d", "b=Zebra Hill"};
    EXPECT_EQ(track_list(), expected);
    EXPECT_EQ(opt_track.index, 0);
}

// A "desc" comes with a downloaded track and is read at every start-up: its
// first line is read only as far as a display name goes, however long it is
// (a 1 GiB line in a 1 MB "desc.gz" was read whole, for seconds, into GBs).
TEST(TrackScan, ADisplayNameStopsAtItsLength)
{
    // The short title is exactly 255 characters and must survive whole, which pins the limit from
    // below. The empty terrain file is there to create the "long" folder, because gzopen makes no
    // folders.
    home_tree home({{"short/desc", std::string(255, 's') + "\n"}, {"long/terrain.hf", ""}});
    const std::string path = home.base.path + "/Corvale/long/desc.gz";
    gzFile gz = gzopen(path.c_str(), "wb1");
    ASSERT_NE(gz, nullptr);
    // 1024 blocks of 1 MiB make a single line of 1 GiB with no newline. One repeated letter at the
    // fastest level keeps the file small and quick to write.
    const std::string block(1 << 20, 'L');
    for (int i = 0; i < 1024; i++) ASSERT_EQ(gzwrite(gz, block.data(), (unsigned)block.size()), (int)block.size());
    gzclose(gz);
    const char* files[] = {"long/terrain.hf", "short/terrain.hf", nullptr};
    ASSERT_EQ(startup_scan_tracks(files), 2);
    EXPECT_EQ(track_list(), (std::vector<std::string>{"long=" + std::string(255, 'L'), "short=" + std::string(255, 's')}));
}

// Scans the same three tracks in opposite orders; the second scan replaces the first one's list.
TEST(TrackScan, SortIgnoresTheFileListOrder)
{
    home_tree home({{"p/desc", "mud"}, {"q/desc", "Dust"}, {"r/desc", "clay"}});
    const char* forward[] = {"p/terrain.hf", "q/terrain.hf", "r/terrain.hf", nullptr};
    const char* backward[] = {"r/terrain.hf", "q/terrain.hf", "p/terrain.hf", nullptr};
    startup_scan_tracks(forward);
    const std::vector<std::string> first = track_list();
    startup_scan_tracks(backward);
    EXPECT_EQ(track_list(), first);
    // By plain byte order "Dust" would come first, since 'D' is 68 and 'c' is 99; ignoring case
    // puts "clay" ahead.
    EXPECT_EQ(first, (std::vector<std::string>{"r=clay", "q=Dust", "p=mud"}));
}

TEST(TrackScan, EachFolderSelectsItsOwnEntryWhenTitlesAgree)
{
    home_tree home({{"one/desc", "Same Track"}, {"two/desc", "Same Track"}, {"zz/desc", "Other"}});
    const char* files[] = {"zz/terrain.hf", "one/terrain.hf", "two/terrain.hf", nullptr};
    ASSERT_EQ(startup_scan_tracks(files), 3);
    for (const char* folder : {"one", "two", "zz"}) {
        // An index no entry can have, so a call that selects nothing fails the next check instead
        // of passing on the previous folder's choice.
        opt_track.index = -5;
        startup_select_track_entry(folder);
        ASSERT_GE(opt_track.index, 0);
        EXPECT_STREQ(track_folder_names[opt_track.index], folder);
    }
    opt_track.index = 1;
    startup_select_track_entry("missing");
    EXPECT_EQ(opt_track.index, 1) << "no match leaves the choice unchanged";
    startup_select_track_entry(nullptr);
    EXPECT_EQ(opt_track.index, 1);
}

TEST(TrackScan, NoTrackIsReported)
{
    // The parent runs this test again in a child to capture its stderr. The comparison is with the
    // whole of stderr, so the message must come once, from the list without a track, and the list
    // with one must print nothing. Failed checks in the child show up in its exit status.
    if (!testutil::in_child()) {
        const testutil::child_result r = testutil::run_self(current_test(), {});
        EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "No tracks found\n");
        return;
    }
    home_tree home({});
    const char* files[] = {"demos/a.kvdemo", "x/terrain.png", nullptr};
    const char* tracks[] = {"t/terrain.hf", nullptr};
    EXPECT_EQ(startup_scan_file_lists(tracks), 0);
    EXPECT_EQ(startup_scan_file_lists(files), 1);
    EXPECT_EQ(opt_track.count, 0);
}

// A demo needs the exact "demos/" prefix and a ".kvdemo" ending. Its display name runs from the
// last "/" to that ending, so "a.b" keeps its dot and "demos/.kvdemo" has an empty name. The
// entries stay in file list order, unsorted.
TEST(DemoScan, NamesAndDisplayNames)
{
    const char* files[] = {"demos/a.b.kvdemo", "demos/x",          "demos/race.kvdemo", "other/y.kvdemo",
                           "demos/sub/z.kvdemo", "demos/.kvdemo",  "demos.kvdemo",      "Demos/u.kvdemo",
                           "demos/v.kvdemo.gz", nullptr};
    startup_scan_demos(files);
    ASSERT_EQ(demo_list.count, 4);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"demos/a.b.kvdemo", "a.b"}, {"demos/race.kvdemo", "race"}, {"demos/sub/z.kvdemo", "z"}, {"demos/.kvdemo", ""}};
    for (int i = 0; i < demo_list.count; i++) {
        EXPECT_EQ(demo_list.paths[i], expected[i].first);
        EXPECT_EQ(demo_list.names[i], expected[i].second);
    }
    EXPECT_EQ(demo_list.page, 0);
}

TEST(VideoModes, EntriesFromTheFirstModesDepth)
{
    const vorl_display_mode modes[] = {{1024, 768, 32}, {800, 600, 16}, {640, 480, 32}, {1600, 1200, 24},
                                       {320, 240, 32}, {0, 0, 0}};
    // The first mode is 32 bits deep, so the 16 and 24 bit modes are dropped. Two fixed entries
    // and three remaining modes make five; the zero mode ends the list.
    build_video_modes_from(modes);
    ASSERT_EQ(opt_video_mode.count, 5);
    const char* names[] = {"Default Fullscreen", "Windowed", "1024x768", "640x480", "320x240"};
    const video_mode_size sizes[] = {{0, 0}, {0, 0}, {1024, 768}, {640, 480}, {320, 240}};
    for (int i = 0; i < 5; i++) {
        EXPECT_STREQ(opt_video_mode.names[i], names[i]);
        EXPECT_EQ(video_mode_sizes[i].width, sizes[i].width);
        EXPECT_EQ(video_mode_sizes[i].height, sizes[i].height);
    }

    // With no modes the two fixed entries remain, and the five of the previous call are gone.
    const vorl_display_mode none[] = {{0, 0, 0}};
    build_video_modes_from(none);
    ASSERT_EQ(opt_video_mode.count, 2);
    EXPECT_STREQ(opt_video_mode.names[1], "Windowed");

    // Here the first mode sets the depth to 24, so a 24 bit mode is kept. Its name needs 11
    // characters and must not be cut.
    const vorl_display_mode wide[] = {{16384, 16384, 24}, {0, 0, 0}};
    build_video_modes_from(wide);
    EXPECT_STREQ(opt_video_mode.names[2], "16384x16384");
}

TEST(WorkingSet, RangeByPhysicalMemory)
{
    testutil::temp_dir dir;
    const std::string log = dir / "log.txt";
    setenv("VORL_LOGFILE", log.c_str(), 1);
    constexpr uint64_t mib = 1024 * 1024;
    // Below 64 MB nothing is requested. 512 MB gives 480 MB for both ends, 32 MB under the total.
    // 4096 MB gives 1024 MB to 2016 MB.
    set_working_set(32 * mib);
    set_working_set(512 * mib);
    set_working_set(4096 * mib);
    const std::string text = testutil::read_file(log);
    const char* expected[] = {"] Working set left alone - less than 64 MB physical memory\n",
                              "] Working set range 503316480 - 503316480 not requested: Linux has no "
                              "working-set request\n",
                              "] Working set range 1073741824 - 2113929216 not requested: Linux has no "
                              "working-set request\n"};
    // Searching on from just past the last match requires the three messages in call order. Each
    // expected text starts at "]", so what the log writes before it is not compared.
    size_t at = 0;
    for (const char* line : expected) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "in:\n" << text;
        at = found + 1;
    }
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
    EXPECT_GT(startup_physical_memory_bytes(), 64 * mib);
}

TEST(QuitSignals, FirstSetsTheFlagSecondEndsTheProgram)
{
    // The second signal ends the process, so each signal gets a child of its own. The status is
    // 128 plus the signal number: 143 for SIGTERM, 130 for SIGINT.
    for (int sig : {SIGTERM, SIGINT}) {
        if (!testutil::in_child()) {
            const testutil::child_result r =
                testutil::run_self(current_test(), {"QUIT_SIGNAL=" + std::to_string(sig)});
            EXPECT_EQ(r.exit_status, 128 + sig) << r.out << r.err;
            EXPECT_NE(r.out.find("flag set"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("still running"), std::string::npos) << r.out;
            continue;
        }
        const int own = atoi(getenv("QUIT_SIGNAL"));
        // The child runs the same loop over both signals and acts just on the one its parent
        // named.
        if (own != sig) continue;
        startup_install_quit_signals();
        raise(sig);
        if (quit_requested) printf("flag set\n");
        // Output to a pipe is buffered, so the line is flushed before the second signal can end
        // the process and lose it.
        fflush(stdout);
        raise(sig);
        // Reached only if the second signal did not end the process; the parent checks that this
        // text is absent.
        printf("still running\n");
        fflush(stdout);
    }
}

}  // namespace
