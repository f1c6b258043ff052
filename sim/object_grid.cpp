// The object grid over the loaded terrain.
#include "sim/object_grid.h"

#include <cmath>

#include "sim/shape.h"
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
