// The terrain-shaping vehicle.
//
// The hull rides on eight wheel spheres that grip along their rolling direction
// and slide more easily along their axles, so a speed difference between the
// two sides turns it like a tracked vehicle. The blade is a horizontal segment
// across the hull's heading; its cross-section is a circle of one tile's
// radius whose lowest point is the blade's lower edge.
#include "sim/dozer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/contact.h"
#include "sim/mass.h"
#include "sim/world.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "terrain/tilepaint.h"

// Mass of one wheel, slugs.
constexpr float wheel_mass = 0.5f;
// Wheel grip along the rolling direction and along the axle.
constexpr float wheel_friction = 1;
constexpr float wheel_side_friction = 0.5f;
// The blade works samples within this distance of its segment (fill, smooth).
constexpr float blade_touch = 0.5f;
// Side of the square averaged by the smoothing mode, samples.
constexpr int smooth_side = 21;

// Start position of body i.
static void start_position(int i, float out[3])
{
    if (i == dozer_wheel_count) {
        out[0] = 0;
        out[1] = dozer_hull_height;
        out[2] = 0;
        return;
    }
    const int row = i % 4;
    out[0] = i < 4 ? -0.5f * dozer_track : 0.5f * dozer_track;
    out[1] = dozer_wheel_height;
    out[2] = ((float)row / 3 - 0.5f) * dozer_wheelbase;
}

// Samples changed in one pass: the rectangle to relight, and the tiles painted.
struct touched {
    int x0 = 1 << 30, z0 = 1 << 30, x1 = -(1 << 30), z1 = -(1 << 30);
    bool any() const { return x0 <= x1; }
    void add(int x, int z)
    {
        x0 = std::min(x0, x);
        z0 = std::min(z0, z);
        x1 = std::max(x1, x);
        z1 = std::max(z1, z);
    }
};

static float height(const terrain* t, int x, int z) { return t->heights[x + z * t->samples]; }

static bool inside(const terrain* t, int x, int z) { return x >= 0 && z >= 0 && x < t->samples && z < t->samples; }

// Writes one height under the terrain's rules; false under the edit lock.
static bool set_height(terrain* t, int x, int z, float h, touched* rect)
{
    if (t->edit_lock || !std::isfinite(h)) return false;
    t->heights[x + z * t->samples] = h;
    t->modified = 1;
    t->max_height = std::max(t->max_height, h);
    t->min_height = std::min(t->min_height, h);
    rect->add(x, z);
    return true;
}

static int step_sign(float v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

static void spill(terrain* t, int x, int z, const float direction[3], float amount, touched* rect)
{
    if (!inside(t, x, z) || !(amount > 0) || !std::isfinite(amount) || t->edit_lock) return;
    const int sx = step_sign(direction[0]), sz = step_sign(direction[2]);
    const float half = 0.5f * t->cell;
    // Every move goes one sample along the direction, so the soil leaves the
    // grid (and stays on its last sample) within 2S moves.
    for (int moves = 0; moves <= 2 * t->samples; moves++) {
        const float old = height(t, x, z);
        const float raised = old + amount;
        int nx = -1, nz = -1;
        if (sx && inside(t, x + sx, z)) nx = x + sx, nz = z;
        if (sz && inside(t, x, z + sz) && (nx < 0 || height(t, x, z + sz) < height(t, nx, nz))) nx = x, nz = z + sz;
        if (nx < 0 || raised <= height(t, nx, nz) + half) {
            set_height(t, x, z, raised, rect);
            return;
        }
        const float keep = std::max(height(t, nx, nz) + half, old);
        set_height(t, x, z, keep, rect);
        amount = raised - keep;
        if (!(amount > 0)) return;
        x = nx;
        z = nz;
    }
}

// Relights what a pass changed (with the normals of the samples next to it),
// marks the textures over the painted tiles and their neighbours, and starts a
// new threshold run.
static void finish(terrain* t, const touched& heights, const touched& tiles)
{
    if (!heights.any() && !tiles.any()) return;
    if (heights.any()) terrain_relight_rect(t, heights.x0 - 1, heights.z0 - 1, heights.x1 + 1, heights.z1 + 1);
    if (tiles.any())
        terrain_mark_textures_dirty(t, 2 * tiles.x0 - 2, 2 * tiles.z0 - 2, 2 * tiles.x1 + 4, 2 * tiles.z1 + 4);
    t->lod_generation++;
}

static void paint(terrain* t, int x, int z, touched* tiles)
{
    const int last = (1 << t->size_log2) - 1;
    const int tx = std::min(x / 2, last), tz = std::min(z / 2, last);
    tilepaint_set_tile(t, tx, tz, 0);
    tiles->add(tx, tz);
}

dozer* dozer_create()
{
    if (!ode_world) return nullptr;
    dozer* d = new dozer();
    for (int i = 0; i < dozer_body_count; i++) {
        d->bodies[i] = dBodyCreate(ode_world);
        dMass mass;
        if (i == dozer_wheel_count) dMassSetBoxTotal(&mass, dozer_hull_mass, 10, 5, 10);
        else dMassSetSphereTotal(&mass, wheel_mass, dozer_wheel_radius);
        mass_set_body(d->bodies[i], &mass);
    }
    dozer_reset(d);
    dBodyID hull = d->bodies[dozer_wheel_count];
    for (int i = 0; i < dozer_wheel_count; i++) {
        float p[3];
        start_position(i, p);
        d->hinges[i] = dJointCreateHinge(ode_world, nullptr);
        dJointAttach(d->hinges[i], hull, d->bodies[i]);
        dJointSetHingeAnchor(d->hinges[i], p[0], p[1], p[2]);
        dJointSetHingeAxis(d->hinges[i], 1, 0, 0);
    }
    return d;
}

void dozer_destroy(dozer* d)
{
    if (!d) return;
    for (dJointID j : d->hinges)
        if (j) dJointDestroy(j);
    for (dBodyID b : d->bodies)
        if (b) dBodyDestroy(b);
    delete d;
}

void dozer_reset(dozer* d)
{
    dMatrix3 identity;
    dRSetIdentity(identity);
    for (int i = 0; i < dozer_body_count; i++) {
        float p[3];
        start_position(i, p);
        dBodySetPosition(d->bodies[i], p[0], p[1], p[2]);
        dBodySetRotation(d->bodies[i], identity);
        dBodySetLinearVel(d->bodies[i], 0, 0, 0);
        dBodySetAngularVel(d->bodies[i], 0, 0, 0);
    }
    d->speed = 0;
    d->blade_height = 0.5f;
    d->blade_target = 0.5f;
    d->blade_rate = 0;
    d->blade_mode = dozer_mode_cut_spill;
}

void dozer_move(dozer* d, float dx, float dy, float dz)
{
    for (dBodyID b : d->bodies) {
        const dReal* p = dBodyGetPosition(b);
        dBodySetPosition(b, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

void dozer_steer(dozer* d, float v)
{
    for (int i = 0; i < dozer_wheel_count; i++) {
        const float velocity = i < 4 ? v - d->speed : v + d->speed;
        dJointSetHingeParam(d->hinges[i], dParamVel, velocity);
        dJointSetHingeParam(d->hinges[i], dParamFMax, dozer_motor_force);
    }
}

void dozer_set_speed(dozer* d, float speed) { d->speed = speed; }
void dozer_set_blade_target(dozer* d, float target) { d->blade_target = target; }
void dozer_set_blade_rate(dozer* d, float rate) { d->blade_rate = rate; }
void dozer_set_mode(dozer* d, int mode) { d->blade_mode = mode; }

dBodyID dozer_get_hull(const dozer* d) { return d ? d->bodies[dozer_wheel_count] : nullptr; }

void dozer_update_blade(dozer* d)
{
    const dReal* v = dBodyGetLinearVel(d->bodies[dozer_wheel_count]);
    const float speed = (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The blade follows its target no faster than the ground it travels over
    // allows: half the step's travel, scaled by the target's slope over the
    // blade's reach.
    const float limit = 0.5f * speed * (float)sim_dt * std::fabs(d->blade_target) / dozer_blade_reach;
    float h = d->blade_height + std::clamp(d->blade_target - d->blade_height, -limit, limit);
    if (d->blade_rate != 0) h += d->blade_rate * (float)sim_dt;
    if (!(h > -1)) h = -1;
    if (h > 1) h = 1;
    d->blade_height = h;
}

void dozer_step(dozer* d)
{
    terrain* t = terrain_current;
    if (!t->heights) return;
    for (int i = 0; i < dozer_wheel_count; i++) {
        const dReal* p = dBodyGetPosition(d->bodies[i]);
        const float centre[3] = {(float)p[0], (float)p[1], (float)p[2]};
        dVector3 axle;
        dBodyVectorToWorld(d->bodies[i], 1, 0, 0, axle);
        const float direction[3] = {(float)axle[0], (float)axle[1], (float)axle[2]};
        contact_sphere_terrain_dir(t, centre, dozer_wheel_radius, wheel_friction, wheel_side_friction, direction,
                                   d->bodies[i]);
    }

    // The blade: its centre, heading f (the hull's -z, flattened) and the
    // direction a along it.
    dBodyID hull = d->bodies[dozer_wheel_count];
    const dReal* p = dBodyGetPosition(hull);
    const dReal* m = dBodyGetRotation(hull);
    float fx = -(float)m[2], fz = -(float)m[10];
    const float fl = std::sqrt(fx * fx + fz * fz);
    if (!(fl > 1e-6f)) return;
    fx /= fl;
    fz /= fl;
    const float ax = -fz, az = fx;
    const float cx = (float)p[0] + dozer_blade_reach * fx, cz = (float)p[2] + dozer_blade_reach * fz;
    const float edge = (float)p[1] - dozer_blade_drop + d->blade_height;
    const float radius = t->tile_size;  // the blade's profile
    const float half_width = 0.5f * dozer_blade_width;
    const float forward[3] = {fx, 0, fz};
    if (!std::isfinite(cx) || !std::isfinite(cz) || !std::isfinite(edge)) return;

    // Samples that can lie within the profile of the segment.
    const float reach = half_width + radius + t->cell;
    const int last = t->samples - 1;
    auto index = [&](float world) { return (int)std::clamp(std::floor(world / t->cell), -1.0f, (float)t->samples); };
    const int i0 = std::max(index(cx - reach), 0), i1 = std::min(index(cx + reach) + 1, last);
    const int j0 = std::max(index(cz - reach), 0), j1 = std::min(index(cz + reach) + 1, last);

    touched heights, tiles;
    struct pending {
        int x, z;
        float h;
    };
    std::vector<pending> writes;
    for (int j = j0; j <= j1; j++) {
        for (int i = i0; i <= i1; i++) {
            const float qx = (float)i * t->cell - cx, qz = (float)j * t->cell - cz;
            const float s = std::clamp(qx * ax + qz * az, -half_width, half_width);
            const float ox = qx - s * ax, oz = qz - s * az;
            const float dist = std::sqrt(ox * ox + oz * oz);
            const float h = height(t, i, j);
            if (d->blade_mode == dozer_mode_fill) {
                if (dist <= blade_touch && h < edge) {
                    spill(t, i, j, forward, edge - h, &heights);
                    if (!t->edit_lock) paint(t, i, j, &tiles);
                }
            } else if (d->blade_mode == dozer_mode_smooth) {
                if (dist <= blade_touch) {
                    // Means of the heights as they were before this pass.
                    double sum = 0;
                    for (int dz = -smooth_side / 2; dz <= smooth_side / 2; dz++)
                        for (int dx = -smooth_side / 2; dx <= smooth_side / 2; dx++)
                            sum += height(t, std::clamp(i + dx, 0, last), std::clamp(j + dz, 0, last));
                    writes.push_back({i, j, (float)(sum / (smooth_side * smooth_side))});
                }
            } else if (dist <= radius) {
                const float profile = edge + radius - std::sqrt(radius * radius - dist * dist);
                if (h > profile && set_height(t, i, j, profile, &heights)) {
                    paint(t, i, j, &tiles);
                    if (d->blade_mode == dozer_mode_cut_spill) {
                        // Just outside the profile, ahead of the blade.
                        const float wx = cx + s * ax + (radius + t->cell) * fx;
                        const float wz = cz + s * az + (radius + t->cell) * fz;
                        spill(t, (int)std::lround(std::clamp(wx / t->cell, -1.0f, (float)t->samples)),
                              (int)std::lround(std::clamp(wz / t->cell, -1.0f, (float)t->samples)), forward,
                              h - profile, &heights);
                    }
                }
            }
        }
    }
    for (const pending& w : writes) set_height(t, w.x, w.z, w.h, &heights);
    finish(t, heights, tiles);
}

void dozer_spill_soil(terrain* t, int x, int z, const float direction[3], float amount)
{
    if (!t->heights) return;
    touched heights, tiles;
    spill(t, x, z, direction, amount, &heights);
    finish(t, heights, tiles);
}
