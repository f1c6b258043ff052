// The level-of-detail mesh on the default track: how many triangles a
// riding camera draws against the full grid (counted from the fans GL receives,
// in feedback mode), and the cost per frame of the threshold computation at its
// frame budget, of choosing the drawn nodes, and of the whole draw.
//
// Run under an X server (xvfb-run -a bench_mesh) for the triangle counts and the
// draw; without one only the computations are measured.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/gl.h"
#include "platform/window.h"
#include "resources/mathlib.h"
#include "shell/level.h"
#include "shell/settings.h"
#include "terrain/files.h"
#include "terrain/height.h"
#include "terrain/lod.h"
#include "terrain/mesh.h"
#include "terrain/terrain.h"

// The default course: a stadium loop on a size-8 terrain with 2 ft cells.
constexpr int course_size_log2 = 8;
constexpr float course_cell = 2.0f;
constexpr float centre_x = 512, near_z = 280, far_z = 744, turn_radius = 200, half_width = 24;

// Distance from (x, z) to the loop's centre line, and how far along it (feet).
static void course_position(float x, float z, float* off, float* along)
{
    const float straight = far_z - near_z;
    const float turn = pi_f * turn_radius;
    if (z >= near_z && z <= far_z) {
        const bool left = x < centre_x;
        *off = std::fabs(std::fabs(x - centre_x) - turn_radius);
        *along = left ? far_z - z : straight + turn + (z - near_z);
        return;
    }
    const float cz = z < near_z ? near_z : far_z;
    const float angle = std::atan2(z - cz, x - centre_x);
    *off = std::fabs(std::hypot(x - centre_x, z - cz) - turn_radius);
    *along = z < near_z ? straight + (angle + pi_f) * turn_radius
                        : 2 * straight + turn + angle * turn_radius;
}

// Ground shaped like the default track: rolling hills, a smoothed racing
// surface with table-top jumps along the loop, berms at its edges and fine
// ruts.
static float course_height(int i, int j)
{
    const float x = (float)i * course_cell, z = (float)j * course_cell;
    const float hills = 14.0f * std::sin(x / 90.0f) * std::cos(z / 130.0f) + 5.0f * std::sin(x / 37.0f + z / 53.0f);
    float off, along;
    course_position(x, z, &off, &along);
    const float ruts = 0.25f * std::sin(x * 1.7f) * std::sin(z * 2.3f);
    if (off > half_width + 12) return hills + ruts;
    const float base = 0.3f * hills;
    const float phase = std::fmod(along, 150.0f);
    const float jump = phase < 20 ? phase * 0.3f : phase < 40 ? 6.0f : phase < 45 ? 6.0f - (phase - 40) * 1.2f : 0.0f;
    const float surface = base + jump + ruts;
    if (off <= half_width) return surface;
    const float berm = surface + 3.0f * std::sin((off - half_width) / 12.0f * pi_f);
    const float blend = (off - half_width) / 12.0f;
    return berm * (1 - blend) + (hills + ruts) * blend;
}

// A riding camera 5 ft above the ground at one point of the course, looking
// toward the next; points as fractions of the terrain's side.
struct rider_view {
    const char* where;
    float x, z, to_x, to_z;
};
// Along the generated default track's course.
static const rider_view track_views[] = {
    {"start straight", 0.22f, 0.83f, 0.50f, 0.85f},
    {"right-hander", 0.86f, 0.71f, 0.84f, 0.53f},
    {"back section", 0.40f, 0.41f, 0.55f, 0.31f},
    {"last corner", 0.14f, 0.40f, 0.12f, 0.63f},
};
// Around the stand-in loop (1024 ft side).
static const rider_view course_views[] = {
    {"start straight", 312 / 1024.0f, 680 / 1024.0f, 312 / 1024.0f, 600 / 1024.0f},
    {"near turn", 0.5f, 80 / 1024.0f, 0.6f, 80 / 1024.0f},
    {"back straight", 712 / 1024.0f, 400 / 1024.0f, 712 / 1024.0f, 500 / 1024.0f},
    {"far turn", 0.5f, 944 / 1024.0f, 0.4f, 944 / 1024.0f},
};
static const rider_view* views = course_views;

static void place_rider_camera(terrain* t, const rider_view& v)
{
    const float x = v.x * t->extent, z = v.z * t->extent;
    const float dx = (v.to_x - v.x) * t->extent, dz = (v.to_z - v.z) * t->extent;
    const float length = std::hypot(dx, dz);
    t->camera_position[0] = x;
    t->camera_position[1] = terrain_height_at(t, x, z) + 5;
    t->camera_position[2] = z;
    t->camera_direction[0] = dx / length;
    t->camera_direction[1] = -0.15f;
    t->camera_direction[2] = dz / length;
}

static bool have_gl = false;

// Triangles GL receives for one draw: feedback mode under a view that holds
// the whole terrain, so that only the draw's own culling leaves any out.
static long count_triangles(terrain* t)
{
    glViewport(0, 0, 512, 512);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, t->extent, 0, t->extent, -10000, 10000);
    glMatrixMode(GL_MODELVIEW);
    const float swap_y_z[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    glLoadMatrixf(swap_y_z);
    std::vector<GLfloat> buffer(1 << 25);
    glFeedbackBuffer((GLsizei)buffer.size(), GL_2D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    terrain_draw(t);
    const GLint used = glRenderMode(GL_RENDER);
    if (used < 0) return -1;
    long triangles = 0;
    for (GLint i = 0; i < used;) {
        if ((GLint)buffer[i++] != GL_POLYGON_TOKEN) return -1;
        const GLint count = (GLint)buffer[i++];
        triangles += count - 2;
        i += 2 * count;
    }
    return triangles;
}

static void report_triangles(terrain* t)
{
    const long full = 8L << (2 * t->size_log2);
    printf("Terrain: %d x %d samples, %.0f ft cells; full grid %ld triangles\n", t->samples, t->samples, t->cell,
           full);
    for (int i = 0; i < 4; i++) {
        const rider_view& v = views[i];
        place_rider_camera(t, v);
        const long drawn = count_triangles(t);
        printf("  %-15s drawn %6ld triangles (%5.2f%% of the grid), %6d perimeter vertices\n", v.where, drawn,
               100.0 * (double)drawn / (double)full, t->polygons_drawn);
    }
    fflush(stdout);
}

// Fills the record with heights (one plain tile type); null on a bad grid.
static terrain* fill_terrain(int size_log2, float cell, const float* heights)
{
    const int samples = (2 << size_log2) + 1;
    terrain* t = terrain_current;
    terrain_tile_defaults(t, 0, 0);
    t->tile_count = 1;
    auto height = [=](int i, int j) { return heights[(size_t)i + (size_t)j * samples]; };
    return terrain_fill_heights(t, size_log2, cell, INFINITY, -INFINITY, height) ? t : nullptr;
}

// The generated default track's heights when the data can be read, else the
// stand-in course.
static terrain* course_terrain()
{
    static terrain* made = nullptr;
    if (made) return made;
    terrain_height_field field{};
    if (terrain_read_height_field("@ridevazava", &field)) {
        made = fill_terrain(field.size_log2, field.cell, field.heights);
        free(field.heights);
        views = track_views;
        printf("The default track's terrain\n");
        return made;
    }
    printf("No default track data (set KV_HOME to the build's data folder): a stand-in course\n");
    const int samples = (2 << course_size_log2) + 1;
    std::vector<float> heights((size_t)samples * samples);
    for (int j = 0; j < samples; j++)
        for (int i = 0; i < samples; i++) heights[(size_t)i + (size_t)j * samples] = course_height(i, j);
    made = fill_terrain(course_size_log2, course_cell, heights.data());
    return made;
}

// One frame's threshold computation while a run is in progress: a run starts
// again (as after a height change) whenever one completes.
static void lod_frame(benchmark::State& state)
{
    terrain* t = course_terrain();
    long runs = 0;
    for (auto _ : state) {
        if (terrain_lod_compute(t, terrain_lod_frame_budget)) {
            t->lod_generation++;
            runs++;
        }
    }
    state.counters["frames_per_run"] = runs ? (double)state.iterations() / (double)runs : 0;
}
BENCHMARK(lod_frame);

// The unlimited run the load and the editor's exit make.
static void lod_full_run(benchmark::State& state)
{
    terrain* t = course_terrain();
    for (auto _ : state) {
        t->lod_generation++;
        terrain_lod_compute(t, terrain_lod_unlimited);
    }
}
BENCHMARK(lod_full_run)->Unit(benchmark::kMillisecond);

// Choosing the drawn nodes for a riding camera (the CPU part of a draw).
static void select_nodes(benchmark::State& state)
{
    terrain* t = course_terrain();
    place_rider_camera(t, views[state.range(0)]);
    for (auto _ : state) terrain_select_nodes(t);
}
BENCHMARK(select_nodes)->DenseRange(0, 3);

// The whole draw on the context's renderer, finished; arg 1 = immediate mode.
static void draw(benchmark::State& state)
{
    if (!have_gl) {
        state.SkipWithError("no GL context");
        return;
    }
    terrain* t = course_terrain();
    runtime_settings.novertexarrays = (int)state.range(0);
    place_rider_camera(t, views[0]);
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 5000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    for (auto _ : state) {
        terrain_draw(t);
        glFinish();
    }
    runtime_settings.novertexarrays = 0;
}
BENCHMARK(draw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    vorl_window* window = vorl_gl_open("Corvale bench", 64, 64, 32, 8, 24, 8, 0);
    have_gl = window != nullptr;
    terrain* t = course_terrain();
    if (have_gl) {
        gl_init_extensions();
        level_connect();
        report_triangles(t);
    } else {
        printf("No GL context: triangle counts and the draw are left out\n");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    terrain_free(t);
    if (window) vorl_gl_close(window);
    return 0;
}
