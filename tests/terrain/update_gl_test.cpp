// Ground textures composed by the graphics card and kept up to date around the
// camera, on the default track under a real driver (Mesa under Xvfb): with
// normal maps off the copy and framebuffer paths against each other and the
// software path, the update's order of work (recorded by which textures each
// call overwrote), the framebuffer failure's fallback and renders of the track
// written as PNG files into the build folder; the pieces of large decals; the
// normal and specular targets with normal maps on.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "platform/window.h"
#include "render/shader.h"
#include "resources/image.h"
#include "resources/util.h"
#include "shell/level.h"
#include "shell/settings.h"
#include "support/testutil.h"
#include "terrain/decal.h"
#include "terrain/height.h"
#include "terrain/mesh.h"
#include "terrain/terrain.h"
#include "terrain/update.h"
#include "terrain_files_fixture.h"
#include "track/lighting.h"

namespace {

const char* const default_track = "@ridevazava";
// The copy path reads the window's frame buffer: the window holds the largest
// texture it composes.
constexpr int window_side = 256;

using image = std::vector<uint8_t>;

// One window for the whole run: the texture manager keeps the tile textures it
// made for the next load, and they live as long as the context.
vorl_window* window = nullptr;

class GlWindow : public ::testing::Environment {
public:
    void SetUp() override
    {
        level_connect();
        window = vorl_gl_open("Corvale test", window_side, window_side, 32, 8, 24, 8, 0);
        if (window) gl_init_extensions();
    }
    void TearDown() override { vorl_gl_close(window); }
};
::testing::Environment* const gl_window = ::testing::AddGlobalTestEnvironment(new GlWindow);

class UpdateGl : public ::testing::Test {
protected:
    testutil::temp_dir home;
    terrain* t = terrain_current;

    void SetUp() override
    {

        level_connect();
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("KV_HOME", CORVALE_BINARY_DIR "/data", 1);
        ASSERT_NE(window, nullptr) << "no display or no GL";
        runtime_settings.ground_texture_size = 128;
        runtime_settings.ground_mipmaps = 1;
        runtime_settings.ground_texture_detail = 0;
        track_light.dynamic_lighting = 0;  // no normal maps
    }
    void TearDown() override
    {
        terrain_free(t);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }

    void load(int path, int normal_maps = 0)
    {
        ASSERT_EQ(terrain_load(t, default_track, path), terrain_path_software);
        ASSERT_EQ(t->render_path, path) << "this driver lacks framebuffer objects";
        ASSERT_EQ(t->normal_maps, normal_maps);
    }

    void camera_at(float x, float y, float z, float dx, float dy, float dz)
    {
        const float p[3] = {x, y, z}, d[3] = {dx, dy, dz};
        for (int k = 0; k < 3; k++) {
            t->camera_position[k] = p[k];
            t->camera_direction[k] = d[k];
        }
    }
};

image read_level0(int texture, int T)
{
    image out((size_t)T * T * 3);
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

void write_level0(int texture, int T, const image& pixels)
{
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    // Level 0 only: regenerating the mip levels on every write makes the
    // driver wait for each one.
    GLint generate = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, &generate);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, T, T, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, generate);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The region of tiles (tx, tz, n) composed by the terrain's path into a texture
// of its own, read back.
image reference(terrain* t, int tx, int tz, int n, int texture = 0)
{
    const bool own = texture == 0;
    if (own) texture = terrain_make_placeholder(t, 8, 255);
    EXPECT_EQ(terrain_compose_ground(t, texture, 0, 0, tx, tz, n), 1);
    image out = read_level0(texture, t->texture_size);
    GLuint id = (GLuint)texture;
    if (own) glDeleteTextures(1, &id);
    return out;
}

// Box-filtered by `f` x `f` pixels.
std::vector<float> downsample(const image& in, int T, int f)
{
    const int side = T / f;
    std::vector<float> out((size_t)side * side * 3, 0.0f);
    for (int y = 0; y < T; y++)
        for (int x = 0; x < T; x++)
            for (int c = 0; c < 3; c++)
                out[((size_t)(y / f) * side + x / f) * 3 + c] += in[((size_t)y * T + x) * 3 + c] / (float)(f * f);
    return out;
}

// Tile regions (tx, tz, n): blocks, coarse and fine windows, and the area
// around the track's first decal (filled in by the test).
struct region {
    int tx, tz, n;
};

}  // namespace

TEST_F(UpdateGl, CopyAndFramebufferPathsGiveEqualTexelsAndTheSoftwarePathLooksAlike)
{
    load(1);
    ASSERT_NE(t->decals.items, nullptr);
    ASSERT_GT(t->decals.count, 0);
    const terrain_decal* first = grow_array_at<terrain_decal>(&t->decals, 0);
    const int dx = (int)(first->x / t->tile_size), dz = (int)(first->z / t->tile_size);
    const std::vector<region> regions = {{0, 0, 64},       {192, 128, 64},          {96, 160, 32},
                                         {80, 160, 8},     {dx & ~7, dz & ~7, 8},   {dx & ~3, dz & ~3, 4},
                                         {dx, dz, 1},      {255, 0, 1}};
    std::vector<image> by_path[4];
    for (int path : {1, 2, 3}) {
        load(path);
        for (const region& r : regions) by_path[path].push_back(reference(t, r.tx, r.tz, r.n));
        terrain_free(t);
    }
    const int T = 128, f = 8;
    float worst = 0, total = 0;
    size_t count = 0;
    for (size_t i = 0; i < regions.size(); i++) {
        const region& r = regions[i];
        // The two card paths draw the same calls into a window and into a
        // texture: the texels match but for the rare one where a decal's edge
        // falls exactly on a texel centre, which Mesa's llvmpipe rounds apart
        // by at most 2 in one channel (two such texels on the default start).
        ASSERT_EQ(by_path[2][i].size(), by_path[3][i].size());
        int apart = 0, most = 0;
        for (size_t k = 0; k < by_path[2][i].size(); k++) {
            const int d = std::abs((int)by_path[2][i][k] - (int)by_path[3][i][k]);
            if (d) apart++;
            most = std::max(most, d);
        }
        EXPECT_LE(most, 2) << r.tx << "," << r.tz << " n " << r.n;
        EXPECT_LE(apart, 4) << r.tx << "," << r.tz << " n " << r.n;
        // The software path samples the tiles (nearest, from a pre-scaled mip
        // level) and the shading (half a pixel earlier) differently from GL by
        // design; over 8 x 8 pixels it looks alike.
        const std::vector<float> soft = downsample(by_path[1][i], T, f), card = downsample(by_path[2][i], T, f);
        float region_worst = 0;
        for (size_t k = 0; k < soft.size(); k++) {
            const float d = std::fabs(soft[k] - card[k]);
            region_worst = std::max(region_worst, d);
            total += d;
            count++;
        }
        // Measured on Mesa's llvmpipe: at most 7.6 of 255 in one channel of
        // one 8 x 8 mean (at tile borders and the small decals), 0.96 on
        // average over all the regions.
        EXPECT_LE(region_worst, 12.0f) << r.tx << "," << r.tz << " n " << r.n;
        // The regions show ground, not one flat colour.
        EXPECT_GT(*std::max_element(card.begin(), card.end()) - *std::min_element(card.begin(), card.end()), 20.0f);
        worst = std::max(worst, region_worst);
    }
    EXPECT_LE(total / (float)count, 2.0f);
    RecordProperty("worst_8x8_difference", std::to_string(worst));
    RecordProperty("mean_8x8_difference", std::to_string(total / (float)count));
    printf("software against copy path, 8x8 means: worst %.2f, mean %.2f\n", worst, total / (float)count);
}

namespace {

// Which ground textures one update call composed: before the call every window
// and block texture is overwritten with a sentinel; afterwards the ones that no
// longer hold it were composed, and the others get their content back.
class UpdateOrderGl : public UpdateGl, public ::testing::WithParamInterface<int> {
protected:
    struct named {
        int texture;
        std::string id;  // "b<index>" or "<level>:<row>,<column>"
    };
    std::vector<named> all_textures()
    {
        std::vector<named> out;
        const int B = 1 << (t->size_log2 - 6);
        for (int i = 0; i < B * B; i++) out.push_back({t->block_colour[i], "b" + std::to_string(i)});
        for (int level = 5; level >= 0; level--)
            for (int row = 0; row < 4; row++)
                for (int column = 0; column < 4; column++)
                    out.push_back({t->window_colour[level][row][column], slot_id(level, row, column)});
        return out;
    }
    static std::string slot_id(int level, int row, int column)
    {
        return std::to_string(level) + ":" + std::to_string(row) + "," + std::to_string(column);
    }
    std::map<int, image> known;  // level 0 of every texture, as the terrain left it
    std::vector<std::string> step()
    {
        const int T = t->texture_size;
        const image sentinel((size_t)T * T * 3, 0xee);
        for (const named& n : all_textures()) {
            if (!known.count(n.texture)) known[n.texture] = read_level0(n.texture, T);
            write_level0(n.texture, T, sentinel);
        }
        terrain_update_textures(t);
        // All reads first, then the writes: a read after a write waits for it.
        const std::vector<named> after = all_textures();
        std::vector<image> now;
        for (const named& n : after) now.push_back(read_level0(n.texture, T));
        std::vector<std::string> composed;
        for (size_t k = 0; k < after.size(); k++) {
            if (now[k] != sentinel) {
                composed.push_back(after[k].id);
                known[after[k].texture] = std::move(now[k]);
                continue;
            }
            write_level0(after[k].texture, T, known[after[k].texture]);
        }
        return composed;
    }
    // The not-ready slots in the order the refill takes them.
    std::vector<std::string> refill_order()
    {
        std::vector<std::string> out;
        for (int level = 5; level >= 0; level--)
            for (int row = 0; row < 4; row++)
                for (int column = 0; column < 4; column++)
                    if (!t->window_ready[level][row][column]) out.push_back(slot_id(level, row, column));
        return out;
    }
    // Runs the calls that refill `order`, one slot each, then one that composes nothing.
    void expect_refills(const std::vector<std::string>& order, const std::string& when)
    {
        for (const std::string& id : order) ASSERT_EQ(step(), std::vector<std::string>{id}) << when;
        EXPECT_EQ(step(), std::vector<std::string>{}) << when;
    }
    // Every slot holds the texture of the area it stands for now, and every block its block.
    void expect_contents(const std::string& when)
    {
        const int T = t->texture_size;
        const int spare = terrain_make_placeholder(t, 8, 255);
        for (int level = 0; level < 6; level++) {
            const int wx = terrain_window_origin(t, t->camera_cell_x, level);
            const int wz = terrain_window_origin(t, t->camera_cell_z, level);
            for (int row = 0; row < 4; row++)
                for (int column = 0; column < 4; column++)
                    ASSERT_EQ(read_level0(t->window_colour[level][row][column], T),
                              reference(t, (wx + column) << level, (wz + row) << level, 1 << level, spare))
                        << when << " slot " << slot_id(level, row, column);
        }
        const int B = 1 << (t->size_log2 - 6);
        for (int i = 0; i < B * B; i++)
            ASSERT_EQ(read_level0(t->block_colour[i], T), reference(t, i % B * 64, i / B * 64, 64, spare))
                << when << " b" << i;
        GLuint id = (GLuint)spare;
        glDeleteTextures(1, &id);
    }
};

}  // namespace

TEST_P(UpdateOrderGl, FirstCallRefillSlidesAndMarksComposeInOrder)
{
    runtime_settings.ground_texture_size = 16;
    load(GetParam());
    const int B = 1 << (t->size_log2 - 6);
    const float cell = t->cell;
    float x = 256.5f * cell, z = 256.5f * cell;
    camera_at(x, 50, z, 0, -1, 0);

    // The first call composes every block and the first slot of level 5; the
    // others follow one a call, coarsest level first.
    std::vector<std::string> first;
    for (int i = 0; i < B * B; i++) first.push_back("b" + std::to_string(i));
    first.push_back("5:0,0");
    EXPECT_EQ(step(), first);
    std::vector<std::string> order = refill_order();
    ASSERT_EQ(order.size(), 95u);
    EXPECT_EQ(order.front(), "5:0,1");
    expect_refills(order, "fill");
    expect_contents("filled");

    // Sliding by one level-2 texture (8 samples) each way: the slots whose area
    // is still in their level's window keep their texture, re-indexed; the
    // others are refilled coarsest level first, rows, then columns.
    const float step_feet = 8 * cell;
    const float moves[4][2] = {{step_feet, 0}, {-step_feet, 0}, {0, step_feet}, {0, -step_feet}};
    for (const auto& move : moves) {
        const std::string when = "move " + std::to_string(move[0]) + "," + std::to_string(move[1]);
        int old_x[6], old_z[6];
        for (int level = 0; level < 6; level++) {
            old_x[level] = terrain_window_origin(t, t->camera_cell_x, level);
            old_z[level] = terrain_window_origin(t, t->camera_cell_z, level);
        }
        x += move[0];
        z += move[1];
        camera_at(x, 50, z, 0, -1, 0);
        // The slots that will be refilled, from the old and new origins.
        std::vector<std::string> expected;
        const int cx = terrain_camera_cell(t, x), cz = terrain_camera_cell(t, z);
        bool level2_moved = false;
        for (int level = 5; level >= 0; level--) {
            const int dx = terrain_window_origin(t, cx, level) - old_x[level];
            const int dz = terrain_window_origin(t, cz, level) - old_z[level];
            if (level == 2) level2_moved = std::abs(dx) + std::abs(dz) == 1;
            for (int row = 0; row < 4; row++)
                for (int column = 0; column < 4; column++)
                    if (column + dx < 0 || column + dx > 3 || row + dz < 0 || row + dz > 3)
                        expected.push_back(slot_id(level, row, column));
        }
        EXPECT_TRUE(level2_moved) << when;
        std::vector<std::string> composed = step();
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(composed, std::vector<std::string>{expected.front()}) << when;
        EXPECT_EQ(refill_order(), std::vector<std::string>(expected.begin() + 1, expected.end())) << when;
        expect_refills(refill_order(), when);
        expect_contents(when);
    }

    // Marks: the smallest stamp first; a tie goes to the lower level, then row,
    // then column, and a block waits for the windows of its stamp.
    t->window_dirty[0][1][2] = 5;
    t->window_dirty[3][0][0] = 5;
    t->window_dirty[1][2][2] = 4;
    t->block_dirty[3] = 5;
    for (const char* id : {"1:2,2", "0:1,2", "3:0,0", "b3"}) EXPECT_EQ(step(), std::vector<std::string>{id});
    EXPECT_EQ(step(), std::vector<std::string>{});
}

TEST_P(UpdateOrderGl, FinestLevelSixKeepsOnlyBlocks)
{
    runtime_settings.ground_texture_size = 16;
    runtime_settings.ground_texture_detail = 6;
    load(GetParam());
    camera_at(300, 50, 300, 0, -1, 0);
    const int B = 1 << (t->size_log2 - 6);
    EXPECT_EQ(step().size(), (size_t)(B * B));
    t->window_dirty[5][0][0] = 1;
    t->block_dirty[1] = 2;
    EXPECT_EQ(step(), std::vector<std::string>{"b1"});
    EXPECT_EQ(step(), std::vector<std::string>{});
    runtime_settings.ground_texture_detail = 0;
}

INSTANTIATE_TEST_SUITE_P(Paths, UpdateOrderGl, ::testing::Values(1, 2, 3));

TEST_F(UpdateGl, AFailingFramebufferFallsBackToCopyingOnceForTheSession)
{
    runtime_settings.ground_texture_size = 512;
    load(3);
    EXPECT_EQ(t->texture_size, 512);
    camera_at(300, 50, 300, 0, -1, 0);
    // A block texture with no image cannot be a colour attachment.
    GLuint broken = 0;
    glGenTextures(1, &broken);
    GLuint old = (GLuint)t->block_colour[0];
    glDeleteTextures(1, &old);
    t->block_colour[0] = (int)broken;

    const size_t before = fixtures::console_lines().size();
    terrain_update_textures(t);
    const std::vector<std::string> lines = fixtures::console_since(before);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Framebuffer error ", 0), 0u) << lines[0];
    EXPECT_EQ(t->render_path, terrain_path_copy);
    EXPECT_EQ(t->framebuffer, 0);
    EXPECT_EQ(t->texture_size, 256);
    EXPECT_FALSE(glIsTexture(broken));
    // New placeholders at the copy path's size with its mip generation; nothing ready.
    const int B = 1 << (t->size_log2 - 6);
    std::vector<int> textures(t->block_colour, t->block_colour + B * B);
    for (auto& level : t->window_colour)
        for (auto& row : level) textures.insert(textures.end(), row, row + 4);
    for (int texture : textures) {
        ASSERT_NE(texture, 0);
        glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
        GLint width = 0, generate = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, &generate);
        EXPECT_EQ(width, 256);
        EXPECT_EQ(generate, gl_caps.has_generate_mipmap ? 1 : 0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    for (int i = 0; i < B * B; i++) EXPECT_EQ(t->block_dirty[i], -1);
    for (auto& level : t->window_ready)
        for (auto& row : level)
            for (int ready : row) EXPECT_EQ(ready, 0);

    // The rest of the session composes by copying, without another word.
    for (int call = 0; call < 100; call++) terrain_update_textures(t);
    EXPECT_EQ(fixtures::console_since(before).size(), 1u);
    for (int i = 0; i < B * B; i++) EXPECT_EQ(t->block_dirty[i], 0);
    for (auto& level : t->window_ready)
        for (auto& row : level)
            for (int ready : row) EXPECT_EQ(ready, 1);
    EXPECT_EQ(read_level0(t->window_colour[0][1][1], 256), reference(t, (terrain_window_origin(t, t->camera_cell_x, 0) + 1),
                                                                    (terrain_window_origin(t, t->camera_cell_z, 0) + 1), 1));
}

namespace {

// Loads the view matrix of a camera at `eye` looking along `forward` (y up).
void look_along(const float eye[3], const float forward[3])
{
    const float len = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
    const float f[3] = {forward[0] / len, forward[1] / len, forward[2] / len};
    float r[3] = {-f[2], 0, f[0]};  // f x (0, 1, 0)
    const float rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
    r[0] /= rl;
    r[2] /= rl;
    const float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    const float m[16] = {r[0], u[0], -f[0], 0, r[1], u[1], -f[1], 0, r[2], u[2], -f[2], 0,
                         -(r[0] * eye[0] + r[1] * eye[1] + r[2] * eye[2]),
                         -(u[0] * eye[0] + u[1] * eye[1] + u[2] * eye[2]),
                         f[0] * eye[0] + f[1] * eye[1] + f[2] * eye[2], 1};
    glLoadMatrixf(m);
}

double mean_difference(const image& a, const image& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); i++) sum += std::abs(a[i] - b[i]);
    return sum / (double)a.size();
}

}  // namespace

TEST_F(UpdateGl, TopDownAndRidingHeightRendersOfTheDefaultTrackOnEveryPath)
{
    const std::string folder = CORVALE_BINARY_DIR "/terrain_renders";
    std::system(("mkdir -p '" + folder + "'").c_str());
    image frames[2][4];
    for (int path : {1, 2, 3}) {
        load(path);
        const terrain_decal* start = grow_array_at<terrain_decal>(&t->decals, 0);
        for (int view = 0; view < 2; view++) {
            float eye[3], forward[3];
            if (view == 0) {
                eye[0] = eye[2] = t->extent / 2;
                eye[1] = t->max_height + 500;
                forward[0] = forward[2] = 0;
                forward[1] = -1;
            } else {
                eye[0] = start->x - 30;
                eye[2] = start->z - 10;
                eye[1] = terrain_height_at(t, eye[0], eye[2]) + 5;
                forward[0] = 1;
                forward[1] = -0.25f;
                forward[2] = 0.3f;
            }
            camera_at(eye[0], eye[1], eye[2], forward[0], forward[1], forward[2]);
            // Every block, then the 96 window slots one a call.
            for (int call = 0; call < 100; call++) terrain_update_textures(t);
            for (auto& level : t->window_ready)
                for (auto& row : level)
                    for (int ready : row) ASSERT_EQ(ready, 1);

            glViewport(0, 0, window_side, window_side);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            if (view == 0) {
                glMatrixMode(GL_PROJECTION);
                glOrtho(0, t->extent, 0, t->extent, -10000, 10000);
                glMatrixMode(GL_MODELVIEW);
                const float swap_y_z[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
                glLoadMatrixf(swap_y_z);
                glDisable(GL_DEPTH_TEST);
            } else {
                glMatrixMode(GL_PROJECTION);
                glFrustum(-0.5, 0.5, -0.5, 0.5, 0.6, 5000);
                glMatrixMode(GL_MODELVIEW);
                look_along(eye, forward);
                glEnable(GL_DEPTH_TEST);
            }
            glDisable(GL_CULL_FACE);
            glClearColor(0.4f, 0.6f, 0.9f, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            terrain_draw(t);
            image frame((size_t)window_side * window_side * 3);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, window_side, window_side, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
            glDisable(GL_DEPTH_TEST);
            const std::string file =
                folder + (view == 0 ? "/top_down" : "/riding_height") + "_path" + std::to_string(path) + ".png";
            EXPECT_EQ(img_png_write_rgb(file.c_str(), frame.data(), window_side, window_side), 1) << file;
            // The ground covers the picture (no sky colour left from above, most of it from the saddle).
            size_t sky = 0;
            for (size_t i = 0; i < frame.size(); i += 3)
                sky += frame[i] == 102 && frame[i + 1] == 153 && frame[i + 2] == 230;
            EXPECT_LT(sky, frame.size() / 3 / (view == 0 ? 100 : 3)) << file;
            frames[view][path] = frame;
        }
        terrain_free(t);
    }
    for (int view = 0; view < 2; view++) {
        const double copy_fbo = mean_difference(frames[view][2], frames[view][3]);
        const double soft_copy = mean_difference(frames[view][1], frames[view][2]);
        printf("view %d: copy/framebuffer %.3f, software/copy %.3f\n", view, copy_fbo, soft_copy);
        EXPECT_LE(copy_fbo, 1.0) << view;
        EXPECT_LE(soft_copy, 10.0) << view;
    }
}

#include "support/terrain_fixture.h"
#include "terrain/compose_gl.h"

// The card that needs it gets a decal longer than 256 ft as m x m pieces, m
// the smallest power of two with pieces of at most 256 ft; others one quad.
TEST_F(UpdateGl, LargeDecalsAreCutIntoPiecesOnlyWhereTheWorkaroundIsOn)
{
    // 128 tiles of 2 ft cells: the map is 512 ft.
    t = testutil::make_terrain(7, 2.0f, [](int, int) { return 0.0f; });
    t->render_path = terrain_path_copy;
    t->texture_size = 128;
    grow_array_init(&t->decals, (int)sizeof(terrain_decal), 16);
    grow_array_init(&t->decal_query[0], (int)sizeof(int), 16);
    grow_array_init(&t->decal_query[1], (int)sizeof(int), 16);
    for (auto& row : t->decal_bins)
        for (grow_array& bin : row) grow_array_init(&bin, (int)sizeof(int), 16);
    GLuint picture = 0;
    glGenTextures(1, &picture);
    const uint8_t white[4] = {255, 255, 255, 255};
    glBindTexture(GL_TEXTURE_2D, picture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glBindTexture(GL_TEXTURE_2D, 0);

    // Polygons GL receives for one decal of `size` feet at the map's centre.
    auto polygons = [&](float size, int workaround) {
        t->decals.count = 0;
        terrain_decal d{};
        d.colour_texture = (int)picture;
        d.x = d.z = 256;
        d.size = size;
        d.aspect = 1;
        d.angle = 0.3f;
        d.sin_angle = std::sin(d.angle);
        d.cos_angle = std::cos(d.angle);
        grow_array_append(&t->decals, &d);
        for (auto& row : t->decal_bins)
            for (grow_array& bin : row) bin.count = 0;
        terrain_decal_add(t, 0);
        x1270_workaround = workaround;
        std::vector<GLfloat> feedback(1 << 16);
        glFeedbackBuffer((GLsizei)feedback.size(), GL_2D, feedback.data());
        glRenderMode(GL_FEEDBACK);
        EXPECT_EQ(terrain_gl_begin_target(t, 0), 1);
        glScalef(0.1f, 0.1f, 1);  // nothing clipped, so no piece is split further
        terrain_gl_draw_decals(t, 0, 0, 128, 0);
        const GLint values = glRenderMode(GL_RENDER);
        int count = 0;
        for (GLint i = 0; i < values;) {
            EXPECT_EQ(feedback[i], (GLfloat)GL_POLYGON_TOKEN);
            const int vertices = (int)feedback[i + 1];
            count++;
            i += 2 + 2 * vertices;
        }
        glDepthMask(GL_TRUE);
        return count;
    };
    const int whole = polygons(256, 1);
    ASSERT_GT(whole, 0);
    EXPECT_EQ(polygons(600, 0), whole);
    EXPECT_EQ(polygons(600, 1), 16 * whole);  // 600 / 4 = 150 <= 256 < 600 / 2
    EXPECT_EQ(polygons(1000, 1), 16 * whole);  // 250
    EXPECT_EQ(polygons(1100, 1), 64 * whole);  // 275 > 256: eight a side
    glDeleteTextures(1, &picture);
    x1270_workaround = -1;
}

// With normal maps the colour, normal and specular targets are composed: the
// same on both GL paths; the normal target carries the base normals and the
// light factor; the specular target holds no highlight where no decal has one.
TEST_F(UpdateGl, NormalMapsComposeTheNormalAndSpecularTargets)
{
    ASSERT_EQ(shader_build_all(), 1);
    runtime_settings.terrain_shaders = 1;
    track_light.dynamic_lighting = 1;
    const region r = {100, 60, 1};  // one tile: 2 samples over 128 pixels
    std::vector<image> targets[4];
    for (int path : {2, 3}) {
        load(path, 1);
        const int T = t->texture_size;
        const int colour = terrain_make_placeholder(t, 8, 255), normal = terrain_make_placeholder(t, 8, 255),
                  specular = terrain_make_placeholder(t, 8, 255);
        ASSERT_EQ(terrain_compose_ground(t, colour, normal, specular, r.tx, r.tz, r.n), 1);
        EXPECT_EQ(shader_programs.current, 0);
        for (int texture : {colour, normal, specular}) {
            targets[path].push_back(read_level0(texture, T));
            GLuint id = (GLuint)texture;
            glDeleteTextures(1, &id);
        }
        bool specular_decal = false;
        for (int i = 0; i < t->decals.count; i++)
            specular_decal |= grow_array_at<terrain_decal>(&t->decals, i)->specular_texture != 0;
        if (path == 3) {
            // Pixel (c, row) shows samples around 2 tx + (c + 0.5) 2n / T.
            double off = 0;
            const image& n = targets[path][1];
            for (int row = 0; row < T; row++)
                for (int c = 0; c < T; c++) {
                    const int sx = (int)std::lround(2 * r.tx + (c + 0.5) * 2 * r.n / T);
                    const int sz = (int)std::lround(2 * r.tz + (row + 0.5) * 2 * r.n / T);
                    const uint8_t* base = t->base_normals + ((size_t)sz * t->samples + sx) * 3;
                    for (int k = 0; k < 3; k++) off += std::abs(n[((size_t)row * T + c) * 3 + k] - base[k]);
                }
            EXPECT_LT(off / (T * T * 3), 4.0);
            if (!specular_decal) {
                for (size_t i = 0; i < targets[path][2].size(); i += 3)
                    ASSERT_EQ(targets[path][2][i] * 65536 + targets[path][2][i + 1] * 256 + targets[path][2][i + 2],
                              0x00ffff) << i / 3;
            }
        }
        terrain_free(t);
    }
    for (int k = 0; k < 3; k++) EXPECT_EQ(targets[2][k], targets[3][k]) << "target " << k;
    track_light.dynamic_lighting = 0;
}
