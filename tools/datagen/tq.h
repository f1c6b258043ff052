// Models for the default data: meshes built from simple solids (boxes, beams,
// cylinders, tori, spheres) and written as text "TQ" model files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct tq_vec {
    float x, y, z;
};

// One vertex; bone_a carries weight 1 - blend and bone_b weight blend (bones
// are written only for skinned models).
struct tq_vertex {
    tq_vec p, n;
    float u, v;  // file convention: v grows upward in the picture
    int bone_a, bone_b;
    float blend;
    int region = 0;  // which texture region the solid maps into (lower levels merge only within one)
};

// A rectangle of the texture, in pixels of a picture of the given size (rows
// from the top); faces map into its inside.
struct tq_region {
    float x0, y0, x1, y1;
    int width, height;
};

// One mesh with its material.
struct tq_mesh {
    float kind = 24;  // specular exponent of a lit mesh
    float reflectivity = 1;
    float specular[3] = {0.25f, 0.25f, 0.25f};
    std::vector<tq_vertex> vertices;
    std::vector<int> triangles;
    int bone = 0;        // bone given to the solids added next
    tq_region region{};  // texture region of the solids added next
};

// A frame of three unit axes for turned solids.
struct tq_axes {
    tq_vec x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
};

tq_vec tq_add(tq_vec a, tq_vec b);
tq_vec tq_sub(tq_vec a, tq_vec b);
tq_vec tq_scale(tq_vec a, float s);
tq_vec tq_cross(tq_vec a, tq_vec b);
float tq_dot(tq_vec a, tq_vec b);
tq_vec tq_unit(tq_vec a);
// Axes whose z runs along dir, x kept as near to `side` as it can be.
tq_axes tq_axes_along(tq_vec dir, tq_vec side = {1, 0, 0});
// Axes turned about x by the angle (radians).
tq_axes tq_axes_pitch(float angle);

// A box of half sizes h about centre, turned by the axes.
void tq_box(tq_mesh& m, tq_vec centre, tq_vec half, const tq_axes& axes = tq_axes());
// A box from a to b, `width` wide (along side) and `height` thick.
void tq_beam(tq_mesh& m, tq_vec a, tq_vec b, float width, float height, tq_vec side = {1, 0, 0});
// A closed cylinder about the axis through centre (axes.z), `segments` around.
void tq_cylinder(tq_mesh& m, tq_vec centre, float radius, float half_length, const tq_axes& axes, int segments);
// A torus about the x axis through centre: ring radius major, tube radius minor.
void tq_torus(tq_mesh& m, tq_vec centre, float major, float minor, int segments, int sides);
// A sphere squashed by the scale per axis.
void tq_sphere(tq_mesh& m, tq_vec centre, tq_vec scale, int segments, int rings);
// A flat two-sided panel showing the whole texture: a, b, c, d are its top
// left, top right, bottom right and bottom left corners as seen from the front.
void tq_panel(tq_mesh& m, tq_vec a, tq_vec b, tq_vec c, tq_vec d);

// The text of a model file: "TQ1" without bones, "TQ2" with bone_count bones.
std::vector<uint8_t> tq_write(const std::vector<tq_mesh>& meshes, int bone_count);

// The model as seen from `distance` ft or farther: the vertices of each mesh
// that fall within half a pixel of each other there (the default view, 720
// lines) are merged, where they share their bones and nearly their normal and
// texture place, and triangles left without area are dropped. Materials, mesh
// order and bones stay as they are.
std::vector<tq_mesh> tq_simplify(const std::vector<tq_mesh>& meshes, float distance);

// Adds the model file `name` ("bikes/frame.tq") and its lower-detail siblings
// "<stem>_lodN.tq", drawn from 2^N ft: a level is written only where it has
// fewer triangles than the one before it.
void tq_add_model(const std::string& name, const std::vector<tq_mesh>& meshes, int bone_count);
