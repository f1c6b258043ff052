// The mesh as GL receives it: the triangles read back through feedback mode
// (watertight, the same through vertex arrays and immediate mode), a top-down
// render covering the whole terrain, the ground textures each node is drawn
// with, culling, the perimeter count and the state a draw leaves behind.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "platform/gl.h"
#include "render/shader.h"
#include "shell/level.h"
#include "shell/settings.h"
#include "support/glcontext.h"
#include "support/terrain_fixture.h"
#include "support/testutil.h"
#include "terrain/mesh.h"
#include "terrain/terrain.h"
#include "track/lighting.h"

namespace {

// Height range the views below must enclose.
constexpr float view_depth = 1000.0f;

class MeshGl : public ::testing::Test {
protected:
    void SetUp() override
    {
        level_connect();
        ASSERT_TRUE(testutil::gl_context_open());
        gl_init_extensions();
        runtime_settings.novertexarrays = 0;
        runtime_settings.ground_texture_detail = 0;
    }
    void TearDown() override
    {
        terrain_free(terrain_current);
        testutil::gl_context_close();
    }
};

int node_index(int depth, int a, int b) { return ((1 << (2 * depth)) - 1) / 3 + b * (1 << depth) + a; }

void set_split(terrain* t, int depth, int a, int b, bool on)
{
    const int i = node_index(depth, a, b);
    if (on) t->node_split[i >> 3] |= (uint8_t)(1u << (i & 7));
    else t->node_split[i >> 3] &= (uint8_t)~(1u << (i & 7));
}

terrain* rough_terrain(int n)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(0.0f, 3.0f);
    const int samples = (2 << n) + 1;
    std::vector<float> h((size_t)samples * samples);
    for (float& v : h) v = noise(random);
    return testutil::make_terrain(n, 2.0f, [&](int i, int j) {
        return 40.0f * std::sin(i * 0.03f) * std::cos(j * 0.021f) + h[(size_t)i + (size_t)j * samples];
    });
}

// A camera high above (x, z) looking straight down, so nothing is culled.
void camera_above(terrain* t, float x, float z)
{
    t->camera_position[0] = x;
    t->camera_position[1] = 500;
    t->camera_position[2] = z;
    t->camera_direction[0] = 0;
    t->camera_direction[1] = -1;
    t->camera_direction[2] = 0;
}

// Orthographic view from above: world x to window x and world z to window y,
// one window unit per sample spacing over a viewport of 2N, height to depth.
void top_down_view(const terrain* t, int pixels)
{
    glViewport(0, 0, pixels, pixels);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, t->extent, 0, t->extent, -view_depth, view_depth);
    glMatrixMode(GL_MODELVIEW);
    const float swap_y_z[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    glLoadMatrixf(swap_y_z);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
}

struct fed_vertex {
    int x, z;      // sample coordinates
    float height;  // from the window depth
    float s, t;    // texture coordinates
    bool operator==(const fed_vertex& o) const
    {
        return x == o.x && z == o.z && height == o.height && s == o.s && t == o.t;
    }
};
using triangle = std::array<fed_vertex, 3>;

// Draws the terrain in feedback mode and returns the triangles GL received.
std::vector<triangle> feedback_triangles(terrain* t)
{
    const int side = t->samples - 1;
    top_down_view(t, side);
    std::vector<GLfloat> buffer(1 << 24);
    glFeedbackBuffer((GLsizei)buffer.size(), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    terrain_draw(t);
    const GLint used = glRenderMode(GL_RENDER);
    EXPECT_GT(used, 0) << "feedback buffer overflowed or nothing was drawn";
    std::vector<triangle> out;
    for (GLint i = 0; i < used;) {
        const GLint token = (GLint)buffer[i++];
        if (token != GL_POLYGON_TOKEN) {
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
        const GLint count = (GLint)buffer[i++];
        EXPECT_EQ(count, 3);
        triangle tri;
        for (GLint v = 0; v < count; v++, i += 11) {
            const GLfloat* f = &buffer[i];
            if (v < 3) tri[v] = {(int)std::lround(f[0]), (int)std::lround(f[1]), view_depth * (1 - 2 * f[2]), f[7], f[8]};
        }
        out.push_back(tri);
    }
    return out;
}

// Checks that the triangles tile the whole grid and meet edge to edge: every
// inner edge is shared by exactly two triangles, every other edge lies on the
// border, and the areas add up to the grid.
void expect_watertight(const terrain* t, const std::vector<triangle>& tris)
{
    const int side = t->samples - 1;
    std::map<std::tuple<int, int, int, int>, int> edges;
    long long twice_area = 0;
    for (const triangle& tri : tris) {
        for (int e = 0; e < 3; e++) {
            fed_vertex p = tri[e], q = tri[(e + 1) % 3];
            if (std::tie(q.x, q.z) < std::tie(p.x, p.z)) std::swap(p, q);
            edges[{p.x, p.z, q.x, q.z}]++;
        }
        twice_area += std::llabs((long long)(tri[1].x - tri[0].x) * (tri[2].z - tri[0].z) -
                                 (long long)(tri[2].x - tri[0].x) * (tri[1].z - tri[0].z));
    }
    EXPECT_EQ(twice_area, 2LL * side * side);
    int bad = 0;
    for (const auto& e : edges) {
        const auto [x0, z0, x1, z1] = e.first;
        const bool border = (x0 == x1 && (x0 == 0 || x0 == side)) || (z0 == z1 && (z0 == 0 || z0 == side));
        if (e.second != (border ? 1 : 2) && bad++ < 5)
            ADD_FAILURE() << "edge (" << x0 << ", " << z0 << ")-(" << x1 << ", " << z1 << ") used " << e.second
                          << " times";
    }
    EXPECT_EQ(bad, 0);
}

// Every vertex sits on its sample's height, and its texture coordinates place it
// inside one texture of a ground-texture size aligned to that size.
void expect_vertices_on_grid(const terrain* t, const std::vector<triangle>& tris)
{
    int bad = 0;
    for (const triangle& tri : tris) {
        bool any_size = false;
        for (int size = 2; size <= 128 && !any_size; size *= 2) {
            bool fits = true;
            float ox = 0, oz = 0;
            for (int v = 0; v < 3; v++) {
                const fed_vertex& p = tri[v];
                const float vx = (float)p.x - p.s * (float)size, vz = (float)p.z - p.t * (float)size;
                if (v == 0) {
                    ox = vx;
                    oz = vz;
                }
                fits = fits && p.s >= 0 && p.s <= 1 && p.t >= 0 && p.t <= 1 && std::fabs(vx - ox) < 1e-3f &&
                       std::fabs(vz - oz) < 1e-3f;
            }
            fits = fits && std::fmod(ox, (float)size) == 0 && std::fmod(oz, (float)size) == 0;
            any_size = fits;
        }
        for (const fed_vertex& p : tri)
            if (std::fabs(p.height - t->heights[p.x + p.z * t->samples]) > 0.01f && bad++ < 5)
                ADD_FAILURE() << "vertex " << p.x << ", " << p.z << " at height " << p.height;
        if (!any_size && bad++ < 5) ADD_FAILURE() << "texture coordinates off at " << tri[0].x << ", " << tri[0].z;
    }
    EXPECT_EQ(bad, 0);
}

void all_windows_ready(terrain* t, int ready)
{
    for (auto& level : t->window_ready)
        for (auto& row : level)
            for (int& r : row) r = ready;
}

// A 1 x 1 texture of one colour, usable without mip levels.
int solid_texture(uint8_t r, uint8_t g, uint8_t b)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    const uint8_t rgb[3] = {r, g, b};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return (int)name;
}

// Block textures for an in-memory terrain, in one allocation as the loader makes them.
void give_blocks(terrain* t, int colour)
{
    const int blocks = 1 << (2 * (t->size_log2 - 6));
    t->block_colour = static_cast<int*>(calloc((size_t)blocks * 3, sizeof(int)));
    t->block_normal = t->block_colour + blocks;
    t->block_specular = t->block_colour + 2 * blocks;
    for (int i = 0; i < blocks; i++) t->block_colour[i] = colour;
}

// An offscreen colour target of pixels x pixels, bound while it lives.
struct offscreen {
    GLuint framebuffer = 0, colour = 0;
    explicit offscreen(int pixels)
    {
        const gl_procs_t& p = gl_procs;
        p.glGenFramebuffersEXT(1, &framebuffer);
        p.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
        p.glGenRenderbuffersEXT(1, &colour);
        p.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, colour);
        p.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, pixels, pixels);
        p.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, colour);
    }
    ~offscreen()
    {
        gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        gl_procs.glDeleteRenderbuffersEXT(1, &colour);
        gl_procs.glDeleteFramebuffersEXT(1, &framebuffer);
    }
    bool complete() const
    {
        return gl_procs.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    }
};

std::vector<uint8_t> read_pixels(int pixels)
{
    std::vector<uint8_t> rgb((size_t)pixels * pixels * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, pixels, pixels, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

}  // namespace

// Over camera positions on a rough terrain, the triangles GL receives tile the
// grid edge to edge, sit on the sample heights, and are identical through the
// vertex arrays and in immediate mode.
TEST_F(MeshGl, FeedbackTrianglesAreWatertightInBothPaths)
{
    terrain* t = rough_terrain(7);
    all_windows_ready(t, 1);
    const float e = t->extent;
    const float cameras[][2] = {{0.3f * e, 0.6f * e}, {1, 1}, {e - 1, 0.5f * e}, {0.77f * e, e}, {-300, 2 * e}};
    for (const auto& c : cameras) {
        SCOPED_TRACE(testing::Message() << "camera " << c[0] << ", " << c[1]);
        camera_above(t, c[0], c[1]);
        runtime_settings.novertexarrays = 0;
        const std::vector<triangle> arrays = feedback_triangles(t);
        const int perimeter = t->polygons_drawn;
        runtime_settings.novertexarrays = 1;
        const std::vector<triangle> immediate = feedback_triangles(t);
        EXPECT_EQ(t->polygons_drawn, perimeter);
        ASSERT_EQ(arrays.size(), immediate.size());
        EXPECT_TRUE(arrays == immediate);
        // Far more than the fixed coarse nodes, far fewer than the full grid.
        EXPECT_GT(arrays.size(), 200u);
        EXPECT_LT(arrays.size(), (size_t)8 * 128 * 128 / 2);
        expect_watertight(t, arrays);
        expect_vertices_on_grid(t, arrays);
    }
}

// Seen from above, the mesh covers every pixel of the terrain.
TEST_F(MeshGl, TopDownRenderCoversTheTerrain)
{
    if (!gl_caps.has_framebuffer_object) GTEST_SKIP() << "no framebuffer objects";
    terrain* t = rough_terrain(7);
    const int pixels = t->samples - 1;
    offscreen target(pixels);
    ASSERT_TRUE(target.complete());
    const int white = solid_texture(255, 255, 255);
    give_blocks(t, white);
    for (int arrays = 0; arrays < 2; arrays++) {
        runtime_settings.novertexarrays = 1 - arrays;
        for (const auto& c : {std::make_pair(0.41f, 0.58f), std::make_pair(0.02f, 0.97f)}) {
            camera_above(t, c.first * t->extent, c.second * t->extent);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            top_down_view(t, pixels);
            terrain_draw(t);
            const std::vector<uint8_t> rgb = read_pixels(pixels);
            int gaps = 0;
            for (size_t i = 0; i < rgb.size(); i += 3)
                if (rgb[i] != 255 || rgb[i + 1] != 255 || rgb[i + 2] != 255) gaps++;
            EXPECT_EQ(gaps, 0) << (arrays ? "vertex arrays" : "immediate mode") << ", camera " << c.first << ", "
                               << c.second;
        }
    }
    GLuint name = (GLuint)white;
    glDeleteTextures(1, &name);
    t->block_colour[0] = t->block_colour[1] = t->block_colour[2] = t->block_colour[3] = 0;
}

// The generated default track, loaded as the game loads it (placeholder ground
// textures): watertight from riding cameras around it, and covered from above.
TEST_F(MeshGl, DefaultTrackIsWatertightAndCovered)
{
    if (!gl_caps.has_framebuffer_object) GTEST_SKIP() << "no framebuffer objects";
    testutil::temp_dir home;
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("KV_HOME", CORVALE_BINARY_DIR "/data", 1);
    track_light.dynamic_lighting = 0;
    terrain* t = terrain_current;
    ASSERT_EQ(terrain_load(t, "@ridevazava", terrain_path_software), 1);
    const int pixels = t->samples - 1;
    offscreen target(pixels);
    ASSERT_TRUE(target.complete());
    const float e = t->extent;
    const float cameras[][2] = {{0.5f * e, 0.5f * e}, {0.3f * e, 0.8f * e}, {0.9f * e, 0.1f * e}};
    for (const auto& c : cameras) {
        SCOPED_TRACE(testing::Message() << "camera " << c[0] << ", " << c[1]);
        camera_above(t, c[0], c[1]);
        const std::vector<triangle> tris = feedback_triangles(t);
        expect_watertight(t, tris);
        expect_vertices_on_grid(t, tris);
        // The placeholders are grey; the clear colour is not.
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        top_down_view(t, pixels);
        terrain_draw(t);
        const std::vector<uint8_t> rgb = read_pixels(pixels);
        int gaps = 0;
        for (size_t i = 0; i < rgb.size(); i += 3)
            if (rgb[i] != rgb[i + 1] || rgb[i + 1] != rgb[i + 2]) gaps++;
        EXPECT_EQ(gaps, 0);
    }
}

// Under the camera the finest ready window texture shows; slots that are not
// ready, and the finest-level setting, fall back to coarser textures, finally
// the block texture.
TEST_F(MeshGl, GroundUnderTheCameraShowsTheFinestReadyTexture)
{
    if (!gl_caps.has_framebuffer_object) GTEST_SKIP() << "no framebuffer objects";
    terrain* t = testutil::make_terrain(7, 1.0f, [](int i, int j) { return (float)((i + j) % 5); });
    const int pixels = t->samples - 1;
    offscreen target(pixels);
    ASSERT_TRUE(target.complete());
    give_blocks(t, solid_texture(255, 0, 0));
    for (int level = 0; level < terrain_window_levels; level++)
        for (int row = 0; row < 4; row++)
            for (int column = 0; column < 4; column++)
                t->window_colour[level][row][column] = solid_texture(0, (uint8_t)(40 * level + 20), (uint8_t)(row * 4 + column));
    // Camera over sample (101, 31), in tile (50, 15).
    camera_above(t, 101.5f, 31.5f);
    struct step {
        int detail;
        int not_ready_up_to;  // levels 0..this lose the slot under the camera
        int expected_level;   // 6 = block
    };
    const step steps[] = {{0, -1, 0}, {0, 0, 1}, {0, 3, 4}, {2, -1, 2}, {0, 5, 6}, {6, -1, 6}};
    for (const step& s : steps) {
        runtime_settings.ground_texture_detail = s.detail;
        all_windows_ready(t, 1);
        for (int level = 0; level <= s.not_ready_up_to; level++) {
            const int wx = terrain_window_origin(t, 101, level), wz = terrain_window_origin(t, 31, level);
            t->window_ready[level][(15 >> level) - wz][(50 >> level) - wx] = 0;
        }
        glClear(GL_COLOR_BUFFER_BIT);
        top_down_view(t, pixels);
        terrain_draw(t);
        uint8_t rgb[3];
        glReadPixels(101, 31, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        SCOPED_TRACE(testing::Message() << "detail " << s.detail << ", not ready up to " << s.not_ready_up_to);
        if (s.expected_level == 6) {
            EXPECT_EQ(rgb[0], 255);
            EXPECT_EQ(rgb[1], 0);
        } else {
            const int L = s.expected_level;
            const int column = (50 >> L) - terrain_window_origin(t, 101, L);
            const int row = (15 >> L) - terrain_window_origin(t, 31, L);
            EXPECT_EQ(rgb[0], 0);
            EXPECT_EQ(rgb[1], 40 * L + 20);
            EXPECT_EQ(rgb[2], row * 4 + column);
        }
    }
}

// Binding: the window slot (or block) holding the node, with normal maps also
// its normal and specular textures on units 1 and 2; a repeat of the last
// colour texture and level binds nothing.
TEST_F(MeshGl, BindsTheNodesTexturesOnceAndOnThreeUnits)
{
    if (!gl_procs.glActiveTextureARB) GTEST_SKIP() << "no multitexturing";
    terrain* t = testutil::make_terrain(7, 1.0f, [](int, int) { return 0.0f; });
    give_blocks(t, 0);
    for (int i = 0; i < 4; i++) {
        t->block_colour[i] = 900 + i;
        t->block_normal[i] = 910 + i;
        t->block_specular[i] = 920 + i;
    }
    for (int level = 0; level < terrain_window_levels; level++)
        for (int row = 0; row < 4; row++)
            for (int column = 0; column < 4; column++) {
                const int slot = level * 16 + row * 4 + column;
                t->window_colour[level][row][column] = 100 + slot;
                t->window_normal[level][row][column] = 300 + slot;
                t->window_specular[level][row][column] = 500 + slot;
            }
    t->normal_maps = 1;
    camera_above(t, 100.5f, 30.5f);
    terrain_select_nodes(t);
    // Reset the bind cache with one draw, then bind by hand.
    runtime_settings.novertexarrays = 1;
    terrain_draw(t);
    auto bound = [](GLenum unit) {
        gl_procs.glActiveTextureARB(unit);
        GLint name = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
        return (int)name;
    };
    struct bind_case {
        int depth, a, b, level, colour, normal, specular;
    };
    // Tile (50, 15) is column 2, row 2 of the level-0 window (origin 48, 13);
    // depth-6 node (25, 7) is level-1 texture (25, 7): column 2, row 1 (origin
    // 23, 6); block (1, 0) of 2 x 2 for tile (100, 10).
    const bind_case cases[] = {{7, 50, 15, 0, 110, 310, 510},
                               {6, 25, 7, 1, 100 + 16 + 6, 300 + 16 + 6, 500 + 16 + 6},
                               {7, 100, 10, 6, 901, 911, 921}};
    for (const bind_case& c : cases) {
        terrain_bind_node_textures(t, c.depth, c.a, c.b, c.level);
        EXPECT_EQ(bound(GL_TEXTURE0_ARB), c.colour);
        EXPECT_EQ(bound(GL_TEXTURE1_ARB), c.normal);
        EXPECT_EQ(bound(GL_TEXTURE2_ARB), c.specular);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    terrain_bind_node_textures(t, 7, 100, 10, 6);
    EXPECT_EQ(bound(GL_TEXTURE0_ARB), 0);
    terrain_bind_node_textures(t, 7, 101, 10, 6);  // the same block: still cached
    EXPECT_EQ(bound(GL_TEXTURE0_ARB), 0);
    terrain_bind_node_textures(t, 7, 10, 100, 6);
    EXPECT_EQ(bound(GL_TEXTURE0_ARB), 902);
    // The names above were never made; keep terrain_free from deleting them.
    for (int i = 0; i < 4; i++) t->block_colour[i] = t->block_normal[i] = t->block_specular[i] = 0;
    for (auto* set : {&t->window_colour, &t->window_normal, &t->window_specular})
        for (auto& level : *set)
            for (auto& row : level)
                for (int& name : row) name = 0;
}

// A node is skipped with its subtree when its farthest box corner along the view
// lies behind the camera. A full fan emits its corners, the closing corner and
// the edge midpoints whose neighbours are split or outside the grid.
TEST_F(MeshGl, CullingAndPerimeterCounts)
{
    terrain* t = testutil::make_terrain(7, 2.0f, [](int, int) { return 0.0f; });
    runtime_settings.novertexarrays = 1;
    camera_above(t, 300, 300);
    t->camera_direction[0] = 1;
    t->camera_direction[1] = 0;
    terrain_select_nodes(t);
    struct fan_case {
        const char* what;
        int depth, a, b;
        float camera_x;
        int neighbours;  // 1: the four edge neighbours split, 0: clear
        int expected;
    };
    // Depth-7 node (20, 40) spans x 80..84 feet; depth-5 node (5, 10) x 80..96.
    const fan_case cases[] = {
        {"camera past the high edge", 7, 20, 40, 84.01f, 1, 0},
        {"camera on the high edge", 7, 20, 40, 84.0f, 1, 9},
        {"camera inside", 7, 20, 40, 82.0f, 0, 5},
        {"subtree behind the camera", 5, 5, 10, 96.5f, 1, 0},
        {"corner node on the border", 7, 0, 0, 0.0f, 0, 7},
        {"corner node, neighbours split", 7, 0, 0, 0.0f, 1, 9},
    };
    for (const fan_case& c : cases) {
        const int side = 1 << c.depth;
        const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (int s = 0; s < 4; s++) {
            const int na = c.a + steps[s][0], nb = c.b + steps[s][1];
            if (na >= 0 && nb >= 0 && na < side && nb < side) set_split(t, c.depth, na, nb, c.neighbours);
        }
        // Children clear: the node draws one full fan.
        if (c.depth < 7)
            for (int k = 0; k < 4; k++) set_split(t, c.depth + 1, 2 * c.a + k % 2, 2 * c.b + k / 2, false);
        t->camera_position[0] = c.camera_x;
        t->polygons_drawn = 0;
        terrain_draw_node(t, c.depth, c.a, c.b);
        EXPECT_EQ(t->polygons_drawn, c.expected) << c.what;
    }
}

// What a draw leaves behind, with normal maps and the vertex arrays; and the
// frame stamp, which skips 0 when it wraps.
TEST_F(MeshGl, DrawRestoresStateAndAdvancesTheFrameStamp)
{
    terrain* t = rough_terrain(7);
    t->normal_maps = 1;
    camera_above(t, 50, 50);
    glEnable(GL_BLEND);
    for (int stamp : {0, 5, INT_MAX}) {
        t->frame_stamp = stamp;
        terrain_draw(t);
        EXPECT_EQ(t->frame_stamp, stamp == INT_MAX ? 1 : stamp + 1);
    }
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_EQ(shader_programs.current, 0);
    GLint mode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_DECAL);
    const int units = gl_procs.glActiveTextureARB ? 3 : 1;
    for (int u = 0; u < units; u++) {
        if (gl_procs.glActiveTextureARB) gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB + u);
        GLint name = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        EXPECT_EQ(name, 0) << "unit " << u;
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "unit " << u;
    }
    if (gl_procs.glActiveTextureARB) gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    EXPECT_EQ(active, GL_TEXTURE0_ARB);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}
