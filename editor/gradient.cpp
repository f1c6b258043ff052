// Gradients: the profile's evaluation (straight segments and Hermite curves
// whose end slopes follow the neighbouring segments), the gradient operations
// of the keys, panel and presses, and the "edinfo" reader and writer.
//
// Profiles the editor does not prevent stay finite here: a segment of zero
// width has slope 0, a profile of fewer than two points has slope 0, a line
// whose ends coincide runs along +x, and heights are held to a finite range.
#include "editor/gradient.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "editor/panel.h"
#include "editor/view.h"
#include "game/window.h"
#include "resources/vfs.h"
#include "track/track.h"

gradient* gradient_selected()
{
    const int i = editor_state.selected_gradient;
    if (i < 0 || i >= editor_state.gradients.count) return nullptr;
    return grow_array_at<gradient>(&editor_state.gradients, i);
}

static gradient_point* point_at(gradient* g, int i) { return grow_array_at<gradient_point>(&g->points, i); }
static uint8_t* kind_at(gradient* g, int i) { return grow_array_at<uint8_t>(&g->kinds, i); }

// Inserts one element at index i (0 <= i <= count); 0 when the array cannot grow.
static int array_insert(grow_array* a, int i, const void* element)
{
    if (!grow_array_append(a, nullptr)) return 0;
    char* items = static_cast<char*>(a->items);
    const size_t size = (size_t)a->element_size;
    memmove(items + (size_t)(i + 1) * size, items + (size_t)i * size, (size_t)(a->count - 1 - i) * size);
    memcpy(items + (size_t)i * size, element, size);
    return 1;
}

// Removes element i (0 <= i < count).
static void array_remove(grow_array* a, int i)
{
    char* items = static_cast<char*>(a->items);
    const size_t size = (size_t)a->element_size;
    memmove(items + (size_t)i * size, items + (size_t)(i + 1) * size, (size_t)(a->count - 1 - i) * size);
    a->count--;
}

// Appends a point with its segment kind; when either array cannot grow the
// point is dropped and both arrays keep the same length. 1 or 0.
static int append_point(gradient* g, float distance, float height, uint8_t kind)
{
    const gradient_point p = {distance, height};
    const int a = grow_array_append(&g->points, &p);
    const int b = grow_array_append(&g->kinds, &kind);
    if (a && b) return 1;
    const int n = g->points.count < g->kinds.count ? g->points.count : g->kinds.count;
    g->points.count = g->kinds.count = n;
    return 0;
}

static float line_length(const gradient* g) { return std::hypot(g->x1 - g->x0, g->z1 - g->z0); }

void gradient_new()
{
    const editor_point q = editor_screen_to_map((float)(window_state.size[0] / 2), (float)(window_state.size[1] / 2));
    gradient g;
    g.x0 = q.x;
    g.z0 = q.z;
    g.x1 = q.x + 50;
    g.z1 = q.z;
    grow_array_init(&g.points, sizeof(gradient_point), 16);
    grow_array_init(&g.kinds, sizeof(uint8_t), 16);
    const int index = editor_state.gradients.count;
    if (!grow_array_append(&editor_state.gradients, &g)) {
        grow_array_free(&g.points);
        grow_array_free(&g.kinds);
        return;
    }
    editor_state.selected_gradient = index;
    gradient_reset_profile();
}

void gradient_reset_profile()
{
    gradient* g = gradient_selected();
    if (!g) return;
    g->points.count = 0;
    g->kinds.count = 0;
    append_point(g, 0, 0, 0);
    append_point(g, line_length(g), 0, 0);
    editor_state.selected_point = -1;
}

void gradient_pick()
{
    const float r = editor_marker_unit() / 2;
    const editor_point m = editor_cursor_map();
    for (int i = 0; i < editor_state.gradients.count; i++) {
        const gradient* g = grow_array_at<gradient>(&editor_state.gradients, i);
        if (std::hypot(m.x - g->x0, m.z - g->z0) <= r || std::hypot(m.x - g->x1, m.z - g->z1) <= r) {
            editor_state.selected_gradient = i;
            editor_state.selected_point = -1;
        }
    }
}

void gradient_edit_points()
{
    gradient* g = gradient_selected();
    if (!g) return;
    const float r = editor_marker_unit() / 2;
    const editor_point m = editor_cursor_map();
    const int n = g->points.count;
    for (int j = 0; j < n; j++) {
        const gradient_point* p = point_at(g, j);
        if (std::hypot(m.x - (g->x0 + p->distance), m.z - (g->z0 - p->height)) <= r) {
            editor_state.selected_point = j;
            editor_state.drag_state = 1;
            editor_segment_type.index = *kind_at(g, j);
            return;
        }
    }
    editor_state.drag_state = 0;
    if (n < 2) return;
    for (int i = 1; i < n; i++) {
        if (!(g->x0 + point_at(g, i - 1)->distance < m.x && m.x < g->x0 + point_at(g, i)->distance)) continue;
        const gradient_point p = {m.x - g->x0, g->z0 - m.z};
        const uint8_t kind = *kind_at(g, i - 1);
        if (!array_insert(&g->points, i, &p)) return;
        if (!array_insert(&g->kinds, i, &kind)) {
            array_remove(&g->points, i);
            return;
        }
        editor_state.selected_point = i;
        editor_state.drag_state = 1;
        editor_segment_type.index = kind;
        return;
    }
}

// The profile is evaluated in double and its heights held within this many
// feet of 0: profile points are finite floats, but their differences and the
// curves through them overflow a float ("edinfo" heights of 3e38 and -3e38),
// and an infinite or NaN height must never reach the brushes.
constexpr double gradient_height_limit = 1e6;

static float held_height(double h) { return (float)std::clamp(h, -gradient_height_limit, gradient_height_limit); }

// A double as a float, the float range holding it (a plain cast of a larger
// value is undefined).
static float to_float(double v) { return (float)std::clamp(v, -(double)FLT_MAX, (double)FLT_MAX); }

// Chord slope of segment k; 0 for a segment of zero width.
static double chord_slope(gradient* g, int k)
{
    const gradient_point* a = point_at(g, k);
    const gradient_point* b = point_at(g, k + 1);
    const double width = (double)b->distance - a->distance;
    if (width == 0) return 0;
    return ((double)b->height - a->height) / width;
}

static double slope_at(gradient* g, int i)
{
    const int n = g->points.count;
    if (n < 2) return 0;
    if (i <= 0) return chord_slope(g, 0);
    if (i >= n - 1) return chord_slope(g, n - 2);
    if (*kind_at(g, i - 1) != 1) return chord_slope(g, i - 1);
    if (*kind_at(g, i) != 1) return chord_slope(g, i);
    return (chord_slope(g, i - 1) + chord_slope(g, i)) / 2;
}

float gradient_slope_at(int i)
{
    gradient* g = gradient_selected();
    return g ? to_float(slope_at(g, i)) : 0;
}

static double segment_value(gradient* g, int i, double t)
{
    const int n = g->points.count;
    if (i >= n - 1) return point_at(g, i < n ? i : n - 1)->height;
    const double h0 = point_at(g, i)->height, h1 = point_at(g, i + 1)->height;
    const double delta = (double)point_at(g, i + 1)->distance - point_at(g, i)->distance;
    const double m0 = slope_at(g, i) * delta;
    const double m1 = slope_at(g, i + 1) * delta;
    return h0 + m0 * t + (3 * (h1 - h0) - 2 * m0 - m1) * t * t + (m0 + m1 + 2 * (h0 - h1)) * t * t * t;
}

float gradient_segment_value(int i, float t)
{
    gradient* g = gradient_selected();
    if (!g || g->points.count == 0 || i < 0) return 0;
    return held_height(segment_value(g, i, t));
}

static float profile_height(gradient* g, double d)
{
    const int n = g->points.count;
    if (d < point_at(g, 0)->distance) return held_height(point_at(g, 0)->height);
    for (int i = 0; i + 1 < n; i++) {
        const gradient_point* a = point_at(g, i);
        const gradient_point* b = point_at(g, i + 1);
        if (!(a->distance <= d && d < b->distance)) continue;
        const double width = (double)b->distance - a->distance;
        const double t = (d - a->distance) / width;
        if (*kind_at(g, i) == 1) return held_height(segment_value(g, i, t));
        return held_height(a->height + (d - a->distance) * ((double)b->height - a->height) / width);
    }
    return held_height(point_at(g, n - 1)->height);
}

float gradient_profile_height(float d)
{
    gradient* g = gradient_selected();
    if (!g || g->points.count == 0) return 0;
    return profile_height(g, d);
}

float gradient_linear_height(float x, float z)
{
    gradient* g = gradient_selected();
    if (!g || g->points.count == 0) return 0;
    const double dx = (double)g->x1 - g->x0, dz = (double)g->z1 - g->z0;
    const double length = std::hypot(dx, dz);
    const double d = length == 0 ? (double)x - g->x0 : (((double)x - g->x0) * dx + ((double)z - g->z0) * dz) / length;
    return profile_height(g, d);
}

float gradient_radial_height(float x, float z)
{
    gradient* g = gradient_selected();
    if (!g || g->points.count == 0) return 0;
    const double vx = (double)x - g->x0, vz = (double)z - g->z0;
    const double dx = (double)g->x1 - g->x0, dz = (double)g->z1 - g->z0;
    const double length = std::hypot(dx, dz);
    double d;
    if (vx * dx + vz * dz >= 0 || length == 0) {
        d = std::hypot(vx, vz);
    } else {
        const double ux = dx / length, uz = dz / length;
        const double along = vx * ux + vz * uz;
        d = std::hypot(vx - ux * along, vz - uz * along);
    }
    return profile_height(g, d);
}

bool gradient_profile_flat(const gradient* g)
{
    if (g->points.count > 2) return false;
    for (int i = 0; i < g->points.count; i++)
        if (static_cast<const gradient_point*>(g->points.items)[i].height != 0) return false;
    return true;
}

void gradient_free_all()
{
    for (int i = 0; i < editor_state.gradients.count; i++) {
        gradient* g = grow_array_at<gradient>(&editor_state.gradients, i);
        grow_array_free(&g->points);
        grow_array_free(&g->kinds);
    }
    editor_state.gradients.count = 0;
}

// ---- the "edinfo" file ----

// The text after `keyword` at the start of line (after white space), when the
// keyword is followed by white space or the end; else null.
static const char* keyword_arguments(const char* line, const char* keyword)
{
    const size_t n = strlen(keyword);
    if (strncmp(line, keyword, n) != 0) return nullptr;
    const char* rest = line + n;
    if (*rest != '\0' && !isspace((unsigned char)*rest)) return nullptr;
    while (isspace((unsigned char)*rest)) rest++;
    return rest;
}

static bool all_finite(const float* v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

void edinfo_read(vfs_file* file)
{
    char buffer[1000];
    while (vfs_gets(file, buffer, sizeof buffer)) {
        const char* line = buffer;
        while (isspace((unsigned char)*line)) line++;
        if (const char* args = keyword_arguments(line, "add_gradient")) {
            // A number that is not finite would reach the heights and the saved
            // height range: such a line fails as one that does not scan.
            float v[4];
            if (sscanf(args, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) != 4 || !all_finite(v, 4)) continue;
            const int count = editor_state.gradients.count;
            gradient_new();
            if (editor_state.gradients.count == count) continue;
            gradient* g = gradient_selected();
            g->points.count = 0;
            g->kinds.count = 0;
            g->x0 = v[0];
            g->z0 = v[1];
            g->x1 = v[2];
            g->z1 = v[3];
        } else if (const char* args = keyword_arguments(line, "add_point")) {
            int kind;
            float v[2];
            if (sscanf(args, "%d %f %f", &kind, &v[0], &v[1]) != 3 || !all_finite(v, 2)) continue;
            gradient* g = gradient_selected();
            if (g) append_point(g, v[0], v[1], kind == 1 ? 1 : 0);
        }
    }
}

int edinfo_save()
{
    vfs_replacement r;
    if (!track_file_replace_begin(&r, "edinfo")) return 0;
    int ok = 1;
    for (int i = 0; i < editor_state.gradients.count && ok; i++) {
        gradient* g = grow_array_at<gradient>(&editor_state.gradients, i);
        if (vfs_printf(r.file, "add_gradient %f %f %f %f\n", g->x0, g->z0, g->x1, g->z1) < 0) ok = 0;
        for (int j = 0; j < g->points.count && ok; j++) {
            const gradient_point* p = point_at(g, j);
            if (vfs_printf(r.file, "add_point %d %f %f\n", *kind_at(g, j), p->distance, p->height) < 0) ok = 0;
        }
    }
    return track_file_replace_end(&r, ok, "edinfo");
}
