// The statue, decal and tile tools, and the snapshot heights.
//
// Decals are kept in drawing order in the terrain's list and found through its
// bins, and the editor's selection and decal group hold indices into that
// list: every insertion and removal goes through one pair of helpers that
// keeps the bins, the selection and the group naming the same decals.
#include "editor/tools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/editor.h"
#include "editor/panel.h"
#include "editor/view.h"
#include "resources/mathlib.h"
#include "resources/mt.h"
#include "sim/object_grid.h"
#include "terrain/decal.h"
#include "terrain/height.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "terrain/tilepaint.h"
#include "track/objects.h"
#include "track/shape.h"
#include "track/track.h"

int editor_clamp_index(float v, int lo, int hi)
{
    if (!(v >= (float)lo)) return lo;  // also NaN
    if (v > (float)hi) return hi;
    return (int)v;
}

float editor_segment_distance(float px, float pz, float ax, float az, float bx, float bz)
{
    const float dx = bx - ax, dz = bz - az;
    const float l2 = dx * dx + dz * dz;
    const float t = (px - ax) * dx + (pz - az) * dz;
    if (t >= l2) return std::hypot(px - bx, pz - bz);
    if (t <= 0) return std::hypot(px - ax, pz - az);
    const float f = t / l2;
    return std::hypot(px - (ax + dx * f), pz - (az + dz * f));
}

// ---- snapshot heights -------------------------------------------------------

// The snapshot's height at sample (i, j), both clamped into the grid.
static float snapshot_sample(const terrain* t, int i, int j)
{
    const int last = t->samples - 1;
    return editor_state.press_heights[(size_t)std::clamp(j, 0, last) * (size_t)t->samples + (size_t)std::clamp(i, 0, last)];
}

// Cell width in samples of a snapshot level.
static int level_cell(const terrain* t, int level) { return 1 << std::clamp(t->size_log2 - level, 0, 24); }

// The plane of the triangle holding offsets (oi, oj) of the coarse cell at
// corner (e, f), q samples wide, split like the terrain's cells.
static float coarse_cell_height(const terrain* t, int e, int f, int q, float oi, float oj)
{
    const float h00 = snapshot_sample(t, e, f), h10 = snapshot_sample(t, e + q, f);
    const float h01 = snapshot_sample(t, e, f + q), h11 = snapshot_sample(t, e + q, f + q);
    const float u = oi / (float)q, v = oj / (float)q;
    if (((e / q + f / q) & 1) == 0) {
        // Diagonal (e, f)-(e + q, f + q).
        if (u >= v) return h00 + (h10 - h00) * u + (h11 - h10) * v;
        return h00 + (h01 - h00) * v + (h11 - h01) * u;
    }
    // Diagonal (e + q, f)-(e, f + q).
    if (u + v <= 1) return h00 + (h10 - h00) * u + (h01 - h00) * v;
    return h11 + (h01 - h11) * (1 - u) + (h10 - h11) * (1 - v);
}

// The multiple of q at or below v (v >= 0 or not).
static int floor_multiple(int v, int q) { return v >= 0 ? v / q * q : -((-v + q - 1) / q * q); }

float editor_snapshot_cell_height(const terrain* t, int level, int i, int j)
{
    const int q = level_cell(t, level);
    const int e = floor_multiple(i, q), f = floor_multiple(j, q);
    return coarse_cell_height(t, e, f, q, (float)(i - e), (float)(j - f));
}

// A map coordinate in samples, held within `reach` samples of the grid: beyond
// two coarse cells off the grid the surface no longer changes along that axis,
// and the value stays in int range (NaN counts as 0).
static float grid_coordinate(const terrain* t, float v, float reach)
{
    const float g = v / t->cell;
    if (!(g == g)) return 0;
    return std::clamp(g, -reach, (float)t->samples + reach);
}

float editor_snapshot_height_at(const terrain* t, int level, float x, float z)
{
    const int q = level_cell(t, level);
    const float gi = grid_coordinate(t, x, (float)(2 * q)), gj = grid_coordinate(t, z, (float)(2 * q));
    const int e = floor_multiple((int)std::floor(gi), q), f = floor_multiple((int)std::floor(gj), q);
    return coarse_cell_height(t, e, f, q, gi - (float)e, gj - (float)f);
}

// ---- shared pick geometry ---------------------------------------------------

// (x, z) lies closer than r to m.
static bool closer(float x, float z, editor_point m, float r)
{
    const float dx = x - m.x, dz = z - m.z;
    return dx * dx + dz * dz < r * r;
}

// The tip of the marker arrow of an object at (x, z) facing `angle`: 4 marker
// units along its forward direction (-sin, -cos).
static editor_point arrow_tip(float x, float z, float sin_angle, float cos_angle, float u)
{
    return {x - 4 * u * sin_angle, z - 4 * u * cos_angle};
}

// ---- statues ----------------------------------------------------------------

static int statue_count() { return track_statue_list.count; }
static track_statue* statue_at(int i) { return grow_array_at<track_statue>(&track_statue_list, i); }
static bool statue_valid(int i) { return i >= 0 && i < statue_count(); }
static bool locked() { return editor_state.terrain->edit_lock != 0; }
static void mark_edited() { editor_state.terrain->modified = 1; }

float editor_turn_heading(float heading, float angle)
{
    if (heading >= track_face_camera_heading) return heading;
    float f = (angle + pi_f) / two_pi_f;
    f -= std::floor(f);
    const float turned = f * two_pi_f - pi_f;
    return heading > -two_pi_f ? turned : turned - 2 * two_pi_f;
}

void editor_statue_pick()
{
    editor_state_t& e = editor_state;
    const editor_point m = editor_cursor_map();
    const float u = editor_marker_unit();
    for (int i = 0; i < statue_count(); i++)
        if (closer(statue_at(i)->x, statue_at(i)->z, m, u / 2)) {
            e.selected_statue = i;
            e.drag_state = 1;
            return;
        }
    for (int i = 0; i < statue_count(); i++) {
        const track_statue* s = statue_at(i);
        const editor_point tip = arrow_tip(s->x, s->z, std::sin(s->heading), std::cos(s->heading), u);
        if (closer(tip.x, tip.z, m, u / 2)) {
            e.selected_statue = i;
            e.drag_state = 2;
            return;
        }
    }
    e.drag_state = 0;
    e.selected_statue = -1;
}

void editor_statue_delete()
{
    if (locked()) return;
    const editor_point m = editor_cursor_map();
    const float r = editor_marker_unit() / 2;
    for (int i = std::max(track_file_statue_start, 0); i < statue_count(); i++) {
        track_statue* s = statue_at(i);
        if (!closer(s->x, s->z, m, r)) continue;
        free(s->collision_shape);
        track_statue* items = static_cast<track_statue*>(track_statue_list.items);
        memmove(items + i, items + i + 1, (size_t)(statue_count() - i - 1) * sizeof(track_statue));
        track_statue_list.count--;
        object_grid_rebuild();
        mark_edited();
        return;
    }
}

void editor_statue_clone()
{
    if (locked() || !statue_valid(editor_state.selected_statue)) return;
    const track_statue s = *statue_at(editor_state.selected_statue);
    const editor_point m = editor_cursor_map();
    // The pooled names, so that a model or picture that did not load is
    // copied (and saved) under its name.
    track_statue_add(m.x, s.height_offset, m.z, s.heading, s.model_name, s.texture_name, s.shape_name);
    object_grid_rebuild();
    mark_edited();
}

void editor_statue_interpolate()
{
    editor_state_t& e = editor_state;
    const int a = e.selected_statue, count = statue_count();
    if (locked() || a < 0 || a > count - 3) return;
    const track_statue* first = statue_at(a);
    for (int j = a + 1; j < count; j++)
        if (statue_at(j)->model != first->model || statue_at(j)->texture != first->texture) {
            e.status_text = "Bad match for interpolate!";
            return;
        }
    const float ax = first->x, az = first->z;
    const float bx = statue_at(count - 1)->x, bz = statue_at(count - 1)->z;
    for (int j = a + 1; j <= count - 2; j++) {
        const float f = (float)(j - a) / (float)(count - 1 - a);
        track_statue* s = statue_at(j);
        s->x = ax + f * (bx - ax);
        s->z = az + f * (bz - az);
        track_statue_reseat(s);
        mark_edited();
    }
    object_grid_rebuild();
}

// ---- decals -----------------------------------------------------------------

static terrain* decal_terrain() { return editor_state.terrain; }
static bool has_decals() { return decal_terrain()->decals.items != nullptr; }
static int decal_count() { return has_decals() ? decal_terrain()->decals.count : 0; }
static terrain_decal* decal_at(int i) { return grow_array_at<terrain_decal>(&decal_terrain()->decals, i); }
static bool decal_valid(int i) { return i >= 0 && i < decal_count(); }
static int* group_entries() { return static_cast<int*>(editor_state.decal_group.items); }

static bool same_picture(int a, int b) { return editor_same_picture(decal_at(a), decal_at(b)) != 0; }

// Whether the picks see decal i: with "Hide different" only the decals that
// show `picture` (none without one).
static bool decal_shown(int i, const terrain_decal* picture)
{
    if (editor_hide_different.index != 1) return true;
    return picture && editor_same_picture(decal_at(i), picture);
}

// The selected decal, or null.
static const terrain_decal* selected_decal()
{
    return decal_valid(editor_state.selected_decal) ? decal_at(editor_state.selected_decal) : nullptr;
}

static int group_find(int i)
{
    for (int k = 0; k < editor_state.decal_group.count; k++)
        if (group_entries()[k] == i) return k;
    return -1;
}

static void group_erase_at(int k)
{
    grow_array& g = editor_state.decal_group;
    memmove(group_entries() + k, group_entries() + k + 1, (size_t)(g.count - k - 1) * sizeof(int));
    g.count--;
}

// Inserts decal d at index k, shifting every stored index at or after k;
// returns k, or -1 when the list cannot grow.
static int decal_insert(int k, const terrain_decal& d)
{
    terrain* t = decal_terrain();
    grow_array& list = t->decals;
    k = std::clamp(k, 0, list.count);
    if (!grow_array_append(&list, nullptr)) return -1;
    terrain_decal* items = static_cast<terrain_decal*>(list.items);
    memmove(items + k + 1, items + k, (size_t)(list.count - 1 - k) * sizeof(terrain_decal));
    items[k] = d;
    if (editor_state.selected_decal >= k) editor_state.selected_decal++;
    for (int g = 0; g < editor_state.decal_group.count; g++)
        if (group_entries()[g] >= k) group_entries()[g]++;
    terrain_decal_renumber(t, k, +1);
    terrain_decal_add(t, k);
    return k;
}

// Removes decal i, shifting every stored index after it; the selection of
// decal i becomes -1 and i leaves the group.
static void decal_remove(int i)
{
    terrain* t = decal_terrain();
    for (int k; (k = group_find(i)) >= 0;) group_erase_at(k);
    terrain_decal_remove(t, i);
    terrain_decal* items = static_cast<terrain_decal*>(t->decals.items);
    memmove(items + i, items + i + 1, (size_t)(t->decals.count - i - 1) * sizeof(terrain_decal));
    t->decals.count--;
    for (int g = 0; g < editor_state.decal_group.count; g++)
        if (group_entries()[g] > i) group_entries()[g]--;
    terrain_decal_renumber(t, i, -1);
    if (editor_state.selected_decal > i)
        editor_state.selected_decal--;
    else if (editor_state.selected_decal == i)
        editor_state.selected_decal = -1;
}

static void set_angle(terrain_decal* d, float angle)
{
    d->angle = angle;
    d->sin_angle = std::sin(angle);
    d->cos_angle = std::cos(angle);
}

void editor_decal_transform(const terrain_decal* from_pose, const terrain_decal* to_pose, float factor)
{
    if (!has_decals()) return;
    // Copies: the poses may be records of the list itself.
    const terrain_decal from = *from_pose, to = *to_pose;
    const float turn = to.angle - from.angle;
    const float kc = factor * std::cos(turn), ks = factor * std::sin(turn);
    terrain* t = decal_terrain();
    for (int k = 0; k < editor_state.decal_group.count; k++) {
        const int g = group_entries()[k];
        if (!decal_valid(g)) continue;
        terrain_decal_remove(t, g);
        terrain_decal* d = decal_at(g);
        const float rx = d->x - from.x, rz = d->z - from.z;
        d->x = kc * rx + ks * rz + to.x;
        d->z = kc * rz - ks * rx + to.z;
        float angle = d->angle - from.angle + to.angle;
        if (angle < -pi_f || angle > pi_f) angle -= two_pi_f * std::floor((angle + pi_f) / two_pi_f);
        set_angle(d, angle);
        terrain_decal_add(t, g);
    }
}

int editor_decal_stack_index(int i)
{
    const int count = decal_count();
    switch (editor_level.index) {
    case 0:  // "Top"
        return count;
    case 1: {  // "Under Current": under the run of decals below i showing its picture
        if (i <= 0) return 0;
        if (i >= count) return i;
        int k = i;
        while (k > 0 && same_picture(k - 1, i)) k--;
        return k;
    }
    case 2: {  // "Over Current": over the run of decals above i showing its picture
        if (i < 0 || i >= count) return i + 1;
        int k = i + 1;
        while (k < count && same_picture(k, i)) k++;
        return k;
    }
    default:  // "Bottom"
        return 0;
    }
}

// An angle from the runtime's 0-32767 generator, in [-pi, pi].
static float random_angle() { return (float)rand15() / 32767.0f * two_pi_f - pi_f; }

void editor_decal_add(int step)
{
    editor_state_t& e = editor_state;
    if (!has_decals() || !decal_valid(e.selected_decal)) return;
    const terrain_decal s = *decal_at(e.selected_decal);
    terrain_decal n = s;
    const editor_point m = editor_cursor_map();
    const float stride = (float)editor_decal_spacing.value * s.size;

    float px = m.x, pz = m.z;
    if (step != 0) {
        // One spacing step toward the cursor; with the cursor on the decal
        // there is no direction and the copy stays where the decal is.
        const float dx = m.x - s.x, dz = m.z - s.z, length = std::hypot(dx, dz);
        px = s.x;
        pz = s.z;
        if (length > 0) {
            px += stride * dx / length;
            pz += stride * dz / length;
        }
    }
    float angle = s.angle;
    switch (editor_orientation.index) {
    case 1:  // "Random"
        angle = random_angle();
        break;
    case 2:  // "Flow": pointing from the decal toward the cursor
        angle = std::atan2(s.x - m.x, s.z - m.z);
        break;
    case 3: {  // "Flow2": joined end to end, starting half a step ahead of the decal
        const float bx = s.x - 0.5f * stride * s.sin_angle, bz = s.z - 0.5f * stride * s.cos_angle;
        angle = std::atan2(bx - m.x, bz - m.z);
        const float hx = 0.5f * stride * std::sin(angle), hz = 0.5f * stride * std::cos(angle);
        if (step != 0) {
            px = bx - hx;
            pz = bz - hz;
        } else {
            px = m.x + hx;
            pz = m.z + hz;
        }
        break;
    }
    case 4: {  // "Uphill", or at random on flat ground
        float g[3];
        terrain_normal_at(decal_terrain(), px, pz, g);
        const float length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        const float gx = length > 0 ? g[0] / length : 0, gz = length > 0 ? g[2] / length : 0;
        angle = gx * gx + gz * gz < 1.0f / 1024 ? random_angle() : std::atan2(gx, gz);
        break;
    }
    default:  // "Copy"
        break;
    }
    n.x = px;
    n.z = pz;
    set_angle(&n, angle);

    const int k = decal_insert(editor_decal_stack_index(e.selected_decal), n);
    if (k < 0) return;
    e.selected_decal = k;
    // The group is copied too; it then names the copies.
    for (int g = 0; g < e.decal_group.count; g++) {
        const int from = group_entries()[g];
        if (!decal_valid(from)) continue;
        const terrain_decal copy = *decal_at(from);
        const int at = decal_insert(editor_decal_stack_index(from), copy);
        if (at >= 0) group_entries()[g] = at;
    }
    editor_decal_transform(&s, &n, 1);
}

void editor_decal_mark(int toggle, float radius)
{
    if (!has_decals()) return;
    editor_state_t& e = editor_state;
    const editor_point m = editor_cursor_map();
    const float u = editor_marker_unit();
    const float r = std::max(radius, u / 2);
    const terrain_decal* picture = selected_decal();
    for (int i = 0; i < decal_count(); i++) {
        if (i == e.selected_decal || !decal_shown(i, picture)) continue;
        const terrain_decal* d = decal_at(i);
        const editor_point tip = arrow_tip(d->x, d->z, d->sin_angle, d->cos_angle, u);
        if (!closer(d->x, d->z, m, r) && !closer(tip.x, tip.z, m, r)) continue;
        const int k = group_find(i);
        if (k < 0)
            grow_array_append(&e.decal_group, &i);
        else if (toggle)
            group_erase_at(k);
    }
}

void editor_decal_pick()
{
    if (!has_decals()) return;
    editor_state_t& e = editor_state;
    const editor_point m = editor_cursor_map();
    const float u = editor_marker_unit();
    const terrain_decal* picture = selected_decal();
    for (int pass = 1; pass <= 2; pass++)
        for (int i = 0; i < decal_count(); i++) {
            if (!decal_shown(i, picture)) continue;
            const terrain_decal* d = decal_at(i);
            const editor_point at =
                pass == 1 ? editor_point{d->x, d->z} : arrow_tip(d->x, d->z, d->sin_angle, d->cos_angle, u);
            if (!closer(at.x, at.z, m, u / 2)) continue;
            if (i != e.selected_decal) e.decal_group.count = 0;
            e.selected_decal = i;
            e.drag_state = pass;
            return;
        }
    e.drag_state = 0;
    editor_decal_add(0);
}

void editor_decal_delete(float radius)
{
    if (!has_decals()) return;
    editor_state_t& e = editor_state;
    const editor_point m = editor_cursor_map();
    const float r = radius == 0 ? editor_marker_unit() / 2 : radius;
    // The selection's picture, kept while the decals that show it are removed.
    const bool had_selection = decal_valid(e.selected_decal);
    const terrain_decal picture = had_selection ? *decal_at(e.selected_decal) : terrain_decal{};
    for (int i = 0; i < decal_count();) {
        const terrain_decal* d = decal_at(i);
        if (decal_shown(i, had_selection ? &picture : nullptr) && closer(d->x, d->z, m, r))
            decal_remove(i);
        else
            i++;
    }
    if (decal_valid(e.selected_decal)) return;
    e.decal_group.count = 0;
    e.selected_decal = -1;
    if (!had_selection) return;
    for (int i = decal_count() - 1; i >= 0; i--)
        if (editor_same_picture(decal_at(i), &picture)) {
            e.selected_decal = i;
            return;
        }
}

// ---- billboards -------------------------------------------------------------

int editor_billboard_copy(int source, float x, float z)
{
    if (source < 0 || source >= track_billboard_list.count) return -1;
    const track_billboard b = *grow_array_at<track_billboard>(&track_billboard_list, source);
    // The pooled name behind the source's tint, so that a picture that did not
    // load is copied under its name; a name that itself begins like a tint
    // keeps it, the tint in front being read first.
    std::string name;
    if (b.texture_name) {
        char tint[16];
        snprintf(tint, sizeof tint, "#%02x%02x%02x#", b.colour[0], b.colour[1], b.colour[2]);
        name = std::string(tint) + b.texture_name;
    }
    const int before = track_billboard_list.count;
    const int added = track_billboard_add(x, b.height_offset, z, b.size, b.aspect, b.texture_name ? name.c_str() : nullptr);
    if (track_billboard_list.count == before) return -1;
    memcpy(grow_array_at<track_billboard>(&track_billboard_list, added)->colour, b.colour, 3);
    return added;
}

// ---- tiles ------------------------------------------------------------------

static const int corner_bits[4] = {tilepaint_corner_00, tilepaint_corner_10, tilepaint_corner_01, tilepaint_corner_11};

void editor_tile_set_corners(terrain* t, int cx, int cz, int material, int mask)
{
    if (!t->tilemap || t->tile_count <= 0) return;
    const int tiles = 1 << t->size_log2;
    const int x = std::clamp(cx, 0, tiles - 1), z = std::clamp(cz, 0, tiles - 1);
    int corners[4];
    tilepaint_corner_materials(t->tile_codes[t->tilemap[x + z * tiles]], corners);
    bool changes = false;
    for (int k = 0; k < 4; k++)
        if ((mask & corner_bits[k]) && corners[k] != material) {
            corners[k] = material;
            changes = true;
        }
    // A cell that has the material there already keeps its kind (a painted
    // variant survives its neighbours' passes).
    if (!changes) return;
    const int kind = tilepaint_kind_with_corners(t, corners);
    if (kind < 0 || cx != x || cz != z || t->edit_lock) return;
    t->tilemap[x + z * tiles] = (uint8_t)kind;
    t->modified = 1;
}

void editor_paint_tiles(float x0, float z0, float x1, float z1, float w)
{
    terrain* t = editor_state.terrain;
    if (!t->tilemap || t->tile_count <= 0) return;
    const float s = t->cell;
    const int last = t->samples - 2;
    const int i0 = editor_clamp_index(std::floor((std::min(x0, x1) - w) / s), 0, last);
    const int i1 = editor_clamp_index(std::ceil((std::max(x0, x1) + w) / s), 0, last);
    const int j0 = editor_clamp_index(std::floor((std::min(z0, z1) - w) / s), 0, last);
    const int j1 = editor_clamp_index(std::ceil((std::max(z0, z1) + w) / s), 0, last);
    terrain_relight_rect(t, i0, j0, i1, j1);

    const int kind = (int)editor_tile.value;
    if (kind < 0 || kind >= t->tile_count) return;
    // The kind and its variants: every kind with the same whole transition code.
    int variants[terrain_max_tile_types];
    int variant_count = 0;
    for (int k = 0; k < t->tile_count && k < terrain_max_tile_types; k++)
        if (t->tile_codes[k] == t->tile_codes[kind]) variants[variant_count++] = k;

    const int tiles = 1 << t->size_log2;
    // The last cell centre (n - 2) is included, so the far row and column of
    // the map can be painted too.
    for (int j = j0 | 1; j <= j1; j += 2)
        for (int i = i0 | 1; i <= i1; i += 2) {
            if (editor_segment_distance((float)i * s, (float)j * s, x0, z0, x1, z1) > w) continue;
            const int cx = i / 2, cz = j / 2;
            const int painted = variant_count > 1 ? variants[rand15() % (uint32_t)variant_count] : kind;
            if (cx < tiles && cz < tiles && !t->edit_lock) {
                t->tilemap[cx + cz * tiles] = (uint8_t)painted;
                t->modified = 1;
            }
            for (const auto& n : tilepaint_neighbours) editor_tile_set_corners(t, cx + n[0], cz + n[1], kind, n[2]);
        }
}
