// Geometry kernels against an independent numeric check (the exact distance
// from sampled points of the sphere centre or the torus's centre circle to the
// triangle), the cases where the kernels keep their own fixed values, and the
// degenerate poses.
#include <gtest/gtest.h>

#include <cmath>

#include "resources/mathlib.h"
#include "sim/geom.h"

namespace {

struct v3 {
    double x, y, z;
};
v3 operator+(v3 a, v3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
v3 operator-(v3 a, v3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
v3 operator*(v3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(v3 a, v3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
v3 cross(v3 a, v3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double len(v3 a) { return std::sqrt(dot(a, a)); }
v3 unit(v3 a) { return a * (1 / len(a)); }
v3 from(const float* f) { return {f[0], f[1], f[2]}; }

// The point of triangle abc nearest to p (regions of the corners, edges, face).
v3 closest_on_triangle(v3 p, v3 a, v3 b, v3 c)
{
    const v3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const v3 bp = p - b;
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const v3 cp = p - c;
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const double denom = 1 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

struct tri {
    float t[9];
    v3 corner(int i) const { return from(t + 3 * i); }
    v3 nearest(v3 p) const { return closest_on_triangle(p, corner(0), corner(1), corner(2)); }
    v3 normal() const { return unit(cross(corner(1) - corner(0), corner(2) - corner(0))); }
};

// A flat, upward-facing triangle around the origin and a tilted one.
const tri flat = {{-3, 0, -3, -3, 0, 5, 5, 0, -3}};
const tri tilted = {{-3, -1.2f, -3, -3, 0.4f, 5, 5, 1.0f, -3}};

// The centre circle's point at angle th.
v3 circle_point(v3 c, v3 a, double R, double th)
{
    v3 u = std::fabs(a.x) < 0.9 ? v3{1, 0, 0} : v3{0, 1, 0};
    u = unit(u - a * dot(u, a));
    const v3 w = cross(a, u);
    return c + (u * std::cos(th) + w * std::sin(th)) * R;
}

struct nearest_pair {
    double distance;
    v3 on_circle, on_triangle;
};

// Distance from the centre circle to the triangle: 20000 sampled circle points,
// then a fine search around the best.
nearest_pair circle_to_triangle(v3 c, v3 a, double R, const tri& t)
{
    a = unit(a);
    nearest_pair best{1e30, {}, {}};
    double best_th = 0;
    auto consider = [&](double th) {
        const v3 p = circle_point(c, a, R, th);
        const v3 q = t.nearest(p);
        const double d = len(p - q);
        if (d < best.distance) {
            best = {d, p, q};
            best_th = th;
        }
    };
    const int steps = 20000;
    for (int k = 0; k < steps; k++) consider(2 * pi_d * k / steps);
    double span = 2 * pi_d / steps;
    for (int round = 0; round < 30; round++) {
        const double centre = best_th;
        for (int k = -10; k <= 10; k++) consider(centre + span * k / 10);
        span /= 5;
    }
    return best;
}

float sphere(const float s[3], float rho, const tri& t, float point[3], float normal[3])
{
    return geom_sphere_triangle(point, normal, s, rho, t.t);
}

bool all_finite(const float* v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

}  // namespace

TEST(Geom, SphereAgainstExactDistance)
{
    // Poses where the kernel measures the true distance: above the face, beside
    // one edge, and nearest a corner, on the flat and on the tilted triangle.
    struct {
        const tri* t;
        float s[3];
        float rho;
    } cases[] = {
        {&flat, {0, 0.75f, 0}, 1},        // over the face: depth 0.25
        {&flat, {0, 1.75f, 0}, 1},        // too high: depth -0.75
        {&flat, {-3.6f, 0.3f, 1}, 1},     // beside the edge x = -3
        {&flat, {4.7f, 0.2f, -3.5f}, 1},  // beside the edge z = -3
        {&flat, {-2.5f, 0.1f, 5.4f}, 1},  // beside the long edge
        {&flat, {-3.5f, 0.4f, 5.6f}, 1},  // nearest the corner (-3, 5)
        {&flat, {5.4f, -0.3f, -3.5f}, 1}, // nearest the corner (5, -3), below the plane
        {&tilted, {0, 1.0f, 0}, 1.2f},
        {&tilted, {-3.5f, 0, 0}, 1},
        {&tilted, {5.3f, 1.0f, -3.6f}, 1},
    };
    for (const auto& c : cases) {
        float point[3], normal[3];
        const float depth = sphere(c.s, c.rho, *c.t, point, normal);
        const v3 s = from(c.s);
        const v3 q = c.t->nearest(s);
        const double want = c.rho - len(s - q);
        EXPECT_NEAR(depth, want, 1e-5) << c.s[0] << " " << c.s[1] << " " << c.s[2];
        // Normal from the nearest feature toward the centre; point on the sphere.
        const v3 dir = unit(s - q);
        EXPECT_NEAR(dot(from(normal), dir), 1, 1e-5);
        EXPECT_NEAR(len(from(point) - (s - dir * c.rho)), 0, 1e-5);
    }
    // The face case of the flat triangle exactly as stated.
    float point[3], normal[3];
    const float s[3] = {0, 0.75f, 0};
    EXPECT_FLOAT_EQ(sphere(s, 1, flat, point, normal), 0.25f);
    EXPECT_EQ(normal[1], 1.0f);
    EXPECT_FLOAT_EQ(point[1], -0.25f);
}

TEST(Geom, SphereFixedRules)
{
    float point[3] = {9, 9, 9}, normal[3] = {9, 9, 9};
    // 3 rho below the face inside the footprint: the face contact with depth 4 rho.
    const float below[3] = {0, -1.5f, 0};
    EXPECT_FLOAT_EQ(sphere(below, 0.5f, flat, point, normal), 2.0f);
    EXPECT_EQ(normal[1], 1.0f);
    // The same depth below the tilted triangle but outside its vertical prism:
    // inside the edge lines, yet no contact and nothing written.
    const v3 n = tilted.normal();
    const v3 on_face = tilted.corner(0) * 0.05 + tilted.corner(1) * 0.05 + tilted.corner(2) * 0.9;
    const v3 deep = on_face - n * 1.5;
    const float deep_f[3] = {(float)deep.x, (float)deep.y, (float)deep.z};
    float untouched[3] = {7, 7, 7};
    EXPECT_EQ(geom_sphere_triangle(untouched, normal, deep_f, 0.5f, tilted.t), 0.0f);
    EXPECT_EQ(untouched[0], 7.0f);
    // The first edge whose segment the centre projects onto wins, even when
    // another edge is nearer: here edge 0 (x = 0) over the long edge.
    const tri right = {{0, 0, 0, 0, 0, 4, 4, 0, 0}};
    const float s[3] = {3.5f, 0.1f, 1};
    const float depth = sphere(s, 1, right, point, normal);
    EXPECT_NEAR(depth, 1 - std::sqrt(3.5 * 3.5 + 0.01), 1e-5);
    EXPECT_NEAR(normal[0], 3.5 / std::sqrt(3.5 * 3.5 + 0.01), 1e-5);
}

TEST(Geom, TorusAgainstSampledCentreCircle)
{
    // Poses with the centre circle wholly in front of the face: the kernel's
    // depth is r minus the circle's distance to the triangle.
    enum { face, edge };
    struct {
        const tri* t;
        float c[3], a[3];
        int nearest;  // the feature the lowest point of the circle is nearest
    } cases[] = {
        {&flat, {0, 1.2f, 0}, {1, 0, 0}, face},              // depth 0.05
        {&flat, {0.5f, 0.95f, -1}, {0.8f, 0.6f, 0}, face},   // leaning wheel
        {&flat, {0.5f, 1.15f, 0.5f}, {0.6f, 0, 0.8f}, face}, // turned wheel
        {&tilted, {0, 1.4f, 0}, {1, 0, 0}, face},
        {&tilted, {-1, 1.3f, 1}, {0.8f, 0.36f, 0.48f}, face},
        {&flat, {-3.3f, 1.1f, 0}, {0, 0, 1}, edge},          // rolling past the edge x = -3
        {&flat, {1.3f, 1.1f, 1.3f}, {0.7071f, 0, -0.7071f}, edge},  // over the long edge
        {&flat, {-3.3f, 1.05f, -3.3f}, {0.6f, 0, 0.8f}, edge},      // near a corner
        {&tilted, {5.2f, 2.0f, -3.2f}, {1, 0, 0}, edge},     // nearest a corner, outside the disc
    };
    const float R = 1, r = 0.25f;
    for (const auto& c : cases) {
        float point[3], normal[3];
        const float depth = geom_torus_triangle(point, normal, c.c, c.a, R, r, c.t->t);
        const nearest_pair best = circle_to_triangle(from(c.c), from(c.a), R, *c.t);
        EXPECT_NEAR(depth, r - best.distance, 2e-4) << c.c[0] << " " << c.c[1] << " " << c.c[2];
        ASSERT_TRUE(all_finite(normal, 3) && all_finite(point, 3));
        const v3 dir = unit(best.on_circle - best.on_triangle);
        EXPECT_NEAR(dot(unit(from(normal)), dir), 1, 1e-3) << c.c[0] << " " << c.c[1] << " " << c.c[2];
        if (c.nearest == face) {
            EXPECT_NEAR(dot(from(normal), c.t->normal()), 1, 1e-5);
            // The face contact's point is the tube's lowest point.
            EXPECT_NEAR(len(from(point) - (best.on_circle - c.t->normal() * r)), 0, 1e-3);
        } else {
            // The edge solver's point lies on the triangle's boundary.
            EXPECT_NEAR(len(from(point) - best.on_triangle), 0, 2e-3);
        }
        // The face-only variant gives no contact where the edge solver was needed.
        float p2[3], n2[3];
        const float face_depth = geom_torus_triangle_face(p2, n2, c.c, c.a, R, r, c.t->t);
        EXPECT_EQ(face_depth, c.nearest == face ? depth : 0.0f);
    }
}

TEST(Geom, TorusFixedRules)
{
    const float R = 1, r = 0.25f, axle[3] = {1, 0, 0};
    float point[3], normal[3];
    // The circle crosses the plane and its lowest diameter meets it inside the
    // triangle: the tube plus how far the lowest point lies behind the plane.
    const float crossing[3] = {0, 0.9f, 0};
    EXPECT_NEAR(geom_torus_triangle(point, normal, crossing, axle, R, r, flat.t), 0.35f, 1e-6);
    EXPECT_EQ(normal[1], 1.0f);
    EXPECT_NEAR(point[1], -0.35f, 1e-6);
    // The whole circle behind the face, centre over the footprint: 2R, straight up.
    const float sunk[3] = {0.5f, -1.5f, 0.5f};
    EXPECT_EQ(geom_torus_triangle(point, normal, sunk, axle, R, r, flat.t), 2 * R);
    EXPECT_EQ(normal[1], 1.0f);
    EXPECT_NEAR(point[1], -2.5f, 1e-6);
    // An edge through the wheel's hole: the lowest diameter misses the triangle
    // (which lies beyond z = 0.5), the edge z = 0.5 crosses the mid-plane inside
    // the circle. Fixed depth r - 2^-20, pushed square to the edge.
    const tri beyond = {{-2, 0, 0.5f, -2, 0, 4, 2, 0, 0.5f}};
    const float hub[3] = {0, 0.5f, 0};
    const float depth = geom_torus_triangle(point, normal, hub, axle, R, r, beyond.t);
    EXPECT_EQ(depth, r - 1.0f / 1048576.0f);
    EXPECT_NEAR(len(from(normal)), 1, 1e-6);
    EXPECT_NEAR(normal[0], 0, 1e-6);  // square to the edge, which runs along x
    EXPECT_FLOAT_EQ(geom_torus_triangle_face(point, normal, hub, axle, R, r, beyond.t), depth);
    // A corner whose projection lies inside the disc of the centre circle
    // measures its distance to the disc (the wheel's side), not to the circle
    // (0.58 away), and pushes along the axle toward its side.
    const float side_hub[3] = {5.3f, 0.5f, -3};
    EXPECT_NEAR(geom_torus_triangle(point, normal, side_hub, axle, R, 0.4f, flat.t), 0.1f, 1e-6);
    EXPECT_EQ(normal[0], 1.0f);
    EXPECT_EQ(point[0], 5.0f);
    EXPECT_EQ(point[2], -3.0f);
    // A wheel square to the edge x = -3 and just beside it: the distance is
    // stationary at a double root of the edge quartic (z = 0), which four
    // Newton steps from each start approach only halfway: the stated iteration
    // gives a point at z = -0.262 and distance 0.21626 (true distance 0.2062).
    const float beside[3] = {-3.2f, 1.05f, 0};
    EXPECT_NEAR(geom_torus_triangle(point, normal, beside, axle, R, r, flat.t), 0.25 - 0.216264, 1e-5);
    EXPECT_NEAR(point[2], -0.262357, 1e-4);
    // The whole circle behind the face but outside the footprint: edge solver.
    const float aside[3] = {-4, -1.5f, 0};
    EXPECT_LT(geom_torus_triangle(point, normal, aside, axle, R, r, flat.t), 0.0f);
    EXPECT_EQ(geom_torus_triangle_face(point, normal, aside, axle, R, r, flat.t), 0.0f);
}

TEST(Geom, SmallKernels)
{
    const float c[3] = {1, 2, 3}, up[3] = {0, 1, 0}, R = 2;
    float out[3];
    // A point off the axis: the circle point in its direction.
    const float p[3] = {1, 7, 6};
    geom_circle_nearest(out, c, up, R, p);
    EXPECT_FLOAT_EQ(out[0], 1);
    EXPECT_FLOAT_EQ(out[1], 2);
    EXPECT_FLOAT_EQ(out[2], 5);
    // On the axis: the first probe not along it, (R, 0, 0) for a vertical axis.
    const float on_axis[3] = {1, -4, 3};
    geom_circle_nearest(out, c, up, R, on_axis);
    EXPECT_FLOAT_EQ(out[0], 3);
    EXPECT_FLOAT_EQ(out[1], 2);
    EXPECT_FLOAT_EQ(out[2], 3);
    const float x_axis[3] = {1, 0, 0};
    geom_circle_nearest(out, c, x_axis, R, c);  // first probe (R,0,0) is along x: (0,R,0)
    EXPECT_FLOAT_EQ(out[1], 4);

    const float q[3] = {0, 0, 0}, m[3] = {0, 2, 0}, pp[3] = {5, -3, 1};
    EXPECT_FLOAT_EQ(geom_axis_projection(q, m, pp), 3);

    // Line and plane: a crossing, and a direction parallel to the plane.
    const float p0[3] = {1, 4, 1}, down[3] = {1, -2, 0}, flat_dir[3] = {1, 0, 1};
    EXPECT_EQ(geom_line_plane(out, p0, down, q, up), 1);
    EXPECT_FLOAT_EQ(out[0], 3);
    EXPECT_FLOAT_EQ(out[1], 0);
    EXPECT_EQ(geom_line_plane(out, p0, flat_dir, q, up), 0);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 4);
    EXPECT_EQ(out[2], 1);

    float point[3] = {1, 7, 6};
    geom_torus_point(point, up, c, up, R, 0.5f);
    EXPECT_FLOAT_EQ(point[1], 1.5f);
    EXPECT_FLOAT_EQ(point[2], 5);
}

TEST(Geom, DegeneratePosesGiveNoNumberlessContact)
{
    const tri skewed = {{0.1f, 0.3f, 0.7f, -1.3f, 0.9f, 5.1f, 4.7f, -0.2f, 0.3f}};
    const tri line = {{0, 0, 0, 1, 0, 1, 2, 0, 2}};  // no area
    const tri* triangles[] = {&flat, &tilted, &skewed};
    float point[3], normal[3];
    // Runs one kernel call on outputs that start as NaN: a contact must come
    // with a finite depth, point and normal.
    auto check = [&](auto call, const char* what) {
        for (int k = 0; k < 3; k++) point[k] = normal[k] = NAN;
        const float depth = call();
        EXPECT_TRUE(std::isfinite(depth)) << what;
        if (depth > 0) {
            EXPECT_TRUE(all_finite(point, 3) && all_finite(normal, 3)) << what;
        }
    };
    for (const tri* t : triangles) {
        for (int i = 0; i < 3; i++) {
            const v3 a = t->corner(i), b = t->corner((i + 1) % 3);
            const v3 mid = (a + b) * 0.5;
            const float corner[3] = {(float)a.x, (float)a.y, (float)a.z};
            const float on_edge[3] = {(float)mid.x, (float)mid.y, (float)mid.z};
            // Sphere centres exactly on a corner or an edge.
            check([&] { return geom_sphere_triangle(point, normal, corner, 0.5f, t->t); }, "sphere on corner");
            check([&] { return geom_sphere_triangle(point, normal, on_edge, 0.5f, t->t); }, "sphere on edge");
            // Torus centres on them, with the axle along the face normal and across it.
            const v3 n = t->normal();
            const float along[3] = {(float)n.x, (float)n.y, (float)n.z};
            const float across[3] = {1, 0, 0};
            for (const float* c : {corner, on_edge}) {
                for (const float* a : {along, across}) {
                    check([&] { return geom_torus_triangle(point, normal, c, a, 1, 0.25f, t->t); }, "torus");
                    check([&] { return geom_torus_triangle_face(point, normal, c, a, 1, 0.25f, t->t); }, "face");
                }
            }
            // Corners coinciding with the centre circle itself.
            const float hub[3] = {(float)a.x, (float)a.y + 1, (float)a.z};
            check([&] { return geom_torus_triangle(point, normal, hub, across, 1, 0.25f, t->t); }, "corner on circle");
        }
    }
    // A wheel lying flat on the face (axle along the normal) has no lowest point.
    const float lying[3] = {0, 0.1f, 0}, vertical[3] = {0, 1, 0};
    EXPECT_EQ(geom_torus_triangle(point, normal, lying, vertical, 1, 0.25f, flat.t), 0.0f);
    EXPECT_EQ(geom_torus_triangle_face(point, normal, lying, vertical, 1, 0.25f, flat.t), 0.0f);
    // A triangle without area, and an axle of no length.
    const float s[3] = {1, 0.1f, 1}, zero[3] = {0, 0, 0};
    EXPECT_EQ(geom_sphere_triangle(point, normal, s, 1, line.t), 0.0f);
    EXPECT_EQ(geom_torus_triangle(point, normal, s, vertical, 1, 0.25f, line.t), 0.0f);
    EXPECT_EQ(geom_torus_triangle(point, normal, s, zero, 1, 0.25f, flat.t), 0.0f);
}
