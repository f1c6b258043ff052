// The editor panel: its widget records, the list that numbers them, and its
// drawing: a translucent strip down the left of the map holding the mode
// buttons, the brush settings, read-outs and the widgets of the current mode.
#include "editor/panel.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/editor.h"
#include "editor/gradient.h"
#include "editor/tools.h"
#include "editor/view.h"
#include "editor/widgets.h"
#include "game/window.h"
#include "render/gfx.h"
#include "resources/tex.h"
#include "terrain/terrain.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/track.h"

// Holds the editor panel's widget records and two paths through them: a click path and a draw
// path. A widget's number ties the two together, as it indexes the widget list, the button and
// slider tables and the hover state. Drawing walks a pen down the strip row by row and gives the
// widgets of the current mode the rectangles that the hit test reads. The input code stores the
// widget under the cursor in editor_state.hover_widget, and a click finds its record by that
// number, first as a slider, then as a choice, then as a button. Gradient, statue, gate and
// billboard actions then work on the selection indices in editor_state, which they check before
// use.
editor_widget_services editor_widgets;

static const char* submode_names[] = {"Assign", "Raise Only", "Lower Only"};
// The position in this list is the kind byte stored with a profile point (0 straight, 1 curve), so
// the order can't change without changing saved profiles.
static const char* segment_names[] = {"Line", "Curve"};
static const char* orientation_names[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
static const char* no_yes_names[] = {"No", "Yes"};
static const char* level_names[] = {"Top", "Under Current", "Over Current", "Bottom"};

// A button's index is also its mode number: a click passes it to editor_set_mode and the drawing
// compares it with editor_mode. The order here must therefore match the editor_mode values.
widget_button editor_mode_buttons[16] = {
    {"Raise", {}},
    {"Lower", {}},
    {"Smooth", {}},
    {"Smudge", {}},
    {"Snap", {}},
    {"Gradient Linear Paint", {}},
    {"Gradient Linear Add", {}},
    {"Gradient Radial Paint", {}},
    {"Gradient Radial Add", {}},
    {"Gradient Placement", {}},
    {"Gradient Edit", {}},
    {"Timing Gate", {}},
    {"Billboards", {}},
    {"Statues", {}},
    {"Tilemap Edit", {}},
    {"Decals", {}},
};
widget_choice editor_submode = {"SubMode", submode_names, 3, 0, {}};
widget_button editor_save_button = {"Save", {}};
// The numbers after a slider's label are its starting value, step, minimum and maximum. Zoom is an
// exponent of two: at 1 the view shows half the map's height, at 3 an eighth.
widget_slider editor_zoom = {"Zoom", 1, 0.125, -3, 8, {}, 0, 0};
// Also an exponent of two: the starting value 3 reads out as an actual strength of 8, and one step
// of 0.25 multiplies the strength by about 1.19.
widget_slider editor_strength = {"Strength", 3, 0.25, -5, 5, {}, 0, 0};
widget_slider editor_focus = {"Focus", 0.5, 0.03125, 0, 1, {}, 0, 0};
// Not in feet by itself: the brush radius is this value times brush_scale().
widget_slider editor_radius = {"Radius", 64, 1, 1, 128, {}, 0, 0};
widget_slider editor_billboard_spacing = {"Spacing", 1, 0.25, 0.25, 1000, {}, 0, 0};
widget_slider editor_billboard_height = {"Height", 0, 0.25, -50, 50, {}, 0, 0};
widget_button editor_new_gradient = {"New Gradient", {}};
widget_button editor_copy_gradient = {"Copy Gradient", {}};
widget_choice editor_segment_type = {"Segment Type", segment_names, 2, 0, {}};
widget_slider editor_granularity = {"Granularity", 0, 0.0625, 0, 1, {}, 0, 0};
widget_button editor_set_from_terrain = {"Set From Terrain", {}};
widget_button editor_flatten = {"Flatten", {}};
widget_button editor_set_switch_point = {"Set AI Switch Point", {}};
widget_button editor_clear_switch_point = {"Clear AI Switch Point", {}};
widget_slider editor_tile = {"Tile", 0, 1, 0, 255, {}, 0, 0};
widget_button editor_snap_to_gradient = {"Snap to Gradient", {}};
widget_slider editor_decal_spacing = {"Spacing", 0.75, 0.0625, 0.25, 4, {}, 0, 0};
// The numbers after the names are how many there are and the index chosen at the start, here 2,
// "Flow". The count must follow the array when a name is added.
widget_choice editor_orientation = {"Orientation", orientation_names, 5, 2, {}};
widget_choice editor_hide_different = {"Hide different", no_yes_names, 2, 0, {}};
widget_choice editor_level = {"Level", level_names, 4, 2, {}};
widget_button editor_dummy = {"dummy", {}};

// The position of a rectangle in this list is its widget number, so the order must match the
// editor_widget_ constants as well as panel_buttons and panel_sliders. The widgets of single modes
// sit together between editor_widget_billboard_spacing and editor_widget_dummy, because
// editor_draw_panel resets that whole range at each drawing.
widget_rect* const editor_widget_list[editor_widget_count + 1] = {
    &editor_mode_buttons[0].rect,  &editor_mode_buttons[1].rect,  &editor_mode_buttons[2].rect,
    &editor_mode_buttons[3].rect,  &editor_mode_buttons[4].rect,  &editor_mode_buttons[5].rect,
    &editor_mode_buttons[6].rect,  &editor_mode_buttons[7].rect,  &editor_mode_buttons[8].rect,
    &editor_mode_buttons[9].rect,  &editor_mode_buttons[10].rect, &editor_mode_buttons[11].rect,
    &editor_mode_buttons[12].rect, &editor_mode_buttons[13].rect, &editor_mode_buttons[14].rect,
    &editor_mode_buttons[15].rect, &editor_submode.rect,          &editor_save_button.rect,
    &editor_zoom.rect,             &editor_strength.rect,         &editor_focus.rect,
    &editor_radius.rect,           &editor_billboard_spacing.rect, &editor_billboard_height.rect,
    &editor_new_gradient.rect,     &editor_copy_gradient.rect,    &editor_segment_type.rect,
    &editor_granularity.rect,      &editor_set_from_terrain.rect, &editor_flatten.rect,
    &editor_set_switch_point.rect, &editor_clear_switch_point.rect, &editor_tile.rect,
    &editor_snap_to_gradient.rect, &editor_decal_spacing.rect,    &editor_orientation.rect,
    &editor_hide_different.rect,   &editor_level.rect,            &editor_dummy.rect,
    nullptr,
};

// ---- clicks -----------------------------------------------------------------

static gradient* gradient_number(int i) { return grow_array_at<gradient>(&editor_state.gradients, i); }

// The unit direction of a gradient's line; (1, 0) when its ends coincide.
static editor_point line_direction(const gradient* g)
{
    const float dx = g->x1 - g->x0, dz = g->z1 - g->z0, length = std::hypot(dx, dz);
    // Written as a negated comparison so that a NaN length also takes the fixed direction instead
    // of being divided by.
    if (!(length > 0)) return {1, 0};
    return {dx / length, dz / length};
}

// A copy of the selected gradient 10 ft to its right, selected. The source is
// held by index: adding the copy may move the list.
static void copy_gradient()
{
    editor_state_t& e = editor_state;
    const int source = e.selected_gradient;
    // Checks the index as well as the selection: gradient_selected returns null for an index
    // outside the list, so source is known to be valid from here on.
    if (!gradient_selected()) {
        e.status_text = "No gradient selected";
        return;
    }
    const int count = e.gradients.count;
    gradient_new();
    // gradient_new reports nothing when the list can't grow; an unchanged count is the sign of it.
    // Going on would take the source itself for the copy and empty its profile.
    if (e.gradients.count == count) return;
    // Both pointers are fetched only now, after the append. The new gradient went to the end of
    // the list, so source still names the same one.
    gradient* from = gradient_number(source);
    gradient* copy = gradient_selected();
    const editor_point u = line_direction(from);
    // The shift is the unit direction turned by a quarter turn, times 10. A line from (0, 0) to
    // (50, 0) has direction (1, 0), so its copy runs from (0, -10) to (50, -10).
    copy->x0 = from->x0 + 10 * u.z;
    copy->z0 = from->z0 - 10 * u.x;
    copy->x1 = from->x1 + 10 * u.z;
    copy->z1 = from->z1 - 10 * u.x;
    // Drops the two flat points gradient_new put in, so that the source's points don't land behind
    // them.
    copy->points.count = 0;
    copy->kinds.count = 0;
    for (int i = 0; i < from->points.count && i < from->kinds.count; i++) {
        if (!grow_array_append(&copy->points, grow_array_at<gradient_point>(&from->points, i))) break;
        if (!grow_array_append(&copy->kinds, grow_array_at<uint8_t>(&from->kinds, i))) {
            // The point went in but its kind did not: taking the point back keeps both arrays the
            // same length. The copy then ends with the points copied so far.
            copy->points.count--;
            break;
        }
    }
}

// Removes point i and the kind of the segment starting there, so the segment before it now reaches
// to the next point and keeps its own kind. Needs 0 <= i < count. The storage is not reallocated,
// so pointers to the items stay valid.
static void erase_point(gradient* g, int i)
{
    gradient_point* p = static_cast<gradient_point*>(g->points.items);
    uint8_t* k = static_cast<uint8_t*>(g->kinds.items);
    memmove(p + i, p + i + 1, (size_t)(g->points.count - i - 1) * sizeof *p);
    memmove(k + i, k + i + 1, (size_t)(g->kinds.count - i - 1) * sizeof *k);
    g->points.count--;
    g->kinds.count--;
}

// How far point i lies off the chord between its two neighbours.
static float off_chord(const gradient* g, int i)
{
    const gradient_point* p = static_cast<const gradient_point*>(g->points.items);
    const float along = (p[i].distance - p[i - 1].distance) / (p[i + 1].distance - p[i - 1].distance);
    return std::fabs(p[i].height - (p[i - 1].height + (p[i + 1].height - p[i - 1].height) * along));
}

// Straight runs off the chord by less than this become one line segment;
// curves by less than the second lose their inner points.
constexpr float straight_tolerance = 1.0f / 1024;
// Three quarters of an inch, 64 times the straight tolerance.
constexpr float curve_tolerance = 1.0f / 16;

// The selected gradient's profile sampled from the snapshot along its line,
// one point per sample spacing as curves, then thinned out.
static void set_from_terrain()
{
    gradient* g = gradient_selected();
    if (!g) return;
    const terrain* t = editor_state.terrain;
    const int level = t->size_log2;
    // The old profile is discarded next, so the distances run from 0 to this length whatever the
    // profile covered before.
    const float length = std::hypot(g->x1 - g->x0, g->z1 - g->z0);
    g->points.count = 0;
    g->kinds.count = 0;
    const uint8_t curve = 1;
    // Adds a point and its kind together or not at all: when the kind can't be added, the point is
    // taken back. False tells the sampling loop to stop.
    auto append = [g, &curve](float distance, float height) {
        const gradient_point p = {distance, height};
        if (!grow_array_append(&g->points, &p)) return false;
        if (grow_array_append(&g->kinds, &curve)) return true;
        g->points.count--;
        return false;
    };
    for (int k = 0;; k++) {
        // Worked out from k rather than summed, so rounding does not build up along a long line.
        const float d = (float)k * t->cell;
        // Stops short of the end, which is added after the loop. With a cell of 2 and a length of
        // 5 the samples lie at 0, 2, 4 and then 5; with a length of 4 they lie at 0, 2 and 4,
        // without a doubled end. A line of length 0 leaves here at once, before the division by
        // length, and gets a single point.
        if (!(d < length)) break;
        const float f = d / length;
        if (!append(d, editor_snapshot_height_at(t, level, g->x0 + (g->x1 - g->x0) * f, g->z0 + (g->z1 - g->z0) * f)))
            break;
    }
    append(length, editor_snapshot_height_at(t, level, g->x1, g->z1));
    // Taken after the last append, since growing the array may move it. The erasing below leaves
    // it in place.
    uint8_t* kinds = static_cast<uint8_t*>(g->kinds.items);
    // Runs backwards so that an erased point shifts only points already visited, and leaves both
    // ends of the profile alone. For (0, 0), (2, 1), (4, 2), (6, 5) the point at 4 is 1 off its
    // chord and stays; the one at 2 lies on its chord and goes, and the segment from 0 to 4
    // becomes a line.
    for (int i = g->points.count - 2; i >= 1; i--)
        if (off_chord(g, i) < straight_tolerance) {
            erase_point(g, i);
            kinds[i - 1] = 0;
        }
    // The second pass thins a point only between two curves. Erasing one next to a line would move
    // the end of a straight run found by the first pass.
    for (int i = g->points.count - 2; i >= 1; i--)
        if (kinds[i - 1] == 1 && kinds[i] == 1 && off_chord(g, i) < curve_tolerance) erase_point(g, i);
    // The indices of the old profile mean nothing in the new one; a kept selection would let the
    // Segment Type choice and the read-outs act on an unrelated point.
    editor_state.selected_point = -1;
}

// The selected statue onto the selected gradient: onto its line, or onto the
// circle about its first end of the profile distance nearest to the statue's
// distance, whichever is nearer, facing along it.
static void snap_to_gradient()
{
    editor_state_t& e = editor_state;
    gradient* g = gradient_selected();
    if (e.terrain->edit_lock || !g || e.selected_statue < 0 || e.selected_statue >= track_statue_list.count) return;
    track_statue* s = grow_array_at<track_statue>(&track_statue_list, e.selected_statue);
    float ex = g->x1 - g->x0, ez = g->z1 - g->z0;
    // A line whose ends coincide runs along +x.
    if (ex == 0 && ez == 0) ex = 1;
    const float wx = s->x - g->x0, wz = s->z - g->z0;
    const float D = std::hypot(wx, wz);
    // Starts at distance 0, the first end itself, so a profile without points still gives a
    // result. With points at 0, 50 and 100 and a statue 60 ft away, 50 wins, being 10 off.
    float best = 0;
    for (int i = 0; i < g->points.count; i++) {
        const float d = grow_array_at<gradient_point>(&g->points, i)->distance;
        if (std::fabs(d - D) < std::fabs(best - D)) best = d;
    }
    // The statue's projection as a fraction of the line, 0 at the first end and 1 at the second.
    // It is not clamped, so a statue beyond either end snaps to the line's extension.
    const float along = (wx * ex + wz * ez) / (ex * ex + ez * ez);
    const float qx = ex * along, qz = ez * along;
    float angle, x = s->x, z = s->z;
    // Compares the distance to the line with the distance to the circle; a tie goes to the circle.
    if (std::hypot(qx - wx, qz - wz) >= std::fabs(best - D)) {
        // Taken as an x part and a z part, (-wz, wx) is the offset from the first end turned by a
        // quarter turn, which is the circle's tangent. The other branch uses (-qx, -qz), which
        // lies along the line.
        angle = std::atan2(-wz, wx);
        // A statue exactly on the first end has no direction to be pushed in, so it keeps its
        // place and no division by zero happens. Otherwise the offset is rescaled: (30, 40) is 50
        // away, and for a best distance of 40 it becomes (24, 32).
        if (D > 0) {
            x = g->x0 + wx * best / D;
            z = g->z0 + wz * best / D;
        }
    } else {
        angle = std::atan2(-qx, -qz);
        x = g->x0 + qx;
        z = g->z0 + qz;
    }
    const float heading = editor_turn_heading(s->heading, angle);
    if (heading != s->heading) {
        s->heading = heading;
        track_statue_reseat(s);
        e.terrain->modified = 1;
    }
    s->x = x;
    s->y = 0;
    s->z = z;
    track_statue_reseat(s);
    e.terrain->modified = 1;
}

// Every entry `from` of the lap sequence (first lap and later laps) becomes `to`.
static void replace_lap_entries(int from, int to)
{
    // The first lap and the later laps lie one after the other in a single sequence. The smaller
    // of their summed lengths and the list's count keeps the loop inside the array.
    const int n = std::min(track_first_lap_length + track_lap_length, track_lap_sequence.count);
    int* entries = static_cast<int*>(track_lap_sequence.items);
    for (int i = 0; i < n; i++)
        if (entries[i] == from) entries[i] = to;
}

// Set (counted) or Clear (passed only) AI Switch Point for the selected gate;
// nothing without a selection or on a locked track.
static void switch_point(bool counted)
{
    const int gate = editor_state.selected_gate;
    // An entry for a gate that is passed but not counted holds the gate's index plus
    // track_uncounted_gate. Set and Clear turn one form into the other, so repeating either finds
    // nothing to replace and changes nothing.
    if (gate < 0 || editor_state.terrain->edit_lock) return;
    if (counted)
        replace_lap_entries(gate + track_uncounted_gate, gate);
    else
        replace_lap_entries(gate, gate + track_uncounted_gate);
}

// The Billboards Height slider moves the source billboard with it.
static void billboard_height()
{
    const int source = editor_state.source_billboard;
    if (source < 0 || source >= track_billboard_list.count) return;
    track_billboard* b = grow_array_at<track_billboard>(&track_billboard_list, source);
    // The other direction is in billboard_press, which loads the slider from a billboard when it
    // is picked as the source.
    b->height_offset = (float)editor_billboard_height.value;
    // The height is an offset from the ground, so y has to be worked out again: ground at 100 and
    // an offset of 2.5 give 102.5.
    b->y = editor_terrain_height(editor_state.terrain, b->x, b->z) + b->height_offset;
}

// The selected profile point takes the Segment Type choice.
static void segment_type()
{
    gradient* g = gradient_selected();
    const int i = editor_state.selected_point;
    // Both arrays are checked, as the selected index can outlive the profile it was made for. The
    // write changes the segment that starts at the point, not the one that ends there.
    if (!g || i < 0 || i >= g->points.count || i >= g->kinds.count) return;
    *grow_array_at<uint8_t>(&g->kinds, i) = (uint8_t)editor_segment_type.index;
}

// Indexed by widget number, with null where the number belongs to a slider or a choice. A widget
// added to editor_widget_list needs its entry at the same index here, in panel_sliders or in
// panel_choice; a shifted table would make clicks act on the wrong widget.
static widget_button* const panel_buttons[editor_widget_count] = {
    &editor_mode_buttons[0],  &editor_mode_buttons[1],  &editor_mode_buttons[2],  &editor_mode_buttons[3],
    &editor_mode_buttons[4],  &editor_mode_buttons[5],  &editor_mode_buttons[6],  &editor_mode_buttons[7],
    &editor_mode_buttons[8],  &editor_mode_buttons[9],  &editor_mode_buttons[10], &editor_mode_buttons[11],
    &editor_mode_buttons[12], &editor_mode_buttons[13], &editor_mode_buttons[14], &editor_mode_buttons[15],
    nullptr, &editor_save_button, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    &editor_new_gradient, &editor_copy_gradient, nullptr, nullptr, &editor_set_from_terrain, &editor_flatten,
    &editor_set_switch_point, &editor_clear_switch_point, nullptr, &editor_snap_to_gradient, nullptr, nullptr,
    nullptr, nullptr, &editor_dummy,
};

static widget_slider* const panel_sliders[editor_widget_count] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    &editor_zoom, &editor_strength, &editor_focus, &editor_radius, &editor_billboard_spacing,
    &editor_billboard_height, nullptr, nullptr, nullptr, &editor_granularity, nullptr, nullptr, nullptr, nullptr,
    &editor_tile, nullptr, &editor_decal_spacing, nullptr, nullptr, nullptr, nullptr,
};

static widget_choice* panel_choice(int number)
{
    switch (number) {
    case editor_widget_submode: return &editor_submode;
    case editor_widget_segment_type: return &editor_segment_type;
    case editor_widget_orientation: return &editor_orientation;
    case editor_widget_hide_different: return &editor_hide_different;
    case editor_widget_level: return &editor_level;
    default: return nullptr;
    }
}

// Relies on hover_widget, which editor_key refreshes when the mouse has moved, before it calls
// this. Sliders and choices take the key themselves and then run the follow-up of the one widget
// that also changes an object; buttons act only when editor_widgets_activated accepts the key.
void editor_click_widget(int key)
{
    const int number = editor_state.hover_widget;
    if (number < 0 || number >= editor_widget_count) return;
    if (widget_slider* slider = panel_sliders[number]) {
        editor_widgets_slider_key(slider, key);
        if (number == editor_widget_billboard_height) billboard_height();
        return;
    }
    if (widget_choice* choice = panel_choice(number)) {
        editor_widgets_choice_key(choice, key);
        if (number == editor_widget_segment_type) segment_type();
        return;
    }
    widget_button* button = panel_buttons[number];
    if (!button || !editor_widgets_activated(button, key)) return;
    // The mode buttons come first in the numbering, so their widget number is passed on as the
    // mode.
    if (number < editor_mode_count) {
        editor_set_mode(number);
        return;
    }
    switch (number) {
    case editor_widget_save: editor_save(); break;
    case editor_widget_new_gradient: gradient_new(); break;
    case editor_widget_copy_gradient: copy_gradient(); break;
    case editor_widget_set_from_terrain: set_from_terrain(); break;
    case editor_widget_flatten: gradient_reset_profile(); break;
    case editor_widget_set_switch_point: switch_point(true); break;
    case editor_widget_clear_switch_point: switch_point(false); break;
    case editor_widget_snap_to_gradient: snap_to_gradient(); break;
    default: break;  // the panel background
    }
}
// ---- drawing ----------------------------------------------------------------

// Layout units per window height; widgets are this many units wide.
constexpr float panel_rows = 64;
constexpr float panel_widget_width = 20;
constexpr float panel_label_fraction = 0.5f;
// The backdrop's width and its shadow's, in units.
constexpr float panel_backdrop_width = 21;
constexpr float panel_shadow_width = 0.25f;
// Rows are this far apart.
constexpr float panel_row_step = 1.5f;

// The pen and scale of the panel being drawn.
struct panel_layout {
    // Moved by every row. The scale beside it turns layout units into window pixels, which the
    // widgets' hit rectangles are kept in.
    widget_pen pen;
    widget_pixel_scale scale;
};

static bool hovered(int number) { return editor_state.hover_widget == number; }

// Moves the pen before a widget is drawn, so after a row the pen stands at that row and not below
// it. Anything that draws taller than a row has to leave the pen at its own bottom.
static void next_row(panel_layout* p, float step = panel_row_step) { editor_widgets_pen_move(&p->pen, 0, -step); }

static void button(panel_layout* p, widget_button* b, int number, float step = panel_row_step)
{
    next_row(p, step);
    editor_widgets_draw_button(b, hovered(number), &p->pen, &p->scale, panel_widget_width, 0);
}

static void choice(panel_layout* p, widget_choice* c, int number)
{
    next_row(p);
    editor_widgets_draw_choice(c, hovered(number), &p->pen, &p->scale, panel_widget_width, 0, panel_label_fraction);
}

static void slider(panel_layout* p, widget_slider* s, int number)
{
    next_row(p);
    editor_widgets_draw_slider(s, hovered(number), &p->pen, &p->scale, panel_widget_width, 0, panel_label_fraction);
}

// A read-out without a widget record or number: it can't be hovered or clicked, and a click on it
// falls to the panel background.
static void box(panel_layout* p, const char* text)
{
    next_row(p);
    editor_widgets_draw_box(text, widget_colours[widget_colour_label][0], widget_colours[widget_colour_label][1],
                    panel_widget_width, 0);
}

// The translucent strip behind the panel, with a soft shadow along its right edge.
static void draw_backdrop()
{
    editor_widgets_fill_rect(0, 0, 0, 0.5f, 0, 0, panel_backdrop_width, -panel_rows);
    const float x0 = panel_backdrop_width, x1 = panel_backdrop_width + panel_shadow_width;
    // Without a texture the colours alone show: the alpha is 0.5 at the strip's edge and 0 a
    // quarter unit further right, and GL blends between them.
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, 0.5f);
    glVertex3f(x0, 0, 0);
    glVertex3f(x0, -panel_rows, 0);
    glColor4f(0, 0, 0, 0);
    glVertex3f(x1, -panel_rows, 0);
    glVertex3f(x1, 0, 0);
    glEnd();
    glDisable(GL_BLEND);
}

// The selected tile kind's ground picture, a 4 x 4-unit square under the Tile slider.
static void draw_tile_picture(panel_layout* p)
{
    const terrain* t = editor_state.terrain;
    int kind = (int)editor_tile.value;
    // Keeps the slider's value inside tile_textures, whose size is not tied to the slider's own
    // range.
    kind = kind < 0 ? 0 : kind > terrain_max_tile_types - 1 ? terrain_max_tile_types - 1 : kind;
    // Half a unit in from the left and 4.5 down: the picture is 4 units high, so half a unit stays
    // free above it.
    editor_widgets_pen_move(&p->pen, 0.5f, -4.5f);
    glScalef(4, 4, 4);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    // Shows the texture's own colours. The mode is part of the GL state and would outlast this
    // function, so it is set back to GL_MODULATE after the square.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    glBindTexture(GL_TEXTURE_2D, (GLuint)t->tile_textures[kind]);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(0, 1, 0);
    glTexCoord2f(0, 1);
    glVertex3f(0, 0, 0);
    glTexCoord2f(1, 1);
    glVertex3f(1, 0, 0);
    glTexCoord2f(1, 0);
    glVertex3f(1, 1, 0);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    // Undoes the scaling by 4, so later rows are in layout units again. Only the sideways move is
    // taken back; the pen stays at the picture's bottom so the next row goes below it.
    glScalef(0.25f, 0.25f, 0.25f);
    editor_widgets_pen_move(&p->pen, -0.5f, 0);
}

const char* editor_source_billboard_name()
{
    const int source = editor_state.source_billboard;
    // The index can be -1 or past the end after billboards were removed. A billboard without a
    // texture, or whose texture has no name, gets the same text.
    if (source < 0 || source >= track_billboard_list.count) return "[none]";
    const track_billboard* b = grow_array_at<track_billboard>(&track_billboard_list, source);
    const char* name = b->texture ? tex_name((unsigned)b->texture) : nullptr;
    return name ? name : "[none]";
}

// Gradient Edit's read-outs of the selected profile point.
static void draw_point_boxes(panel_layout* p)
{
    const gradient* g = gradient_selected();
    const int i = editor_state.selected_point;
    if (!g || i < 0) return;
    char text[64];
    if (i < g->kinds.count) {
        const bool curve = static_cast<const uint8_t*>(g->kinds.items)[i] == 1;
        // gradient_slope_at(i) looks at the segment before point i when that one is straight. For
        // a straight segment starting at i, asking at i + 1 gives this segment's own slope: from
        // (0, 0) to (10, 5) it shows 0.500. For a curve the slope at the point itself is shown.
        snprintf(text, sizeof text, "Slope: %.3f", (double)gradient_slope_at(curve ? i : i + 1));
        box(p, text);
    }
    if (i < g->points.count) {
        snprintf(text, sizeof text, "Height: %.2f", (double)static_cast<const gradient_point*>(g->points.items)[i].height);
        box(p, text);
    }
}

static void draw_mode_widgets(panel_layout* p)
{
    char text[64];
    switch (editor_state.editor_mode) {
    case editor_mode_gradient_placement:
        button(p, &editor_new_gradient, editor_widget_new_gradient);
        button(p, &editor_copy_gradient, editor_widget_copy_gradient);
        if (const gradient* g = gradient_selected()) {
            snprintf(text, sizeof text, "Length: %.2f", (double)std::hypot(g->x1 - g->x0, g->z1 - g->z0));
            box(p, text);
        }
        break;
    case editor_mode_gradient_edit:
        choice(p, &editor_segment_type, editor_widget_segment_type);
        slider(p, &editor_granularity, editor_widget_granularity);
        // A step of 3 units, twice the usual, leaves an empty row between the segment settings and
        // the buttons that replace the whole profile.
        button(p, &editor_set_from_terrain, editor_widget_set_from_terrain, 3);
        button(p, &editor_flatten, editor_widget_flatten);
        draw_point_boxes(p);
        break;
    case editor_mode_timing_gate:
        box(p, editor_switch_point_text());
        button(p, &editor_set_switch_point, editor_widget_set_switch_point);
        button(p, &editor_clear_switch_point, editor_widget_clear_switch_point);
        break;
    case editor_mode_billboards:
        slider(p, &editor_billboard_spacing, editor_widget_billboard_spacing);
        slider(p, &editor_billboard_height, editor_widget_billboard_height);
        box(p, editor_source_billboard_name());
        break;
    case editor_mode_statues: button(p, &editor_snap_to_gradient, editor_widget_snap_to_gradient); break;
    case editor_mode_tilemap:
        slider(p, &editor_tile, editor_widget_tile);
        draw_tile_picture(p);
        break;
    case editor_mode_decals:
        slider(p, &editor_decal_spacing, editor_widget_decal_spacing);
        choice(p, &editor_orientation, editor_widget_orientation);
        choice(p, &editor_hide_different, editor_widget_hide_different);
        choice(p, &editor_level, editor_widget_level);
        break;
    default: break;
    }
}

void editor_draw_panel(editor_point m)
{
    const editor_state_t& e = editor_state;
    const float W = view_half_extents[0], Hv = view_half_extents[1];
    const float H = (float)window_state.size[1];
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Puts the origin at the top left corner of the view, with y growing upwards, so the rows go
    // to negative y.
    glTranslatef(-W, Hv, -1);
    // The view is 2 * Hv high, so 64 units of Hv / 32 fill it exactly.
    const float unit = Hv / 32;
    glScalef(unit, unit, unit);
    // The vertical scale is negative because window pixels count downwards. In a window 768 pixels
    // high a unit is 12 pixels, so a row step is 18 and a widget 240 wide.
    panel_layout p = {{0, 0}, {H / panel_rows, -H / panel_rows}};

    // A click on the panel that meets no other widget lands here, never on the map.
    editor_dummy.rect = {0, 0, (int)(panel_widget_width * H / panel_rows), (int)(panel_rows * H / panel_rows)};
    draw_backdrop();
    // Half a unit of margin on the left; with widgets 20 wide in a strip of 21, the same is left
    // on the right.
    editor_widgets_pen_move(&p.pen, 0.5f, 0);

    for (int i = 0; i < 16; i++) {
        next_row(&p);
        // The current mode's button is drawn like a hovered one, which is how the panel shows the
        // mode.
        editor_widgets_draw_button(&editor_mode_buttons[i], hovered(i) || i == e.editor_mode, &p.pen, &p.scale,
                           panel_widget_width, 0);
    }
    choice(&p, &editor_submode, editor_widget_submode);
    button(&p, &editor_save_button, editor_widget_save);
    slider(&p, &editor_zoom, editor_widget_zoom);
    slider(&p, &editor_strength, editor_widget_strength);
    slider(&p, &editor_focus, editor_widget_focus);
    slider(&p, &editor_radius, editor_widget_radius);

    char text[128];
    const float radius = (float)editor_radius.value * brush_scale();
    // The number in brackets is the radius times Focus: a Focus of 0.5 shows half the radius.
    snprintf(text, sizeof text, "Actual Radius: %.2f (%.2f)", (double)radius,
             (double)(radius * (float)editor_focus.value));
    box(&p, text);
    snprintf(text, sizeof text, "Actual Strength: %.3f", std::exp2(editor_strength.value));
    box(&p, text);

    // Only the current mode's widgets can be hit: the others lose their rectangles.
    for (int i = editor_widget_billboard_spacing; i < editor_widget_dummy; i++) editor_widgets_rect_reset(editor_widget_list[i]);
    // Must follow the reset, as drawing gives the current mode's widgets their rectangles back.
    // The 24 rows so far take 36 of the 64 units; Gradient Edit, the tallest mode, adds up to
    // 10.5, and the two rows below add 3.
    draw_mode_widgets(&p);

    snprintf(text, sizeof text, "%.2f %.2f %.2f", (double)m.x, (double)editor_terrain_height(e.terrain, m.x, m.z),
             (double)m.z);
    box(&p, text);
    box(&p, e.status_text ? e.status_text : "");
}
