// The rider record's setters, getters, gearbox, suspension settings, mass
// distribution and finish test; creating a rider in the rigid-body world,
// resetting, moving and releasing it.
#include "sim/rider.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"
#include "resources/tex.h"
#include "robots/autopilot.h"
#include "robots/lines.h"
#include "shell/race.h"
#include "shell/sim_world.h"
#include "sim/bike_gfx.h"
#include "sim/mass.h"
#include "sim/shape.h"
#include "track/gates.h"

constexpr float pi_f = 3.14159265358979323846f;

// Clamps into [lo, hi]. NaN (a settings file or console can spell it) becomes
// lo, so no setter ever stores a value outside its range.
static float clampf(float value, float lo, float hi)
{
    if (!(value >= lo)) return lo;
    if (value > hi) return hi;
    return value;
}

static float lerp(float u, float v, float w)
{
    return u + w * (v - u);
}

// A control that reads 0 while the rider is crashed.
static float crash_control(const rider* r, float value, float lo, float hi)
{
    if (r->crash_timer > 0) value = 0;
    return clampf(value, lo, hi);
}

// ---- controls ---------------------------------------------------------------

void rider_set_throttle(rider* r, float value) { r->throttle = crash_control(r, value, 0, 1); }
void rider_set_clutch(rider* r, float value) { r->clutch = clampf(value, 0, 1); }
void rider_set_front_brake_input(rider* r, float value) { r->front_brake = clampf(value, 0, 1); }
void rider_set_rear_brake_input(rider* r, float value) { r->rear_brake = clampf(value, 0, 1); }
void rider_set_steer(rider* r, float value) { r->steer = clampf(value, -1, 1); }
void rider_set_dab(rider* r, float value) { r->dab = crash_control(r, value, 0, 1); }
void rider_set_back_up(rider* r, float value) { r->back_up = crash_control(r, value, 0, 1); }
void rider_set_lean(rider* r, float value) { r->lean = crash_control(r, value, -1, 1); }

// The gear actually selected for a request: within 0..5, and down to the
// nearest gear the bike has.
static int settle_gear(const rider* r, int gear)
{
    if (gear < 0) gear = 0;
    if (gear > bike_gear_count - 1) gear = bike_gear_count - 1;
    while (gear > 0 && !(r->bike.gear_ratios[gear] > 0)) gear--;
    return gear;
}

void rider_shift_gear(rider* r, int direction)
{
    if (r->crash_timer > 0 || direction == r->last_shift || direction < -1 || direction > 1) return;
    r->last_shift = direction;
    r->gear = settle_gear(r, r->gear + direction);
}

void rider_set_gear(rider* r, int gear)
{
    r->gear = settle_gear(r, gear);
}

// ---- setup ------------------------------------------------------------------

void rider_set_roll_damping(rider* r, float value) { r->roll_damping = clampf(value, 0, 100); }
void rider_set_leveling(rider* r, float value) { r->leveling = clampf(value, 0, 100); }
void rider_set_roll_limit_factor(rider* r, float value) { r->roll_limit_factor = clampf(value, 0, 64); }
void rider_set_roll_limit_angle(rider* r, float value) { r->roll_limit_angle = clampf(value, 0, pi_f); }
void rider_set_steering_damping(rider* r, float value) { r->steering_damping = clampf(value, 0, 100); }
void rider_set_steering_strength(rider* r, float value) { r->steering_strength = clampf(value, 0, 100); }
void rider_set_max_steering_force(rider* r, float value) { r->max_steering_force = clampf(value, 0, 1000); }
void rider_set_direct_steering(rider* r, float value) { r->direct_steering = clampf(value, 0, 1); }
void rider_set_slow_damping_speed(rider* r, float value) { r->slow_damping_speed = clampf(value, 0, 100); }
void rider_set_slow_damping_factor(rider* r, float value) { r->slow_damping_factor = clampf(value, 1, 10); }
void rider_set_land_damping_falloff(rider* r, float value) { r->land_damping_falloff = clampf(value, 0, 0.5f); }
void rider_set_land_damping_factor(rider* r, float value) { r->land_damping_factor = clampf(value, 1, 3); }
void rider_set_auto_clutch_rpms(rider* r, float value) { r->auto_clutch_rpms = clampf(value, 0, 5000); }
void rider_set_brake_torque(rider* r, float value) { r->brake_torque = clampf(value, 0, 500); }
void rider_set_rear_brake_torque(rider* r, float value) { r->rear_brake_torque = clampf(value, 0, 500); }
void rider_set_max_dab_speed(rider* r, float value) { r->max_dab_speed = clampf(value, 7, 100); }
void rider_set_full_lock_speed(rider* r, float value) { r->full_lock_speed = clampf(value, 1, 100); }
void rider_set_restricted_lock_speed(rider* r, float value) { r->restricted_lock_speed = clampf(value, 1, 100); }
void rider_set_restricted_lock(rider* r, float value) { r->restricted_lock = clampf(value, 0, pi_f / 4); }

void rider_set_rider_springs(rider* r, float y, float z)
{
    r->rider_yspring = clampf(y, 0, 1);
    r->rider_zspring = clampf(z, 0, 1);
}

void rider_set_rider_damping(rider* r, float y, float z)
{
    r->rider_ydamping = clampf(y, 0, 1);
    r->rider_zdamping = clampf(z, 0, 1);
}

void rider_set_sprockets(rider* r, float front_adjust, float rear_adjust)
{
    float front = std::floor(r->bike.front_sprocket + clampf(front_adjust, -2, 2));
    float rear = std::floor(r->bike.rear_sprocket + clampf(rear_adjust, -2, 2));
    if (front < 3) front = 3;
    if (rear < 3) rear = 3;
    r->final_ratio = rear / front;
}

void rider_set_fork(rider* r, float compression, float rebound, float spring, float preload, float oil_level)
{
    const bike_type& b = r->bike;
    r->fork_compression = clampf(compression, 0.5f, 2) * b.fork_compression_base;
    r->fork_rebound = clampf(rebound, 0.5f, 2) * b.fork_rebound_base;
    r->fork_spring = lerp(b.fork_spring_min, b.fork_spring_max, clampf(spring, 0, 1));
    r->fork_preload = lerp(b.fork_preload_min, b.fork_preload_max, clampf(preload, 0, 1));
    r->fork_oil_level = lerp(b.fork_oil_level_low, b.fork_oil_level_high, clampf(oil_level, 0, 1));
}

void rider_set_shock(rider* r, float compression, float rebound, float spring, float preload)
{
    const bike_type& b = r->bike;
    r->shock_compression = clampf(compression, 0.5f, 2) * b.shock_compression_base;
    r->shock_rebound = clampf(rebound, 0.5f, 2) * b.shock_rebound_base;
    r->shock_spring = lerp(b.shock_spring_min, b.shock_spring_max, clampf(spring, 0, 1));
    r->shock_preload = lerp(b.shock_preload_min, b.shock_preload_max, clampf(preload, 0, 1));
}

void rider_set_mass_distribution(rider* r, float x)
{
    x = clampf(x, 0.33f, 0.5f);
    const bike_type& b = r->bike;
    if (r->frame_body) {
        dMass frame;
        dMassSetBoxTotal(&frame, b.frame_mass + (1 - x) * b.rider_mass, b.frame_size[0], b.frame_size[1],
                         b.frame_size[2]);
        mass_set_body(r->frame_body, &frame);
    }
    if (r->rider_body) {
        dMass seat;
        dMassSetSphereTotal(&seat, x * b.rider_mass, 1.0);
        mass_set_body(r->rider_body, &seat);
    }
}

// ---- flags ------------------------------------------------------------------

static void set_flag(uint8_t* flags, uint8_t bit, int value)
{
    if (value & 1)
        *flags = (uint8_t)(*flags | bit);
    else
        *flags = (uint8_t)(*flags & ~bit);
}

void rider_set_flag_bit0(rider* r, int value) { set_flag(&r->setup_flags, setup_flag_aid_term, value); }

void rider_set_stop_wheelies(rider* r, int value)
{
    r->setup_flags = (uint8_t)((r->setup_flags & ~setup_flag_stop_wheelies_mask) |
                               ((value & 3) << setup_flag_stop_wheelies_shift));
}

void rider_set_front_brake(rider* r, int value) { set_flag(&r->setup_flags, setup_flag_front_antilock, value); }
void rider_set_rear_brake(rider* r, int value) { set_flag(&r->setup_flags, setup_flag_rear_antilock, value); }
void rider_set_auto_shift(rider* r, int value) { set_flag(&r->setup_flags, setup_flag_auto_shift, value); }
void rider_set_auto_dab(rider* r, int value) { set_flag(&r->setup_flags, setup_flag_auto_dab, value); }
void rider_set_auto_align(rider* r, int value) { set_flag(&r->setup_flags, setup_flag_auto_align, value); }
void rider_set_arcade(rider* r, int value) { set_flag(&r->arcade_flags, arcade_flag_arcade, value); }

void rider_set_autopilot_personality(rider* r, const char* name)
{
    if (name) {
        for (int i = 1; i < autopilot_personality_count; i++) {
            if (strcmp(autopilot_personalities[i].name, name) == 0) {
                r->personality = i;
                return;
            }
        }
    }
    vorl_log("auto pilot personality '%s' not found\n", name ? name : "");
    r->personality = 1;
}

// ---- getters ----------------------------------------------------------------

dBodyID rider_get_frame_body(const rider* r) { return r->frame_body; }
dBodyID rider_get_rider_body(const rider* r) { return r->rider_body; }
float rider_get_throttle(const rider* r) { return r->throttle; }
float rider_get_clutch(const rider* r) { return r->clutch; }
int rider_get_gear(const rider* r) { return r->gear; }
float rider_get_direct_steering(const rider* r) { return r->direct_steering; }
float rider_get_slow_damping_speed(const rider* r) { return r->slow_damping_speed; }
float rider_get_slow_damping_factor(const rider* r) { return r->slow_damping_factor; }
float rider_get_leveling(const rider* r) { return r->leveling; }
float rider_get_max_steering_force(const rider* r) { return r->max_steering_force; }
float rider_get_roll_damping(const rider* r) { return r->roll_damping; }
float rider_get_roll_limit_angle(const rider* r) { return r->roll_limit_angle; }
float rider_get_roll_limit_factor(const rider* r) { return r->roll_limit_factor; }
float rider_get_steering_damping(const rider* r) { return r->steering_damping; }
float rider_get_steering_strength(const rider* r) { return r->steering_strength; }

static int flag(uint8_t flags, uint8_t bit) { return (flags & bit) ? 1 : 0; }

int rider_get_flag_bit0(const rider* r) { return flag(r->setup_flags, setup_flag_aid_term); }
int rider_get_front_antilock(const rider* r) { return flag(r->setup_flags, setup_flag_front_antilock); }
int rider_get_rear_antilock(const rider* r) { return flag(r->setup_flags, setup_flag_rear_antilock); }
int rider_get_auto_shift(const rider* r) { return flag(r->setup_flags, setup_flag_auto_shift); }
int rider_get_auto_dab(const rider* r) { return flag(r->setup_flags, setup_flag_auto_dab); }

int rider_get_stop_wheelies(const rider* r)
{
    return (r->setup_flags & setup_flag_stop_wheelies_mask) >> setup_flag_stop_wheelies_shift;
}

int rider_get_arcade(const rider* r) { return flag(r->arcade_flags, arcade_flag_arcade); }
const char* rider_get_bike_name(const rider* r) { return r->bike.name; }
const char* rider_get_bike_class(const rider* r) { return r->bike.bike_class; }
const char* rider_get_number(const rider* r) { return r->number; }
float rider_get_max_rpm(const rider* r) { return r->bike.max_rpm; }
const char* rider_get_rider_texture_name(const rider* r) { return tex_name(r->rider_texture); }
const char* rider_get_head_texture_name(const rider* r) { return tex_name(r->head_texture); }
const char* rider_get_bike_texture_name(const rider* r) { return tex_name(r->bike_texture); }
const char* rider_get_wheel_texture_name(const rider* r) { return tex_name(r->wheel_texture); }

float rider_get_speed_mph(const rider* r)
{
    if (!r->frame_body) return 0;
    const dReal* v = dBodyGetLinearVel(r->frame_body);
    const dReal* m = dBodyGetRotation(r->frame_body);
    // The frame's own z axis in world coordinates is its rotation's third
    // column (ODE rows are 4 wide); the bike points along -z.
    float vz = (float)v[0] * (float)m[2] + (float)v[1] * (float)m[6] + (float)v[2] * (float)m[10];
    return -vz * 0.6818182f;
}

int rider_get_gate_tick(const rider* r, int i)
{
    const grow_array& log = r->gate_log;
    if (i < 0 || i >= log.count || !log.items) return -1;
    return static_cast<const int32_t*>(log.items)[i];
}

int rider_get_spoiled(const rider* r)
{
    return (r->spoiled != 0 && r->finished == 0) ? 1 : 0;
}

// Entry i of a rider's gate log as a 64-bit index; -1 when it has none.
static int64_t gate_tick_at(const rider* r, int64_t i)
{
    if (i < 0 || i >= r->gate_log.count) return -1;
    return rider_get_gate_tick(r, (int)i);
}

int rider_check_finished(rider* r)
{
    if (r->finished) return 1;

    // The lap-sequence entry that ends the race. 64-bit: the final lap may be
    // the "not yet known" million.
    int64_t final_entry = 0;
    if (race_final_lap != 0)
        final_entry = (int64_t)track_first_lap_length + ((int64_t)race_final_lap - 1) * track_lap_length - 1;

    if (race_order_count <= 0) return 0;
    const race_order_entry& leader = race_order[0];
    if (leader.gates_passed <= final_entry) return 0;
    if (leader.slot < 0 || leader.slot >= rider_slot_count || !rider_slots[leader.slot]) return 0;
    int64_t final_tick = gate_tick_at(rider_slots[leader.slot], final_entry);
    if (final_tick == -1) return 0;

    // The entry that completed the rider's last full lap. Without a later-lap
    // sequence there is no lap to complete (and nothing to divide by).
    int64_t own_entry = 0;
    if (r->gates_passed >= track_first_lap_length) {
        if (track_lap_length <= 0) return 0;
        own_entry = track_first_lap_length +
                    (int64_t)((r->gates_passed - track_first_lap_length) / track_lap_length) * track_lap_length - 1;
    }
    if (gate_tick_at(r, own_entry) >= final_tick) {
        r->finished = 1;
        return 1;
    }
    return 0;
}

// ---- creation, reset and release --------------------------------------------

constexpr double pi_d = 3.14159265358979323846;
// How far past the design pose the fork's and swingarm's top stops lie (feet and
// radians).
constexpr double top_stop_margin = 1e-9;

// Body indices in body order.
enum { body_frame, body_front_wheel, body_rear_wheel, body_fork_upper, body_fork_lower, body_swingarm, body_rider };

struct body_list {
    dBodyID at[rider_body_count];
};

static body_list bodies_of(const rider* r)
{
    return {{r->frame_body, r->front_wheel_body, r->rear_wheel_body, r->fork_upper_body, r->fork_lower_body,
             r->swingarm_body, r->rider_body}};
}

struct joint_list {
    dJointID at[rider_joint_count];
};

static joint_list joints_of(const rider* r)
{
    return {{r->front_axle_joint, r->rear_axle_joint, r->steering_joint, r->fork_joint, r->swingarm_joint,
             r->rider_joint}};
}

static const float* design_position(const bike_type& b, int body)
{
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
    const body_list bodies = bodies_of(r);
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
    for (int i = 0; i < 3; i++) colour[i] = (int)(clampf(v[i], 0, 1) * 255);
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

    const joint_list joints = joints_of(r);
    for (int i = 0; i < rider_joint_count; i++) dJointSetFeedback(joints.at[i], &r->joint_feedback[i]);
}

// ---- the rider's life ----

static shape* shape_or_none(const char* name)
{
    return name ? shape_instance(name) : nullptr;
}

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
    grow_array_init(&r->line_points, sizeof(line_point), 16);
    grow_array_init(&r->line_points_previous, sizeof(line_point), 16);
    grow_array_init(&r->path, sizeof(line_point), 16);

    rider_setup_defaults(r);

    const body_list bodies = bodies_of(r);
    float total = 0;
    for (dBodyID b : bodies.at) {
        dMass m;
        dBodyGetMass(b, &m);
        total += (float)m.mass;
    }
    r->total_mass = total;

    rider_reset(r);
    r->slot_tag = slot_tag;
    return r;
}

void rider_setup_defaults(rider* r)
{
    rider_set_roll_damping(r, 60);
    rider_set_leveling(r, 20);
    rider_set_roll_limit_factor(r, 10);
    rider_set_roll_limit_angle(r, pi_f / 4);
    rider_set_steering_damping(r, 45);
    rider_set_steering_strength(r, 75);
    rider_set_max_steering_force(r, 400);
    rider_set_direct_steering(r, 1);
    rider_set_slow_damping_speed(r, 0);
    rider_set_slow_damping_factor(r, 1);
    rider_set_land_damping_falloff(r, 0.25f);
    rider_set_land_damping_factor(r, 2);
    rider_set_auto_clutch_rpms(r, 5000);
    rider_set_brake_torque(r, 250);
    rider_set_rear_brake_torque(r, 250);
    rider_set_max_dab_speed(r, 30);
    rider_set_full_lock_speed(r, 10);
    rider_set_restricted_lock_speed(r, 50);
    rider_set_restricted_lock(r, 0.0872665f);
    // aid term on, front brake released in stoppies, front antilock, realign after falls
    r->setup_flags = 141;
    r->arcade_flags = (uint8_t)(r->arcade_flags & ~arcade_flag_arcade);
    rider_set_sprockets(r, 0, 0);
    rider_set_fork(r, 1, 1, 0.5f, 0.5f, 0);
    rider_set_shock(r, 1, 1, 0.5f, 0.5f);
    rider_set_rider_springs(r, 0.5f, 0.5f);
    rider_set_rider_damping(r, 0.5f, 0.5f);
}

void rider_reset(rider* r)
{
    place_design_pose(r);

    r->gates_passed = 0;
    r->gear = 0;
    r->last_shift = 0;
    r->gate_log.count = 0;
    r->line_points.count = 0;
    r->line_points_previous.count = 0;
    r->path.count = 0;
    r->throttle = r->clutch = r->front_brake = r->rear_brake = 0;
    r->steer = r->dab = r->dab_level = r->back_up = r->lean = 0;
    r->clutch_angle = 0;
    r->engine_speed = 0;
    memset(r->autopilot_state, 0, sizeof r->autopilot_state);
    r->personality = 0;
    memset(r->autopilot_values, 0, sizeof r->autopilot_values);
    r->line_flags = 0;
    memset(r->line_ids, 0, sizeof r->line_ids);
    r->autopilot_stamp = -1000000;
    r->bump_timer = 0;
    r->pair_hit_tick = -1;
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

    const body_list bodies = bodies_of(r);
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
    for (dBodyID b : bodies_of(r).at) {
        const dReal* p = dBodyGetPosition(b);
        dBodySetPosition(b, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

void rider_rotate(rider* r, float ax, float ay, float az, float angle)
{
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, ax, ay, az, angle);
    for (dBodyID b : bodies_of(r).at) {
        const dReal* p = dBodyGetPosition(b);
        dVector3 q;
        dMultiply0_331(q, turn, p);
        dBodySetRotation(b, turn);
        dBodySetPosition(b, q[0], q[1], q[2]);
    }
}

void rider_disable_bodies(rider* r)
{
    for (dBodyID b : bodies_of(r).at) dBodyDisable(b);
}

void rider_enable_bodies(rider* r)
{
    for (dBodyID b : bodies_of(r).at) dBodyEnable(b);
}

void rider_free(rider* r)
{
    if (!r) return;
    for (dBodyID b : bodies_of(r).at)
        if (b) dBodyDestroy(b);
    for (dJointID j : joints_of(r).at)
        if (j) dJointDestroy(j);
    grow_array* lists[4] = {&r->gate_log, &r->line_points, &r->line_points_previous, &r->path};
    for (grow_array* list : lists) {
        grow_array_free(list);
        memset(list, 0, sizeof *list);
    }
    if (r->plate_texture && bike_gfx.free_plate) bike_gfx.free_plate(r->plate_texture);
    r->plate_texture = 0;
    shape* shapes[rider_body_count] = {r->frame_shape,    r->fork_upper_shape,  r->fork_lower_shape, r->swingarm_shape,
                                       r->rider_shape,    r->front_wheel_shape, r->rear_wheel_shape};
    for (shape* s : shapes) free(s);
    free(r);
}
