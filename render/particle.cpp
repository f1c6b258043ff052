// The particle node pool, the per-tick particle update and the wheel roost.
// Every random number comes from the one MT19937 stream in a fixed order, so a
// ride (and a demo played back) throws the same particles every time.
#include "render/particle.h"

#include <ode/ode.h>

#include <cmath>

#include "game/race.h"
#include "game/settings.h"
#include "resources/mathlib.h"
#include "resources/mt.h"
#include "resources/util.h"
#include "sim/contact.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "terrain/height.h"
#include "terrain/terrain.h"
#include "track/objects.h"
#include "track/track.h"

particle particle_nodes[particle_count];
particle* particle_live;
particle* particle_free;

static track_billboard* billboard_of(const particle& p)
{
    if (p.billboard < 0 || p.billboard >= track_billboard_list.count) return nullptr;
    return grow_array_at<track_billboard>(&track_billboard_list, p.billboard);
}

void particle_reset()
{
    particle_live = nullptr;
    particle_free = nullptr;
    for (int k = particle_count - 1; k >= 0; k--) {
        particle& p = particle_nodes[k];
        p.next = particle_free;
        particle_free = &p;
        if (track_billboard* b = billboard_of(p)) b->texture = 0;
    }
}

int particle_spawn(const float position[3], const float velocity[3], const roost_def* def)
{
    particle* p = particle_free;
    if (!p) return 0;
    particle_free = p->next;
    for (int i = 0; i < 3; i++) {
        p->position[i] = position[i];
        p->velocity[i] = velocity[i];
    }
    p->def = def;
    if (track_billboard* b = billboard_of(*p)) {
        b->size = def->size;
        b->texture = def->texture;
        b->x = position[0];
        b->y = position[1];
        b->z = position[2];
        for (int c = 0; c < 4; c++) b->colour[c] = def->colour[c];
    }
    p->next = particle_live;
    particle_live = p;
    return 1;
}

void particle_update_all()
{
    const float dt = (float)sim_dt;
    particle** link = &particle_live;
    while (particle* p = *link) {
        const float k = dt * p->def->drag;
        for (int i = 0; i < 3; i++) {
            p->position[i] += p->velocity[i] * dt;
            p->velocity[i] -= p->velocity[i] * k;
        }
        p->velocity[1] -= 32.0f * dt;
        track_billboard* b = billboard_of(*p);
        if (b) {
            b->x = p->position[0];
            b->y = p->position[1];
            b->z = p->position[2];
            b->size += dt * p->def->grow;
            for (int c = 0; c < 4; c++) {
                const int v = b->colour[c] + p->def->fade[c];
                b->colour[c] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
        // Only a falling particle lands: one thrown up out of the ground rises
        // clear of it first.
        if (p->velocity[1] < 0 && terrain_current && terrain_current->heights &&
            p->position[1] < terrain_height_at(terrain_current, p->position[0], p->position[2])) {
            if (b) b->texture = 0;
            *link = p->next;
            p->next = particle_free;
            particle_free = p;
            continue;
        }
        link = &p->next;
    }
}

// The roost's random draws from mt_next: its low 24 bits, or its low 31 bits.
static unsigned roost_draw24() { return mt_next() & 0xffffffu; }
static unsigned roost_draw31() { return mt_next() & 0x7fffffffu; }

// A draw in 0..1 for the velocity spread.
static float roost_unit_draw() { return (float)roost_draw24() * 5.960465e-8f; }

// The tile type under world (x, z), clamped to the map's edges (a coordinate
// that is not a number takes the first row or column).
static int tile_type_at(const terrain* t, float x, float z)
{
    const int n = 1 << t->size_log2;
    auto index = [n](float v) {
        if (!(v > 0)) return 0;
        if (v >= (float)(n - 1)) return n - 1;
        return (int)v;
    };
    const int column = index(x * 0.5f / t->cell), row = index(z * 0.5f / t->cell);
    return t->tilemap[row * n + column];
}

static void point_velocity(dBodyID body, const float point[3], float out[3])
{
    dVector3 v;
    dBodyGetPointVel(body, point[0], point[1], point[2], v);
    to_float(out, v);
}

// Splash: particles thrown 45 degrees up to either side of the wheel's
// sideways motion over the ground.
static void emit_splash(const wheel_contact* wheel, const contact_report& contact, const roost_def* def, int count)
{
    float V[3], t[3];
    to_float(V, dBodyGetLinearVel(wheel->body));
    const float* n = contact.normal;
    const float vn = dot3(V, n);
    for (int i = 0; i < 3; i++) t[i] = V[i] - n[i] * vn;
    const float length = std::sqrt(dot3(t, t));
    // With no sideways motion there is no direction to throw in.
    if (!(length > 0)) return;
    float u[3], side[3], d[2][3];
    for (int i = 0; i < 3; i++) u[i] = t[i] / length;
    cross3(side, n, u);
    const float K = length * 0.70710678f;
    for (int i = 0; i < 3; i++) {
        d[0][i] = (n[i] + side[i]) * K;
        d[1][i] = (n[i] - side[i]) * K;
    }
    for (int j = 0; j < count; j++) {
        const float* dir = d[((unsigned)j ^ (unsigned)sim_tick) & 1u];
        float position[3], velocity[3];
        const float ahead = (float)sim_dt * (float)j / (float)count;
        for (int i = 0; i < 3; i++) position[i] = contact.point[i] + dir[i] * ahead;
        for (int i = 0; i < 3; i++) velocity[i] = dir[i] + def->randomize * (roost_unit_draw() - 0.5f);
        const float scale = (float)roost_draw31() * 4.656612873e-10f * def->vscale;
        for (float& v : velocity) v *= scale;
        particle_spawn(position, velocity, def);
    }
}

// The spread of spinning-wheel roost between its slow and fast angles.
static float roost_spread(const wheel_contact* wheel, const roost_def* def, float angle_limit)
{
    float omega[3];
    to_float(omega, dBodyGetAngularVel(wheel->body));
    const float w2 = dot3(omega, omega);
    const float slow2 = def->slow_speed * def->slow_speed, fast2 = def->fast_speed * def->fast_speed;
    float s;
    if (fast2 == slow2) s = w2 >= fast2 ? 1.0f : 0.0f;  // one speed: a step, not 0/0
    else s = clamp_nan_low((w2 - slow2) / (fast2 - slow2), 0.0f, 1.0f);
    const float g = def->slow_angle + s * (def->fast_angle - def->slow_angle);
    return g < angle_limit ? g : angle_limit;
}

// Roost: particles leaving the tyre where it meets the ground, spread back up
// the tyre by up to the spread angle, with the tyre's own velocity there.
static void emit_roost(const wheel_contact* wheel, const contact_report& contact, const roost_def* def, int count,
                       float angle_limit)
{
    if (def->slip_threshold * def->slip_threshold > dot3(contact.velocity, contact.velocity)) return;
    float V[3];
    to_float(V, dBodyGetLinearVel(wheel->body));
    // The contact point moving against the wheel's travel: the wheel spins.
    const float g = dot3(V, contact.velocity) < 0 ? roost_spread(wheel, def, angle_limit) : roost_skid_angle;
    float w[3], a[3], o[3], axo[3];
    to_float(w, dBodyGetPosition(wheel->body));
    const dReal* R = dBodyGetRotation(wheel->body);
    a[0] = (float)R[0];
    a[1] = (float)R[4];
    a[2] = (float)R[8];
    sub3(o, contact.point, w);
    cross3(axo, a, o);
    const float ao = dot3(a, o);
    for (int j = 0; j < count; j++) {
        const float theta = g * (float)roost_draw24() / 16777215.0f;
        const float c = std::cos(theta), s = std::sin(theta);
        float p[3], v[3], position[3], velocity[3];
        for (int i = 0; i < 3; i++) p[i] = w[i] + c * o[i] - s * axo[i] + (1 - c) * ao * a[i];
        point_velocity(wheel->body, p, v);
        const float ahead = (float)sim_dt * (float)j / (float)count;
        for (int i = 0; i < 3; i++) position[i] = p[i] + v[i] * ahead;
        for (int i = 0; i < 3; i++) velocity[i] = (v[i] + def->randomize * (roost_unit_draw() - 0.5f)) * def->vscale;
        particle_spawn(position, velocity, def);
    }
}

void roost_emit_wheel(wheel_contact* wheel, int locally_simulated, int budget, float angle_limit)
{
    const terrain* t = terrain_current;
    if (!t || !t->heights || !t->tilemap || !wheel->body) return;
    contact_report contact = wheel->contact;
    if (!locally_simulated) {
        if (contact_wheel_first_hit(t, wheel, contact.point, contact.normal, &contact.depth))
            point_velocity(wheel->body, contact.point, contact.velocity);
        else
            contact.depth = 0;
    }
    if (!(contact.depth > 0)) return;
    const roost_def* defs = t->roost[tile_type_at(t, contact.point[0], contact.point[2])];
    for (int k = 0; k < terrain_max_roosts && defs[k].type != 0; k++) {
        const roost_def* def = &defs[k];
        const float whole = std::floor(def->count);
        float wanted = whole;
        if ((float)roost_draw31() * 4.656612873e-10f < def->count - whole) wanted += 1;
        const int count = wanted < (float)budget ? (int)wanted : budget;
        if (def->type == 2) emit_splash(wheel, contact, def, count);
        else emit_roost(wheel, contact, def, count, angle_limit);
    }
}

void roost_emit_rider(rider* r, int locally_simulated)
{
    const int frequency = runtime_settings.roost_frequency;
    int budget = frequency / 100;
    if ((int)(mt_next() % 100) < frequency % 100) budget++;
    if (budget <= 0) return;
    roost_emit_wheel(&r->wheel_contacts[0], locally_simulated, budget, roost_front_angle_limit);
    roost_emit_wheel(&r->wheel_contacts[1], locally_simulated, budget, roost_rear_angle_limit);
}
