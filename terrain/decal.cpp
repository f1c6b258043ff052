// Decals: the bins a decal is entered into, and companion texture names.
#include "terrain/decal.h"

#include <cmath>
#include <cstdlib>
#include <cstdlib>
#include <cstring>

#include "resources/vfs.h"
#include "terrain/terrain.h"

// The bin of a coordinate; decals beyond the terrain land in the border bins.
static int decal_bin(const terrain* t, float c)
{
    float b = std::floor(c / t->extent * (float)terrain_decal_bin_side);
    if (!(b >= 0)) return 0;  // also NaN
    if (b > terrain_decal_bin_side - 1) return terrain_decal_bin_side - 1;
    return (int)b;
}

// Inserts i into an ascending list after every entry <= i; a list that cannot
// grow leaves the decal out of that bin.
static void bin_insert(grow_array* bin, int i)
{
    if (bin->count == bin->capacity) {
        int capacity = bin->capacity > 0 ? bin->capacity * 2 : 16;
        void* grown = realloc(bin->items, (size_t)capacity * sizeof(int));
        if (!grown) return;
        bin->items = grown;
        bin->capacity = capacity;
    }
    int* entries = static_cast<int*>(bin->items);
    int at = 0;
    while (at < bin->count && entries[at] <= i) at++;
    memmove(entries + at + 1, entries + at, (size_t)(bin->count - at) * sizeof(int));
    entries[at] = i;
    bin->count++;
}

void terrain_decal_add(terrain* t, int i)
{
    terrain_decal_mark_dirty(t, i);
    const terrain_decal* d = grow_array_at<terrain_decal>(&t->decals, i);
    float half = d->size / 2;
    float hx = std::fabs(d->sin_angle * half) + std::fabs(d->cos_angle * d->aspect * half);
    float hz = std::fabs(d->cos_angle * half) + std::fabs(d->sin_angle * d->aspect * half);
    int x0 = decal_bin(t, d->x - hx), x1 = decal_bin(t, d->x + hx);
    int z0 = decal_bin(t, d->z - hz), z1 = decal_bin(t, d->z + hz);
    for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++) bin_insert(&t->decal_bins[z][x], i);
}

void terrain_decal_mark_dirty(terrain*, int) {}

char* terrain_replace_suffix(const char* name, const char* suffix, const char* replacement)
{
    // The same rule as the file layer's companion names.
    return replace_suffix(name, suffix, replacement);
}
