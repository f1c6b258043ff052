// The editor in the program itself: the default track started with
// "--editor" in a 640 x 480 window under Xvfb, driven by keys and the mouse.
// A Raise stroke held for a second at the window's centre, then "s" and "p":
// the home folder's track folder holds the heights raised by the stroke's
// strength inside its inner radius and unchanged beyond its outer radius, the
// other saved files, and a scene whose statues use identifiers it declared.
// A second run undoes the stroke with BackSpace before saving.
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/e2e.h"
#include "support/testutil.h"
#include "resources/vfs.h"
#include "terrain/files.h"

namespace {

constexpr double start_timeout = 120;
const char* const track = "ridevazava";

// The stroke: default Raise at Zoom 1 in a 480 pixel high window, Strength 3,
// Radius 64 and Focus 0.5.
constexpr float raised_by = 8;

struct heights {
    terrain_height_field field{};
    bool read = false;
    explicit heights(const std::string& folder) { read = terrain_read_height_field(folder.c_str(), &field) == 1; }
    ~heights() { free(field.heights); }
    int samples() const { return 2 * (1 << field.size_log2) + 1; }
    float extent() const { return (float)(samples() - 1) * field.cell; }
    // Half the spacing of the 16-bit levels the range is stored in.
    float precision() const { return (field.max_height - field.min_height) / 65535 / 2; }
    float at(int i, int j) const { return field.heights[(size_t)j * samples() + i]; }
};

// The generated track's files, read as the program reads them from the data
// folder's archive (with a home folder of the test's own, empty).
struct generated_track {
    testutil::temp_dir home;
    generated_track() { testutil::use_generated_data(home.path); }
    std::string file(const std::string& name) const
    {
        const std::string path = std::string("@") + track + "/" + name;
        vfs_file* f = vfs_open(path.c_str(), "rb");
        std::string bytes;
        if (!f) return bytes;
        char buffer[4096];
        for (int n; (n = vfs_read(f, buffer, sizeof buffer)) > 0;) bytes.append(buffer, (size_t)n);
        vfs_close(f);
        return bytes;
    }
};


// Waits until the file exists; false after `seconds`.
bool wait_for_file(const std::string& path, double seconds)
{
    for (double waited = 0; !testutil::file_exists(path); waited += 0.1) {
        if (waited >= seconds) return false;
        usleep(100000);
    }
    return true;
}

// The program on the default track with the editor, in a 640 x 480 window
// from the settings file of a fresh home folder; into the editor, then the
// mouse button held for a second at the window's centre.
void start_and_stroke(e2e::game& g)
{
    const std::string home = g.dir.path + "/xdg/Corvale";
    ASSERT_EQ(system(("mkdir -p '" + home + "'").c_str()), 0);
    testutil::write_file(home + "/config", "video_mode=Windowed\nxres=640\nyres=480\n");
    ASSERT_TRUE(g.start("1024x768", {"--track", track, "--editor"}));
    ASSERT_TRUE(g.wait_for_log("MB texture memory used", start_timeout)) << g.log_tail() << g.err();
    ASSERT_TRUE(e2e::focus_window(g, 30));
    sleep(2);  // the first frames
    e2e::keys(g, {"Escape"}, true);
    // On a loaded machine the first frames can take seconds, and a click
    // shorter than a frame is never seen: the Screenshot key in the riding
    // view shows when the program takes keys frame by frame (the log is not
    // flushed during a session).
    e2e::keys(g, {"s"}, true);
    ASSERT_TRUE(wait_for_file(g.home() + "screenshot001.png", start_timeout)) << g.log_tail();
    e2e::keys(g, {"Tab"}, true);
    sleep(2);  // the map's first frames compose its ground
    const std::string window = g.on_display({"xdotool", "search", "--name", "^Corvale$"}).out;
    const std::string id = window.substr(0, window.find('\n'));
    ASSERT_FALSE(id.empty());
    g.on_display({"xdotool", "mousemove", "--window", id, "320", "240"});
    sleep(1);
    g.on_display({"xdotool", "mousedown", "1"});
    sleep(1);
    g.on_display({"xdotool", "mouseup", "1"});
    usleep(500000);
}

// Keeps a frame of the screen in build-test/e2e/ for a person to look at.
void keep_frame(const e2e::game& g, const std::string& name)
{
    mkdir("e2e", 0755);
    const std::string path = "e2e/editor_" + name + ".png";
    if (g.on_display({"import", "-window", "root", path}).exit_status == 0)
        printf("frame: build-test/%s\n", path.c_str());
}

void quit(e2e::game& g)
{
    g.signal(SIGTERM);
    EXPECT_EQ(g.wait(60), 0) << g.log_tail() << g.err();
}

// Compares the saved heights with the generated ones: raised by `raise`
// within the inner radius of the stroke about the map's centre, unchanged
// beyond its outer radius.
void expect_heights(const heights& saved, const heights& generated, float raise)
{
    ASSERT_TRUE(saved.read && generated.read);
    ASSERT_EQ(saved.samples(), generated.samples());
    const float centre = saved.extent() / 2;
    EXPECT_FLOAT_EQ(centre, 768);
    const float inner = 51.2f, outer = 102.4f, margin = 0.01f;
    const float tolerance = saved.precision() + generated.precision() + 1e-4f;
    // Where the saved heights differ at all, for the failure messages.
    int changed = 0;
    double cx = 0, cz = 0;
    for (int j = 0; j < saved.samples(); j++)
        for (int i = 0; i < saved.samples(); i++)
            if (std::fabs(saved.at(i, j) - generated.at(i, j)) > tolerance) {
                changed++;
                cx += i * saved.field.cell;
                cz += j * saved.field.cell;
            }
    const std::string where = std::to_string(changed) + " samples changed, about (" +
                              std::to_string(changed ? cx / changed : 0) + ", " +
                              std::to_string(changed ? cz / changed : 0) + ")";
    int raised = 0, kept = 0;
    for (int j = 0; j < saved.samples(); j++)
        for (int i = 0; i < saved.samples(); i++) {
            const float d = std::hypot((float)i * saved.field.cell - centre, (float)j * saved.field.cell - centre);
            float expected;
            if (d < inner - margin) {
                expected = generated.at(i, j) + raise;
                raised++;
            } else if (d > outer + margin) {
                expected = generated.at(i, j);
                kept++;
            } else {
                continue;
            }
            ASSERT_NEAR(saved.at(i, j), expected, tolerance)
                << "sample " << i << ", " << j << " at " << d << " ft; " << where;
        }
    EXPECT_GT(raised, 100);
    EXPECT_GT(kept, 100000);
}

// The identifiers the statues union of a scene uses, and where each is declared.
void expect_statue_identifiers_declared(const std::string& pov)
{
    const size_t union_at = pov.find("#declare statues = union {\n");
    ASSERT_NE(union_at, std::string::npos);
    std::map<std::string, int> used;
    const std::string object = "\tobject {\n\t\t";
    for (size_t at = pov.find(object, union_at); at != std::string::npos; at = pov.find(object, at + 1)) {
        const size_t begin = at + object.size();
        used[pov.substr(begin, pov.find('\n', begin) - begin)]++;
    }
    ASSERT_FALSE(used.empty());
    for (const auto& u : used) {
        const std::string declaration = "#declare " + u.first + " = mesh2 {";
        const size_t first = pov.find(declaration);
        EXPECT_LT(first, union_at) << u.first;
        EXPECT_EQ(pov.find(declaration, first + 1), std::string::npos) << u.first << " declared twice";
    }
}

// The ground block over the saved picture, scaled to the saved header's extent and range.
void expect_ground(const std::string& pov, const heights& saved)
{
    const size_t at = pov.find("#declare ground = height_field {\n\tpng \"terrain.png\"\n");
    ASSERT_NE(at, std::string::npos);
    float x = 0, y = 0, z = 0, lift = 0;
    ASSERT_EQ(sscanf(pov.c_str() + at,
                     "#declare ground = height_field {\n\tpng \"terrain.png\"\n\tscale <1, 1, -1>\n"
                     "\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n\ttranslate <0,%f,0>\n}",
                     &x, &y, &z, &lift),
              4)
        << pov.substr(at);
    EXPECT_FLOAT_EQ(x, saved.extent());
    EXPECT_FLOAT_EQ(z, saved.extent());
    EXPECT_NEAR(y, saved.field.max_height - saved.field.min_height, 1e-3);
    EXPECT_NEAR(lift, saved.field.min_height, 1e-3);
}

TEST(EditorProgram, ARaiseStrokeSavedAndExported)
{
    e2e::game g;
    ASSERT_NO_FATAL_FAILURE(start_and_stroke(g));
    keep_frame(g, "stroke");
    e2e::keys(g, {"s"}, true);
    e2e::keys(g, {"p"}, true);
    const std::string folder = g.home() + track;
    ASSERT_TRUE(wait_for_file(folder + "/track.pov", 30)) << g.log_tail();
    quit(g);

    generated_track data;
    expect_heights(heights(folder), heights(std::string("@") + track), raised_by);
    for (const char* f : {"timing_gates", "statues", "billboards", "edinfo", "terrain.png", "terrain.hf"})
        EXPECT_TRUE(testutil::file_exists(folder + "/" + f)) << f;
    EXPECT_EQ(testutil::read_file(folder + "/edinfo"), data.file("edinfo"));
    const std::string pov = testutil::read_file(folder + "/track.pov");
    expect_statue_identifiers_declared(pov);
    expect_ground(pov, heights(folder));
}

TEST(EditorProgram, AStrokeUndoneBeforeTheSaveLeavesTheGeneratedHeights)
{
    e2e::game g;
    ASSERT_NO_FATAL_FAILURE(start_and_stroke(g));
    e2e::keys(g, {"BackSpace"}, true);
    e2e::keys(g, {"s"}, true);
    const std::string folder = g.home() + track;
    ASSERT_TRUE(wait_for_file(folder + "/edinfo", 30)) << g.log_tail();
    quit(g);

    generated_track data;
    expect_heights(heights(folder), heights(std::string("@") + track), 0);
}

}  // namespace
