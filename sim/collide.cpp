// The rider-ground pass and the crash start it shares with the object pass.
#include "sim/collide.h"

#include <cmath>
#include <cstdint>

#include "game/race.h"
#include "resources/mathlib.h"
#include "sim/body.h"
#include "sim/contact.h"
#include "sim/feet.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "terrain/terrain.h"
#include "track/shape.h"

// Ticks of a crash before the knock-out extra.
constexpr int32_t crash_base_ticks = 512;
// Squared linear speed (ft/s) above which an upside-down landing crashes.
constexpr float crash_ground_speed_sq = 25;

// The shape's sphere contacts against the terrain on its body; 0 for a part
// the rider does not have.
static int shape_on_ground(shape* s, dBodyID body)
{
    if (!s || !body) return 0;
    float position[3], rotation[9];
    body_placement(body, position, rotation);
    return contact_shape_terrain(s, body, position, rotation, terrain_current);
}

static void point_velocity(dBodyID body, const float p[3], float out[3])
{
    dVector3 v;
    dBodyGetPointVel(body, p[0], p[1], p[2], v);
    for (int i = 0; i < 3; i++) out[i] = (float)v[i];
}

float collide_grip_factor(const rider* r)
{
    if (!(r->arcade_flags & arcade_flag_arcade)) return 1;
    const float lean = body_roll_angle(r->frame_body);
    float k = 4 * std::fabs(lean) / pi_f;
    if (!(k < 1)) k = 1;
    return 1 - 0.375f * k;
}

void collide_crash_start(rider* r)
{
    if (r->rider_joint) dJointAttach(r->rider_joint, nullptr, nullptr);
    rider_foot_points(r, r->tether_a_pos, nullptr, r->tether_b_pos, nullptr);
    point_velocity(r->rider_body, r->tether_a_pos, r->tether_a_vel);
    point_velocity(r->rider_body, r->tether_b_pos, r->tether_b_vel);
    int c = r->crash_count;
    c = c < 0 ? 0 : (c > crash_knockout_entries - 1 ? crash_knockout_entries - 1 : c);
    // The table comes from the race server; a huge entry saturates rather
    // than wrapping the timer negative.
    int64_t ticks = (int64_t)crash_base_ticks + crash_knockout_ticks[c];
    if (ticks > INT32_MAX) ticks = INT32_MAX;
    r->crash_timer = (int32_t)ticks;
    r->crash_count += 1;
}

int collide_rider_ground(rider* r)
{
    const float grip = collide_grip_factor(r);
    int W = 0;
    for (wheel_contact& wc : r->wheel_contacts) {
        if (wc.body) W |= contact_wheel_terrain(terrain_current, &wc, grip);
        else wc.contact.depth = 0;
    }

    // The frame may scrape the ground without spoiling the run; any other part
    // touching it does.
    W |= shape_on_ground(r->frame_shape, r->frame_body);
    int P = 0;
    P |= shape_on_ground(r->fork_upper_shape, r->fork_upper_body);
    P |= shape_on_ground(r->fork_lower_shape, r->fork_lower_body);
    P |= shape_on_ground(r->swingarm_shape, r->swingarm_body);
    if (shape_on_ground(r->rider_shape, r->rider_body)) {
        P |= 1;
        // Element (1, 1): the world y of the body's own y axis.
        const dReal* m = dBodyGetRotation(r->rider_body);
        const dReal* v = dBodyGetLinearVel(r->rider_body);
        const float vx = (float)v[0], vy = (float)v[1], vz = (float)v[2];
        const bool upside_down = (float)m[5] < 0;
        const bool fast = vx * vx + vy * vy + vz * vz > crash_ground_speed_sq;
        if (upside_down && fast && r->crash_timer < 1 && r->bump_timer >= 0) collide_crash_start(r);
    }
    if (P && r->spoiled == 0) r->spoiled = 1;
    return W | P;
}

int collide_remote_noop(rider*)
{
    return 0;
}

// ---- pairs of riders and track objects ------------------------------------------

// A struck rider must move at least this fast (ft/s, squared) for the bump rules,
// and a striker this fast to be marked.
constexpr float bump_target_speed_sq = 25;    // slow_speed, 5 ft/s
constexpr float bump_striker_speed_sq = 100;  // 10 ft/s
// Relative speed (squared) above which a rider body hitting an object crashes.
constexpr float object_crash_speed_sq = 400;

static float frame_speed_sq(const rider* r)
{
    const dReal* v = dBodyGetLinearVel(r->frame_body);
    const float x = (float)v[0], y = (float)v[1], z = (float)v[2];
    return x * x + y * y + z * z;
}

static int part_against(shape* part, dBodyID part_body, int bit, shape* s, dBodyID body, const float position[3],
                        const float rotation[9], int mode)
{
    if (!part || !part_body) return 0;
    float p[3], m[9];
    body_placement(part_body, p, m);
    return contact_shape_shape(part, part_body, p, m, s, body, position, rotation, mode) ? bit : 0;
}

int collide_shape_rider(rider* r, shape* s, dBodyID body, const float position[3], const float rotation[9], int mode,
                        int flag)
{
    if (!s) return 0;
    const int m2 = flag ? -1 : mode;
    int mask = 0;
    if (r->front_wheel_body && contact_shape_wheel(s, body, position, rotation, &r->wheel_contacts[0], m2))
        mask |= part_front_wheel;
    if (r->rear_wheel_body && contact_shape_wheel(s, body, position, rotation, &r->wheel_contacts[1], mode))
        mask |= part_rear_wheel;
    mask |= part_against(r->frame_shape, r->frame_body, part_frame, s, body, position, rotation, mode);
    mask |= part_against(r->fork_upper_shape, r->fork_upper_body, part_fork_upper, s, body, position, rotation, m2);
    mask |= part_against(r->fork_lower_shape, r->fork_lower_body, part_fork_lower, s, body, position, rotation, m2);
    mask |= part_against(r->swingarm_shape, r->swingarm_body, part_swingarm, s, body, position, rotation, mode);
    mask |= part_against(r->rider_shape, r->rider_body, part_rider, s, body, position, rotation, mode);
    return mask;
}

int collide_object_rider(rider* r, shape* s, dBodyID body, const float position[3], const float rotation[9])
{
    const int mask = collide_shape_rider(r, s, body, position, rotation, 0, 0);
    if ((mask & part_rider) && r->crash_timer == 0 && r->rider_body) {
        const dReal* v = dBodyGetLinearVel(r->rider_body);
        float rel[3] = {(float)v[0], (float)v[1], (float)v[2]};
        if (body) {
            const dReal* o = dBodyGetLinearVel(body);
            for (int i = 0; i < 3; i++) rel[i] -= (float)o[i];
        }
        const float speed_sq = rel[0] * rel[0] + rel[1] * rel[1] + rel[2] * rel[2];
        if (speed_sq > object_crash_speed_sq && r->crash_timer < 1 && r->bump_timer >= 0) collide_crash_start(r);
    }
    return mask;
}

namespace {

// One of a rider's parts as the pair pass tests it against the other rider.
struct pair_part {
    shape* s;
    dBodyID body;
    int flag;  // online: its tests make nothing
    int bit;
};

}  // namespace

constexpr int pair_parts = 7;

static void parts_of(const rider* a, int online, pair_part out[pair_parts])
{
    out[0] = {a->front_wheel_shape, a->front_wheel_body, 0, part_front_wheel};
    out[1] = {a->rear_wheel_shape, a->rear_wheel_body, online, part_rear_wheel};
    out[2] = {a->frame_shape, a->frame_body, online, part_frame};
    out[3] = {a->fork_upper_shape, a->fork_upper_body, 0, part_fork_upper};
    out[4] = {a->fork_lower_shape, a->fork_lower_body, 0, part_fork_lower};
    out[5] = {a->swingarm_shape, a->swingarm_body, online, part_swingarm};
    out[6] = {a->rider_shape, a->rider_body, online, part_rider};
}

// As part_against, testing only.
static bool part_touches(const shape* part, dBodyID part_body, const shape* s, dBodyID body, const float position[3],
                         const float rotation[9])
{
    if (!part || !part_body) return false;
    float p[3], m[9];
    body_placement(part_body, p, m);
    return contact_shape_shape_touch(part, part_body, p, m, s, body, position, rotation) != 0;
}

int collide_riders_touch(const rider* a, const rider* b)
{
    pair_part parts[pair_parts];
    parts_of(a, 0, parts);
    for (const pair_part& p : parts) {
        if (!p.s || !p.body) continue;
        float position[3], rotation[9];
        body_placement(p.body, position, rotation);
        // The tests of collide_shape_rider, in its order.
        if (b->front_wheel_body && contact_shape_wheel_touch(p.s, p.body, position, rotation, &b->wheel_contacts[0]))
            return 1;
        if (b->rear_wheel_body && contact_shape_wheel_touch(p.s, p.body, position, rotation, &b->wheel_contacts[1]))
            return 1;
        if (part_touches(b->frame_shape, b->frame_body, p.s, p.body, position, rotation) ||
            part_touches(b->fork_upper_shape, b->fork_upper_body, p.s, p.body, position, rotation) ||
            part_touches(b->fork_lower_shape, b->fork_lower_body, p.s, p.body, position, rotation) ||
            part_touches(b->swingarm_shape, b->swingarm_body, p.s, p.body, position, rotation) ||
            part_touches(b->rider_shape, b->rider_body, p.s, p.body, position, rotation))
            return 1;
    }
    return 0;
}

int collide_rider_pair(rider* a, rider* b, int online)
{
    // A rider's first pair hit in a tick makes joints, later ones penalty forces.
    const int mode = (a->pair_hit_tick == sim_tick || b->pair_hit_tick == sim_tick) ? 1 : 0;
    pair_part parts[pair_parts];
    parts_of(a, online, parts);
    int hit_a = 0, hit_b = 0;
    for (const auto& p : parts) {
        if (!p.s || !p.body) continue;
        float position[3], rotation[9];
        body_placement(p.body, position, rotation);
        const int m = collide_shape_rider(b, p.s, p.body, position, rotation, mode, p.flag);
        hit_b |= m;
        if (m) hit_a |= p.bit;
    }
    if (!hit_b) return 0;

    const float speed_a = frame_speed_sq(a), speed_b = frame_speed_sq(b);
    // The striker is marked; the struck rider is protected from crashing.
    auto struck = [](rider* striker, float striker_speed, rider* target, float target_speed) {
        if (target->crash_timer > 0 || target_speed < bump_target_speed_sq) return;
        if (striker_speed >= bump_striker_speed_sq && striker->bump_timer < 256) striker->bump_timer = 256;
        if (target->bump_timer <= 0 && target->bump_timer > -640) target->bump_timer = -640;
    };
    if (hit_a & hit_b & part_front) {
        // Head-on: the same front part on both sides.
        if (speed_a >= bump_striker_speed_sq && a->bump_timer < 192) a->bump_timer = 192;
        if (speed_b >= bump_striker_speed_sq && b->bump_timer < 192) b->bump_timer = 192;
    } else if (hit_a & part_front) {
        struck(a, speed_a, b, speed_b);  // a's front struck b
    } else if (hit_b & part_front) {
        struck(b, speed_b, a, speed_a);  // b ran into a
    }
    a->pair_hit_tick = b->pair_hit_tick = sim_tick;
    if (rider_robot_hooks.touched) rider_robot_hooks.touched(a, b);
    return hit_b;
}

double collide_rider_reach(const rider* r, double centre[3])
{
    const dReal* f = dBodyGetPosition(r->frame_body);
    for (int i = 0; i < 3; i++) centre[i] = f[i];
    const wheel_contact& front = r->wheel_contacts[0];
    const wheel_contact& rear = r->wheel_contacts[1];
    // Each body with the farthest a test reaches from it: the part shapes, and
    // the tyre tori that the other rider's shapes meet.
    const struct {
        dBodyID body;
        double radius;
    } parts[] = {
        {r->frame_body, r->frame_shape ? r->frame_shape->radius : 0},
        {r->front_wheel_body, r->front_wheel_shape ? r->front_wheel_shape->radius : 0},
        {r->rear_wheel_body, r->rear_wheel_shape ? r->rear_wheel_shape->radius : 0},
        {r->fork_upper_body, r->fork_upper_shape ? r->fork_upper_shape->radius : 0},
        {r->fork_lower_body, r->fork_lower_shape ? r->fork_lower_shape->radius : 0},
        {r->swingarm_body, r->swingarm_shape ? r->swingarm_shape->radius : 0},
        {r->rider_body, r->rider_shape ? r->rider_shape->radius : 0},
        {front.body, (double)front.major_radius + front.minor_radius},
        {rear.body, (double)rear.major_radius + rear.minor_radius},
    };
    double reach = 0;
    for (const auto& part : parts) {
        if (!part.body) continue;
        const dReal* p = dBodyGetPosition(part.body);
        const double d[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
        reach = std::fmax(reach, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + part.radius);
    }
    return reach;
}

float collide_rider_speed(const rider* r)
{
    const dReal* v = dBodyGetLinearVel(r->frame_body);
    const float x = (float)v[0], y = (float)v[1], z = (float)v[2];
    return std::sqrt(z * z + (x * x + y * y));
}

int collide_riders_apart(const double centre_a[3], double reach_a, const double centre_b[3], double reach_b)
{
    double dd = 0, size = 0;
    for (int i = 0; i < 3; i++) {
        const double d = centre_a[i] - centre_b[i];
        dd += d * d;
        size = std::fmax(size, std::fmax(std::fabs(centre_a[i]), std::fabs(centre_b[i])));
    }
    // The pair tests compare single-precision positions: a margin well beyond
    // their rounding at these coordinates. Values that are not numbers fail the
    // test, so such riders are never skipped.
    const double limit = reach_a + reach_b + 1.0 / 16 + 1e-6 * size;
    return dd > limit * limit ? 1 : 0;
}
