// The object grid over the loaded terrain.
#include "sim/object_grid.h"

#include <cmath>
#include <utility>

#include <ode/ode.h>

#include "sim/collide.h"
#include "sim/rider.h"
#include "sim/shape.h"
#include "sim/world.h"
#include "terrain/terrain.h"
#include "track/objects.h"
#include "track/track.h"

grow_array object_grid[object_grid_cells];

int object_grid_cell(float v, float extent)
{
    const double t = ((double)v / (double)extent - 0.125) * (4.0 / 3.0);
    // Out-of-range (and NaN, or an empty terrain's 0/0) coordinates are settled
    // before rounding, so no conversion can overflow.
    if (!(t >= 0.0)) return 0;
    if (t >= 1.0) return object_grid_side - 1;
    const int c = (int)std::floor(8.0f * (float)t);
    return c > object_grid_side - 1 ? object_grid_side - 1 : c;
}

void object_grid_add(int i)
{
    if (i < 0 || i >= track_statue_list.count) return;
    const track_statue* s = grow_array_at<track_statue>(&track_statue_list, i);
    if (!s->collision_shape) return;
    const float r = shape_radius(s->collision_shape);
    const float extent = terrain_current->extent;
    const int column0 = object_grid_cell(s->x - r, extent), column1 = object_grid_cell(s->x + r, extent);
    const int row0 = object_grid_cell(s->z - r, extent), row1 = object_grid_cell(s->z + r, extent);
    for (int row = row0; row <= row1; row++)
        for (int column = column0; column <= column1; column++)
            grow_array_append(&object_grid[row * object_grid_side + column], &i);  // a full cell drops it
}

void object_grid_rebuild()
{
    for (grow_array& cell : object_grid) {
        if (cell.element_size == 0) grow_array_init(&cell, sizeof(int), 16);
        cell.count = 0;
    }
    for (int i = 0; i < track_statue_list.count; i++) object_grid_add(i);
}

grow_array object_grid_merge[2] = {{nullptr, 0, 0, sizeof(int)}, {nullptr, 0, 0, sizeof(int)}};

void object_grid_free_scratch()
{
    for (grow_array& list : object_grid_merge) grow_array_free(&list);
}

// out = the ascending merge of a and b, an index present in both taken once.
static void merge_ascending(const grow_array& a, const grow_array& b, grow_array* out)
{
    out->count = 0;
    const int* x = static_cast<const int*>(a.items);
    const int* y = static_cast<const int*>(b.items);
    int i = 0, j = 0;
    while (i < a.count || j < b.count) {
        int v;
        if (j >= b.count || (i < a.count && x[i] < y[j])) v = x[i++];
        else if (i >= a.count || y[j] < x[i]) v = y[j++];
        else {
            v = x[i++];
            j++;
        }
        grow_array_append(out, &v);
    }
}

const grow_array* object_grid_near(float x, float z)
{
    const float extent = terrain_current->extent;
    const int column0 = object_grid_cell(x - 6, extent), column1 = object_grid_cell(x + 6, extent);
    const int row0 = object_grid_cell(z - 6, extent), row1 = object_grid_cell(z + 6, extent);
    if (column0 == column1 && row0 == row1) return &object_grid[row0 * object_grid_side + column0];
    grow_array* a = &object_grid_merge[0];
    grow_array* b = &object_grid_merge[1];
    a->count = 0;
    for (int row = row0; row <= row1; row++)
        for (int column = column0; column <= column1; column++) {
            merge_ascending(*a, object_grid[row * object_grid_side + column], b);
            std::swap(a, b);
        }
    return a;
}

void collide_rider_objects(rider* r)
{
    collide_rider_ground(r);
    const dReal* p = dBodyGetPosition(rider_get_frame_body(r));
    const grow_array* walk = object_grid_near((float)p[0], (float)p[2]);
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < walk->count; k++) {
        const int i = static_cast<const int*>(walk->items)[k];
        if (i < 0 || i >= track_statue_list.count) continue;
        track_statue* s = grow_array_at<track_statue>(&track_statue_list, i);
        if (!s->collision_shape) continue;
        // A statue that turns toward the camera collides unrotated.
        const float* rotation = s->face_camera_distance != 0 ? identity : s->orientation;
        const float position[3] = {s->x, s->y, s->z};
        if (collide_object_rider(r, s->collision_shape, nullptr, position, rotation)) s->collision_tick = sim_tick;
    }
}
