// The editor map: the view shows extent / 2^Zoom feet over the window height,
// centred on the editor's view centre, drawn from straight above. The lit
// terrain and the statues come first, then the overlay of the current mode
// (brush outline, gradients, timing gates, billboards, statues or decals), then
// the panel on the left.
#include "editor/view.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/editor.h"
#include "editor/gradient.h"
#include "editor/panel.h"
#include "game/settings.h"
#include "game/window.h"
#include "platform/gl.h"
#include "render/font.h"
#include "render/gfx.h"
#include "render/model.h"
#include "render/scene.h"
#include "render/shader.h"
#include "render/statue.h"
#include "resources/mathlib.h"
#include "terrain/decal.h"
#include "terrain/height.h"
#include "terrain/mesh.h"
#include "terrain/terrain.h"
#include "terrain/update.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/track.h"

// Map feet shown over the window height.
static float map_height_shown()
{
    // Reads the terrain without a null check, so callers need a loaded one; editor_draw returns
    // before it gets here when there is none.
    return editor_state.terrain->extent / std::exp2((float)editor_zoom.value);
}

// Both axes are divided by the window height, so a foot spans as many pixels across as down, and
// screen y maps to z without a sign change. With a 1920 by 1080 window showing 540 ft, pixel x
// 1500 lies (1500 - 960) / 1080 * 540 = 270 ft right of the view centre. The window height must
// not be zero.
editor_point editor_screen_to_map(float sx, float sy)
{
    const int half_w = window_state.size[0] / 2, half_h = window_state.size[1] / 2;
    const float h = (float)window_state.size[1];
    const float shown = map_height_shown();
    return {(sx - (float)half_w) / h * shown + editor_state.centre_x,
            (sy - (float)half_h) / h * shown + editor_state.centre_z};
}

editor_point editor_cursor_map()
{
    return editor_screen_to_map((float)window_state.mouse_pos[0], (float)window_state.mouse_pos[1]);
}

float editor_terrain_height(const terrain* t, float x, float z) { return terrain_height_at(t, x, z); }

// One percent of the height shown, so markers keep their size on screen while zooming: 1600 ft
// shown gives 16 ft. Below 100 ft shown the floor of 1 ft takes over and markers grow on screen
// instead.
float editor_marker_unit() { return std::max(1.0f, 0.01f * map_height_shown()); }

// Feet per pixel: a brush radius in pixels times this is its radius on the map.
float brush_scale() { return map_height_shown() / (float)window_state.size[1]; }

int editor_same_picture(const terrain_decal* a, const terrain_decal* b)
{
    return a->pixels == b->pixels && a->colour_texture == b->colour_texture;
}

// ---- outlines -----------------------------------------------------------------

constexpr int circle_steps = 64;
// 64 steps of 5.625 degrees; the half circles rely on the count being even.
constexpr float circle_step = two_pi_f / circle_steps;

// The angle starts at +z and turns toward +x, the convention of atan2(x, z) used by the outlines
// below: 0 gives c.z + radius, a quarter turn gives c.x + radius. Swapping sine and cosine here
// alone would turn the sweep and gate outlines the wrong way.
static editor_point on_circle(editor_point c, float radius, float angle)
{
    return {c.x + radius * std::sin(angle), c.z + radius * std::cos(angle)};
}

// The first point is not repeated at the end, so the result has to be drawn as a closed loop.
std::vector<editor_point> editor_circle(editor_point c, float radius)
{
    std::vector<editor_point> points;
    points.reserve(circle_steps);
    for (int i = 0; i < circle_steps; i++) points.push_back(on_circle(c, radius, (float)i * circle_step));
    return points;
}

// The half circle about c from angle `from` to from + pi: the points a circle
// step apart, then the end angle exactly.
static void half_circle(std::vector<editor_point>* points, editor_point c, float radius, float from)
{
    // With its end point a half circle has 33 points, which the reserve calls in the callers count
    // on.
    for (int i = 0; i < circle_steps / 2; i++) points->push_back(on_circle(c, radius, from + (float)i * circle_step));
    points->push_back(on_circle(c, radius, from + pi_f));
}

std::vector<editor_point> editor_sweep_outline(editor_point m, editor_point anchor, float radius)
{
    // A negative anchor x means that no anchor is set; the outline is then the plain circle about
    // m.
    if (anchor.x < 0) return editor_circle(m, radius);
    // Heading from m to the anchor. The half circle about m starts a quarter turn past it and goes
    // round the far side, ending at the same angle at which the one about the anchor starts.
    // Joining the two lists in this order therefore gives the straight sides of a capsule; other
    // starting angles would make them cross. If both points coincide, the heading is 0 and the
    // halves form one circle.
    const float a = std::atan2(anchor.x - m.x, anchor.z - m.z);
    std::vector<editor_point> points;
    points.reserve(circle_steps + 2);
    half_circle(&points, m, radius, a + 0.5f * pi_f);
    half_circle(&points, anchor, radius, a - 0.5f * pi_f);
    return points;
}

void editor_snap_cell(editor_point m, float spacing, float strength, editor_point corners[4])
{
    // The cell size is spacing doubled until it reaches 2^strength: spacing 2 and strength 3 give
    // 2, 4, 8. A spacing already that large is kept. Spacing must be above zero, since doubling
    // zero would never end the loop.
    const float wanted = std::exp2(strength);
    float g = spacing;
    while (g < wanted) g *= 2;
    // Flooring picks the grid cell that holds m, also left of zero: with g = 8, x 13 gives 8 to 16
    // and x -1 gives -8 to 0.
    const float x = g * std::floor(m.x / g), z = g * std::floor(m.z / g);
    // The corners go around the cell; in row order a line loop through them would cross itself.
    corners[0] = {x, z};
    corners[1] = {x + g, z};
    corners[2] = {x + g, z + g};
    corners[3] = {x, z + g};
}

std::vector<editor_point> editor_gate_outline(const track_checkpoint* gate)
{
    // Works on the ground plane alone, from the x and z parts of centre and direction. The half
    // circle spans a quarter turn to each side of the direction, and adding the centre last makes
    // the closing lines run along the flat side, so the outline is a half disc bulging the way the
    // gate faces.
    const editor_point c = {gate->centre[0], gate->centre[2]};
    const float a = std::atan2(gate->direction[0], gate->direction[2]);
    std::vector<editor_point> points;
    points.reserve(circle_steps / 2 + 2);
    half_circle(&points, c, gate->radius, a - 0.5f * pi_f);
    points.push_back(c);
    return points;
}

editor_point editor_gate_tip(const track_checkpoint* gate)
{
    const float dx = gate->direction[0], dz = gate->direction[2];
    // Dividing by the horizontal length puts the tip on the gate's circle however steep the
    // direction is: dx 0.3 and dz 0.4 have length 0.5, so radius 10 gives an offset of (6, 8).
    const float length = std::sqrt(dx * dx + dz * dz);
    const editor_point c = {gate->centre[0], gate->centre[2]};
    // A gate pointing straight up or down has no tip of its own.
    if (!(length > 0) || !std::isfinite(length)) return c;
    return {c.x + gate->radius * dx / length, c.z + gate->radius * dz / length};
}

const char* editor_switch_point_text()
{
    const int gate = editor_state.selected_gate;
    int counted = 0, passed = 0;
    if (gate >= 0) {
        // Looks at the first track_first_lap_length + track_lap_length entries, cut to what the
        // sequence holds so that a short one is not read past its end.
        const int n = std::min(track_first_lap_length + track_lap_length, track_lap_sequence.count);
        for (int i = 0; i < n; i++) {
            const int entry = *grow_array_at<int>(&track_lap_sequence, i);
            // A gate appears in the sequence either as its plain index or as the index plus
            // track_uncounted_gate, and the two forms are tallied apart. With no gate selected
            // both tallies stay 0 and the text says that the gate is not referenced.
            if (entry == gate) counted++;
            if (entry == gate + track_uncounted_gate) passed++;
        }
    }
    // The mixed case has to be tested first, as either of the next two tests would also accept it.
    if (counted > 0 && passed > 0) return "Switch Point: Mixed";
    if (passed > 0) return "Switch Point: No";
    if (counted > 0) return "Switch Point: Yes";
    return "Gate not referenced";
}

// ---- drawing ----------------------------------------------------------------

static const float white[3] = {1, 1, 1};
static const float black[3] = {0, 0, 0};
static const float grey[3] = {0.5f, 0.5f, 0.5f};

// Marker sizes in marker units: ring radius, and the widths of the wide and
// narrow rings (and arrows).
constexpr float ring_radius = 0.5f;
// Both widths are centred on the same radius, so the wide ring covers 0.3125 to 0.6875 and the
// narrow one 0.375 to 0.625. That leaves a rim of 0.0625 in the wide ring's colour on each side,
// which keeps a marker visible on light and dark ground.
constexpr float wide_width = 0.375f;
constexpr float narrow_width = 0.25f;
// Distance between the centres of an arrow's two rings, in marker units.
constexpr float arrow_length = 4;

static void line_loop(const std::vector<editor_point>& points)
{
    // Colour and matrix are the caller's; points are emitted at height 0.
    glBegin(GL_LINE_LOOP);
    for (const editor_point& p : points) glVertex3f(p.x, 0, p.z);
    glEnd();
}

void editor_draw_ring(float x, float z, float radius, float width)
{
    // The width is centred on the radius, so it should not exceed twice the radius, or the inner
    // edge crosses the centre.
    const float inner = radius - 0.5f * width, outer = radius + 0.5f * width;
    glBegin(GL_QUAD_STRIP);
    // Runs one step past the last so that the first pair of vertices is repeated and the strip
    // closes.
    for (int i = 0; i <= circle_steps; i++) {
        const float a = (float)i * circle_step, s = std::sin(a), c = std::cos(a);
        glVertex3f(x + inner * s, 0, z + inner * c);
        glVertex3f(x + outer * s, 0, z + outer * c);
    }
    glEnd();
}

// The wide ring in one colour, then the narrow ring over it in another.
static void ring_pair(float x, float z, float u, const float* wide, const float* narrow)
{
    glColor3fv(wide);
    editor_draw_ring(x, z, ring_radius * u, wide_width * u);
    glColor3fv(narrow);
    editor_draw_ring(x, z, ring_radius * u, narrow_width * u);
}

// A quad given by four (x, z) corners at height 0.
static void flat_quad(float x0, float z0, float x1, float z1, float x2, float z2, float x3, float z3)
{
    // Must be called between glBegin(GL_QUADS) and glEnd, with the corners in order around the
    // shape.
    glVertex3f(x0, 0, z0);
    glVertex3f(x1, 0, z1);
    glVertex3f(x2, 0, z2);
    glVertex3f(x3, 0, z3);
}

void editor_draw_arrow(float r, float length, float width)
{
    editor_draw_ring(0, 0, r, width);
    editor_draw_ring(0, -length, r, width);
    const float h = 0.5f * width, tip = r - length, arm_z = r - 0.75f * length, arm_x = 0.25f * length;
    // Each arm runs at 45 degrees: shifting it by w/sqrt(2) across gives it width w.
    const float d = width / std::sqrt(2.0f);
    glBegin(GL_QUADS);
    flat_quad(-h, -r, h, -r, h, tip, -h, tip);
    flat_quad(-d, tip, d, tip, arm_x + d, arm_z, arm_x - d, arm_z);
    flat_quad(-d, tip, d, tip, -arm_x + d, arm_z, -arm_x - d, arm_z);
    glEnd();
}

void editor_draw_billboard_marker(const track_billboard* b, const float a[3], const float bc[3])
{
    const float u = editor_marker_unit();
    glColor3fv(a);
    // This circle is in map feet and follows the billboard's size (size 20 and aspect 0.5 give a
    // radius of 5 ft), while the ring pair at its centre follows the zoom. Colour a is used for
    // the circle and the narrow ring, bc for the wide ring.
    line_loop(editor_circle({b->x, b->z}, b->size * b->aspect / 2));
    ring_pair(b->x, b->z, u, bc, a);
}

void editor_draw_statues()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glColor3fv(black);
    for (int i = 0; i < track_statue_list.count; i++) {
        const track_statue* s = grow_array_at<track_statue>(&track_statue_list, i);
        if (!s->model) continue;
        glBindTexture(GL_TEXTURE_2D, (GLuint)s->texture);
        glPushMatrix();
        glTranslatef(s->x, s->y, s->z);
        const float* o = s->orientation;
        // OpenGL reads matrices column by column while orientation is stored row by row, so the
        // elements are transposed here. Passing them in stored order would turn the statue the
        // opposite way.
        const float m[16] = {o[0], o[3], o[6], 0, o[1], o[4], o[7], 0, o[2], o[5], o[8], 0, 0, 0, 0, 1};
        glMultMatrixf(m);
        model_draw_wireframe(s->model);
        glPopMatrix();
    }
}

// The two arrows of a decal or statue marker at (x, z), turned by `degrees`
// about +y and scaled by the marker unit.
static void arrow_marker(float x, float z, float degrees, float u, const float* wide, const float* narrow)
{
    glPushMatrix();
    // Vertices are scaled first, then turned, then moved, so the arrow sizes can stay in marker
    // units and the turn is about the first ring's centre. A positive angle swings the arrow from
    // up the screen toward the left.
    glTranslatef(x, 0, z);
    glRotatef(degrees, 0, 1, 0);
    glScalef(u, u, u);
    glColor3fv(wide);
    editor_draw_arrow(ring_radius, arrow_length, wide_width);
    glColor3fv(narrow);
    editor_draw_arrow(ring_radius, arrow_length, narrow_width);
    glPopMatrix();
}

constexpr double degrees_per_radian = 57.29577951308232;
constexpr float decal_reach = 100;  // feet about the cursor

static bool in_decal_group(int decal)
{
    // The group holds decal indices, not pointers, and is searched from start to end for each
    // decal drawn that is not the selected one.
    const grow_array& group = editor_state.decal_group;
    for (int k = 0; k < group.count; k++)
        if (static_cast<const int*>(group.items)[k] == decal) return true;
    return false;
}

void editor_draw_decals(editor_point m)
{
    terrain* t = editor_state.terrain;
    if (!t->decals.items) return;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    const float u = editor_marker_unit();
    const int selected = editor_state.selected_decal;
    // Stays null for a negative index or one past the end, so that an outdated selection is never
    // used to read the list.
    const terrain_decal* chosen =
        selected >= 0 && selected < t->decals.count ? grow_array_at<terrain_decal>(&t->decals, selected) : nullptr;
    const bool hide_different = editor_hide_different.index == 1;
    const grow_array* found =
        terrain_decal_query(t, m.x - decal_reach, m.z - decal_reach, m.x + decal_reach, m.z + decal_reach);
    for (int k = 0; k < found->count; k++) {
        const int i = static_cast<const int*>(found->items)[k];
        const terrain_decal* d = grow_array_at<terrain_decal>(&t->decals, i);
        const float dx = d->x - m.x, dz = d->z - m.z;
        // The query covers a square, and this trims it to a circle: a decal 80 ft off on both axes
        // is 113 ft away and is left out.
        if (dx * dx + dz * dz > decal_reach * decal_reach) continue;
        // While other pictures are hidden, having no valid selection hides every marker, since
        // there is nothing to match.
        if (hide_different && !(chosen && editor_same_picture(d, chosen))) continue;
        const float degrees = (float)(d->angle * degrees_per_radian);
        // The selection is tested before the group, so a selected decal that is also in the group
        // keeps the white arrow.
        if (i == selected) arrow_marker(d->x, d->z, degrees, u, black, white);
        else if (in_decal_group(i)) arrow_marker(d->x, d->z, degrees, u, black, grey);
        else arrow_marker(d->x, d->z, degrees, u, grey, black);
    }
}

void editor_draw_anchor_sweep(editor_point m)
{
    glDisable(GL_TEXTURE_2D);
    glColor3fv(white);
    // The radius setting is in pixels, so the brush looks the same size at any zoom and covers
    // less ground when zoomed in.
    const float radius = (float)editor_radius.value * brush_scale();
    const float focus = (float)editor_focus.value;
    const editor_point anchor = {editor_state.anchor[0], editor_state.anchor[1]};
    // The inner outline is the brush radius times focus. At focus 0 it would shrink to a point or
    // a line, so it is left out.
    if (focus > 0) line_loop(editor_sweep_outline(m, anchor, radius * focus));
    line_loop(editor_sweep_outline(m, anchor, radius));
}

void editor_draw_gradient(int i)
{
    editor_state_t& e = editor_state;
    if (i < 0 || i >= e.gradients.count) return;
    const gradient* g = grow_array_at<gradient>(&e.gradients, i);
    const float u = editor_marker_unit();
    // Full opacity is reserved for the selected gradient in placement mode; in the other modes
    // that draw gradients, even the selected one is faint.
    const bool highlighted = i == e.selected_gradient && e.editor_mode == editor_mode_gradient_placement;
    const float alpha = highlighted ? 1.0f : 0.25f;
    // Saves the enables, blend function and texture state for the matching glPopAttrib, so nothing
    // may return in between. The current colour is not among the saved groups and stays as last
    // set here.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    glColor4f(1, 1, 1, alpha);
    glBegin(GL_LINES);
    glVertex3f(g->x0, 0, g->z0);
    glVertex3f(g->x1, 0, g->z1);
    // The cross, two marker units to each side, marks the first end and so tells it from the
    // second, which gets just the rings.
    glVertex3f(g->x0 - 2 * u, 0, g->z0);
    glVertex3f(g->x0 + 2 * u, 0, g->z0);
    glVertex3f(g->x0, 0, g->z0 - 2 * u);
    glVertex3f(g->x0, 0, g->z0 + 2 * u);
    glEnd();
    glColor4f(0, 0, 0, alpha);
    editor_draw_ring(g->x0, g->z0, ring_radius * u, wide_width * u);
    editor_draw_ring(g->x1, g->z1, ring_radius * u, wide_width * u);
    glColor4f(1, 1, 1, alpha);
    editor_draw_ring(g->x0, g->z0, ring_radius * u, narrow_width * u);
    editor_draw_ring(g->x1, g->z1, ring_radius * u, narrow_width * u);

    if (i == e.selected_gradient) {
        // The circle about the first end passes through the second by default: ends at (0, 0) and
        // (30, 40) give 50 ft. While a profile point is selected in gradient edit mode it shows
        // that point's distance instead, and an index past the last point gives no circle.
        float radius = std::hypot(g->x1 - g->x0, g->z1 - g->z0);
        bool circle = true;
        if (e.editor_mode == editor_mode_gradient_edit && e.selected_point >= 0) {
            circle = e.selected_point < g->points.count;
            if (circle) radius = static_cast<const gradient_point*>(g->points.items)[e.selected_point].distance;
        }
        if (circle) {
            glColor4f(1, 1, 1, 0.25f);
            line_loop(editor_circle({g->x0, g->z0}, radius));
        }
    }
    glPopAttrib();
}

// Vertices one profile segment or grid may emit: a longer one is sampled more
// coarsely instead, so that a profile of huge distances cannot stall the frame.
constexpr int profile_max_samples = 65536;

void editor_draw_profile_segment(const gradient_point* points, int i, int n)
{
    if (i < 0 || i >= n) return;
    // The last point starts no segment, so it is emitted by itself.
    if (i == n - 1) {
        glVertex3f(points[i].distance, 0, -points[i].height);
        return;
    }
    const float d0 = points[i].distance, d1 = points[i + 1].distance;
    // Points at equal or falling distances, or with a NaN, emit nothing; this also keeps the
    // division by span below from dividing by zero.
    if (!(d0 < d1)) return;
    const float span = d1 - d0;
    // Samples are a quarter foot apart up to a span of 16384 ft; beyond that the step widens, so
    // 100000 ft is sampled about every 1.53 ft.
    const float step = std::max(0.25f, span / (float)profile_max_samples);
    // Stops short of d1, because the next segment begins with that point. The limit on k ends the
    // loop even when the step is too small, next to a huge d0, to change d.
    for (int k = 0; k <= profile_max_samples; k++) {
        const float d = d0 + step * (float)k;
        if (!(d < d1)) break;
        // The height is negated because up the screen is -z. The curve is asked for by segment
        // index and the fraction of the span covered, from 0 up to but not including 1.
        glVertex3f(d, 0, -gradient_segment_value(i, (d - d0) / span));
    }
}

// Grid lines of the profile view at one pitch: heights 0 to 100 ft across the
// profile, and distances from the first point on from height 0 to 100 ft.
static void profile_grid(float first, float last, float pitch, float alpha)
{
    glColor4f(0, 0, 0, alpha);
    glBegin(GL_LINES);
    // The pitch must be above zero. Pitch 10 gives 11 height lines and pitch 2.5 gives 41.
    for (int k = 0; (float)k * pitch <= 100.0f; k++) {
        glVertex3f(first, 0, -(float)k * pitch);
        glVertex3f(last, 0, -(float)k * pitch);
    }
    // Lines are counted from the first point rather than from distance 0, and their number is
    // capped in case the profile is very long. A last distance below the first gives none.
    for (int k = 0; k <= profile_max_samples && (float)k * pitch <= last - first; k++) {
        const float x = first + (float)k * pitch;
        glVertex3f(x, 0, 0);
        glVertex3f(x, 0, -100);
    }
    glEnd();
}

// The selected gradient's height profile drawn on the map from its first end:
// one foot of distance along +x and one foot of height up the screen per foot.
static void draw_profile_view(float u)
{
    const editor_state_t& e = editor_state;
    const gradient* g = gradient_selected();
    // The first and last points are read below, so an empty profile has to leave here.
    if (!g || g->points.count <= 0) return;
    const gradient_point* p = static_cast<const gradient_point*>(g->points.items);
    const uint8_t* kinds = static_cast<const uint8_t*>(g->kinds.items);
    const int n = g->points.count;
    const float first = p[0].distance, last = p[n - 1].distance;
    glDisable(GL_TEXTURE_2D);
    glPushMatrix();
    glTranslatef(g->x0, 0, g->z0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 0.25f);
    glBegin(GL_QUADS);
    flat_quad(first, 0, last, 0, last, -100, first, -100);
    glEnd();
    // The finer grid is fainter, and where its lines fall on the coarse ones the two blend to a
    // darker line.
    profile_grid(first, last, 10, 0.25f);
    profile_grid(first, last, 2.5f, 0.0625f);
    glDisable(GL_BLEND);

    glColor3fv(black);
    // One loop traces the whole profile: up from the baseline at the first point, along the
    // heights, down at the last, and back along height 0.
    glBegin(GL_LINE_LOOP);
    glVertex3f(first, 0, 0);
    for (int i = 0; i < n; i++) {
        // Kind 1 segments are sampled as curves. Other segments, and those without an entry in
        // kinds, emit their starting point alone, so the loop joins it to the next point with a
        // straight line.
        if (i < n - 1 && i < g->kinds.count && kinds[i] == 1) editor_draw_profile_segment(p, i, n);
        else glVertex3f(p[i].distance, 0, -p[i].height);
    }
    glVertex3f(last, 0, 0);
    glEnd();
    for (int i = 0; i < n; i++) {
        const bool selected = i == e.selected_point;
        // The rings come after the outline so that they lie on top of it.
        ring_pair(p[i].distance, -p[i].height, u, selected ? black : grey, selected ? white : black);
    }
    glPopMatrix();
}

static void draw_all_gradients()
{
    for (int i = 0; i < editor_state.gradients.count; i++) editor_draw_gradient(i);
}

static void draw_gates(float u)
{
    glDisable(GL_TEXTURE_2D);
    const int count = track_checkpoint_list.count;
    for (int i = 0; i < count; i++) {
        const track_checkpoint* c = grow_array_at<track_checkpoint>(&track_checkpoint_list, i);
        const bool selected = i == editor_state.selected_gate;
        glColor3fv(selected ? white : black);
        line_loop(editor_gate_outline(c));
        const editor_point tip = editor_gate_tip(c);
        const float* wide = selected ? black : grey;
        const float* narrow = selected ? white : black;
        glColor3fv(wide);
        editor_draw_ring(c->centre[0], c->centre[2], ring_radius * u, wide_width * u);
        editor_draw_ring(tip.x, tip.z, ring_radius * u, wide_width * u);
        glColor3fv(narrow);
        editor_draw_ring(c->centre[0], c->centre[2], ring_radius * u, narrow_width * u);
        editor_draw_ring(tip.x, tip.z, ring_radius * u, narrow_width * u);
    }
    // The numbers have their own pass after the outlines and rings, so no neighbouring gate is
    // drawn over them.
    for (int i = 0; i < count; i++) {
        const track_checkpoint* c = grow_array_at<track_checkpoint>(&track_checkpoint_list, i);
        char number[16];
        snprintf(number, sizeof number, "%d", i);
        glPushMatrix();
        glTranslatef(c->centre[0], c->centre[1], c->centre[2]);
        // Lays the upright text flat on the map with its top toward -z, so it reads upright from
        // above.
        glRotatef(-90, 1, 0, 0);
        // The size is fixed in map feet, so unlike the rings the numbers grow when zooming in.
        glScalef(25, 25, 25);
        text_draw_white(number);
        glPopMatrix();
    }
}

static void draw_billboard_markers()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    const int count = track_billboard_list.count;
    // Billboards before track_file_billboard_start get no grey marker; a negative start counts as
    // 0.
    for (int i = std::max(track_file_billboard_start, 0); i < count; i++)
        editor_draw_billboard_marker(grow_array_at<track_billboard>(&track_billboard_list, i), black, grey);
    const int source = editor_state.source_billboard;
    // The source billboard is drawn again over its ordinary marker, so this has to follow the
    // loop.
    if (source >= 0 && source < count)
        editor_draw_billboard_marker(grow_array_at<track_billboard>(&track_billboard_list, source), white, black);
}

static void draw_statue_arrows(float u)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    for (int i = 0; i < track_statue_list.count; i++) {
        const track_statue* s = grow_array_at<track_statue>(&track_statue_list, i);
        const float degrees = (float)(s->heading * degrees_per_radian);
        if (i == editor_state.selected_statue) arrow_marker(s->x, s->z, degrees, u, black, white);
        else arrow_marker(s->x, s->z, degrees, u, grey, black);
    }
}

static void draw_snap_cell(editor_point m)
{
    editor_point corners[4];
    // The terrain's own cell is the smallest size offered, and Strength is read as a power of two
    // in feet: with 2 ft cells, strength 4 outlines 16 ft.
    editor_snap_cell(m, editor_state.terrain->cell, (float)editor_strength.value, corners);
    glDisable(GL_TEXTURE_2D);
    glColor3fv(white);
    line_loop(std::vector<editor_point>(corners, corners + 4));
}

static void draw_overlay(editor_point m)
{
    const float u = editor_marker_unit();
    // With lighting on, OpenGL would ignore the plain colours that the overlays set.
    glDisable(GL_LIGHTING);
    switch (editor_state.editor_mode) {
    case editor_mode_raise:
    case editor_mode_lower:
    case editor_mode_smooth:
    case editor_mode_smudge:
    case editor_mode_tilemap: editor_draw_anchor_sweep(m); break;
    case editor_mode_snap: draw_snap_cell(m); break;
    case editor_mode_linear_paint:
    case editor_mode_linear_add:
    case editor_mode_radial_paint:
    case editor_mode_radial_add:
        draw_all_gradients();
        editor_draw_anchor_sweep(m);
        break;
    case editor_mode_gradient_placement: draw_all_gradients(); break;
    case editor_mode_gradient_edit:
        // Without a selected gradient this mode shows no overlay, not even the other gradients.
        if (gradient_selected()) {
            draw_all_gradients();
            draw_profile_view(u);
        }
        break;
    case editor_mode_timing_gate: draw_gates(u); break;
    case editor_mode_billboards: draw_billboard_markers(); break;
    case editor_mode_statues: draw_statue_arrows(u); break;
    case editor_mode_decals: editor_draw_decals(m); break;
    default: break;
    }
}

// Detail of the ground textures on the map, except in Decals mode, where the
// player's own setting shows the decals as they will be seen.
constexpr int map_ground_texture_detail = 6;
// Times the ground textures are brought up to date per frame, so that what the
// tools change shows within a few frames.
constexpr int map_texture_updates = 8;

void editor_draw()
{
    editor_state_t& e = editor_state;
    terrain* t = e.terrain;
    if (!t) return;
    const editor_point m = editor_cursor_map();
    // The mesh refines about the cursor; no view direction culls anything.
    t->camera_position[0] = m.x;
    t->camera_position[1] = 0;
    t->camera_position[2] = m.z;
    t->camera_direction[0] = t->camera_direction[1] = t->camera_direction[2] = 0;
    for (int k = 0; k < map_texture_updates; k++) terrain_update_textures(t);

    const float W = view_half_extents[0], Hv = view_half_extents[1];
    glViewport(0, 0, window_state.size[0], window_state.size[1]);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-W, W, -Hv, Hv, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (gl_caps.has_fragment_shader) {
        static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        shader_set_envmat(identity);
    }

    glEnable(GL_DEPTH_TEST);
    // GL_ALWAYS lets the terrain draw in plain order. The depth test itself stays enabled because
    // OpenGL writes no depth while it is off, and the statues are tested against depth further
    // down.
    glDepthFunc(GL_ALWAYS);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Straight down onto the map: x to the right, z down the screen, the
    // terrain's extent at Zoom 0 over the window height.
    glRotatef(90, 1, 0, 0);
    glTranslatef(0, -1, 0);
    // The projection is 2 * Hv units tall and has to hold the height given by map_height_shown: Hv
    // 1, extent 1024 and Zoom 2 give 1/128, so 256 ft fill the 2 units. Both formulas must change
    // together, or the cursor's map point drifts away from what is drawn under it.
    const float scale = 2 * std::exp2((float)editor_zoom.value) * Hv / t->extent;
    glScalef(scale, scale, scale);
    glTranslatef(-e.centre_x, 0, -e.centre_z);

    const int detail = runtime_settings.ground_texture_detail;
    // The player's setting is replaced just for the terrain_draw call and put back right after it;
    // a return in between would leave it changed.
    if (e.editor_mode != editor_mode_decals) runtime_settings.ground_texture_detail = map_ground_texture_detail;
    terrain_draw(t);
    runtime_settings.ground_texture_detail = detail;

    scene_set_light();
    // From here the statues hide one another by height, which GL_ALWAYS would not do.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    // Fragments with alpha below 0.75 are dropped and write no depth either, so cut-out parts of a
    // texture do not hide what lies beneath.
    glAlphaFunc(GL_GEQUAL, 0.75f);
    editor_draw_statues();
    static const float camera[3] = {0, 1000, 0};
    scene_draw_statues(camera);
    glDisable(GL_ALPHA_TEST);
    // The overlays lie at height 0 and would vanish under higher ground if depth were still
    // compared. From here on, drawing order alone decides what is on top.
    glDepthFunc(GL_ALWAYS);

    // The overlays and the panel are flat shapes whose winding the map's turn
    // does not keep.
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    // The overlay goes first so that the panel covers markers lying beneath it.
    draw_overlay(m);
    editor_draw_panel(m);
    if (culling) glEnable(GL_CULL_FACE);
    glLoadIdentity();
}
