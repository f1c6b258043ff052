// The default track's objects: the start gate (model, texture, collision shape),
// statues (hay bales, tuff blocks, banner frames) with their models, textures
// and shapes, tree billboards, and the track's "timing_gates", "statues" and
// "billboards" files laid out along the default track's course (course.h).
//
// Every number a track file holds is written as the savers write it ("%f" of a
// float), so reading the file and saving it again gives the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "course.h"
#include "datagen.h"
#include "tq.h"

static std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
static std::string fmt(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

static std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A small deterministic hash for texture grain: the same pixels on every run.
static uint32_t grain(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

static uint8_t clamp8(int v) { return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// ---- pictures -------------------------------------------------------------------

static std::vector<uint8_t> ppm_file(int w, int h, const std::vector<uint8_t>& rgb)
{
    std::string head = fmt("P6\n%d %d\n255\n", w, h);
    std::vector<uint8_t> out(head.begin(), head.end());
    out.insert(out.end(), rgb.begin(), rgb.end());
    return out;
}

// Brushed grey steel with yellow and black warning stripes across the middle.
static std::vector<uint8_t> startgate_picture(int side)
{
    std::vector<uint8_t> rgb((size_t)side * side * 3);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            uint8_t* p = &rgb[((size_t)y * side + x) * 3];
            const int g = 150 + (int)(grain((uint32_t)x / 4, (uint32_t)y, 1) % 24);
            p[0] = p[1] = p[2] = (uint8_t)g;
            if (y > side / 3 && y < 2 * side / 3) {
                const bool yellow = ((x + y) / (side / 8)) % 2 == 0;
                p[0] = yellow ? 235 : 25;
                p[1] = yellow ? 190 : 25;
                p[2] = yellow ? 20 : 25;
            }
        }
    return rgb;
}

// Straw: yellow with darker lengthwise strands and twine bands.
static std::vector<uint8_t> hay_picture(int side)
{
    std::vector<uint8_t> rgb((size_t)side * side * 3);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            uint8_t* p = &rgb[((size_t)y * side + x) * 3];
            const int strand = (int)(grain((uint32_t)x / 8, (uint32_t)y, 2) % 60) - 30;
            const int speck = (int)(grain((uint32_t)x, (uint32_t)y, 3) % 20);
            p[0] = clamp8(214 + strand + speck);
            p[1] = clamp8(178 + strand + speck);
            p[2] = clamp8(92 + strand / 2);
            if (x % (side / 2) < 2) {  // twine
                p[0] = 120;
                p[1] = 96;
                p[2] = 60;
            }
        }
    return rgb;
}

// Blue moulded plastic with a white band.
static std::vector<uint8_t> tuff_picture(int side)
{
    std::vector<uint8_t> rgb((size_t)side * side * 3);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            uint8_t* p = &rgb[((size_t)y * side + x) * 3];
            const int shade = (int)(grain((uint32_t)x, (uint32_t)y, 4) % 10);
            const bool band = y > side * 2 / 5 && y < side * 3 / 5;
            p[0] = band ? (uint8_t)(235 + shade) : (uint8_t)(20 + shade);
            p[1] = band ? (uint8_t)(235 + shade) : (uint8_t)(70 + shade);
            p[2] = band ? (uint8_t)(235 + shade) : (uint8_t)(190 + shade);
        }
    return rgb;
}

// The banner: red cloth with white hems and "CORVALE" in white across it (rows
// 0 ... cloth_rows), and the frame's grey steel below (the rows the posts are
// mapped to).
constexpr int banner_w = 512, banner_h = 128, cloth_rows = 112;

static std::vector<uint8_t> banner_picture()
{
    const int w = banner_w, h = banner_h;
    int tw = 0, th = 0;
    const std::vector<uint8_t> ink = datagen_text_coverage("CORVALE", 84, &tw, &th);
    const int left = (w - tw) / 2, top = (cloth_rows - th) / 2;
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = &rgb[((size_t)y * w + x) * 3];
            if (y >= cloth_rows) {
                p[0] = p[1] = p[2] = (uint8_t)(140 + grain((uint32_t)x, (uint32_t)y, 5) % 20);
                continue;
            }
            const int weave = (int)(grain((uint32_t)x, (uint32_t)y, 6) % 12);
            float c[3] = {(float)(196 + weave), (float)(28 + weave / 2), (float)(30 + weave / 2)};
            if (y < 5 || y >= cloth_rows - 5) c[0] = c[1] = c[2] = 246;  // hems
            const int tx = x - left, ty = y - top;
            const float a = (tx >= 0 && tx < tw && ty >= 0 && ty < th) ? ink[(size_t)ty * tw + tx] / 255.0f : 0.0f;
            for (int k = 0; k < 3; k++) p[k] = clamp8((int)std::lround(c[k] + (248 - c[k]) * a));
        }
    return rgb;
}

// Maps the cloth box's two broad faces (added from vertex `first`) onto the
// picture's cloth so that the lettering reads upright and unmirrored from
// either side: seen from -z, +x is on the viewer's left.
static void face_lettering(tq_mesh& m, size_t first, float half_width, float bottom, float top)
{
    for (size_t i = first; i < m.vertices.size(); i++) {
        tq_vertex& v = m.vertices[i];
        if (std::fabs(v.n.z) < 0.5f) continue;
        float s = (v.p.x + half_width) / (2 * half_width);
        if (v.n.z < 0) s = 1 - s;
        const float t = (top - v.p.y) / (top - bottom);
        const float x = 1 + s * (banner_w - 2), y = 1 + t * (cloth_rows - 2);
        v.u = x / banner_w;
        v.v = 1 - y / banner_h;
    }
}

// A billboard tree (RGBA, transparent round it): a conifer of stacked tiers.
static std::vector<uint8_t> pine_picture(int w, int h)
{
    std::vector<uint8_t> rgba((size_t)w * h * 4, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = &rgba[((size_t)y * w + x) * 4];
            const float fx = (x + 0.5f) / w - 0.5f;  // -0.5 .. 0.5
            const float fy = (y + 0.5f) / h;         // 0 top .. 1 bottom
            if (fy > 0.88f) {
                if (std::fabs(fx) < 0.05f) {  // trunk
                    p[0] = 90;
                    p[1] = 60;
                    p[2] = 35;
                    p[3] = 255;
                }
                continue;
            }
            const float tier = std::fmod(fy * 4.0f, 1.0f);          // each tier widens downward
            const float half = (0.12f + 0.3f * fy) * (0.6f + 0.4f * tier);
            if (std::fabs(fx) < half) {
                const int shade = (int)(grain((uint32_t)x, (uint32_t)y, 6) % 40);
                p[0] = clamp8(25 + shade / 2);
                p[1] = clamp8(85 + shade + (fx < 0 ? 20 : 0));
                p[2] = clamp8(35 + shade / 3);
                p[3] = 255;
            }
        }
    return rgba;
}

// A tangent-space normal map (RGB, flat = (128, 128, 255)) of a height field
// given in pixels: the slopes of `height` tilt the normals.
template <typename Height>
static std::vector<uint8_t> normal_picture(int side, float strength, Height height)
{
    std::vector<uint8_t> rgb((size_t)side * side * 3);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            const float dx = height((x + 1) % side, y) - height((x + side - 1) % side, y);
            const float dy = height(x, (y + 1) % side) - height(x, (y + side - 1) % side);
            const tq_vec n = tq_unit({-dx * strength, dy * strength, 1.0f});
            uint8_t* p = &rgb[((size_t)y * side + x) * 3];
            p[0] = clamp8((int)std::lround(n.x * 127.5f + 127.5f));
            p[1] = clamp8((int)std::lround(n.y * 127.5f + 127.5f));
            p[2] = clamp8((int)std::lround(n.z * 127.5f + 127.5f));
        }
    return rgb;
}

// The start gate's relief: the warning stripes stand proud of the brushed steel.
static std::vector<uint8_t> startgate_normals(int side)
{
    return normal_picture(side, 1.5f, [side](int x, int y) {
        const bool stripe = y > side / 3 && y < 2 * side / 3;
        return (stripe ? 1.0f : 0.0f) + (float)(grain((uint32_t)x / 4, (uint32_t)y, 1) % 24) / 96.0f;
    });
}

// Straw strands and sunken twine bands.
static std::vector<uint8_t> hay_normals(int side)
{
    return normal_picture(side, 1.0f, [side](int x, int y) {
        if (x % (side / 2) < 2) return -1.0f;
        return (float)(grain((uint32_t)x / 8, (uint32_t)y, 2) % 60) / 60.0f +
               (float)(grain((uint32_t)x, (uint32_t)y, 3) % 20) / 40.0f;
    });
}

// The bale's specular map (RGBA: colour, and exponent / 128 in alpha): dull
// straw with a faint waxy sheen on the strands, none on the twine.
static std::vector<uint8_t> hay_specular(int side)
{
    std::vector<uint8_t> rgba((size_t)side * side * 4);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            uint8_t* p = &rgba[((size_t)y * side + x) * 4];
            const bool twine = x % (side / 2) < 2;
            const int sheen = twine ? 4 : 24 + (int)(grain((uint32_t)x / 8, (uint32_t)y, 2) % 24);
            p[0] = p[1] = (uint8_t)sheen;
            p[2] = (uint8_t)(sheen * 3 / 4);
            p[3] = twine ? 8 : 24;  // exponents near 4 and 12
        }
    return rgba;
}

// ---- track files ------------------------------------------------------------------

static std::string number(float v) { return fmt("%f", (double)v); }

// "[x y z]" as the savers write it.
static std::string bracket(float x, float y, float z)
{
    return "[" + number(x) + " " + number(y) + " " + number(z) + "]";
}

struct placed {
    float x, z, heading;
};

// The heading (radians) that faces an object's -z axis along (dx, dz), kept
// clear of +-pi, where the reader's wrap would move it.
static float heading_along(float dx, float dz)
{
    float h = std::atan2(-dx, -dz);
    if (h > 3.1f) h = 3.1f;
    if (h < -3.1f) h = -3.1f;
    return h;
}

// Where things stand along the lap, in fractions of its length: the grid, the
// lap line just past it, and the gates round the course (one uncounted).
constexpr float grid_fraction = course_grid_fraction;
constexpr float line_fraction = 0.06f;
// A post for every gate a race offers, a metre apart across the wide start
// straight: bikes on the grid stand clear of each other (a bike's bars are
// about 2.6 ft wide), the whole field in one row.
constexpr int start_posts = course_start_posts;
constexpr float start_spacing = course_start_spacing;
// A checkpoint's disc is at least this wide, and always reaches across the
// dirt where it stands, a tile's width past the dirt's edge, so that a rider
// crossing anywhere on the course passes it.
constexpr float gate_radius = 22.0f;
constexpr float gate_reach_past_dirt = 6.0f;
struct gate_place {
    float fraction;
    bool counted;
};
constexpr gate_place gate_places[] = {
    {line_fraction, true}, {0.22f, true}, {0.38f, true}, {0.52f, false}, {0.66f, true}, {0.84f, true},
};
constexpr int gate_count = sizeof gate_places / sizeof gate_places[0];

void course_gates(std::vector<float>* x, std::vector<float>* z, std::vector<int>* lap)
{
    for (int i = 0; i < gate_count; i++) {
        const course_point p = course_at(gate_places[i].fraction * course_lap_length());
        x->push_back(p.x);
        z->push_back(p.z);
        const int gate = (i + 1) % gate_count;  // the lap line ends every lap
        lap->push_back(gate_places[gate].counted ? gate : gate + 100000);
    }
}

void course_grid_places(std::vector<float>* x, std::vector<float>* z)
{
    // A bike stands 0.625 ft behind its post, as the session places it.
    const course_point grid = course_at(grid_fraction * course_lap_length());
    for (int k = 0; k < start_posts; k++) {
        const float across = start_spacing * ((float)k - 0.5f * (float)(start_posts - 1));
        x->push_back(grid.x - grid.dz * across - grid.dx * 0.625f);
        z->push_back(grid.z + grid.dx * across - grid.dz * 0.625f);
    }
}

static float checkpoint_radius(const gate_place& g)
{
    const float half = course_half_width_at(g.fraction * course_lap_length());
    return std::max(gate_radius, half + course_dirt_margin + gate_reach_past_dirt);
}

// Walks across the course from a checkpoint's centre to the dirt's edge on
// either side: the disc must reach past both.
static void check_checkpoint_span(const course_point& p, float radius)
{
    for (float side : {-1.0f, 1.0f}) {
        float reach = 0;
        while (reach < 400 && course_edge_distance(p.x - p.dz * side * reach, p.z + p.dx * side * reach) <
                                  course_dirt_margin)
            reach += 0.5f;
        if (reach > radius)
            datagen_error(fmt("the checkpoint at (%.1f, %.1f) reaches %.1f ft across, the dirt %.1f ft", (double)p.x,
                              (double)p.z, (double)radius, (double)reach));
    }
}

static std::string timing_gates_file()
{
    std::string text = "startinggate:\n";
    const course_point grid = course_at(grid_fraction * course_lap_length());
    // Side by side across the straight, all facing along it; y is above the ground.
    for (int k = 0; k < start_posts; k++) {
        const float across = start_spacing * ((float)k - 0.5f * (float)(start_posts - 1));
        const float x = grid.x - grid.dz * across, z = grid.z + grid.dx * across;
        text += bracket(x, 0.0f, z) + " " + number(heading_along(grid.dx, grid.dz)) + "\n";
    }
    text += "checkpoints:\n";
    for (const gate_place& g : gate_places) {
        const course_point p = course_at(g.fraction * course_lap_length());
        const float radius = checkpoint_radius(g);
        check_checkpoint_span(p, radius);
        text += number(radius) + " " + bracket(p.x, course_ground_height(p.x, p.z) + 2.0f, p.z) + " " +
                bracket(p.dx, 0.0f, p.dz) + "\n";
    }
    std::string lap;
    for (int i = 0; i < gate_count; i++) {
        const int gate = (i + 1) % gate_count;  // the lap line ends every lap
        lap += fmt("%d ", gate_places[gate].counted ? gate : gate + 100000);
    }
    text += "firstlap:\n" + lap + "\n";
    text += "normallap:\n" + lap + "\n";
    return text;
}

static std::string statues_file()
{
    std::string text;
    auto add = [&](const placed& p, const char* what) {
        text += bracket(p.x, 0.0f, p.z) + " " + number(p.heading) + " @objects/" + what + ".tq @objects/" + what +
                ".png @objects/" + what + ".shp\n";
    };
    const std::vector<course_point>& line = course_centre_line();
    const float lap = course_lap_length();
    // Hay bales along the outside of the tighter corners, one every 6 ft, their
    // long side along the track; none where they would stand on another stretch.
    float last = -1e9f;
    for (const course_point& p : line) {
        if (std::fabs(p.curve) < 1.0f / 90.0f || p.s - last < 6.0f) continue;
        // The outside of the turn: to the right of travel, (-dz, dx), on a left turn.
        const float off = (course_half_width + 6.0f) * (p.curve > 0 ? 1.0f : -1.0f);
        const float x = p.x - p.dz * off, z = p.z + p.dx * off;
        if (course_edge_distance(x, z) < 4.0f) continue;
        add({x, z, heading_along(-p.dz, p.dx)}, "haybale");
        last = p.s;
    }
    // Tuff blocks along the inside of the start straight after the grid.
    for (float s = (line_fraction + 0.01f) * lap; s < 0.1f * lap; s += 24.0f) {
        const course_point p = course_at(s);
        const float off = course_half_width_at(s) + 3.0f;
        add({p.x - p.dz * off, p.z + p.dx * off, heading_along(-p.dz, p.dx)}, "tuffblock");
    }
    // Banner frames on both sides of the lap line, facing the riders.
    const course_point l = course_at(line_fraction * lap);
    for (float side : {-1.0f, 1.0f}) {
        const float off = side * (course_half_width_at(l.s) + 8.0f);
        add({l.x - l.dz * off, l.z + l.dx * off, heading_along(-l.dx, -l.dz)}, "banner");
    }
    return text;
}

static std::string billboards_file()
{
    std::string text;
    // Trees scattered over the field, well away from the track, some tinted a
    // lighter green; y is the height above the ground.
    int k = 0;
    for (float z = 60.0f; z < course_extent - 40.0f; z += 64.0f) {
        for (float x = 60.0f; x < course_extent - 40.0f; x += 64.0f) {
            const float jx = (float)(grain((uint32_t)k, 7, 7) % 400) / 10.0f - 20.0f;
            const float jz = (float)(grain((uint32_t)k, 9, 9) % 400) / 10.0f - 20.0f;
            k++;
            if (grain((uint32_t)k, 3, 3) % 3 != 0) continue;
            if (course_edge_distance(x + jx, z + jz) < 40.0f) continue;
            const float size = 24.0f + (float)(grain((uint32_t)k, 8, 8) % 16);
            text += bracket(x + jx, -1.0f, z + jz) + " " + number(size) + " " + number(0.5f) + " " +
                    (k % 3 == 0 ? "#c8ffc8#" : "") + "@objects/pine.png\n";
        }
    }
    return text;
}

void datagen_track_objects()
{
    // The start gate: a plate hinged at its front edge (the statue's origin,
    // 3 ft ahead of the post), built as it lies after the drop: flat on the
    // ground, reaching back toward the waiting bike. Before the drop the race
    // turns it up about the hinge by 3 pi / 16, so it stands tilted back with
    // its top edge about 1.6 ft up and 1.1 ft clear of the front tyre; it then
    // falls flat and the bikes ride over it.
    tq_mesh gate;
    gate.specular[0] = gate.specular[1] = gate.specular[2] = 0.4f;
    tq_box(gate, {0, 0.06f, 1.45f}, {1.3f, 0.05f, 1.35f});
    tq_box(gate, {0, 0.08f, 0}, {1.5f, 0.08f, 0.15f});
    // A chrome sleeve over the hinge bar: drawn only by the sky-reflection
    // pass, added onto the bar below it, and last, since the lit pass stops at it.
    tq_mesh gate_chrome;
    gate_chrome.kind = -1;
    gate_chrome.reflectivity = 0.35f;
    gate_chrome.specular[0] = gate_chrome.specular[1] = gate_chrome.specular[2] = 0.9f;
    tq_box(gate_chrome, {0, 0.08f, 0}, {1.51f, 0.082f, 0.152f});
    tq_add_model("startgate.tq", {gate, gate_chrome}, 0);
    datagen_add("startgate.ppm", ppm_file(64, 64, startgate_picture(64)));
    datagen_add("startgate_norm.png", datagen_png(64, 64, 3, startgate_normals(64).data()));
    // Two rows of spheres under the plate, the back one near its free edge:
    // raised, they stand about 1 ft up in front of the waiting tyre and stop a
    // bike rolling into the gate; flat, their tops lie 0.1 ft under the ground,
    // so a wheel rolls over the fallen plate as over the ground it lies on,
    // from a standstill or at speed (spheres standing proud of the ground are
    // sharp bumps to a fast tyre and throw the bike).
    std::vector<datagen_sphere> gate_spheres;
    for (float along : {1.5f, 2.5f})
        for (float across : {-0.9f, 0.0f, 0.9f}) gate_spheres.push_back({across, -0.4f, along, 0.3f});
    datagen_add("startgate.shp", datagen_shape(gate_spheres, 0.5f, 20000, 1000));

    tq_mesh bale;
    bale.kind = 4;
    bale.specular[0] = bale.specular[1] = bale.specular[2] = 0.05f;
    tq_box(bale, {0, 0.75f, 0}, {2.0f, 0.75f, 0.9f});
    tq_add_model("objects/haybale.tq", {bale}, 0);
    datagen_add("objects/haybale.png", datagen_png(64, 64, 3, hay_picture(64).data()));
    datagen_add("objects/haybale_norm.png", datagen_png(64, 64, 3, hay_normals(64).data()));
    datagen_add("objects/haybale_spec.png", datagen_png(64, 64, 4, hay_specular(64).data()));
    datagen_add("objects/haybale.shp", datagen_shape({{-1.3f, 0.75f, 0, 0.75f}, {0, 0.75f, 0, 0.75f}, {1.3f, 0.75f, 0, 0.75f}},
                                                  0.8f, 3000, 600));

    tq_mesh tuff;
    tuff.kind = 32;
    tuff.specular[0] = tuff.specular[1] = tuff.specular[2] = 0.5f;
    tq_box(tuff, {0, 0.7f, 0}, {1.5f, 0.7f, 0.6f});
    tq_add_model("objects/tuffblock.tq", {tuff}, 0);
    datagen_add("objects/tuffblock.png", datagen_png(64, 64, 3, tuff_picture(64).data()));
    datagen_add("objects/tuffblock.shp", datagen_shape({{-1.0f, 0.6f, 0, 0.6f}, {0, 0.6f, 0, 0.6f}, {1.0f, 0.6f, 0, 0.6f}},
                                                    0.6f, 8000, 800));

    // The banner frame: two posts 9 ft tall and a banner from 6 to 9 ft, high
    // enough that a rider standing on the pegs reaches it. The posts take the
    // grey bottom rows of the picture, the banner the rest. The tuff block keeps
    // a plain lit mesh with no maps.
    tq_mesh banner;
    banner.kind = 8;
    banner.specular[0] = banner.specular[1] = banner.specular[2] = 0.1f;
    banner.region = {0, (float)cloth_rows, (float)banner_w, (float)banner_h, banner_w, banner_h};
    tq_box(banner, {-6.0f, 4.5f, 0}, {0.15f, 4.5f, 0.15f});
    tq_box(banner, {6.0f, 4.5f, 0}, {0.15f, 4.5f, 0.15f});
    // The banner glows in its own colours (self-lit), whatever the sun does.
    tq_mesh panel;
    panel.kind = -2;
    panel.reflectivity = 1;
    panel.specular[0] = panel.specular[1] = panel.specular[2] = 0.95f;
    panel.region = {0, 0, (float)banner_w, (float)cloth_rows, banner_w, banner_h};
    tq_box(panel, {0, 7.5f, 0}, {5.85f, 1.5f, 0.05f});
    face_lettering(panel, 0, 5.85f, 6.0f, 9.0f);
    // Chrome sleeves over the posts, reflecting the sky onto the grey below.
    tq_mesh chrome;
    chrome.kind = -1;
    chrome.reflectivity = 0.35f;
    chrome.specular[0] = chrome.specular[1] = 0.9f;
    chrome.specular[2] = 0.95f;
    chrome.region = banner.region;
    tq_box(chrome, {-6.0f, 4.5f, 0}, {0.152f, 4.502f, 0.152f});
    tq_box(chrome, {6.0f, 4.5f, 0}, {0.152f, 4.502f, 0.152f});
    tq_add_model("objects/banner.tq", {banner, panel, chrome}, 0);
    datagen_add("objects/banner.png", datagen_png(banner_w, banner_h, 3, banner_picture().data()));
    std::vector<datagen_sphere> frame;
    for (float y : {0.5f, 2.0f, 3.5f, 5.0f, 6.5f, 8.0f}) {
        frame.push_back({-6.0f, y, 0, 0.5f});
        frame.push_back({6.0f, y, 0, 0.5f});
    }
    for (float x = -4.5f; x <= 4.6f; x += 1.5f) frame.push_back({x, 6.6f, 0, 0.75f});
    datagen_add("objects/banner.shp", datagen_shape(frame, 0.5f, 10000, 1000));

    datagen_add("objects/pine.png", datagen_png(64, 128, 4, pine_picture(64, 128).data()));

    const std::string folder = std::string(course_track_folder) + "/";
    datagen_add(folder + "timing_gates", bytes(timing_gates_file()));
    datagen_add(folder + "statues", bytes(statues_file()));
    datagen_add(folder + "billboards", bytes(billboards_file()));
}
