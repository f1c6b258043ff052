// The editor's input: the mouse presses and releases that start and end a
// tool press on the map (the tools run in the fixed step), presses handed to
// the panel widget under the cursor, panning and zooming, the keyboard
// commands (save, undo, export, modes) and the edit keys of single modes;
// and the save of the track's files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/editor.h"
#include "editor/gradient.h"
#include "editor/panel.h"
#include "editor/pov.h"
#include "editor/tools.h"
#include "editor/view.h"
#include "editor/widgets.h"
#include "game/window.h"
#include "terrain/decal.h"
#include "terrain/files.h"
#include "terrain/terrain.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/track.h"

// The modes the number keys "1" ... "9" choose.
static const int number_key_modes[9] = {
    editor_mode_smooth,        editor_mode_snap,          editor_mode_linear_paint,
    editor_mode_linear_add,    editor_mode_radial_paint,  editor_mode_radial_add,
    editor_mode_gradient_placement, editor_mode_gradient_edit, editor_mode_timing_gate,
};

// Zoom and Strength steps of the keys.
constexpr double zoom_key_step = 0.5;
// Scale factors of the decal group on "{" and "}".
constexpr float group_shrink = 0.9375f;
constexpr float group_grow = 16.0f / 15.0f;

int editor_save()
{
    editor_state_t& e = editor_state;
    // A locked track is a server's: files saved into the home folder would
    // shadow the shipped ones and change the track the server checks.
    if (e.terrain->edit_lock) {
        e.status_text = "Track locked";
        return 0;
    }
    // Every writer runs; each one that fails names its file on the console.
    int ok = track_billboards_save();
    ok &= track_gates_save();
    ok &= terrain_save(e.terrain, track_folder);
    ok &= track_statues_save();
    ok &= edinfo_save();
    e.status_text = ok ? "Saved!" : "Save failed!";
    return ok;
}

void editor_set_mode(int mode)
{
    editor_state_t& e = editor_state;
    if (mode == e.editor_mode) return;
    e.status_text = "OK";
    editor_undo_push();
    e.editor_mode = mode;
}

static bool stroke_mode(int mode)
{
    return (mode >= editor_mode_raise && mode <= editor_mode_smudge) ||
           (mode >= editor_mode_linear_paint && mode <= editor_mode_gradient_edit) || mode == editor_mode_tilemap;
}

static float pick_radius() { return editor_marker_unit() / 2; }

static float distance2(editor_point a, float x, float z) { return (a.x - x) * (a.x - x) + (a.z - z) * (a.z - z); }

// A Gradient Placement press: an end of the selected gradient to drag, else
// the gradient with an end under the cursor becomes the selection.
static void gradient_placement_press()
{
    editor_state_t& e = editor_state;
    const gradient* g = gradient_selected();
    if (!g) return;
    const editor_point p = editor_cursor_map();
    const float r2 = pick_radius() * pick_radius();
    if (distance2(p, g->x0, g->z0) <= r2) {
        e.drag_state = 1;
    } else if (distance2(p, g->x1, g->z1) <= r2) {
        e.drag_state = 2;
    } else {
        e.drag_state = 0;
        gradient_pick();
    }
}

// A Timing Gate press: a gate's centre (to move) or tip (to turn) under the
// cursor, else the gate whose circle holds the cursor on its forward side.
static void gate_pick()
{
    editor_state_t& e = editor_state;
    const editor_point p = editor_cursor_map();
    const float r2 = pick_radius() * pick_radius();
    const int count = track_checkpoint_list.count;
    for (int i = 0; i < count; i++) {
        const track_checkpoint* g = grow_array_at<track_checkpoint>(&track_checkpoint_list, i);
        const editor_point tip = editor_gate_tip(g);
        if (distance2(p, g->centre[0], g->centre[2]) < r2) {
            e.selected_gate = i;
            e.drag_state = 1;
            return;
        }
        if (distance2(p, tip.x, tip.z) < r2) {
            e.selected_gate = i;
            e.drag_state = 2;
            return;
        }
    }
    for (int i = 0; i < count; i++) {
        const track_checkpoint* g = grow_array_at<track_checkpoint>(&track_checkpoint_list, i);
        const float dx = p.x - g->centre[0], dz = p.z - g->centre[2];
        if (dx * dx + dz * dz < g->radius * g->radius && dx * g->direction[0] + dz * g->direction[2] > 0) {
            e.selected_gate = i;
            e.drag_state = 0;
            return;
        }
    }
    e.selected_gate = -1;
    e.drag_state = 0;
}

// The first billboard closer than the pick radius to the cursor, scanning
// from the one after source_billboard round to it; -1 when none.
static int billboard_under_cursor()
{
    const int count = track_billboard_list.count;
    if (count <= 0) return -1;
    const editor_point p = editor_cursor_map();
    const float r2 = pick_radius() * pick_radius();
    const int start = std::clamp(editor_state.source_billboard, -1, count - 1);
    for (int k = 1; k <= count; k++) {
        const int i = (start + k) % count;
        const track_billboard* b = grow_array_at<track_billboard>(&track_billboard_list, i);
        if (distance2(p, b->x, b->z) < r2) return i;
    }
    return -1;
}

// A Billboards press: the billboard under the cursor becomes the source,
// else a copy of the source is laid at the cursor and the stroke begins.
static void billboard_press()
{
    editor_state_t& e = editor_state;
    const int hit = billboard_under_cursor();
    if (hit >= 0) {
        e.source_billboard = hit;
        e.placed_billboard = -1;
        editor_billboard_height.value = grow_array_at<track_billboard>(&track_billboard_list, hit)->height_offset;
        return;
    }
    const editor_point p = editor_cursor_map();
    const int added = editor_billboard_copy(e.source_billboard, p.x, p.z);
    if (added >= 0) e.placed_billboard = added;
}

// DEL over a billboard of the billboards file removes it; the particles' and
// flaggers' billboards before track_file_billboard_start stay.
static void billboard_delete()
{
    const int hit = billboard_under_cursor();
    if (hit < 0 || hit < track_file_billboard_start) return;
    track_billboard* items = static_cast<track_billboard*>(track_billboard_list.items);
    memmove(items + hit, items + hit + 1, (size_t)(track_billboard_list.count - hit - 1) * sizeof(track_billboard));
    track_billboard_list.count--;
}

static void press_action()
{
    editor_state_t& e = editor_state;
    switch (e.editor_mode) {
    case editor_mode_smudge: {
        const editor_point p = editor_cursor_map();
        e.smudge_point[0] = p.x;
        e.smudge_point[1] = p.z;
        editor_undo_push();
        break;
    }
    case editor_mode_raise:
    case editor_mode_lower:
    case editor_mode_smooth:
    case editor_mode_snap: editor_undo_push(); break;
    case editor_mode_gradient_placement: gradient_placement_press(); break;
    case editor_mode_gradient_edit: gradient_edit_points(); break;
    case editor_mode_timing_gate: gate_pick(); break;
    case editor_mode_billboards: billboard_press(); break;
    case editor_mode_statues: editor_statue_pick(); break;
    case editor_mode_decals: editor_decal_pick(); break;
    default: break;  // the gradient paint and add modes and Tilemap Edit
    }
}

static void release_action()
{
    editor_state_t& e = editor_state;
    const int mode = e.editor_mode;
    if (stroke_mode(mode)) e.anchor[0] = e.anchor[1] = -1;
    // The stroke becomes one undo level.
    if (mode >= editor_mode_raise && mode <= editor_mode_snap) editor_undo_push();
    // A flat profile follows the line's new length.
    if (mode == editor_mode_gradient_placement && e.drag_state != 0) {
        const gradient* g = gradient_selected();
        if (g && gradient_profile_flat(g)) gradient_reset_profile();
    }
}

// The map distance of one arrow key: a quarter of the map height shown.
static float arrow_step() { return editor_state.terrain->extent / (float)std::exp2(editor_zoom.value) / 4; }

// The character commands; 1 when the key is one.
static int character_command(uint32_t code)
{
    editor_state_t& e = editor_state;
    switch (code) {
    case '=': editor_zoom.value += zoom_key_step; return 1;
    case '-': editor_zoom.value = std::max(editor_zoom.value - zoom_key_step, editor_zoom.min); return 1;
    case ']': editor_strength.value = std::min(editor_strength.value + editor_strength.step, editor_strength.max); return 1;
    case '[': editor_strength.value = std::max(editor_strength.value - editor_strength.step, editor_strength.min); return 1;
    case 'i':
        if (e.editor_mode == editor_mode_statues) editor_statue_interpolate();
        return 1;
    case 'l':
        if (stroke_mode(e.editor_mode)) {
            if (e.anchor[0] < 0) {
                const editor_point p = editor_cursor_map();
                e.anchor[0] = p.x;
                e.anchor[1] = p.z;
            } else {
                e.anchor[0] = e.anchor[1] = -1;
            }
        }
        return 1;
    case 's': editor_save(); return 1;
    case 'p': e.status_text = pov_export() ? "Pov!" : "Pov failed!"; return 1;
    case 'u': editor_undo_push(); return 1;
    case 8: editor_undo(); return 1;
    case 'f': gradient_reset_profile(); return 1;
    default: break;
    }
    if (code >= '1' && code <= '9') {
        editor_set_mode(number_key_modes[code - '1']);
        return 1;
    }
    return 0;
}

// The edit keys of the object modes; 1 when the key is one of the mode's.
static int mode_key(uint32_t code)
{
    editor_state_t& e = editor_state;
    const bool del = code == 127 || code == 'x';
    const float brush_radius = (float)editor_radius.value * brush_scale();
    switch (e.editor_mode) {
    case editor_mode_billboards:
        if (!del) return 0;
        billboard_delete();
        return 1;
    case editor_mode_statues:
        if (del)
            editor_statue_delete();
        else if (code == 'd')
            editor_statue_clone();
        else
            return 0;
        return 1;
    case editor_mode_decals: {
        terrain* t = e.terrain;
        const bool selected = t->decals.items && e.selected_decal >= 0 && e.selected_decal < t->decals.count;
        switch (code) {
        case 127:
        case 'x': editor_decal_delete(0); return 1;
        case 'X': editor_decal_delete(brush_radius); return 1;
        case 'd': editor_decal_add(1); return 1;
        case 'm': editor_decal_mark(1, 0); return 1;
        case 'M': editor_decal_mark(0, brush_radius); return 1;
        case '{':
        case '}':
            if (selected) {
                const terrain_decal d = *grow_array_at<terrain_decal>(&t->decals, e.selected_decal);
                editor_decal_transform(&d, &d, code == '{' ? group_shrink : group_grow);
            }
            return 1;
        default: return 0;
        }
    }
    default: return 0;
    }
}

int editor_key(uint32_t code, int down)
{
    editor_state_t& e = editor_state;
    if (code == '\t') return 0;
    if (down && code < 256) {
        if (code >= 0x20 && code < 0x7f)
            snprintf(e.status_buffer, sizeof e.status_buffer, "Pressed 0x%02x ('%c')", code, (int)code);
        else
            snprintf(e.status_buffer, sizeof e.status_buffer, "Pressed 0x%02x", code);
        e.status_text = e.status_buffer;
    }
    if (window_state.mouse_pos[0] != e.hover_mouse[0] || window_state.mouse_pos[1] != e.hover_mouse[1]) {
        e.hover_mouse[0] = window_state.mouse_pos[0];
        e.hover_mouse[1] = window_state.mouse_pos[1];
        e.hover_widget = editor_widgets_hit_test(editor_widget_list);
    }
    const int key = (int)code;
    if (editor_widgets_is_menu_key(key, menu_key_mouse)) {
        if (down) {
            e.step_count = 0;
            if (e.hover_widget >= 0) {
                // The widget is held until the release; the step drags it.
                e.button_state = editor_button_widget + e.hover_widget;
                editor_click_widget(key);
                return 0;
            }
            e.button_state = 1;
            press_action();
            return 1;
        }
        if (e.button_state == 1) {
            // A press and release taken in one fixed step (a slow frame
            // hands them over together) still apply the tool once, as the
            // step after the press would have.
            if (e.step_count == 0) editor_apply_tool();
            release_action();
        }
        e.button_state = 0;
        return 1;
    }
    if (editor_widgets_is_menu_key(key, menu_key_mouse_right)) {
        e.panning = down;
        if (down) {
            e.pan_last[0] = (float)window_state.mouse_pos[0];
            e.pan_last[1] = (float)window_state.mouse_pos[1];
        }
        return 1;
    }
    // Over the panel every key goes to the widget under the cursor.
    if (e.hover_widget >= 0) {
        if (down) editor_click_widget(key);
        return 1;
    }
    if (down) {
        const float step = arrow_step();
        if (editor_widgets_is_menu_key(key, menu_key_left)) {
            e.centre_x -= step;
            return 1;
        }
        if (editor_widgets_is_menu_key(key, menu_key_right)) {
            e.centre_x += step;
            return 1;
        }
        if (editor_widgets_is_menu_key(key, menu_key_up)) {
            e.centre_z -= step;
            return 1;
        }
        if (editor_widgets_is_menu_key(key, menu_key_down)) {
            e.centre_z += step;
            return 1;
        }
    }
    if (!down || code >= 256) return 0;
    return character_command(code) || mode_key(code);
}
