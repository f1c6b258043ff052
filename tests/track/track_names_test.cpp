// Names read from track files are data names: a picture, model or shape named
// by a real path (absolute or relative), or by a data path that leads out of
// the search folders, is refused as a bad entry and the rest of the file reads
// on. The file layer is watched: nothing opens outside the home and data
// folders, and a FIFO named by a billboard neither hangs nor loads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resources/util.h"
#include "resources/vfs.h"
#include "shell/console.h"
#include "shell/level.h"
#include "support/terrain_fixture.h"
#include "support/testutil.h"
#include "support/track_objects.h"
#include "terrain/files.h"
#include "terrain/terrain.h"
#include "terrain/tileinfo.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/track.h"

using testutil::write_file;

namespace {

std::vector<std::string> opened;
void watch(const char* path, const char*) { opened.push_back(path); }

class TrackNames : public ::testing::Test {
protected:
    testutil::temp_dir dir;
    std::string outside;  // a folder beside the search folders, holding a FIFO and a picture
    void SetUp() override
    {
        level_connect();
        setenv("KV_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
        testutil::make_terrain(7, 2.0f, [](int, int) { return 0.0f; });
        track_folder = "tr";
        outside = dir / "outside";
        write_file(outside + "/secret.png", "not a picture");
        ASSERT_EQ(mkfifo((outside + "/fifo").c_str(), 0600), 0);
        write_file(dir / "data/tr/keep.png", "a picture that does not decode");
        ASSERT_EQ(mkfifo((dir / "data/tr/fifo.png").c_str(), 0600), 0);
        opened.clear();
        vfs_open_watch = watch;
        // Should an open wait on a FIFO after all, the test ends here.
        alarm(10);
    }
    void TearDown() override
    {
        alarm(0);
        vfs_open_watch = nullptr;
        testutil::free_statues_and_billboards();
        terrain_free(terrain_current);
        // Every open stayed inside the home and data folders.
        const std::string home = dir / "xdg/Corvale/", data = dir / "data/";
        for (const std::string& path : opened)
            EXPECT_TRUE(path.compare(0, home.size(), home) == 0 || path.compare(0, data.size(), data) == 0) << path;
    }
    // The names that must be refused, as one file line each gives them.
    std::vector<std::string> bad_names()
    {
        return {outside + "/fifo", outside + "/secret.png", "../outside/secret.png", "/dev/tty", "/dev/stdin",
                "@../../outside/secret.png", "@tr/..\\..\\..\\outside/secret.png"};
    }
    vfs_file* open_track_file(const char* name, const std::string& text)
    {
        write_file(dir / ("data/tr/" + std::string(name)), text);
        return vfs_open((dir / ("data/tr/" + std::string(name))).c_str(), "rb");
    }
};

track_billboard* billboard(int i) { return grow_array_at<track_billboard>(&track_billboard_list, i); }

}  // namespace

TEST_F(TrackNames, BillboardsAndStatuesRefuseNamesThatAreNotDataNames)
{
    std::string billboards, statues;
    for (const std::string& name : bad_names()) {
        billboards += "[1 0 1] 4 1 " + name + "\n[1 0 1] 4 1 #ff0000#" + name + "\n";
        statues += "[1 0 1] 0 " + name + " null null\n[1 0 1] 0 @tr/a.tq " + name + " null\n" +
                   "[1 0 1] 0 null null " + name + "\n";
    }
    // The FIFO as a data name: it opens nothing and the load goes on.
    billboards += "[2 0 2] 4 1 @tr/fifo.png\n[3 0 3] 4 1 @tr/keep.png\n";
    statues += "[3 0 3] 0 @tr/kept.tq null @tr/kept.shp\n";
    write_file(dir / "data/tr/billboards", billboards);
    write_file(dir / "data/tr/statues", statues);
    track_billboards_read("@tr/billboards");
    track_statues_read("@tr/statues");
    ASSERT_EQ(track_billboard_list.count, 2);
    EXPECT_STREQ(billboard(0)->texture_name, "@tr/fifo.png");
    EXPECT_EQ(billboard(0)->texture, 0);
    EXPECT_STREQ(billboard(1)->texture_name, "@tr/keep.png");
    ASSERT_EQ(track_statue_list.count, 1);
    EXPECT_STREQ(grow_array_at<track_statue>(&track_statue_list, 0)->model_name, "@tr/kept.tq");
}

TEST_F(TrackNames, SkiesFlaresDecalsAndTileTexturesRefuseThem)
{
    std::string lighting;
    for (const std::string& name : bad_names())
        lighting += "sky_n " + name + "\nflare_element [0 0] [1 1 1] 1 " + name + "\n";
    write_file(dir / "data/tr/lighting", lighting + "flare_element [0 0] [1 1 1] 1 @tr/keep.png\nflare_point [1 2 3]\n");
    track_lighting_read("@tr/lighting");
    ASSERT_EQ(track_flare_list.count, 1);
    EXPECT_EQ(grow_array_at<track_flare>(&track_flare_list, 0)->element_count, 1);

    terrain* t = terrain_current;
    t->render_path = terrain_path_software;
    std::string decals, tileinfo;
    for (const std::string& name : bad_names()) {
        decals += "[1 1] 0 2 1 " + name + "\n";
        tileinfo += "texture " + name + "\nroost texture=" + name + "\naddtile\n";
    }
    vfs_file* f = open_track_file("decals", decals + "[4 4] 0 2 1 @tr/keep.png\n");
    ASSERT_NE(f, nullptr);
    terrain_read_decals(t, f);
    vfs_close(f);
    EXPECT_EQ(t->decals.count, 0);  // the one data name does not decode either

    const int before = message_ring.write_index;
    f = open_track_file("tileinfo", tileinfo);
    ASSERT_NE(f, nullptr);
    terrain_read_tileinfo(t, f);
    vfs_close(f);
    int warnings = 0;
    for (int i = before; i < message_ring.write_index; i++)
        warnings += strstr(message_ring.lines[i], "tileinfo warning: bad") != nullptr;
    EXPECT_EQ(warnings, 2 * (int)bad_names().size());
}
