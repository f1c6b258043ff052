// Whole track loads over a small track folder: what the load builds and in
// which order, the title, the particles' billboards, the track hash over the
// files it covers (the same for their gzip forms, changed by any byte), and an
// unload that leaves nothing behind, load after load.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "render/particle.h"
#include "resources/image.h"
#include "resources/rmd160.h"
#include "resources/util.h"
#include "shell/level.h"
#include "shell/settings.h"
#include "sim/object_grid.h"
#include "support/console_ring.h"
#include "support/glcontext.h"
#include "support/testutil.h"
#include "terrain/terrain.h"
#include "track/flaggers.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

constexpr int n = 7, N = 1 << n, S = 2 * N + 1;

// The home folder (searched first) holds the test's track folders; the shipped
// data supplies the pictures.
struct folders {
    testutil::temp_dir base;
    std::string home;
    folders()
    {
        testutil::use_generated_data(base.path);
        home = base.path + "/Corvale/";
    }
    void write(const std::string& name, const std::string& bytes) const
    {
        const std::string path = home + name;
        testutil::run_program({"mkdir", "-p", path.substr(0, path.rfind('/'))});
        testutil::write_file(path, bytes);
    }
    void write_gzip(const std::string& name, const std::string& bytes) const
    {
        const std::string path = home + name + ".gz";
        testutil::run_program({"mkdir", "-p", path.substr(0, path.rfind('/'))});
        gzFile f = gzopen(path.c_str(), "wb9");
        ASSERT_NE(f, nullptr);
        gzwrite(f, bytes.data(), (unsigned)bytes.size());
        gzclose(f);
    }
};

// The terrain files of a flat 128 x 128-tile track, 4 ft cells (1024 ft).
struct terrain_files {
    std::string hf = "7 4.0 0 10\n";  // no ':' marker and no "terrain.png": every height is 0
    std::string shading, texturelist = "colors/white.png\n", tilemap;
    terrain_files()
    {
        shading = "P6\n" + std::to_string(S) + " " + std::to_string(S) + "\n255\n" + std::string((size_t)S * S * 3, '\xff');
        tilemap = std::string((size_t)N * N, '\0');
        for (int i = 0; i < N * N; i += 7) tilemap[(size_t)i] = (char)(i % 3 == 0);
    }
};

const std::string flaggers_text =
    "[ 500 0 300 ] [ 520 0 300 ] 6 0.5 8 @colors/white.png @colors/white.png @colors/white.png @colors/white.png "
    "@colors/white.png\n[ 540 0 310 ] 6 0.5 @colors/white.png @colors/white.png @colors/white.png @colors/white.png\n"
    "[ 600 0 400 ] 6 0.5 0 -1 -1 -1 @colors/white.png @colors/white.png\n";

// Writes a whole track folder; `gzip_tilemap` stores the tile map compressed.
void write_track(const folders& f, const std::string& folder, const terrain_files& t, bool gzip_tilemap = false)
{
    f.write(folder + "/terrain.hf", t.hf);
    f.write(folder + "/shading.ppm", t.shading);
    f.write(folder + "/texturelist", t.texturelist);
    if (gzip_tilemap) f.write_gzip(folder + "/tilemap", t.tilemap);
    else f.write(folder + "/tilemap", t.tilemap);
    f.write(folder + "/lighting", "near_plane 0.5\nfar_plane 3000\n");
    f.write(folder + "/flaggers", flaggers_text);
    f.write(folder + "/cameras", "gate 0\naddcamera 300 10 300\naddcamera 700 12 700\n");
}

std::string hash_of_load(const char* folder)
{
    track_folder = folder;
    EXPECT_EQ(level_load(), 1) << folder;
    std::string h(reinterpret_cast<const char*>(track_hash), 20);
    level_unload();
    return h;
}

std::string digest_of(const std::string& bytes)
{
    rmd160_state s;
    rmd160_init(&s);
    rmd160_update(&s, bytes.data(), (uint32_t)bytes.size());
    rmd160_final(&s);
    return std::string(reinterpret_cast<const char*>(s.digest), 20);
}

void expect_unloaded()
{
    const grow_array* lists[] = {&track_billboard_order, &track_billboard_list, &track_statue_list,
                                 &track_flagger_list, &track_flare_list};
    for (const grow_array* list : lists) {
        EXPECT_EQ(list->count, 0);
        EXPECT_EQ(list->items, nullptr);
    }
    for (const grow_array& cell : object_grid) EXPECT_EQ(cell.items, nullptr);
    EXPECT_EQ(terrain_current->heights, nullptr);
}

TEST(TrackLoadGl, ALoadBuildsEverythingInOrderAndAnUnloadFreesIt)
{
    level_connect();
    folders f;
    terrain_files t;
    write_track(f, "tracks/flat", t);
    f.write("tracks/flat/map.png", testutil::read_file(std::string(CORVALE_BINARY_DIR) + "/data-members/colors/white.png"));
    ASSERT_TRUE(testutil::gl_context_open());

    static const char* names[] = {"Other Track", "Flat Field"};
    static const char* folder_names[] = {"tracks/other", "tracks/flat"};
    opt_track.names = names;
    opt_track.count = 2;
    track_folder_names = folder_names;

    for (int round = 0; round < 2; round++) {
        track_folder = "tracks/flat";
        ASSERT_EQ(level_load(), 1);
        EXPECT_STREQ(track_title, "Flat Field");
        EXPECT_FLOAT_EQ(track_light.near_plane, 0.5f);  // read before the terrain
        EXPECT_FLOAT_EQ(terrain_current->extent, 1024.0f);
        // 2000 particles, then the three flaggers; no billboards file.
        ASSERT_EQ(track_billboard_list.count, 2003);
        EXPECT_EQ(track_billboard_order.count, 2 * 2003);
        for (int k = 0; k < particle_count; k++) ASSERT_EQ(particle_nodes[k].billboard, k);
        EXPECT_EQ(track_start_flagger.billboard, 2000);
        EXPECT_EQ(track_lap_flagger.billboard, 2001);
        ASSERT_EQ(track_flagger_list.count, 1);
        EXPECT_EQ(grow_array_at<track_flagger>(&track_flagger_list, 0)->billboard, 2002);
        EXPECT_EQ(track_file_billboard_start, 2003);
        EXPECT_EQ(track_file_statue_start, 0);
        EXPECT_EQ(track_statue_list.count, 0);
        EXPECT_NE(track_map_texture, 0);
        ASSERT_EQ(track_camera_list.count, 2);  // read last, on the loaded ground
        EXPECT_EQ(track_gate_camera[0], 0);
        for (const grow_array& cell : object_grid) EXPECT_EQ(cell.count, 0);
        // Only the terrain files that exist enter the hash: no "terrain.png",
        // "tileinfo", "timing_gates", "statues" or shapes here.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(track_hash), 20),
                  digest_of(t.hf + t.texturelist + t.tilemap));

        level_unload();
        expect_unloaded();
        EXPECT_EQ(track_camera_list.count, 2);  // the cameras list belongs to the shell
    }
    grow_array_free(&track_camera_list);
    testutil::gl_context_close();
}

TEST(TrackLoadGl, TrackHashCoversTheTerrainFilesInEitherFormAndOnlyThem)
{
    level_connect();
    folders f;
    terrain_files t;
    write_track(f, "plain", t);
    write_track(f, "packed", t, true);
    // Differs only in files the hash leaves out.
    write_track(f, "dressed", t);
    f.write("dressed/lighting", "near_plane 0.3\nfog [ 1 1 1 ] 0.01\n");
    f.write("dressed/flaggers", "");
    f.write("dressed/cameras", "addcamera 1 1 1\n");
    f.write("dressed/billboards", "[ 1 0 1 ] 4 1 @colors/white.png\n");
    f.write("dressed/map.png", "not a picture");
    // One byte of the tile map changed.
    terrain_files changed = t;
    changed.tilemap[(size_t)N * N - 1] ^= 1;
    write_track(f, "changed", changed);
    // A terrain file that is not read by a flat terrain still enters the hash.
    write_track(f, "withinfo", t);
    f.write("withinfo/terrain.png", "x");
    ASSERT_TRUE(testutil::gl_context_open());

    const std::string plain = hash_of_load("plain");
    EXPECT_EQ(hash_of_load("packed"), plain);
    EXPECT_EQ(hash_of_load("dressed"), plain);
    EXPECT_NE(hash_of_load("changed"), plain);
    EXPECT_EQ(hash_of_load("withinfo"), digest_of(t.hf + "x" + t.texturelist + t.tilemap));
    grow_array_free(&track_camera_list);
    testutil::gl_context_close();
}

TEST(TrackLoadGl, AFolderOfOnlyTerrainFilesLoadsWithNothingElse)
{
    level_connect();
    folders f;
    terrain_files t;
    f.write("bare/terrain.hf", t.hf);
    f.write("bare/shading.ppm", t.shading);
    f.write("bare/texturelist", t.texturelist);
    f.write("bare/tilemap", t.tilemap);
    ASSERT_TRUE(testutil::gl_context_open());
    track_folder = "bare";
    ASSERT_EQ(level_load(), 1);
    EXPECT_EQ(track_billboard_list.count, 2000);  // the particles' alone
    EXPECT_EQ(track_statue_list.count, 0);
    EXPECT_EQ(track_flagger_list.count, 0);
    EXPECT_EQ(track_start_flagger.billboard, -1);
    EXPECT_EQ(track_lap_flagger.billboard, -1);
    EXPECT_EQ(track_camera_list.count, 0);
    EXPECT_EQ(track_gate_camera[0], -1);
    EXPECT_EQ(track_flare_list.count, 0);
    EXPECT_EQ(track_map_texture, 0);
    EXPECT_FLOAT_EQ(track_light.near_plane, 0.25f);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(track_hash), 20), digest_of(t.hf + t.texturelist + t.tilemap));
    level_unload();
    expect_unloaded();
    testutil::gl_context_close();
}

// Files that inflate to 1 GiB in a track folder: a hashed one ("statues")
// fails the load at its bound with a console line, a picture's side file is
// read to its own bound and the load goes on. Neither is read whole.
TEST(TrackLoadGl, FilesInflatingToAGigabyteAreReadToTheirBounds)
{
    level_connect();
    folders f;
    terrain_files t;
    const std::string gigabyte_unit(1 << 20, ' ');
    write_track(f, "hugestatues", t);
    ASSERT_TRUE(testutil::write_inflating_gzip(f.home + "hugestatues/statues.gz", gigabyte_unit, 1024));
    write_track(f, "hugeinfo", t);
    const uint8_t pixels[12] = {};
    ASSERT_TRUE(img_png_write_rgb((f.home + "hugeinfo/pic.png").c_str(), pixels, 2, 2));
    ASSERT_TRUE(testutil::write_inflating_gzip(f.home + "hugeinfo/pic.png.info.gz", gigabyte_unit, 1024));
    f.write("hugeinfo/billboards", "[ 1 0 1 ] 4 1 @hugeinfo/pic.png\n");
    write_track(f, "good", t);
    ASSERT_TRUE(testutil::gl_context_open());

    int from = message_ring.write_index;
    track_folder = "hugestatues";
    EXPECT_EQ(level_load(), 0);
    EXPECT_EQ(track_folder, nullptr);
    EXPECT_TRUE(testutil::console_has_since(
        from, "The track file '@hugestatues/statues' holds more than 16 MB; the track is not loaded"));
    expect_unloaded();
    level_unload();

    from = message_ring.write_index;
    track_folder = "hugeinfo";
    EXPECT_EQ(level_load(), 1);
    EXPECT_EQ(track_billboard_list.count, 2004);  // the particles', three flaggers' and the picture's
    EXPECT_TRUE(testutil::console_has_since(
        from, "Warning: '@hugeinfo/pic.png.info' is longer than 65536 bytes; the rest is ignored"));
    level_unload();
    expect_unloaded();

    EXPECT_EQ(hash_of_load("good"), hash_of_load("hugeinfo")) << "a side file is not hashed";
    grow_array_free(&track_camera_list);
    testutil::gl_context_close();
}

TEST(TrackLoadGl, AFailedTerrainLoadLeavesNothingAndTheNextLoadWorks)
{
    level_connect();
    folders f;
    terrain_files t;
    write_track(f, "good", t);
    terrain_files bad = t;
    bad.hf = "99 4.0 0 10\n";  // a size the program cannot hold
    write_track(f, "bad", bad);
    ASSERT_TRUE(testutil::gl_context_open());

    track_folder = "bad";
    EXPECT_EQ(level_load(), 0);
    EXPECT_EQ(track_folder, nullptr);
    EXPECT_EQ(track_title, nullptr);
    expect_unloaded();
    level_unload();  // as at shut-down: safe after a failure

    track_folder = "good";
    EXPECT_EQ(level_load(), 1);
    EXPECT_STREQ(track_title, "good");  // not in the Track choice: the folder name
    EXPECT_EQ(track_billboard_list.count, 2003);
    level_unload();
    expect_unloaded();
    grow_array_free(&track_camera_list);
    testutil::gl_context_close();
}

}  // namespace
