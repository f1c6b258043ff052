// Solids for the default models and the writer of the text model format.
#include "tq.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "resources/mathlib.h"

tq_vec tq_add(tq_vec a, tq_vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
tq_vec tq_sub(tq_vec a, tq_vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
tq_vec tq_scale(tq_vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
tq_vec tq_cross(tq_vec a, tq_vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float tq_dot(tq_vec a, tq_vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

tq_vec tq_unit(tq_vec a)
{
    float len = std::sqrt(tq_dot(a, a));
    return len > 0 ? tq_scale(a, 1 / len) : tq_vec{0, 1, 0};
}

tq_axes tq_axes_along(tq_vec dir, tq_vec side)
{
    tq_axes a;
    a.z = tq_unit(dir);
    tq_vec x = tq_sub(side, tq_scale(a.z, tq_dot(side, a.z)));
    if (tq_dot(x, x) < 1e-8f) x = std::fabs(a.z.y) < 0.9f ? tq_vec{0, 1, 0} : tq_vec{0, 0, 1};
    a.x = tq_unit(tq_sub(x, tq_scale(a.z, tq_dot(x, a.z))));
    a.y = tq_cross(a.z, a.x);
    return a;
}

tq_axes tq_axes_pitch(float angle)
{
    tq_axes a;
    a.y = {0, std::cos(angle), std::sin(angle)};
    a.z = {0, -std::sin(angle), std::cos(angle)};
    return a;
}

static tq_vec place(const tq_axes& a, tq_vec centre, float x, float y, float z)
{
    return tq_add(centre, tq_add(tq_scale(a.x, x), tq_add(tq_scale(a.y, y), tq_scale(a.z, z))));
}

// Texture coordinates at fractions (s, t) of the mesh's region, a pixel inside its edges.
static void region_uv(const tq_mesh& m, float s, float t, float* u, float* v)
{
    const tq_region& r = m.region;
    if (r.width <= 0 || r.height <= 0) {
        *u = s;
        *v = 1 - t;
        return;
    }
    const float x = r.x0 + 1 + s * (r.x1 - r.x0 - 2);
    const float y = r.y0 + 1 + t * (r.y1 - r.y0 - 2);
    *u = x / (float)r.width;
    *v = 1 - y / (float)r.height;
}

static int add_vertex(tq_mesh& m, tq_vec p, tq_vec n, float s, float t)
{
    tq_vertex v{};
    v.p = p;
    v.n = tq_unit(n);
    region_uv(m, s, t, &v.u, &v.v);
    v.bone_a = v.bone_b = m.bone;
    v.blend = 0;
    m.vertices.push_back(v);
    return (int)m.vertices.size() - 1;
}

// Two triangles over four vertices, wound so that they face along their normals.
static void add_quad(tq_mesh& m, const int q[4])
{
    const tq_vertex* v[4] = {&m.vertices[q[0]], &m.vertices[q[1]], &m.vertices[q[2]], &m.vertices[q[3]]};
    tq_vec n = tq_add(tq_add(v[0]->n, v[1]->n), tq_add(v[2]->n, v[3]->n));
    tq_vec face = tq_cross(tq_sub(v[1]->p, v[0]->p), tq_sub(v[2]->p, v[0]->p));
    if (tq_dot(face, face) < 1e-12f) face = tq_cross(tq_sub(v[2]->p, v[0]->p), tq_sub(v[3]->p, v[0]->p));
    const bool forward = tq_dot(face, n) >= 0;
    const int order[2][6] = {{0, 1, 2, 0, 2, 3}, {0, 2, 1, 0, 3, 2}};
    for (int i : order[forward ? 0 : 1]) m.triangles.push_back(q[i]);
}

// One triangle, wound so that it faces along its first vertex's normal.
static void add_triangle(tq_mesh& m, int a, int b, int c)
{
    const tq_vec face = tq_cross(tq_sub(m.vertices[b].p, m.vertices[a].p), tq_sub(m.vertices[c].p, m.vertices[a].p));
    const bool forward = tq_dot(face, m.vertices[a].n) >= 0;
    m.triangles.push_back(a);
    m.triangles.push_back(forward ? b : c);
    m.triangles.push_back(forward ? c : b);
}

void tq_box(tq_mesh& m, tq_vec centre, tq_vec half, const tq_axes& axes)
{
    const float h[3] = {half.x, half.y, half.z};
    const tq_vec dirs[3] = {axes.x, axes.y, axes.z};
    for (int a = 0; a < 3; a++) {
        const int b = (a + 1) % 3, c = (a + 2) % 3;
        for (int sign = -1; sign <= 1; sign += 2) {
            const tq_vec n = tq_scale(dirs[a], (float)sign);
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            int q[4];
            for (int k = 0; k < 4; k++) {
                tq_vec p = tq_add(centre, tq_scale(dirs[a], sign * h[a]));
                p = tq_add(p, tq_scale(dirs[b], corners[k][0] * h[b]));
                p = tq_add(p, tq_scale(dirs[c], corners[k][1] * h[c]));
                q[k] = add_vertex(m, p, n, (corners[k][0] + 1) / 2, (corners[k][1] + 1) / 2);
            }
            add_quad(m, q);
        }
    }
}

void tq_beam(tq_mesh& m, tq_vec a, tq_vec b, float width, float height, tq_vec side)
{
    const tq_vec d = tq_sub(b, a);
    const float len = std::sqrt(tq_dot(d, d));
    tq_box(m, tq_scale(tq_add(a, b), 0.5f), {width / 2, height / 2, len / 2}, tq_axes_along(d, side));
}

void tq_cylinder(tq_mesh& m, tq_vec centre, float radius, float half_length, const tq_axes& axes, int segments)
{
    std::vector<int> top, bottom;
    for (int i = 0; i <= segments; i++) {
        const float a = 2 * pi_f * (float)i / (float)segments;
        const float c = std::cos(a), s = std::sin(a);
        const tq_vec n = tq_add(tq_scale(axes.x, c), tq_scale(axes.y, s));
        const float t = (float)i / (float)segments;
        top.push_back(add_vertex(m, place(axes, centre, radius * c, radius * s, half_length), n, t, 0));
        bottom.push_back(add_vertex(m, place(axes, centre, radius * c, radius * s, -half_length), n, t, 1));
    }
    for (int i = 0; i < segments; i++) {
        const int q[4] = {bottom[i], bottom[i + 1], top[i + 1], top[i]};
        add_quad(m, q);
    }
    for (int end = -1; end <= 1; end += 2) {
        const tq_vec n = tq_scale(axes.z, (float)end);
        const int hub = add_vertex(m, place(axes, centre, 0, 0, end * half_length), n, 0.5f, 0.5f);
        std::vector<int> rim;
        for (int i = 0; i <= segments; i++) {
            const float a = 2 * pi_f * (float)i / (float)segments;
            rim.push_back(add_vertex(m, place(axes, centre, radius * std::cos(a), radius * std::sin(a), end * half_length),
                                     n, 0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)));
        }
        for (int i = 0; i < segments; i++) add_triangle(m, hub, rim[i], rim[i + 1]);
    }
}

void tq_torus(tq_mesh& m, tq_vec centre, float major, float minor, int segments, int sides)
{
    const int first = (int)m.vertices.size();
    for (int i = 0; i <= segments; i++) {
        const float a = 2 * pi_f * (float)i / (float)segments;
        const tq_vec ring{0, std::cos(a), std::sin(a)};
        for (int j = 0; j <= sides; j++) {
            const float b = 2 * pi_f * (float)j / (float)sides;
            const tq_vec n = tq_add(tq_scale(ring, std::cos(b)), tq_vec{std::sin(b), 0, 0});
            const tq_vec p = tq_add(centre, tq_add(tq_scale(ring, major + minor * std::cos(b)),
                                                   tq_vec{minor * std::sin(b), 0, 0}));
            add_vertex(m, p, n, (float)j / (float)sides, (float)(i % 2));
        }
    }
    for (int i = 0; i < segments; i++) {
        for (int j = 0; j < sides; j++) {
            const int a = first + i * (sides + 1) + j;
            const int b = first + (i + 1) * (sides + 1) + j;
            const int q[4] = {a, b, b + 1, a + 1};
            add_quad(m, q);
        }
    }
}

void tq_sphere(tq_mesh& m, tq_vec centre, tq_vec scale, int segments, int rings)
{
    const int first = (int)m.vertices.size();
    for (int i = 0; i <= rings; i++) {
        const float lat = pi_f * ((float)i / (float)rings - 0.5f);
        for (int j = 0; j <= segments; j++) {
            const float lon = 2 * pi_f * (float)j / (float)segments;
            const tq_vec unit{std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
            const tq_vec p = tq_add(centre, tq_vec{unit.x * scale.x, unit.y * scale.y, unit.z * scale.z});
            const tq_vec n{unit.x / scale.x, unit.y / scale.y, unit.z / scale.z};
            add_vertex(m, p, n, (float)j / (float)segments, 1 - (float)i / (float)rings);
        }
    }
    for (int i = 0; i < rings; i++) {
        for (int j = 0; j < segments; j++) {
            const int a = first + i * (segments + 1) + j;
            const int b = a + segments + 1;
            const int q[4] = {a, a + 1, b + 1, b};
            add_quad(m, q);
        }
    }
}

void tq_panel(tq_mesh& m, tq_vec a, tq_vec b, tq_vec c, tq_vec d)
{
    const tq_vec n = tq_unit(tq_cross(tq_sub(d, a), tq_sub(b, a)));  // toward the viewer
    const tq_vec corners[4] = {a, b, c, d};
    const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int side = 0; side < 2; side++) {
        const tq_vec face = side == 0 ? n : tq_scale(n, -1);
        int q[4];
        for (int k = 0; k < 4; k++) {
            tq_vertex v{};
            v.p = tq_add(corners[k], tq_scale(face, 0.002f));
            v.n = face;
            v.u = side == 0 ? st[k][0] : 1 - st[k][0];  // the number reads right from both sides
            v.v = 1 - st[k][1];
            v.bone_a = v.bone_b = m.bone;
            m.vertices.push_back(v);
            q[k] = (int)m.vertices.size() - 1;
        }
        add_quad(m, q);
    }
}

// A number in few characters, the same on every run.
static void put_number(std::string& out, float value)
{
    char text[32];
    snprintf(text, sizeof text, "%.4f", (double)value);
    char* end = text + strlen(text);
    while (end > text && end[-1] == '0') *--end = 0;
    if (end > text && end[-1] == '.') *--end = 0;
    if (strcmp(text, "-0") == 0) strcpy(text, "0");
    out += text;
}

std::vector<uint8_t> tq_write(const std::vector<tq_mesh>& meshes, int bone_count)
{
    std::string out = bone_count > 0 ? "TQ2\n" + std::to_string(bone_count) + " bones\n" : "TQ1\n";
    for (const tq_mesh& m : meshes) {
        const float head[5] = {m.kind, m.reflectivity, m.specular[0], m.specular[1], m.specular[2]};
        for (float f : head) {
            put_number(out, f);
            out += ' ';
        }
        out += std::to_string(m.vertices.size()) + " " + std::to_string(m.triangles.size() / 3) + "\n";
        for (const tq_vertex& v : m.vertices) {
            const float numbers[8] = {v.p.x, v.p.y, v.p.z, v.n.x, v.n.y, v.n.z, v.u, v.v};
            for (int i = 0; i < 8; i++) {
                if (i) out += ' ';
                put_number(out, numbers[i]);
            }
            for (int b = 0; b < bone_count; b++) {
                float w = 0;
                if (b == v.bone_a) w += 1 - v.blend;
                if (b == v.bone_b) w += v.blend;
                out += ' ';
                put_number(out, w);
            }
            out += '\n';
        }
        for (size_t i = 0; i < m.triangles.size(); i += 3)
            out += std::to_string(m.triangles[i]) + " " + std::to_string(m.triangles[i + 1]) + " " +
                   std::to_string(m.triangles[i + 2]) + "\n";
    }
    return std::vector<uint8_t>(out.begin(), out.end());
}
