// The scene export without models: the identifiers made from names, a track
// without statues or named billboard pictures, and a "track.pov" that cannot
// be created or written ("Pov failed!" and the old file kept).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "editor/input_fixture.h"
#include "editor/pov.h"
#include "resources/vfs.h"
#include "support/testutil.h"

using namespace input_fixture;

namespace {

// The track folder "t1"; file() is its "track.pov".
struct pov_home : track_home {
    explicit pov_home(const std::string& shared = "") : track_home(shared) {}
    std::string file() const { return track_home::file("t1", "track.pov"); }
};

const std::string ground =
    "#declare ground = height_field {\n\tpng \"terrain.png\"\n\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n"
    "\tscale <512.000000,6.500000,512.000000>\n\ttranslate <0,-2.000000,0>\n}\n";

terrain* start_ranged()
{
    terrain* t = start_tools();
    t->min_height = -2;
    t->max_height = 4.5f;
    return t;
}

}  // namespace

TEST(EditorPov, IdentifiersFromNames)
{
    testutil::temp_dir dir;
    const struct {
        const char* name;
        const char* identifier;
    } cases[] = {
        {"@objects/hay_bale.tq", "_hay_bale"},  // the slash becomes the underscore
        {"3dfence.png", "_3dfence"},
        {"fence.png", "fence"},
        {"@objects/3d.fence.png", "_3d_fence"},
        {"@a/b/c-d", "_c_d"},
        {"@plain", "plain"},
        {"9", "_9"},
        {"", ""},
        {".png", ""},
    };
    for (const auto& c : cases) {
        const std::string path = dir / "id";
        vfs_file* f = vfs_open(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        pov_identifier(f, c.name);
        vfs_close(f);
        EXPECT_EQ(testutil::read_file(path), c.identifier) << c.name;
    }
}

TEST(EditorPov, WithoutStatuesOrNamedPicturesOnlyTheEmptyBillboardsUnionAndTheGround)
{
    pov_home home;
    start_ranged();
    track_billboard_add(10, 0, 10, 5, 1, nullptr);  // no picture: left out
    EXPECT_EQ(type('p'), 1);
    EXPECT_STREQ(editor_state.status_text, "Pov!");
    EXPECT_EQ(testutil::read_file(home.file()), "#declare billboards = union {\n}\n" + ground);
    EXPECT_FALSE(testutil::file_exists(home.file() + ".new"));

    // A statue without a model gives an empty statues union and no mesh.
    track_statue_add(20, 0, 20, 0, nullptr, nullptr, nullptr);
    type('p');
    EXPECT_EQ(testutil::read_file(home.file()),
              "#declare statues = union {\n}\n#declare billboards = union {\n}\n" + ground);
    editor_free();
}

TEST(EditorPov, AFileThatCannotBeCreatedSaysSoAndKeepsTheOldOne)
{
    pov_home home;
    start_ranged();
    // Folders in the way, in the home folder and in the data folder (where
    // the file would go when the home folder cannot take it).
    const std::string data_file = home.base + "/data/t1/track.pov";
    mkdir((home.base + "/data/t1").c_str(), 0755);
    for (const char* suffix : {".new", ""}) {
        SCOPED_TRACE(suffix);
        testutil::run_program({"rm", "-rf", home.file(), home.file() + ".new", data_file, data_file + ".new"});
        mkdir((home.file() + suffix).c_str(), 0755);
        mkdir((data_file + suffix).c_str(), 0755);
        const size_t lines = console_lines().size();
        EXPECT_EQ(type('p'), 1);
        EXPECT_STREQ(editor_state.status_text, "Pov failed!");
        ASSERT_EQ(console_lines().size(), lines + 1);
        EXPECT_EQ(console_lines().back(), "Can't open 'track.pov'\n");
    }
    editor_free();
}

// The file is larger than the file size limit of a child: its writes fail.
TEST(EditorPov, AFileWhoseWritesFailKeepsTheOldOne)
{
    if (!testutil::in_child()) {
        pov_home home;
        testutil::write_file(home.file(), "old scene\n");
        testutil::child_result r =
            testutil::run_self("EditorPov.AFileWhoseWritesFailKeepsTheOldOne", {"POV_BASE=" + home.base});
        EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
        EXPECT_EQ(testutil::read_file(home.file()), "old scene\n");
        EXPECT_FALSE(testutil::file_exists(home.file() + ".new"));
        return;
    }
    pov_home home(getenv("POV_BASE"));
    start_ranged();
    ASSERT_TRUE(limit_file_size(100));
    const size_t lines = console_lines().size();
    type('p');
    EXPECT_STREQ(editor_state.status_text, "Pov failed!");
    ASSERT_EQ(console_lines().size(), lines + 1);
    EXPECT_EQ(console_lines().back(), "Can't open 'track.pov'\n");
    editor_free();
}
