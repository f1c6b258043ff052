// The level-of-detail mesh and its drawing.
//
// Every frame rebuilds one bit per quadtree node: set = the node is drawn on its
// own (by its own fan or by its children), clear = its parent's fan covers it.
// Fixed nodes keep every drawn node inside one ground texture: all nodes larger
// than a block texture, and around the camera the nodes of each window level's
// texture size inside that level's window. The refinement then splits the nodes
// whose threshold exceeds their squared distance to the camera. A fan skips the
// midpoint of an edge whose neighbour is covered by its parent's fan, so both
// sides of every edge meet in the same vertices; the thresholds (and one spare
// node around each texture window) guarantee that a neighbour is never more
// than one depth finer.
#include "terrain/mesh.h"

#include <GL/gl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "game/settings.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "terrain/terrain.h"

terrain_gl_services terrain_gl;

// Fan directions around a node centre, in half-sizes: odd ones are corners,
// even ones edge midpoints.
static const int fan_steps[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};

// Children nearest first for each camera quadrant, and the fan direction where
// the nearest child begins.
static const int child_order[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
static const int first_direction[4] = {0, 6, 2, 4};

// The fan (start offset, count) covering exactly the unsplit children of a
// split mask; the masks 0, 2, 4, 6, 9 and 15 are drawn otherwise.
static const int fan_runs[16][2] = {{0, 0}, {2, 7}, {0, 0}, {2, 5}, {0, 0}, {4, 5}, {0, 0}, {4, 3},
                                    {6, 7}, {0, 0}, {0, 5}, {2, 3}, {6, 5}, {6, 3}, {0, 3}, {0, 0}};

// The finer nodes touching a node's outline from outside, from (2a, 2b).
static const int outline_nodes[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};

// Block textures cover 64 x 64 tiles: the level above the six window levels.
constexpr int block_level = 6;
constexpr int max_fan_vertices = 10;

// The colour texture and level of the last bind in this draw.
static int bound_colour = 0;
static int bound_level = -1;

// The fan arrays of the vertex-array path.
static float fan_positions[max_fan_vertices * 3];
static float fan_texcoords[max_fan_vertices * 2];

// The check reports one crack per run of the program.
static bool crack_reported = false;

static int node_index(int depth, int a, int b) { return ((1 << (2 * depth)) - 1) / 3 + b * (1 << depth) + a; }

static int node_total(int size_log2) { return ((1 << (2 * (size_log2 + 1))) - 1) / 3; }

static bool split_bit(const terrain* t, int index) { return (t->node_split[index >> 3] >> (index & 7)) & 1; }

static void set_split_bit(terrain* t, int index) { t->node_split[index >> 3] |= (uint8_t)(1u << (index & 7)); }

// Sets the bits begin..end-1, whole bytes at a time between the partial ends.
static void set_bit_range(uint8_t* bits, int begin, int end)
{
    while (begin < end && (begin & 7)) {
        bits[begin >> 3] |= (uint8_t)(1u << (begin & 7));
        begin++;
    }
    while (end > begin && (end & 7)) {
        end--;
        bits[end >> 3] |= (uint8_t)(1u << (end & 7));
    }
    if (end > begin) memset(bits + (begin >> 3), 255, (size_t)(end - begin) >> 3);
}

// A clamp that tolerates an empty range (its upper end wins), as the window
// formula can give one for levels coarser than a window.
static int clamp_range(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// floor(v) as an int. A camera far outside the map (or not a number) is held
// at a distance that still gives sane window arithmetic instead of overflowing.
static int floor_to_cell(float v)
{
    constexpr float limit = 1073741824.0f;  // 2^30
    if (!(v > -limit)) return -(1 << 30);
    if (!(v < limit)) return 1 << 30;
    return (int)std::floor(v);
}

static bool node_outside(int depth, int a, int b)
{
    const int side = 1 << depth;
    return a < 0 || b < 0 || a >= side || b >= side;
}

static void active_texture(GLenum unit)
{
    if (gl_procs.glActiveTextureARB) gl_procs.glActiveTextureARB(unit);
}

static void bind_texture(int name) { glBindTexture(GL_TEXTURE_2D, (GLuint)name); }

// The fan's vertices: the centre, then the perimeter vertices the neighbours
// ask for. Returns the vertex count.
static int build_fan(terrain* t, int depth, int a, int b, int start, int count, int level, float* positions,
                     float* texcoords)
{
    const int S = t->samples;
    const int h = (S - 1) >> (depth + 1);
    const int cx = (2 * a + 1) * h, cz = (2 * b + 1) * h;
    const int tsize = 2 << level;
    const int ox = cx & ~(tsize - 1), oz = cz & ~(tsize - 1);
    const float inverse_size = 1.0f / (float)tsize;
    int n = 0;
    auto put = [&](int x, int z) {
        positions[3 * n] = (float)x * t->cell;
        positions[3 * n + 1] = t->heights[x + z * S];
        positions[3 * n + 2] = (float)z * t->cell;
        texcoords[2 * n] = (float)(x - ox) * inverse_size;
        texcoords[2 * n + 1] = (float)(z - oz) * inverse_size;
        n++;
    };
    put(cx, cz);
    for (int i = 0; i < count; i++) {
        const int k = (start + i) & 7;
        const int dx = fan_steps[k][0], dz = fan_steps[k][1];
        if (!(k & 1)) {
            const int na = a + dx, nb = b + dz;
            if (!node_outside(depth, na, nb) && !split_bit(t, node_index(depth, na, nb))) continue;
        }
        put(cx + dx * h, cz + dz * h);
        t->polygons_drawn++;
    }
    return n;
}

static void emit_fan(terrain* t, int depth, int a, int b, int start, int count, int level)
{
    if (runtime_settings.novertexarrays) terrain_draw_fan_immediate(t, depth, a, b, start, count, level);
    else terrain_draw_fan_arrays(t, depth, a, b, start, count, level);
}

static void full_fan(terrain* t, int depth, int a, int b)
{
    const int level = terrain_node_texture_level(t, depth, a, b);
    terrain_bind_node_textures(t, depth, a, b, level);
    emit_fan(t, depth, a, b, 1, 9, level);
}

// Child number c (i + 2j) of node (a, b).
static void draw_child(terrain* t, int depth, int a, int b, int c)
{
    terrain_draw_node(t, depth + 1, 2 * a + (c & 1), 2 * b + (c >> 1));
}

int terrain_window_origin(const terrain* t, int camera_cell, int level)
{
    const int last = (1 << (t->size_log2 - level)) - 4;
    return clamp_range(((camera_cell - (1 << level)) >> (level + 1)) - 1, 0, last);
}

int terrain_camera_cell(const terrain* t, float position) { return floor_to_cell(position * (1.0f / t->cell)); }

void terrain_select_nodes(terrain* t)
{
    const int D = t->size_log2;
    const float inverse_cell = 1.0f / t->cell;
    t->camera_cell_x = floor_to_cell(t->camera_position[0] * inverse_cell);
    t->camera_cell_z = floor_to_cell(t->camera_position[2] * inverse_cell);
    t->polygons_drawn = 0;
    t->view_octant = (t->camera_direction[0] >= 0 ? 1 : 0) | (t->camera_direction[1] >= 0 ? 2 : 0) |
                     (t->camera_direction[2] >= 0 ? 4 : 0);

    // Every node larger than a block texture is drawn on its own.
    memset(t->node_split, 0, ((size_t)node_total(D) + 7) / 8);
    set_bit_range(t->node_split, 0, node_index(D - 5, 0, 0));

    // Around the camera, the nodes as large as each window level's textures,
    // one node more on a side where the next finer window ends on this one's
    // border so that it stays surrounded. Depths coarser than the block level
    // are whole already.
    int finer_x0 = -1, finer_z0 = -1, finer_x1 = -1, finer_z1 = -1;
    for (int depth = D; depth >= std::max(1, D - 5); depth--) {
        const int level = D - depth;
        const int side = 1 << depth;
        const int wx = terrain_window_origin(t, t->camera_cell_x, level);
        const int wz = terrain_window_origin(t, t->camera_cell_z, level);
        int x0 = wx - (2 * wx == finer_x0 ? 1 : 0), z0 = wz - (2 * wz == finer_z0 ? 1 : 0);
        int x1 = wx + 4 + (2 * (wx + 4) == finer_x1 ? 1 : 0), z1 = wz + 4 + (2 * (wz + 4) == finer_z1 ? 1 : 0);
        x0 = std::max(x0, 0);
        z0 = std::max(z0, 0);
        x1 = std::min(x1, side);
        z1 = std::min(z1, side);
        const int first = node_index(depth, 0, 0);
        for (int z = z0; z < z1; z++) set_bit_range(t->node_split, first + z * side + x0, first + z * side + x1);
        finer_x0 = x0;
        finer_z0 = z0;
        finer_x1 = x1;
        finer_z1 = z1;
    }

    terrain_refine_node(t, 0, 0, 0);
}

void terrain_refine_node(terrain* t, int depth, int a, int b)
{
    const int h = (t->samples - 1) >> (depth + 1);
    const float dx = (float)((2 * a + 1) * h) * t->cell - t->camera_position[0];
    const float dz = (float)((2 * b + 1) * h) * t->cell - t->camera_position[2];
    const int index = node_index(depth, a, b);
    if (!(t->lod_error[index] > dx * dx + dz * dz)) return;
    set_split_bit(t, index);
    if (depth == t->size_log2) return;
    terrain_refine_node(t, depth + 1, 2 * a, 2 * b);
    terrain_refine_node(t, depth + 1, 2 * a + 1, 2 * b);
    terrain_refine_node(t, depth + 1, 2 * a, 2 * b + 1);
    terrain_refine_node(t, depth + 1, 2 * a + 1, 2 * b + 1);
}

void terrain_draw(terrain* t)
{
    // Nothing to draw on an empty record.
    if (!t->heights || !t->node_split || !t->lod_error) return;
    const bool arrays = !runtime_settings.novertexarrays;
    bound_colour = 0;
    bound_level = -1;
    if (arrays) {
        glVertexPointer(3, GL_FLOAT, 0, fan_positions);
        glTexCoordPointer(2, GL_FLOAT, 0, fan_texcoords);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }

    terrain_select_nodes(t);

    glDisable(GL_BLEND);
    if (t->normal_maps) {
        if (terrain_gl.use_program) terrain_gl.use_program(terrain_program_ground);
        active_texture(GL_TEXTURE1_ARB);
        glEnable(GL_TEXTURE_2D);
        active_texture(GL_TEXTURE2_ARB);
        glEnable(GL_TEXTURE_2D);
        active_texture(GL_TEXTURE0_ARB);
    }
    // Without a program the ground colour is the texture alone: its shading is
    // composed into it.
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);

    terrain_draw_node(t, 0, 0, 0);

    if (t->normal_maps) {
        if (terrain_gl.use_program) terrain_gl.use_program(terrain_program_fixed);
        active_texture(GL_TEXTURE2_ARB);
        bind_texture(0);
        glDisable(GL_TEXTURE_2D);
        active_texture(GL_TEXTURE1_ARB);
        bind_texture(0);
        glDisable(GL_TEXTURE_2D);
        active_texture(GL_TEXTURE0_ARB);
    }
    bind_texture(0);
    glDisable(GL_TEXTURE_2D);
    if (arrays) {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
    t->frame_stamp = t->frame_stamp == INT_MAX ? 1 : t->frame_stamp + 1;
}

void terrain_draw_node(terrain* t, int depth, int a, int b)
{
    const int D = t->size_log2;
    const int h = (t->samples - 1) >> (depth + 1);
    const float* camera = t->camera_position;
    const float* direction = t->camera_direction;

    // Skip the node when even its box corner farthest along the view lies
    // behind the camera.
    const int octant = t->view_octant;
    const float corner_x = (float)((octant & 1 ? 2 * a + 2 : 2 * a) * h) * t->cell;
    const float corner_y = octant & 2 ? t->max_height : t->min_height;
    const float corner_z = (float)((octant & 4 ? 2 * b + 2 : 2 * b) * h) * t->cell;
    const float along = (corner_x - camera[0]) * direction[0] + (corner_y - camera[1]) * direction[1] +
                        (corner_z - camera[2]) * direction[2];
    if (along < 0) return;

    if (depth == D) {
        full_fan(t, depth, a, b);
        return;
    }

    const int cx = (2 * a + 1) * h, cz = (2 * b + 1) * h;
    const int q = (t->camera_cell_x >= cx ? 1 : 0) | (t->camera_cell_z >= cz ? 2 : 0);
    const int* ord = child_order[q];
    const int s0 = first_direction[q];
    int m = 0;
    for (int k = 0; k < 4; k++)
        if (split_bit(t, node_index(depth + 1, 2 * a + (ord[k] & 1), 2 * b + (ord[k] >> 1)))) m |= 1 << k;

    if (m == 0) {
        full_fan(t, depth, a, b);
        return;
    }
    if (m == 15) {
        for (int k = 3; k >= 0; k--) draw_child(t, depth, a, b, ord[k]);
        return;
    }

    const int level = terrain_node_texture_level(t, depth, a, b);
    auto fan = [&](int s, int n) {
        terrain_bind_node_textures(t, depth, a, b, level);
        emit_fan(t, depth, a, b, (s0 + s) & 7, n, level);
    };
    auto child = [&](int k) { draw_child(t, depth, a, b, ord[k]); };
    auto child_if_split = [&](int k) {
        if (m & (1 << k)) child(k);
    };
    // Fan parts and children farthest first.
    switch (m) {
    case 2:
        fan(3, 4);
        child(1);
        fan(0, 4);
        break;
    case 4:
        fan(4, 4);
        child(2);
        fan(7, 4);
        break;
    case 6:
        fan(4, 3);
        child(1);
        child(2);
        fan(0, 3);
        break;
    case 9:
        child(3);
        fan(6, 3);
        fan(2, 3);
        child(0);
        break;
    default:
        if (!(m & 8)) {
            fan(fan_runs[m][0], fan_runs[m][1]);
            child_if_split(2);
            child_if_split(1);
            child_if_split(0);
        } else {
            child(3);
            child_if_split(2);
            child_if_split(1);
            fan(fan_runs[m][0], fan_runs[m][1]);
            child_if_split(0);
        }
        break;
    }
}

int terrain_node_texture_level(const terrain* t, int depth, int a, int b)
{
    const int D = t->size_log2;
    const int ta = a << (D - depth), tb = b << (D - depth);
    for (int level = std::max(D - depth, runtime_settings.ground_texture_detail); level < block_level; level++) {
        const int wx = terrain_window_origin(t, t->camera_cell_x, level);
        const int wz = terrain_window_origin(t, t->camera_cell_z, level);
        if (ta < wx << level || ta >= (wx + 4) << level) continue;
        if (tb < wz << level || tb >= (wz + 4) << level) continue;
        if (t->window_ready[level][(tb >> level) - wz][(ta >> level) - wx] == 1) return level;
    }
    return block_level;
}

void terrain_bind_node_textures(terrain* t, int depth, int a, int b, int level)
{
    const int D = t->size_log2;
    const int ta = a << (D - depth), tb = b << (D - depth);
    int colour, normal = 0, specular = 0;
    if (level >= block_level) {
        const int blocks = 1 << (D - block_level);
        const int index = (tb >> block_level) * blocks + (ta >> block_level);
        colour = t->block_colour ? t->block_colour[index] : 0;
        if (t->block_normal) normal = t->block_normal[index];
        if (t->block_specular) specular = t->block_specular[index];
    } else {
        const int column = ((ta >> level) - terrain_window_origin(t, t->camera_cell_x, level)) & 3;
        const int row = ((tb >> level) - terrain_window_origin(t, t->camera_cell_z, level)) & 3;
        colour = t->window_colour[level][row][column];
        normal = t->window_normal[level][row][column];
        specular = t->window_specular[level][row][column];
    }
    if (colour == bound_colour && level == bound_level) return;
    bound_colour = colour;
    bound_level = level;
    bind_texture(colour);
    if (t->normal_maps) {
        active_texture(GL_TEXTURE1_ARB);
        bind_texture(normal);
        active_texture(GL_TEXTURE2_ARB);
        bind_texture(specular);
        active_texture(GL_TEXTURE0_ARB);
    }
}

void terrain_draw_fan_immediate(terrain* t, int depth, int a, int b, int start, int count, int level)
{
    float positions[max_fan_vertices * 3];
    float texcoords[max_fan_vertices * 2];
    const int n = build_fan(t, depth, a, b, start, std::min(count, max_fan_vertices - 1), level, positions, texcoords);
    glColor3f(1, 1, 1);
    glBegin(GL_TRIANGLE_FAN);
    for (int i = 0; i < n; i++) {
        glTexCoord2fv(&texcoords[2 * i]);
        glVertex3fv(&positions[3 * i]);
    }
    glEnd();
}

void terrain_draw_fan_arrays(terrain* t, int depth, int a, int b, int start, int count, int level)
{
    const int n =
        build_fan(t, depth, a, b, start, std::min(count, max_fan_vertices - 1), level, fan_positions, fan_texcoords);
    glDisableClientState(GL_COLOR_ARRAY);
    glColor3f(1, 1, 1);
    glDrawArrays(GL_TRIANGLE_FAN, 0, n);
}

void terrain_check_cracks(terrain* t, int depth, int a, int b)
{
    if (crack_reported || depth >= t->size_log2) return;
    if (split_bit(t, node_index(depth, a, b))) {
        for (int c = 0; c < 4; c++) terrain_check_cracks(t, depth + 1, 2 * a + (c & 1), 2 * b + (c >> 1));
        return;
    }
    for (const auto& o : outline_nodes) {
        const int fa = 2 * a + o[0], fb = 2 * b + o[1];
        if (node_outside(depth + 1, fa, fb) || !split_bit(t, node_index(depth + 1, fa, fb))) continue;
        vorl_log("Found a crack!\n");
        crack_reported = true;
        return;
    }
}
