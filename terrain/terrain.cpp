// The terrain record: its empty state, the fill step from memory and teardown.
#include "terrain/terrain.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "shell/settings.h"
#include "terrain/lod.h"

// The record is one static block (it holds the 4 MiB work buffer and the
// per-tile-type tables inline); it starts out empty.
static terrain terrain_block;

static terrain* terrain_make_empty()
{
    terrain_reset(&terrain_block);
    return &terrain_block;
}

terrain* terrain_current = terrain_make_empty();

void terrain_reset(terrain* t)
{
    t->heights = nullptr;
    t->lod_error = nullptr;
    t->lod_error_next = nullptr;
    t->low_detail_textures = nullptr;
    t->shading = nullptr;
    t->base_normals = nullptr;
    t->shadow = nullptr;
    t->tilemap = nullptr;
    t->node_split = nullptr;
    t->low_detail_dirty = nullptr;
    t->block_dirty = nullptr;
    t->decals.items = nullptr;
    for (int& texture : t->tile_textures) texture = 0;
    t->camera_cell_x = terrain_no_camera_cell;
    t->camera_cell_z = terrain_no_camera_cell;
    t->frame_stamp = 0;
    t->modified = 0;
    t->edit_lock = 0;
    t->render_path = 0;
    t->framebuffer = 0;
    t->texture_size = terrain_default_texture_size;
    t->normal_maps = 0;
}

int terrain_header_valid(int size_log2, float cell, float min_height, float max_height)
{
    if (size_log2 < terrain_min_size_log2 || size_log2 > terrain_max_size_log2) return 0;
    if (!std::isfinite(cell) || !(cell > 0)) return 0;
    if (!std::isfinite(2.0f * (float)(1 << size_log2) * cell)) return 0;
    if (!std::isfinite(min_height) || !std::isfinite(max_height) || min_height > max_height) return 0;
    return 1;
}

void terrain_tile_defaults(terrain* t, int type, int roost_texture)
{
    for (int k = 0; k < terrain_max_points; k++) {
        t->friction_coef[type][k] = 1;
        t->friction_speed[type][k] = 0;
        t->roll_resist[type][k][0] = 5;
        t->roll_resist[type][k][1] = 15;
        t->roll_speed[type][k] = 0;
    }
    t->friction_speed[type][0] = 1;
    t->roll_speed[type][0] = 1;
    for (roost_def& r : t->roost[type]) {
        r.type = 0;
        r.texture = roost_texture;
        r.count = 10;
        r.dig = 1;
        r.slip_threshold = 4;
        r.slow_angle = 1.5707964f;
        r.fast_angle = 0.19634955f;
        r.slow_speed = 0;
        r.fast_speed = 64;
        r.size = 0.25f;
        r.grow = 4;
        r.drag = 0.5f;
        r.vscale = 1;
        r.randomize = 15;
        for (uint8_t& c : r.colour) c = 255;
        r.fade[0] = r.fade[1] = r.fade[2] = 0;
        r.fade[3] = -2;
    }
    t->erosion[type] = tile_erosion{1, 50, 150, 2, 4, 0.25f, 10, 15};
    t->tile_codes[type] = type * 65536 + type * 256;
}

// Quadtree nodes of all levels 0 ... n: (4^(n+1) - 1) / 3 = floor(4N^2 / 3).
static size_t node_count(int size_log2)
{
    size_t n = (size_t)1 << size_log2;
    return 4 * n * n / 3;
}

// Frees the grid-sized arrays that the fill step makes (so that filling a
// record again leaks nothing) and resets the per-load state; the tile-type
// tables, which the loader reads before the fill, stay as they are.
static void release_grid(terrain* t)
{
    float** floats[] = {&t->heights, &t->lod_error, &t->lod_error_next};
    for (float** p : floats) {
        free(*p);
        *p = nullptr;
    }
    uint8_t** bytes[] = {&t->shading, &t->shadow, &t->tilemap, &t->node_split};
    for (uint8_t** p : bytes) {
        free(*p);
        *p = nullptr;
    }
    free(t->block_dirty);
    t->block_dirty = nullptr;
    t->camera_cell_x = terrain_no_camera_cell;
    t->camera_cell_z = terrain_no_camera_cell;
    t->frame_stamp = 0;
    t->modified = 0;
    t->edit_lock = 0;
}

int terrain_fill(terrain* t, const terrain_source* source)
{
    release_grid(t);
    if (!terrain_header_valid(source->size_log2, source->cell, source->min_height, source->max_height)) return 0;
    // Every tile must name a type whose tables exist.
    if (t->tile_count < 1 || t->tile_count > terrain_max_tile_types) return 0;

    const int n = source->size_log2;
    const int tiles = 1 << n;
    const int samples = 2 * tiles + 1;
    const size_t sample_count = (size_t)samples * (size_t)samples;
    const size_t nodes = node_count(n);

    t->size_log2 = n;
    t->samples = samples;
    t->cell = source->cell;
    t->tile_size = 2 * source->cell;
    t->extent = (float)(2 * tiles) * source->cell;
    t->max_height = source->max_height;
    t->min_height = source->min_height;
    t->detail = runtime_settings.detail;
    t->lod_generation = 1;
    t->lod_done = 0;
    t->lod_level = n;
    t->lod_column = 0;
    t->lod_row = 0;
    t->lod_half = 0;
    t->lod_line = 0;
    t->lod_partial = 0;

    t->node_split = static_cast<uint8_t*>(xmalloc((nodes + 7) / 8));
    memset(t->node_split, 0, (nodes + 7) / 8);

    t->heights = static_cast<float*>(xmalloc(sample_count * sizeof(float)));
    if (source->heights) {
        memcpy(t->heights, source->heights, sample_count * sizeof(float));
    } else {
        for (size_t i = 0; i < sample_count; i++) t->heights[i] = source->min_height;
    }

    t->lod_error = static_cast<float*>(xmalloc(nodes * sizeof(float)));
    t->lod_error_next = static_cast<float*>(xmalloc(nodes * sizeof(float)));
    memset(t->lod_error, 0, nodes * sizeof(float));
    memset(t->lod_error_next, 0, nodes * sizeof(float));
    terrain_lod_compute(t, 2147483647);

    t->shading = static_cast<uint8_t*>(xmalloc(sample_count * 3));
    if (source->shading) memcpy(t->shading, source->shading, sample_count * 3);
    else memset(t->shading, 128, sample_count * 3);

    t->shadow = static_cast<uint8_t*>(xmalloc(sample_count));
    if (source->shadow) memcpy(t->shadow, source->shadow, sample_count);
    else memset(t->shadow, 0, sample_count);

    const size_t tile_total = (size_t)tiles * (size_t)tiles;
    t->tilemap = static_cast<uint8_t*>(xmalloc(tile_total));
    memset(t->tilemap, 0, tile_total);
    size_t given = source->tilemap && source->tilemap_size > 0 ? (size_t)source->tilemap_size : 0;
    if (given > tile_total) given = tile_total;
    const uint8_t last_type = (uint8_t)(t->tile_count - 1);
    for (size_t i = 0; i < given; i++) t->tilemap[i] = source->tilemap[i] > last_type ? last_type : source->tilemap[i];

    // Block textures are made by the loader; every block starts as never drawn.
    const int blocks = 1 << (n - 6);
    t->block_dirty = static_cast<int*>(xmalloc((size_t)blocks * blocks * sizeof(int)));
    for (int i = 0; i < blocks * blocks; i++) t->block_dirty[i] = -1;
    return 1;
}

static void delete_texture(int* name)
{
    if (*name) {
        GLuint id = (GLuint)*name;
        glDeleteTextures(1, &id);
    }
    *name = 0;
}

void terrain_free(terrain* t)
{
    if (t->framebuffer) {
        // Only path 3 makes one, so the extension is there.
        auto delete_framebuffers =
            reinterpret_cast<PFNGLDELETEFRAMEBUFFERSEXTPROC>(SDL_GL_GetProcAddress("glDeleteFramebuffersEXT"));
        GLuint id = (GLuint)t->framebuffer;
        if (delete_framebuffers) delete_framebuffers(1, &id);
        t->framebuffer = 0;
    }
    if (t->decals.items) {
        grow_array_free(&t->decals);
        grow_array_free(&t->decal_query[0]);
        grow_array_free(&t->decal_query[1]);
        for (auto& row : t->decal_bins)
            for (grow_array& bin : row) grow_array_free(&bin);
    }
    for (int level = 0; level < terrain_window_levels; level++)
        for (int row = 0; row < terrain_window_side; row++)
            for (int column = 0; column < terrain_window_side; column++) {
                delete_texture(&t->window_colour[level][row][column]);
                delete_texture(&t->window_normal[level][row][column]);
                delete_texture(&t->window_specular[level][row][column]);
            }
    if (t->block_colour) {
        const int blocks = t->size_log2 >= 6 ? 1 << (t->size_log2 - 6) : 1;
        for (int i = 0; i < blocks * blocks; i++) {
            delete_texture(&t->block_colour[i]);
            if (t->block_normal) delete_texture(&t->block_normal[i]);
            if (t->block_specular) delete_texture(&t->block_specular[i]);
        }
        free(t->block_colour);
        t->block_colour = nullptr;
        t->block_normal = nullptr;
        t->block_specular = nullptr;
    }
    free(t->shadow);
    free(t->low_detail_dirty);
    free(t->block_dirty);
    if (t->low_detail_textures) {
        for (int i = 0; i < t->low_detail_count * t->low_detail_count; i++) delete_texture(&t->low_detail_textures[i]);
        free(t->low_detail_textures);
    }
    free(t->tilemap);
    free(t->shading);
    free(t->base_normals);
    free(t->heights);
    free(t->node_split);
    free(t->lod_error);
    free(t->lod_error_next);
    terrain_reset(t);
}

// Until the terrain files reader lands no terrain loads from a folder: the load
// fails and leaves the record empty, as any failed load does.
int terrain_load(terrain* t, const char*, int)
{
    terrain_free(t);
    return 0;
}
