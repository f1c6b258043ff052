// The object grid over the loaded terrain.
#include "sim/object_grid.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <ode/ode.h>

#include "sim/collide.h"
#include "sim/contact.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "terrain/terrain.h"
#include "track/objects.h"
#include "track/shape.h"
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

namespace {

// What one rider's object pass leaves for the main thread, and its scratch.
struct rider_pass {
    contact_log contacts;
    std::vector<int> touched;  // statues, in the order it touched them
    grow_array merge[2] = {{nullptr, 0, 0, sizeof(int)}, {nullptr, 0, 0, sizeof(int)}};
    // A statue's shape copied for this rider: placing the statue's own would
    // write the one instance that every rider's test places.
    std::vector<unsigned char> statue_shape;

    rider_pass() = default;
    rider_pass(const rider_pass&) = delete;
    rider_pass& operator=(const rider_pass&) = delete;
    ~rider_pass()
    {
        for (grow_array& list : merge) grow_array_free(&list);
    }
};

struct objects_pass {
    rider* const* riders;
    collide_measure* measures;
    std::vector<std::unique_ptr<rider_pass>> of;
};

}  // namespace

static objects_pass riders_pass;

void object_grid_free_scratch()
{
    for (grow_array& list : object_grid_merge) grow_array_free(&list);
    riders_pass.of.clear();
    riders_pass.of.shrink_to_fit();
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

const grow_array* object_grid_near(float x, float z, grow_array scratch[2])
{
    const float extent = terrain_current->extent;
    const int column0 = object_grid_cell(x - 6, extent), column1 = object_grid_cell(x + 6, extent);
    const int row0 = object_grid_cell(z - 6, extent), row1 = object_grid_cell(z + 6, extent);
    if (column0 == column1 && row0 == row1) return &object_grid[row0 * object_grid_side + column0];
    grow_array* a = &scratch[0];
    grow_array* b = &scratch[1];
    a->count = 0;
    for (int row = row0; row <= row1; row++)
        for (int column = column0; column <= column1; column++) {
            merge_ascending(*a, object_grid[row * object_grid_side + column], b);
            std::swap(a, b);
        }
    return a;
}

// A copy of the shape instance s in `block`, its spheres its own.
static shape* shape_copy(const shape* s, std::vector<unsigned char>* block)
{
    const size_t bytes = sizeof(shape) + (size_t)s->count * sizeof(shape_sphere);
    if (block->size() < bytes) block->resize(bytes);
    shape* copy = reinterpret_cast<shape*>(block->data());
    *copy = *s;
    copy->spheres = reinterpret_cast<shape_sphere*>(copy + 1);
    if (s->count > 0) memcpy(copy->spheres, s->spheres, (size_t)s->count * sizeof(shape_sphere));
    return copy;
}

// The ground and the statues near r. With a pass, the statues' shapes are
// placed in the pass's own copy and the statues touched are listed there, not
// stamped.
static void rider_objects(rider* r, rider_pass* pass)
{
    collide_rider_ground(r);
    const dReal* p = dBodyGetPosition(rider_get_frame_body(r));
    const grow_array* walk = object_grid_near((float)p[0], (float)p[2], pass ? pass->merge : object_grid_merge);
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < walk->count; k++) {
        const int i = static_cast<const int*>(walk->items)[k];
        if (i < 0 || i >= track_statue_list.count) continue;
        track_statue* s = grow_array_at<track_statue>(&track_statue_list, i);
        if (!s->collision_shape) continue;
        // A statue that turns toward the camera collides unrotated.
        const float* rotation = s->face_camera_distance != 0 ? identity : s->orientation;
        const float position[3] = {s->x, s->y, s->z};
        shape* shape = pass ? shape_copy(s->collision_shape, &pass->statue_shape) : s->collision_shape;
        if (!collide_object_rider(r, shape, nullptr, position, rotation)) continue;
        if (pass)
            pass->touched.push_back(i);
        else
            s->collision_tick = sim_tick;
    }
}

void collide_rider_objects(rider* r) { rider_objects(r, nullptr); }

static void rider_pass_job(void* context, int index)
{
    objects_pass* all = static_cast<objects_pass*>(context);
    rider_pass* pass = all->of[index].get();
    rider* r = all->riders[index];
    contact_log_start(&pass->contacts);
    rider_objects(r, pass);
    contact_log_start(nullptr);
    // Nothing of the pass moves a body: the measure holds until the world step.
    if (collide_measure* m = all->measures ? &all->measures[index] : nullptr) {
        m->reach = collide_rider_reach(r, m->centre);
        m->speed = collide_rider_speed(r);
    }
}

void collide_riders_objects(rider* const* riders, int count, collide_measure* measures)
{
    objects_pass& all = riders_pass;
    all.riders = riders;
    all.measures = measures;
    while ((int)all.of.size() < count) all.of.push_back(std::make_unique<rider_pass>());
    for (int i = 0; i < count; i++) all.of[i]->touched.clear();
    sim_world_run(count, rider_pass_job, &all);
    // What each rider's pass made, in the order the passes one after another
    // would have made it: the later joints of the world come first in its
    // lists, so the order is part of the result.
    for (int i = 0; i < count; i++) {
        rider_pass* pass = all.of[i].get();
        contact_log_commit(&pass->contacts);
        for (int statue : pass->touched)
            grow_array_at<track_statue>(&track_statue_list, statue)->collision_tick = sim_tick;
    }
}
