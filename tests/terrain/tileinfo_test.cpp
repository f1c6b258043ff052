// Tile information: the "tileinfo" grammar, its warnings and defaults, the
// "texturelist" reader and the corner codes of transition tiles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "resources/mathlib.h"
#include "resources/vfs.h"
#include "shell/settings.h"
#include "support/testutil.h"
#include "terrain/terrain.h"
#include "terrain/tileinfo.h"
#include "terrain_files_fixture.h"

using fixtures::console_since;

// Reads a "tileinfo" text (software path, so textures are CPU pictures) and
// returns the console lines it produced.
static std::vector<std::string> read_tileinfo(const std::string& text)
{
    testutil::temp_dir dir;
    testutil::write_file(dir / "tileinfo", text);
    terrain* t = terrain_current;
    t->render_path = terrain_path_software;
    size_t before = fixtures::console_lines().size();
    vfs_file* f = vfs_open((dir / "tileinfo").c_str(), "rb");
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(terrain_read_tileinfo(t, f), 1);
    vfs_close(f);
    // The default spray picture is looked up for every type; no data folder holds it here.
    std::vector<std::string> lines;
    for (const std::string& line : console_since(before))
        if (line != "Can't open texture \"@roost.png\"") lines.push_back(line);
    return lines;
}

TEST(Tileinfo, FrictionAndRollingPointsAreSortedClampedAndLimited)
{
    std::string text = "texture @nothing.png\nfriction 0.9 30\nfriction 1.2 5\nroll_resist 3 4 50\n"
                       "roll_resist -1 2 0\naddtile\n"
                       "friction -1 0\n";
    for (int i = 0; i < 8; i++) text += "friction 1 " + std::to_string(100 + i) + "\n";
    text += "friction 1 2 3x\nfriction x\nroll_resist 1 2\naddtile\n";
    std::vector<std::string> warnings = read_tileinfo(text);
    terrain* t = terrain_current;
    ASSERT_EQ(t->tile_count, 2);

    EXPECT_FLOAT_EQ(t->friction_speed[0][0], 5);
    EXPECT_FLOAT_EQ(t->friction_coef[0][0], 1.2f);
    EXPECT_FLOAT_EQ(t->friction_speed[0][1], 30);
    EXPECT_FLOAT_EQ(t->friction_coef[0][1], 0.9f);
    for (int k = 2; k < 8; k++) EXPECT_EQ(t->friction_speed[0][k], 0) << k;
    // Rolling resistance: negative coefficients raised to 0, speed 0 raised to 2^-20, sorted.
    EXPECT_FLOAT_EQ(t->roll_speed[0][0], 0.00000095367431640625f);
    EXPECT_EQ(t->roll_resist[0][0][0], 0);
    EXPECT_EQ(t->roll_resist[0][0][1], 2);
    EXPECT_FLOAT_EQ(t->roll_speed[0][1], 50);
    EXPECT_EQ(t->roll_resist[0][1][0], 3);
    EXPECT_EQ(t->roll_speed[0][2], 0);

    // Type 1: (2^-20, 0) first, seven more, the ninth refused; no rolling lines
    // keep the default point.
    EXPECT_FLOAT_EQ(t->friction_speed[1][0], 0.00000095367431640625f);
    EXPECT_EQ(t->friction_coef[1][0], 0);
    EXPECT_FLOAT_EQ(t->friction_speed[1][7], 106);
    EXPECT_FLOAT_EQ(t->roll_speed[1][0], 1);
    EXPECT_FLOAT_EQ(t->roll_resist[1][0][0], 5);
    EXPECT_FLOAT_EQ(t->roll_resist[1][0][1], 15);
    std::vector<std::string> expected = {"tileinfo warning: too many friction points\n",
                                         "tileinfo warning: too many friction points\n",
                                         "tileinfo warning: too many friction points\n",
                                         "tileinfo warning: bad roll_resist parameters\n"};
    // "friction 1 2 3x" and "friction x" come after the list is full.
    EXPECT_EQ(warnings, expected);
}

TEST(Tileinfo, BadFrictionParametersWarn)
{
    EXPECT_EQ(read_tileinfo("friction 0.5\naddtile\n"),
              std::vector<std::string>{"tileinfo warning: bad friction parameters\n"});
    EXPECT_FLOAT_EQ(terrain_current->friction_coef[0][0], 1);
    EXPECT_FLOAT_EQ(terrain_current->friction_speed[0][0], 1);
}

TEST(Tileinfo, RoostDefinitions)
{
    runtime_settings.debug_level = 1;  // a texture that does not open is named on the console
    std::string quoted = "@my roost.png";
    std::vector<std::string> warnings = read_tileinfo(
        "roost count=3 texture=\"" + quoted + "\" fade_a=-384\n"
        "roost splash=1\n"
        "roost\n"
        "roost r=300 count=many drag= g=-1 fade_r=1000 fade_g=x size=1e3 bogus=1\n"
        "roost\n"
        "addtile\n"
        "addtile\n");
    terrain* t = terrain_current;
    ASSERT_EQ(t->tile_count, 2);
    const roost_def* r = t->roost[0];
    EXPECT_EQ(r[0].type, 1);
    EXPECT_FLOAT_EQ(r[0].count, 3);
    EXPECT_EQ(r[0].fade[3], -3);
    EXPECT_EQ(r[0].fade[0], 0);
    EXPECT_EQ(r[1].type, 2);
    EXPECT_FLOAT_EQ(r[1].count, 10);
    EXPECT_EQ(r[1].fade[3], -2);
    // A bare "roost" line: dust with every default.
    EXPECT_EQ(r[2].type, 1);
    EXPECT_FLOAT_EQ(r[2].slow_angle, pi_f / 2);
    EXPECT_FLOAT_EQ(r[2].fast_angle, 0.19634955f);
    EXPECT_FLOAT_EQ(r[2].fast_speed, 64);
    EXPECT_FLOAT_EQ(r[2].size, 0.25f);
    EXPECT_FLOAT_EQ(r[2].randomize, 15);
    EXPECT_EQ(r[2].colour[0], 255);
    EXPECT_EQ(r[2].colour[3], 255);
    // Values that do not read store 0; colours keep their low 8 bits.
    EXPECT_EQ(r[3].colour[0], 44);
    EXPECT_EQ(r[3].colour[1], 255);  // -1 & 0xFF
    EXPECT_EQ(r[3].count, 0);
    EXPECT_EQ(r[3].drag, 0);
    EXPECT_EQ(r[3].fade[0], 7);      // 1000 / 128 truncated
    EXPECT_EQ(r[3].fade[1], 0);
    EXPECT_FLOAT_EQ(r[3].size, 1000);
    // A type without roost lines sprays nothing.
    for (int k = 0; k < 4; k++) EXPECT_EQ(t->roost[1][k].type, 0) << k;

    std::vector<std::string> expected = {
        "Can't open texture \"" + quoted + "\"",
        "tileinfo warning: bad count\n",
        "tileinfo warning: bad drag\n",
        "tileinfo warning: bad fade_g\n",
        "tileinfo warning: unknown roost parameter 'bogus=1'\n",
        "tileinfo warning: too many roost types\n",
    };
    EXPECT_EQ(warnings, expected);
}

TEST(Tileinfo, QuotesGroupBlanksAndAnOpenQuoteTakesTheRest)
{
    runtime_settings.debug_level = 1;
    std::vector<std::string> warnings =
        read_tileinfo("roost \"texture=@no/such dir/a.png\" count=2\nroost texture=\"@no/b c.png count=4\naddtile\n");
    const roost_def* r = terrain_current->roost[0];
    EXPECT_FLOAT_EQ(r[0].count, 2);
    EXPECT_FLOAT_EQ(r[1].count, 10);  // swallowed by the open quote
    std::vector<std::string> expected = {"Can't open texture \"@no/such dir/a.png\"",
                                         "Can't open texture \"@no/b c.png count=4\""};
    EXPECT_EQ(warnings, expected);
}

TEST(Tileinfo, ErosionUnknownKeywordsAndLinesAfterTheLastType)
{
    std::vector<std::string> warnings = read_tileinfo(
        "  \t erode_depth 3\r\n\n"
        "erode_lower abc\nerode_upper 99\nerode_displacement 0.5\nerode_radius 7\n"
        "erode_max_slope 0.75\nerode_off_speed 1\nerode_on_speed 2\nwheelie 1\nerode_on_speed\n"
        "addtile\n"
        "texture @x.png\nfriction 2 2\n");
    terrain* t = terrain_current;
    ASSERT_EQ(t->tile_count, 1);
    const tile_erosion& e = t->erosion[0];
    EXPECT_FLOAT_EQ(e.depth, 3);
    EXPECT_FLOAT_EQ(e.lower, 50);  // a bad value keeps the old one
    EXPECT_FLOAT_EQ(e.upper, 99);
    EXPECT_FLOAT_EQ(e.displacement, 0.5f);
    EXPECT_FLOAT_EQ(e.radius, 7);
    EXPECT_FLOAT_EQ(e.max_slope, 0.75f);
    EXPECT_FLOAT_EQ(e.off_speed, 1);
    EXPECT_FLOAT_EQ(e.on_speed, 2);
    std::vector<std::string> expected = {"tileinfo warning: bad erode_lower\n",
                                         "tileinfo warning: Unknown identifier 'wheelie'\n",
                                         "tileinfo warning: bad erode_on_speed\n"};
    EXPECT_EQ(warnings, expected);
    EXPECT_EQ(t->tile_codes[0], 0);
}

TEST(Tileinfo, ReadingStopsAt256Types)
{
    std::string text;
    for (int i = 0; i < 300; i++) text += "addtile\n";
    text += "wheelie\n";
    EXPECT_TRUE(read_tileinfo(text).empty());
    EXPECT_EQ(terrain_current->tile_count, 256);
    EXPECT_EQ(terrain_current->tile_codes[255], 255 * 65536 + 255 * 256);
}

TEST(Tileinfo, TexturesAreCpuPicturesOnTheSoftwarePath)
{
    testutil::temp_dir dir;
    setenv("KV_HOME", dir.path.c_str(), 1);  // texture names are data names
    testutil::write_file(dir / "grass.ppm", fixtures::pnm_fill("P6", 4, 2, 3, 90));
    read_tileinfo("texture @grass.ppm\naddtile\ntexture @missing.ppm\naddtile\ntexture " + (dir / "grass.ppm") +
                  "\naddtile\n");
    terrain* t = terrain_current;
    ASSERT_NE(t->tile_pixels[0], nullptr);
    EXPECT_EQ(t->tile_width[0], 4);
    EXPECT_EQ(t->tile_height[0], 2);
    EXPECT_EQ(t->tile_pixels[0][0], 90);
    EXPECT_EQ(t->tile_pixels[0][3], 255);  // RGBA
    EXPECT_EQ(t->tile_textures[0], 0);
    EXPECT_EQ(t->tile_pixels[1], nullptr);
    EXPECT_EQ(t->tile_width[1], 0);
    EXPECT_EQ(t->tile_pixels[2], nullptr);  // a real path is never opened
}

TEST(Tileinfo, CornerCodesFromTextureNames)
{
    const char* keys[] = {"grass.png", "dirt.png", "grass-dirt-0110.png", "grass-alt2.png",
                          "grass-rock-1111.png", "grass-dirt.png", "dirt-grass-01x0.png", "plain", "mud-dirt-1000"};
    struct {
        int index;
        int code;
    } cases[] = {
        {2, 0 * 65536 + 1 * 256 + 6},  // corners (x + 1, z) and (x, z + 1) are dirt
        {3, 0},                        // a variant of grass
        {4, -256},                     // no type keyed rock.
        {5, -256},                     // no second "-"
        {6, 1 * 65536 + 0 * 256},      // digits that are not all 0/1
        {7, -1},                       // no "-"
        {8, -1},                       // no type keyed mud.
    };
    for (const auto& c : cases) EXPECT_EQ(terrain_resolve_tile_names(keys[c.index], keys, 9), c.code) << keys[c.index];

    // Through the reader: folders and "@" are not part of the key; failures and
    // keys without the form give the plain code.
    read_tileinfo("texture @tiles/grass.png\naddtile\ntexture tiles/dirt.png\naddtile\n"
                  "texture @a/b/grass-dirt-1001.png\naddtile\ntexture grass-rock-1111.png\naddtile\naddtile\n");
    terrain* t = terrain_current;
    ASSERT_EQ(t->tile_count, 5);
    EXPECT_EQ(t->tile_codes[0], 0);
    EXPECT_EQ(t->tile_codes[1], 1 * 65536 + 1 * 256);
    EXPECT_EQ(t->tile_codes[2], 0 * 65536 + 1 * 256 + 9);
    EXPECT_EQ(t->tile_codes[3], -256);
    EXPECT_EQ(t->tile_codes[4], 4 * 65536 + 4 * 256);
}

// ---- "texturelist" --------------------------------------------------------------

TEST(Texturelist, NumbersNamesAndDefaults)
{
    testutil::temp_dir data;
    setenv("KV_HOME", data.path.c_str(), 1);
    setenv("XDG_DATA_HOME", (data / "home").c_str(), 1);
    std::system(("mkdir -p " + (data / "ground")).c_str());
    testutil::write_file(data / "ground/dirt.ppm", fixtures::pnm_fill("P6", 2, 2, 3, 40));
    testutil::write_file(data / "texturelist", "  0.8 4 12 ground/dirt.ppm\n\n   \n"
                                               "grass.ppm\n"
                                               "1 2 odd name.ppm\n"
                                               "dirt-grass-1100.ppm");
    terrain* t = terrain_current;
    t->render_path = terrain_path_software;
    vfs_file* f = vfs_open((data / "texturelist").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(terrain_read_texturelist(t, f), 1);
    vfs_close(f);
    ASSERT_EQ(t->tile_count, 4);

    for (int k = 0; k < 8; k++) {
        EXPECT_FLOAT_EQ(t->friction_coef[0][k], 0.8f);
        EXPECT_FLOAT_EQ(t->roll_resist[0][k][0], 4);
        EXPECT_FLOAT_EQ(t->roll_resist[0][k][1], 12);
    }
    EXPECT_FLOAT_EQ(t->friction_speed[0][0], 1);
    EXPECT_EQ(t->friction_speed[0][1], 0);
    EXPECT_FLOAT_EQ(t->roll_speed[0][0], 1);
    // The picture came from "@ground/dirt.ppm".
    ASSERT_NE(t->tile_pixels[0], nullptr);
    EXPECT_EQ(t->tile_pixels[0][0], 40);
    // Default dust spray in slot 0 only.
    EXPECT_EQ(t->roost[0][0].type, 1);
    EXPECT_FLOAT_EQ(t->roost[0][0].count, 10);
    EXPECT_EQ(t->roost[0][1].type, 0);
    EXPECT_FLOAT_EQ(t->erosion[0].max_slope, 0.25f);
    // Name only: friction 1, rolling resistance (5, 15).
    EXPECT_FLOAT_EQ(t->friction_coef[1][3], 1);
    EXPECT_FLOAT_EQ(t->roll_resist[1][3][0], 5);
    EXPECT_FLOAT_EQ(t->roll_resist[1][3][1], 15);
    EXPECT_EQ(t->tile_pixels[1], nullptr);
    // Two numbers: the whole line is the name, with the defaults.
    EXPECT_FLOAT_EQ(t->friction_coef[2][0], 1);
    // A last line without a line feed keeps its characters; keys are the last
    // path component: dirt.ppm (0) and grass.ppm (1).
    EXPECT_EQ(t->tile_codes[3], 0 * 65536 + 1 * 256 + 12);
}

TEST(Texturelist, At256TypesReadingStops)
{
    testutil::temp_dir dir;
    std::string text;
    for (int i = 0; i < 300; i++) text += "t" + std::to_string(i) + ".png\n\n";
    testutil::write_file(dir / "texturelist", text);
    terrain* t = terrain_current;
    t->render_path = terrain_path_software;
    vfs_file* f = vfs_open((dir / "texturelist").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    terrain_read_texturelist(t, f);
    vfs_close(f);
    EXPECT_EQ(t->tile_count, 256);
}
