// Billboards and statues. Until their readers land, the "billboards" and
// "statues" files add nothing and a billboard is a plain white quad.
#include "track/objects.h"

#include <cstring>

#include "resources/tex.h"
#include "resources/util.h"
#include "terrain/height.h"
#include "terrain/terrain.h"
#include "track/track.h"

int track_billboard_add(float x, float height_offset, float z, float size, float aspect, const char* texture_name)
{
    track_billboard b;
    memset(&b, 0, sizeof b);
    b.x = x;
    b.z = z;
    b.y = (terrain_current->heights ? terrain_height_at(terrain_current, x, z) : 0.0f) + height_offset;
    b.height_offset = height_offset;
    b.size = size;
    b.aspect = aspect;
    b.texture = texture_name ? (int)tex_load(texture_name) : 0;
    b.texture_name = texture_name ? intern_string(texture_name) : nullptr;
    memset(b.colour, 255, sizeof b.colour);
    static const int order[2] = {0, 0};
    if (grow_array_append(&track_billboard_list, &b)) {
        grow_array_append(&track_billboard_order, &order[0]);
        grow_array_append(&track_billboard_order, &order[1]);
    }
    return track_billboard_list.count - 1;
}

void track_billboards_read(const char*) {}
void track_statues_read(const char*) {}
