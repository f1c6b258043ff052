// The bikes and the rider: for every model prefix of the bike table the frame
// (with tank, seat, fenders and engine), the upper and lower fork, the
// swingarm and the number plates, each in its body's own frame; a picture per
// bike texture in its maker's colours; the two wheels; the rider's head, body
// (nine bones, modelled with the arms out to the sides), first-person body and
// back number, with their pictures.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "datagen.h"
#include "resources/mathlib.h"
#include "sim/bike.h"
#include "tq.h"

constexpr int tex_side = 64;

// Quarters of every wheel, rider and helmet picture.
constexpr tq_region quarter_a{0, 0, 32, 32, tex_side, tex_side};    // wheel: tyre
constexpr tq_region quarter_b{32, 0, 64, 32, tex_side, tex_side};   // wheel: rim
constexpr tq_region quarter_c{0, 32, 32, 64, tex_side, tex_side};   // wheel: hub
constexpr tq_region quarter_d{32, 32, 64, 64, tex_side, tex_side};  // wheel: spokes

// The bike-part picture: one region per part, so that each carries its own
// paint. Box faces map the whole region: on a side face its columns run up the
// part and its rows along it; on the top face columns run along, rows across.
constexpr int bike_side = 128;
constexpr tq_region region_tank{0, 0, 64, 32, bike_side, bike_side};
constexpr tq_region region_shroud{64, 0, 128, 32, bike_side, bike_side};
constexpr tq_region region_rear_fender{0, 32, 64, 48, bike_side, bike_side};
constexpr tq_region region_front_fender{64, 32, 128, 48, bike_side, bike_side};
constexpr tq_region region_side_panel{0, 48, 64, 64, bike_side, bike_side};
constexpr tq_region region_frame{0, 64, 64, 96, bike_side, bike_side};
constexpr tq_region region_seat{64, 64, 128, 96, bike_side, bike_side};
constexpr tq_region region_metal{0, 96, 64, 128, bike_side, bike_side};

struct rgb {
    uint8_t r, g, b;
};

struct picture {
    int side;
    std::vector<uint8_t> pixels;
    explicit picture(int side_ = tex_side) : side(side_), pixels((size_t)side_ * side_ * 3) {}
    uint8_t* at(int x, int y) { return &pixels[(size_t)(y * side + x) * 3]; }
    void fill(int x0, int y0, int x1, int y1, rgb c)
    {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                uint8_t* p = at(x, y);
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
    }
    void fill(const tq_region& r, rgb c) { fill((int)r.x0, (int)r.y0, (int)r.x1, (int)r.y1, c); }
    // Every other square of a grid of `step` pixels darkened, for a little texture.
    void checker(const tq_region& r, int step, int darken)
    {
        for (int y = (int)r.y0; y < (int)r.y1; y++)
            for (int x = (int)r.x0; x < (int)r.x1; x++) {
                if (((x / step) + (y / step)) % 2 == 0) continue;
                uint8_t* p = at(x, y);
                for (int k = 0; k < 3; k++) p[k] = (uint8_t)(p[k] > darken ? p[k] - darken : 0);
            }
    }
    // Paints each pixel of the region with paint(u, v) (0 ... 1 across the
    // region), which returns its colour.
    template <typename painter>
    void paint(const tq_region& r, painter paint)
    {
        for (int y = (int)r.y0; y < (int)r.y1; y++)
            for (int x = (int)r.x0; x < (int)r.x1; x++) {
                const float u = ((float)x + 0.5f - r.x0) / (r.x1 - r.x0), v = ((float)y + 0.5f - r.y0) / (r.y1 - r.y0);
                const rgb c = paint(u, v);
                uint8_t* p = at(x, y);
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
    }
    std::vector<uint8_t> png() const { return datagen_png(side, side, 3, pixels.data()); }
};

// Data name of a data path ("@x.tq" -> "x.tq").
static std::string data_name(const char* path) { return path[0] == '@' ? path + 1 : path; }

static tq_vec vec(const float v[3]) { return {v[0], v[1], v[2]}; }

static tq_mesh material(float kind, float specular, const tq_region& region)
{
    tq_mesh m;
    m.kind = kind;
    m.specular[0] = m.specular[1] = m.specular[2] = specular;
    m.region = region;
    return m;
}

// ---- bike parts ----

// The bike's colours by the maker its prefix names.
struct scheme {
    rgb plastic, stripe, frame;
};

// Alternative skin n (1-3) of a picture: its colours turned round and tinted,
// so greys and whites change too; 0 leaves it as it is.
static void recolour(picture& p, int alt)
{
    if (alt <= 0) return;
    static const rgb tints[3] = {{200, 40, 40}, {40, 170, 60}, {50, 80, 210}};
    const rgb t = tints[(alt - 1) % 3];
    for (size_t i = 0; i + 2 < p.pixels.size(); i += 3) {
        uint8_t* c = &p.pixels[i];
        const int r = c[(alt) % 3], g = c[(alt + 1) % 3], b = c[(alt + 2) % 3];
        c[0] = (uint8_t)((r * 6 + t.r * 4) / 10);
        c[1] = (uint8_t)((g * 6 + t.g * 4) / 10);
        c[2] = (uint8_t)((b * 6 + t.b * 4) / 10);
    }
}

static scheme scheme_for(const std::string& texture)
{
    if (texture.find("_se") != std::string::npos) return {{235, 235, 240}, {30, 60, 190}, {40, 60, 160}};
    if (texture.find("kx") != std::string::npos) return {{90, 190, 30}, {20, 20, 20}, {60, 120, 30}};
    if (texture.find("rm") != std::string::npos) return {{240, 205, 30}, {30, 40, 140}, {170, 170, 175}};
    if (texture.find("yz") != std::string::npos) return {{30, 70, 200}, {235, 235, 240}, {35, 55, 150}};
    if (texture.find("sx") != std::string::npos) return {{245, 115, 15}, {20, 20, 20}, {235, 110, 15}};
    if (texture.find("cr") != std::string::npos) return {{205, 25, 25}, {235, 235, 240}, {190, 190, 195}};
    return {{200, 200, 200}, {40, 40, 40}, {120, 120, 120}};
}

static rgb shade(rgb c, float f)
{
    auto k = [f](uint8_t v) { return (uint8_t)std::clamp((int)std::lround((float)v * f), 0, 255); };
    return {k(c.r), k(c.g), k(c.b)};
}

// The livery: plastics in the maker's colour with an angled graphic on the
// tank and the shrouds, a plain stripe down both fenders, number-plate white
// side panels, and frame, seat and engine in their own finishes.
static std::vector<uint8_t> bike_picture(const std::string& texture, int alt = 0)
{
    const scheme s = scheme_for(texture);
    const rgb white{240, 240, 244};
    picture p(bike_side);
    // Gloss: plastics a little lighter toward one edge of each face.
    auto gloss = [](rgb c, float v) { return shade(c, 1.08f - 0.16f * v); };
    p.paint(region_tank, [&](float u, float v) {
        const float d = u * 0.6f + v;  // a band swept across the tank
        if (d > 0.55f && d < 0.85f) return gloss(s.stripe, v);
        if ((d > 0.47f && d < 0.53f) || (d > 0.87f && d < 0.92f)) return white;
        return gloss(s.plastic, v);
    });
    p.paint(region_shroud, [&](float u, float v) {
        const float d = v - 0.7f * u;  // the lower corner in the stripe colour, edged white
        if (d > 0.25f) return gloss(s.stripe, v);
        if (d > 0.15f) return white;
        if (u > 0.78f && v < 0.3f) return gloss(s.stripe, v);  // a small flash at the front
        return gloss(s.plastic, v);
    });
    auto fender = [&](float, float v) {
        if (std::fabs(v - 0.5f) < 0.14f) return s.stripe;
        if (std::fabs(v - 0.5f) < 0.2f) return white;
        return gloss(s.plastic, std::fabs(v - 0.5f) * 2);
    };
    p.paint(region_rear_fender, fender);
    p.paint(region_front_fender, fender);
    p.paint(region_side_panel, [&](float u, float v) {
        const bool border = u < 0.06f || u > 0.94f || v < 0.12f || v > 0.88f;
        return border ? s.plastic : white;
    });
    p.paint(region_frame, [&](float, float v) { return shade(s.frame, 0.8f + 0.4f * std::sin(3.1416f * v)); });
    p.paint(region_seat, [&](float u, float v) {
        const rgb base{30, 30, 33};
        if (v < 0.12f || v > 0.88f) return s.stripe;  // the cover's side panels
        return shade(base, ((int)(u * 32) % 4 == 0) ? 1.35f : 1.0f);
    });
    p.paint(region_metal, [&](float u, float v) {
        const float fin = ((int)(v * 32) % 3 == 0) ? 0.7f : 1.0f;
        return shade(rgb{150, 150, 156}, fin * (0.85f + 0.25f * u));
    });
    p.fill(64, 48, 128, 64, shade(s.plastic, 0.6f));
    p.fill(64, 96, 128, 128, {40, 40, 44});
    recolour(p, alt);
    return p.png();
}

// The frame, in the frame body's frame: spars, engine, exhaust, tank,
// shrouds, seat, rear fender and pegs.
static std::vector<tq_mesh> frame_model(const bike_type& b)
{
    const tq_vec head = tq_sub(vec(b.fork_upper_position), vec(b.frame_position));
    const tq_vec pivot = tq_sub(vec(b.swingarm_pivot), vec(b.frame_position));
    const tq_vec fork_axis = tq_sub(vec(b.fork_upper_position), vec(b.fork_lower_position));

    tq_mesh frame = material(24, 0.4f, region_frame);
    tq_cylinder(frame, head, 0.09f, 0.28f, tq_axes_along(fork_axis), 10);
    for (float side = -1; side <= 1; side += 2) {
        const tq_vec top{side * 0.3f, 0.45f, 0.15f};
        const tq_vec low{side * 0.3f, pivot.y + 0.25f, pivot.z};
        tq_beam(frame, tq_add(head, {side * 0.08f, 0, 0.08f}), top, 0.08f, 0.16f);
        tq_beam(frame, top, low, 0.08f, 0.16f);
        tq_beam(frame, tq_add(top, {0, 0, 0.1f}), {side * 0.22f, 0.88f, 1.9f}, 0.05f, 0.08f);
        tq_beam(frame, {side * 0.2f, -0.8f, -0.45f}, {side * 0.2f, -0.85f, 0.35f}, 0.06f, 0.06f);
        tq_beam(frame, {side * 0.2f, -0.85f, 0.35f}, tq_add(pivot, {side * 0.25f, 0, 0}), 0.06f, 0.06f);
    }
    tq_beam(frame, tq_add(head, {0, -0.12f, 0.02f}), {0, -0.8f, -0.5f}, 0.1f, 0.1f);

    tq_mesh engine = material(16, 0.3f, region_metal);
    tq_box(engine, {0, -0.35f, -0.05f}, {0.28f, 0.36f, 0.42f});
    tq_box(engine, {0, 0.12f, -0.32f}, {0.2f, 0.2f, 0.2f}, tq_axes_pitch(-0.3f));
    tq_beam(engine, {0.22f, 0.05f, -0.55f}, {0.32f, 0.3f, 0.5f}, 0.09f, 0.09f);
    tq_cylinder(engine, {0.36f, 0.5f, 1.35f}, 0.13f, 0.5f, tq_axes_along({0, 0.25f, 1}), 12);
    tq_beam(engine, {0, 0.55f, 0.35f}, {0, -0.25f, 0.75f}, 0.1f, 0.1f);  // the shock
    for (int i = 0; i < 2; i++) tq_box(engine, vec(b.pose_pegs[i]), {0.13f, 0.03f, 0.06f});

    tq_mesh plastic = material(40, 0.5f, region_tank);
    tq_box(plastic, {0, 0.8f, -0.62f}, {0.34f, 0.2f, 0.45f}, tq_axes_pitch(-0.18f));
    plastic.region = region_shroud;
    for (float side = -1; side <= 1; side += 2)
        tq_box(plastic, {side * 0.38f, 0.55f, -0.85f}, {0.04f, 0.27f, 0.36f}, tq_axes_pitch(0.35f));
    plastic.region = region_rear_fender;
    tq_beam(plastic, {0, 1.02f, 1.45f}, {0, 1.18f, 2.95f}, 0.5f, 0.05f);
    plastic.region = region_side_panel;
    // Air box under the seat, its sides the white backing of the side number
    // plates (whose picture is clear but for the digits).
    tq_box(plastic, {0, 0.76f, 0.975f}, {0.3f, 0.26f, 0.475f});

    tq_mesh seat = material(6, 0.05f, region_seat);
    tq_box(seat, {0, 1.12f, 0.55f}, {0.24f, 0.1f, 1.0f}, tq_axes_pitch(0.04f));
    return {frame, engine, plastic, seat};
}

// Where the front number plate sits, in the upper fork's frame.
constexpr tq_vec front_plate_centre{0, 0.12f, -0.3f};

// The fork tubes, triple clamps and handlebar, in the upper fork's frame.
static std::vector<tq_mesh> fork_upper_model(const bike_type& b)
{
    const tq_vec down = tq_unit(tq_sub(vec(b.fork_lower_position), vec(b.fork_upper_position)));
    const tq_axes along = tq_axes_along(down);
    const float half = b.fork_spacing / 2;
    const tq_vec grip_l = vec(b.pose_grips[0]), grip_r = vec(b.pose_grips[1]);

    tq_mesh tubes = material(48, 0.6f, region_metal);
    for (float side = -1; side <= 1; side += 2)
        tq_cylinder(tubes, tq_add({side * half, 0, 0}, tq_scale(down, 0.45f)), 0.1f, 0.6f, along, 12);
    tq_box(tubes, tq_scale(down, -0.05f), {half + 0.1f, 0.06f, 0.13f}, along);
    tq_box(tubes, tq_scale(down, 0.35f), {half + 0.1f, 0.06f, 0.13f}, along);
    tq_beam(tubes, tq_add(grip_l, {0.1f, 0, 0}), tq_add(grip_r, {-0.1f, 0, 0}), 0.07f, 0.07f, {0, 1, 0});
    for (float side = -1; side <= 1; side += 2)
        tq_beam(tubes, {side * 0.18f, 0.02f, 0.02f}, {side * 0.3f, grip_r.y - 0.03f, grip_r.z - 0.02f}, 0.07f, 0.07f);

    // The white backing of the front number plate, just behind it.
    tq_mesh backing = material(40, 0.5f, region_side_panel);
    const tq_axes plate_axes = tq_axes_along(tq_unit(tq_sub(vec(b.fork_upper_position), vec(b.fork_lower_position))));
    tq_box(backing, tq_add(front_plate_centre, tq_scale(plate_axes.y, -0.035f)), {0.47f, 0.03f, 0.42f}, plate_axes);

    tq_mesh grips = material(4, 0.05f, region_seat);
    tq_axes sideways;
    sideways.z = {1, 0, 0};
    sideways.x = {0, 0, 1};
    sideways.y = {0, 1, 0};
    tq_cylinder(grips, tq_add(grip_l, {-0.02f, 0, 0}), 0.055f, 0.17f, sideways, 10);
    tq_cylinder(grips, tq_add(grip_r, {0.02f, 0, 0}), 0.055f, 0.17f, sideways, 10);

    // Chrome sleeves over the tubes: drawn only by the sky-reflection pass,
    // added onto the tubes below them, and last, since the lit pass stops at them.
    tq_mesh chrome = material(-1, 0.9f, quarter_d);
    chrome.reflectivity = 0.35f;
    for (float side = -1; side <= 1; side += 2)
        tq_cylinder(chrome, tq_add({side * half, 0, 0}, tq_scale(down, 0.45f)), 0.102f, 0.6f, along, 12);
    return {tubes, backing, grips, chrome};
}

// The fork legs and the front fender, in the lower fork's frame.
static std::vector<tq_mesh> fork_lower_model(const bike_type& b)
{
    const tq_vec up = tq_unit(tq_sub(vec(b.fork_upper_position), vec(b.fork_lower_position)));
    const tq_vec axle = tq_sub(vec(b.front_wheel.centre), vec(b.fork_lower_position));
    const float half = b.fork_spacing / 2;

    tq_mesh legs = material(32, 0.5f, region_metal);
    for (float side = -1; side <= 1; side += 2) {
        const tq_vec low = tq_add(axle, {side * half, 0, 0});
        tq_beam(legs, tq_add(low, tq_scale(up, -0.05f)), tq_add(low, tq_scale(up, 1.05f)), 0.17f, 0.17f);
        tq_box(legs, low, {0.07f, 0.11f, 0.11f});
    }

    tq_mesh fender = material(40, 0.5f, region_front_fender);
    const float top = axle.y + b.front_wheel.major_radius + b.front_wheel.minor_radius + 0.08f;
    tq_beam(fender, {0, top - 0.1f, axle.z - 1.0f}, {0, top, axle.z - 0.3f}, 0.42f, 0.04f);
    tq_beam(fender, {0, top, axle.z - 0.32f}, {0, top - 0.05f, axle.z + 0.5f}, 0.42f, 0.04f);
    return {legs, fender};
}

// Two arms from the pivot to the rear axle, in the swingarm's frame.
static std::vector<tq_mesh> swingarm_model(const bike_type& b)
{
    const tq_vec pivot = tq_sub(vec(b.swingarm_pivot), vec(b.swingarm_position));
    const tq_vec axle = tq_sub(vec(b.rear_wheel.centre), vec(b.swingarm_position));
    tq_mesh arms = material(24, 0.4f, region_frame);
    for (float side = -1; side <= 1; side += 2) {
        tq_beam(arms, tq_add(pivot, {side * 0.3f, 0, 0}), tq_add(axle, {side * 0.3f, 0, 0}), 0.09f, 0.22f);
        tq_box(arms, tq_add(axle, {side * 0.32f, 0, 0}), {0.05f, 0.09f, 0.1f});
    }
    tq_box(arms, tq_add(pivot, {0, 0, 0.25f}), {0.3f, 0.08f, 0.08f});
    tq_cylinder(arms, pivot, 0.07f, 0.36f, tq_axes_along({1, 0, 0}, {0, 1, 0}), 10);
    return {arms};
}

// The two side number plates under the seat, in the frame's frame.
static std::vector<tq_mesh> side_plates_model()
{
    tq_mesh plates = material(16, 0.2f, {});
    tq_panel(plates, {-0.33f, 1.02f, 0.5f}, {-0.33f, 1.02f, 1.45f}, {-0.33f, 0.5f, 1.45f}, {-0.33f, 0.5f, 0.5f});
    tq_panel(plates, {0.33f, 1.02f, 1.45f}, {0.33f, 1.02f, 0.5f}, {0.33f, 0.5f, 0.5f}, {0.33f, 0.5f, 1.45f});
    return {plates};
}

// The front number plate before the handlebar, in the upper fork's frame.
static std::vector<tq_mesh> front_plate_model(const bike_type& b)
{
    const tq_vec up = tq_unit(tq_sub(vec(b.fork_upper_position), vec(b.fork_lower_position)));
    const tq_vec centre = front_plate_centre;
    const tq_vec x{0.45f, 0, 0};
    const tq_vec u = tq_scale(up, 0.4f);
    tq_mesh plate = material(16, 0.2f, {});
    tq_panel(plate, tq_add(centre, tq_add(x, u)), tq_add(centre, tq_sub(u, x)),
             tq_sub(centre, tq_add(x, u)), tq_add(centre, tq_sub(x, u)));
    return {plate};
}

// ---- wheels ----

static std::vector<uint8_t> wheel_picture(int alt = 0)
{
    picture p;
    p.fill(quarter_a, {30, 30, 32});
    p.checker(quarter_a, 4, 14);
    p.fill(quarter_b, {200, 200, 205});
    p.fill(quarter_c, {120, 120, 125});
    p.fill(quarter_d, {175, 175, 180});
    recolour(p, alt);
    return p.png();
}

// A wheel about its axle (x), the tyre's torus as the physics sees it.
static std::vector<tq_mesh> wheel_model(const bike_wheel& w, bool rear)
{
    tq_mesh tyre = material(4, 0.05f, quarter_a);
    tq_torus(tyre, {0, 0, 0}, w.major_radius, w.minor_radius, 36, 12);  // sides a multiple of 4: full width
    const float rim = w.major_radius - w.minor_radius;
    tq_mesh metal = material(48, 0.6f, quarter_b);
    tq_torus(metal, {0, 0, 0}, rim, 0.05f, 36, 6);
    tq_mesh hub = material(24, 0.4f, quarter_c);
    const tq_axes axle = tq_axes_along({1, 0, 0}, {0, 1, 0});
    tq_cylinder(hub, {0, 0, 0}, 0.15f, 0.22f, axle, 12);
    tq_cylinder(hub, {rear ? 0.2f : -0.18f, 0, 0}, rear ? 0.3f : 0.34f, 0.012f, axle, 20);  // sprocket or disc
    tq_mesh spokes = material(32, 0.5f, quarter_d);
    for (int i = 0; i < 18; i++) {
        const float a = two_pi_f * (float)i / 18;
        const float side = (i % 2) ? 0.16f : -0.16f;
        const tq_vec from{side, 0.13f * std::cos(a), 0.13f * std::sin(a)};
        const tq_vec to{side * 0.2f, (rim - 0.02f) * std::cos(a + 0.3f), (rim - 0.02f) * std::sin(a + 0.3f)};
        tq_beam(spokes, from, to, 0.02f, 0.02f);
    }
    return {tyre, metal, hub, spokes};
}

// ---- the rider ----

// Bones of the rider's skeleton.
enum {
    bone_elbow_l, bone_elbow_r, bone_shoulder_l, bone_shoulder_r,
    bone_knee_l, bone_knee_r, bone_hip_l, bone_hip_r, bone_torso, rider_bones
};

static std::vector<uint8_t> rider_picture(int alt = 0)
{
    picture p;
    p.fill(quarter_a, {25, 45, 120});  // jersey
    p.fill(0, 20, 32, 26, {235, 235, 240});
    p.fill(quarter_b, {215, 215, 220});  // pants
    p.fill(32, 10, 64, 14, {25, 45, 120});
    p.fill(quarter_c, {25, 25, 28});  // gloves and boots
    p.checker(quarter_c, 8, 10);
    p.fill(quarter_d, {60, 60, 65});  // protectors
    recolour(p, alt);
    return p.png();
}

static std::vector<uint8_t> head_picture(int alt = 0)
{
    picture p;
    p.fill(quarter_a, {240, 240, 245});  // shell
    p.fill(12, 0, 20, 32, {200, 30, 30});
    p.fill(quarter_b, {25, 25, 30});     // chin bar and peak trim
    p.fill(quarter_c, {230, 140, 40});   // goggle lens
    p.fill(quarter_d, {20, 20, 20});     // neck roll
    recolour(p, alt);
    return p.png();
}

// The body in its rest pose: arms straight out to the sides, legs straight
// down, each part on the bone that moves it; the rest centres and limb lengths
// are those of the bike table. The first-person body is what a rider sees of
// himself: no torso, and sleeves that start half way down the upper arm, so
// that the arms come into view only below and beside the eyes, reaching
// forward to the grips (a sleeve from the shoulder would lie a few inches from
// the eye point and fill the top of the view).
static std::vector<tq_mesh> rider_body_model(const bike_type& b, bool first_person)
{
    const float(*rest)[3] = b.rest_pose;
    const float upper_arm = b.pose_arm_lengths[0], forearm = b.pose_arm_lengths[1];
    const float thigh = b.pose_leg_lengths[0], shin = b.pose_leg_lengths[1];

    tq_mesh jersey = material(8, 0.1f, quarter_a);
    tq_mesh pants = material(8, 0.1f, quarter_b);
    tq_mesh gear = material(12, 0.15f, quarter_c);
    for (int side = 0; side < 2; side++) {
        const float s = side == 0 ? -1.0f : 1.0f;
        const float shoulder_x = rest[bone_shoulder_l + side][0];
        const float elbow_x = rest[bone_elbow_l + side][0];
        const float y = rest[bone_shoulder_l + side][1], z = rest[bone_shoulder_l + side][2];
        jersey.bone = bone_shoulder_l + side;
        // The sleeve runs to the elbow from 0.1 ft inside the shoulder, or in
        // first person from half way down the upper arm.
        const float sleeve_in = first_person ? shoulder_x + s * upper_arm / 2 : shoulder_x - s * 0.1f;
        const float sleeve_out = elbow_x;
        tq_box(jersey, {(sleeve_in + sleeve_out) / 2, y, z}, {std::fabs(sleeve_out - sleeve_in) / 2, 0.14f, 0.14f});
        jersey.bone = bone_elbow_l + side;
        tq_box(jersey, {elbow_x + s * (forearm - 0.2f) / 2, y, z}, {(forearm - 0.2f) / 2 + 0.02f, 0.12f, 0.12f});
        gear.bone = bone_elbow_l + side;
        tq_box(gear, {elbow_x + s * (forearm - 0.1f), y, z}, {0.11f, 0.1f, 0.12f});

        const float hip_y = rest[bone_hip_l + side][1], x = rest[bone_hip_l + side][0];
        const float knee_y = rest[bone_knee_l + side][1], leg_z = rest[bone_hip_l + side][2];
        pants.bone = bone_hip_l + side;
        tq_box(pants, {x, (hip_y + knee_y) / 2, leg_z}, {0.17f, thigh / 2 + 0.04f, 0.19f});
        pants.bone = bone_knee_l + side;
        tq_box(pants, {x, knee_y - 0.4f, leg_z}, {0.15f, 0.42f, 0.16f});
        gear.bone = bone_knee_l + side;
        const float foot_y = knee_y - shin, boot_top = knee_y - 0.8f;
        tq_box(gear, {x, (boot_top + foot_y) / 2, leg_z}, {0.16f, (boot_top - foot_y) / 2, 0.17f});
        tq_box(gear, {x, foot_y + 0.12f, leg_z - 0.18f}, {0.15f, 0.12f, 0.2f});
    }
    const tq_vec hips = vec(rest[bone_torso]);
    pants.bone = bone_torso;
    tq_box(pants, tq_add(hips, {0, 0.08f, 0}), {0.4f, 0.2f, 0.26f});
    if (first_person) return {jersey, pants, gear};
    const float shoulder_y = rest[bone_shoulder_l][1];
    jersey.bone = bone_torso;
    tq_box(jersey, {0, (hips.y + shoulder_y) / 2 + 0.05f, hips.z}, {0.42f, (shoulder_y - hips.y) / 2 + 0.08f, 0.27f});
    tq_mesh protector = material(24, 0.3f, quarter_d);
    protector.bone = bone_torso;
    tq_box(protector, {0, shoulder_y - 0.35f, hips.z - 0.28f}, {0.32f, 0.3f, 0.03f});
    return {jersey, pants, gear, protector};
}

// The number on the rider's back, on the torso bone.
static std::vector<tq_mesh> rider_plate_model(const bike_type& b)
{
    const tq_vec hips = vec(b.rest_pose[bone_torso]);
    const float back = hips.z + 0.29f, top = b.rest_pose[bone_shoulder_l][1] - 0.2f;
    tq_mesh plate = material(8, 0.1f, {});
    plate.bone = bone_torso;
    tq_panel(plate, {-0.32f, top, back}, {0.32f, top, back}, {0.32f, top - 0.6f, back}, {-0.32f, top - 0.6f, back});
    return {plate};
}

// The helmet in the head frame, its face turned up to look ahead over the
// forward tilt the head frame has at rest.
static std::vector<tq_mesh> head_model()
{
    const tq_axes face = tq_axes_pitch(0.45f);
    tq_mesh shell = material(40, 0.6f, quarter_a);
    tq_sphere(shell, {0, 0.38f, 0.04f}, {0.4f, 0.42f, 0.46f}, 18, 12);
    tq_mesh trim = material(24, 0.3f, quarter_b);
    tq_box(trim, {0, 0.2f, -0.42f}, {0.22f, 0.1f, 0.1f}, face);                       // chin bar
    tq_box(trim, {0, 0.72f, -0.42f}, {0.3f, 0.03f, 0.22f}, tq_axes_pitch(0.25f));     // peak
    tq_mesh lens = material(64, 0.8f, quarter_c);
    tq_box(lens, {0, 0.45f, -0.43f}, {0.28f, 0.08f, 0.05f}, face);
    tq_mesh neck = material(4, 0.05f, quarter_d);
    tq_cylinder(neck, {0, 0.02f, 0.04f}, 0.26f, 0.08f, tq_axes_along({0, 1, 0}, {1, 0, 0}), 14);
    return {shell, trim, lens, neck};
}

static void add_model(const char* path, const std::vector<tq_mesh>& meshes, int bones = 0)
{
    tq_add_model(data_name(path), meshes, bones);
}

void datagen_bikes()
{
    std::set<std::string> prefixes_done, textures_done;
    for (int i = 0; bike_types[i]; i++) {
        const bike_type& b = *bike_types[i];
        // Every prefix shares one design; its files are made once.
        if (prefixes_done.insert(b.frame_model_name).second) {
            add_model(b.frame_model_name, frame_model(b));
            add_model(b.fork_upper_model_name, fork_upper_model(b));
            add_model(b.fork_lower_model_name, fork_lower_model(b));
            add_model(b.swingarm_model_name, swingarm_model(b));
            add_model(b.side_plates_model_name, side_plates_model());
            add_model(b.front_plate_model_name, front_plate_model(b));
        }
        if (textures_done.insert(b.bike_texture_name).second)
            datagen_add(data_name(b.bike_texture_name), bike_picture(b.bike_texture_name));
    }
    // Wheels and rider are the same for every bike.
    const bike_type& b = *bike_types[0];
    add_model(b.front_wheel_model_name, wheel_model(b.front_wheel, false));
    add_model(b.rear_wheel_model_name, wheel_model(b.rear_wheel, true));
    datagen_add(data_name(b.wheel_texture_name), wheel_picture());
    add_model(b.rider_model_name, rider_body_model(b, false), rider_bones);
    add_model(b.rider_fp_model_name, rider_body_model(b, true), rider_bones);
    add_model(b.rider_plate_model_name, rider_plate_model(b), rider_bones);
    datagen_add(data_name(b.rider_texture_name), rider_picture());
    add_model(b.head_model_name, head_model());
    datagen_add(data_name(b.head_texture_name), head_picture());
    // Two more graphics for the first bike, the one the game starts with, so
    // that Bike Graphics offers a choice: "<picture>-red.png", "<picture>-blue.png".
    const std::string first = bike_types[0]->bike_texture_name;
    const std::string stem = first.substr(0, first.size() - std::strlen(".png"));
    datagen_add(data_name((stem + "-red.png").c_str()), bike_picture(first, 1));
    datagen_add(data_name((stem + "-blue.png").c_str()), bike_picture(first, 3));
    // The robot riders' alternative skins: body and head in three, wheels and
    // their bikes in two.
    for (int alt = 1; alt <= 3; alt++) {
        const std::string n = "-alt" + std::to_string(alt) + ".png";
        datagen_add(data_name(("@rider_body" + n).c_str()), rider_picture(alt));
        datagen_add(data_name(("@rider_head" + n).c_str()), head_picture(alt));
        if (alt == 3) break;
        datagen_add(data_name(("@wheels" + n).c_str()), wheel_picture(alt));
        for (const char* bike : {"kx125", "yz125", "cr125", "rm125", "crf250", "kx250f", "yz250f", "rmz250"})
            if (alt == 1 || !std::strstr(bike, "125"))
                datagen_add(data_name(("@" + std::string(bike) + n).c_str()),
                            bike_picture("@" + std::string(bike) + ".png", alt));
    }
}
