// Fixtures of the contact and collision tests: terrains filled in memory
// without GL, collision shapes built from sphere lists, and a bike with its
// rider made of bare bodies posed by hand.
#pragma once

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/race.h"
#include "resources/mathlib.h"
#include "sim/bike.h"
#include "sim/object_grid.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "support/testutil.h"
#include "terrain/height.h"
#include "terrain/terrain.h"
#include "track/objects.h"
#include "track/shape.h"
#include "track/track.h"

namespace fixtures {

constexpr int terrain_n = 7;  // 128 tiles, 257 samples a side
constexpr int terrain_samples = 257;

// Fills terrain_current with height(x, z) at every sample (world feet), one
// tile type with the defaults unless the caller has set more.
template <typename F>
void fill_terrain(float cell, F height, int tile_count = 1)
{
    terrain* t = terrain_current;
    for (int type = 0; type < tile_count; type++) terrain_tile_defaults(t, type, 0);
    t->tile_count = tile_count;
    auto at_sample = [&](int i, int j) { return height(i * cell, j * cell); };
    ASSERT_EQ(terrain_fill_heights(t, terrain_n, cell, -1000, 1000, at_sample), 1);
}

inline void fill_flat(float height, float cell = 1)
{
    fill_terrain(cell, [height](float, float) { return height; });
}

// A shape instance with its prototype, laid out as the loader lays them out
// (head, spheres), both owned here.
struct test_shape {
    shape prototype{};
    shape instance{};
    std::vector<shape_sphere> prototype_spheres, instance_spheres;
    shape* get() { return &instance; }
};

inline std::unique_ptr<test_shape> make_shape(const std::vector<shape_sphere>& spheres)
{
    std::unique_ptr<test_shape> s(new test_shape());
    s->prototype_spheres = spheres;
    s->instance_spheres = spheres;
    float radius = 0;
    for (const shape_sphere& sphere : spheres) {
        const float reach =
            std::sqrt(sphere.x * sphere.x + sphere.y * sphere.y + sphere.z * sphere.z) + sphere.radius;
        if (reach > radius) radius = reach;
    }
    static char name[] = "test.shp";
    for (shape* head : {&s->prototype, &s->instance}) {
        head->name = name;
        head->count = (int)spheres.size();
        head->radius = radius;
    }
    s->prototype.spheres = s->prototype_spheres.data();
    s->instance.spheres = s->instance_spheres.data();
    s->instance.prototype = &s->prototype;
    return s;
}

// A sphere of a shape: centre, radius, friction, spring, damping.
inline shape_sphere sphere(float x, float y, float z, float radius, float friction = 1, float spring = 2500,
                           float damping = 250)
{
    return shape_sphere{x, y, z, radius, friction, spring, damping};
}

inline dBodyID make_body(const float position[3], const dMatrix3 rotation)
{
    dBodyID body = dBodyCreate(ode_world);
    dMass mass;
    dMassSetSphereTotal(&mass, 1, 0.5);
    dBodySetMass(body, &mass);
    dBodySetPosition(body, position[0], position[1], position[2]);
    dBodySetRotation(body, rotation);
    return body;
}

// Position of the design point p of a bike turned by rotation and moved by offset.
inline void place(float out[3], const dMatrix3 rotation, const float offset[3], const float p[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = (float)(rotation[4 * i] * p[0] + rotation[4 * i + 1] * p[1] + rotation[4 * i + 2] * p[2]) + offset[i];
}

// A bike with its rider: the seven bodies at the bike type's design positions,
// turned by rotation and moved by offset (design ground y = 0 lands on the
// plane through offset), the wheel records, and a ball joint for the rider's
// seat. No shapes and no other joints: the tests add what they need.
struct test_bike {
    std::unique_ptr<rider> r;
    std::vector<std::unique_ptr<test_shape>> shapes;

    shape* add_shape(shape* rider::*field, const std::vector<shape_sphere>& spheres)
    {
        shapes.push_back(make_shape(spheres));
        r.get()->*field = shapes.back()->get();
        return shapes.back()->get();
    }
};

inline test_bike make_bike(const dMatrix3 rotation, const float offset[3])
{
    test_bike b;
    b.r.reset(new rider());
    rider* r = b.r.get();
    r->bike = *bike_types[0];
    const bike_type& k = r->bike;
    float p[3];
    struct {
        dBodyID rider::*body;
        const float* design;
    } bodies[] = {
        {&rider::frame_body, k.frame_position},          {&rider::front_wheel_body, k.front_wheel.centre},
        {&rider::rear_wheel_body, k.rear_wheel.centre},  {&rider::fork_upper_body, k.fork_upper_position},
        {&rider::fork_lower_body, k.fork_lower_position}, {&rider::swingarm_body, k.swingarm_position},
        {&rider::rider_body, k.rider_position},
    };
    for (const auto& body : bodies) {
        place(p, rotation, offset, body.design);
        r->*body.body = make_body(p, rotation);
    }
    const bike_wheel* wheels[2] = {&k.front_wheel, &k.rear_wheel};
    dBodyID wheel_bodies[2] = {r->front_wheel_body, r->rear_wheel_body};
    for (int i = 0; i < 2; i++) {
        wheel_contact& wc = r->wheel_contacts[i];
        wc.body = wheel_bodies[i];
        wc.axle[0] = 1;
        wc.major_radius = wheels[i]->major_radius;
        wc.minor_radius = wheels[i]->minor_radius;
    }
    r->rider_joint = dJointCreateBall(ode_world, nullptr);
    dJointAttach(r->rider_joint, r->rider_body, r->frame_body);
    r->pair_hit_tick = -1;
    return b;
}

// Contact joints on a body (joints of other types are not counted).
inline int contact_joints(dBodyID body)
{
    int count = 0;
    for (int i = 0; i < dBodyGetNumJoints(body); i++)
        if (dJointGetType(dBodyGetJoint(body, i)) == dJointTypeContact) count++;
    return count;
}

// The identity rotation, and a rotation about a world axis.
inline void rotation_about(dMatrix3 out, float x, float y, float z, float angle)
{
    if (angle == 0) dRSetIdentity(out);
    else dRFromAxisAndAngle(out, x, y, z, angle);
}

// A world with its contact group for each test, and the terrain emptied after.
// Body i of a rider in the record's body order: frame, front wheel, rear wheel,
// upper fork, lower fork, swingarm, rider.
inline dBodyID body_at(const rider* r, int i) { return rider_body(r, i); }

// Writes one-sphere shapes for every part into a data folder: the parts'
// spheres sit well inside the bike, the rider's is his body's sphere.
inline void write_one_sphere_shapes(const testutil::temp_dir& data)
{
    const char* parts[] = {"generic_frame", "generic_fork_upper", "generic_fork_lower", "generic_swingarm",
                           "front_wheel", "rear_wheel"};
    for (const char* s : parts) testutil::write_file(data / (std::string(s) + ".shp"), "1 0 0 0 0.3 1 2500 250\n");
    testutil::write_file(data / "generic_rider.shp", "1 0 0 0 1 1 2500 250\n");
}

struct world_test : ::testing::Test {
    void SetUp() override { ASSERT_EQ(sim_world_open(), 1); }
    void TearDown() override
    {
        sim_world_close();
        terrain_free(terrain_current);
    }
};

// A shipped statue's collision shape (generated data, by its data name) standing
// at (x, z) on terrain_current turned by `heading`, in the object grid.
inline void add_statue(const char* shape_name, float x, float z, float heading)
{
    track_statue s{};
    s.collision_shape = shape_instance(shape_name);
    ASSERT_NE(s.collision_shape, nullptr) << shape_name;
    s.x = x;
    s.z = z;
    s.y = terrain_height_at(terrain_current, x, z);
    terrain_object_orientation(s.orientation, x, z, heading);
    s.collision_tick = -1;
    if (!track_statue_list.element_size) track_statue_list.element_size = sizeof(track_statue);
    grow_array_append(&track_statue_list, &s);
    object_grid_rebuild();
}

// The shipped banner frame standing across the way at (x, z), facing a bike
// that rides along -z.
inline void add_banner(float x, float z) { add_statue("@objects/banner.shp", x, z, 0.0f); }

// Frees the statues add_statue made, the object grid and its scratch lists.
inline void free_statues()
{
    for (int i = 0; i < track_statue_list.count; i++)
        free(grow_array_at<track_statue>(&track_statue_list, i)->collision_shape);
    grow_array_free(&track_statue_list);
    for (grow_array& cell : object_grid) grow_array_free(&cell);
    object_grid_free_scratch();
}

// A world on a flat terrain, 2 ft samples, with the generated data and a fresh
// home folder: for rides of the shipped bikes against shipped statues.
struct shipped_world_test : world_test {
    testutil::temp_dir home;

    void SetUp() override
    {
        testutil::use_generated_data(home.path);
        world_test::SetUp();
        fill_flat(0.0f, 2.0f);
        sim_tick = 0;
        race_session = race_session_t{};
    }
    void TearDown() override
    {
        race_session = race_session_t{};
        dJointGroupEmpty(ode_contacts);
        free_statues();
        world_test::TearDown();
    }
};

}  // namespace fixtures
