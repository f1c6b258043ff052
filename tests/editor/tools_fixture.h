// The editor's tools on the headless editor fixture, with a 512 pixel high
// window at Zoom 0, so that one pixel is one foot (Radius is in feet) and the
// marker unit is 5.12 ft (pick radius 2.56 ft). The cursor is put on a map
// point by moving the view centre under the window centre.
#pragma once

#include <cmath>
#include <set>
#include <vector>

#include "editor/editor_fixture.h"
#include "editor/tools.h"
#include "editor/view.h"
#include "resources/mathlib.h"
#include "terrain/decal.h"
#include "track/objects.h"

namespace tools_fixture {

using namespace editor_fixture;

inline terrain* start_tools(float (*height)(int, int) = [](int, int) { return 0.0f; })
{
    terrain* t = start(height);
    window_state.size[1] = 512;
    editor_zoom.value = 0;
    window_state.mouse_pos[0] = 400;
    window_state.mouse_pos[1] = 256;
    return t;
}

// The cursor over map point (x, z).
inline void cursor_at(float x, float z)
{
    editor_state.centre_x = x;
    editor_state.centre_z = z;
}

// Gives the terrain an empty decal list.
inline void decal_list(terrain* t)
{
    if (!t->decals.items) grow_array_init(&t->decals, sizeof(terrain_decal), 16);
}

// Appends a decal of the given picture (its colour texture id) and enters it in the bins.
inline int add_decal(terrain* t, float x, float z, float angle, float size, int picture = 1)
{
    decal_list(t);
    terrain_decal d{};
    d.colour_texture = picture;
    d.x = x;
    d.z = z;
    d.angle = angle;
    d.size = size;
    d.aspect = 1;
    d.sin_angle = std::sin(angle);
    d.cos_angle = std::cos(angle);
    grow_array_append(&t->decals, &d);
    terrain_decal_add(t, t->decals.count - 1);
    return t->decals.count - 1;
}

inline terrain_decal& decal(terrain* t, int i) { return *grow_array_at<terrain_decal>(&t->decals, i); }

inline std::vector<int> group()
{
    const int* g = static_cast<const int*>(editor_state.decal_group.items);
    return std::vector<int>(g, g + editor_state.decal_group.count);
}

inline void set_group(const std::vector<int>& entries)
{
    editor_state.decal_group.count = 0;
    for (int i : entries) grow_array_append(&editor_state.decal_group, &i);
}

inline int add_statue(float x, float z, float heading = 0)
{
    return track_statue_add(x, 0, z, heading, nullptr, nullptr, nullptr);
}

inline track_statue& statue(int i) { return *grow_array_at<track_statue>(&track_statue_list, i); }

// A tool press on the map in `mode` as the press starts it (the press actions
// themselves are left to the test).
inline void press(int mode)
{
    editor_state.editor_mode = mode;
    editor_state.button_state = 1;
    editor_state.step_count = 0;
}

inline void steps(int count)
{
    for (int k = 0; k < count; k++) editor_step();
}

inline float height(const terrain* t, int i, int j) { return t->heights[(size_t)j * samples + i]; }
inline float& press_height(int i, int j) { return editor_state.press_heights[(size_t)j * samples + i]; }

}  // namespace tools_fixture
