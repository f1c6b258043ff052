// The object grid: the statues with collision shapes sorted into 8 x 8 cells
// over the middle three quarters of the terrain, so that a rider is tested only
// against the statues of the few cells around it.
#pragma once

#include "resources/util.h"

constexpr int object_grid_side = 8;
constexpr int object_grid_cells = object_grid_side * object_grid_side;

// Cell (row, column) at row * 8 + column, the row from z and the column from x;
// each a list of int statue indices in ascending order. The track loader creates
// and frees the cells.
extern grow_array object_grid[object_grid_cells];

// The grid row or column of a world z or x on a terrain of that extent (feet):
// the eight cells cover extent/8 to 7*extent/8, the border cells everything
// nearer to an edge.
int object_grid_cell(float v, float extent);
// Adds statue i to every cell its bounding circle overlaps; a statue without a
// collision shape is not added.
void object_grid_add(int i);
// Empties every cell and adds every statue again in index order.
void object_grid_rebuild();

struct rider;

// The two scratch lists the collision pass merges cell lists into (ints; set up
// on first use, freed by object_grid_free_scratch at shut-down).
extern grow_array object_grid_merge[2];
// Frees the merge scratch lists, and those of collide_riders_objects.
void object_grid_free_scratch();
// The statues of the cells within 6 ft of world (x, z), each once, ascending: a
// cell's own list, or the merge in the two scratch lists (valid until their
// next use).
const grow_array* object_grid_near(float x, float z, grow_array scratch[2] = object_grid_merge);
// One locally simulated rider's collisions of this tick: the ground first, then
// every statue of the cells within 6 ft of its frame; a statue it touches is
// stamped with sim_tick.
void collide_rider_objects(rider* r);
// What the pair pass needs of a rider, measured where his object pass left
// him: his reach sphere (collide_rider_reach) and speed (collide_rider_speed).
struct collide_measure {
    double centre[3];
    double reach;
    float speed;
};
// collide_rider_objects for riders[0], riders[1], ... in turn, to the same
// bits: the riders' tests run side by side on the threads stepping the world,
// each logging its contact joints and the statues it touched, and then the
// joints are made and the statues stamped here, rider after rider. Each
// rider's measure goes to measures[i] unless that is null.
void collide_riders_objects(rider* const* riders, int count, collide_measure* measures = nullptr);
