// Contact joints, tyre contacts against the terrain, and sphere and shape
// contacts against the terrain, each other and tyres.
#include "sim/contact.h"

#include <cassert>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "resources/mathlib.h"
#include "sim/geom.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "terrain/height.h"
#include "terrain/terrain.h"
#include "track/shape.h"

// ---- small vector helpers (single precision, as the model is evaluated) ----

static void set3(float out[3], float x, float y, float z)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
static void copy3(float out[3], const float v[3]) { set3(out, v[0], v[1], v[2]); }

static void body_point_velocity(dBodyID body, const float point[3], float out[3])
{
    dVector3 v;
    dBodyGetPointVel(body, point[0], point[1], point[2], v);
    to_float(out, v);
}

// ---- the terrain's triangles ----

// A grid index from a coordinate in cells, kept inside int range so that far
// points (or values that are not numbers) never overflow the conversion.
static int cell_floor(float g)
{
    if (!(g >= -1e9f)) return -1000000000;
    if (g > 1e9f) return 1000000000;
    return (int)std::floor(g);
}
static int cell_ceil(float g)
{
    if (!(g >= -1e9f)) return -1000000000;
    if (g > 1e9f) return 1000000000;
    return (int)std::ceil(g);
}

// Cells under the square of half side `reach` around (x, z): columns x0 up to
// but not including x1, rows z0 to z1. False when the terrain holds no grid or
// the centre is not a number.
struct cell_range {
    int x0, x1, z0, z1;
};
static bool cells_under(const terrain* t, float x, float z, float reach, cell_range* out)
{
    if (!t->heights || t->samples < 1 || !(t->cell > 0)) return false;
    if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(reach)) return false;
    out->x0 = cell_floor((x - reach) / t->cell);
    out->x1 = cell_ceil((x + reach) / t->cell);
    out->z0 = cell_floor((z - reach) / t->cell);
    out->z1 = cell_ceil((z + reach) / t->cell);
    return true;
}

// Height of sample (i, j) with both indices clamped into the grid: outside it
// the border heights continue flat.
static float sample_height(const terrain* t, int i, int j)
{
    const int last = t->samples - 1;
    i = i < 0 ? 0 : (i > last ? last : i);
    j = j < 0 ? 0 : (j > last ? last : j);
    return t->heights[i + j * t->samples];
}

// True when a body whose lowest point lies at height `lowest` clears every
// triangle of the cells: all their corners are lower, with room for the
// kernels' rounding at these coordinates, so no kernel would find a touch.
static bool clears_cells(const terrain* t, const cell_range& cells, float lowest, float x, float z)
{
    const float room = 1.0f / 64 + 1e-6f * (std::fabs(x) + std::fabs(z) + std::fabs(lowest));
    const float above = lowest - room;
    if (!(above > -INFINITY)) return false;  // also a height that is not a number
    for (int j = cells.z0; j <= cells.z1; j++)
        for (int i = cells.x0; i <= cells.x1; i++)
            if (!(sample_height(t, i, j) < above)) return false;
    return true;
}

static void corner(const terrain* t, int i, int j, float out[3])
{
    set3(out, (float)i * t->cell, sample_height(t, i, j), (float)j * t->cell);
}

// The two triangles of cell (x, z), split along the same alternating diagonal
// as the height query; the corner order makes both face normals point up.
static void cell_triangles(const terrain* t, int x, int z, float first[9], float second[9])
{
    const int d = ((x ^ z) & 1) == 0 ? 1 : 0;
    corner(t, x, z, first);
    corner(t, x, z + 1, first + 3);
    corner(t, x + 1, z + d, first + 6);
    corner(t, x + 1, z + 1, second);
    corner(t, x + 1, z, second + 3);
    corner(t, x, z + 1 - d, second + 6);
}

// A contact normal never points down: a downward normal becomes horizontal, or
// straight up when it is nearly vertical; then it is made unit length.
static void fix_normal(float n[3])
{
    if (n[1] < 0) {
        if (n[0] * n[0] + n[2] * n[2] >= 1.0f / 1024.0f) n[1] = 0;
        else set3(n, 0, 1, 0);
    }
    const float length = std::sqrt(dot3(n, n));
    if (!(length > 0) || !std::isfinite(length)) {
        set3(n, 0, 1, 0);
        return;
    }
    set3(n, n[0] / length, n[1] / length, n[2] / length);
}

// ---- tyres ----

struct torus {
    float c[3];  // centre
    float a[3];  // axle in world coordinates
    float R, r;
};

static void wheel_torus(const wheel_contact* wc, torus* out)
{
    to_float(out->c, dBodyGetPosition(wc->body));
    dVector3 axle_point;
    dBodyGetRelPointPos(wc->body, wc->axle[0], wc->axle[1], wc->axle[2], axle_point);
    float p[3];
    to_float(p, axle_point);
    set3(out->a, p[0] - out->c[0], p[1] - out->c[1], p[2] - out->c[2]);
    out->R = wc->major_radius;
    out->r = wc->minor_radius;
}

// Rolling-resistance coefficients (A at no squash, B at full) of tile type
// `type` at the speed w, interpolated linearly in the speed.
static void tile_rolling(const terrain* t, int type, float w, float* A, float* B)
{
    const float* speed = t->roll_speed[type];
    const float(*coef)[2] = t->roll_resist[type];
    int j = 0;
    while (j < terrain_max_points && !(speed[j] == 0 || speed[j] > w)) j++;
    if (j == 0) {
        *A = coef[0][0];
        *B = coef[0][1];
        return;
    }
    if (j == terrain_max_points || speed[j] == 0) {
        *A = coef[j - 1][0];
        *B = coef[j - 1][1];
        return;
    }
    float u = (w - speed[j - 1]) / (speed[j] - speed[j - 1]);
    u = u < 0 ? 0 : (u > 1 ? 1 : u);
    *A = coef[j - 1][0] + u * (coef[j][0] - coef[j - 1][0]);
    *B = coef[j - 1][1] + u * (coef[j][1] - coef[j - 1][1]);
}

// ---- spheres ----

// Writes each sphere of the instance into `out` (count of them) with its world
// centre: rotation (three rows) times the prototype's centre, plus position.
// False for a shape that is no instance.
static bool place_spheres(const shape* s, const float position[3], const float rotation[9], shape_sphere* out)
{
    assert(s->prototype && "contact routines take shape instances");
    if (!s->prototype) return false;
    const shape_sphere* from = s->prototype->spheres;
    for (int i = 0; i < s->count; i++) {
        const float p[3] = {from[i].x, from[i].y, from[i].z};
        out[i] = s->spheres[i];
        out[i].x = dot3(rotation, p) + position[0];
        out[i].y = dot3(rotation + 3, p) + position[1];
        out[i].z = dot3(rotation + 6, p) + position[2];
    }
    return true;
}

// Places the instance's own spheres.
static bool place_shape(shape* s, const float position[3], const float rotation[9])
{
    return place_spheres(s, position, rotation, s->spheres);
}

// The shape's spheres placed in one of this thread's two scratch lists.
static const shape_sphere* place_scratch(const shape* s, const float position[3], const float rotation[9], int which)
{
    static thread_local std::vector<shape_sphere> scratch[2];
    std::vector<shape_sphere>& out = scratch[which];
    if (out.size() < (size_t)s->count) out.resize((size_t)s->count);
    return place_spheres(s, position, rotation, out.data()) ? out.data() : nullptr;
}

// One sphere's joint against the terrain (attached to body, no second body).
static void sphere_terrain_joint(dBodyID body, const float point[3], const float normal[3], float depth, float mu,
                                 const float* fdir1, int use_mu2, float mu2)
{
    contact_spec spec{};
    copy3(spec.point, point);
    copy3(spec.normal, normal);
    spec.depth = depth;
    spec.kp = contact_sphere_spring;
    spec.kd = contact_sphere_damping;
    spec.mu = mu;
    spec.fdir1 = fdir1;
    spec.use_mu2 = use_mu2;
    spec.mu2 = mu2;
    contact_make(body, nullptr, &spec);
}

// ---- contact joints ----------------------------------------------------------

void contact_soft_params(float kp, float kd, float* erp, float* cfm)
{
    const float h = (float)sim_dt;
    const float denominator = h * kp + kd;
    *erp = h * kp / denominator;
    *cfm = 1.0f / denominator;
}

// The log taking this thread's contact joints, or null.
static thread_local contact_log* logging;

dJointID contact_make(dBodyID first, dBodyID second, const contact_spec* spec)
{
    // A value that is not a number would spread through the whole world.
    if (!finite3(spec->point) || !finite3(spec->normal) || !std::isfinite(spec->depth)) return nullptr;
    if (spec->fdir1 && !finite3(spec->fdir1)) return nullptr;

    dContact contact{};
    float erp, cfm;
    contact_soft_params(spec->kp, spec->kd, &erp, &cfm);
    contact.surface.mode = dContactSoftERP | dContactSoftCFM;
    if (!spec->soft_only) contact.surface.mode |= dContactApprox1;
    contact.surface.mu = spec->mu;
    contact.surface.soft_erp = erp;
    contact.surface.soft_cfm = cfm;
    if (spec->use_mu2) {
        contact.surface.mode |= dContactMu2;
        contact.surface.mu2 = spec->mu2;
    }
    for (int i = 0; i < 3; i++) {
        contact.geom.pos[i] = spec->point[i];
        contact.geom.normal[i] = spec->normal[i];
    }
    contact.geom.depth = spec->depth;
    if (spec->fdir1) {
        contact.surface.mode |= dContactFDir1;
        for (int i = 0; i < 3; i++) contact.fdir1[i] = spec->fdir1[i];
    }
    if (contact_log* log = logging) {
        log->joints.push_back({first, second, contact, spec->feedback});
        return nullptr;
    }
    dJointID joint = dJointCreateContact(ode_world, ode_contacts, &contact);
    dJointAttach(joint, first, second);
    if (spec->feedback) dJointSetFeedback(joint, spec->feedback);
    return joint;
}

void contact_log_start(contact_log* log) { logging = log; }

void contact_log_commit(contact_log* log)
{
    for (const contact_logged& c : log->joints) {
        dJointID joint = dJointCreateContact(ode_world, ode_contacts, &c.contact);
        dJointAttach(joint, c.first, c.second);
        if (c.feedback) dJointSetFeedback(joint, c.feedback);
    }
    log->joints.clear();
}

// ---- tyres on the terrain ------------------------------------------------------

void contact_tyre_spring(float depth, float minor_radius, float* kp, float* kd)
{
    float s = depth / minor_radius;
    if (!(s < 1)) s = 1;  // also a tyre without a section (0 / 0)
    const float s3 = s * s * s;
    *kp = 24000 * s3 + 1000;
    *kd = 2300 * s3 + 200;
}

float contact_tile_friction(const terrain* t, int type, float q)
{
    const float* speed = t->friction_speed[type];
    const float* coef = t->friction_coef[type];
    int i = 0;
    while (i < terrain_max_points && !(speed[i] == 0 || speed[i] * speed[i] > q)) i++;
    if (i == 0) return coef[0];
    if (i == terrain_max_points || speed[i] == 0) return coef[i - 1];
    const float low = speed[i - 1] * speed[i - 1];
    float u = (q - low) / (speed[i] * speed[i] - low);
    u = u < 0 ? 0 : (u > 1 ? 1 : u);
    return coef[i - 1] + u * (coef[i] - coef[i - 1]);
}

// The deepest touch of a kernel over both triangles of every cell of the range:
// 1 with its point, upward-fixed normal and depth, or 0 when nothing touches.
template <typename Kernel>
static int deepest_over_cells(const terrain* t, const cell_range& cells, float point[3], float normal[3], float* depth,
                       Kernel kernel)
{
    float best = 0, best_point[3] = {}, best_normal[3] = {};
    float triangles[2][9], p[3], n[3];
    for (int z = cells.z0; z < cells.z1; z++) {
        for (int x = cells.x0; x < cells.x1; x++) {
            cell_triangles(t, x, z, triangles[0], triangles[1]);
            for (const float* triangle : triangles) {
                const float d = kernel(p, n, triangle);
                if (d > best) {
                    best = d;
                    copy3(best_point, p);
                    copy3(best_normal, n);
                }
            }
        }
    }
    if (!(best > 0)) return 0;
    fix_normal(best_normal);
    copy3(point, best_point);
    copy3(normal, best_normal);
    *depth = best;
    return 1;
}

int contact_wheel_deepest(const terrain* t, const wheel_contact* wc, float point[3], float normal[3], float* depth)
{
    torus w;
    wheel_torus(wc, &w);
    cell_range cells;
    if (!cells_under(t, w.c[0], w.c[2], w.R + w.r, &cells)) return 0;
    // However the wheel is turned, no point of the tyre lies lower than this.
    if (clears_cells(t, cells, w.c[1] - (w.R + w.r), w.c[0], w.c[2])) return 0;
    return deepest_over_cells(t, cells, point, normal, depth, [&](float p[3], float n[3], const float* triangle) {
        return geom_torus_triangle(p, n, w.c, w.a, w.R, w.r, triangle);
    });
}

int contact_wheel_first_hit(const terrain* t, const wheel_contact* wc, float point[3], float normal[3], float* depth)
{
    torus w;
    wheel_torus(wc, &w);
    cell_range cells;
    if (!cells_under(t, w.c[0], w.c[2], w.R + w.r, &cells)) return 0;
    if (clears_cells(t, cells, w.c[1] - (w.R + w.r), w.c[0], w.c[2])) return 0;
    const int rows = cells.z1 - cells.z0;
    const int columns = cells.x1 - cells.x0;
    float triangles[2][9], p[3], n[3];
    for (int kz = 0; kz < rows; kz++) {
        const int z = cells.z0 + contact_search_index(kz, rows);
        for (int kx = 0; kx < columns; kx++) {
            const int x = cells.x0 + contact_search_index(kx, columns);
            cell_triangles(t, x, z, triangles[0], triangles[1]);
            for (const float* triangle : triangles) {
                const float d = geom_torus_triangle_face(p, n, w.c, w.a, w.R, w.r, triangle);
                if (d > 0) {
                    fix_normal(n);
                    copy3(point, p);
                    copy3(normal, n);
                    *depth = d;
                    return 1;
                }
            }
        }
    }
    return 0;
}

int contact_wheel_terrain(const terrain* t, wheel_contact* wc, float grip)
{
    contact_report& report = wc->contact;
    float point[3], normal[3], depth;
    if (!contact_wheel_deepest(t, wc, point, normal, &depth)) {
        report.depth = 0;
        return 0;
    }
    dBodyID body = wc->body;
    float v[3];
    body_point_velocity(body, point, v);
    copy3(report.velocity, v);
    copy3(report.point, point);
    copy3(report.normal, normal);
    report.depth = depth;

    const int type = terrain_tile_type_at(t, point[0], point[2]);
    contact_spec spec{};
    copy3(spec.point, point);
    copy3(spec.normal, normal);
    spec.depth = depth;
    spec.mu = contact_tile_friction(t, type, dot3(v, v)) * grip;
    contact_tyre_spring(depth, wc->minor_radius, &spec.kp, &spec.kd);

    // The first friction direction lies across the slip (the engine's second
    // one along it); without slip it lies along the ground across the axle.
    float f[3];
    cross3(f, normal, v);
    if (dot3(f, f) < 1.0f / 1024.0f) {
        dVector3 axle;
        dBodyVectorToWorld(body, wc->axle[0], wc->axle[1], wc->axle[2], axle);
        float a[3];
        to_float(a, axle);
        cross3(f, normal, a);
    }
    const float ff = dot3(f, f);
    float fdir1[3];
    if (ff > 0) {
        const float length = std::sqrt(ff);
        set3(fdir1, f[0] / length, f[1] / length, f[2] / length);
        spec.fdir1 = fdir1;
    }
    spec.feedback = &report.feedback;
    contact_make(body, nullptr, &spec);

    // Rolling drag at the wheel centre, fading out linearly below 1 ft/s.
    float u[3];
    to_float(u, dBodyGetLinearVel(body));
    const float un = dot3(u, normal);
    const float ut[3] = {u[0] - un * normal[0], u[1] - un * normal[1], u[2] - un * normal[2]};
    const float w = std::sqrt(dot3(ut, ut));
    float A, B;
    tile_rolling(t, type, w, &A, &B);
    float s = depth / wc->minor_radius;
    if (!(s < 1)) s = 1;
    const float F = A + (B - A) * s;
    const float scale = w > 1 ? F / w : F;
    if (std::isfinite(scale) && finite3(ut)) dBodyAddForce(body, -scale * ut[0], -scale * ut[1], -scale * ut[2]);
    return 1;
}

// ---- spheres and shapes ----------------------------------------------------------

int contact_sphere_deepest(const terrain* t, const float centre[3], float radius, float point[3], float normal[3],
                           float* depth)
{
    cell_range cells;
    if (!cells_under(t, centre[0], centre[2], radius, &cells)) return 0;
    if (clears_cells(t, cells, centre[1] - radius, centre[0], centre[2])) return 0;
    return deepest_over_cells(t, cells, point, normal, depth, [&](float p[3], float n[3], const float* triangle) {
        return geom_sphere_triangle(p, n, centre, radius, triangle);
    });
}

int contact_sphere_terrain(const terrain* t, const float centre[3], float radius, float friction, dBodyID body)
{
    float point[3], normal[3], depth;
    if (!contact_sphere_deepest(t, centre, radius, point, normal, &depth)) return 0;
    if (body) sphere_terrain_joint(body, point, normal, depth, friction, nullptr, 0, 0);
    return 1;
}

int contact_sphere_terrain_dir(const terrain* t, const float centre[3], float radius, float friction, float friction2,
                               const float direction[3], dBodyID body)
{
    float point[3], normal[3], depth;
    if (!contact_sphere_deepest(t, centre, radius, point, normal, &depth)) return 0;
    if (!body) return 1;
    float f[3];
    cross3(f, normal, direction);
    const float ff = dot3(f, f);
    if (ff > 0) {
        const float length = std::sqrt(ff);
        const float fdir1[3] = {f[0] / length, f[1] / length, f[2] / length};
        sphere_terrain_joint(body, point, normal, depth, friction, fdir1, 1, friction2);
    } else {
        sphere_terrain_joint(body, point, normal, depth, friction, nullptr, 0, 0);
    }
    return 1;
}

// Whether spheres a and b touch as contact_sphere_pair counts it; with both
// bodies null nothing more is worked out, else the offset d from a to b, its
// length and the unit normal along it.
static bool spheres_touch(const shape_sphere* a, dBodyID body_a, const shape_sphere* b, dBodyID body_b, float d[3],
                          float* dist, float n[3])
{
    set3(d, b->x - a->x, b->y - a->y, b->z - a->z);
    const float reach = a->radius + b->radius;
    const float dd = dot3(d, d);
    if (!(dd < reach * reach)) return false;
    if (!body_a && !body_b) return true;

    // Equal centres (or a distance too small to square) give no direction to
    // push along: no contact rather than a normal that is not a number.
    *dist = std::sqrt(dd);
    if (!(*dist > 0)) return false;
    set3(n, d[0] / *dist, d[1] / *dist, d[2] / *dist);
    return finite3(n);
}

int contact_sphere_pair(const shape_sphere* a, dBodyID body_a, const shape_sphere* b, dBodyID body_b, int mode,
                        contact_report* report)
{
    float d[3], dist, n[3];
    if (!spheres_touch(a, body_a, b, body_b, d, &dist, n)) return 0;
    if (!body_a && !body_b) return 1;
    const float reach = a->radius + b->radius;
    const float depth = reach - dist;
    const float along = (a->radius - depth / 2) / dist;
    const float point[3] = {a->x + d[0] * along, a->y + d[1] * along, a->z + d[2] * along};

    if (report) {
        copy3(report->point, point);
        if (body_a) body_point_velocity(body_a, point, report->velocity);
        else set3(report->velocity, 0, 0, 0);
        copy3(report->normal, n);
        report->depth = depth;
        dJointFeedback& fb = report->feedback;
        for (dReal* v : {fb.f1, fb.t1, fb.f2, fb.t2}) v[0] = v[1] = v[2] = 0;
    }
    if (mode == contact_mode_test) return 1;

    const float kp = a->spring < b->spring ? a->spring : b->spring;
    const float kd = a->damping < b->damping ? a->damping : b->damping;
    const float mu = a->friction < b->friction ? a->friction : b->friction;
    if (mode == contact_mode_joint) {
        contact_spec spec{};
        copy3(spec.point, point);
        copy3(spec.normal, n);
        spec.depth = depth;
        spec.kp = kp;
        spec.kd = kd;
        spec.mu = mu;
        contact_make(body_b, body_a, &spec);
        return 1;
    }

    float va[3] = {0, 0, 0}, vb[3] = {0, 0, 0};
    if (body_a) body_point_velocity(body_a, point, va);
    if (body_b) body_point_velocity(body_b, point, vb);
    float F = (dot3(va, n) - dot3(vb, n)) * kd + depth * kp;
    if (F > contact_penalty_limit) F = contact_penalty_limit;
    if (F < -contact_penalty_limit) F = -contact_penalty_limit;
    if (!std::isfinite(F)) return 1;
    if (body_b && dBodyIsEnabled(body_b))
        dBodyAddForceAtPos(body_b, F * n[0], F * n[1], F * n[2], point[0], point[1], point[2]);
    if (body_a && dBodyIsEnabled(body_a))
        dBodyAddForceAtPos(body_a, -F * n[0], -F * n[1], -F * n[2], point[0], point[1], point[2]);
    return 1;
}

int contact_shape_shape(shape* a, dBodyID body_a, const float position_a[3], const float rotation_a[9], shape* b,
                        dBodyID body_b, const float position_b[3], const float rotation_b[9], int mode)
{
    const float d[3] = {position_b[0] - position_a[0], position_b[1] - position_a[1], position_b[2] - position_a[2]};
    const float reach = a->radius + b->radius;
    if (!(dot3(d, d) < reach * reach)) return 0;
    if (!place_shape(a, position_a, rotation_a) || !place_shape(b, position_b, rotation_b)) return 0;
    int hit = 0;
    for (int i = 0; i < a->count; i++)
        for (int j = 0; j < b->count; j++)
            hit |= contact_sphere_pair(&a->spheres[i], body_a, &b->spheres[j], body_b, mode, nullptr);
    return hit;
}

// The wheel's tyre torus, false when the shape's bounding sphere at position
// cannot reach it.
static bool tyre_within_reach(const shape* s, const float position[3], const wheel_contact* wc, torus* w)
{
    wheel_torus(wc, w);
    const float d[3] = {w->c[0] - position[0], w->c[1] - position[1], w->c[2] - position[2]};
    const float reach = w->r + w->R + s->radius;
    return dot3(d, d) < reach * reach;
}

// Near an obstacle sphere the tyre is a sphere of its section's radius on the
// tyre's centre circle, as stiff as the tyre at full compression.
static shape_sphere tyre_near(const torus& w, const shape_sphere& sphere)
{
    shape_sphere tyre{};
    tyre.radius = w.r;
    tyre.friction = 1;
    tyre.spring = contact_tyre_spring_max;
    tyre.damping = contact_tyre_damping_max;
    const float centre[3] = {sphere.x, sphere.y, sphere.z};
    float nearest[3];
    geom_circle_nearest(nearest, w.c, w.a, w.R, centre);
    tyre.x = nearest[0];
    tyre.y = nearest[1];
    tyre.z = nearest[2];
    return tyre;
}

int contact_shape_wheel(shape* s, dBodyID body, const float position[3], const float rotation[9], wheel_contact* wc,
                        int mode)
{
    torus w;
    if (!tyre_within_reach(s, position, wc, &w)) return 0;
    if (!place_shape(s, position, rotation)) return 0;

    int hit = 0;
    contact_report kept{};
    for (int i = 0; i < s->count; i++) {
        const shape_sphere& sphere = s->spheres[i];
        const shape_sphere tyre = tyre_near(w, sphere);
        contact_report local{};
        const int touched = contact_sphere_pair(&tyre, wc->body, &sphere, body, mode, &local);
        hit |= touched;
        if (touched && local.depth > kept.depth) kept = local;
    }
    if (kept.depth > 0 && wc->contact.depth == 0) wc->contact = kept;
    return hit;
}

int contact_shape_terrain(shape* s, dBodyID body, const float position[3], const float rotation[9], const terrain* t)
{
    // Every sphere lies inside the shape's radius around its body: when that
    // ball clears the ground under it, so does each sphere.
    cell_range cells;
    if (cells_under(t, position[0], position[2], s->radius, &cells) &&
        clears_cells(t, cells, position[1] - s->radius, position[0], position[2]))
        return 0;
    if (!place_shape(s, position, rotation)) return 0;
    int hit = 0;
    for (int i = 0; i < s->count; i++) {
        const shape_sphere& sphere = s->spheres[i];
        const float centre[3] = {sphere.x, sphere.y, sphere.z};
        hit |= contact_sphere_terrain(t, centre, sphere.radius, sphere.friction, body);
    }
    return hit;
}

int contact_shape_shape_touch(const shape* a, dBodyID body_a, const float position_a[3], const float rotation_a[9],
                              const shape* b, dBodyID body_b, const float position_b[3], const float rotation_b[9])
{
    const float d[3] = {position_b[0] - position_a[0], position_b[1] - position_a[1], position_b[2] - position_a[2]};
    const float reach = a->radius + b->radius;
    if (!(dot3(d, d) < reach * reach)) return 0;
    const shape_sphere* pa = place_scratch(a, position_a, rotation_a, 0);
    const shape_sphere* pb = place_scratch(b, position_b, rotation_b, 1);
    if (!pa || !pb) return 0;
    float offset[3], dist, n[3];
    for (int i = 0; i < a->count; i++)
        for (int j = 0; j < b->count; j++)
            if (spheres_touch(&pa[i], body_a, &pb[j], body_b, offset, &dist, n)) return 1;
    return 0;
}

int contact_shape_wheel_touch(const shape* s, dBodyID body, const float position[3], const float rotation[9],
                              const wheel_contact* wc)
{
    torus w;
    if (!tyre_within_reach(s, position, wc, &w)) return 0;
    const shape_sphere* placed = place_scratch(s, position, rotation, 0);
    if (!placed) return 0;
    float offset[3], dist, n[3];
    for (int i = 0; i < s->count; i++) {
        const shape_sphere tyre = tyre_near(w, placed[i]);
        if (spheres_touch(&tyre, wc->body, &placed[i], body, offset, &dist, n)) return 1;
    }
    return 0;
}
