// Geometry kernels: how far a sphere or a tyre torus sinks into one terrain
// triangle, with the contact point and normal for its contact joint. A torus is
// its centre c, axle a, major radius R and tube radius r; a triangle is three
// corners (nine floats) whose order makes (T1 - T0) x (T2 - T0) point up.
// Depths above 0 are penetrations; 0 or less means no contact. Single
// precision, no state.
#pragma once

// out = the point of the circle (centre c, axis a, radius R) nearest to p.
void geom_circle_nearest(float out[3], const float c[3], const float a[3], float R, const float p[3]);
// |(p - q) . a| / |a|: length of the projection of p - q on a.
float geom_axis_projection(const float q[3], const float a[3], const float p[3]);
// Crossing of the line p0 + t d with the plane (q, m): 1 and out, or 0 and out =
// p0 when the line is parallel to the plane.
int geom_line_plane(float out[3], const float p0[3], const float d[3], const float q[3], const float m[3]);
// point = the circle point nearest to point, moved by -u*r.
void geom_torus_point(float point[3], const float u[3], const float c[3], const float a[3], float R, float r);
// Sphere (centre s, radius rho) against a triangle: depth, point and normal.
float geom_sphere_triangle(float point[3], float normal[3], const float s[3], float rho, const float triangle[9]);
// Torus against a triangle, with the edge solver for contacts off the face
// (edges too far from the tyre to touch it are not solved for, so a result of 0
// or less says only that nothing touches).
float geom_torus_triangle(float point[3], float normal[3], const float c[3], const float a[3], float R, float r,
                          const float triangle[9]);
// The same without the edge solver: its cases give no contact.
float geom_torus_triangle_face(float point[3], float normal[3], const float c[3], const float a[3], float R, float r,
                               const float triangle[9]);
// Distance from the torus's centre circle to the triangle's edges and corners
// (face normal n), with the point and normal of the nearest feature.
float geom_torus_edges(float point[3], float normal[3], const float c[3], const float a[3], float R, float r,
                       const float triangle[9], const float n[3]);
