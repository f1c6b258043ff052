// The ground-texture update.
//
// Window slot (i, j) of level L always stands for the level-L texture at
// (origin + i, origin + j), origin from the camera (terrain_window_origin):
// when the camera moves, the textures are re-arranged so that a texture still
// covering part of the new window keeps its content and its marks, and the
// others are handed to the new area as not ready.
#include "terrain/update.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "game/settings.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "terrain/compose_gl.h"
#include "terrain/compose_sw.h"
#include "terrain/mesh.h"
#include "terrain/terrain.h"

constexpr int levels = terrain_window_levels;
constexpr int side = terrain_window_side;
constexpr int largest_copy_texture = 256;

// The non-negative remainder of v / 4, for shifts in either direction.
static int wrap(int v) { return ((v % side) + side) % side; }

// The framebuffer path failed: the rest of the session composes by copying.
// The ground textures are made again at the copy path's size and with its way
// of regenerating mip levels, so no slot keeps a texture of the old kind.
static void fall_back_to_copy(terrain* t)
{
    if (t->framebuffer) {
        GLuint id = (GLuint)t->framebuffer;
        if (gl_procs.glDeleteFramebuffersEXT) gl_procs.glDeleteFramebuffersEXT(1, &id);
        t->framebuffer = 0;
    }
    t->render_path = terrain_path_copy;
    t->texture_size = std::min(runtime_settings.ground_texture_size, largest_copy_texture);
    terrain_remake_ground_textures(t);
    vorl_log("Terrain texture rendering falls back to CopyTexSubImage\n");
}

// After a target's pass: the texture gets its new level 0 (and mip levels).
static void finish_target(terrain* t, int texture)
{
    if (t->render_path == terrain_path_framebuffer) {
        gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
        if (runtime_settings.ground_mipmaps && gl_procs.glGenerateMipmapEXT) gl_procs.glGenerateMipmapEXT(GL_TEXTURE_2D);
    } else {
        // Made with automatic mip generation where the driver has it.
        glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, t->texture_size, t->texture_size);
    }
    glDepthMask(GL_TRUE);
}

// Composes block (bx, bz), or the window slot of a level at (row, column) for
// the area it stands for now.
static void compose_block(terrain* t, int bx, int bz)
{
    const int B = 1 << (t->size_log2 - 6);
    const int i = bz * B + bx;
    terrain_compose_ground(t, t->block_colour[i], t->block_normal ? t->block_normal[i] : 0,
                           t->block_specular ? t->block_specular[i] : 0, bx * terrain_block_tiles,
                           bz * terrain_block_tiles, terrain_block_tiles);
}

static void compose_slot(terrain* t, int level, int row, int column)
{
    const int wx = terrain_window_origin(t, t->camera_cell_x, level);
    const int wz = terrain_window_origin(t, t->camera_cell_z, level);
    terrain_compose_ground(t, t->window_colour[level][row][column], t->window_normal[level][row][column],
                           t->window_specular[level][row][column], (wx + column) << level, (wz + row) << level,
                           1 << level);
}

// Re-arranges level L's slots for the window moved by (dx, dz) textures.
static void slide_level(terrain* t, int level, int dx, int dz)
{
    if (dx == 0 && dz == 0) return;
    int* textures[3] = {&t->window_colour[level][0][0], &t->window_normal[level][0][0],
                        &t->window_specular[level][0][0]};
    for (int* array : textures) {
        int old[side * side];
        memcpy(old, array, sizeof old);
        for (int j = 0; j < side; j++)
            for (int i = 0; i < side; i++) array[j * side + i] = old[wrap(j + dz) * side + wrap(i + dx)];
    }
    int* marks[2] = {&t->window_ready[level][0][0], &t->window_dirty[level][0][0]};
    for (int* array : marks) {
        int old[side * side];
        memcpy(old, array, sizeof old);
        for (int j = 0; j < side; j++)
            for (int i = 0; i < side; i++) {
                const long oi = (long)i + dx, oj = (long)j + dz;
                array[j * side + i] = oi >= 0 && oi < side && oj >= 0 && oj < side ? old[oj * side + oi] : 0;
            }
    }
}

static void check_renderer()
{
    if (x1270_workaround != -1) return;
    const char* renderer = gl_caps.renderer;
    if (renderer && strstr(renderer, "ATI Radeon X1270")) {
        x1270_workaround = 1;
        vorl_log("Working around ATI Radeon X1270 bug\n");
    } else {
        x1270_workaround = 0;
    }
}

int terrain_compose_ground(terrain* t, int colour, int normal, int specular, int tx, int tz, int n)
{
    if (t->render_path == terrain_path_software) {
        terrain_sw_compose(t, colour, tx, tz, n);
        return 1;
    }
    if (t->render_path != terrain_path_copy && t->render_path != terrain_path_framebuffer) return 1;
    const int N = 1 << t->size_log2;
    if (n < 1 || tx < 0 || tz < 0 || tx > N - n || tz > N - n || !t->tilemap) return 1;
    struct pass {
        int texture;
        void (*draw)(terrain*, int, int, int);
    };
    const pass passes[3] = {{colour, terrain_gl_compose_colour},
                            {normal, terrain_gl_compose_normal},
                            {specular, terrain_gl_compose_specular}};
    for (int k = 0; k < (t->normal_maps ? 3 : 1); k++) {
        // A texture that could not be made (name 0) has nothing to receive.
        if (!passes[k].texture) continue;
        if (!terrain_gl_begin_target(t, passes[k].texture)) {
            glDepthMask(GL_TRUE);
            fall_back_to_copy(t);
            return 0;
        }
        passes[k].draw(t, tx, tz, n);
        finish_target(t, passes[k].texture);
    }
    return 1;
}

void terrain_update_textures(terrain* t)
{
    check_renderer();
    if (!t->block_colour || !t->block_dirty || t->render_path == terrain_path_none) return;
    const int D = t->size_log2;
    const int B = 1 << (D - 6);

    // The window origins of the last draw or update.
    int old_x[levels], old_z[levels];
    for (int level = levels - 1; level >= 0; level--) {
        const bool none = t->camera_cell_x <= terrain_no_camera_cell;
        old_x[level] = none ? terrain_no_camera_cell : terrain_window_origin(t, t->camera_cell_x, level);
        old_z[level] = none ? terrain_no_camera_cell : terrain_window_origin(t, t->camera_cell_z, level);
    }

    // Blocks never composed are all composed now.
    for (int bz = 0; bz < B; bz++)
        for (int bx = 0; bx < B; bx++) {
            if (t->block_dirty[bz * B + bx] != -1) continue;
            const int path = t->render_path;
            compose_block(t, bx, bz);
            // A failed framebuffer made new textures: start over next time.
            if (t->render_path != path) return;
            t->block_dirty[bz * B + bx] = 0;
        }

    t->texels_composed = 0;
    t->camera_cell_x = terrain_camera_cell(t, t->camera_position[0]);
    t->camera_cell_z = terrain_camera_cell(t, t->camera_position[2]);

    for (int level = levels - 1; level >= 0; level--) {
        const int wx = terrain_window_origin(t, t->camera_cell_x, level);
        const int wz = terrain_window_origin(t, t->camera_cell_z, level);
        slide_level(t, level, wx - old_x[level], wz - old_z[level]);
    }

    const int finest = std::max(runtime_settings.ground_texture_detail, 0);
    for (int level = levels - 1; level >= finest; level--)
        for (int row = 0; row < side; row++)
            for (int column = 0; column < side; column++) {
                if (t->window_ready[level][row][column]) continue;
                t->window_dirty[level][row][column] = 0;
                t->window_ready[level][row][column] = 1;
                compose_slot(t, level, row, column);
                return;
            }

    // The texture whose mark has waited longest; the first found wins a tie.
    int best = 0, best_level = -1, best_row = 0, best_column = 0, best_block = -1;
    for (int level = finest; level < levels; level++)
        for (int row = 0; row < side; row++)
            for (int column = 0; column < side; column++) {
                const int mark = t->window_dirty[level][row][column];
                if (mark > 0 && (best == 0 || mark < best)) {
                    best = mark;
                    best_level = level;
                    best_row = row;
                    best_column = column;
                }
            }
    for (int i = 0; i < B * B; i++) {
        const int mark = t->block_dirty[i];
        if (mark > 0 && (best == 0 || mark < best)) {
            best = mark;
            best_block = i;
        }
    }
    if (best == 0) return;
    if (best_block >= 0) {
        t->block_dirty[best_block] = 0;
        compose_block(t, best_block % B, best_block / B);
    } else {
        t->window_dirty[best_level][best_row][best_column] = 0;
        t->window_ready[best_level][best_row][best_column] = 1;
        compose_slot(t, best_level, best_row, best_column);
    }
}
