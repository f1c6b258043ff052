// Sphere and torus penetration kernels against single terrain triangles.
#include "sim/geom.h"

#include <cmath>

struct vec {
    float x, y, z;
};

static vec load(const float* p) { return {p[0], p[1], p[2]}; }
static void store(float* out, vec v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
static vec operator+(vec a, vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
static vec operator-(vec a, vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static vec operator-(vec a) { return {-a.x, -a.y, -a.z}; }
static vec operator*(vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
static float dot(vec a, vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static vec cross(vec a, vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
static float length(vec a) { return std::sqrt(dot(a, a)); }
static bool finite(vec a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

constexpr float two_pow_m20 = 1.0f / 1048576.0f;      // 2^-20
constexpr float edge_reach_margin = 1.0f / 64;        // feet
constexpr float two_pow_m30 = 1.0f / 1073741824.0f;   // 2^-30
static const vec world_up = {0, 1, 0};

struct triangle_t {
    vec t[3];
    vec e[3];  // e_i = T_(i+1) - T_i
    vec n;     // face normal, not normalised
};

static triangle_t make_triangle(const float* corners)
{
    triangle_t tri;
    for (int i = 0; i < 3; i++) tri.t[i] = load(corners + 3 * i);
    for (int i = 0; i < 3; i++) tri.e[i] = tri.t[(i + 1) % 3] - tri.t[i];
    tri.n = cross(tri.e[0], tri.t[2] - tri.t[0]);
    return tri;
}

// A triangle without area (or not finite) has no face to touch.
static bool degenerate(const triangle_t& tri)
{
    const float nn = dot(tri.n, tri.n);
    return !(nn > 0) || !std::isfinite(nn);
}

// (x - T_i) . (e_i x along) > 0: x lies outside edge line i (along = n for the
// edge lines in the plane, world up for the vertical prism).
static bool outside_edge(const triangle_t& tri, int i, vec x, vec along)
{
    return dot(x - tri.t[i], cross(tri.e[i], along)) > 0;
}

static bool inside_edges(const triangle_t& tri, vec x, vec along)
{
    for (int i = 0; i < 3; i++)
        if (outside_edge(tri, i, x, along)) return false;
    return true;
}

static vec circle_nearest(vec c, vec a, float R, vec p)
{
    const float aa = dot(a, a);
    vec w = p - c;
    vec v = w - a * (dot(w, a) / aa);
    const float limit = R * 1e-6f;
    // On or next to the axis every circle point is as near; take the first
    // probe direction that is not along the axis.
    for (int k = 1; dot(v, v) < limit && k < 8; k++) {
        vec probe = {(k & 1) ? R : 0.0f, (k & 2) ? R : 0.0f, (k & 4) ? R : 0.0f};
        v = probe - a * (dot(probe, a) / aa);
    }
    const float lv = length(v);
    if (!(lv > 0)) return c;
    return c + v * (R / lv);
}

static bool line_plane(vec* out, vec p0, vec d, vec q, vec m)
{
    const float dm = dot(d, m);
    if (dm == 0) {
        *out = p0;
        return false;
    }
    *out = p0 + d * (dot(q - p0, m) / dm);
    return true;
}

struct contact_result {
    float depth;
    vec point;
    vec normal;
};

// Writes a result only when it is made of numbers; anything else is no contact.
static float deliver(const contact_result& result, float* point, float* normal)
{
    if (!std::isfinite(result.depth) || !finite(result.point) || !finite(result.normal)) return 0;
    store(point, result.point);
    store(normal, result.normal);
    return result.depth;
}

// The quartic whose roots are the stationary distances between the edge line
// p + t e and the centre circle, and its derivative.
struct edge_quartic {
    float E, B, A, C, W, kappa, R2;
    void eval(float t, float* F, float* dF) const
    {
        const float l_slope = E - kappa * A * A;
        const float L = l_slope * t - (B - kappa * A * C);
        const float M = E * t - B;
        const float at_c = A * t - C;
        const float Q = E * t * t - 2 * B * t + W - kappa * at_c * at_c;
        const float dQ = 2 * E * t - 2 * B - 2 * kappa * A * at_c;
        *F = R2 * L * L - M * M * Q;
        *dF = 2 * R2 * L * l_slope - (2 * M * E * Q + M * M * dQ);
    }
};

static float newton(const edge_quartic& q, float t)
{
    float F, dF;
    q.eval(t, &F, &dF);
    for (int steps = 0; steps < 4; steps++) {
        if (std::fabs(dF) < two_pow_m30) break;
        const float next = t - F / dF;
        float F_next, dF_next;
        q.eval(next, &F_next, &dF_next);
        if (std::fabs(F_next) > std::fabs(F)) break;
        t = next;
        F = F_next;
        dF = dF_next;
    }
    return t;
}

static float clamp01(float t)
{
    if (!(t >= 0)) return 0;  // also a value that is not a number
    return t > 1 ? 1 : t;
}

// Distance from the centre circle to the edges and corners; fills point and
// normal of the nearest feature. Returns a negative depth-free distance. An
// edge whose segment passes farther than R + reach from the circle's centre
// lies farther than reach from the circle itself: it is not solved for, and
// counts as infinitely far.
static float torus_edges(contact_result* result, vec c, vec a, float R, float r, const triangle_t& tri, vec n,
                         float reach = INFINITY)
{
    const float kappa = 1.0f / dot(a, a);
    float best = INFINITY;
    int winner = -1;
    vec edge_point[3] = {};
    float distance[6];

    for (int i = 0; i < 3; i++) {
        const vec p = tri.t[i];
        const vec e = tri.e[i];
        const vec w = c - p;
        edge_quartic q;
        q.E = dot(e, e);
        q.B = dot(e, w);
        q.A = dot(e, a);
        q.C = dot(w, a);
        q.W = dot(w, w);
        q.kappa = kappa;
        q.R2 = R * R;
        distance[i] = INFINITY;
        if (!(q.E > 0)) continue;  // an edge of no length has no line
        if (reach < INFINITY) {
            const vec nearest = p + e * clamp01(q.B / q.E);
            const vec off = c - nearest;
            const float far = R + reach;
            if (dot(off, off) > far * far) continue;
        }

        const vec s = cross(cross(e, a), a);
        float delta;
        const float ss = dot(s, s);
        if (ss < R * 1e-6f) delta = 0.001f * R;
        else delta = std::fabs(dot(s * (R / std::sqrt(ss)), e)) / q.E;
        const float centre_t = q.B / q.E;
        const float t_minus = clamp01(newton(q, centre_t - delta));
        const float t_plus = clamp01(newton(q, centre_t + delta));

        const vec P_minus = p + e * t_minus;
        const vec P_plus = p + e * t_plus;
        const float d_minus = length(P_minus - circle_nearest(c, a, R, P_minus));
        const float d_plus = length(P_plus - circle_nearest(c, a, R, P_plus));
        if (d_plus < d_minus) {
            edge_point[i] = P_plus;
            distance[i] = d_plus;
        } else {
            edge_point[i] = P_minus;
            distance[i] = d_minus;
        }
    }
    for (int j = 0; j < 3; j++) {
        vec u = tri.t[j] - c;
        u = u - a * (dot(u, a) * kappa);
        const float uu = dot(u, u);
        if (uu > R * R) u = u * (R / std::sqrt(uu));
        distance[3 + j] = length(c + u - tri.t[j]);
    }
    for (int k = 0; k < 6; k++) {
        if (distance[k] < best) {
            best = distance[k];
            winner = k;
        }
    }
    if (winner < 0) {
        result->depth = NAN;
        return NAN;
    }
    if (winner < 3) {
        const vec P = edge_point[winner];
        const vec Q = circle_nearest(c, a, R, P);
        if (best > two_pow_m20) {
            result->normal = Q - P;
            result->point = P;
        } else {
            // The edge touches the centre circle: push out square to the edge
            // and the circle's tangent.
            vec tangent = cross(Q - c, a);
            if (dot(tangent, n) < 0) tangent = -tangent;
            vec normal = cross(tri.e[winner], tangent);
            if (dot(normal, normal) < two_pow_m20) normal = n;
            normal = normal * (1.0f / length(normal));
            result->normal = normal;
            result->point = Q - normal * r;
        }
    } else {
        const vec corner = tri.t[winner - 3];
        result->point = corner;
        result->normal = dot(corner - c, a) > 0 ? -a : a;
    }
    return best;
}

// The torus kernels; with_edges = 0 gives the face-only variant.
static float torus_triangle(float* point, float* normal, const float* c_in, const float* a_in, float R, float r,
                            const float* corners, bool with_edges)
{
    const triangle_t tri = make_triangle(corners);
    const vec c = load(c_in);
    const vec a = load(a_in);
    if (degenerate(tri) || !(dot(a, a) > 0)) return 0;
    const vec n = tri.n;
    const float nn = dot(n, n);
    const vec n_hat = n * (1.0f / std::sqrt(nn));

    vec d = cross(cross(n, a), a);
    if (dot(d, n) > 0) d = -d;
    const float dl = length(d);
    // An axle along the face normal (a wheel lying flat) has no lowest point.
    if (!(dl > 0)) return 0;
    const vec d_hat = d * (1.0f / dl);
    const vec p_low = c + d_hat * R;
    const vec p_high = c - d_hat * R;

    contact_result result;
    bool edge_solver = false;
    if (dot(p_low - tri.t[0], n) > 0) {
        if (inside_edges(tri, p_low, n)) {
            const vec f = p_low - n * (dot(p_low - tri.t[0], n) / nn);
            result.normal = n_hat;
            result.point = circle_nearest(c, a, R, f) - n_hat * r;
            result.depth = r - length(p_low - f);
            return deliver(result, point, normal);
        }
        edge_solver = true;
    } else if (dot(p_high - tri.t[0], n) > 0) {
        vec q;
        line_plane(&q, c, d_hat, tri.t[0], n);
        if (inside_edges(tri, q, n)) {
            float p_low_a[3], n_a[3], t0_a[3];
            store(p_low_a, p_low);
            store(n_a, n);
            store(t0_a, tri.t[0]);
            result.normal = n_hat;
            result.depth = r + geom_axis_projection(t0_a, n_a, p_low_a);
            result.point = circle_nearest(c, a, R, p_low) - n_hat * r;
            return deliver(result, point, normal);
        }
        // An edge through the wheel's hole.
        bool side[3];
        for (int j = 0; j < 3; j++) side[j] = dot(tri.t[j] - c, a) <= 0;
        for (int i = 0; i < 3; i++) {
            if (!outside_edge(tri, i, q, n) || side[i] == side[(i + 1) % 3]) continue;
            vec k;
            line_plane(&k, tri.t[i], tri.e[i], c, a);
            if (dot(k - c, k - c) < R * R) {
                vec tangent = cross(k - c, a);
                if (dot(tangent, n) < 0) tangent = -tangent;
                const vec push = cross(tri.e[i], tangent);
                result.normal = push * (1.0f / length(push));
                result.point = circle_nearest(c, a, R, k) - result.normal * r;
                result.depth = r - two_pow_m20;
                return deliver(result, point, normal);
            }
        }
        edge_solver = true;
    } else {
        if (inside_edges(tri, c, world_up)) {
            result.point = p_low;
            result.normal = world_up;
            result.depth = 2 * R;
            return deliver(result, point, normal);
        }
        edge_solver = true;
    }
    if (!edge_solver || !with_edges) return 0;
    // Only a feature nearer than r can touch; the margin covers the rounding
    // of the solver's distances.
    const float distance = torus_edges(&result, c, a, R, r, tri, n, r + edge_reach_margin);
    result.depth = r - distance;
    return deliver(result, point, normal);
}

void geom_circle_nearest(float out[3], const float c[3], const float a[3], float R, const float p[3])
{
    store(out, circle_nearest(load(c), load(a), R, load(p)));
}

float geom_axis_projection(const float q[3], const float a[3], const float p[3])
{
    const vec axis = load(a);
    return std::fabs(dot(load(p) - load(q), axis)) / length(axis);
}

int geom_line_plane(float out[3], const float p0[3], const float d[3], const float q[3], const float m[3])
{
    vec crossing;
    const int hit = line_plane(&crossing, load(p0), load(d), load(q), load(m)) ? 1 : 0;
    store(out, crossing);
    return hit;
}

void geom_torus_point(float point[3], const float u[3], const float c[3], const float a[3], float R, float r)
{
    store(point, circle_nearest(load(c), load(a), R, load(point)) - load(u) * r);
}

float geom_sphere_triangle(float point[3], float normal[3], const float s_in[3], float rho, const float corners[9])
{
    const triangle_t tri = make_triangle(corners);
    if (degenerate(tri)) return 0;
    const vec s = load(s_in);
    contact_result result;

    if (!inside_edges(tri, s, tri.n)) {
        // The first edge whose segment the centre projects onto, else the
        // nearest corner.
        for (int j = 0; j < 3; j++) {
            const vec e = tri.e[j];
            const float t = dot(s - tri.t[j], e) / dot(e, e);
            if (t >= 0 && t <= 1) {
                const vec g = (s - tri.t[j]) - e * t;
                const float lg = length(g);
                // A centre on the edge itself gives no direction.
                if (!(lg > 0)) return 0;
                result.normal = g * (1.0f / lg);
                result.point = s - result.normal * rho;
                result.depth = rho - lg;
                return deliver(result, point, normal);
            }
        }
        int nearest = 0;
        float nearest_d2 = dot(s - tri.t[0], s - tri.t[0]);
        for (int k = 1; k < 3; k++) {
            const float d2 = dot(s - tri.t[k], s - tri.t[k]);
            if (d2 < nearest_d2) {
                nearest_d2 = d2;
                nearest = k;
            }
        }
        const float lk = std::sqrt(nearest_d2);
        // A centre on the corner gives no direction.
        if (!(lk > 0)) return 0;
        result.normal = (s - tri.t[nearest]) * (1.0f / lk);
        result.point = s - result.normal * rho;
        result.depth = rho - lk;
        return deliver(result, point, normal);
    }

    const vec n_hat = tri.n * (1.0f / length(tri.n));
    result.depth = rho - dot(n_hat, s - tri.t[0]);
    result.normal = n_hat;
    result.point = s - n_hat * rho;
    // Deep below the face only a centre inside the vertical prism counts.
    if (result.depth > 2 * rho && !inside_edges(tri, s, world_up)) return 0;
    return deliver(result, point, normal);
}

float geom_torus_triangle(float point[3], float normal[3], const float c[3], const float a[3], float R, float r,
                          const float triangle[9])
{
    return torus_triangle(point, normal, c, a, R, r, triangle, true);
}

float geom_torus_triangle_face(float point[3], float normal[3], const float c[3], const float a[3], float R, float r,
                               const float triangle[9])
{
    return torus_triangle(point, normal, c, a, R, r, triangle, false);
}

float geom_torus_edges(float point[3], float normal[3], const float c[3], const float a[3], float R, float r,
                       const float triangle[9], const float n[3])
{
    const triangle_t tri = make_triangle(triangle);
    const vec axis = load(a);
    if (!(dot(axis, axis) > 0)) return INFINITY;
    contact_result result;
    const float distance = torus_edges(&result, load(c), axis, R, r, tri, load(n));
    result.depth = distance;
    if (!std::isfinite(distance) || !finite(result.point) || !finite(result.normal)) return INFINITY;
    store(point, result.point);
    store(normal, result.normal);
    return distance;
}
