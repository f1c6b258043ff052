// The editor map's geometry: the view shows extent / 2^Zoom feet over the
// window height, centred on the editor's view centre.
#include "editor/view.h"

#include <algorithm>
#include <cmath>

#include "editor/editor.h"
#include "editor/panel.h"
#include "shell/main_loop.h"
#include "terrain/decal.h"
#include "terrain/height.h"
#include "terrain/terrain.h"

// Map feet shown over the window height.
static float map_height_shown()
{
    return editor_state.terrain->extent / std::exp2((float)editor_zoom.value);
}

editor_point editor_screen_to_map(float sx, float sy)
{
    const int half_w = window_size[0] / 2, half_h = window_size[1] / 2;
    const float h = (float)window_size[1];
    const float shown = map_height_shown();
    return {(sx - (float)half_w) / h * shown + editor_state.centre_x,
            (sy - (float)half_h) / h * shown + editor_state.centre_z};
}

editor_point editor_cursor_map() { return editor_screen_to_map((float)mouse_pos[0], (float)mouse_pos[1]); }

float editor_terrain_height(const terrain* t, float x, float z) { return terrain_height_at(t, x, z); }

float editor_marker_unit() { return std::max(1.0f, 0.01f * map_height_shown()); }

float brush_scale() { return map_height_shown() / (float)window_size[1]; }

int editor_same_picture(const terrain_decal* a, const terrain_decal* b)
{
    return a->pixels == b->pixels && a->colour_texture == b->colour_texture;
}
