// Solids for the default models and the writer of the text model format.
#include "tq.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "datagen.h"

#include "resources/mathlib.h"

tq_vec tq_add(tq_vec a, tq_vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
tq_vec tq_sub(tq_vec a, tq_vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
tq_vec tq_scale(tq_vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
tq_vec tq_cross(tq_vec a, tq_vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float tq_dot(tq_vec a, tq_vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

tq_vec tq_unit(tq_vec a)
{
    float len = std::sqrt(tq_dot(a, a));
    // A zero vector has no direction; it becomes straight up instead of dividing by zero.
    return len > 0 ? tq_scale(a, 1 / len) : tq_vec{0, 1, 0};
}

// Builds a right-handed frame: z runs along dir, x is the part of side perpendicular to it, and y
// completes the two.
tq_axes tq_axes_along(tq_vec dir, tq_vec side)
{
    tq_axes a;
    a.z = tq_unit(dir);
    tq_vec x = tq_sub(side, tq_scale(a.z, tq_dot(side, a.z)));
    // If side is zero or parallel to dir, nothing perpendicular is left of it. World y stands in,
    // or world z when dir is within about 26 degrees of vertical.
    if (tq_dot(x, x) < 1e-8f) x = std::fabs(a.z.y) < 0.9f ? tq_vec{0, 1, 0} : tq_vec{0, 0, 1};
    a.x = tq_unit(tq_sub(x, tq_scale(a.z, tq_dot(x, a.z))));
    a.y = tq_cross(a.z, a.x);
    return a;
}

// Turns y and z about the x axis, leaving a.x at its default. A quarter turn takes y to (0, 0, 1)
// and z to (0, -1, 0).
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
    // Without a picture size the fractions serve directly as coordinates. In both cases t counts
    // down from the top while v counts up, hence the 1 - .
    if (r.width <= 0 || r.height <= 0) {
        *u = s;
        *v = 1 - t;
        return;
    }
    // The one-pixel inset keeps filtering from drawing in the neighbouring region: edges 0 and 64
    // map s = 0 to pixel 1 and s = 1 to pixel 63.
    const float x = r.x0 + 1 + s * (r.x1 - r.x0 - 2);
    const float y = r.y0 + 1 + t * (r.y1 - r.y0 - 2);
    *u = x / (float)r.width;
    *v = 1 - y / (float)r.height;
}

// The same number for the same rectangle of the picture.
static int region_key(const tq_region& r)
{
    // Unsigned, so overflow wraps predictably, and the mask keeps the result from going negative.
    // Edges are cut to whole pixels first. The key serves just to compare vertices in
    // simplify_mesh.
    uint32_t key = 0;
    for (float edge : {r.x0, r.y0, r.x1, r.y1}) key = key * 4099u + (uint32_t)(int)edge;
    return (int)(key & 0x7fffffffu);
}

static int add_vertex(tq_mesh& m, tq_vec p, tq_vec n, float s, float t)
{
    tq_vertex v{};
    v.p = p;
    v.n = tq_unit(n);
    region_uv(m, s, t, &v.u, &v.v);
    v.region = region_key(m.region);
    // Both bones the same with no blend: tq_write then gives this one bone the full weight of 1.
    v.bone_a = v.bone_b = m.bone;
    v.blend = 0;
    m.vertices.push_back(v);
    return (int)m.vertices.size() - 1;
}

// Two triangles over four vertices, wound so that they face along their normals.
static void add_quad(tq_mesh& m, const int q[4])
{
    const tq_vertex* v[4] = {&m.vertices[q[0]], &m.vertices[q[1]], &m.vertices[q[2]], &m.vertices[q[3]]};
    // The summed normals tell which way is outward, so callers may list the corners in either
    // direction round the quad.
    tq_vec n = tq_add(tq_add(v[0]->n, v[1]->n), tq_add(v[2]->n, v[3]->n));
    tq_vec face = tq_cross(tq_sub(v[1]->p, v[0]->p), tq_sub(v[2]->p, v[0]->p));
    // At a sphere's lower pole the first two corners coincide and the first triangle has no area,
    // so the second one decides the facing.
    if (tq_dot(face, face) < 1e-12f) face = tq_cross(tq_sub(v[2]->p, v[0]->p), tq_sub(v[3]->p, v[0]->p));
    const bool forward = tq_dot(face, n) >= 0;
    // Both rows split the quad along corners 0 and 2; the second row merely reverses each
    // triangle.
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

// Every face gets its own four vertices, because neighbouring faces need different normals at a
// shared corner: 24 vertices and 12 triangles a box.
void tq_box(tq_mesh& m, tq_vec centre, tq_vec half, const tq_axes& axes)
{
    const float h[3] = {half.x, half.y, half.z};
    const tq_vec dirs[3] = {axes.x, axes.y, axes.z};
    for (int a = 0; a < 3; a++) {
        // The other two axes, taken in a cycle: a = 1 gives b = 2 and c = 0. The corners wind
        // differently on opposite faces, which add_quad sorts out.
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

// A box centred between a and b, its z axis along the beam. Width is measured along side, as far
// as that is perpendicular to the beam, and height across both.
void tq_beam(tq_mesh& m, tq_vec a, tq_vec b, float width, float height, tq_vec side)
{
    const tq_vec d = tq_sub(b, a);
    const float len = std::sqrt(tq_dot(d, d));
    tq_box(m, tq_scale(tq_add(a, b), 0.5f), {width / 2, height / 2, len / 2}, tq_axes_along(d, side));
}

void tq_cylinder(tq_mesh& m, tq_vec centre, float radius, float half_length, const tq_axes& axes, int segments)
{
    std::vector<int> top, bottom;
    // One column more than there are segments: the last repeats the first's position with t = 1
    // instead of 0, so the texture does not run backwards across the closing segment.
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
    // The ends cannot share the side's vertices, whose normals point outward rather than along the
    // axis. With 8 segments that makes 18 side vertices and 10 for each end, 38 in all.
    for (int end = -1; end <= 1; end += 2) {
        const tq_vec n = tq_scale(axes.z, (float)end);
        // The hub sits in the middle of the region and the rim on the circle that touches its
        // edges, so the picture's corners are not shown.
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
    // The mesh may already hold other solids, so the grid's indices count from here.
    const int first = (int)m.vertices.size();
    for (int i = 0; i <= segments; i++) {
        const float a = 2 * pi_f * (float)i / (float)segments;
        // The ring lies in the y-z plane, turning about the x axis as a wheel does; major reaches
        // the tube's centre line and minor is the tube's own radius.
        const tq_vec ring{0, std::cos(a), std::sin(a)};
        for (int j = 0; j <= sides; j++) {
            const float b = 2 * pi_f * (float)j / (float)sides;
            const tq_vec n = tq_add(tq_scale(ring, std::cos(b)), tq_vec{std::sin(b), 0, 0});
            const tq_vec p = tq_add(centre, tq_add(tq_scale(ring, major + minor * std::cos(b)),
                                                   tq_vec{minor * std::sin(b), 0, 0}));
            // The texture runs forward over one segment and back over the next. An even segment
            // count ends on t = 0, as it began, so this mirroring carries on across the seam.
            add_vertex(m, p, n, (float)j / (float)sides, (float)(i % 2));
        }
    }
    for (int i = 0; i < segments; i++) {
        for (int j = 0; j < sides; j++) {
            // Each ring holds sides + 1 vertices: with 8 sides, segment 2 and side 3 start at
            // first + 21, and b is the same place one ring on.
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
        // Rings climb from the bottom pole at -90 degrees to the top one at +90.
        const float lat = pi_f * ((float)i / (float)rings - 0.5f);
        for (int j = 0; j <= segments; j++) {
            const float lon = 2 * pi_f * (float)j / (float)segments;
            const tq_vec unit{std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
            const tq_vec p = tq_add(centre, tq_vec{unit.x * scale.x, unit.y * scale.y, unit.z * scale.z});
            // On a stretched sphere normals divide by the scale where positions multiply, so no
            // part of scale may be zero. With scale (2, 1, 1) the direction (0.71, 0.71, 0) gets a
            // normal near (0.35, 0.71, 0), leaning toward the flatter side.
            const tq_vec n{unit.x / scale.x, unit.y / scale.y, unit.z / scale.z};
            add_vertex(m, p, n, (float)j / (float)segments, 1 - (float)i / (float)rings);
        }
    }
    for (int i = 0; i < rings; i++) {
        for (int j = 0; j < segments; j++) {
            const int a = first + i * (segments + 1) + j;
            const int b = a + segments + 1;
            // In the first and last ring one edge shrinks to the pole, so one of the quad's two
            // triangles has no area there.
            const int q[4] = {a, a + 1, b + 1, b};
            add_quad(m, q);
        }
    }
}

// A two-sided plate. Seen from the front, a is the picture's top left corner, followed clockwise
// by b, c and d. The coordinates span the whole picture, not the mesh's region, which is why
// add_vertex is not used.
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
            // Each side is lifted along its own normal, leaving 0.004 between them, so they do not
            // fight for the same depth with each other or with a surface lying in the panel's
            // plane.
            v.p = tq_add(corners[k], tq_scale(face, 0.002f));
            v.n = face;
            v.u = side == 0 ? st[k][0] : 1 - st[k][0];  // the number reads right from both sides
            v.v = 1 - st[k][1];
            v.region = region_key(m.region);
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
    // Trailing zeros go first, then a bare point: 1.5 becomes "1.5000" and then "1.5"; 10 becomes
    // "10." and then "10", the point having protected its own zero. A tiny negative value ends as
    // "-0" and is written as "0".
    snprintf(text, sizeof text, "%.4f", (double)value);
    char* end = text + strlen(text);
    while (end > text && end[-1] == '0') *--end = 0;
    if (end > text && end[-1] == '.') *--end = 0;
    if (strcmp(text, "-0") == 0) strcpy(text, "0");
    out += text;
}

std::vector<uint8_t> tq_write(const std::vector<tq_mesh>& meshes, int bone_count)
{
    // With no bones the vertices carry eight numbers each; otherwise the count is announced here
    // and that many weights follow on each vertex line.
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
                // Both tests add to w, so a vertex whose two bones are the same gets (1 - blend) +
                // blend = 1. With bones 1 and 2 and blend 0.25 the weights are 0.75 and 0.25. Bone
                // numbers must lie below bone_count, or their weight is not written.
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

// ---- lower-detail levels ----------------------------------------------------------

// The height of a pixel one foot away in the default view: 110 degrees wide
// on a 1280 x 720 window, whose height spans 1.5 tan 55 degrees.
static constexpr float pixel_per_foot = 1.5f * 1.428148f / 720.0f;
// How far apart, in those pixels, vertices may be and still merge.
static constexpr float merge_pixels = 0.5f;
// Vertices merge only where their normals are within about 40 degrees, so
// the edges of boxes stay sharp.
static constexpr float merge_normal_cos = 0.766f;

// The vertices that become one: their sums, divided out at the end.
struct tq_cluster {
    // New vertices are measured against this one and not against the running mean, so a cluster
    // cannot creep along a surface past the radius.
    tq_vertex first;
    tq_vec p{}, n{};
    float u = 0, v = 0, blend = 0;
    int count = 0;
};

// Used as a map key, so the comparison has to be a strict order over all three coordinates.
struct tq_cell {
    long long x, y, z;
    bool operator<(const tq_cell& o) const
    {
        if (x != o.x) return x < o.x;
        if (y != o.y) return y < o.y;
        return z < o.z;
    }
};

// Each vertex joins the first cluster, in the order they were made, whose
// first vertex lies within `radius` and matches it in bones, texture region
// and nearly in normal; otherwise it starts one.
static tq_mesh simplify_mesh(const tq_mesh& m, float radius)
{
    std::map<tq_cell, std::vector<int>> cells;  // clusters by the cell of their first vertex
    std::vector<tq_cluster> clusters;
    std::vector<int> cluster_of(m.vertices.size());
    auto cell_of = [radius](tq_vec p) {
        // floor and not a plain cast, which would round -0.5 and 0.5 both to cell 0 and make that
        // cell twice as wide. The radius must be above zero.
        return tq_cell{(long long)std::floor(p.x / radius), (long long)std::floor(p.y / radius),
                       (long long)std::floor(p.z / radius)};
    };
    for (size_t i = 0; i < m.vertices.size(); i++) {
        const tq_vertex& v = m.vertices[i];
        const tq_cell home = cell_of(v.p);
        int found = -1;
        // Cells are as wide as the radius, so any cluster start within reach lies in the home cell
        // or one of the 26 around it.
        for (long long dx = -1; dx <= 1; dx++)
            for (long long dy = -1; dy <= 1; dy++)
                for (long long dz = -1; dz <= 1; dz++) {
                    auto at = cells.find({home.x + dx, home.y + dy, home.z + dz});
                    if (at == cells.end()) continue;
                    for (int c : at->second) {
                        // Numbers within a cell rise, so nothing further on can beat the match
                        // already found. The lowest number wins, whatever order the cells are
                        // visited in.
                        if (found >= 0 && c > found) break;
                        const tq_vertex& f = clusters[(size_t)c].first;
                        const tq_vec d = tq_sub(f.p, v.p);
                        // Averaging coordinates from two regions would land on an unrelated part
                        // of the picture, and a merged vertex can carry just one pair of bones.
                        if (tq_dot(d, d) <= radius * radius && f.bone_a == v.bone_a && f.bone_b == v.bone_b &&
                            f.region == v.region && tq_dot(f.n, v.n) >= merge_normal_cos)
                            found = c;
                    }
                }
        if (found < 0) {
            found = (int)clusters.size();
            tq_cluster c;
            c.first = v;
            clusters.push_back(c);
            cells[home].push_back(found);
        }
        tq_cluster& c = clusters[(size_t)found];
        c.p = tq_add(c.p, v.p);
        c.n = tq_add(c.n, v.n);
        c.u += v.u;
        c.v += v.v;
        c.blend += v.blend;
        c.count++;
        cluster_of[i] = found;
    }
    // The copy keeps the material values and the region; only the geometry is rebuilt.
    tq_mesh out = m;
    out.vertices.clear();
    out.triangles.clear();
    for (const tq_cluster& c : clusters) {
        const float k = 1.0f / (float)c.count;
        tq_vertex v = c.first;
        v.p = tq_scale(c.p, k);
        // The sum needs no division by the count, since tq_unit drops its length anyway.
        v.n = tq_unit(c.n);
        v.u = c.u * k;
        v.v = c.v * k;
        v.blend = c.blend * k;
        out.vertices.push_back(v);
    }
    std::set<std::array<int, 3>> seen;
    for (size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
        const int a = cluster_of[(size_t)m.triangles[t]], b = cluster_of[(size_t)m.triangles[t + 1]],
                  c = cluster_of[(size_t)m.triangles[t + 2]];
        // Two corners fell into one cluster, so the triangle has shrunk to a line or a point.
        if (a == b || b == c || a == c) continue;
        // The same triangle met twice (either way round) is kept once.
        std::array<int, 3> sorted{a, b, c};
        // The sorted copy is just the key for the set; the triangle itself is stored in its own
        // corner order, which keeps its facing.
        std::sort(sorted.begin(), sorted.end());
        if (!seen.insert(sorted).second) continue;
        out.triangles.push_back(a);
        out.triangles.push_back(b);
        out.triangles.push_back(c);
    }
    // Vertices no triangle uses any more are dropped, keeping the order.
    std::vector<int> index(out.vertices.size(), -1);
    std::vector<tq_vertex> used;
    // Corners are rewritten in place, numbered by first use: a first triangle (3, 1, 4) becomes
    // (0, 1, 2), and used receives clusters 3, 1 and 4 in that order.
    for (int& corner : out.triangles) {
        if (index[(size_t)corner] < 0) {
            index[(size_t)corner] = (int)used.size();
            used.push_back(out.vertices[(size_t)corner]);
        }
        corner = index[(size_t)corner];
    }
    out.vertices = std::move(used);
    return out;
}

// Area of the mesh's surface.
static float surface_area(const tq_mesh& m)
{
    float area = 0;
    for (size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
        const tq_vec a = m.vertices[(size_t)m.triangles[t]].p, b = m.vertices[(size_t)m.triangles[t + 1]].p,
                     c = m.vertices[(size_t)m.triangles[t + 2]].p;
        // The cross product's length is the area of the parallelogram, twice the triangle's.
        const tq_vec n = tq_cross(tq_sub(b, a), tq_sub(c, a));
        area += 0.5f * std::sqrt(tq_dot(n, n));
    }
    return area;
}

// A mesh simplified may keep no less than this share of its surface: thin
// parts (a rim, spokes, a tube) would otherwise fold away to nothing while
// they still show as lines.
static constexpr float kept_area = 0.9f;
// Up to five radii are tried, the last a sixteenth of the first.
static constexpr int radius_halvings = 4;

std::vector<tq_mesh> tq_simplify(const std::vector<tq_mesh>& meshes, float distance)
{
    std::vector<tq_mesh> out;
    for (const tq_mesh& m : meshes) {
        const float area = surface_area(m);
        // Stays the full mesh if every radius loses too much surface, or if the mesh has no
        // triangles to begin with.
        tq_mesh chosen = m;
        // At 256 ft this is 0.5 * 256 * 0.002975, about 0.38 ft; at 8 ft it is about 0.012 ft. The
        // distance must be positive, as simplify_mesh divides by the radius.
        float radius = merge_pixels * distance * pixel_per_foot;
        // The coarsest radius comes first and the first acceptable result is taken. Each mesh
        // picks its own, so thin parts can stay fine while bulky ones are cut down.
        for (int i = 0; i <= radius_halvings; i++, radius *= 0.5f) {
            tq_mesh s = simplify_mesh(m, radius);
            if (!s.triangles.empty() && surface_area(s) >= kept_area * area) {
                chosen = std::move(s);
                break;
            }
        }
        out.push_back(std::move(chosen));
    }
    return out;
}

static size_t triangle_count(const std::vector<tq_mesh>& meshes)
{
    size_t n = 0;
    for (const tq_mesh& m : meshes) n += m.triangles.size() / 3;
    return n;
}

// Levels from 8 ft (where a rider fills a good part of the view) to 256 ft.
static constexpr int first_level = 3, last_level = 8;

// Adds the full model under its own name, then the lower levels beside it: "a.tq" gives
// "a_lod3.tq" for 8 ft up to "a_lod8.tq" for 256 ft.
void tq_add_model(const std::string& name, const std::vector<tq_mesh>& meshes, int bone_count)
{
    datagen_add(name, tq_write(meshes, bone_count));
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    size_t before = triangle_count(meshes);
    for (int level = first_level; level <= last_level; level++) {
        // Each level is made from the full model, so errors do not add up.
        std::vector<tq_mesh> lower = tq_simplify(meshes, std::ldexp(1.0f, level));
        const size_t n = triangle_count(lower);
        // A level that saves no triangles over the last one written is left out, so the level
        // numbers may have gaps and a simple model may have no lower levels.
        if (n >= before) continue;
        datagen_add(stem + "_lod" + std::to_string(level) + ext, tq_write(lower, bone_count));
        before = n;
    }
}
