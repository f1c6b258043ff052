// Decals: the 8 x 8 bins, rectangle queries, the dirty marks a decal change
// leaves on the ground textures, and companion texture names.
#include "terrain/decal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "resources/vfs.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"

// NaN as 0, infinities as the largest float.
static float finite(float v)
{
    if (!(v == v)) return 0;
    return std::clamp(v, -FLT_MAX, FLT_MAX);
}

// The bin of a coordinate; decals beyond the terrain land in the border bins.
static int decal_bin(const terrain* t, float c)
{
    float b = std::floor(c / t->extent * (float)terrain_decal_bin_side);
    if (!(b >= 0)) return 0;  // also NaN
    if (b > terrain_decal_bin_side - 1) return terrain_decal_bin_side - 1;
    return (int)b;
}

// Makes room for one more int; a list that cannot grow stays as it was.
static bool int_list_reserve(grow_array* list)
{
    if (list->count < list->capacity) return true;
    const int capacity = list->capacity > 0 ? list->capacity * 2 : 16;
    void* grown = realloc(list->items, (size_t)capacity * sizeof(int));
    if (!grown) return false;
    list->items = grown;
    list->capacity = capacity;
    list->element_size = (int)sizeof(int);
    return true;
}

// Inserts i into an ascending list after every entry <= i; a list that cannot
// grow leaves the decal out of that bin.
static void bin_insert(grow_array* bin, int i)
{
    if (!int_list_reserve(bin)) return;
    int* entries = static_cast<int*>(bin->items);
    int at = 0;
    while (at < bin->count && entries[at] <= i) at++;
    memmove(entries + at + 1, entries + at, (size_t)(bin->count - at) * sizeof(int));
    entries[at] = i;
    bin->count++;
}

static void bin_erase(grow_array* bin, int i)
{
    int* entries = static_cast<int*>(bin->items);
    for (int at = 0; at < bin->count; at++)
        if (entries[at] == i) {
            memmove(entries + at, entries + at + 1, (size_t)(bin->count - at - 1) * sizeof(int));
            bin->count--;
            return;
        }
}

// The bins decal i covers.
struct bin_range {
    int x0, z0, x1, z1;
};

static bin_range decal_bins_of(const terrain* t, int i)
{
    terrain_decal_shape s;
    terrain_decal_shape_of(t, static_cast<const terrain_decal*>(t->decals.items) + i, &s);
    return {decal_bin(t, s.x0), decal_bin(t, s.z0), decal_bin(t, s.x1), decal_bin(t, s.z1)};
}

// Truncation toward zero of a finite value into the int range.
static int truncate_to_int(float v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return 2147483520;  // the largest float below 2^31
    if (v <= -2147483520.0f) return -2147483520;
    return (int)v;
}

void terrain_decal_shape_of(const terrain* t, const terrain_decal* d, terrain_decal_shape* out)
{
    out->x = finite(d->x);
    out->z = finite(d->z);
    out->length = finite(d->size);
    out->width = finite(out->length * finite(d->aspect));
    out->sin_angle = std::clamp(finite(d->sin_angle), -1.0f, 1.0f);
    out->cos_angle = std::clamp(finite(d->cos_angle), -1.0f, 1.0f);
    // Half-extents as the bins define them; one may overflow to infinity (the
    // box then reaches across everything), never to NaN.
    const float half = out->length / 2, half_width = out->width / 2;
    const float hx = std::fabs(out->sin_angle * half) + std::fabs(out->cos_angle * half_width);
    const float hz = std::fabs(out->cos_angle * half) + std::fabs(out->sin_angle * half_width);
    // Beyond one side off the map every coordinate falls in the same border bin,
    // block and window as it would unclamped.
    float side = t->extent;
    if (!(side > 0) || !std::isfinite(2 * side)) side = FLT_MAX / 2;
    auto hold = [side](float v) { return std::clamp(v, -side, 2 * side); };
    out->x0 = hold(out->x - hx);
    out->x1 = hold(out->x + hx);
    out->z0 = hold(out->z - hz);
    out->z1 = hold(out->z + hz);
}

void terrain_decal_add(terrain* t, int i)
{
    terrain_decal_mark_dirty(t, i);
    const bin_range r = decal_bins_of(t, i);
    for (int z = r.z0; z <= r.z1; z++)
        for (int x = r.x0; x <= r.x1; x++) bin_insert(&t->decal_bins[z][x], i);
}

void terrain_decal_remove(terrain* t, int i)
{
    terrain_decal_mark_dirty(t, i);
    const bin_range r = decal_bins_of(t, i);
    for (int z = r.z0; z <= r.z1; z++)
        for (int x = r.x0; x <= r.x1; x++) bin_erase(&t->decal_bins[z][x], i);
}

void terrain_decal_renumber(terrain* t, int first, int delta)
{
    for (auto& row : t->decal_bins)
        for (grow_array& bin : row) {
            int* entries = static_cast<int*>(bin.items);
            for (int at = 0; at < bin.count; at++)
                if (entries[at] >= first) entries[at] += delta;
        }
}

const grow_array* terrain_decal_query(terrain* t, float x0, float z0, float x1, float z1)
{
    const int bx0 = decal_bin(t, x0), bz0 = decal_bin(t, z0);
    const int bx1 = decal_bin(t, x1), bz1 = decal_bin(t, z1);
    if (bx0 == bx1 && bz0 == bz1) return &t->decal_bins[bz0][bx0];

    t->decal_query[0].count = 0;
    t->decal_query[1].count = 0;
    int current = 0;
    for (int bz = bz0; bz <= bz1; bz++)
        for (int bx = bx0; bx <= bx1; bx++) {
            const grow_array& from = t->decal_query[current];
            const grow_array& bin = t->decal_bins[bz][bx];
            grow_array& into = t->decal_query[1 - current];
            into.count = 0;
            const int* a = static_cast<const int*>(from.items);
            const int* b = static_cast<const int*>(bin.items);
            int ia = 0, ib = 0;
            while (ia < from.count || ib < bin.count) {
                int v;
                if (ib == bin.count || (ia < from.count && a[ia] < b[ib])) {
                    v = a[ia++];
                } else if (ia == from.count || b[ib] < a[ia]) {
                    v = b[ib++];
                } else {
                    v = a[ia++];
                    ib++;
                }
                // A list that cannot grow leaves the value out of the result.
                if (!int_list_reserve(&into)) continue;
                static_cast<int*>(into.items)[into.count++] = v;
            }
            current = 1 - current;
        }
    return &t->decal_query[current];
}

void terrain_decal_mark_dirty(terrain* t, int i)
{
    terrain_decal_shape s;
    terrain_decal_shape_of(t, grow_array_at<terrain_decal>(&t->decals, i), &s);
    const float cell = t->cell;
    const int xs0 = truncate_to_int(s.x0 / cell), xs1 = truncate_to_int(s.x1 / cell);
    const int zs0 = truncate_to_int(s.z0 / cell), zs1 = truncate_to_int(s.z1 / cell);
    terrain_mark_blocks_and_windows(t, xs0, zs0, xs1, zs1);
}

void terrain_decal_rebuild_bins(terrain* t)
{
    for (auto& row : t->decal_bins)
        for (grow_array& bin : row) bin.count = 0;
    for (int i = 0; i < t->decals.count; i++) terrain_decal_add(t, i);
}

char* terrain_replace_suffix(const char* name, const char* suffix, const char* replacement)
{
    // The same rule as the file layer's companion names.
    return replace_suffix(name, suffix, replacement);
}
