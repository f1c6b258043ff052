// The editor map's geometry that every editor tool shares: the window-to-map
// conversion, the ground height under a map point, the size of the markers and
// the brush scale, and when two decals show the same picture.
#pragma once

struct terrain;
struct terrain_decal;

// A map point: feet from the terrain's corner (x right, z down on the screen).
struct editor_point {
    float x, z;
};

// The map point under window pixel (sx, sy) (y downward) at the current view
// centre and Zoom; the screen centre is the window size halved by integer division.
editor_point editor_screen_to_map(float sx, float sy);
// The map point under the cursor (mouse_pos).
editor_point editor_cursor_map();
// Ground height at map point (x, z) by the terrain's own triangle rule; points
// beyond the map take the border heights.
float editor_terrain_height(const terrain* t, float x, float z);
// Size of the map markers in feet: a hundredth of the map height shown, at least 1.
float editor_marker_unit();
// World feet per window pixel of the map.
float brush_scale();
// 1 when two decals show the same picture (the same software image and the
// same colour texture), else 0.
int editor_same_picture(const terrain_decal* a, const terrain_decal* b);
