// The terrain files: the height field with its inline or picture samples, the
// shading and shadow pictures, tile types, the tile map and decals, each over
// broken input; and the saver's round trip and its all-or-nothing replacing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resources/image.h"
#include "resources/tex.h"
#include "resources/vfs.h"
#include "support/testutil.h"
#include "terrain/decal.h"
#include "terrain/files.h"
#include "terrain/terrain.h"
#include "track/track.h"
#include "terrain_files_fixture.h"

using fixtures::console_lines;
using fixtures::console_since;
using fixtures::height_file;
using fixtures::pnm_fill;

// A terrain of size n has 2^n tiles a side and two cells per tile, so n = 7 gives 2 * 128 + 1 =
// 257 samples. Grids of samples here are row by row: sample (x, z) is at x + z * S7.
constexpr int S7 = 257;  // samples per side at n = 7

// The samples are 16-bit fractions of the range in the header: 0 is the lowest height, 65535 the
// highest. Sample 1 is 0x8000 = 32768, so it reads as 32768 * 100 / 65535 = 50.0008. Sample S7 is
// the first of the second row and must come out as exactly 100.
TEST(TerrainFiles, InlineHeightsAndACutShortFile)
{
    testutil::temp_dir dir;
    std::vector<uint16_t> samples((size_t)S7 * S7, 0);
    samples[1] = 0x8000;
    samples[S7] = 65535;
    std::string bytes = height_file("7 2.0 0.0 100.0\n", samples);
    // Cut inside the last-but-one sample: its high byte and the last sample read as 255.
    bytes.resize(bytes.size() - 3);
    // The cut took the last sample and the high byte of the one before it, so the last byte left
    // is that sample's low byte. With 255 for the missing high byte it reads 0xFF10 = 65296, which
    // is 99.635 on a range of 100; the last sample becomes 0xFFFF, the full 100.
    bytes[bytes.size() - 1] = 0x10;
    testutil::write_file(dir / "terrain.hf", bytes);

    terrain_height_field field;
    ASSERT_EQ(terrain_read_height_field(dir.path.c_str(), &field), 1);
    EXPECT_EQ(field.size_log2, 7);
    EXPECT_FLOAT_EQ(field.cell, 2);
    EXPECT_FLOAT_EQ(field.min_height, 0);
    EXPECT_FLOAT_EQ(field.max_height, 100);
    EXPECT_EQ(field.heights[0], 0);
    EXPECT_NEAR(field.heights[1], 50.0008f, 1e-4);
    EXPECT_FLOAT_EQ(field.heights[S7], 100);
    EXPECT_FLOAT_EQ(field.heights[S7 * S7 - 2], (float)(0xFF10 * 100.0 / 65535));
    EXPECT_FLOAT_EQ(field.heights[S7 * S7 - 1], 100);
    free(field.heights);
}

// Each header breaks one rule: four readable numbers, a size within limits, a finite cell above
// zero, finite heights, and lowest not above highest. A refusal must leave the heights null, so a
// caller has nothing to free.
TEST(TerrainFiles, BadHeadersAreRefusedWithTheLoadMessages)
{
    const char* headers[] = {
        "",                   // empty file
        "7 2.0 0.0",          // cut short in the header
        "seven 2 0 1\n:",
        "6 2.0 0.0 1.0\n:",   // below the smallest terrain
        "13 2.0 0.0 1.0\n:",  // above the largest: its pictures could not be read
        "14 2.0 0.0 1.0\n:",
        "-3 2.0 0.0 1.0\n:",
        "7 0 0 1\n:",
        "7 -1 0 1\n:",
        "7 nan 0 1\n:",
        "7 inf 0 1\n:",
        "7 1 nan 1\n:",
        "7 1 0 inf\n:",
        "7 1 5 1\n:",         // lowest above highest
    };
    for (const char* header : headers) {
        testutil::temp_dir dir;
        testutil::write_file(dir / "terrain.hf", header);
        size_t before = console_lines().size();
        terrain_height_field field;
        EXPECT_EQ(terrain_read_height_field(dir.path.c_str(), &field), 0) << header;
        EXPECT_EQ(field.heights, nullptr);
        std::vector<std::string> expected = {"Bad height field parameters", "Error reading heights"};
        // The comparison is exact, so it also fixes the order: the particular message first, then
        // the general one.
        EXPECT_EQ(console_since(before), expected) << header;
    }
    testutil::temp_dir empty;
    size_t before = console_lines().size();
    terrain_height_field field;
    // A file that can't be opened ends the read before any parsing, so the open message stands
    // alone without the two parse messages.
    EXPECT_EQ(terrain_read_height_field(empty.path.c_str(), &field), 0);
    EXPECT_EQ(console_since(before), std::vector<std::string>{"Can't open '" + (empty / "terrain.hf") + "'"});
}

// With no samples after the header line, the heights come from "terrain.png" beside it. A picture
// smaller than the grid is not an error: columns past its last repeat column 99 and rows past its
// last repeat row 49.
TEST(TerrainFiles, PictureHeightsRepeatTheirLastRowAndColumn)
{
    testutil::temp_dir dir;
    // The range is 65.535 ft over 65535 steps, so one grey level is 0.001 ft. Sample (5, 7) holds
    // 5 + 600 * 7 = 4205 and gives -10 + 4.205 = -5.795.
    testutil::write_file(dir / "terrain.hf", "7 1.0 -10.0 55.535\n");
    // 100 x 50 samples: value x + 600 y.
    std::vector<uint16_t> picture(100 * 50);
    // The largest value is 99 + 600 * 49 = 29499, well inside 16 bits, so no sample wraps and each
    // one tells its own column and row.
    for (int y = 0; y < 50; y++)
        for (int x = 0; x < 100; x++) picture[(size_t)y * 100 + x] = (uint16_t)(x + 600 * y);
    ASSERT_EQ(img_png_write_grey16((dir / "terrain.png").c_str(), picture.data(), 100, 50), 1);

    terrain_height_field field;
    ASSERT_EQ(terrain_read_height_field(dir.path.c_str(), &field), 1);
    auto height_of = [](int v) { return (float)(-10.0 + v * (65.535 / 65535.0)); };
    // The four samples cover the four cases: inside the picture, past its right edge only, past
    // its bottom edge only, and past both at the far corner.
    EXPECT_FLOAT_EQ(field.heights[5 + 7 * S7], height_of(5 + 600 * 7));
    EXPECT_FLOAT_EQ(field.heights[200 + 7 * S7], height_of(99 + 600 * 7));
    EXPECT_FLOAT_EQ(field.heights[5 + 256 * S7], height_of(5 + 600 * 49));
    EXPECT_FLOAT_EQ(field.heights[S7 * S7 - 1], height_of(99 + 600 * 49));
    free(field.heights);
}

// Without usable samples the read still succeeds, and every height probed is the header's lowest
// one. The console stays empty, so a caller can't tell this from a field that was meant to be
// flat.
TEST(TerrainFiles, AMissingOrBrokenPictureGivesAFlatFieldSilently)
{
    for (bool junk : {false, true}) {
        testutil::temp_dir dir;
        testutil::write_file(dir / "terrain.hf", "7 1.0 -4.5 20.0");
        if (junk) testutil::write_file(dir / "terrain.png", "not a picture");
        size_t before = console_lines().size();
        terrain_height_field field;
        ASSERT_EQ(terrain_read_height_field(dir.path.c_str(), &field), 1);
        // Exact equality is meant: the lowest height is stored as it is, without scaling, and -4.5
        // has an exact float value.
        for (int k : {0, 1000, S7 * S7 - 1}) EXPECT_EQ(field.heights[k], -4.5f);
        EXPECT_TRUE(console_since(before).empty());
        free(field.heights);
    }
}

// "shadingx2.ppm" is tried first and "shading.ppm" only if the first is absent. An x2 file that
// exists but is broken or of the wrong size fails the read even with a good plain file beside it,
// as the "junk" row shows.
TEST(TerrainFiles, ShadingFilesAndTheirFallback)
{
    struct {
        const char* x2;        // "shadingx2.ppm", or null
        const char* plain;     // "shading.ppm", or null
        int ok;
        int first_byte;
        const char* message;   // "%s" is the folder
    } cases[] = {
        {"x2", "plain", 1, 200, nullptr},   // the doubled-range file is taken as it is
        {nullptr, "plain", 1, 127, nullptr},  // 255 halves to 127
        {nullptr, nullptr, 0, 0, "Can't open '%s/shading.ppm'"},
        {"junk", "plain", 0, 0, "Error reading shading"},
        {"small", nullptr, 0, 0, "Bad shading dimensions (3x2)"},
        {nullptr, "small", 0, 0, "Bad shading dimensions (3x2)"},
    };
    for (const auto& c : cases) {
        testutil::temp_dir dir;
        // Only "junk" and "small" have a special meaning; other kinds give a picture that fits the
        // grid. The two files get different fill values, 200 and 255, so the first byte shows
        // which one was read and whether it was halved.
        auto content = [](const char* kind, int value) {
            std::string k = kind;
            if (k == "junk") return std::string("XY not a picture");
            if (k == "small") return pnm_fill("P6", 3, 2, 3, value);
            return pnm_fill("P6", S7, S7, 3, value);
        };
        if (c.x2) testutil::write_file(dir / "shadingx2.ppm", content(c.x2, 200));
        if (c.plain) testutil::write_file(dir / "shading.ppm", content(c.plain, 255));
        size_t before = console_lines().size();
        uint8_t* shading = nullptr;
        EXPECT_EQ(terrain_read_shading(dir.path.c_str(), S7, &shading), c.ok);
        if (c.ok) {
            ASSERT_NE(shading, nullptr);
            EXPECT_EQ(shading[0], c.first_byte);
            // The last byte is checked along with the first, so the conversion must reach the end
            // of all 257 * 257 * 3 bytes.
            EXPECT_EQ(shading[S7 * S7 * 3 - 1], c.first_byte);
            EXPECT_TRUE(console_since(before).empty());
        } else {
            // The pointer went in as null and must still be null after a failure, which keeps the
            // shared free below valid for both outcomes.
            EXPECT_EQ(shading, nullptr);
            std::string message = c.message;
            size_t at = message.find("%s");
            // Only the open message names the folder; the others have no "%s" and are compared as
            // they stand.
            if (at != std::string::npos) message.replace(at, 2, dir.path);
            EXPECT_EQ(console_since(before), std::vector<std::string>{message});
        }
        free(shading);
    }
}

TEST(TerrainFiles, ShadowsAreInvertedAndMustFitTheGrid)
{
    testutil::temp_dir dir;
    // The pointer starts with a value that is not null and is never followed, so the null expected
    // below must have been written by the call itself and can't be left over.
    uint8_t* shadow = reinterpret_cast<uint8_t*>(1);
    // Missing: no shadow at all.
    EXPECT_EQ(terrain_read_shadows(dir.path.c_str(), S7, &shadow), 1);
    EXPECT_EQ(shadow, nullptr);

    testutil::write_file(dir / "shadows.pgm",
                         fixtures::pnm("P5", S7, S7, 1, [](int i) { return i == 0 ? 255 : i == 1 ? 0 : 100; }));
    // Each byte v is stored as 255 - v: 255 becomes 0, 0 becomes 255 and 100 becomes 155.
    ASSERT_EQ(terrain_read_shadows(dir.path.c_str(), S7, &shadow), 1);
    EXPECT_EQ(shadow[0], 0);
    EXPECT_EQ(shadow[1], 255);
    EXPECT_EQ(shadow[2], 155);
    free(shadow);

    // The wrong size fails (its message goes to the log); an unreadable file
    // fails on the console.
    testutil::write_file(dir / "shadows.pgm", pnm_fill("P5", 5, 5, 1, 0));
    // The console position is taken once for both failing calls, so the last comparison also shows
    // that the wrong size added no console line of its own.
    size_t before = console_lines().size();
    EXPECT_EQ(terrain_read_shadows(dir.path.c_str(), S7, &shadow), 0);
    EXPECT_TRUE(console_since(before).empty());
    testutil::write_file(dir / "shadows.pgm", "P5\nbroken");
    EXPECT_EQ(terrain_read_shadows(dir.path.c_str(), S7, &shadow), 0);
    EXPECT_EQ(console_since(before), std::vector<std::string>{"Error reading shadows"});
}

// Pictures are checked against the terrain before their bodies are read: a
// shading or shadow picture of another size is refused after its header, and
// of a height picture taller than the terrain only the rows the terrain uses
// are kept. The child runs with allocations above 16 MiB made fatal, so reading
// any of these whole first would end it.
TEST(TerrainFiles, PicturesAreCheckedAgainstTheTerrainBeforeTheirBodies)
{
    // The test runs twice. The parent writes the files and starts this same test again under the
    // limit; the child skips this block and does the reading. The pictures must be made in the
    // parent, because the sample buffer for the height picture alone takes 4096 * 4096 * 2 bytes =
    // 32 MiB.
    if (!testutil::in_child()) {
        testutil::temp_dir dir;
        // Full bodies, so only the size check can refuse them (sparse: no disk use).
        const struct {
            // The bodies are about 48 MiB for the shading and 64 MiB for the shadows, so either
            // one read whole would exceed the 16 MiB limit.
            const char* name;
            const char* header;
            off_t body;
        } pictures[] = {{"shadingx2.ppm", "P6\n4097 4097\n255\n", 4097LL * 4097 * 3},
                        {"shadows.pgm", "P5\n8193 8193\n255\n", 8193LL * 8193}};
        for (const auto& p : pictures) {
            testutil::write_file(dir / p.name, p.header);
            // Extending the file past its header fills the body with zero bytes, so the picture is
            // complete and can't be refused as cut short.
            ASSERT_EQ(truncate((dir / p.name).c_str(), (off_t)strlen(p.header) + p.body), 0);
        }
        testutil::write_file(dir / "terrain.hf", "7 1.0 0.0 65.535\n");
        const int side = 4096;
        std::vector<uint16_t> picture((size_t)side * side);
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++) picture[(size_t)y * side + x] = (uint16_t)(x + 3 * y);
        ASSERT_EQ(img_png_write_grey16((dir / "terrain.png").c_str(), picture.data(), side, side), 1);
        // The name must stay equal to this test's suite and name, or the child would not run this
        // body. BASE hands it the folder, which the parent's temp_dir holds until the child has
        // ended.
        testutil::child_result r = testutil::run_self_with_allocation_limit(
            "TerrainFiles.PicturesAreCheckedAgainstTheTerrainBeforeTheirBodies", 16, {"BASE=" + dir.path});
        EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
        return;
    }
    const std::string dir = getenv("BASE");
    size_t before = console_lines().size();
    uint8_t* bytes = nullptr;
    EXPECT_EQ(terrain_read_shading(dir.c_str(), S7, &bytes), 0);
    EXPECT_EQ(console_since(before), std::vector<std::string>{"Bad shading dimensions (4097x4097)"});
    EXPECT_EQ(terrain_read_shadows(dir.c_str(), S7, &bytes), 0);
    EXPECT_EQ(bytes, nullptr);
    terrain_height_field field;
    // Unlike the shading and shadow pictures, a height picture larger than the grid is accepted
    // and cropped.
    ASSERT_EQ(terrain_read_height_field(dir.c_str(), &field), 1);
    EXPECT_FLOAT_EQ(field.heights[0], 0);
    // The far corner is picture column 256, row 256: 256 + 3 * 256 = 1024 levels of 0.001 ft, or
    // 1.024 ft. A picture scaled down to the grid would give its own far corner instead, 4095 + 3
    // * 4095 = 16380 levels.
    EXPECT_FLOAT_EQ(field.heights[S7 * S7 - 1], (float)((256 + 3 * 256) * 0.001));
    free(field.heights);
}

// The buffer holds 128 * 128 bytes whatever the file's length, while the size reports how many
// came from the file. A short file leaves the rest as tile 0, a long one is cut at the grid, and
// only a missing one fails.
TEST(TerrainFiles, TileMapShortLongAndMissing)
{
    testutil::temp_dir dir;
    uint8_t* tilemap = nullptr;
    int size = -1;
    size_t before = console_lines().size();
    EXPECT_EQ(terrain_read_tilemap(dir.path.c_str(), 128, &tilemap, &size), 0);
    EXPECT_EQ(console_since(before), std::vector<std::string>{"Can't open '" + (dir / "tilemap") + "'"});

    testutil::write_file(dir / "tilemap", std::string("\x05\xC8\x01", 3));
    ASSERT_EQ(terrain_read_tilemap(dir.path.c_str(), 128, &tilemap, &size), 1);
    EXPECT_EQ(size, 3);
    // 0xC8 must come back as 200, so tile types above 127 are not taken as negative.
    EXPECT_EQ(tilemap[1], 200);
    EXPECT_EQ(tilemap[3], 0);
    EXPECT_EQ(tilemap[128 * 128 - 1], 0);
    free(tilemap);

    // The file has 16384 + 50 bytes; the size must stop at 16384 and not report the 50 beyond the
    // map.
    testutil::write_file(dir / "tilemap", std::string(128 * 128 + 50, '\x02'));
    ASSERT_EQ(terrain_read_tilemap(dir.path.c_str(), 128, &tilemap, &size), 1);
    EXPECT_EQ(size, 128 * 128);
    free(tilemap);
}

// "tileinfo" decides alone when it exists: the fourth row has a good "texturelist" beside it and
// still fails. The count is one for each "addtile", or one for each line of "texturelist" that
// isn't empty.
TEST(TerrainFiles, TileTypesComeFromTileinfoElseTexturelist)
{
    terrain* t = terrain_current;
    t->render_path = terrain_path_software;
    struct {
        const char* tileinfo;
        const char* texturelist;
        int ok;
        int count;
        const char* message;  // "%s" is the folder
    } cases[] = {
        {"addtile\naddtile\n", "a.png\n", 1, 2, nullptr},
        {nullptr, "a.png\nb.png\nc.png\n", 1, 3, nullptr},
        {nullptr, nullptr, 0, 0, "Can't open '%s/texturelist'"},
        {"texture @a.png\n", "a.png\n", 0, 0, "No tile types in '%s/tileinfo'"},  // no "addtile"
        {nullptr, "\n\n", 0, 0, "No tile types in '%s/texturelist'"},
    };
    for (const auto& c : cases) {
        testutil::temp_dir dir;
        if (c.tileinfo) testutil::write_file(dir / "tileinfo", c.tileinfo);
        if (c.texturelist) testutil::write_file(dir / "texturelist", c.texturelist);
        size_t before = console_lines().size();
        EXPECT_EQ(terrain_read_tile_types(t, dir.path.c_str()), c.ok);
        if (c.ok) {
            EXPECT_EQ(t->tile_count, c.count);
        }
        std::vector<std::string> lines;
        // The console may also carry lines about the textures that the types name. Dropping lines
        // with "@" leaves the messages about the two list files, which are compared exactly.
        for (const std::string& line : console_since(before))
            if (line.find("@") == std::string::npos) lines.push_back(line);  // texture lookups
        if (c.message) {
            std::string message = c.message;
            message.replace(message.find("%s"), 2, dir.path);
            EXPECT_EQ(lines, std::vector<std::string>{message});
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

// A filled record of n = 7 from the minimal track, on the software path.
static terrain* minimal_terrain(const std::string& dir)
{
    fixtures::write_minimal_track(dir);
    terrain* t = terrain_current;
    // The record is shared by the tests in this program, so what an earlier test left in it is
    // released before it is filled again.
    terrain_free(t);
    t->render_path = terrain_path_software;
    EXPECT_EQ(terrain_read_tile_types(t, dir.c_str()), 1);
    // The cells are 2 ft, so the 256 cells between 257 samples make a side of 512 ft. The range 0
    // to 10 is wider than the flat heights need, which lets the save tests see that saving works
    // it out anew.
    EXPECT_EQ(terrain_fill_heights(t, 7, 2, 0, 10, [](int, int) { return 0.0f; }), 1);
    t->render_path = terrain_path_software;
    return t;
}

// An entry may be spread over lines and tabs. A decal dropped for its missing picture uses up no
// index, so the third entry becomes decal 1 and the fourth decal 2. The entry with "x" for its
// angle stops the reading, and the good entry after it is never reached.
TEST(TerrainFiles, DecalsAreReadIntoTheListAndTheBins)
{
    testutil::temp_dir dir;
    setenv("KV_HOME", dir.path.c_str(), 1);  // decal pictures are data names
    terrain* t = minimal_terrain(dir.path);  // extent 512 ft: bins of 64 ft
    testutil::write_file(dir / "mark.ppm", pnm_fill("P6", 2, 2, 3, 9));
    std::string mark = "@mark.ppm";
    testutil::write_file(dir / "decals", "[10 20] 0.5 8 0.25 " + mark + "\n" +
                                             "[ 1 1 ] 0 1 1 @gone.ppm\n" +
                                             "[64\n 300]\t0 10 1 " + mark + "\n"
                                             "[-5 600] 0 1 1 " + mark + "\n"
                                             "[1 2] x 1 1 " + mark + "\n"
                                             "[1 2] 0 1 1 " + mark + "\n");
    vfs_file* f = vfs_open((dir / "decals").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(terrain_read_decals(t, f), 1);
    vfs_close(f);

    // The decal without a picture is dropped and the malformed entry ends the list.
    ASSERT_EQ(t->decals.count, 3);
    const terrain_decal* d = grow_array_at<terrain_decal>(&t->decals, 0);
    EXPECT_FLOAT_EQ(d->x, 10);
    EXPECT_FLOAT_EQ(d->z, 20);
    EXPECT_FLOAT_EQ(d->angle, 0.5f);
    EXPECT_FLOAT_EQ(d->size, 8);
    // The file's fourth number is the aspect, so the second side is 8 * 0.25 = 2.
    EXPECT_FLOAT_EQ(d->size * d->aspect, 2);
    EXPECT_FLOAT_EQ(d->sin_angle, std::sin(0.5f));
    EXPECT_FLOAT_EQ(d->cos_angle, std::cos(0.5f));
    ASSERT_NE(d->pixels, nullptr);
    EXPECT_EQ(d->image_width, 2);
    // On the software path the decal keeps its pixels in memory and has no GL texture, hence the 0
    // for the texture below.
    EXPECT_EQ(d->colour_texture, 0);

    // The bins are indexed by row first, z and then x, the reverse of the order in which a decal's
    // position is written.
    auto bin = [t](int z, int x) {
        grow_array* b = &t->decal_bins[z][x];
        return std::vector<int>(static_cast<int*>(b->items), static_cast<int*>(b->items) + b->count);
    };
    EXPECT_EQ(bin(0, 0), std::vector<int>{0});
    // Decal 1 spans x 59 ... 69 across the border of bins 0 and 1, at z 300.
    EXPECT_EQ(bin(4, 0), std::vector<int>{1});
    // The column is floor(x / 64): 59 falls in column 0 and 69 in column 1, while z from 295 to
    // 305 stays in row 4. The decal must be listed in both bins.
    EXPECT_EQ(bin(4, 1), std::vector<int>{1});
    // Decal 2 lies beyond the terrain and lands in the border bins.
    EXPECT_EQ(bin(7, 0), std::vector<int>{2});
    EXPECT_TRUE(bin(3, 3).empty());
    terrain_free(t);
    // Freeing must also null the pointers, since the same record is filled again by later tests.
    EXPECT_EQ(t->decals.items, nullptr);
    EXPECT_EQ(t->decal_bins[4][1].items, nullptr);
}

// A decal the saver could not write back as itself (a number that read as
// infinite, a name with no printable byte) is skipped; the list goes on.
TEST(TerrainFiles, DecalsThatCannotBeWrittenBackAreSkipped)
{
    testutil::temp_dir dir;
    setenv("KV_HOME", dir.path.c_str(), 1);
    terrain* t = minimal_terrain(dir.path);
    testutil::write_file(dir / "mark.ppm", pnm_fill("P6", 2, 2, 3, 9));
    const std::string mark = "@mark.ppm";
    // 1e39 is beyond the float range and reads as infinity, once as a size and once as a position.
    // The third entry's name is a single NUL byte. Unlike a malformed entry, none of these ends
    // the list, so the fourth is still read and becomes decal 0.
    testutil::write_file(dir / "decals", "[10 20] 0 1e39 1 " + mark + "\n[1e39 20] 0 1 1 " + mark +
                                             "\n[10 20] 0 1 1 " + std::string(1, '\0') + "\n[30 40] 0 2 1 " + mark +
                                             "\n");
    vfs_file* f = vfs_open((dir / "decals").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(terrain_read_decals(t, f), 1);
    vfs_close(f);
    ASSERT_EQ(t->decals.count, 1);
    EXPECT_FLOAT_EQ(grow_array_at<terrain_decal>(&t->decals, 0)->x, 30);
    terrain_free(t);
}

// An empty file still gives allocated lists with a count of 0. A track without the file keeps a
// null list, so the pointer and not the count tells the two apart.
TEST(TerrainFiles, AnEmptyDecalsFileMakesEmptyLists)
{
    testutil::temp_dir dir;
    terrain* t = minimal_terrain(dir.path);
    testutil::write_file(dir / "decals", "");
    vfs_file* f = vfs_open((dir / "decals").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    terrain_read_decals(t, f);
    vfs_close(f);
    EXPECT_NE(t->decals.items, nullptr);
    EXPECT_EQ(t->decals.count, 0);
    EXPECT_NE(t->decal_query[1].items, nullptr);
    terrain_free(t);
}

// The suffix must match the end of the name exactly, case included; otherwise the result is null.
// A match gives a new string that the caller frees.
TEST(TerrainFiles, ReplaceSuffix)
{
    char* name = terrain_replace_suffix("@decals/arrow.png", ".png", "_tnorm.png");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "@decals/arrow_tnorm.png");
    free(name);
    EXPECT_EQ(terrain_replace_suffix("arrow.png", ".PNG", "_tnorm.png"), nullptr);
}

// ---- saving ---------------------------------------------------------------------

// A home folder for saving and a data folder, both fresh.
struct save_folders {
    testutil::temp_dir base;
    std::string home, track;
    save_folders()
    {
        // Both variables and the track folder are set for the whole process and stay set after
        // this object is gone, so each test that saves makes its own save_folders first.
        setenv("XDG_DATA_HOME", base.path.c_str(), 1);
        setenv("KV_HOME", (base / "data").c_str(), 1);
        // The saver writes to "Corvale/" plus the track folder under XDG_DATA_HOME. KV_HOME points
        // to another folder, so files found at this path can only come from saving.
        home = base / "Corvale/tracks/saved";
        track_folder = "tracks/saved";
    }
};

TEST(TerrainSave, SavedFilesLoadBackTheSameTerrain)
{
    save_folders folders;
    testutil::temp_dir source_dir;
    terrain* t = minimal_terrain(source_dir.path);
    const int S = t->samples;
    // 7919 shares no factor with 40000, so the first 40000 of the 66049 samples already take every
    // step from 0 to 39999. The lowest height is therefore exactly -3.25 and the highest -3.25 +
    // 39.999.
    for (int k = 0; k < S * S; k++) t->heights[k] = -3.25f + 0.001f * (float)((k * 7919) % 40000);
    // The values run to 199, past 127, so some of them no longer fit a byte once doubled.
    for (int k = 0; k < S * S * 3; k++) t->shading[k] = (uint8_t)(k % 200);
    t->shading[0] = 127;
    for (int k = 0; k < 128 * 128; k++) t->tilemap[k] = (uint8_t)(k % 3 == 0);
    // The map now names types 0 and 1, so the count must be 2 to cover both.
    t->tile_count = 2;
    // The comparisons below use copies taken before the save, so a change that saving made to the
    // record itself would not go unnoticed.
    std::vector<float> heights(t->heights, t->heights + S * S);
    std::vector<uint8_t> shading(t->shading, t->shading + S * S * 3);
    std::vector<uint8_t> tilemap(t->tilemap, t->tilemap + 128 * 128);

    ASSERT_EQ(terrain_save(t, track_folder), 1);
    // Saving takes the range from the heights themselves; the record still held 0 to 10 from its
    // filling.
    EXPECT_FLOAT_EQ(t->min_height, -3.25f);
    EXPECT_FLOAT_EQ(t->max_height, -3.25f + 0.001f * 39999);
    // Without a decal list no "decals" is written; no temporary file stays.
    EXPECT_FALSE(testutil::file_exists(folders.home + "/decals"));
    for (const char* name : {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap"}) {
        EXPECT_TRUE(testutil::file_exists(folders.home + "/" + name)) << name;
        EXPECT_FALSE(testutil::file_exists(folders.home + "/" + name + ".new")) << name;
    }
    char header[100];
    snprintf(header, sizeof header, "7 2.000000 %f %f\n", t->min_height, t->max_height);
    EXPECT_EQ(testutil::read_file(folders.home + "/terrain.hf"), header);
    // "shading.ppm" holds the doubled bytes and "shadingx2.ppm" the bytes as they are in memory.
    // The x2 stands for the range of light that the file can hold, not for doubled values.
    std::string doubled = testutil::read_file(folders.home + "/shading.ppm");
    std::string plain = testutil::read_file(folders.home + "/shadingx2.ppm");
    const size_t head = std::string("P6\n257 257\n255\n").size();
    EXPECT_EQ(doubled.substr(0, head), "P6\n257 257\n255\n");
    EXPECT_EQ((uint8_t)doubled[head], 254);
    EXPECT_EQ((uint8_t)plain[head], 127);
    EXPECT_EQ((uint8_t)doubled[head + 199], 255);  // 199 doubled is cut at 255

    // Load the saved folder back through the data path.
    const std::string folder = "@tracks/saved";
    terrain_height_field field;
    ASSERT_EQ(terrain_read_height_field(folder.c_str(), &field), 1);
    // Storing 16-bit levels can move a height by half a step, here 39.999 / 131070 = 0.0003 ft.
    // The small addition allows for the six decimals of the header and for float rounding.
    const float tolerance = (field.max_height - field.min_height) / (2 * 65535.0f) + 1e-5f;
    for (int k = 0; k < S * S; k++) ASSERT_NEAR(field.heights[k], heights[k], tolerance) << k;
    free(field.heights);
    // The order matters: the first pass reads the x2 file, the second deletes it so that the
    // reader falls back to "shading.ppm".
    for (bool x2 : {true, false}) {
        if (!x2) unlink((folders.home + "/shadingx2.ppm").c_str());
        uint8_t* read = nullptr;
        ASSERT_EQ(terrain_read_shading(folder.c_str(), S, &read), 1);
        // The doubled file holds light up to 127 only.
        std::vector<uint8_t> expected = shading;
        // A value of 100 is stored as 200 and halves back to 100, but 150 would be 300, is cut to
        // 255 and comes back as 127.
        if (!x2)
            for (uint8_t& v : expected) v = v > 127 ? 127 : v;
        EXPECT_EQ(std::vector<uint8_t>(read, read + S * S * 3), expected) << x2;
        free(read);
    }
    uint8_t* map = nullptr;
    int size = 0;
    ASSERT_EQ(terrain_read_tilemap(folder.c_str(), 128, &map, &size), 1);
    EXPECT_EQ(std::vector<uint8_t>(map, map + 128 * 128), tilemap);
    free(map);
    terrain_free(t);
}

TEST(TerrainSave, DecalsAreWrittenWithTheirPictureNames)
{
    save_folders folders;
    testutil::temp_dir source_dir;
    terrain* t = minimal_terrain(source_dir.path);
    std::string mark = "@mark.ppm";
    // KV_HOME is the data folder here, so "@mark.ppm" is looked up there and not beside the decals
    // file.
    testutil::write_file(folders.base / "data/mark.ppm", pnm_fill("P6", 2, 2, 3, 9));
    testutil::write_file(source_dir / "decals", "[10 20] 0.5 8 0.25 " + mark + "\n[1 2] 0 1 1 " + mark + "\n");
    vfs_file* f = vfs_open((source_dir / "decals").c_str(), "rb");
    terrain_read_decals(t, f);
    vfs_close(f);
    ASSERT_EQ(terrain_save(t, track_folder), 1);
    // Numbers are written with six decimals, and the picture by the name it was read with, "@"
    // included, so the file can be read again as it stands.
    EXPECT_EQ(testutil::read_file(folders.home + "/decals"),
              "[10.000000 20.000000] 0.500000 8.000000 0.250000 " + mark + "\n" +
                  "[1.000000 2.000000] 0.000000 1.000000 1.000000 " + mark + "\n");
    terrain_free(t);
}

TEST(TerrainSave, AFailedWriteLeavesTheOldFiles)
{
    save_folders folders;
    testutil::temp_dir source_dir;
    terrain* t = minimal_terrain(source_dir.path);
    // This save sets the baseline. The heights and a tile are changed after it, so any file
    // replaced by the failing save would differ from its old bytes.
    ASSERT_EQ(terrain_save(t, track_folder), 1);
    std::string old_hf = testutil::read_file(folders.home + "/terrain.hf");
    std::string old_png = testutil::read_file(folders.home + "/terrain.png");
    std::string old_map = testutil::read_file(folders.home + "/tilemap");

    // A later file cannot be opened: a folder stands where its temporary goes.
    for (int k = 0; k < t->samples * t->samples; k++) t->heights[k] = 5.0f + (float)(k % 13);
    t->tilemap[0] = 1;
    t->tile_count = 2;
    // A folder can't be opened for writing, which makes this one file fail. The files that did get
    // their temporaries must neither replace the old ones nor leave a ".new" behind.
    ASSERT_EQ(mkdir((folders.home + "/tilemap.new").c_str(), 0755), 0);
    size_t before = console_lines().size();
    EXPECT_EQ(terrain_save(t, track_folder), 0);
    EXPECT_EQ(console_since(before), std::vector<std::string>{"Can't open 'tilemap'"});
    EXPECT_EQ(testutil::read_file(folders.home + "/terrain.hf"), old_hf);
    EXPECT_EQ(testutil::read_file(folders.home + "/terrain.png"), old_png);
    EXPECT_EQ(testutil::read_file(folders.home + "/tilemap"), old_map);
    for (const char* name : {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm"})
        EXPECT_FALSE(testutil::file_exists(folders.home + "/" + name + ".new")) << name;

    // The picture that cannot be written is reported too, and changes nothing.
    rmdir((folders.home + "/tilemap.new").c_str());
    // The height picture reports "Can't write" where the tile map reports "Can't open"; in both
    // cases it is the only message, and the old files stay.
    ASSERT_EQ(mkdir((folders.home + "/terrain.png.new").c_str(), 0755), 0);
    before = console_lines().size();
    EXPECT_EQ(terrain_save(t, track_folder), 0);
    EXPECT_EQ(console_since(before), std::vector<std::string>{"Can't write 'terrain.png'"});
    EXPECT_EQ(testutil::read_file(folders.home + "/terrain.hf"), old_hf);
    EXPECT_FALSE(testutil::file_exists(folders.home + "/terrain.hf.new"));

    // No track folder, or one leading out of the search folders: nothing opens.
    rmdir((folders.home + "/terrain.png.new").c_str());
    // The cast gives both list elements one type; a bare nullptr beside a string would not let the
    // list's type be deduced.
    for (const char* folder : {(const char*)nullptr, "../outside"}) {
        track_folder = folder;
        before = console_lines().size();
        EXPECT_EQ(terrain_save(t, track_folder), 0);
        // One message means that the save stops at its first file and does not go on to the
        // others.
        EXPECT_EQ(console_since(before), std::vector<std::string>{"Can't open 'terrain.hf'"});
    }
    // From the "Corvale" folder, "../outside" would lead here, directly under the base folder.
    EXPECT_FALSE(testutil::file_exists(folders.base / "outside"));
    terrain_free(t);
}
