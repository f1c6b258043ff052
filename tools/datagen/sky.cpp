// The sky and the default track's lighting: the five sky-box faces (north,
// east, south, west, up) and the sky environment map as the default sky every
// track falls back to, rendered from one sun with a little haze and cloud; the
// lens-flare pictures; and the default track's "lighting" file with its sun,
// fog, planes and one sun flare.
#include <cmath>
#include <cstdio>
#include <string>

#include "course.h"
#include "datagen.h"
#include "resources/mathlib.h"

constexpr int face_side = 512;
constexpr int env_side = 64;

struct vec3 {
    float x, y, z;
};

static vec3 unit(vec3 v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

static float dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The sun as the lighting file gives it (pointing toward the sun): high in the
// north-east.
constexpr vec3 sun_toward = {0.45f, 0.6f, -0.66f};

static float mix(float a, float b, float t) { return a + (b - a) * t; }

// Value noise on a lattice with a fixed integer hash, so every run gives the same sky.
static float lattice(int x, int y)
{
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (float)((h ^ (h >> 16)) & 0xffff) / 65535.0f;
}

static float noise(float x, float y)
{
    const int ix = (int)std::floor(x), iy = (int)std::floor(y);
    float fx = x - (float)ix, fy = y - (float)iy;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    return mix(mix(lattice(ix, iy), lattice(ix + 1, iy), fx), mix(lattice(ix, iy + 1), lattice(ix + 1, iy + 1), fx),
               fy);
}

float datagen_value_noise(float x, float y) { return noise(x, y); }

// The colour of the sky seen along the unit direction d.
static void sky_colour(vec3 d, uint8_t out[3])
{
    const float horizon[3] = {0.80f, 0.86f, 0.93f}, zenith[3] = {0.20f, 0.40f, 0.78f};
    const float haze[3] = {0.66f, 0.69f, 0.68f};
    float c[3];
    if (d.y >= 0) {
        const float t = std::sqrt(d.y);
        for (int k = 0; k < 3; k++) c[k] = mix(horizon[k], zenith[k], t);
        // Soft clouds on a plane above the camera, fading toward the horizon.
        if (d.y > 0.02f) {
            const float u = d.x / d.y * 1.5f, v = d.z / d.y * 1.5f;
            // Finer octaves keep the cloud edges crisp at the faces' full size.
            float n = 0.46f * noise(u, v) + 0.27f * noise(2.1f * u + 7, 2.1f * v + 3) + 0.16f * noise(4.3f * u, 4.3f * v) +
                      0.07f * noise(8.7f * u + 2, 8.7f * v + 5) + 0.04f * noise(17.3f * u + 4, 17.3f * v + 1);
            float cover = (n - 0.55f) * 2.5f;
            cover = cover < 0 ? 0 : (cover > 0.8f ? 0.8f : cover);
            cover *= std::fmin(1.0f, d.y * 4);
            for (int k = 0; k < 3; k++) c[k] = mix(c[k], 0.96f, cover);
        }
    } else {
        const float t = std::fmin(1.0f, -d.y * 4);
        for (int k = 0; k < 3; k++) c[k] = mix(horizon[k], haze[k], t);
    }
    // The sun: a white disc (bright enough for lens flares) in a warm glow.
    const float s = dot(d, unit(sun_toward));
    if (s > 0) {
        const float glow = 0.25f * std::pow(s, 12.0f) + 0.6f * std::pow(s, 300.0f);
        const float warm[3] = {1.0f, 0.93f, 0.78f};
        for (int k = 0; k < 3; k++) c[k] += glow * warm[k];
    }
    if (s > std::cos(2.5f * pi_f / 180.0f)) c[0] = c[1] = c[2] = 1.0f;
    for (int k = 0; k < 3; k++) out[k] = (uint8_t)std::lround(255.0f * (c[k] > 1 ? 1 : c[k]));
}

static std::vector<uint8_t> ppm(int side, const std::vector<uint8_t>& rgb)
{
    char header[32];
    const int n = snprintf(header, sizeof header, "P6\n%d %d\n255\n", side, side);
    std::vector<uint8_t> bytes(header, header + n);
    bytes.insert(bytes.end(), rgb.begin(), rgb.end());
    return bytes;
}

// One face of the sky box: picture column u and row v (from the top), both
// 0-1, seen along the face's direction (the scene's corner table: north z = -1,
// east x = +1, south z = +1, west x = -1, up y = +1).
static vec3 face_direction(int face, float u, float v)
{
    const float a = 2 * u - 1, b = 1 - 2 * v;
    switch (face) {
    case 0: return {a, b, -1};         // north
    case 1: return {1, b, a};          // east
    case 2: return {-a, b, 1};         // south
    case 3: return {-1, b, -a};        // west
    default: return {a, 1, b};         // up: top row south, bottom row north
    }
}

// The sky box draws each face from 1/128 to 127/128 of its picture (clear of
// the edge texels a filter would blend), so the picture spans a little more
// than its face: picture coordinate p (0-1) lies at face coordinate
// (p - 1/128) / (126/128), and the faces' drawn edges meet seamlessly.
static float face_coordinate(float p) { return (p - 1.0f / 128.0f) * (128.0f / 126.0f); }

static void make_faces()
{
    static const char* const names[5] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm", "sky-u.ppm"};
    for (int face = 0; face < 5; face++) {
        std::vector<uint8_t> rgb((size_t)face_side * face_side * 3);
        for (int y = 0; y < face_side; y++)
            for (int x = 0; x < face_side; x++) {
                const vec3 d = unit(face_direction(face, face_coordinate((x + 0.5f) / face_side),
                                                   face_coordinate((y + 0.5f) / face_side)));
                sky_colour(d, &rgb[((size_t)y * face_side + x) * 3]);
            }
        datagen_add(names[face], ppm(face_side, rgb));
    }
}

// The environment map the models reflect: an angular map whose centre looks
// straight up and whose rim (radius 0.5) looks straight down.
static void make_environment()
{
    std::vector<uint8_t> rgb((size_t)env_side * env_side * 3);
    for (int y = 0; y < env_side; y++)
        for (int x = 0; x < env_side; x++) {
            const float s = (x + 0.5f) / env_side - 0.5f, t = (y + 0.5f) / env_side - 0.5f;
            const float r = std::sqrt(s * s + t * t);
            vec3 d = {0, -1, 0};
            if (r > 0 && r < 0.5f) {
                const float angle = 2 * pi_f * r;
                d = {std::sin(angle) * s / r, std::cos(angle), std::sin(angle) * t / r};
            } else if (r == 0) {
                d = {0, 1, 0};
            }
            sky_colour(d, &rgb[((size_t)y * env_side + x) * 3]);
        }
    datagen_add("sky-env.ppm", ppm(env_side, rgb));
}

// A lens-flare element: a soft glow, or a thin ring, white on black (drawn additively).
static std::vector<uint8_t> flare_picture(bool ring)
{
    constexpr int side = 64;
    std::vector<uint8_t> rgb((size_t)side * side * 3);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            const float dx = (x + 0.5f) / side * 2 - 1, dy = (y + 0.5f) / side * 2 - 1;
            const float r = std::sqrt(dx * dx + dy * dy);
            float v = ring ? std::exp(-std::pow((r - 0.8f) / 0.08f, 2.0f)) * 0.8f
                           : std::pow(std::fmax(0.0f, 1 - r), 2.5f);
            v = v > 1 ? 1 : v;
            for (int k = 0; k < 3; k++) rgb[((size_t)y * side + x) * 3 + k] = (uint8_t)std::lround(255 * v);
        }
    return datagen_png(side, side, 3, rgb.data());
}

void datagen_sky()
{
    make_faces();
    make_environment();

    const std::string folder = course_track_folder;
    datagen_add(folder + "/flare-glow.png", flare_picture(false));
    datagen_add(folder + "/flare-ring.png", flare_picture(true));

    char sun[96];
    snprintf(sun, sizeof sun, "[ %g %g %g ]", sun_toward.x, sun_toward.y, sun_toward.z);
    const std::string glow = "@" + folder + "/flare-glow.png", ring = "@" + folder + "/flare-ring.png";
    const std::string text = std::string("sun_vector ") + sun + "\n"
                             "sun_color [ 1 0.96 0.88 ]\n"
                             "ambient [ 0.45 0.47 0.52 ]\n"
                             "global_ambient [ 0.2 0.2 0.22 ]\n"
                             "sky_n @sky-n.ppm\n"
                             "sky_e @sky-e.ppm\n"
                             "sky_s @sky-s.ppm\n"
                             "sky_w @sky-w.ppm\n"
                             "sky_u @sky-u.ppm\n"
                             "sky_env @sky-env.ppm\n"
                             "fog [ 0.8 0.86 0.93 ] 0.0004\n"
                             "near_plane 0.25\n"
                             "far_plane 6000\n"
                             "dynamic_lighting 0\n"
                             "flare_element [ 0 1 ] [ 1 0.95 0.8 ] 0.3 " + glow + "\n"
                             "flare_element [ 0 0.45 ] [ 0.5 0.6 1 ] 0.06 " + ring + "\n"
                             "flare_element [ 0 -0.25 ] [ 0.6 1 0.6 ] 0.04 " + glow + "\n"
                             "flare_element [ 0 -0.7 ] [ 1 0.6 0.4 ] 0.12 " + ring + "\n"
                             "flare_vector " + sun + "\n";
    datagen_add(folder + "/lighting", std::vector<uint8_t>(text.begin(), text.end()));
}
