// Building a rider in the rigid-body world: its bike type, shapes and graphics
// (through the bike graphics seam), bodies in the design pose, masses and
// joints; putting it back in its start pose, moving it and releasing it.
#include "sim/rider_create.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"
#include "resources/mathlib.h"
#include "sim/bike_gfx.h"
#include "sim/mass.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/shape.h"

// How far past the design pose the fork's and swingarm's top stops lie (feet and
// radians).
constexpr double top_stop_margin = 1e-9;

static const float* design_position(const bike_type& b, int body)
{
    assert(body >= 0 && body < rider_body_count);
    switch (body) {
    case body_frame: return b.frame_position;
    case body_front_wheel: return b.front_wheel.centre;
    case body_rear_wheel: return b.rear_wheel.centre;
    case body_fork_upper: return b.fork_upper_position;
    case body_fork_lower: return b.fork_lower_position;
    case body_swingarm: return b.swingarm_position;
    default: return b.rider_position;
    }
}

// Every body at its design position, unturned and at rest. The order is the
// one the bodies have always been placed in.
static void place_design_pose(rider* r)
{
    static const int order[rider_body_count] = {body_fork_upper, body_fork_lower, body_swingarm, body_frame,
                                                body_front_wheel, body_rear_wheel, body_rider};
    const rider_body_list bodies = rider_bodies(r);
    dMatrix3 identity;
    dRSetIdentity(identity);
    for (int i : order) {
        dBodyID b = bodies.at[i];
        const float* p = design_position(r->bike, i);
        dBodySetPosition(b, p[0], p[1], p[2]);
        dBodySetRotation(b, identity);
        dBodySetLinearVel(b, 0, 0, 0);
        dBodySetAngularVel(b, 0, 0, 0);
        dBodySetForce(b, 0, 0, 0);
        dBodySetTorque(b, 0, 0, 0);
    }
}

// The bike type of that name; else the first whose name holds "125" (when the
// requested name does) or "250f", else the first of the table.
static const bike_type* choose_bike_type(const char* name)
{
    const bike_type* type = name ? bike_type_lookup(name) : nullptr;
    if (type) return type;
    const char* pattern = (name && strstr(name, "125")) ? "125" : "250f";
    const bike_type* chosen = bike_types[0];
    for (int i = 0; bike_types[i]; i++) {
        if (strstr(bike_types[i]->name, pattern)) {
            chosen = bike_types[i];
            break;
        }
    }
    char line[96];
    snprintf(line, sizeof line, "bike info for '%.20s' not found using '%.20s' instead", name ? name : "",
             chosen->name);
    console_message(line);
    return chosen;
}

// ---- graphics ----

// Skin groups: each has a texture, maps, a default texture name and models.
enum { group_bike, group_wheel, group_rider, group_head, group_count };

struct skin_group {
    unsigned int rider::*texture;
    unsigned int rider::*normal_map;
    unsigned int rider::*specular_map;
    const char* bike_type::*default_texture;
};

static const skin_group skin_groups[group_count] = {
    {&rider::bike_texture, &rider::bike_normal_map, &rider::bike_specular_map, &bike_type::bike_texture_name},
    {&rider::wheel_texture, &rider::wheel_normal_map, &rider::wheel_specular_map, &bike_type::wheel_texture_name},
    {&rider::rider_texture, &rider::rider_normal_map, &rider::rider_specular_map, &bike_type::rider_texture_name},
    {&rider::head_texture, &rider::head_normal_map, &rider::head_specular_map, &bike_type::head_texture_name},
};

struct model_slot {
    model_mesh* rider::*field;
    const char* bike_type::*file;
    int group;
    int warn;  // report a failed load on the console
};

static const model_slot model_slots[] = {
    {&rider::frame_model, &bike_type::frame_model_name, group_bike, 1},
    {&rider::side_plates_model, &bike_type::side_plates_model_name, group_bike, 1},
    {&rider::fork_upper_model, &bike_type::fork_upper_model_name, group_bike, 1},
    {&rider::front_plate_model, &bike_type::front_plate_model_name, group_bike, 1},
    {&rider::fork_lower_model, &bike_type::fork_lower_model_name, group_bike, 1},
    {&rider::swingarm_model, &bike_type::swingarm_model_name, group_bike, 1},
    {&rider::front_wheel_model, &bike_type::front_wheel_model_name, group_wheel, 1},
    {&rider::rear_wheel_model, &bike_type::rear_wheel_model_name, group_wheel, 1},
    {&rider::rider_plate_model, &bike_type::rider_plate_model_name, group_rider, 0},
    {&rider::rider_model, &bike_type::rider_model_name, group_rider, 1},
    {&rider::rider_fp_model, &bike_type::rider_fp_model_name, group_rider, 0},
    {&rider::head_model, &bike_type::head_model_name, group_head, 1},
};

static unsigned load_texture(const char* path)
{
    return (path && bike_gfx.texture) ? bike_gfx.texture(path) : 0;
}

static void load_group_texture(rider* r, int group, const char* skin)
{
    r->*skin_groups[group].texture = load_texture(skin);
}

static void load_group_models(rider* r, const bike_type* type, int group, const char* skin)
{
    for (const model_slot& slot : model_slots)
        if (slot.group == group) r->*slot.field = bike_load_model(type->*slot.file, skin, slot.warn);
}

// A group whose skin gave no texture or no main model falls back to the type's own.
static bool group_loaded(const rider* r, int group)
{
    if (!(r->*skin_groups[group].texture)) return false;
    switch (group) {
    case group_bike: return r->frame_model != nullptr;
    case group_wheel: return r->front_wheel_model && r->rear_wheel_model;
    case group_rider: return r->rider_model != nullptr;
    default: return r->head_model != nullptr;
    }
}

// "[key" followed by three numbers sets a colour; fewer leave it as it was.
static void read_number_colour(const char* text, const char* key, int colour[3])
{
    const char* at = strstr(text, key);
    if (!at) return;
    float v[3];
    if (sscanf(at + strlen(key), "%f,%f,%f", &v[0], &v[1], &v[2]) != 3) return;
    for (int i = 0; i < 3; i++) colour[i] = (int)(clamp_nan_low(v[i], 0, 1) * 255);
}

static void load_graphics(rider* r, const bike_type* type, const char* skins[group_count], const char* number)
{
    for (int g = 0; g < group_count; g++)
        if (skins[g]) load_group_texture(r, g, skins[g]);
    for (const model_slot& slot : model_slots)
        r->*slot.field = bike_load_model(type->*slot.file, skins[slot.group], slot.warn);
    for (int g = 0; g < group_count; g++) {
        if (group_loaded(r, g)) continue;
        skins[g] = type->*skin_groups[g].default_texture;
        load_group_texture(r, g, skins[g]);
        load_group_models(r, type, g, skins[g]);
    }

    int background[3] = {255, 255, 255};
    int foreground[3] = {0, 0, 0};
    const char* text = (r->bike_texture && bike_gfx.texture_text) ? bike_gfx.texture_text(r->bike_texture) : nullptr;
    if (text) {
        read_number_colour(text, "[numberbackground:", background);
        read_number_colour(text, "[numberforeground:", foreground);
    }
    snprintf(r->number, sizeof r->number, "%s", number ? number : "");
    r->plate_texture = bike_gfx.plate ? bike_gfx.plate(r->number, background, foreground) : 0;

    for (int g = 0; g < group_count; g++) {
        const skin_group& group = skin_groups[g];
        const char* fallback = type->*group.default_texture;
        char* variant = model_variant_name(fallback, skins[g], ".foo");
        const char* second = variant ? variant : fallback;
        r->*group.normal_map = bike_load_normal_map(skins[g], second);
        r->*group.specular_map = bike_load_specular_map(skins[g], second);
        free(variant);
    }
}

// ---- masses and joints ----

void wheel_mass_ring(dBodyID body, const bike_wheel* wheel)
{
    dMass ring, sphere;
    dMassSetSphereTotal(&ring, wheel->hub_mass, wheel->hub_radius);
    for (int i = 0; i < 16; i++) {
        dMassSetSphereTotal(&sphere, wheel->tyre_mass / 16.0, wheel->minor_radius);
        dMassTranslate(&sphere, 0, wheel->major_radius, 0);
        dMatrix3 turn;
        dRFromAxisAndAngle(turn, 1, 0, 0, i * (pi_d / 8));
        dMassRotate(&sphere, turn);
        dMassAdd(&ring, &sphere);
    }
    mass_set_body(body, &ring);
}

static void turn_about_x(dMass* mass, double angle)
{
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 1, 0, 0, angle);
    dMassRotate(mass, turn);
}

// Two fork legs side by side, tilted along the fork.
static void fork_mass(const bike_type& b, dMass* fork)
{
    const float dy = b.fork_lower_position[1] - b.fork_upper_position[1];
    const float dz = b.fork_lower_position[2] - b.fork_upper_position[2];
    const double radius = b.fork_spacing / 8.0;
    const double length = b.fork_length * 2.0 / 3.0;
    dMass leg;
    dMassSetCylinderTotal(fork, b.fork_mass / 2.0, 2, radius, length);
    dMassTranslate(fork, b.fork_spacing / 2.0, 0, 0);
    dMassSetCylinderTotal(&leg, b.fork_mass / 2.0, 2, radius, length);
    dMassTranslate(&leg, -b.fork_spacing / 2.0, 0, 0);
    dMassAdd(fork, &leg);
    turn_about_x(fork, std::atan(dz / dy));
}

// Two arms side by side, their long sides along the arm.
static void swingarm_mass(const bike_type& b, dMass* arm)
{
    const float d[3] = {b.rear_wheel.centre[0] - b.swingarm_pivot[0], b.rear_wheel.centre[1] - b.swingarm_pivot[1],
                        b.rear_wheel.centre[2] - b.swingarm_pivot[2]};
    const double len = std::sqrt((double)d[0] * d[0] + (double)d[1] * d[1] + (double)d[2] * d[2]);
    const double w = b.frame_size[0];
    dMass other;
    dMassSetBoxTotal(arm, b.swingarm_mass, w / 4, w / 4, len);
    dMassTranslate(arm, w / 2, 0, 0);
    dMassSetBoxTotal(&other, b.swingarm_mass, w / 4, w / 4, len);
    dMassTranslate(&other, -w / 2, 0, 0);
    dMassAdd(arm, &other);
    turn_about_x(arm, -std::atan(d[1] / d[2]));
}

static void set_masses(rider* r)
{
    const bike_type& b = r->bike;
    rider_set_mass_distribution(r, 1.0f / 3.0f);  // frame, then rider
    wheel_mass_ring(r->front_wheel_body, &b.front_wheel);
    wheel_mass_ring(r->rear_wheel_body, &b.rear_wheel);
    const bike_wheel* wheels[2] = {&b.front_wheel, &b.rear_wheel};
    const dBodyID wheel_bodies[2] = {r->front_wheel_body, r->rear_wheel_body};
    for (int i = 0; i < 2; i++) {
        wheel_contact& c = r->wheel_contacts[i];
        c.body = wheel_bodies[i];
        c.axle[0] = 1;
        c.axle[1] = 0;
        c.axle[2] = 0;
        c.major_radius = wheels[i]->major_radius;
        c.minor_radius = wheels[i]->minor_radius;
    }
    dMass m;
    fork_mass(b, &m);
    dMass lower = m;  // mass_set_body snaps its argument's centre
    mass_set_body(r->fork_upper_body, &m);
    mass_set_body(r->fork_lower_body, &lower);
    swingarm_mass(b, &m);
    mass_set_body(r->swingarm_body, &m);
}

static void create_joints(rider* r)
{
    const bike_type& b = r->bike;
    const float* upper = b.fork_upper_position;
    const float* lower = b.fork_lower_position;
    const float fork_axis[3] = {upper[0] - lower[0], upper[1] - lower[1], upper[2] - lower[2]};
    const float* front = b.front_wheel.centre;
    const float* rear = b.rear_wheel.centre;
    const float* pivot = b.swingarm_pivot;

    dJointID j = dJointCreateHinge(ode_world, nullptr);
    dJointAttach(j, r->fork_lower_body, r->front_wheel_body);
    dJointSetHingeAnchor(j, front[0], front[1], front[2]);
    dJointSetHingeAxis(j, 1, 0, 0);
    r->front_axle_joint = j;

    j = dJointCreateHinge(ode_world, nullptr);
    dJointAttach(j, r->swingarm_body, r->rear_wheel_body);
    dJointSetHingeAnchor(j, rear[0], rear[1], rear[2]);
    dJointSetHingeAxis(j, 1, 0, 0);
    r->rear_axle_joint = j;

    // ODE ignores a low stop above the current high stop and a high stop below
    // the current low stop, so every pair is set in the order that works.
    j = dJointCreateHinge(ode_world, nullptr);
    dJointAttach(j, r->fork_upper_body, r->frame_body);
    dJointSetHingeAnchor(j, upper[0], upper[1], upper[2]);
    dJointSetHingeAxis(j, fork_axis[0], fork_axis[1], fork_axis[2]);
    dJointSetHingeParam(j, dParamLoStop, -pi_d / 4);
    dJointSetHingeParam(j, dParamHiStop, pi_d / 4);
    r->steering_joint = j;

    j = dJointCreateSlider(ode_world, nullptr);
    dJointAttach(j, r->fork_upper_body, r->fork_lower_body);
    dJointSetSliderAxis(j, fork_axis[0], fork_axis[1], fork_axis[2]);
    dJointSetSliderParam(j, dParamBounce, 0);
    dJointSetSliderParam(j, dParamLoStop, -b.fork_travel);
    // The top stops of fork and swingarm sit a hair beyond the design pose: a
    // joint resting exactly on a stop is a degenerate case that the rigid-body
    // engine's solver gives up on ("LCP internal error", most ticks of a bike
    // in the air), leaving the whole bike without joint or contact forces for
    // that step.
    dJointSetSliderParam(j, dParamHiStop, top_stop_margin);
    r->fork_joint = j;

    j = dJointCreateHinge(ode_world, nullptr);
    dJointAttach(j, r->swingarm_body, r->frame_body);
    dJointSetHingeAnchor(j, pivot[0], pivot[1], pivot[2]);
    dJointSetHingeParam(j, dParamBounce, 0);
    dJointSetHingeAxis(j, 1, 0, 0);
    dJointSetHingeParam(j, dParamLoStop, -b.swingarm_travel);
    dJointSetHingeParam(j, dParamHiStop, top_stop_margin);
    r->swingarm_joint = j;

    // The seat: the first axis is locked by its stops at 0; the physics step
    // sets the suspension values every tick.
    j = dJointCreateHinge2(ode_world, nullptr);
    dJointAttach(j, r->rider_body, r->frame_body);
    dJointSetHinge2Anchor(j, 0, b.rider_position[1], -50);
    const dReal axis1[3] = {0, 1, 1};  // ODE normalises it
    const dReal axis2[3] = {1, 0, 0};
    dJointSetHinge2Axes(j, axis1, axis2);
    dJointSetHinge2Param(j, dParamLoStop, 0);
    dJointSetHinge2Param(j, dParamHiStop, 0);
    r->rider_joint = j;

    const rider_joint_list joints = rider_joints(r);
    for (int i = 0; i < rider_joint_count; i++) dJointSetFeedback(joints.at[i], &r->joint_feedback[i]);
}

// ---- the rider's life ----

static shape* shape_or_none(const char* name)
{
    return name ? shape_instance(name) : nullptr;
}

rider_robot_services rider_robot_hooks;

rider* rider_create(const char* bike_name, int slot_tag, const char* number, const char* rider_skin,
                    const char* head_skin, const char* bike_skin, const char* wheel_skin)
{
    const bike_type* type = choose_bike_type(bike_name);

    rider* r = static_cast<rider*>(xmalloc(sizeof(rider)));
    memset(r, 0, sizeof *r);

    r->frame_shape = shape_or_none(type->frame_shape_name);
    r->fork_upper_shape = shape_or_none(type->fork_upper_shape_name);
    r->fork_lower_shape = shape_or_none(type->fork_lower_shape_name);
    r->swingarm_shape = shape_or_none(type->swingarm_shape_name);
    r->rider_shape = shape_or_none(type->rider_shape_name);
    r->front_wheel_shape = shape_or_none(type->front_wheel_shape_name);
    r->rear_wheel_shape = shape_or_none(type->rear_wheel_shape_name);

    // Skins may come from the race server: only data paths that stay inside
    // the search folders are used, so every name derived from them does too.
    const char* skins[group_count] = {bike_skin, wheel_skin, rider_skin, head_skin};
    for (const char*& skin : skins) {
        if (skin && !bike_skin_name_ok(skin)) {
            vorl_log("refusing skin name '%.200s'\n", skin);
            skin = nullptr;
        }
    }
    load_graphics(r, type, skins, number);

    r->bike = *type;
    r->engine_inertia = type->engine_inertia;

    r->frame_body = dBodyCreate(ode_world);
    r->front_wheel_body = dBodyCreate(ode_world);
    dBodySetFiniteRotationMode(r->front_wheel_body, 1);
    r->rear_wheel_body = dBodyCreate(ode_world);
    dBodySetFiniteRotationMode(r->rear_wheel_body, 1);
    r->fork_upper_body = dBodyCreate(ode_world);
    r->fork_lower_body = dBodyCreate(ode_world);
    r->swingarm_body = dBodyCreate(ode_world);
    r->rider_body = dBodyCreate(ode_world);
    place_design_pose(r);
    set_masses(r);
    create_joints(r);

    grow_array_init(&r->gate_log, sizeof(int32_t), 16);

    rider_setup_defaults(r);

    const rider_body_list bodies = rider_bodies(r);
    float total = 0;
    for (dBodyID b : bodies.at) {
        dMass m;
        dBodyGetMass(b, &m);
        total += (float)m.mass;
    }
    r->total_mass = total;

    r->slot_tag = slot_tag;  // before the reset: the robots keep their record by it
    rider_reset(r);
    return r;
}

void rider_reset(rider* r)
{
    place_design_pose(r);

    r->gates_passed = 0;
    r->gear = 0;
    r->last_shift = 0;
    r->gate_log.count = 0;
    r->throttle = r->clutch = r->front_brake = r->rear_brake = 0;
    r->steer = r->dab = r->dab_level = r->back_up = r->lean = 0;
    r->clutch_angle = 0;
    r->engine_speed = 0;
    if (rider_robot_hooks.reset) rider_robot_hooks.reset(r);
    r->bump_timer = 0;
    r->pair_hit_tick = -1;
    for (rider::touch_run& t : r->touch_runs) t = {-1, 0, 0};
    r->spoiled = 0;
    r->finished = 0;
    r->land_damping = 1;
    r->crash_timer = 0;
    r->crash_count = 0;
    r->lean_assist = 0;
    memset(r->velocity_ring, 0, sizeof r->velocity_ring);

    // Seat the rider on the frame; attaching the seat joint again also ends a
    // crash's detachment.
    const bike_type& b = r->bike;
    dVector3 seat;
    dBodyGetRelPointPos(r->frame_body, b.rider_position[0] - b.frame_position[0],
                        b.rider_position[1] - b.frame_position[1], b.rider_position[2] - b.frame_position[2], seat);
    dBodySetPosition(r->rider_body, seat[0], seat[1], seat[2]);
    dBodySetRotation(r->rider_body, dBodyGetRotation(r->frame_body));
    dJointAttach(r->rider_joint, r->rider_body, r->frame_body);

    const rider_body_list bodies = rider_bodies(r);
    for (int i = 0; i < rider_body_count; i++) {
        const dReal* p = dBodyGetPosition(bodies.at[i]);
        for (int k = 0; k < 3; k++) r->body_positions[i][k] = (float)p[k];
    }
    memset(r->joint_feedback, 0, sizeof r->joint_feedback);
    memset(r->ruts, 0, sizeof r->ruts);
    r->rut_tail = 0;
    r->rut_head = 0;
}

void rider_translate(rider* r, float dx, float dy, float dz)
{
    for (dBodyID b : rider_bodies(r).at) {
        const dReal* p = dBodyGetPosition(b);
        dBodySetPosition(b, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

void rider_rotate(rider* r, float ax, float ay, float az, float angle)
{
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, ax, ay, az, angle);
    for (dBodyID b : rider_bodies(r).at) {
        const dReal* p = dBodyGetPosition(b);
        dVector3 q;
        dMultiply0_331(q, turn, p);
        dBodySetRotation(b, turn);
        dBodySetPosition(b, q[0], q[1], q[2]);
    }
}

void rider_disable_bodies(rider* r)
{
    for (dBodyID b : rider_bodies(r).at) dBodyDisable(b);
}

void rider_enable_bodies(rider* r)
{
    for (dBodyID b : rider_bodies(r).at) dBodyEnable(b);
}

void rider_free(rider* r)
{
    if (!r) return;
    for (dBodyID b : rider_bodies(r).at)
        if (b) dBodyDestroy(b);
    for (dJointID j : rider_joints(r).at)
        if (j) dJointDestroy(j);
    grow_array_free(&r->gate_log);
    memset(&r->gate_log, 0, sizeof r->gate_log);
    if (r->plate_texture && bike_gfx.free_plate) bike_gfx.free_plate(r->plate_texture);
    r->plate_texture = 0;
    shape* shapes[rider_body_count] = {r->frame_shape,    r->fork_upper_shape,  r->fork_lower_shape, r->swingarm_shape,
                                       r->rider_shape,    r->front_wheel_shape, r->rear_wheel_shape};
    for (shape* s : shapes) free(s);
    free(r);
}
