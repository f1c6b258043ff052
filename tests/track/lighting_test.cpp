// The "lighting" and "cameras" readers: keys and their values, clamps, the sun's
// normalisation, lens flares, the unknown-key stop, cameras and the gate table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/util.h"
#include "shell/console.h"
#include "support/terrain_fixture.h"
#include "support/testutil.h"
#include "terrain/terrain.h"
#include "track/lighting.h"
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

// One file of the data folder (written afresh each time); path is its data path.
struct data_file {
    std::string path;
    explicit data_file(const std::string& bytes, const std::string& name = "lighting")
    {
        testutil::write_file(data_folder() / name, bytes);
        path = "@" + name;
    }
};

track_flare* flare(int i) { return grow_array_at<track_flare>(&track_flare_list, i); }
track_camera* camera(int i) { return grow_array_at<track_camera>(&track_camera_list, i); }

void expect_vector(const float* v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v[0], x);
    EXPECT_FLOAT_EQ(v[1], y);
    EXPECT_FLOAT_EQ(v[2], z);
}

TEST(Lighting, MissingFileGivesTheDefaultsWithTheSunLeftUnnormalised)
{
    data_folder();
    track_light.near_plane = 3;
    track_fog_density = 0.5f;
    track_lighting_read("@lighting");
    expect_vector(track_light.sun_vector, 1, 1, 1);
    EXPECT_FLOAT_EQ(track_light.near_plane, 0.25f);
    EXPECT_FLOAT_EQ(track_light.far_plane, 5000.0f);
    EXPECT_EQ(track_fog_density, 0.0f);
    EXPECT_EQ(track_flare_list.count, 0);
    for (int t : track_sky_textures) EXPECT_EQ(t, 0);
    grow_array_free(&track_flare_list);
}

TEST(Lighting, EveryKeyWithLayoutAndWhiteSpaceVariations)
{
    data_file f("sun_vector [ 0 2 0 ]\n"
                "  \t sun_color\t[0.9 0.8 0.7]   \r\n"
                "\n"
                "   \t \n"
                "ambient [ 0.1 0.2 0.3 ]\n"
                "global_ambient [ 0.4 0.5 0.6 ]\n"
                "fog [ 0.25 0.5 0.75 ] 0.002\n"
                "dynamic_lighting 3\n"
                "near_plane 0.5\n"
                "far_plane 9000\n"
                "sky_n @nowhere-n.png\n");
    track_lighting_read(f.path.c_str());
    expect_vector(track_light.sun_vector, 0, 1, 0);
    expect_vector(track_light.sun_colour, 0.9f, 0.8f, 0.7f);
    expect_vector(track_light.ambient, 0.1f, 0.2f, 0.3f);
    expect_vector(track_light.global_ambient, 0.4f, 0.5f, 0.6f);
    expect_vector(track_fog_colour, 0.25f, 0.5f, 0.75f);
    EXPECT_FLOAT_EQ(track_fog_density, 0.002f);
    EXPECT_EQ(track_light.dynamic_lighting, 1);
    EXPECT_FLOAT_EQ(track_light.near_plane, 0.5f);
    EXPECT_FLOAT_EQ(track_light.far_plane, 9000.0f);
    EXPECT_EQ(track_sky_textures[track_sky_north], 0);  // a texture that does not load is 0

    // The fog colour carries over to a track whose lighting does not set it;
    // the density does not.
    data_file g("dynamic_lighting 0\n");
    track_lighting_read(g.path.c_str());
    expect_vector(track_fog_colour, 0.25f, 0.5f, 0.75f);
    EXPECT_EQ(track_fog_density, 0.0f);
    EXPECT_EQ(track_light.dynamic_lighting, 0);
    grow_array_free(&track_flare_list);
}

TEST(Lighting, ClippingPlanesAreClamped)
{
    struct plane_case {
        const char* lines;
        float near_plane, far_plane;
    };
    const plane_case cases[] = {
        {"near_plane 0\n", 1.0f / 1024, 5000},
        {"near_plane 2\n", 0.875f, 5000},
        {"far_plane 2000000\n", 0.25f, 1048576},
        {"near_plane 0.875\nfar_plane 0.5\n", 0.875f, 0.875f},
        {"near_plane -3\nfar_plane -1\n", 1.0f / 1024, 1.0f / 1024},
        {"near_plane nan\nfar_plane nan\n", 1.0f / 1024, 1.0f / 1024},
        {"far_plane inf\n", 0.25f, 1048576},
    };
    for (const plane_case& c : cases) {
        data_file f(c.lines);
        track_lighting_read(f.path.c_str());
        EXPECT_FLOAT_EQ(track_light.near_plane, c.near_plane) << c.lines;
        EXPECT_FLOAT_EQ(track_light.far_plane, c.far_plane) << c.lines;
    }
    grow_array_free(&track_flare_list);
}

TEST(Lighting, BadNumbersKeepTheOldValues)
{
    data_file f("sun_color [ 0.5 0.4 0.3 ]\n"
                "sun_color [ 0.1 x 0.2 ]\n"       // only the first number parses
                "ambient nonsense\n"              // nothing parses: the defaults stay
                "fog [ 0.1 0.2 0.3 ] 0.004\n"
                "fog [ 0.9 0.9 0.9 ]\n"           // the density is missing: ignored whole
                "dynamic_lighting 1\n"
                "dynamic_lighting x\n"            // not a number: keeps 1
                "near_plane 0.5\n"
                "near_plane\n");                  // no value: keeps 0.5
    track_lighting_read(f.path.c_str());
    expect_vector(track_light.sun_colour, 0.1f, 0.4f, 0.3f);
    expect_vector(track_light.ambient, 0.5f, 0.5f, 0.5f);
    expect_vector(track_fog_colour, 0.1f, 0.2f, 0.3f);
    EXPECT_FLOAT_EQ(track_fog_density, 0.004f);
    EXPECT_EQ(track_light.dynamic_lighting, 1);
    EXPECT_FLOAT_EQ(track_light.near_plane, 0.5f);
    grow_array_free(&track_flare_list);
}

TEST(Lighting, SunWithoutADirectionKeepsTheDefaultSun)
{
    const float d = 1.0f / std::sqrt(3.0f);
    // The last: finite, but its length overflows.
    for (const char* line : {"sun_vector [ 0 0 0 ]\n", "sun_vector [ nan 1 0 ]\n", "sun_vector [ inf 0 0 ]\n",
                             "sun_vector [ 1e30 1e30 1e30 ]\n"}) {
        data_file f(line);
        track_lighting_read(f.path.c_str());
        SCOPED_TRACE(line);
        expect_vector(track_light.sun_vector, d, d, d);
    }
    grow_array_free(&track_flare_list);
}

TEST(Lighting, UnknownKeyStopsTheFileButTheClosingStepsRun)
{
    data_file f("near_plane 0\n"
                "sun_vector [ 3 0 4 ]\n"
                "Near_plane 0.5\n"    // keys are case-sensitive
                "far_plane 10\n");
    track_lighting_read(f.path.c_str());
    EXPECT_FLOAT_EQ(track_light.near_plane, 1.0f / 1024);  // clamped after the stop
    EXPECT_FLOAT_EQ(track_light.far_plane, 5000.0f);        // the line after the stop is not read
    expect_vector(track_light.sun_vector, 0.6f, 0, 0.8f);
    const int last = (message_ring.write_index + message_ring_size - 1) % message_ring_size;
    EXPECT_NE(strstr(message_ring.lines[last], "Error reading lighting: Unknown identifier 'Near_plane'"), nullptr)
        << message_ring.lines[last];
    grow_array_free(&track_flare_list);
}

TEST(Lighting, LensFlares)
{
    std::string lines;
    for (int i = 0; i < 9; i++)  // the ninth element is one too many
        lines += "flare_element [ " + std::to_string(i) + " 0.5 ] [ 0.1 0.2 0.3 ] 2 @flare.png\n";
    lines += "flare_point [ 10 20 30 ]\n"
             "flare_element [ 1 2 ] [ 1 1 1 ] 3\n"         // 6 fields: ignored
             "flare_element [ 1 2 ] [ 0.5 0.5 0.5 ] 4 @f.png\n"
             "flare_vector [ 0 1 0 ]\n"
             "flare_vector [ 1 0 0 ]\n"                    // a flare of no elements
             "flare_element [ 1 2 ] [ 1 1 1 ] 3 @left-over.png\n";  // belongs to no flare
    data_file f(lines);
    track_lighting_read(f.path.c_str());
    ASSERT_EQ(track_flare_list.count, 3);

    track_flare* a = flare(0);
    EXPECT_EQ(a->kind, 0);
    expect_vector(a->source, 10, 20, 30);
    EXPECT_EQ(a->element_count, 8);
    EXPECT_FLOAT_EQ(a->element_placement[7][0], 7.0f);
    EXPECT_FLOAT_EQ(a->element_placement[7][1], 0.5f);
    expect_vector(a->element_colour[3], 0.1f, 0.2f, 0.3f);
    EXPECT_FLOAT_EQ(a->element_size[5], 2.0f);
    EXPECT_EQ(a->visibility, 0.0f);
    EXPECT_EQ(a->screen_position[0], 0.0f);

    track_flare* b = flare(1);
    EXPECT_EQ(b->kind, 1);
    EXPECT_EQ(b->element_count, 1);
    EXPECT_FLOAT_EQ(b->element_size[0], 4.0f);
    // Unused elements keep the fresh flare's values.
    expect_vector(b->element_colour[1], 1, 1, 1);
    EXPECT_FLOAT_EQ(b->element_size[1], 1.0f);

    EXPECT_EQ(flare(2)->element_count, 0);
    expect_vector(flare(2)->source, 1, 0, 0);

    // A second read starts a fresh list.
    data_file g("flare_vector [ 0 0 1 ]\n");
    track_lighting_read(g.path.c_str());
    EXPECT_EQ(track_flare_list.count, 1);
    grow_array_free(&track_flare_list);
}

TEST(Cameras, StatementsAndBrokenLines)
{
    testutil::make_terrain(7, 2.0f, [](int i, int) { return 0.5f * (float)i; });  // height = x / 4
    data_file f("fov -60\n"
                "autofovsize -12\n"
                "gate 3 7 300 9\n"
                "addcamera 40 6 10\n"
                "addcamera 1 2\n"          // two numbers: skipped
                " addcamera 1 2 3\n"       // not at the start of the line: skipped
                "gateway 5\n"              // not a gate line
                "fov 45 degrees\n"
                "gate\t1,2\n"
                "addcamera 80 0 20\n"
                "camera nonsense\n"
                "gate 255 -1 4\n",
                "cameras");
    track_cameras_read(f.path.c_str());
    ASSERT_EQ(track_camera_list.count, 2);
    const track_camera* a = camera(0);
    EXPECT_FLOAT_EQ(a->x, 40);
    EXPECT_FLOAT_EQ(a->y, 10 + 6);
    EXPECT_FLOAT_EQ(a->z, 10);
    EXPECT_FLOAT_EQ(a->fov, 60);
    EXPECT_FLOAT_EQ(a->auto_fov_size, 12);
    EXPECT_EQ(a->yaw, 0.0f);
    const track_camera* b = camera(1);  // settings reset after each camera
    EXPECT_FLOAT_EQ(b->y, 20);
    EXPECT_FLOAT_EQ(b->fov, 45);
    EXPECT_FLOAT_EQ(b->auto_fov_size, 0);

    EXPECT_EQ(track_gate_camera[3], 0);
    EXPECT_EQ(track_gate_camera[7], 0);
    EXPECT_EQ(track_gate_camera[9], -1);  // after 300 the line stops
    EXPECT_EQ(track_gate_camera[5], -1);
    EXPECT_EQ(track_gate_camera[1], 1);
    EXPECT_EQ(track_gate_camera[2], -1);  // "1,2": the comma ends the numbers
    EXPECT_EQ(track_gate_camera[255], 2);  // after the last camera: the index the next would get
    EXPECT_EQ(track_gate_camera[4], -1);
    EXPECT_EQ(track_gate_camera[0], -1);

    // A missing file empties the list and the table.
    track_cameras_read("@no-cameras");
    EXPECT_EQ(track_camera_list.count, 0);
    EXPECT_EQ(track_gate_camera[3], -1);
    grow_array_free(&track_camera_list);
    terrain_free(terrain_current);
}

// A hand-written list is read to its bound: what lies past it is ignored, with
// a console line.
TEST(Cameras, ReadToTheirBound)
{
    testutil::make_terrain(7, 2.0f, [](int, int) { return 0.0f; });
    const std::string first = "addcamera 1 0 1\n", last = "addcamera 2 0 2\n";
    for (bool past : {false, true}) {
        // The last camera's line ends at the bound, or starts there.
        const size_t end = track_hand_list_bound + (past ? last.size() : 0);
        std::string text = first;
        while (text.size() + 1001 <= end - last.size()) text += std::string(1000, '.') + "\n";
        data_file f(text + std::string(end - last.size() - text.size(), '\n') + last, "cameras");
        const int before = message_ring.write_index;
        track_cameras_read(f.path.c_str());
        EXPECT_EQ(track_camera_list.count, past ? 1 : 2);
        EXPECT_EQ(message_ring.write_index != before, past);
        const int at = (message_ring.write_index + message_ring_size - 1) % message_ring_size;
        if (past) {
            EXPECT_EQ(std::string(message_ring.lines[at]),
                      "Warning: '@cameras' is longer than 1048576 bytes; the rest is ignored");
        }
    }
    grow_array_free(&track_camera_list);
    terrain_free(terrain_current);
}

}  // namespace
