// The scene export of a small track loaded on a real driver (models compile
// display lists): two models, one used by three statues and declared once, a
// statue without a model, statue pictures in PNG and PPM files (a data path
// ending in tree.ppm, "@a.ppm" and "@.ppm": track files name pictures as data,
// so even the shortest name is long enough to be a PPM file),
// billboards with and without a picture that loaded. The file must equal the
// stored one, tests/editor/data/export_fixture.pov (CORVALE_UPDATE_GOLDEN=1
// rewrites it from this run).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/pov.h"
#include "resources/image.h"
#include "shell/level.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/glcontext.h"
#include "support/testutil.h"
#include "track/track.h"

namespace {

const char* const folder = "tracks/povmap";
const std::string golden = CORVALE_SOURCE_DIR "/tests/editor/data/export_fixture.pov";

// A square of two triangles, and a three-sided cone.
const char* const box_model =
    "TQ1\n16 0.5 0.1 0.2 0.3 4 2\n"
    "0 0 0  0 0 1  0 0\n1 0 0  0 0 1  1 0\n1 1 0  0 0 1  1 1\n0 1 0  0 0 1  0 1\n"
    "0 1 2  0 2 3\n";
const char* const cone_model =
    "TQ1\n16 0.5 0.4 0.4 0.4 4 3\n"
    "0 2 0  0 1 0  0.5 0\n-1 0 -1  -1 0 -1  0 1\n1 0 -1  1 0 -1  0.5 1\n0 0 1  0 0 1  1 1\n"
    "0 1 2  0 2 3  0 3 1\n";

std::string ppm(uint8_t r, uint8_t g, uint8_t b)
{
    std::string body;
    for (int i = 0; i < 16; i++) body += std::string{(char)r, (char)g, (char)b};
    return "P6\n4 4\n255\n" + body;
}

struct pov_world {
    testutil::temp_dir home;
    std::string track, cwd;
    bool open = false, loaded = false;

    void write(const std::string& name, const std::string& bytes) const { testutil::write_file(track + name, bytes); }

    bool start()
    {
        testutil::use_generated_data(home.path);
        track = home.path + "/Corvale/" + folder + "/";
        testutil::run_program({"mkdir", "-p", track});
        write("terrain.hf", "7 3.0 -4 12\n");  // no samples: every height is -4
        write("shadingx2.ppm", "P6\n257 257\n255\n" + std::string((size_t)257 * 257 * 3, '\x80'));
        write("tilemap", std::string((size_t)128 * 128, '\0'));
        write("texturelist", std::string(folder) + "/meadow.png\n");
        write("box.tq", box_model);
        write("cone.tq", cone_model);
        write("tree.ppm", ppm(20, 120, 20));
        write("statues", "[100 0 100] 0.5 @tracks/povmap/box.tq @tracks/povmap/crate.png null\n"
                         "[200 1 120] -1.25 @tracks/povmap/cone.tq @tracks/povmap/tree.ppm null\n"
                         "[150 0 300] 0 @tracks/povmap/box.tq @a.ppm null\n"
                         "[250 0 250] 0 null @tracks/povmap/crate.png null\n"
                         "[300 2 100] 1.5 @tracks/povmap/box.tq @.ppm null\n");
        write("billboards", "[410 0 320] 28 0.5 @tracks/povmap/pine.png\n"
                            "[430 3 300] 31 0.5 #c8ffc8#@tracks/povmap/3dfence.png\n"
                            "[50 0 60] 10 1 @tracks/povmap/missing.png\n");
        std::vector<uint8_t> rgb(64 * 64 * 3, 90);
        for (const char* name : {"meadow.png", "crate.png", "pine.png", "3dfence.png"})
            if (img_png_write_rgb((track + name).c_str(), rgb.data(), 64, 64) != 1) return false;
        // The short names lie in the home folder, beside the track folders.
        char here[4096];
        if (!getcwd(here, sizeof here)) return false;
        cwd = here;
        if (chdir(track.c_str()) != 0) return false;
        write("../../a.ppm", ppm(200, 10, 10));
        write("../../.ppm", ppm(10, 10, 200));

        open = testutil::gl_context_open(320, 240);
        if (!open) return false;
        window_state.size[0] = 320;
        window_state.size[1] = 240;
        startup_gl();
        editor_enabled = 1;
        track_folder = folder;
        loaded = level_load() == 1;
        return loaded;
    }
    ~pov_world()
    {
        if (loaded) level_unload();
        editor_enabled = 0;
        if (open) testutil::gl_context_close();
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) perror("chdir");
    }
};

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

}  // namespace

TEST(EditorPovGl, TheFixtureTrackExportsAsStored)
{
    pov_world world;
    ASSERT_TRUE(world.start());
    ASSERT_EQ(pov_export(), 1);
    const std::string pov = testutil::read_file(world.track + "track.pov");
    if (getenv("CORVALE_UPDATE_GOLDEN")) testutil::write_file(golden, pov);

    // What the stored file shows, spelled out.
    EXPECT_EQ(count_of(pov, "#declare _box = mesh2 {"), 1u);
    EXPECT_EQ(count_of(pov, "#declare _cone = mesh2 {"), 1u);
    EXPECT_LT(pov.find("#declare _cone"), pov.find("#declare statues = union {\n"));
    EXPECT_EQ(count_of(pov, "\tobject {\n\t\t_box\n"), 3u);
    EXPECT_EQ(count_of(pov, "\tobject {\n\t\t_cone\n"), 1u);
    EXPECT_NE(pov.find("image_map { png \"tracks/povmap/crate.png\"}"), std::string::npos);
    EXPECT_NE(pov.find("image_map { ppm \"tracks/povmap/tree.ppm\"}"), std::string::npos);
    EXPECT_NE(pov.find("image_map { ppm \"a.ppm\"}"), std::string::npos);
    EXPECT_NE(pov.find("image_map { ppm \".ppm\"}"), std::string::npos);
    EXPECT_NE(pov.find("object {\n\t_pine()\n\ttranslate <410.000000,"), std::string::npos);
    EXPECT_NE(pov.find("object {\n\t_3dfence()\n\ttranslate <430.000000,-1.000000,300.000000>\n}\n"), std::string::npos);
    EXPECT_EQ(pov.find("missing"), std::string::npos);
    EXPECT_NE(pov.find("\tscale <768.000000,16.000000,768.000000>\n\ttranslate <0,-4.000000,0>\n}\n"),
              std::string::npos);

    EXPECT_EQ(pov, testutil::read_file(golden)) << "the stored file differs: CORVALE_UPDATE_GOLDEN=1 rewrites it";
}
