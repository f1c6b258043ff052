// Loading, caching and instancing collision shapes.
#include "track/shape.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "resources/util.h"
#include "resources/vfs.h"

// Every shape loaded so far, in load order; never emptied.
static grow_array shape_cache;

// Bytes of the single block that holds head, spheres and name with its terminator. With 8-byte
// pointers the head takes 40 and a sphere 28, so two spheres named "a.shp" need 40 + 56 + 6 = 102.
static size_t block_size(int count, const char* name)
{
    return sizeof(shape) + (size_t)count * sizeof(shape_sphere) + strlen(name) + 1;
}

// Points the head's name and spheres into its own block.
static void point_into_block(shape* s)
{
    // The count must already be set, since the name starts right after the last sphere.
    s->spheres = reinterpret_cast<shape_sphere*>(s + 1);
    s->name = reinterpret_cast<char*>(s->spheres + s->count);
}

static bool sphere_finite(const shape_sphere& sp)
{
    const float v[7] = {sp.x, sp.y, sp.z, sp.radius, sp.friction, sp.spring, sp.damping};
    for (float f : v)
        if (!std::isfinite(f)) return false;
    return true;
}

// Reads the spheres before anything is allocated for them, so a count that the
// file cannot back (negative, huge, or more than it holds) costs nothing.
static shape* read_shape(vfs_file* file, const char* name)
{
    int count;
    // A count of 0 is accepted and gives a shape without spheres and with radius 0.
    if (vfs_scanf(file, "%d", &count) != 1 || count < 0) return nullptr;
    std::vector<shape_sphere> spheres;
    for (int i = 0; i < count; i++) {
        shape_sphere sp;
        if (vfs_scanf(file, "%f", &sp.x) != 1) return nullptr;
        if (vfs_scanf(file, "%f", &sp.y) != 1) return nullptr;
        if (vfs_scanf(file, "%f", &sp.z) != 1) return nullptr;
        if (vfs_scanf(file, "%f %f %f %f", &sp.radius, &sp.friction, &sp.spring, &sp.damping) != 4) return nullptr;
        if (!sphere_finite(sp)) return nullptr;
        spheres.push_back(sp);
    }
    // Nothing is allocated by hand until every sphere has parsed, so the early returns above have
    // nothing to free.
    shape* s = static_cast<shape*>(xmalloc(block_size(count, name)));
    s->count = count;
    s->prototype = nullptr;
    point_into_block(s);
    // An empty vector may hand out a null pointer, which memcpy must not get.
    if (count > 0) memcpy(s->spheres, spheres.data(), (size_t)count * sizeof(shape_sphere));
    strcpy(s->name, name);
    float radius = 0;
    for (const shape_sphere& sp : spheres) {
        // The sphere's farthest point from the body origin: centre (3, 4, 0) with radius 2 reaches
        // 5 + 2 = 7. The largest reach becomes the bounding radius.
        const float reach = std::sqrt(sp.x * sp.x + sp.y * sp.y + sp.z * sp.z) + sp.radius;
        if (reach > radius) radius = reach;
    }
    s->radius = radius;
    return s;
}

shape* shape_load(const char* name)
{
    // Names are compared byte for byte, so two spellings of one file make two entries. Failures
    // are not remembered: the next request tries the file again.
    for (int i = 0; i < shape_cache.count; i++) {
        shape* cached = *grow_array_at<shape*>(&shape_cache, i);
        if (strcmp(cached->name, name) == 0) return cached;
    }
    vfs_file* file = vfs_open(name, "rb");
    if (!file) return nullptr;
    shape* s = read_shape(file, name);
    vfs_close(file);
    if (!s) return nullptr;
    // The cache stores pointers, so growing it never moves a shape and the prototype links of
    // instances stay valid.
    if (!shape_cache.items) grow_array_init(&shape_cache, (int)sizeof(shape*), 16);
    grow_array_append(&shape_cache, &s);
    return s;
}

shape* shape_instance(const char* name)
{
    shape* cached = shape_load(name);
    if (!cached) return nullptr;
    const size_t size = block_size(cached->count, cached->name);
    shape* copy = static_cast<shape*>(xmalloc(size));
    memcpy(copy, cached, size);
    copy->prototype = cached;
    // The copied head still points at the cached shape's spheres and name. Without this step,
    // contact code writing world positions would overwrite the prototype.
    point_into_block(copy);
    return copy;
}

char* shape_name(shape* s) { return s->name; }

float shape_radius(shape* s) { return s->radius; }
