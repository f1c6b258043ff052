// The editor map: the geometry every editor tool shares (the window-to-map
// conversion, the ground height under a map point, the size of the markers and
// the brush scale, when two decals show the same picture), the outlines the
// overlays draw, and the drawing of the map screen itself.
#pragma once

#include <vector>

struct terrain;
struct terrain_decal;
struct track_billboard;
struct track_checkpoint;
struct gradient_point;

// A map point: feet from the terrain's corner (x right, z down on the screen).
struct editor_point {
    float x, z;
};

// The map point under window pixel (sx, sy) (y downward) at the current view
// centre and Zoom; the screen centre is the window size halved by integer division.
editor_point editor_screen_to_map(float sx, float sy);
// The map point under the cursor (window_state.mouse_pos).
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

// ---- outlines (map feet at height 0; the drawing emits them as line loops) ----

// Points on the circle of `radius` about c, at the angles i x 2pi/64 for
// i = 0 ... 63; the point at angle a is (c.x + r sin a, c.z + r cos a).
std::vector<editor_point> editor_circle(editor_point c, float radius);
// The brush outline of one radius: the circle about the cursor m while no
// anchor is set (anchor.x < 0), else the capsule of the stroke from m to the
// anchor (the half circle about m away from the anchor, then the one about the
// anchor away from m).
std::vector<editor_point> editor_sweep_outline(editor_point m, editor_point anchor, float radius);
// The four corners of the Snap tool's cell holding m: the sample spacing
// doubled until it reaches 2^strength, the cell's corners in loop order.
void editor_snap_cell(editor_point m, float spacing, float strength, editor_point corners[4]);
// A timing gate's outline: the half circle of its radius on its forward side,
// then its centre.
std::vector<editor_point> editor_gate_outline(const track_checkpoint* gate);
// Where a timing gate's tip rings go: its radius ahead of the centre along its
// horizontal direction; the centre itself when the direction has no horizontal part.
editor_point editor_gate_tip(const track_checkpoint* gate);
// What the Timing Gate panel says of the selected gate's place in the lap
// sequence: "Switch Point: Mixed", "... No", "... Yes" or "Gate not referenced".
const char* editor_switch_point_text();

// ---- drawing (the map's model-view current, flat at height 0) ----

// A flat ring about (x, z): inner radius radius - width/2, outer radius + width/2.
void editor_draw_ring(float x, float z, float radius, float width);
// An arrow along -z in the current frame: rings of radius r at its foot and at
// -length, a shaft and a V-shaped head, all `width` wide.
void editor_draw_arrow(float r, float length, float width);
// A billboard's footprint circle and its centre rings: the wide ring in colour
// b, the circle and the narrow ring in colour a.
void editor_draw_billboard_marker(const track_billboard* billboard, const float a[3], const float b[3]);
// Every statue that has a model, as a black wireframe.
void editor_draw_statues();
// The Decals overlay: an arrow for each decal within 100 ft of the cursor m.
void editor_draw_decals(editor_point m);
// The brush outline about the cursor m (inner radius first when Focus > 0).
void editor_draw_anchor_sweep(editor_point m);
// Gradient i's line, end crosses and rings (and its length circle when selected).
void editor_draw_gradient(int i);
// The vertices of segment i of a profile of n points in the profile view:
// the curve sampled every 0.25 ft, or the last point itself.
void editor_draw_profile_segment(const gradient_point* points, int i, int n);
