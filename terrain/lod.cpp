// Level-of-detail computation and terrain upkeep.
//
// A node's threshold is the squared horizontal distance within which the mesh
// splits it: its measured geometric error scaled by the detail setting plus its
// half-diagonal, propagated so that a node always splits when one of the finer
// nodes touching its outline does (which keeps the mesh free of cracks). The
// computation visits every sample of every level, so it is metered in work units
// and resumes where it stopped; results go to a second array that is swapped in
// only when a run is complete.
#include "terrain/lod.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "terrain/light.h"
#include "terrain/mesh.h"
#include "terrain/terrain.h"
#include "game/settings.h"

// 2^-i for the levels the computation supports.
constexpr int max_levels = 16;
static const float inverse_powers[max_levels] = {1.0f,        0.5f,        0.25f,        0.125f,
                                                 0.0625f,     0.03125f,    0.015625f,    0.0078125f,
                                                 0.00390625f, 0.001953125f, 0.0009765625f, 0.00048828125f,
                                                 0.000244140625f, 0.0001220703125f, 6.103515625e-05f,
                                                 3.0517578125e-05f};

// The finer-level nodes touching a node's outline from outside, as offsets from
// (2j, 2k) one level finer; and the four children.
static const int outline_nodes[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
static const int child_nodes[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

// The ring of neighbours of a sample for its vertex normal.
static const int normal_ring[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};

static int node_index(int level, int j, int k) { return ((1 << (2 * level)) - 1) / 3 + k * (1 << level) + j; }

static float height(const terrain* t, int x, int z) { return t->heights[x + z * t->samples]; }

static float height_clamped(const terrain* t, int x, int z)
{
    const int last = t->samples - 1;
    return height(t, std::clamp(x, 0, last), std::clamp(z, 0, last));
}

// One triangle of a node: the right-angle corner, the direction of the lines'
// samples (sx) and of successive lines (sz).
struct node_triangle {
    int cx, cz, sx, sz;
};

// The two triangles of node (j, k): the diagonal follows the node's parity.
static void node_triangles(int j, int k, int x0, int z0, int x1, int z1, node_triangle out[2])
{
    if (((j ^ k) & 1) == 0) {
        out[0] = {x0, z0, +1, +1};
        out[1] = {x1, z1, -1, -1};
    } else {
        out[0] = {x0, z1, +1, -1};
        out[1] = {x1, z0, -1, +1};
    }
}

// Measures node (j, k) of the current level, resuming a suspended measurement.
// Returns 0 when the budget ran out (the state is saved), else 1 with the error.
static int measure_node(terrain* t, int level, int j, int k, float* error)
{
    const int n = t->size_log2;
    const int f = 1 << (n - level);
    const int g = 2 * f;
    const float inv_g = 1.0f / (float)g;
    const int x0 = g * j, z0 = g * k, x1 = x0 + g, z1 = z0 + g;
    node_triangle tris[2];
    node_triangles(j, k, x0, z0, x1, z1, tris);

    float e = t->lod_partial;
    for (int half = t->lod_half; half < 2; half++) {
        const node_triangle& tri = tris[half];
        const float h0 = height(t, tri.cx, tri.cz);
        const float dx = (height(t, tri.cx + tri.sx * g, tri.cz) - h0) * inv_g;
        const float dz = (height(t, tri.cx, tri.cz + tri.sz * g) - h0) * inv_g;
        t->lod_budget -= 10;
        for (int m = t->lod_line; m <= g; m++) {
            const int z = tri.cz + tri.sz * m;
            const float line_base = h0 + (float)m * dz;
            for (int s = 0; s <= g - m; s++) {
                const float plane = line_base + (float)s * dx;
                const float diff = std::fabs(height(t, tri.cx + tri.sx * s, z) - plane);
                if (diff > e) e = diff;
            }
            t->lod_budget -= g - m - 1;
            if (t->lod_budget < 0) {
                t->lod_line = m + 1;
                t->lod_partial = e;
                t->lod_half = half;
                return 0;
            }
        }
        t->lod_line = 0;
    }
    *error = e;
    return 1;
}

// The threshold of node (j, k) of `level` from its error and the finer level's
// values, stored into lod_error_next.
static void store_node_value(terrain* t, int level, int j, int k, float e)
{
    const int n = t->size_log2;
    const float half_diagonal = (float)(0.7071067811865476 * (double)t->extent) * inverse_powers[level];
    const float root = e / t->detail + half_diagonal;
    const float own = root * root;
    float* next = t->lod_error_next;
    const int index = node_index(level, j, k);
    next[index] = own;
    if (level == n) return;

    const int finer = level + 1;
    const int side = 1 << finer;
    float outline = 0;
    for (const auto& o : outline_nodes) {
        const int fj = 2 * j + o[0], fk = 2 * k + o[1];
        if (fj < 0 || fk < 0 || fj >= side || fk >= side) continue;
        outline = std::max(outline, next[node_index(finer, fj, fk)]);
    }
    const float reach = std::sqrt(outline) + inverse_powers[finer] * t->extent * 3.1622776985168457f * 0.50048828125f;
    float value = reach * reach;
    for (const auto& c : child_nodes) value = std::max(value, next[node_index(finer, 2 * j + c[0], 2 * k + c[1])]);
    next[index] = std::max(value, own);
}

// Marks the window slots of levels ground_texture_detail..5 whose covers overlap
// samples x0..x1 by z0..z1 (a zero stamp becomes the frame stamp).
static void mark_windows(terrain* t, int x0, int z0, int x1, int z1)
{
    const int finest = runtime_settings.ground_texture_detail;
    if (finest > 5) return;
    for (int level = std::max(finest, 0); level <= 5; level++) {
        const int span = 2 << level;  // samples a level-L texture covers
        const int wx = terrain_window_origin(t, t->camera_cell_x, level);
        const int wz = terrain_window_origin(t, t->camera_cell_z, level);
        for (int r = 0; r < terrain_window_side; r++) {
            const int zs = (wz + r) * span, ze = zs + span;
            if (z1 < zs || z0 > ze) continue;
            for (int q = 0; q < terrain_window_side; q++) {
                const int xs = (wx + q) * span, xe = xs + span;
                if (x1 < xs || x0 > xe) continue;
                if (t->window_dirty[level][r][q] == 0) t->window_dirty[level][r][q] = t->frame_stamp;
            }
        }
    }
}

static int smallest_power_at_least(int v)
{
    int p = 1;
    while (p < v) p <<= 1;
    return p;
}

void terrain_mark_blocks_and_windows(terrain* t, int x0, int z0, int x1, int z1)
{
    const int blocks = 1 << (t->size_log2 - 6);
    if (t->block_dirty) {
        const int bx0 = std::clamp(x0 >> 7, 0, blocks - 1), bx1 = std::clamp(x1 >> 7, 0, blocks - 1);
        const int bz0 = std::clamp(z0 >> 7, 0, blocks - 1), bz1 = std::clamp(z1 >> 7, 0, blocks - 1);
        for (int bz = bz0; bz <= bz1; bz++)
            for (int bx = bx0; bx <= bx1; bx++)
                if (t->block_dirty[bx + bz * blocks] == 0) t->block_dirty[bx + bz * blocks] = t->frame_stamp;
    }
    mark_windows(t, x0, z0, x1, z1);
}

int terrain_lod_compute(terrain* t, int budget)
{
    if (t->lod_done >= 0) {
        if (t->lod_done == t->lod_generation) return 1;
        t->lod_done = -t->lod_generation;
    }
    t->lod_budget = budget;
    const int n = t->size_log2;
    while (t->lod_level >= 0) {
        const int level = t->lod_level;
        const int side = 1 << level;
        while (t->lod_row < side) {
            while (t->lod_column < side) {
                float e;
                if (!measure_node(t, level, t->lod_column, t->lod_row, &e)) return 0;
                store_node_value(t, level, t->lod_column, t->lod_row, e);
                t->lod_partial = 0;
                t->lod_half = 0;
                t->lod_line = 0;
                t->lod_column++;
            }
            t->lod_column = 0;
            t->lod_row++;
        }
        t->lod_row = 0;
        t->lod_level--;
    }
    std::swap(t->lod_error, t->lod_error_next);
    t->lod_done = -t->lod_done;
    t->lod_level = n;
    t->lod_row = 0;
    t->lod_column = 0;
    return 1;
}

void terrain_update_frame(terrain* t)
{
    terrain_lod_compute(t, terrain_lod_frame_budget);
    terrain_upload_low_detail(t, 1);
}

void terrain_update_full(terrain* t)
{
    // One unlimited call completes every terrain the loader accepts; go on until
    // the run is complete all the same, so no grid size can leave it unfinished.
    while (!terrain_lod_compute(t, terrain_lod_unlimited)) {
    }
    terrain_upload_low_detail(t, 1);
    t->camera_cell_x = terrain_no_camera_cell;
}

void terrain_vertex_normal(const terrain* t, int x, int z, float out[3])
{
    const float cell = t->cell;
    const float p[3] = {(float)x * cell, height_clamped(t, x, z), (float)z * cell};
    float q[8][3];
    for (int k = 0; k < 8; k++) {
        const int qx = x + normal_ring[k][0], qz = z + normal_ring[k][1];
        q[k][0] = (float)qx * cell - p[0];
        q[k][1] = height_clamped(t, qx, qz) - p[1];
        q[k][2] = (float)qz * cell - p[2];
    }
    float sum[3] = {0, 0, 0};
    for (int k = 0; k < 8; k++) {
        const float* a = q[k];
        const float* b = q[(k + 1) % 8];
        // b x a points up on flat ground for this ring order.
        float nrm[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
        const float len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
        if (len > 0)
            for (int c = 0; c < 3; c++) sum[c] += nrm[c] / len;
    }
    const float len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    for (int c = 0; c < 3; c++) out[c] = len > 0 ? sum[c] / len : (c == 1 ? 1.0f : 0.0f);
}

void terrain_relight_rect(terrain* t, int x0, int z0, int x1, int z1)
{
    const int last = t->samples - 1;
    x0 = std::clamp(x0, 0, last);
    x1 = std::clamp(x1, 0, last);
    z0 = std::clamp(z0, 0, last);
    z1 = std::clamp(z1, 0, last);
    const track_lighting& light = track_light;
    for (int z = z0; z <= z1; z++) {
        for (int x = x0; x <= x1; x++) {
            const int i = x + z * t->samples;
            float nrm[3];
            terrain_vertex_normal(t, x, z, nrm);
            float d = light.sun_vector[0] * nrm[0] + light.sun_vector[1] * nrm[1] + light.sun_vector[2] * nrm[2];
            d = std::clamp(d, 0.0f, 1.0f);
            const float shadow = t->shadow ? (float)t->shadow[i] : 0.0f;
            const float lit = d * (1.0f - shadow / 255.0f);
            if (t->shading)
                for (int c = 0; c < 3; c++) {
                    const float v = 255.0f * 0.5f * (light.sun_colour[c] * lit + light.ambient[c]);
                    t->shading[i * 3 + c] = (uint8_t)std::clamp((int)std::trunc(std::clamp(v, -1.0f, 1024.0f)), 0, 255);
                }
            if (t->normal_maps && t->base_normals) {
                t->base_normals[i * 3 + 0] = (uint8_t)(std::clamp((int)std::trunc(nrm[0] * 127.0f), -127, 127) + 128);
                t->base_normals[i * 3 + 1] = (uint8_t)(255 - (int)shadow);
                t->base_normals[i * 3 + 2] = (uint8_t)(std::clamp((int)std::trunc(nrm[2] * 127.0f), -127, 127) + 128);
            }
        }
    }
    terrain_mark_textures_dirty(t, x0, z0, x1, z1);
}

void terrain_mark_textures_dirty(terrain* t, int x0, int z0, int x1, int z1)
{
    if (t->render_path == terrain_path_copy || t->render_path == terrain_path_framebuffer) {
        const int count = t->low_detail_count;
        if (!t->low_detail_dirty || count <= 0) return;
        const int tx0 = std::clamp(x0 / 384, 0, count - 1), tx1 = std::clamp(x1 / 384, 0, count - 1);
        const int tz0 = std::clamp(z0 / 384, 0, count - 1), tz1 = std::clamp(z1 / 384, 0, count - 1);
        for (int tz = tz0; tz <= tz1; tz++)
            for (int tx = tx0; tx <= tx1; tx++) {
                const int idx = tx + tz * count;
                t->low_detail_dirty[idx >> 3] |= (uint8_t)(1 << (idx & 7));
            }
        return;
    }
    if (t->render_path == terrain_path_software) terrain_mark_blocks_and_windows(t, x0, z0, x1, z1);
}

void terrain_low_detail_image(terrain* t, int tx, int tz, int* width, int* height)
{
    const int two_n = t->samples - 1;
    const int w = std::min(smallest_power_at_least(two_n - 384 * tx + 128), 512);
    const int h = std::min(smallest_power_at_least(two_n - 384 * tz + 128), 512);
    const uint8_t* source = t->normal_maps && t->base_normals ? t->base_normals : t->shading;
    uint8_t* out = t->scratch;
    for (int r = 0; r < h; r++) {
        const int sz = std::clamp(384 * tz - 64 + r, 0, two_n);
        for (int c = 0; c < w; c++) {
            const int sx = std::clamp(384 * tx - 64 + c, 0, two_n);
            const uint8_t* texel = source + (size_t)(sx + sz * t->samples) * 3;
            *out++ = texel[0];
            *out++ = texel[1];
            *out++ = texel[2];
        }
    }
    *width = w;
    *height = h;
}

void terrain_upload_low_detail(terrain* t, int max_uploads)
{
    if (t->render_path == terrain_path_software || !t->low_detail_dirty || !t->low_detail_textures) return;
    const int count = t->low_detail_count;
    const int total = count * count;
    int uploads = 0;
    for (int examined = 0; uploads < max_uploads && examined < total; examined++) {
        const int idx = t->low_detail_cursor;
        t->low_detail_cursor = idx + 1 >= total ? 0 : idx + 1;
        uint8_t& bits = t->low_detail_dirty[idx >> 3];
        const uint8_t bit = (uint8_t)(1 << (idx & 7));
        if (!(bits & bit)) continue;
        bits &= (uint8_t)~bit;
        uploads++;
        const int tx = idx % count, tz = idx / count;
        terrain_mark_blocks_and_windows(t, 384 * tx, 384 * tz, 384 * tx + 384, 384 * tz + 384);
        int w, h;
        terrain_low_detail_image(t, tx, tz, &w, &h);
        glBindTexture(GL_TEXTURE_2D, (GLuint)t->low_detail_textures[idx]);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, t->scratch);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

void terrain_deform(terrain* t, float x, float z, float radius, float amount)
{
    if (amount == 0) return;
    const float r = radius / t->cell;
    // A radius that is not finite (or would reach past any grid) covers at most
    // the whole grid.
    const float reach = std::isfinite(r) ? std::min(std::ceil(r), (float)t->samples) : (float)t->samples;
    const int big_r = (int)std::max(reach, 0.0f);
    const float gx = x / t->cell, gz = z / t->cell;
    if (!std::isfinite(gx) || !std::isfinite(gz) || !std::isfinite(amount)) return;
    const float limit = 4.0f * (float)t->samples;
    const int fx = (int)std::floor(std::clamp(gx, -limit, limit));
    const int fz = (int)std::floor(std::clamp(gz, -limit, limit));
    const int last = t->samples - 1;
    for (int zs = fz - big_r + 1; zs <= fz + big_r; zs++) {
        for (int xs = fx - big_r + 1; xs <= fx + big_r; xs++) {
            const float d = std::sqrt((gz - (float)zs) * (gz - (float)zs) + (gx - (float)xs) * (gx - (float)xs));
            float w = 0;
            if (d <= r) {
                const float s = d / r;
                w = 2 * s * s * s - 3 * s * s + 1;
            }
            const float h = height_clamped(t, xs, zs) + amount * w;
            // Near the float range a push could overflow: the ground never takes such a height.
            if (xs < 0 || zs < 0 || xs > last || zs > last || t->edit_lock || !std::isfinite(h)) continue;
            t->modified = 1;
            t->max_height = std::max(t->max_height, h);
            t->min_height = std::min(t->min_height, h);
            t->heights[xs + zs * t->samples] = h;
        }
    }
    terrain_relight_rect(t, fx - big_r, fz - big_r, fx + big_r + 1, fz + big_r + 1);
    t->lod_generation++;
}
