// The editor's fixed step: the hover test, panning, the drag of a held panel
// widget, and the tool of the current mode while a press on the map is held.
//
// The height tools compute every sample from press_heights, the heights at the
// last undo push, and move a sample only further from that value than it
// already is, so overlapping applications within one press never add up.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/editor.h"
#include "editor/gradient.h"
#include "editor/panel.h"
#include "editor/tools.h"
#include "editor/view.h"
#include "editor/widgets.h"
#include "game/menu_ids.h"
#include "game/window.h"
#include "resources/mathlib.h"
#include "sim/object_grid.h"
#include "terrain/decal.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/track.h"

// Steps between applications of the brushes and tile painting, and of Snap.
constexpr int brush_period = 32;
constexpr int snap_period = 16;
// Largest Smooth disc radius in samples.
constexpr int smooth_max_radius = 1024;

// Writes one height unless the terrain is locked; the height range widens to
// hold it. A height that is not finite is never written: it would poison the
// mesh, the lighting and the saved file.
static void write_height(terrain* t, size_t k, float h)
{
    if (t->edit_lock || !std::isfinite(h)) return;
    t->modified = 1;
    if (h > t->max_height) t->max_height = h;
    if (h < t->min_height) t->min_height = h;
    t->heights[k] = h;
}

// What a height tool does once it has written: the undo state, the status line,
// the shading of the rectangle and the mesh.
static void height_tool_done(terrain* t, int i0, int j0, int i1, int j1)
{
    editor_state.dirty = 1;
    editor_state.status_text = "Update needed!";
    terrain_relight_rect(t, i0, j0, i1, j1);
    t->lod_generation++;
}

// The sample index of a map coordinate range end, held in the grid.
static int sample_index(float v, const terrain* t) { return editor_clamp_index(v, 0, t->samples - 1); }

// The Smooth target: the mean of press_heights over a disc of rows, summed
// afresh or, moving one sample right along a row, by one column per row.
struct smooth_disc {
    int radius;                          // k, rows -(k - 1) ... k - 1
    int half_width[smooth_max_radius];   // columns either side, per row distance
    int taken;                           // samples in the disc
    double sum;
    int last_i, last_j;                  // the sample the sum belongs to

    void setup(float amount)
    {
        radius = amount >= (float)smooth_max_radius ? smooth_max_radius : std::max(1, (int)amount);
        taken = 0;
        for (int m = 0; m < radius; m++) {
            half_width[m] = (int)std::sqrt((float)(radius * radius - m * m));
            taken += (2 * half_width[m] + 1) * (m == 0 ? 1 : 2);
        }
        last_i = last_j = -2;
    }

    float mean(const terrain* t, const float* h, int i, int j)
    {
        const int n = t->samples, last = n - 1;
        const bool slide = j == last_j && i == last_i + 1;
        if (!slide) sum = 0;
        for (int m = -(radius - 1); m < radius; m++) {
            const float* row = h + (size_t)std::clamp(j + m, 0, last) * (size_t)n;
            const int w = half_width[std::abs(m)];
            if (slide) {
                sum += (double)row[std::clamp(i + w, 0, last)] - (double)row[std::clamp(i - w - 1, 0, last)];
            } else {
                for (int c = i - w; c <= i + w; c++) sum += row[std::clamp(c, 0, last)];
            }
        }
        last_i = i;
        last_j = j;
        return (float)(sum / std::max(taken, 1));
    }
};

static smooth_disc smooth;

// The Smudge target: the snapshot's heights behind the brush, a samples long.
static float smudge_mean(const terrain* t, float px, float pz, float ux, float uz, float amount)
{
    const float reach = amount * t->cell, stride = 0.5f * t->cell;
    float sum = 0;
    int taken = 0;
    for (int k = 0; (float)k * stride < reach; k++) {
        const float d = (float)k * stride;
        sum += editor_snapshot_height_at(t, t->size_log2, px + ux * d, pz + uz * d);
        taken++;
    }
    return sum / (float)std::max(taken, 1);
}

static bool gradient_mode(int mode) { return mode >= editor_mode_linear_paint && mode <= editor_mode_radial_add; }

// Raise, Lower, Smooth, Smudge and the gradient paint and add modes: one
// application along the segment from the previous application point.
static void height_brush(int mode)
{
    editor_state_t& e = editor_state;
    terrain* t = e.terrain;
    if (gradient_mode(mode) && !gradient_selected()) return;
    const editor_point p = editor_cursor_map();
    const float s = brush_scale();
    const float amount = std::exp2((float)editor_strength.value);
    float ux = 0, uz = 0;
    if (mode == editor_mode_smudge) {
        const float vx = e.smudge_point[0] - p.x, vz = e.smudge_point[1] - p.z;
        const float length2 = vx * vx + vz * vz;
        if (length2 < 1) return;
        const float length = std::sqrt(length2);
        ux = vx / length;
        uz = vz / length;
        // The trailing point stays 1 ft from the cursor, on the side it came from.
        e.smudge_point[0] = p.x + ux;
        e.smudge_point[1] = p.z + uz;
    }
    const editor_point start = e.anchor[0] >= 0 ? editor_point{e.anchor[0], e.anchor[1]} : p;
    e.anchor[0] = p.x;
    e.anchor[1] = p.z;

    const float outer = (float)editor_radius.value * s;
    const float inner = (float)(editor_radius.value * editor_focus.value) * s;
    const float cell = t->cell;
    const int n = t->samples;
    const int i0 = sample_index(std::floor((std::min(start.x, p.x) - outer) / cell), t);
    const int i1 = sample_index(std::ceil((std::max(start.x, p.x) + outer) / cell), t);
    const int j0 = sample_index(std::floor((std::min(start.z, p.z) - outer) / cell), t);
    const int j1 = sample_index(std::ceil((std::max(start.z, p.z) + outer) / cell), t);
    if (mode == editor_mode_smooth) smooth.setup(amount);
    const float rate = std::clamp(amount, 0.0f, 1.0f);
    const float* press = e.press_heights;

    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++) {
            const float px = (float)i * cell, pz = (float)j * cell;
            const float d = editor_segment_distance(px, pz, start.x, start.z, p.x, p.z);
            if (d >= outer) continue;
            const size_t k = (size_t)j * (size_t)n + (size_t)i;
            const float h0 = press[k];
            float w = 1;
            if (d >= inner) {
                const float f = (d - inner) / (outer - inner);
                w = 1 - 3 * f * f + 2 * f * f * f;
            }
            float target;
            switch (mode) {
            case editor_mode_raise: target = h0 + amount; break;
            case editor_mode_lower: target = h0 - amount; break;
            case editor_mode_smooth: target = smooth.mean(t, press, i, j); break;
            case editor_mode_smudge: target = smudge_mean(t, px, pz, ux, uz, amount); break;
            case editor_mode_linear_paint: target = gradient_linear_height(px, pz); break;
            case editor_mode_linear_add: target = gradient_linear_height(px, pz) + h0; break;
            case editor_mode_radial_paint: target = gradient_radial_height(px, pz); break;
            default: target = gradient_radial_height(px, pz) + h0; break;
            }
            const float moved = h0 + (target - h0) * w;
            const float current = t->heights[k];
            if (std::fabs(moved - h0) <= std::fabs(current - h0)) continue;
            float result = moved;
            if (gradient_mode(mode)) {
                // At most the fraction `rate` of the displacement per application.
                const float step = (moved - h0) * rate;
                result = step >= 0 ? std::min(moved, current + step) : std::max(moved, current + step);
            }
            if (editor_submode.index == 1) result = std::max(result, h0);  // "Raise Only"
            if (editor_submode.index == 2) result = std::min(result, h0);  // "Lower Only"
            write_height(t, k, result);
        }
    height_tool_done(t, i0, j0, i1, j1);
}

// Snap: the block of the coarser grid under the cursor takes the snapshot's
// surface through its block corners.
static void snap()
{
    terrain* t = editor_state.terrain;
    const editor_point p = editor_cursor_map();
    const float amount = std::exp2((float)editor_strength.value);
    const float cell = t->cell;
    int k = 0;
    while (k < 24 && (float)(1 << k) * cell < amount) k++;
    const int block = 1 << k, last = t->samples - 1;
    // The sample under the cursor, held in a range where rounding down to a
    // block corner cannot overflow.
    auto corner = [block, last](float v) {
        const int i = editor_clamp_index(std::floor(v), -2 * block, last + 2 * block);
        const int e = i >= 0 ? i / block * block : -((-i + block - 1) / block * block);
        return std::clamp(e, 0, last);
    };
    const int i0 = corner(p.x / cell), j0 = corner(p.z / cell);
    const int i1 = std::clamp(i0 + block, 0, last), j1 = std::clamp(j0 + block, 0, last);
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++)
            write_height(t, (size_t)j * (size_t)t->samples + (size_t)i,
                         editor_snapshot_cell_height(t, t->size_log2 - k, i, j));
    height_tool_done(t, i0 - 1, j0 - 1, i1 + 1, j1 + 1);
}

static void gradient_placement()
{
    gradient* g = gradient_selected();
    if (!g) return;
    const editor_point p = editor_cursor_map();
    const bool flat = gradient_profile_flat(g);
    if (editor_state.drag_state == 1) {
        if (flat) {
            g->x0 = p.x;
            g->z0 = p.z;
            return;
        }
        const float dx = p.x - g->x0, dz = p.z - g->z0;
        g->x0 += dx;
        g->z0 += dz;
        g->x1 += dx;
        g->z1 += dz;
    } else if (editor_state.drag_state == 2) {
        if (flat) {
            g->x1 = p.x;
            g->z1 = p.z;
            return;
        }
        // The line turns toward the cursor and keeps the profile's length; with
        // the cursor on the first end there is no direction, and it stays.
        const float dx = p.x - g->x0, dz = p.z - g->z0, length = std::hypot(dx, dz);
        if (!(length > 0)) return;
        const float reach = grow_array_at<gradient_point>(&g->points, g->points.count - 1)->distance;
        g->x1 = g->x0 + dx / length * reach;
        g->z1 = g->z0 + dz / length * reach;
    }
}

// Removes element i of an array.
static void array_erase(grow_array* a, int i)
{
    char* items = static_cast<char*>(a->items);
    const size_t size = (size_t)a->element_size;
    memmove(items + (size_t)i * size, items + (size_t)(i + 1) * size, (size_t)(a->count - i - 1) * size);
    a->count--;
}

static void gradient_edit()
{
    editor_state_t& e = editor_state;
    gradient* g = gradient_selected();
    if (!g || e.drag_state != 1) return;
    const int q = e.selected_point, count = g->points.count;
    if (q < 0 || q >= count) return;
    const editor_point p = editor_cursor_map();
    float distance = p.x - g->x0, height = g->z0 - p.z;
    const float grain = (float)editor_granularity.value;
    if (grain != 0) {
        distance = std::floor(distance / grain + 0.5f) * grain;
        height = std::floor(height / grain + 0.5f) * grain;
    }
    gradient_point* point = grow_array_at<gradient_point>(&g->points, q);
    if (q == 0 || q == count - 1) {
        point->height = height;
        return;
    }
    if (point[-1].distance < distance && distance < point[1].distance) {
        *point = {distance, height};
        return;
    }
    // Dragged onto or past a neighbour: the point goes.
    array_erase(&g->points, q);
    if (q < g->kinds.count) array_erase(&g->kinds, q);
    e.drag_state = 0;
    e.selected_point = -1;
}

static void timing_gate()
{
    editor_state_t& e = editor_state;
    if (e.terrain->edit_lock || e.selected_gate < 0 || e.selected_gate >= track_checkpoint_list.count) return;
    if (e.drag_state != 1 && e.drag_state != 2) return;
    track_checkpoint* g = grow_array_at<track_checkpoint>(&track_checkpoint_list, e.selected_gate);
    const editor_point p = editor_cursor_map();
    if (e.drag_state == 1) {
        g->centre[0] = p.x;
        g->centre[1] = 0;
        g->centre[2] = p.z;
    } else {
        g->direction[0] = p.x - g->centre[0];
        g->direction[1] = 0;
        g->direction[2] = p.z - g->centre[2];
        g->radius = std::hypot(g->direction[0], g->direction[2]);
    }
    e.terrain->modified = 1;
}

static bool billboard_valid(int i) { return i >= 0 && i < track_billboard_list.count; }

// A billboard stroke: the next copy once the cursor is a spacing away from
// every billboard.
static void billboards()
{
    editor_state_t& e = editor_state;
    if (!billboard_valid(e.source_billboard) || !billboard_valid(e.placed_billboard)) return;
    const editor_point p = editor_cursor_map();
    const track_billboard* placed = grow_array_at<track_billboard>(&track_billboard_list, e.placed_billboard);
    const float r = (float)editor_billboard_spacing.value * placed->size * placed->aspect;
    auto near = [&](const track_billboard* b) { return std::hypot(b->x - p.x, b->z - p.z) < r; };
    if (near(placed)) return;
    for (int i = 0; i < track_billboard_list.count; i++)
        if (near(grow_array_at<track_billboard>(&track_billboard_list, i))) return;
    const int added = editor_billboard_copy(e.source_billboard, p.x, p.z);
    if (added >= 0) e.placed_billboard = added;
}

static void statues()
{
    editor_state_t& e = editor_state;
    if (e.terrain->edit_lock || e.selected_statue < 0 || e.selected_statue >= track_statue_list.count) return;
    track_statue* s = grow_array_at<track_statue>(&track_statue_list, e.selected_statue);
    const editor_point p = editor_cursor_map();
    if (e.drag_state == 1) {
        s->x = p.x;
        s->y = 0;
        s->z = p.z;
        track_statue_reseat(s);
        e.terrain->modified = 1;
        object_grid_rebuild();
    } else if (e.drag_state == 2) {
        // A statue that turns toward the camera keeps its heading.
        if (s->heading >= track_face_camera_heading) return;
        s->heading = editor_turn_heading(s->heading, std::atan2(s->x - p.x, s->z - p.z));
        track_statue_reseat(s);
        e.terrain->modified = 1;
    }
}

static void tile_stroke()
{
    editor_state_t& e = editor_state;
    const editor_point p = editor_cursor_map();
    const editor_point start = e.anchor[0] >= 0 ? editor_point{e.anchor[0], e.anchor[1]} : p;
    e.anchor[0] = p.x;
    e.anchor[1] = p.z;
    editor_paint_tiles(start.x, start.z, p.x, p.z, (float)editor_radius.value * brush_scale());
}

// Moves (drag 1) or turns (drag 2) the selected decal with its group, or lays
// the next decal of a stroke (drag 0).
static void decals()
{
    editor_state_t& e = editor_state;
    terrain* t = e.terrain;
    if (!t->decals.items || e.selected_decal < 0 || e.selected_decal >= t->decals.count) return;
    terrain_decal* d = grow_array_at<terrain_decal>(&t->decals, e.selected_decal);
    const editor_point p = editor_cursor_map();
    if (e.drag_state == 1 || e.drag_state == 2) {
        const float angle = std::atan2(d->x - p.x, d->z - p.z);
        if (e.drag_state == 1 ? std::fabs(d->x - p.x) < 0.001f && std::fabs(d->z - p.z) < 0.001f
                              : std::fabs(d->angle - angle) < 0.001f)
            return;
        terrain_decal_remove(t, e.selected_decal);
        const terrain_decal old = *d;
        if (e.drag_state == 1) {
            d->x = p.x;
            d->z = p.z;
        } else {
            d->angle = angle;
            d->sin_angle = std::sin(angle);
            d->cos_angle = std::cos(angle);
        }
        const terrain_decal moved = *d;
        terrain_decal_add(t, e.selected_decal);
        editor_decal_transform(&old, &moved, 1);
        return;
    }
    const float spacing = (float)editor_decal_spacing.value;
    float distance = std::hypot(p.x - d->x, p.z - d->z);
    if (editor_orientation.index == 3) {  // "Flow2": also from half a spacing ahead
        const float bx = d->x - 0.5f * spacing * d->size * d->sin_angle;
        const float bz = d->z - 0.5f * spacing * d->size * d->cos_angle;
        distance = std::min(distance, std::hypot(p.x - bx, p.z - bz));
    }
    if (distance > spacing * d->size) editor_decal_add(0);
}

void editor_step()
{
    editor_state_t& e = editor_state;
    if (window_state.mouse_pos[0] != e.hover_mouse[0] || window_state.mouse_pos[1] != e.hover_mouse[1]) {
        e.hover_mouse[0] = window_state.mouse_pos[0];
        e.hover_mouse[1] = window_state.mouse_pos[1];
        e.hover_widget = editor_widgets_hit_test(editor_widget_list);
    }
    if (e.panning) {
        // The map point under the cursor stays under it.
        const float mx = (float)window_state.mouse_pos[0], my = (float)window_state.mouse_pos[1];
        const float k = brush_scale();
        e.centre_x += (e.pan_last[0] - mx) * k;
        e.centre_z += (e.pan_last[1] - my) * k;
        e.pan_last[0] = mx;
        e.pan_last[1] = my;
    }
    if (e.button_state == 0) return;
    if (e.button_state >= editor_button_widget) {
        // A held slider follows the cursor while it stays on the widget.
        if (e.button_state - editor_button_widget == e.hover_widget) editor_click_widget(menu_drag_code);
        return;
    }
    editor_apply_tool();
}

void editor_apply_tool()
{
    editor_state_t& e = editor_state;
    const int step = e.step_count++;
    switch (e.editor_mode) {
    case editor_mode_snap:
        if (step % snap_period == 0) snap();
        break;
    case editor_mode_gradient_placement: gradient_placement(); break;
    case editor_mode_gradient_edit: gradient_edit(); break;
    case editor_mode_timing_gate: timing_gate(); break;
    case editor_mode_billboards: billboards(); break;
    case editor_mode_statues: statues(); break;
    case editor_mode_tilemap:
        if (step % brush_period == 0) tile_stroke();
        break;
    case editor_mode_decals: decals(); break;
    default:
        if (e.editor_mode >= 0 && e.editor_mode < editor_mode_count && step % brush_period == 0)
            height_brush(e.editor_mode);
        break;
    }
}
