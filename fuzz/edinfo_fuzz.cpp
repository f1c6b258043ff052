// The editor's "edinfo": the input is the file, read into the gradient list as
// the editor's start reads it. Every gradient's heights must be finite where
// the brushes would take them (along its line, around its first end and over
// the ground), since the brushes write them into the terrain. The gradients
// then go round twice (saved, read, saved): the second save must equal the first.
#include <cmath>
#include <string>

#include "editor/editor.h"
#include "editor/gradient.h"
#include "fuzz/fuzz.h"
#include "resources/vfs.h"
#include "shell/main_loop.h"
#include "terrain/terrain.h"
#include "track/track.h"

static void read_file(const char* name)
{
    vfs_file* f = vfs_open((fuzz::home() + name).c_str(), "rb");
    if (!f) fuzz::fail("cannot open the edinfo");
    gradient_free_all();
    edinfo_read(f);
    vfs_close(f);
}

static void check(float value, const char* what, int i)
{
    if (!std::isfinite(value)) fuzz::fail("gradient %d: %s is not finite", i, what);
}

// The points a brush may ask a height for: the profile's own distances and the
// ground's samples, with the ends of the line.
static void check_heights()
{
    const terrain* t = terrain_current;
    for (int i = 0; i < editor_state.gradients.count; i++) {
        editor_state.selected_gradient = i;
        gradient* g = gradient_selected();
        for (int k = -1; k <= g->points.count; k++) {
            check(gradient_slope_at(k), "a slope", i);
            for (float f : {0.0f, 0.25f, 0.5f, 1.0f}) check(gradient_segment_value(k, f), "a curve", i);
            if (k < 0 || k >= g->points.count) continue;
            const float d = grow_array_at<gradient_point>(&g->points, k)->distance;
            for (float e : {-1.0f, 0.0f, 0.5f}) check(gradient_profile_height(d + e), "the profile", i);
        }
        const float ends[][2] = {{g->x0, g->z0}, {g->x1, g->z1}};
        for (const auto& p : ends) {
            check(gradient_linear_height(p[0], p[1]), "a linear height", i);
            check(gradient_radial_height(p[0], p[1]), "a radial height", i);
        }
        const float extent = (float)(t->samples - 1) * t->cell;
        for (float x = 0; x <= extent; x += extent / 8)
            for (float z = 0; z <= extent; z += extent / 8) {
                check(gradient_linear_height(x, z), "a linear height", i);
                check(gradient_radial_height(x, z), "a radial height", i);
            }
    }
}

static std::string save()
{
    if (!edinfo_save()) return "<not saved>";
    return fuzz::read(fuzz::home() + "fuzzedinfo/edinfo");
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setup();
    track_folder = "fuzzedinfo";
    fuzz::fill_flat_terrain(7);
    window_state.size[0] = 800;
    window_state.size[1] = 600;
    editor_init(nullptr, terrain_current);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write("fuzzedinfo/input", data, size);
    read_file("fuzzedinfo/input");
    check_heights();
    const std::string first = save();
    read_file("fuzzedinfo/edinfo");
    const std::string second = save();
    if (first != second)
        fuzz::fail("saving the gradients again changes them:\n--- first\n%s\n--- second\n%s", first.c_str(),
                   second.c_str());
    gradient_free_all();
    return 0;
}
