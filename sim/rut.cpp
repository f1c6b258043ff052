// Ruts: marking the wheels' pushes and turning old marks into dug and heaped
// ground.
//
// A mark stores where a tyre touched and the horizontal part of the ground's
// force on the wheel, faded in between the tile's off and on speeds. When the
// mark is consumed, soil is taken from under it and heaped a little further
// against the force (where the wheel threw it), at most the tile's
// displacement away; a heap that would have to go too far uphill is skipped.
#include "sim/rut.h"

#include <ode/ode.h>

#include <cmath>

#include "game/settings.h"
#include "sim/rider.h"
#include "terrain/height.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"

// Squared horizontal force a committed mark must exceed whatever the tile says.
constexpr double min_force_sq = 0.0009765625;  // 2^-10
// The erode setting as a dig depth factor: erode / 2048.
constexpr float erode_scale = 1.0f / 2048.0f;

// 0 ... 1; a value that is not a number counts as 0.
static float unit_clamp(float v)
{
    if (!(v > 0)) return 0;
    return v < 1 ? v : 1;
}

// The rut parameters of the tile type under world (x, z), clamped into the map.
static const tile_erosion& erosion_at(const terrain* t, float x, float z)
{
    const int type = t->tilemap ? t->tilemap[terrain_tile_index(t, x, z)] : 0;
    return t->erosion[type];
}

static int ring_next(int i) { return (i + 1) % rut_ring_size; }

void rut_add_mark(rider* r, const wheel_contact* wc)
{
    const terrain* t = terrain_current;
    const contact_report& c = wc->contact;
    if (!(c.depth > 0) || !wc->body || !t->heights) return;
    if (ring_next(r->rut_head) == r->rut_tail) return;
    const tile_erosion& e = erosion_at(t, c.point[0], c.point[2]);

    const dReal* v = dBodyGetLinearVel(wc->body);
    const float vx = (float)v[0], vy = (float)v[1], vz = (float)v[2];
    const float speed = std::sqrt(vx * vx + vy * vy + vz * vz);
    const float u = unit_clamp((speed - e.off_speed) / (e.on_speed - e.off_speed));

    rut_mark& m = r->ruts[r->rut_head];
    m.x = c.point[0];
    m.z = c.point[2];
    m.force_x = (float)(c.feedback.f1[0] * u);
    m.force_z = (float)(c.feedback.f1[2] * u);
    // Compared in double: the stored floats squared, as the consumer will see them.
    const double fx = m.force_x, fz = m.force_z;
    const double f2 = fx * fx + fz * fz;
    const double lower = e.lower;
    if (f2 > lower * lower && f2 > min_force_sq) r->rut_head = ring_next(r->rut_head);
}

void rut_deform_terrain(rider* r)
{
    rut_add_mark(r, &r->wheel_contacts[0]);
    rut_add_mark(r, &r->wheel_contacts[1]);
    terrain* t = terrain_current;
    for (int n = 0; n < rut_marks_per_step; n++) {
        const float s = runtime_settings.erode * erode_scale;
        if (r->rut_tail == r->rut_head) return;
        const rut_mark m = r->ruts[r->rut_tail];
        const dReal* p = dBodyGetPosition(r->frame_body);
        const float ddx = m.x - (float)p[0], ddz = m.z - (float)p[2];
        if (ddx * ddx + ddz * ddz < rut_pending_distance_sq) return;
        const tile_erosion& e = erosion_at(t, m.x, m.z);
        r->rut_tail = ring_next(r->rut_tail);
        // An edit-locked terrain (a network race) keeps its ground and its own
        // shading: the mark is used up without a deformation call, which would
        // relight the wheel path even though no height may change.
        if (t->edit_lock || !t->heights) continue;

        const float F = std::sqrt(m.force_x * m.force_x + m.force_z * m.force_z);
        if (!(F > 0)) continue;
        const float dx = m.force_x / F, dz = m.force_z / F;
        const float k = unit_clamp((F - e.lower) / (e.upper - e.lower));
        const float D = k * e.displacement;
        const float x2 = m.x - dx * D, z2 = m.z - dz * D;
        const float h1 = terrain_height_at(t, m.x, m.z);
        const float h2 = terrain_height_at(t, x2, z2);
        if (h2 - h1 > D * e.max_slope) continue;
        const float a = s * e.depth;
        terrain_deform(t, m.x, m.z, e.radius, -a);
        terrain_deform(t, x2, z2, e.radius, a);
    }
}
