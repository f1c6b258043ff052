// Loading and unloading a track without a terrain that loads: refused folder
// names, what a failed load leaves behind, and the track hash's file digests.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/rmd160.h"
#include "resources/util.h"
#include "shell/level.h"
#include "sim/object_grid.h"
#include "support/console_ring.h"
#include "support/testutil.h"
#include "track/flaggers.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/shape.h"
#include "track/track.h"

namespace {

// The data folder of this test process (search folders are fixed at first use).
const testutil::temp_dir& data_folder()
{
    static testutil::temp_dir dir;
    static bool set = [] {
        setenv("KV_HOME", dir.path.c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
        return true;
    }();
    (void)set;
    return dir;
}

void write_data(const std::string& name, const std::string& bytes)
{
    std::string path = data_folder() / name;
    std::string folder = path.substr(0, path.rfind('/'));
    testutil::run_program({"mkdir", "-p", folder});
    testutil::write_file(path, bytes);
}

void write_gzip(const std::string& name, const std::string& bytes)
{
    gzFile f = gzopen((data_folder() / name).c_str(), "wb9");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(gzwrite(f, bytes.data(), (unsigned)bytes.size()), (int)bytes.size());
    ASSERT_EQ(gzclose(f), Z_OK);
}

std::string digest_of(const std::string& bytes)
{
    rmd160_state s;
    rmd160_init(&s);
    rmd160_update(&s, bytes.data(), (uint32_t)bytes.size());
    rmd160_final(&s);
    return std::string(reinterpret_cast<const char*>(s.digest), 20);
}

std::string file_digest(const char* path)
{
    rmd160_state s;
    rmd160_init(&s);
    track_hash_file(&s, path);
    rmd160_final(&s);
    return std::string(reinterpret_cast<const char*>(s.digest), 20);
}

// Every list of the loaded track is empty and holds no storage.
void expect_nothing_held()
{
    const grow_array* lists[] = {&track_billboard_order, &track_billboard_list, &track_statue_list,
                                 &track_flagger_list, &track_flare_list};
    for (const grow_array* list : lists) {
        EXPECT_EQ(list->count, 0);
        EXPECT_EQ(list->items, nullptr);
    }
    for (const grow_array& cell : object_grid) EXPECT_EQ(cell.items, nullptr);
}

TEST(TrackLoad, FolderNamesThatLeaveTheDataFoldersAreRefused)
{
    level_connect();
    // Outside the data folder, a lighting file that must never be read.
    write_data("outside/lighting", "near_plane 0.5\n");
    write_data("data/x", "");
    for (const char* folder : {"../outside", "data/../../outside", "data\\..\\..\\outside", "..", ""}) {
        track_folder = folder;
        EXPECT_EQ(level_load(), 0) << folder;
        EXPECT_EQ(track_folder, nullptr);
        EXPECT_EQ(track_title, nullptr);
        EXPECT_FLOAT_EQ(track_light.near_plane, 0.25f) << folder;
        expect_nothing_held();
    }
    track_folder = nullptr;
    EXPECT_EQ(level_load(), 0);
    level_unload();
}

TEST(TrackLoad, AFailedLoadHoldsNothingSoUnloadAndTheNextLoadAreSafe)
{
    level_connect();
    // Everything but a terrain: the lighting (with a flare) is read before the
    // terrain fails.
    write_data("broken/lighting", "flare_element [ 1 1 ] [ 1 1 1 ] 1 @x.png\nflare_point [ 1 2 3 ]\nnear_plane 0.5\n");
    write_data("broken/flaggers", "[ 1 2 3 ] [ 4 5 6 ] 7 0.5 2.5  s0 s1 s2 s3 s4\n");
    write_data("broken/cameras", "addcamera 1 2 3\n");
    for (int round = 0; round < 2; round++) {
        track_folder = "broken";
        EXPECT_EQ(level_load(), 0);
        EXPECT_EQ(track_folder, nullptr);
        EXPECT_EQ(track_title, nullptr);
        EXPECT_FLOAT_EQ(track_light.near_plane, 0.5f);  // the lighting was read
        expect_nothing_held();
        EXPECT_EQ(track_camera_list.count, 0);
        level_unload();
        expect_nothing_held();
    }
}

TEST(TrackHash, FileDigestIsTheSameForPlainAndGzipAndFollowsEveryByte)
{
    level_connect();
    std::string bytes;
    for (int i = 0; i < 5000; i++) bytes += (char)(i * 7 % 251);  // several 1024-byte reads
    write_data("plain/statues", bytes);
    write_data("packed/x", "");
    write_gzip("packed/statues.gz", bytes);
    EXPECT_EQ(file_digest("@plain/statues"), digest_of(bytes));
    EXPECT_EQ(file_digest("@packed/statues"), digest_of(bytes));
    EXPECT_EQ(file_digest("@plain/missing"), digest_of(""));

    for (size_t at : {(size_t)0, (size_t)1023, (size_t)1024, bytes.size() - 1}) {
        std::string changed = bytes;
        changed[at] = (char)(changed[at] ^ 1);
        write_data("plain/statues", changed);
        EXPECT_NE(file_digest("@plain/statues"), digest_of(bytes)) << at;
    }
}

// A hashed file holding more than its bound fails the hash with a console line
// as soon as the bound is passed, so a gzip file inflating to 1 GiB costs a
// bound's worth of reading, not a gigabyte.
TEST(TrackHash, AFileBeyondTheBoundFailsAtTheBound)
{
    level_connect();
    write_data("bound/statues", std::string(1000, 's'));
    rmd160_state s;
    rmd160_init(&s);
    EXPECT_EQ(track_hash_file(&s, "@bound/statues", 1000), 1);
    EXPECT_EQ(track_hash_file(&s, "@bound/missing", 0), 1);
    rmd160_final(&s);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.digest), 20), digest_of(std::string(1000, 's')));
    rmd160_init(&s);
    EXPECT_EQ(track_hash_file(&s, "@bound/statues", 999), 0);

    write_data("huge/x", "");
    ASSERT_TRUE(testutil::write_inflating_gzip(data_folder() / "huge/statues.gz", std::string(1 << 20, ' '), 1024));
    const int before = message_ring.write_index;
    rmd160_init(&s);
    EXPECT_EQ(track_hash_file(&s, "@huge/statues"), 0);
    EXPECT_NE(message_ring.write_index, before);
    EXPECT_EQ(testutil::console_last_line().rfind("The track file '@huge/statues' holds more than 16 MB", 0), 0u)
        << testutil::console_last_line();
}

TEST(TrackHash, StatueShapesEnterOncePerDistinctNameInOrderOfFirstUse)
{
    level_connect();
    write_data("a.shp", "shape a");
    write_data("b.shp", "shape b");
    static char a[] = "@a.shp", b[] = "@b.shp", missing[] = "@missing.shp";
    static shape shapes[3] = {};
    shapes[0].name = b;
    shapes[1].name = a;
    shapes[2].name = missing;
    const int order[] = {0, -1, 1, 0, 2, 2, 1};  // shape per statue, -1 none
    for (int k : order) {
        track_statue s;
        memset(&s, 0, sizeof s);
        s.collision_shape = k >= 0 ? &shapes[k] : nullptr;
        grow_array_append(&track_statue_list, &s);
    }
    rmd160_state state;
    rmd160_init(&state);
    track_hash_statue_shapes(&state);
    rmd160_final(&state);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(state.digest), 20), digest_of("shape bshape a"));
    grow_array_free(&track_statue_list);
}

}  // namespace
