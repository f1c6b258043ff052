// The default track, "Millbrook Farm": a closed loop of dirt through rolling
// grass country, with a wide start straight funnelling into the first turn, a
// rhythm section, a double, rollers, two tabletops and banked corners, on a
// 256 x 256-tile height field. Writes the terrain files (inline heights, shading lit from those heights, tile map, decals), the dirt,
// grass and transition tile pictures, the decal pictures (a chalked start box,
// tyre marks), "tileinfo", "desc", and the dust picture every tile type's spray
// uses by default.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "course.h"
#include "datagen.h"
#include "resources/mathlib.h"

static const std::string folder = course_track_folder;
constexpr int size_log2 = 8;
constexpr int tiles = 1 << size_log2;
constexpr int samples = 2 * tiles + 1;
constexpr float cell = 3.0f;                       // feet between samples
constexpr float extent = 2 * tiles * cell;         // 1536 ft
constexpr float half_width = course_half_width;    // half the riding surface, feet
constexpr float blend_width = 26.0f;               // track edge to untouched ground
constexpr int tile_picture = 64;                   // side of a tile picture
// Half the start straight's width: the gate's outer posts stand 64 ft out.
constexpr float start_half_width = 0.5f * course_start_spacing * (course_start_posts - 1) + 4.0f;

static float smoothstep(float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Rolling country, rising toward the edges so that the field has a natural rim.
static float ground(float x, float z)
{
    float h = 10.0f * std::sin(x / 230.0f + 0.7f) * std::cos(z / 310.0f) + 5.0f * std::sin((x + z) / 150.0f) +
              2.0f * std::cos((0.8f * x - z) / 90.0f);
    float edge = std::min(std::min(x, extent - x), std::min(z, extent - z));
    return h + 35.0f * (1.0f - smoothstep(edge / 160.0f)) + 40.0f;
}

// ---- the track's centre line ----------------------------------------------------

struct point {
    float x, z;
};

struct centre_line {
    std::vector<point> p;      // closed polyline, about 2 ft apart
    std::vector<float> s;      // arc length at each point
    std::vector<float> curve;  // signed curvature (1/ft, > 0 turning left), smoothed
    std::vector<float> base;   // track height before features, smoothed ground
    float length = 0;
};

// Control points in fractions of the field, run in this order; the first two
// make the start straight.
static const point controls[] = {
    {0.22f, 0.83f}, {0.50f, 0.85f}, {0.74f, 0.83f}, {0.86f, 0.71f}, {0.84f, 0.53f}, {0.72f, 0.45f},
    {0.60f, 0.55f}, {0.48f, 0.63f}, {0.36f, 0.56f}, {0.40f, 0.41f}, {0.55f, 0.31f}, {0.70f, 0.23f},
    {0.62f, 0.12f}, {0.42f, 0.13f}, {0.24f, 0.21f}, {0.14f, 0.40f}, {0.12f, 0.63f},
};
constexpr int control_count = sizeof controls / sizeof controls[0];

// Moving average of v over +-window feet of arc length (the loop wraps).
static std::vector<float> smooth_along(const centre_line& c, const std::vector<float>& v, float window)
{
    const int n = (int)v.size();
    const float spacing = c.length / (float)n;
    const int reach = std::max(1, (int)(window / spacing));
    std::vector<float> out(v.size());
    for (int i = 0; i < n; i++) {
        double sum = 0;
        for (int k = -reach; k <= reach; k++) sum += v[(size_t)((i + k + n) % n)];
        out[(size_t)i] = (float)(sum / (2 * reach + 1));
    }
    return out;
}

static centre_line make_centre_line()
{
    centre_line c;
    const int steps = 120;
    for (int i = 0; i < control_count; i++) {
        const point& p0 = controls[(i + control_count - 1) % control_count];
        const point& p1 = controls[i];
        const point& p2 = controls[(i + 1) % control_count];
        const point& p3 = controls[(i + 2) % control_count];
        for (int k = 0; k < steps; k++) {
            float t = (float)k / steps, t2 = t * t, t3 = t2 * t;
            auto cr = [&](float a, float b, float cc, float d) {
                return 0.5f * (2 * b + (cc - a) * t + (2 * a - 5 * b + 4 * cc - d) * t2 + (3 * b - a - 3 * cc + d) * t3);
            };
            c.p.push_back({cr(p0.x, p1.x, p2.x, p3.x) * extent, cr(p0.z, p1.z, p2.z, p3.z) * extent});
        }
    }
    const int n = (int)c.p.size();
    c.s.resize((size_t)n);
    float s = 0;
    for (int i = 0; i < n; i++) {
        c.s[(size_t)i] = s;
        const point& a = c.p[(size_t)i];
        const point& b = c.p[(size_t)((i + 1) % n)];
        s += std::hypot(b.x - a.x, b.z - a.z);
    }
    c.length = s;
    std::vector<float> curve((size_t)n), base((size_t)n);
    for (int i = 0; i < n; i++) {
        const point& a = c.p[(size_t)((i + n - 1) % n)];
        const point& b = c.p[(size_t)i];
        const point& d = c.p[(size_t)((i + 1) % n)];
        float h1 = std::atan2(b.z - a.z, b.x - a.x), h2 = std::atan2(d.z - b.z, d.x - b.x);
        float turn = std::remainder(h2 - h1, 2.0f * pi_f);
        float step = 0.5f * (std::hypot(b.x - a.x, b.z - a.z) + std::hypot(d.x - b.x, d.z - b.z));
        // x right, z toward the viewer: a positive heading change turns right in
        // the world seen from above with y up, so flip it to "> 0 turns left".
        curve[(size_t)i] = -turn / std::max(step, 0.01f);
        base[(size_t)i] = ground(b.x, b.z) - 1.0f;  // the track is worn a foot into the ground
    }
    c.curve = smooth_along(c, curve, 25.0f);
    c.base = smooth_along(c, smooth_along(c, base, 70.0f), 70.0f);
    return c;
}

// ---- riding features along the lap ----------------------------------------------

// A ramp profile: rise over `up` feet to `height`, hold for `top` feet, fall over
// `down` feet (smooth at both ends); 0 outside. A kicker's face instead bends
// up gently from its foot over kicker_foot of its length and runs straight
// on to a lip at its top, so that a bike leaves the lip at the face's angle.
constexpr float kicker_foot = 0.6f;
static float ramp(float s, float start, float up, float top, float down, float height, bool kicker)
{
    float d = s - start;
    if (d <= 0 || d >= up + top + down) return 0;
    if (d < up && kicker) {
        const float foot = kicker_foot * up, slope = height / (up - foot / 2);
        return d < foot ? slope * d * d / (2 * foot) : slope * (d - foot / 2);
    }
    if (d < up) return height * smoothstep(d / up);
    if (d < up + top) return height;
    return height * (1 - smoothstep((d - up - top) / down));
}

// The jumps along the lap, each on a straight part of the loop, at fractions of
// the lap: ramps (rise over `up` feet to `height`, hold for `top`, fall over
// `down`). None stands in the start funnel: a field that leaves the gate side
// by side must string out before its first take-off.
struct ramp_place {
    const char* name;       // the jump whose take-off it is, or none for a landing ramp
    float fraction, after;  // start: fraction of the lap plus feet
    float up, top, down, height;
    bool gap;  // a kicker: its jump lands on the next ramp's down slope
};
static const ramp_place ramps[] = {
    // A rhythm section: three low tables in a row, each a jump of its own
    // with room to land on its back side before the next face. It comes where
    // the funnel has just closed, with the field still close together: low
    // enough that a pack floats over it rather than flying into each other.
    {"rhythm 1", 0.235f, 0, 16, 6, 20, 0.9f, false},
    {"rhythm 2", 0.235f, 50, 16, 6, 20, 0.9f, false},
    {"rhythm 3", 0.235f, 100, 16, 6, 20, 0.9f, false},
    // A double: a steep kicker, a gap, then a landing ramp, on the straightest
    // stretch after the start, so that its flight ends where the course goes.
    {"double", 0.535f, 0, 18, 3, 6, 6.0f, true},
    {nullptr, 0.535f, 55, 6, 6, 30, 6.0f, false},
    // A tabletop down the back straight, and a second one further on.
    {"tabletop", 0.70f, 0, 22, 34, 28, 6.5f, false},
    {"second tabletop", 0.80f, 0, 24, 28, 30, 5.0f, false},
};

// Extra height of the riding surface at arc length s.
static float features(float s, float lap)
{
    float h = 0;
    for (const ramp_place& r : ramps) h += ramp(s, r.fraction * lap + r.after, r.up, r.top, r.down, r.height, r.gap);
    // Rollers, on the long sweeping bend after the second tabletop rather than
    // in a tight turn, where a bike leaned over would be thrown off its line,
    // clear of the gate before them (where the robots change lines) and low
    // enough that a bike at speed skims them instead of flying each one.
    float r0 = 0.862f * lap;
    if (s > r0 && s < r0 + 3 * 42.0f) {
        float phase = (s - r0) / 42.0f;
        float bump = std::sin(pi_f * (phase - std::floor(phase)));
        h += 1.25f * bump * bump;
    }
    return h;
}

// How much of the start straight's extra width the course has at arc length s
// (0 ... 1): full from 40 ft behind the posts to 100 ft past them, then
// narrowing over 900 ft, through the first turn, as a motocross start funnels
// its field into the first corner; the course is at its own width again just
// before the rhythm section, the first jump.
constexpr float funnel_full = 100, funnel_length = 900;
static float start_widening(float s, float lap)
{
    const float d = std::remainder(s - course_grid_fraction * lap, lap);
    if (d < -40) return smoothstep((d + 90) / 50);
    if (d <= funnel_full) return 1;
    return 1 - smoothstep((d - funnel_full) / funnel_length);
}

static float half_width_at(float s, float lap)
{
    return half_width + (start_half_width - half_width) * start_widening(s, lap);
}

// ---- the height field -----------------------------------------------------------

// What the track is at one sample: distance from the centre line, signed offset
// to the left of travel, and the height of the riding surface there.
struct sample_track {
    float distance = 1e9f;
    float offset = 0;
    float s = 0;
    int index = 0;
};

// Nearest point of the centre line, searched in buckets of 32 ft.
struct line_index {
    const centre_line* c;
    static constexpr float bucket = 32.0f;
    int side;
    std::vector<std::vector<int>> buckets;
    explicit line_index(const centre_line& line) : c(&line)
    {
        side = (int)(extent / bucket) + 1;
        buckets.resize((size_t)side * side);
        for (int i = 0; i < (int)line.p.size(); i++) {
            int bx = std::clamp((int)(line.p[(size_t)i].x / bucket), 0, side - 1);
            int bz = std::clamp((int)(line.p[(size_t)i].z / bucket), 0, side - 1);
            buckets[(size_t)(bx + bz * side)].push_back(i);
        }
    }
    sample_track nearest(float x, float z, float reach) const
    {
        sample_track best;
        const int n = (int)c->p.size();
        int r = (int)(reach / bucket) + 1;
        int cx = (int)(x / bucket), cz = (int)(z / bucket);
        for (int bz = std::max(cz - r, 0); bz <= std::min(cz + r, side - 1); bz++)
            for (int bx = std::max(cx - r, 0); bx <= std::min(cx + r, side - 1); bx++)
                for (int i : buckets[(size_t)(bx + bz * side)]) {
                    // The segment from point i to the next one.
                    const point& a = c->p[(size_t)i];
                    const point& b = c->p[(size_t)((i + 1) % n)];
                    float dx = b.x - a.x, dz = b.z - a.z, len2 = dx * dx + dz * dz;
                    float t = len2 > 0 ? std::clamp(((x - a.x) * dx + (z - a.z) * dz) / len2, 0.0f, 1.0f) : 0;
                    float px = a.x + t * dx, pz = a.z + t * dz;
                    float d = std::hypot(x - px, z - pz);
                    if (d < best.distance) {
                        best.distance = d;
                        float len = std::sqrt(len2);
                        // Left of travel, seen from above (y up, z toward the viewer).
                        best.offset = len > 0 ? ((x - a.x) * dz - (z - a.z) * dx) / len : 0;
                        best.s = c->s[(size_t)i] + t * len;
                        best.index = i;
                    }
                }
        return best;
    }
};

struct field {
    std::vector<float> heights;     // S*S
    std::vector<float> track_edge;  // S*S, distance beyond the ridden edge (negative on the track)
};

static field make_field(const centre_line& c)
{
    field f;
    f.heights.resize((size_t)samples * samples);
    f.track_edge.resize((size_t)samples * samples);
    line_index index(c);
    const float reach = start_half_width + blend_width + 4;
    for (int j = 0; j < samples; j++)
        for (int i = 0; i < samples; i++) {
            const float x = (float)i * cell, z = (float)j * cell;
            const size_t k = (size_t)i + (size_t)j * samples;
            float h = ground(x, z);
            sample_track st = index.nearest(x, z, reach);
            const float widening = start_widening(st.s, c.length);
            const float width = half_width_at(st.s, c.length);
            f.track_edge[k] = st.distance - width;
            if (st.distance < width + blend_width) {
                // Banked corners: the outside of a turn rises with the turn's
                // tightness; the start straight lies level across.
                float bank = std::clamp(-c.curve[(size_t)st.index] * 40.0f, -0.45f, 0.45f) * (1 - widening);
                float lateral = std::clamp(st.offset, -width, width);
                float surface = c.base[(size_t)st.index] + features(st.s, c.length) + lateral * bank;
                // Beyond the edge the berm's outside falls back to the ground.
                float t = smoothstep((st.distance - width) / blend_width);
                h = surface + (h - surface) * t;
            }
            f.heights[k] = h;
        }
    return f;
}

// The unit normal at a sample from its ring of eight neighbours, as the terrain
// computes it when it relights.
static void vertex_normal(const std::vector<float>& h, int x, int z, float out[3])
{
    static const int ring[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    auto height = [&h](int i, int j) {
        i = std::clamp(i, 0, samples - 1);
        j = std::clamp(j, 0, samples - 1);
        return h[(size_t)i + (size_t)j * samples];
    };
    const float p[3] = {(float)x * cell, height(x, z), (float)z * cell};
    float q[8][3];
    for (int k = 0; k < 8; k++) {
        int qx = x + ring[k][0], qz = z + ring[k][1];
        q[k][0] = (float)qx * cell - p[0];
        q[k][1] = height(qx, qz) - p[1];
        q[k][2] = (float)qz * cell - p[2];
    }
    float sum[3] = {0, 0, 0};
    for (int k = 0; k < 8; k++) {
        const float* a = q[k];
        const float* b = q[(k + 1) % 8];
        float n[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
        float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (len > 0)
            for (int c = 0; c < 3; c++) sum[c] += n[c] / len;
    }
    float len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    for (int c = 0; c < 3; c++) out[c] = len > 0 ? sum[c] / len : (c == 1 ? 1.0f : 0.0f);
}

// Shading under the default lighting (sun from (1, 1, 1), white, ambient 0.5),
// bytes as "shadingx2.ppm" holds them.
static std::vector<uint8_t> make_shading(const std::vector<float>& h)
{
    const float sun = 1.0f / std::sqrt(3.0f);
    std::vector<uint8_t> out;
    std::string head = "P6\n" + std::to_string(samples) + " " + std::to_string(samples) + "\n255\n";
    out.assign(head.begin(), head.end());
    for (int z = 0; z < samples; z++)
        for (int x = 0; x < samples; x++) {
            float n[3];
            vertex_normal(h, x, z, n);
            float d = std::clamp(sun * (n[0] + n[1] + n[2]), 0.0f, 1.0f);
            float v = 255.0f * 0.5f * (d + 0.5f);
            uint8_t b = (uint8_t)std::clamp((int)v, 0, 255);
            out.insert(out.end(), {b, b, b});
        }
    return out;
}

static std::vector<uint8_t> height_file(const std::vector<float>& h)
{
    const auto range = std::minmax_element(h.begin(), h.end());
    const float lo = std::floor(*range.first), hi = std::ceil(*range.second);
    char header[128];
    snprintf(header, sizeof header, "%d %f %f %f\n", size_log2, cell, lo, hi);
    std::vector<uint8_t> out(header, header + strlen(header));
    out.push_back(':');
    for (float v : h) {
        double q = std::floor((v - lo) / (hi - lo) * 65535.0 + 0.5);
        uint16_t level = (uint16_t)std::clamp(q, 0.0, 65535.0);
        out.push_back((uint8_t)(level & 0xFF));
        out.push_back((uint8_t)(level >> 8));
    }
    return out;
}

// ---- tiles ----------------------------------------------------------------------

// Tile types: 0 grass, 1 dirt, 2 + (bits - 1) the transition whose corner bits
// (8 at (x, z), 4 at (x + 1, z), 2 at (x, z + 1), 1 at (x + 1, z + 1)) mark dirt;
// then the other looks of each: grass and dirt variants, and a second look of
// every transition. Variants of one kind have the same corner code and ground
// lines, so painting and riding see one material.
constexpr int grass_looks = 8, dirt_looks = 8, transition_looks = 2;
constexpr int first_grass_alt = 16;
constexpr int first_dirt_alt = first_grass_alt + grass_looks - 1;
constexpr int first_transition_alt = first_dirt_alt + dirt_looks - 1;
constexpr int tile_type_count = first_transition_alt + 14 * (transition_looks - 1);

// The compositor shows a tile picture without its outer 1/16 on each side, so
// neighbouring tiles meet at these inner edges, tile_visible texels apart.
constexpr int tile_border = tile_picture / 16;
constexpr int tile_visible = tile_picture - 2 * tile_border;
// Within this many texels of the inner edge every look of a material fades into
// one shared, tile-periodic edge pattern; that is what makes any two looks
// (and the transitions) meet without a seam.
constexpr float seam_band = 6.0f;

static std::string look_suffix(int look) { return look == 0 ? "" : "-alt" + std::to_string(look); }

static std::string transition_name(int bits, int look = 0)
{
    std::string name = "grass-dirt-";
    for (int b = 8; b >= 1; b /= 2) name += (bits & b) ? '1' : '0';
    return name + look_suffix(look) + ".png";
}

// The tile type of a kind (0 grass, 1 dirt, 2 + bits - 1 a transition) in a look.
static int tile_type(int kind, int look)
{
    if (look == 0) return kind;
    if (kind == 0) return first_grass_alt + look - 1;
    if (kind == 1) return first_dirt_alt + look - 1;
    return first_transition_alt + (kind - 2) * (transition_looks - 1) + look - 1;
}

static std::string tile_name(int kind, int look)
{
    if (kind == 0) return "grass" + look_suffix(look) + ".png";
    if (kind == 1) return "dirt" + look_suffix(look) + ".png";
    return transition_name(kind - 1, look);
}

static uint32_t hash(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// The kind of each tile from the material at its corners, then its look by a
// fixed hash of its place; a grass or dirt tile never takes the look of the
// same kind on its left or above, so no picture sits beside itself.
static std::vector<uint8_t> make_tilemap(const field& f)
{
    std::vector<uint8_t> map((size_t)tiles * tiles);
    std::vector<int> kinds((size_t)tiles * tiles), looks((size_t)tiles * tiles);
    auto dirt = [&f](int i, int j) { return f.track_edge[(size_t)i + (size_t)j * samples] < course_dirt_margin; };
    for (int tz = 0; tz < tiles; tz++)
        for (int tx = 0; tx < tiles; tx++) {
            const size_t k = (size_t)tx + (size_t)tz * tiles;
            int bits = (dirt(2 * tx, 2 * tz) ? 8 : 0) | (dirt(2 * tx + 2, 2 * tz) ? 4 : 0) |
                       (dirt(2 * tx, 2 * tz + 2) ? 2 : 0) | (dirt(2 * tx + 2, 2 * tz + 2) ? 1 : 0);
            const int kind = bits == 0 ? 0 : bits == 15 ? 1 : 1 + bits;
            const uint32_t h = hash((uint32_t)tx, (uint32_t)tz, 71) >> 8;
            int look;
            if (kind >= 2) {
                look = (int)(h % transition_looks);
            } else {
                const int count = kind == 0 ? grass_looks : dirt_looks;
                look = (int)(h % (uint32_t)count);
                auto taken = [&](int l) {
                    return (tx > 0 && kinds[k - 1] == kind && looks[k - 1] == l) ||
                           (tz > 0 && kinds[k - tiles] == kind && looks[k - tiles] == l);
                };
                while (taken(look)) look = (look + 1) % count;
            }
            kinds[k] = kind;
            looks[k] = look;
            map[k] = (uint8_t)tile_type(kind, look);
        }
    return map;
}

static float unit_hash(int x, int y, uint32_t seed)
{
    return (float)(hash((uint32_t)x, (uint32_t)y, seed) & 0xFFFF) / 65535.0f;
}

// Value noise in -0.5 ... 0.5 at inner-picture position (s, t) on a lattice of
// `cell` texels (a divisor of tile_visible); `wrap` repeats it every tile.
static float value_noise(float s, float t, int cell, bool wrap, uint32_t seed)
{
    const int period = tile_visible / cell;
    const float fx = s / (float)cell, fy = t / (float)cell;
    const int x0 = (int)std::floor(fx), y0 = (int)std::floor(fy);
    const float tx = smoothstep(fx - (float)x0), ty = smoothstep(fy - (float)y0);
    auto v = [&](int i, int j) {
        if (wrap) {
            i = ((i % period) + period) % period;
            j = ((j % period) + period) % period;
        }
        return unit_hash(i + 4096, j + 4096, seed);
    };
    const float a = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * tx;
    const float b = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * tx;
    return a + (b - a) * ty - 0.5f;
}

// Coarse and fine octaves, each lattice shifted so their cells do not line up.
static float coarse_noise(float s, float t, bool wrap, uint32_t seed)
{
    return 0.45f * value_noise(s, t, 28, wrap, seed) + 0.3f * value_noise(s + 5, t + 9, 14, wrap, seed + 1);
}

static float fine_noise(float s, float t, bool wrap, uint32_t seed)
{
    return 0.18f * value_noise(s + 3, t + 2, 7, wrap, seed + 2) + 0.07f * value_noise(s + 1, t + 3, 4, wrap, seed + 3);
}

static float layered_noise(float s, float t, bool wrap, uint32_t seed)
{
    return coarse_noise(s, t, wrap, seed) + fine_noise(s, t, wrap, seed);
}

// How far (s, t) lies inside the inner square, texels; negative in the border.
static float inset(float s, float t)
{
    return std::min(std::min(s, (float)tile_visible - s), std::min(t, (float)tile_visible - t));
}

// 0 on the inner edge (the shared pattern), 1 well inside (the look's own).
static float look_weight(float s, float t) { return smoothstep(inset(s, t) / seam_band); }

// The shared pattern and a look's own mixed by the weight, their spread kept
// (two independent noises mixed half and half would otherwise be flatter).
static float mix_noise(float shared, float own, float w)
{
    const float v = (shared * (1 - w) + own * w) / std::sqrt((1 - w) * (1 - w) + w * w);
    return std::clamp(v, -0.5f, 0.5f);
}

// One mark painted on a tile: an ellipse (stones, clods, tufts, patches) or a
// stroke (blades, tyre tracks), in inner-picture texels.
struct mark {
    float x, y;        // centre
    float rx, ry;      // half length and half width
    float angle;
    float colour[3];   // 0 ... 255
    float alpha;
    int kind;          // mark_*
};
enum { mark_stone, mark_blob, mark_stroke, mark_tread };

struct mark_set {
    std::vector<mark> shared;  // tile-periodic, near the inner edge: on every look
    std::vector<mark> own;     // the look's own, wholly inside the inner square
};

static float mark_reach(const mark& m) { return std::max(m.rx, m.ry) + 1.0f; }

// Marks of one kind scattered over the tile: the shared scatter's marks that
// reach the inner edge go to every look (and run on into the neighbour); the
// look's own scatter gives the marks that stay inside.
template <typename make_mark>
static void scatter(mark_set& set, int count, uint32_t shared_seed, uint32_t own_seed, make_mark make)
{
    for (int pass = 0; pass < 2; pass++) {
        const uint32_t seed = pass == 0 ? shared_seed : own_seed;
        for (int i = 0; i < count; i++) {
            auto r = [&](int k) { return unit_hash(i, k, seed); };
            mark m = make(r);
            m.x = r(0) * (float)tile_visible;
            m.y = r(1) * (float)tile_visible;
            const bool crosses = inset(m.x, m.y) < mark_reach(m);
            if (pass == 0 && crosses) set.shared.push_back(m);
            if (pass == 1 && !crosses) set.own.push_back(m);
        }
    }
}

// Paints a mark into the float RGB picture (tile_picture a side, rows from
// the top), shifted by (ox, oy) inner texels.
static void paint_mark(std::vector<float>& rgb, const mark& m, float ox, float oy)
{
    const float cx = m.x + ox, cy = m.y + oy, reach = mark_reach(m);
    const float c = std::cos(m.angle), s = std::sin(m.angle);
    const int x0 = std::max(0, (int)std::floor(cx - reach) + tile_border);
    const int x1 = std::min(tile_picture - 1, (int)std::ceil(cx + reach) + tile_border);
    const int y0 = std::max(0, (int)std::floor(cy - reach) + tile_border);
    const int y1 = std::min(tile_picture - 1, (int)std::ceil(cy + reach) + tile_border);
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            const float dx = (float)(x - tile_border) + 0.5f - cx, dy = (float)(y - tile_border) + 0.5f - cy;
            const float a = (dx * c + dy * s) / m.rx, b = (-dx * s + dy * c) / m.ry;  // along, across
            float cover = 0, light = 1;
            if (m.kind == mark_stone || m.kind == mark_blob) {
                const float r = std::sqrt(a * a + b * b);
                cover = std::clamp((1 - r) * std::min(m.rx, m.ry) + 0.5f, 0.0f, 1.0f);
                if (m.kind == mark_blob) cover *= 1 - smoothstep(r);
                // Stones are lit from the upper left and shadowed below right.
                if (m.kind == mark_stone) light = 1.15f - 0.35f * std::clamp((dx + dy) / (m.rx + m.ry), -1.0f, 1.0f);
            } else {
                const float along = std::fabs(a), across = std::fabs(b);
                cover = std::clamp((1 - across) * m.ry + 0.5f, 0.0f, 1.0f) * (1 - smoothstep((along - 0.7f) / 0.3f));
                // Tyre tread: knobs across the track every three texels.
                if (m.kind == mark_tread) cover *= 0.65f + 0.35f * (std::fmod(a * m.rx + 64.0f, 3.0f) < 1.6f ? 1.0f : 0.0f);
            }
            const float k = cover * m.alpha;
            if (k <= 0) continue;
            float* p = &rgb[((size_t)y * tile_picture + x) * 3];
            for (int ch = 0; ch < 3; ch++) p[ch] += (m.colour[ch] * light - p[ch]) * k;
        }
}

static void paint_marks(std::vector<float>& rgb, const mark_set& set)
{
    for (const mark& m : set.shared)
        for (int oy = -1; oy <= 1; oy++)
            for (int ox = -1; ox <= 1; ox++) paint_mark(rgb, m, (float)(ox * tile_visible), (float)(oy * tile_visible));
    for (const mark& m : set.own) paint_mark(rgb, m, 0, 0);
}

// The two noise fields of a material at texel (x, y) of a look: brightness and
// tint, each the shared edge pattern blended into the look's own.
static void material_fields(int x, int y, uint32_t seed, int look, float* bright, float* tint, float* grit)
{
    const float s = (float)(x - tile_border) + 0.5f, t = (float)(y - tile_border) + 0.5f;
    const float w = look_weight(s, t);
    const uint32_t own = seed + 1000 * (uint32_t)(look + 1);
    // Only the fine octaves are shared: a coarse shared pattern would run the
    // same light or dark line along every tile edge. The coarse ones fade to
    // the mean toward the edge instead.
    const float wc = smoothstep(inset(s, t) / (2 * seam_band));
    *bright = coarse_noise(s, t, false, own) * wc + mix_noise(fine_noise(s, t, true, seed), fine_noise(s, t, false, own), w);
    *tint = coarse_noise(s, t, false, own + 50) * wc +
            mix_noise(fine_noise(s, t, true, seed + 50), fine_noise(s, t, false, own + 50), w);
    const int ws = ((x - tile_border) % tile_visible + tile_visible) % tile_visible;
    const int wt = ((y - tile_border) % tile_visible + tile_visible) % tile_visible;
    *grit = mix_noise(unit_hash(ws, wt, seed + 90) - 0.5f, unit_hash(x, y, own + 90) - 0.5f, w);
}

// How a material's noise fields colour it: brightness level and gains of the
// brightness and grit fields, gain of the tint field (held within -0.6 ... 0.6),
// the base colour, and how far the tint moves each channel.
struct material_palette {
    float level, bright_gain, grit_gain, tint_gain;
    float colour[3];
    float tint_effect[3];
};

// A look's plain ground before any marks, as float RGB.
static std::vector<float> material_base(uint32_t seed, int look, const material_palette& m)
{
    std::vector<float> rgb((size_t)tile_picture * tile_picture * 3);
    for (int y = 0; y < tile_picture; y++)
        for (int x = 0; x < tile_picture; x++) {
            float bright, tint, grit;
            material_fields(x, y, seed, look, &bright, &tint, &grit);
            const float v = m.level + m.bright_gain * bright + m.grit_gain * grit;
            const float k = std::clamp(tint * m.tint_gain, -0.6f, 0.6f);
            float* p = &rgb[((size_t)y * tile_picture + x) * 3];
            for (int c = 0; c < 3; c++) p[c] = m.colour[c] * v * (1 + m.tint_effect[c] * k);
        }
    return rgb;
}

// Dirt: packed brown earth, damper and darker in patches, strewn with stones and
// clods; some looks carry a tyre track or two.
static std::vector<float> dirt_picture(int look)
{
    // Damp patches (tint > 0) darker and redder.
    std::vector<float> rgb = material_base(23, look, {1.0f, 0.45f, 0.12f, 2.2f, {132, 96, 64}, {-0.22f, -0.3f, -0.36f}});
    mark_set marks;
    const uint32_t own = 500 + 37 * (uint32_t)look;
    scatter(marks, 26, 301, own, [](auto r) {
        const float size = 0.6f + 1.6f * r(2) * r(2);
        const float grey = 128 + 52 * r(3);
        return mark{0, 0, size * (1 + 0.4f * r(4)), size, 6.2832f * r(5), {grey, grey * 0.94f, grey * 0.84f}, 0.95f,
                    mark_stone};
    });
    scatter(marks, 14, 302, own + 1, [](auto r) {
        const float size = 1.0f + 1.8f * r(2);
        return mark{0, 0, size * 1.3f, size, 6.2832f * r(5), {86, 60, 40}, 0.55f + 0.3f * r(3), mark_blob};
    });
    // A tyre track or two across the inside of the tile, on most looks.
    mark_set tracks;
    const int track_count = look % 4 == 3 ? 0 : 1 + look % 2;
    for (int i = 0; i < track_count; i++) {
        auto r = [&](int k) { return unit_hash(look, 10 * i + k, 777); };
        const float half = 12.0f + 6.0f * r(0), angle = 3.1416f * r(1);
        const float reach = half * std::max(std::fabs(std::cos(angle)), std::fabs(std::sin(angle))) + 4;
        const float room = (float)tile_visible - 2 * reach;
        if (room <= 0) continue;
        const float cx = reach + room * r(2), cy = reach + room * r(3);
        for (float side : {-1.6f, 1.6f})
            tracks.own.push_back({cx - std::sin(angle) * side, cy + std::cos(angle) * side, half, 1.0f, angle,
                                  {78, 54, 36}, 0.5f, mark_tread});
    }
    paint_marks(rgb, tracks);
    paint_marks(rgb, marks);
    return rgb;
}

// Grass: short turf of mixed greens with blades, darker tufts, a few pale
// flowers, and on some looks a worn bare patch.
static std::vector<float> grass_picture(int look)
{
    // Dry patches (tint > 0) yellower.
    std::vector<float> rgb = material_base(11, look, {0.98f, 0.4f, 0.14f, 2.0f, {62, 112, 40}, {0.45f, 0.06f, -0.2f}});
    mark_set marks;
    const uint32_t own = 600 + 41 * (uint32_t)look;
    if (look % 3 == 2) {
        auto r = [&](int k) { return unit_hash(look, k, 888); };
        const float size = 4.0f + 3.0f * r(0), room = (float)tile_visible - 2 * (size * 1.3f + 2);
        marks.own.push_back({size * 1.3f + 2 + room * r(1), size * 1.3f + 2 + room * r(2), size * 1.3f, size,
                             3.1416f * r(3), {112, 90, 58}, 0.7f, mark_blob});
    }
    scatter(marks, 10, 401, own, [](auto r) {
        const float size = 1.8f + 2.2f * r(2);
        return mark{0, 0, size, size * 0.8f, 6.2832f * r(5), {38, 82, 26}, 0.6f, mark_blob};
    });
    scatter(marks, 260, 402, own + 1, [](auto r) {
        const float shade = 0.75f + 0.55f * r(3);
        return mark{0, 0, 1.2f + 1.2f * r(2), 0.45f, 1.2f + 1.0f * r(4), {60 * shade, 118 * shade, 38 * shade},
                    0.7f, mark_stroke};
    });
    scatter(marks, 5, 403, own + 2, [](auto r) {
        const bool yellow = r(3) < 0.5f;
        return mark{0, 0, 0.7f, 0.7f, 0, {232, yellow ? 214.0f : 228.0f, yellow ? 90.0f : 220.0f}, 0.9f, mark_stone};
    });
    paint_marks(rgb, marks);
    return rgb;
}

static std::vector<uint8_t> to_bytes(const std::vector<float>& rgb)
{
    std::vector<uint8_t> out(rgb.size());
    for (size_t i = 0; i < rgb.size(); i++) out[i] = (uint8_t)std::clamp((int)std::lround(rgb[i]), 0, 255);
    return out;
}

// A transition: dirt where the corners' material, spread across the tile and
// pushed about by noise, says dirt, grass elsewhere, with a narrow worn edge.
// The noise is the shared edge pattern on the inner edges, so the line runs on
// into the neighbouring tile, and never reaches an edge whose corners agree.
static std::vector<float> transition_picture(int bits, int look, const std::vector<float>& grass,
                                             const std::vector<float>& dirt)
{
    std::vector<float> rgb(grass.size());
    const float c00 = (bits & 8) ? 1.f : 0.f, c10 = (bits & 4) ? 1.f : 0.f;
    const float c01 = (bits & 2) ? 1.f : 0.f, c11 = (bits & 1) ? 1.f : 0.f;
    for (int y = 0; y < tile_picture; y++)
        for (int x = 0; x < tile_picture; x++) {
            const float s = (float)(x - tile_border) + 0.5f, t = (float)(y - tile_border) + 0.5f;
            const float u = std::clamp(s / (float)tile_visible, 0.0f, 1.0f), v = std::clamp(t / (float)tile_visible, 0.0f, 1.0f);
            float m = (c00 * (1 - u) + c10 * u) * (1 - v) + (c01 * (1 - u) + c11 * u) * v;
            const float n = mix_noise(layered_noise(s, t, true, 31), layered_noise(s, t, false, 3100 + (uint32_t)(bits * 7 + look)),
                                      look_weight(s, t));
            m += 0.76f * n;
            const float k = std::clamp((m - 0.5f) / 0.2f + 0.5f, 0.0f, 1.0f);
            const float d = smoothstep(k);
            // The worn edge: dirt scuffed darker where it meets the turf.
            const float worn = 1 - 0.12f * (1 - std::fabs(2 * k - 1));
            const size_t i = ((size_t)y * tile_picture + x) * 3;
            for (int c = 0; c < 3; c++) rgb[i + c] = (grass[i + c] + (dirt[i + c] - grass[i + c]) * d) * worn;
        }
    return rgb;
}

static std::string tileinfo_text()
{
    const std::string at = "@" + folder + "/";
    std::vector<std::string> types((size_t)tile_type_count);
    for (int kind = 0; kind < 16; kind++) {
        const int looks = kind == 0 ? grass_looks : kind == 1 ? dirt_looks : transition_looks;
        const char* lines = kind == 0 ? "friction 0.95 2\nfriction 0.72 25\nroll_resist 7 20 1\n"
                                        "roost count=2 size=0.2 grow=3 r=96 g=120 b=62 a=210\n"
                                        "erode_depth 0.4\nerode_radius 3\naddtile\n"
                            : kind == 1 ? "friction 1.1 2\nfriction 0.9 25\nroll_resist 5 15 1\n"
                                          "roost count=10 r=150 g=116 b=82 a=255\naddtile\n"
                                        : "friction 1.02 2\nfriction 0.82 25\nroll_resist 6 17 1\n"
                                          "roost count=6 r=136 g=116 b=78 a=240\naddtile\n";
        for (int look = 0; look < looks; look++)
            types[(size_t)tile_type(kind, look)] = "texture " + at + tile_name(kind, look) + "\n" + lines;
    }
    std::string text;
    for (const std::string& type : types) text += type;
    return text;
}

static void add_tile_pictures()
{
    std::vector<std::vector<float>> grass, dirt;
    for (int look = 0; look < grass_looks; look++) grass.push_back(grass_picture(look));
    for (int look = 0; look < dirt_looks; look++) dirt.push_back(dirt_picture(look));
    auto add = [](int kind, int look, const std::vector<float>& rgb) {
        const std::vector<uint8_t> bytes = to_bytes(rgb);
        datagen_add(folder + "/" + tile_name(kind, look), datagen_png(tile_picture, tile_picture, 3, bytes.data()));
    };
    for (int look = 0; look < grass_looks; look++) add(0, look, grass[(size_t)look]);
    for (int look = 0; look < dirt_looks; look++) add(1, look, dirt[(size_t)look]);
    for (int bits = 1; bits <= 14; bits++)
        for (int look = 0; look < transition_looks; look++)
            add(1 + bits, look,
                transition_picture(bits, look, grass[(size_t)((bits + look) % grass_looks)],
                                   dirt[(size_t)((bits + 3 * look) % dirt_looks)]));
}

// A soft round puff, white so that each spray colours it.
static std::vector<uint8_t> dust_picture()
{
    const int side = 32;
    std::vector<uint8_t> pixels((size_t)side * side * 4);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            float dx = (x + 0.5f) / side * 2 - 1, dy = (y + 0.5f) / side * 2 - 1;
            float r = std::sqrt(dx * dx + dy * dy);
            float grain = (float)(hash((uint32_t)x, (uint32_t)y, 3) & 0xFF) / 255.0f;
            float a = (1 - smoothstep(r)) * (0.8f + 0.2f * grain);
            uint8_t* p = &pixels[((size_t)y * side + x) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = (uint8_t)std::clamp(a * 255.0f, 0.0f, 255.0f);
        }
    return pixels;
}

// The course and its ground, made once and shared with the other data parts.
static const centre_line& the_line()
{
    static const centre_line line = make_centre_line();
    return line;
}

static const field& the_field()
{
    static const field f = make_field(the_line());
    return f;
}

// ---- decals ---------------------------------------------------------------------

// The start box: a chalk outline across eight posts' lanes with a heavier
// front line, laid side by side across the whole gate; columns run across the
// track, rows along the travel (the last rows in front).
constexpr int box_width = 128, box_length = 64;
constexpr int box_posts = 8;
constexpr int boxes = course_start_posts / box_posts;
constexpr float box_across = box_posts * course_start_spacing;  // feet
static_assert(course_start_posts % box_posts == 0, "the boxes cover the gate");

static std::vector<uint8_t> start_box_picture()
{
    std::vector<uint8_t> pixels((size_t)box_width * box_length * 4);
    for (int y = 0; y < box_length; y++)
        for (int x = 0; x < box_width; x++) {
            const bool side = x < 3 || x >= box_width - 3;
            const bool back = y < 3;
            const bool front = y >= box_length - 6;
            // Lane marks between the posts' lanes, along the back half.
            const bool lane = (x % 16 == 0 || x % 16 == 15) && y < box_length / 2;
            const float chalk = 0.55f + 0.45f * (layered_noise((float)x, (float)y, false, 41) + 0.5f);
            uint8_t* p = &pixels[((size_t)y * box_width + x) * 4];
            p[0] = 236;
            p[1] = 234;
            p[2] = 224;
            p[3] = (side || back || front || lane) ? (uint8_t)std::clamp(chalk * 255.0f, 0.0f, 255.0f) : 0;
        }
    return pixels;
}

// A tyre mark: a knobbly dark streak along the rows, fading at both ends and
// at its sides.
constexpr int mark_width = 32, mark_length = 128;

static std::vector<uint8_t> tyre_mark_picture()
{
    std::vector<uint8_t> pixels((size_t)mark_width * mark_length * 4);
    for (int y = 0; y < mark_length; y++)
        for (int x = 0; x < mark_width; x++) {
            const float across = std::fabs((x + 0.5f) / mark_width * 2 - 1);  // 0 centre, 1 edge
            const float core = 1 - smoothstep((across - 0.45f) / 0.35f);
            const float ends = smoothstep((float)y / 24.0f) * smoothstep((float)(mark_length - 1 - y) / 24.0f);
            // Knobs: short bars across the streak every few rows, offset between the halves.
            const bool knob = ((y + (x < mark_width / 2 ? 0 : 3)) % 6) < 3;
            const float grit = (float)(hash((uint32_t)x, (uint32_t)y, 13) & 0xFF) / 255.0f;
            const float a = core * ends * (knob ? 0.85f : 0.55f) * (0.8f + 0.2f * grit);
            uint8_t* p = &pixels[((size_t)y * mark_width + x) * 4];
            p[0] = 62;
            p[1] = 44;
            p[2] = 30;
            p[3] = (uint8_t)std::clamp(a * 255.0f, 0.0f, 255.0f);
        }
    return pixels;
}

// The "decals" file: the start box behind the start posts (its front line under
// them), launch marks leaving the posts, and marks through a corner. Each
// decal's length runs along the travel (angle atan2(dx, dz) turns its own z
// axis onto it).
static std::string decals_text()
{
    struct placed {
        float s, offset, size, aspect;
        const char* picture;
    };
    const float lap = course_lap_length(), grid = course_grid_fraction * lap;
    std::vector<placed> list;
    // The middle box first, then outward by turns.
    for (int i = 0; i < boxes; i++) {
        const int b = boxes / 2 + (i + 1) / 2 * (i % 2 ? -1 : 1);
        list.push_back({grid - 4.0f, box_across * ((float)b - 0.5f * (float)(boxes - 1)), 8.0f, box_across / 8.0f,
                        "start_box.png"});
    }
    const placed marks[] = {
        {grid + 16.0f, -6.0f, 26.0f, 0.07f, "tyre_mark.png"},
        {grid + 17.0f, 0.5f, 30.0f, 0.07f, "tyre_mark.png"},
        {grid + 15.0f, 6.5f, 24.0f, 0.07f, "tyre_mark.png"},
        {0.2f * lap, -3.0f, 28.0f, 0.07f, "tyre_mark.png"},
        {0.2f * lap + 24.0f, -4.0f, 28.0f, 0.07f, "tyre_mark.png"},
    };
    list.insert(list.end(), std::begin(marks), std::end(marks));
    std::string text;
    for (const placed& d : list) {
        const course_point p = course_at(d.s);
        const float x = p.x - p.dz * d.offset, z = p.z + p.dx * d.offset;
        char line[256];
        snprintf(line, sizeof line, "[%f %f] %f %f %f @%s/%s\n", x, z, std::atan2(p.dx, p.dz), d.size, d.aspect,
                 folder.c_str(), d.picture);
        text += line;
    }
    return text;
}

const std::vector<course_point>& course_centre_line()
{
    static const std::vector<course_point> points = [] {
        const centre_line& c = the_line();
        const int n = (int)c.p.size();
        std::vector<course_point> out((size_t)n);
        for (int i = 0; i < n; i++) {
            const point& a = c.p[(size_t)i];
            const point& b = c.p[(size_t)((i + 1) % n)];
            const float len = std::max(std::hypot(b.x - a.x, b.z - a.z), 1e-6f);
            out[(size_t)i] = {a.x, a.z, (b.x - a.x) / len, (b.z - a.z) / len, c.s[(size_t)i], c.curve[(size_t)i]};
        }
        return out;
    }();
    return points;
}

float course_lap_length() { return the_line().length; }

course_point course_at(float s)
{
    const std::vector<course_point>& line = course_centre_line();
    const float lap = course_lap_length();
    s = std::fmod(s, lap);
    if (s < 0) s += lap;
    size_t i = 0;
    while (i + 1 < line.size() && line[i + 1].s <= s) i++;
    course_point p = line[i];
    const float t = s - p.s;
    p.x += p.dx * t;
    p.z += p.dz * t;
    p.s = s;
    return p;
}

float course_ground_height(float x, float z)
{
    // The terrain's own rule: two triangles per cell, the diagonal by the cell's
    // parity, the border continuing flat outside.
    const std::vector<float>& h = the_field().heights;
    const float gx = std::clamp(x / cell, 0.0f, (float)(samples - 1)), gz = std::clamp(z / cell, 0.0f, (float)(samples - 1));
    const int ix = std::min((int)gx, samples - 2), iz = std::min((int)gz, samples - 2);
    float u = gx - (float)ix, v = gz - (float)iz;
    auto at = [&](int i, int j) { return h[(size_t)i + (size_t)j * samples]; };
    int a = ix, b = ix + 1;
    if (((ix ^ iz) & 1) == 0) {
        a = ix + 1;
        b = ix;
        u = 1 - u;
    }
    if (u + v <= 1) return at(a, iz) + u * (at(b, iz) - at(a, iz)) + v * (at(a, iz + 1) - at(a, iz));
    u = 1 - u;
    v = 1 - v;
    return at(b, iz + 1) + u * (at(a, iz + 1) - at(b, iz + 1)) + v * (at(b, iz) - at(b, iz + 1));
}

float course_distance(float x, float z)
{
    float best = 1e30f;
    for (const course_point& p : course_centre_line()) best = std::min(best, std::hypot(x - p.x, z - p.z));
    return best;
}

float course_half_width_at(float s) { return half_width_at(s, course_lap_length()); }

const std::vector<course_jump>& course_jumps()
{
    static const std::vector<course_jump> jumps = [] {
        const float lap = course_lap_length();
        std::vector<course_jump> out;
        const size_t n = sizeof ramps / sizeof ramps[0];
        for (size_t i = 0; i < n; i++) {
            const ramp_place& r = ramps[i];
            if (!r.name) continue;
            const ramp_place& l = r.gap && i + 1 < n ? ramps[i + 1] : r;
            const float start = r.fraction * lap + r.after, land = l.fraction * lap + l.after + l.up + l.top;
            out.push_back({r.name, start + r.up, land, land + l.down});
        }
        return out;
    }();
    return jumps;
}

float course_edge_distance(float x, float z)
{
    const float lap = course_lap_length();
    float best = 1e30f;
    for (const course_point& p : course_centre_line())
        best = std::min(best, std::hypot(x - p.x, z - p.z) - half_width_at(p.s, lap));
    return best;
}

void datagen_track()
{
    const field& f = the_field();
    datagen_add(folder + "/terrain.hf", height_file(f.heights));
    datagen_add(folder + "/shadingx2.ppm", make_shading(f.heights));
    datagen_add(folder + "/tilemap", make_tilemap(f));
    const std::string decals = decals_text();
    datagen_add(folder + "/decals", std::vector<uint8_t>(decals.begin(), decals.end()));
    std::vector<uint8_t> box = start_box_picture();
    datagen_add(folder + "/start_box.png", datagen_png(box_width, box_length, 4, box.data()));
    std::vector<uint8_t> mark = tyre_mark_picture();
    datagen_add(folder + "/tyre_mark.png", datagen_png(mark_width, mark_length, 4, mark.data()));
    std::string info = tileinfo_text();
    datagen_add(folder + "/tileinfo", std::vector<uint8_t>(info.begin(), info.end()));
    const std::string desc = "Millbrook Farm\n";
    datagen_add(folder + "/desc", std::vector<uint8_t>(desc.begin(), desc.end()));
    // The editor's gradients: one 60 ft line along x with a curved 6 ft hump.
    const std::string edinfo =
        "add_gradient 100.000000 200.000000 160.000000 200.000000\n"
        "add_point 0 0.000000 0.000000\n"
        "add_point 1 20.000000 0.000000\n"
        "add_point 1 30.000000 6.000000\n"
        "add_point 0 40.000000 0.000000\n"
        "add_point 0 60.000000 0.000000\n";
    datagen_add(folder + "/edinfo", std::vector<uint8_t>(edinfo.begin(), edinfo.end()));

    add_tile_pictures();
    std::vector<uint8_t> dust = dust_picture();
    datagen_add("roost.png", datagen_png(32, 32, 4, dust.data()));
}
