// The default track as the generator ships it, with the real texture manager:
// its lighting, sky and flare, and a whole load with everything it was made
// with, the track hash over the covered files, and clean unloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "resources/image.h"
#include "resources/rmd160.h"
#include "resources/tex.h"
#include "resources/vfs.h"
#include "resources/util.h"
#include "shell/level.h"
#include "support/glcontext.h"
#include "support/terrain_fixture.h"
#include "support/testutil.h"
#include "terrain/terrain.h"
#include "sim/object_grid.h"
#include "tools/datagen/course.h"
#include "track/flaggers.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

// Holds neither the "@" nor a closing slash, because each use adds its own: data names put "@"
// before it and shipped() wants a bare path. track_folder is set to its c_str(), so the string has
// to outlive the loaded level.
const std::string folder = course_track_folder;

// Gives the 20 raw digest bytes, not hex text, so that the result compares directly with
// track_hash. The explicit length matters: a digest may hold zero bytes, at which a plain C string
// would end.
std::string digest_of(const std::string& bytes)
{
    rmd160_state s;
    rmd160_init(&s);
    rmd160_update(&s, bytes.data(), (uint32_t)bytes.size());
    rmd160_final(&s);
    return std::string(reinterpret_cast<const char*>(s.digest), 20);
}

// Shipped data in the data folder; the home folder (searched first) is empty.
struct shipped_data {
    testutil::temp_dir home;
    std::string home_folder;
    shipped_data()
    {
        testutil::use_generated_data(home.path);
        home_folder = home.path + "/Corvale/";
        // With -p, mkdir makes missing parents and accepts a folder that is already there.
        testutil::run_program({"mkdir", "-p", home_folder});
    }
};

// One RGB picture of the shipped data.
struct picture {
    uint8_t* px = nullptr;
    int w = 0, h = 0;
    explicit picture(const char* path)
    {
        // gtest's ASSERT macros return from the function and so don't work in a constructor. A
        // failure is recorded here and px stays null, which the caller must check before at();
        // free() in the destructor accepts null.
        vfs_file* f = vfs_open(path, "rb");
        EXPECT_NE(f, nullptr) << path;
        if (f) {
            EXPECT_EQ(img_read_rgb_by_magic(f, &px, &w, &h), 1) << path;
            vfs_close(f);
        }
    }
    ~picture() { free(px); }
    // Rows lie one after another from the top, three bytes a pixel, with no range check. At width
    // 512, pixel (3, 2) starts at byte (2 * 512 + 3) * 3 = 3081.
    const uint8_t* at(int x, int y) const { return px + ((size_t)y * w + x) * 3; }
};

TEST(DefaultTrackGl, LightingGivesTheSkyBoxFogAndASunFlare)
{
    level_connect();
    shipped_data data;
    ASSERT_TRUE(testutil::gl_context_open());
    track_lighting_read(("@" + folder + "/lighting").c_str());
    for (int i = 0; i < track_sky_count; i++) {
        EXPECT_NE(track_sky_textures[i], 0) << i;
        // Comparing with the earlier faces covers every pair once and catches one texture standing
        // in for two faces.
        for (int k = 0; k < i; k++) EXPECT_NE(track_sky_textures[i], track_sky_textures[k]);
    }
    EXPECT_GT(track_fog_density, 0.0f);
    const float* sun = track_light.sun_vector;
    EXPECT_NEAR(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2], 1.0f, 1e-5f);
    EXPECT_GT(sun[1], 0.3f);  // well above the horizon
    ASSERT_EQ(track_flare_list.count, 1);
    const track_flare* flare = grow_array_at<track_flare>(&track_flare_list, 0);
    EXPECT_EQ(flare->kind, 1);
    EXPECT_EQ(flare->element_count, 4);
    for (int e = 0; e < flare->element_count; e++) EXPECT_NE(flare->element_texture[e], 0) << e;

    // The sun stands in the north face where the sun vector meets it, white
    // enough for the flares' visibility test; the zenith is blue.
    ASSERT_LT(sun[2], -std::fabs(sun[0]));  // the sun is in the north
    picture north("@sky-n.ppm");
    ASSERT_NE(north.px, nullptr);
    // Dividing by -z carries the sun's ray to the plane z = -1, where the face spans -1 to 1 both
    // ways. The assertion above makes the divisor positive and keeps a between -1 and 1. A sun at
    // (0.3, 0.5, -0.8) gives a = 0.375 and b = 0.625.
    const float a = sun[0] / -sun[2], b = sun[1] / -sun[2];
    // Moves -1..1 to 0..1 and then to pixels; b is flipped because rows count downwards. With a =
    // 0.375, b = 0.625 and a 256 pixel face, this is column 176, row 48.
    const int sx = (int)((a + 1) / 2 * (float)north.w), sy = (int)((1 - b) / 2 * (float)north.h);
    for (int k = 0; k < 3; k++) EXPECT_GE(north.at(sx, sy)[k], 224) << k;
    // Level sight (b = 0) falls on row h / 2, so this pixel is just above the horizon.
    const uint8_t* horizon = north.at(north.w / 2, north.h / 2 - 2);
    picture up("@sky-u.ppm");
    ASSERT_NE(up.px, nullptr);
    const uint8_t* zenith = up.at(up.w / 2, up.h / 2);
    // The bytes are promoted to int, so adding 60 can't wrap at 255.
    EXPECT_GT(zenith[2], zenith[0] + 60);
    EXPECT_LT(zenith[0], horizon[0]);  // darker, bluer overhead than at the horizon
    // No level was loaded here, so no level_unload() follows and the test frees the flare list
    // itself.
    grow_array_free(&track_flare_list);
    testutil::gl_context_close();
}

// The shipped file of the default track, as the generator wrote it.
std::string shipped(const std::string& name)
{
    return testutil::read_file(std::string(CORVALE_BINARY_DIR) + "/data-members/" + name);
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Dropping empty lines lets the vector's size serve as a record count, and section() depends
    // on it: it calls back() on each line, which is undefined for an empty string.
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

int count_starting(const std::vector<std::string>& lines, const std::string& prefix)
{
    int n = 0;
    // rfind() with position 0 can match at the start of the line and nowhere else, so a prefix
    // further along isn't counted. The comparison adds 0 or 1.
    for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
    return n;
}

// The lines of a "timing_gates" section (after its "name:" line, up to the next).
std::vector<std::string> section(const std::vector<std::string>& lines, const std::string& name)
{
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& line : lines) {
        // Any line ending in a colon switches the copying on or off, so a section also ends at a
        // keyword that wasn't asked for. An absent section gives an empty vector.
        if (line.back() == ':') in = line == name + ":";
        else if (in) out.push_back(line);
    }
    return out;
}

TEST(DefaultTrackGl, LoadsWholeWithWhatItWasGeneratedWithAndUnloadsClean)
{
    level_connect();
    shipped_data data;
    ASSERT_TRUE(testutil::gl_context_open());
    const std::string dir = folder + "/";

    // What the generator made.
    const int n = std::atoi(shipped(dir + "terrain.hf").c_str()), N = 1 << n;
    const std::vector<std::string> gates = lines_of(shipped(dir + "timing_gates"));
    const int posts = (int)section(gates, "startinggate").size();
    const int checkpoints = (int)section(gates, "checkpoints").size();
    // at(0) throws if the section is empty, where [0] would read out of bounds. The line "0 1 2"
    // then counts as three entries.
    std::istringstream lap_line(section(gates, "firstlap").at(0));
    int lap_entries = 0;
    for (int v; lap_line >> v;) lap_entries++;
    const std::vector<std::string> statues = lines_of(shipped(dir + "statues"));
    const int billboards = (int)lines_of(shipped(dir + "billboards")).size();
    const std::vector<std::string> flaggers = lines_of(shipped(dir + "flaggers"));
    int gate_flaggers = 0;
    // The start and lap-board flaggers share this file, so the gate flaggers are told apart by
    // their idle picture's name.
    for (const std::string& line : flaggers) gate_flaggers += line.find("flagger-gate-idle") != std::string::npos;
    const int cameras = count_starting(lines_of(shipped(dir + "cameras")), "addcamera");
    const int tile_types = count_starting(lines_of(shipped(dir + "tileinfo")), "texture ");
    // With zero counts the comparisons after the load could pass on empty data and prove nothing.
    ASSERT_GT(posts, 0);
    ASSERT_GT(checkpoints, 0);
    ASSERT_GT((int)statues.size(), 0);
    ASSERT_GT(gate_flaggers, 0);
    ASSERT_GT(cameras, 0);

    // The hash covers the terrain files, the gates, the statues and each
    // distinct statue shape in order of first use (the start posts' first).
    std::string stream = shipped(dir + "terrain.hf") + shipped(dir + "terrain.png") + shipped(dir + "texturelist") +
                         shipped(dir + "tilemap") + shipped(dir + "tileinfo") + shipped(dir + "timing_gates") +
                         shipped(dir + "statues");
    std::vector<std::string> shapes = {"@startgate.shp"};
    for (const std::string& line : statues) {
        // The shape is the last field of a statue line. The linear search below keeps the order of
        // first use, which a sorted set would lose: shapes a, b, a add just a and b, in that
        // order, after the start gate's.
        const std::string shape = line.substr(line.rfind(' ') + 1);
        if (std::find(shapes.begin(), shapes.end(), shape) == shapes.end()) shapes.push_back(shape);
    }
    for (const std::string& shape : shapes) stream += shipped(shape.substr(1));

    std::string first_hash;
    // The second round loads on top of what the first unload left, so leftovers would show up as
    // wrong counts or a different hash.
    for (int round = 0; round < 2; round++) {
        track_folder = folder.c_str();
        ASSERT_EQ(level_load(), 1);
        const terrain* t = terrain_current;
        // terrain.hf begins with n, the size as a power of two: n = 8 means N = 256 and 513
        // samples a side.
        EXPECT_EQ(t->samples, 2 * N + 1);
        EXPECT_EQ(t->size_log2, n);
        EXPECT_EQ(t->tile_count, tile_types);
        EXPECT_EQ(track_checkpoint_list.count, checkpoints);
        EXPECT_EQ(track_first_lap_length, lap_entries);
        EXPECT_EQ(track_lap_length, lap_entries);
        EXPECT_EQ(track_start_post_count, posts);
        // The posts' statues come first in the list, so the index of the first one from the file
        // equals the number of posts.
        EXPECT_EQ(track_statue_list.count, posts + (int)statues.size());
        EXPECT_EQ(track_file_statue_start, posts);
        // Billboards are numbered in the order they are added: 2000 for the particles, the start
        // and lap-board flaggers at 2000 and 2001, the gate flaggers, then the file's own. With 6
        // gate flaggers the file's begin at 2008.
        EXPECT_EQ(track_billboard_list.count, 2000 + 2 + gate_flaggers + billboards);
        EXPECT_EQ(track_file_billboard_start, 2000 + 2 + gate_flaggers);
        EXPECT_EQ(track_flagger_list.count, gate_flaggers);
        EXPECT_EQ(track_camera_list.count, cameras);
        EXPECT_NE(track_map_texture, 0);
        EXPECT_EQ(track_flare_list.count, 1);

        // Every flagger has its pictures, and each gate flagger stands near the
        // gate it watches.
        EXPECT_EQ(track_start_flagger.billboard, 2000);
        for (int tex : track_start_flagger.textures) EXPECT_NE(tex, 0);
        EXPECT_EQ(track_lap_flagger.billboard, 2001);
        for (int tex : track_lap_flagger.textures) EXPECT_NE(tex, 0);
        for (int i = 0; i < track_flagger_list.count; i++) {
            const track_flagger* f = grow_array_at<track_flagger>(&track_flagger_list, i);
            EXPECT_NE(f->idle_texture, 0);
            EXPECT_NE(f->active_texture, f->idle_texture);
            // An unused checkpoint is -1, which must not reach the array lookup below, so this
            // check ends the test.
            ASSERT_GE(f->checkpoints[0], 0);
            const track_checkpoint* c = grow_array_at<track_checkpoint>(&track_checkpoint_list, f->checkpoints[0]);
            const track_billboard* b = grow_array_at<track_billboard>(&track_billboard_list, f->billboard);
            EXPECT_LT(std::hypot(b->x - c->centre[0], b->z - c->centre[2]), 80.0f) << i;
        }
        // The statues with shapes are in the object grid.
        int listed = 0;
        for (const grow_array& cell : object_grid) listed += cell.count;
        // A lower bound, since a statue listed in several cells is counted once for each.
        EXPECT_GE(listed, track_statue_list.count);

        const std::string hash(reinterpret_cast<const char*>(track_hash), 20);
        EXPECT_EQ(hash, digest_of(stream));
        if (round == 0) first_hash = hash;
        EXPECT_EQ(hash, first_hash);

        level_unload();
        EXPECT_EQ(track_billboard_list.items, nullptr);
        EXPECT_EQ(track_statue_list.items, nullptr);
        EXPECT_EQ(track_checkpoint_list.count, 0);
        // terrain_current still points to a terrain after the unload; what has gone is its
        // heights.
        EXPECT_EQ(terrain_current->heights, nullptr);
    }
    grow_array_free(&track_camera_list);
    testutil::gl_context_close();
}

TEST(DefaultTrackGl, AStartFlaggerCutShortKeepsThePicturesReadBeforeTheCut)
{
    level_connect();
    shipped_data data;
    ASSERT_TRUE(testutil::gl_context_open());
    // The home folder is searched first, so "@flaggers" finds this file. It breaks off after three
    // of the start flagger's five pictures.
    testutil::write_file(data.home_folder + "flaggers",
                         "[ 1 0 1 ] [ 2 0 2 ] 6 0.5 8 @" + folder + "/flagger-start0.png @" + folder +
                             "/flagger-start1.png @" + folder + "/flagger-start2.png\n");
    track_flaggers_read("@flaggers");
    // No level is loaded and no particle billboards come first, so the numbering starts at 0 and
    // not 2000.
    EXPECT_EQ(track_start_flagger.billboard, 0);
    const int* t = track_start_flagger.textures;
    EXPECT_NE(t[0], 0);
    EXPECT_NE(t[1], 0);
    EXPECT_NE(t[2], 0);
    EXPECT_EQ(t[3], 0);
    EXPECT_EQ(t[4], 0);
    EXPECT_EQ(track_lap_flagger.billboard, -1);
    EXPECT_EQ(track_flagger_list.count, 0);
    testutil::gl_context_close();
}

}  // namespace
