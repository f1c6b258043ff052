// The terrain record: its empty state, the fill step from memory and teardown.
#include "terrain/terrain.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/settings.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "resources/image.h"
#include "resources/mathlib.h"
#include "resources/tex.h"
#include "resources/vfs.h"
#include "terrain/files.h"
#include "terrain/light.h"
#include "terrain/lod.h"

// The record is one static block (it holds the 4 MiB work buffer and the
// per-tile-type tables inline); it starts out empty.
static terrain terrain_block;

// Serves as the initialiser of terrain_current, so the reset runs during static initialisation,
// before main. Nothing is allocated or sent to GL here, which matters because no GL context exists
// that early.
static terrain* terrain_make_empty()
{
    terrain_reset(&terrain_block);
    return &terrain_block;
}

// Points at the static block from start-up on, so it must not be passed to free. A static
// initialiser in another source file may run before this one and would still read null here.
terrain* terrain_current = terrain_make_empty();

// Overwrites the pointers without freeing what they point to, so calling it on a loaded record
// leaks; terrain_free releases everything it owns first and then ends with this call. The block
// texture pointers are not touched here: terrain_free nulls those itself.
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
    // The sentinel stands for "no camera cell yet", so the record does not claim a position left
    // over from an earlier terrain.
    t->camera_cell_x = terrain_no_camera_cell;
    t->camera_cell_z = terrain_no_camera_cell;
    t->frame_stamp = 0;
    t->modified = 0;
    t->edit_lock = 0;
    t->render_path = terrain_path_none;
    t->framebuffer = 0;
    t->texture_size = terrain_default_texture_size;
    t->normal_maps = 0;
}

// Returns 1 only for a header the fill can size its arrays from. An equal minimum and maximum
// height passes, so a perfectly flat terrain is valid.
int terrain_header_valid(int size_log2, float cell, float min_height, float max_height)
{
    // This test has to come first: the shift two lines down is only defined for a size within
    // range.
    if (size_log2 < terrain_min_size_log2 || size_log2 > terrain_max_size_log2) return 0;
    if (!std::isfinite(cell) || !(cell > 0)) return 0;
    // The full side length is tested as well as the cell, since a finite cell can still overflow
    // once multiplied. With size_log2 8 the product is 2 * 256 * cell, the same value terrain_fill
    // stores as extent.
    if (!std::isfinite(2.0f * (float)(1 << size_log2) * cell)) return 0;
    if (!std::isfinite(min_height) || !std::isfinite(max_height) || min_height > max_height) return 0;
    return 1;
}

void terrain_roost_defaults(roost_def* roost, int texture)
{
    roost_def& r = *roost;
    r.type = 0;
    r.texture = texture;
    r.count = 10;
    r.dig = 1;
    r.slip_threshold = 4;
    // Both angles are in radians: pi / 2 is 90 degrees for the slow end and pi / 16 is 11.25
    // degrees for the fast end, paired with the speeds 0 and 64 below.
    r.slow_angle = pi_f / 2;
    r.fast_angle = pi_f / 16;
    r.slow_speed = 0;
    r.fast_speed = 64;
    r.size = 0.25f;
    r.grow = 4;
    r.drag = 0.5f;
    r.vscale = 1;
    r.randomize = 15;
    for (uint8_t& c : r.colour) c = 255;
    r.fade[0] = r.fade[1] = r.fade[2] = 0;
    // Only the fourth fade entry differs from zero, so by default the first three channels keep
    // their value and the last one carries the whole change.
    r.fade[3] = -2;
}

// Writes one row of each per-type table, so type must be a valid index into them. It does not
// change tile_count, which terrain_fill checks and which has to be set separately.
void terrain_tile_defaults(terrain* t, int type, int roost_texture)
{
    for (int k = 0; k < terrain_max_points; k++) {
        t->friction_coef[type][k] = 1;
        t->friction_speed[type][k] = 0;
        t->roll_resist[type][k][0] = 5;
        t->roll_resist[type][k][1] = 15;
        t->roll_speed[type][k] = 0;
    }
    // Must follow the loop, which has just set these speeds to 0. The first point ends up with
    // speed 1 and the remaining points with 0, in the friction and the rolling table alike.
    t->friction_speed[type][0] = 1;
    t->roll_speed[type][0] = 1;
    for (roost_def& r : t->roost[type]) {
        terrain_roost_defaults(&r, roost_texture);
    }
    t->erosion[type] = tile_erosion{1, 50, 150, 2, 4, 0.25f, 10, 15};
    // Puts the type number in two neighbouring bytes of the code and leaves the lowest byte 0:
    // type 3 gives 3 * 65536 + 3 * 256 = 197376, or 0x030300.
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

// Copies everything it needs out of source, so the caller keeps ownership of those buffers and may
// free them as soon as this returns. The tile types must be loaded first, because tile_count is
// checked here. On failure it returns 0 with the old grid already released. Null heights, shading,
// shadow or tilemap pointers are allowed and get default contents.
int terrain_fill(terrain* t, const terrain_source* source)
{
    release_grid(t);
    if (!terrain_header_valid(source->size_log2, source->cell, source->min_height, source->max_height)) return 0;
    // Every tile must name a type whose tables exist.
    if (t->tile_count < 1 || t->tile_count > terrain_max_tile_types) return 0;

    const int n = source->size_log2;
    const int tiles = 1 << n;
    // A tile is two cells wide and neighbours share their edge samples, hence the extra one: 64
    // tiles give 129 samples a side.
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

    // One bit per quadtree node, rounded up to whole bytes: 5461 nodes take 683 bytes. Zeroed, so
    // no node starts out split.
    t->node_split = static_cast<uint8_t*>(xmalloc((nodes + 7) / 8));
    memset(t->node_split, 0, (nodes + 7) / 8);

    t->heights = static_cast<float*>(xmalloc(sample_count * sizeof(float)));
    if (source->heights) {
        memcpy(t->heights, source->heights, sample_count * sizeof(float));
    } else {
        // Without given heights the ground is flat at the minimum height.
        for (size_t i = 0; i < sample_count; i++) t->heights[i] = source->min_height;
    }

    t->lod_error = static_cast<float*>(xmalloc(nodes * sizeof(float)));
    t->lod_error_next = static_cast<float*>(xmalloc(nodes * sizeof(float)));
    memset(t->lod_error, 0, nodes * sizeof(float));
    memset(t->lod_error_next, 0, nodes * sizeof(float));
    // Called only once the heights, both zeroed error arrays and the lod_ progress fields above
    // are in place; keep it after them.
    terrain_lod_compute(t, 2147483647);

    t->shading = static_cast<uint8_t*>(xmalloc(sample_count * 3));
    if (source->shading) memcpy(t->shading, source->shading, sample_count * 3);
    else memset(t->shading, 128, sample_count * 3);

    // One byte per sample. The default 0 becomes 255 when build_base_normals stores 255 minus the
    // shadow.
    t->shadow = static_cast<uint8_t*>(xmalloc(sample_count));
    if (source->shadow) memcpy(t->shadow, source->shadow, sample_count);
    else memset(t->shadow, 0, sample_count);

    const size_t tile_total = (size_t)tiles * (size_t)tiles;
    t->tilemap = static_cast<uint8_t*>(xmalloc(tile_total));
    memset(t->tilemap, 0, tile_total);
    // A tilemap of the wrong length is accepted: extra bytes are ignored, and tiles beyond a short
    // one keep type 0 from the memset above.
    size_t given = source->tilemap && source->tilemap_size > 0 ? (size_t)source->tilemap_size : 0;
    if (given > tile_total) given = tile_total;
    const uint8_t last_type = (uint8_t)(t->tile_count - 1);
    // Types past the last known one are clamped so that later table lookups stay in range: with 3
    // types loaded, a byte of 7 becomes 2.
    for (size_t i = 0; i < given; i++) t->tilemap[i] = source->tilemap[i] > last_type ? last_type : source->tilemap[i];

    // Block textures are made by the loader; every block starts as never drawn.
    const int blocks = 1 << (n - 6);
    // A block covers 64 x 64 tiles, so size_log2 8 gives 4 blocks a side and 16 entries. The same
    // shift sizes the block texture arrays in load_steps, and the two must agree.
    t->block_dirty = static_cast<int*>(xmalloc((size_t)blocks * blocks * sizeof(int)));
    for (int i = 0; i < blocks * blocks; i++) t->block_dirty[i] = -1;
    return 1;
}

// Zeroing the name makes a second call harmless, and slots that never got a texture are skipped. A
// non-zero name needs the GL context to be current.
static void delete_texture(int* name)
{
    if (*name) {
        GLuint id = (GLuint)*name;
        glDeleteTextures(1, &id);
    }
    *name = 0;
}

// Samples the callback row by row, with i running fastest, and hands the result to terrain_fill.
// Shading, shadow and tilemap stay null in the source, so they take the fill's defaults and every
// tile becomes type 0.
int terrain_fill_heights(terrain* t, int size_log2, float cell, float min_height, float max_height,
                         const std::function<float(int i, int j)>& height)
{
    // Checked here as well as in terrain_fill because the shift and the sample buffer below depend
    // on it.
    if (size_log2 < terrain_min_size_log2 || size_log2 > terrain_max_size_log2) return 0;
    const int samples = (2 << size_log2) + 1;
    std::vector<float> heights((size_t)samples * samples);
    for (int j = 0; j < samples; j++)
        for (int i = 0; i < samples; i++) {
            const float h = height(i, j);
            heights[(size_t)i + (size_t)j * samples] = h;
            // The caller's range is only ever widened: passing 0 to 5 with heights from 2 to 9
            // gives 0 to 9.
            min_height = std::fmin(min_height, h);
            max_height = std::fmax(max_height, h);
        }
    terrain_source source{};
    source.size_log2 = size_log2;
    source.cell = cell;
    source.min_height = min_height;
    source.max_height = max_height;
    source.heights = heights.data();
    return terrain_fill(t, &source);
}

// Needs a current GL context if the record holds any textures or a framebuffer. Calling it on an
// already freed record does nothing harmful, since names are 0 and pointers null by then;
// terrain_load relies on this.
void terrain_free(terrain* t)
{
    if (t->framebuffer) {
        // Only the framebuffer path makes one, so the extension is there.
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
        // The number of names is derived from size_log2, so that field must still hold the value
        // the arrays were allocated with.
        const int blocks = t->size_log2 >= 6 ? 1 << (t->size_log2 - 6) : 1;
        for (int i = 0; i < blocks * blocks; i++) {
            delete_texture(&t->block_colour[i]);
            if (t->block_normal) delete_texture(&t->block_normal[i]);
            if (t->block_specular) delete_texture(&t->block_specular[i]);
        }
        // One free covers all three arrays: load_steps makes a single allocation, and the normal
        // and specular pointers only point into it.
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
    // Clears the pointers that were just freed; without it the next terrain_free would release
    // them again.
    terrain_reset(t);
}

// Joins folder and name with a slash and opens the result. Returns null when that fails, and
// prints a console message only if required is set, so optional files can be missing quietly. The
// caller closes the file.
vfs_file* terrain_open_file(const char* folder, const char* name, const char* mode, int required)
{
    size_t length = strlen(folder) + 1 + strlen(name) + 1;
    char* path = static_cast<char*>(xmalloc(length));
    snprintf(path, length, "%s/%s", folder, name);
    vfs_file* file = vfs_open(path, mode);
    if (!file && required) {
        char text[1000];
        // The precision keeps the closing quote in view for long paths: 12 characters before the
        // path, up to 950 of it, the quote and the terminator make 964, which fits the 1000.
        snprintf(text, sizeof text, "Can't open '%.950s'", path);
        console_message(text);
    }
    free(path);
    return file;
}

// Builds a checkerboard texture with its mip chain and returns its GL name, or 0 on failure. It
// reads texture_size and render_path, so choose_render_path must have run. Texture binding 0 is
// left current on the active unit.
int terrain_make_placeholder(terrain* t, int checker, int brightness)
{
    const int T = t->texture_size;
    const size_t bytes = img_chain_bytes(T, T, 3);
    // A checker below 1 would divide by zero in the loop.
    if (!bytes || checker < 1) return 0;
    uint8_t* chain = static_cast<uint8_t*>(xmalloc(bytes));
    const uint8_t lit = (uint8_t)(255 * brightness / 255);
    for (int y = 0; y < T; y++)
        for (int x = 0; x < T; x++) {
            // The parity of the two square indices picks the colour. With checker 16, pixel (20,
            // 5) lies in square (1, 0) and is lit, while (20, 20) lies in (1, 1) and is black.
            uint8_t v = ((x / checker) ^ (y / checker)) & 1 ? lit : 0;
            uint8_t* p = chain + ((size_t)y * T + x) * 3;
            p[0] = p[1] = p[2] = v;
        }
    img_build_mips_rgb(chain, T, T);
    GLuint name = tex_create_mipmapped(chain, T, T, 3);
    free(chain);
    if (!name) return 0;
    glBindTexture(GL_TEXTURE_2D, name);
    // Nearest filtering without mipmaps is the fallback; the branches below switch to a mipmapped
    // filter only where the setting and the path allow it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    if (runtime_settings.ground_mipmaps) {
        if (t->render_path == terrain_path_framebuffer) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
            if (gl_procs.glGenerateMipmapEXT) gl_procs.glGenerateMipmapEXT(GL_TEXTURE_2D);
        } else if (t->render_path == terrain_path_copy) {
            if (gl_caps.has_generate_mipmap) {
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
                // Makes the driver rebuild the smaller levels whenever the base level changes.
                // Without that support the filter stays at nearest, so stale levels are never
                // sampled.
                glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, 1);
            }
        } else {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return (int)name;
}

// Step 6 of the load: the framebuffer path when asked for and available, the
// copy path when asked for, else the software path.
static void choose_render_path(terrain* t, int requested_path)
{
    const int size = runtime_settings.ground_texture_size;
    // Only the framebuffer path may use the full setting: with 512 configured it gets 512, while
    // the software and copy paths get 256.
    const int capped = size < 256 ? size : 256;
    t->render_path = terrain_path_software;
    t->texture_size = capped;
    if (requested_path == terrain_path_framebuffer) {
        GLuint framebuffer = 0;
        if (gl_caps.has_framebuffer_object && gl_procs.glGenFramebuffersEXT)
            gl_procs.glGenFramebuffersEXT(1, &framebuffer);
        // If no framebuffer could be made, the software path set above stays in force; there is no
        // step down to the copy path.
        if (framebuffer) {
            t->framebuffer = (int)framebuffer;
            t->render_path = terrain_path_framebuffer;
            t->texture_size = size;
        }
    } else if (requested_path == terrain_path_copy) {
        t->render_path = terrain_path_copy;
    }
    static const char* const messages[4] = {nullptr, "Terrain texture rendering with TexSubImage",
                                            "Terrain texture rendering with CopyTexSubImage",
                                            "Terrain texture rendering with framebuffer objects"};
    // The path value is the index, so the order of the messages must match the numeric values of
    // the path constants.
    console_message(messages[t->render_path]);
}

// Step 14: per sample the vertex normal and the light it carries.
static void build_base_normals(terrain* t)
{
    const int S = t->samples;
    t->base_normals = static_cast<uint8_t*>(xmalloc((size_t)S * S * 3));
    for (int j = 0; j < S; j++)
        for (int i = 0; i < S; i++) {
            float n[3];
            terrain_vertex_normal(t, i, j, n);
            uint8_t* out = t->base_normals + ((size_t)j * S + i) * 3;
            for (int c = 0; c < 3; c++) {
                // Maps a component from -1 ... 1 to a byte centred on 128: -1 gives 1, 0 gives 128
                // and 1 gives 255.
                float v = std::trunc(n[c] * 127);
                // Written as a negated comparison so that a NaN also lands on -127 and never
                // reaches the integer cast.
                if (!(v >= -127)) v = -127;
                if (v > 127) v = 127;
                out[c] = (uint8_t)((int)v + 128);
            }
            // Replaces the y component the loop just wrote with the light, 255 minus the shadow
            // byte. The terrain's shadow array must therefore be filled before this step.
            out[1] = (uint8_t)(255 - t->shadow[(size_t)j * S + i]);
        }
}

static int smallest_power_at_least(int v)
{
    int p = 1;
    while (p < v) p *= 2;
    return p;
}

// Step 15: the low-detail textures of the GL paths.
static void build_low_detail(terrain* t)
{
    const int two_n = t->samples - 1;
    // Rounds up to one texture per 384 cells. For size_log2 8 there are 512 cells, so 512 / 128 =
    // 4 and (4 + 2) / 3 = 2 textures a side.
    const int count = (two_n / 128 + 2) / 3;
    t->low_detail_count = count;
    t->low_detail_textures = static_cast<int*>(xmalloc((size_t)count * count * sizeof(int)));
    // Sized for the last texture in a row: the cells left over plus 128. With 512 cells and 2
    // textures that is 512 - 384 + 128 = 256, already a power of two, so the texel is 1 / 256.
    int edge = smallest_power_at_least(two_n - 384 * (count - 1) + 128);
    t->low_detail_texel = 1.0f / (float)(edge < 512 ? edge : 512);
    const size_t dirty_bytes = ((size_t)count * count + 7) / 8;
    t->low_detail_dirty = static_cast<uint8_t*>(xmalloc(dirty_bytes));
    if (runtime_settings.debug_level >= 1)
        vorl_log("%dx%d low detail textures needed for %dx%d field\n", count, count, t->samples, t->samples);
    for (int z = 0; z < count; z++)
        for (int x = 0; x < count; x++) {
            int w = 0, h = 0;
            terrain_low_detail_image(t, x, z, &w, &h);
            // Uploaded straight away because all the images pass through the same scratch buffer.
            t->low_detail_textures[z * count + x] = (int)tex_create_nomip(t->scratch, w, h, 3);
        }
    memset(t->low_detail_dirty, 0, dirty_bytes);
    t->low_detail_cursor = 0;
}

static void log_texture_memory(const char* when)
{
    if (runtime_settings.debug_level >= 1)
        vorl_log("%lu bytes texture memory used %s\n", (unsigned long)tex_memory_bytes, when);
}

// Steps 17 and 18: a placeholder for every window slot and block texture (the
// block arrays are allocated).
static void make_ground_textures(terrain* t)
{
    for (int level = 0; level < terrain_window_levels; level++)
        for (int row = 0; row < terrain_window_side; row++)
            for (int column = 0; column < terrain_window_side; column++) {
                // Finer squares and darker tones mark higher levels: level 0 has squares of 64 at
                // brightness 255, level 5 has squares of 2 at 42.
                const int checker = 64 >> level, brightness = (1530 - 255 * level) / 6;
                t->window_colour[level][row][column] = terrain_make_placeholder(t, checker, brightness);
                t->window_normal[level][row][column] = t->normal_maps ? terrain_make_placeholder(t, checker, brightness) : 0;
                t->window_specular[level][row][column] =
                    t->normal_maps ? terrain_make_placeholder(t, checker, brightness) : 0;
            }
    const int blocks = 1 << (t->size_log2 - 6);
    const size_t block_count = (size_t)blocks * blocks;
    // Runs past the colour names on purpose when normal maps are on, since the three arrays lie
    // back to back. With 16 blocks, entries 0-15 are colour, 16-31 normal and 32-47 specular.
    // Brightness 0 makes these placeholders plain black.
    for (size_t i = 0; i < block_count * (t->normal_maps ? 3 : 1); i++) t->block_colour[i] = terrain_make_placeholder(t, 16, 0);
}

// Replaces the ground textures of a loaded terrain and marks them all as not yet drawn. The name
// arrays are reused, so size_log2 and normal_maps must be unchanged since the load.
void terrain_remake_ground_textures(terrain* t)
{
    if (!t->block_colour) return;
    const int blocks = 1 << (t->size_log2 - 6);
    for (int i = 0; i < blocks * blocks; i++) {
        // The old names are deleted before make_ground_textures stores new ones over them, which
        // would otherwise lose them.
        delete_texture(&t->block_colour[i]);
        if (t->block_normal) delete_texture(&t->block_normal[i]);
        if (t->block_specular) delete_texture(&t->block_specular[i]);
        t->block_dirty[i] = -1;
    }
    for (int level = 0; level < terrain_window_levels; level++)
        for (int row = 0; row < terrain_window_side; row++)
            for (int column = 0; column < terrain_window_side; column++) {
                delete_texture(&t->window_colour[level][row][column]);
                delete_texture(&t->window_normal[level][row][column]);
                delete_texture(&t->window_specular[level][row][column]);
                t->window_ready[level][row][column] = 0;
                t->window_dirty[level][row][column] = 0;
            }
    make_ground_textures(t);
}

// The load after the reset; the caller frees the record when it fails.
static int load_steps(terrain* t, const char* folder, int requested_path)
{
    terrain_height_field field;
    if (!terrain_read_height_field(folder, &field)) return 0;
    // Takes ownership at once, so the early returns below free the buffer. The same is done for
    // each later one before the shared bytes pointer is used again.
    std::unique_ptr<float, decltype(&free)> heights(field.heights, &free);
    const int samples = 2 * (1 << field.size_log2) + 1;

    choose_render_path(t, requested_path);
    // Has to follow choose_render_path. The comparison counts on the copy and framebuffer paths
    // being numbered above the software path. The result decides whether base normals are built
    // and whether the block arrays hold one or three sets.
    t->normal_maps =
        runtime_settings.terrain_shaders && track_light.dynamic_lighting && t->render_path >= terrain_path_copy;

    uint8_t* bytes = nullptr;
    if (!terrain_read_shading(folder, samples, &bytes)) return 0;
    std::unique_ptr<uint8_t, decltype(&free)> shading(bytes, &free);
    if (!terrain_read_shadows(folder, samples, &bytes)) return 0;
    std::unique_ptr<uint8_t, decltype(&free)> shadow(bytes, &free);
    log_texture_memory("before ground tiles loaded");

    // Comes before terrain_fill, which rejects a record without tile types and clamps the tilemap
    // to their number.
    if (!terrain_read_tile_types(t, folder)) return 0;
    log_texture_memory("after ground tiles loaded");

    int tilemap_size = 0;
    if (!terrain_read_tilemap(folder, 1 << field.size_log2, &bytes, &tilemap_size)) return 0;
    std::unique_ptr<uint8_t, decltype(&free)> tilemap(bytes, &free);

    terrain_source source{};
    source.size_log2 = field.size_log2;
    source.cell = field.cell;
    source.min_height = field.min_height;
    source.max_height = field.max_height;
    source.heights = heights.get();
    source.tilemap = tilemap.get();
    source.tilemap_size = tilemap_size;
    source.shading = shading.get();
    source.shadow = shadow.get();
    if (!terrain_fill(t, &source)) return 0;
    // The fill has made its own copies, so the file buffers can go before the texture work
    // allocates more.
    heights.reset();
    shading.reset();
    shadow.reset();
    tilemap.reset();

    // Both builders read the filled grid, so they cannot move above terrain_fill.
    if (t->normal_maps) build_base_normals(t);
    if (t->render_path != terrain_path_software) build_low_detail(t);
    log_texture_memory("after low detail ground textures");

    const int blocks = 1 << (t->size_log2 - 6);
    const size_t block_count = (size_t)blocks * blocks;
    t->block_colour = static_cast<int*>(xmalloc(block_count * (t->normal_maps ? 3 : 1) * sizeof(int)));
    t->block_normal = t->normal_maps ? t->block_colour + block_count : nullptr;
    t->block_specular = t->normal_maps ? t->block_colour + 2 * block_count : nullptr;
    make_ground_textures(t);

    const std::string decals_path = std::string(folder) + "/decals";
    // Decals are optional: if the file cannot be opened the load still succeeds.
    if (vfs_file* decals = vfs_open_bounded(decals_path.c_str(), terrain_decals_bound)) {
        terrain_read_decals(t, decals);
        vfs_close(decals);
    }
    return 1;
}

// Returns 1 with the terrain ready, or 0 with the record emptied, so a failed load also loses the
// terrain that was there before.
int terrain_load(terrain* t, const char* folder, int requested_path)
{
    // An earlier terrain still loaded is released first, so nothing it held leaks.
    terrain_free(t);
    if (load_steps(t, folder, requested_path)) return 1;
    terrain_free(t);
    return 0;
}
