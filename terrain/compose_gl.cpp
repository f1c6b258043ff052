// Ground-texture composition with GL.
//
// Every pass draws at z = -1 with an identity modelview under the projection
// glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2), which puts a vertex (x, y, -1) at
// (x, y) in normalised device coordinates: the target spans -1 ... 1 both ways.
#include "terrain/compose_gl.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "platform/gl.h"
#include "resources/util.h"
#include "terrain/decal.h"
#include "terrain/mesh.h"
#include "terrain/terrain.h"

int x1270_workaround = -1;

// Decals longer than this (feet) are cut into pieces on the card that needs it.
constexpr float x1270_largest_quad = 256.0f;

static void active_texture(GLenum unit)
{
    if (gl_procs.glActiveTextureARB) gl_procs.glActiveTextureARB(unit);
}

// One quad over the whole target with texture coordinates equal to its corners.
static void whole_target_quad()
{
    glBegin(GL_QUADS);
    glTexCoord2f(-1, -1);
    glVertex3f(-1, -1, -1);
    glTexCoord2f(1, -1);
    glVertex3f(1, -1, -1);
    glTexCoord2f(1, 1);
    glVertex3f(1, 1, -1);
    glTexCoord2f(-1, 1);
    glVertex3f(-1, 1, -1);
    glEnd();
}

// The base texture resampled over the whole target through the texture matrix.
static void base_quad(terrain* t, int tx, int tz, int n)
{
    glMatrixMode(GL_TEXTURE);
    terrain_gl_bind_base(t, 2 * tx, 2 * tz, 2 * n);
    whole_target_quad();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

static int decal_texture(const terrain_decal* d, int kind)
{
    if (kind == 0) return d->colour_texture;
    if (kind == 1) return d->normal_texture;
    return d->specular_texture;
}

// Pieces per side of a decal quad: 1, or on the card that needs it the smallest
// power of two (at least 2) whose pieces are at most 256 feet long.
static int decal_pieces(float size)
{
    if (x1270_workaround != 1 || !(size > x1270_largest_quad)) return 1;
    int m = 2;
    while (size / (float)m > x1270_largest_quad && m < 65536) m *= 2;
    return m;
}

int terrain_gl_begin_target(terrain* t, int texture)
{
    const int T = t->texture_size;
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    // The passes want plain unlit colour, whatever the last view left enabled.
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glViewport(0, 0, T, T);
    if (t->render_path == terrain_path_framebuffer) {
        const gl_procs_t& p = gl_procs;
        GLenum status = 0;
        if (p.glBindFramebufferEXT && p.glFramebufferTexture2DEXT && p.glCheckFramebufferStatusEXT) {
            p.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, (GLuint)t->framebuffer);
            p.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, (GLuint)texture, 0);
            status = p.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
        }
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            char text[64];
            snprintf(text, sizeof text, "Framebuffer error %x", (unsigned)status);
            console_message(text);
            if (p.glBindFramebufferEXT) p.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            return 0;
        }
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return 1;
}

void terrain_gl_compose_colour(terrain* t, int tx, int tz, int n)
{
    const int D = t->size_log2;
    const float d = 2.0f / (float)n;
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor3f(1, 1, 1);
    // Neighbouring tiles of one type share a bind; the first tile always binds,
    // so a type without a texture is drawn with texture 0.
    int bound = -1;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            const int type = t->tilemap[((tz + i) << D) + tx + j];
            const int texture = t->tile_textures[type];
            if (texture != bound) {
                glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
                bound = texture;
            }
            const float x0 = (float)j * d - 1, y0 = (float)i * d - 1;
            const float x1 = (float)(j + 1) * d - 1, y1 = (float)(i + 1) * d - 1;
            glBegin(GL_QUADS);
            glTexCoord2f(0.0625f, 0.0625f);
            glVertex3f(x0, y0, -1);
            glTexCoord2f(0.9375f, 0.0625f);
            glVertex3f(x1, y0, -1);
            glTexCoord2f(0.9375f, 0.9375f);
            glVertex3f(x1, y1, -1);
            glTexCoord2f(0.0625f, 0.9375f);
            glVertex3f(x0, y1, -1);
            glEnd();
        }
    t->texels_composed += n * n;

    terrain_gl_draw_decals(t, tx, tz, n, 0);

    if (!t->normal_maps) {
        // 2 x shading x colour: a shading of 128 leaves the colour as it is.
        glEnable(GL_BLEND);
        glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        base_quad(t, tx, tz, n);
    }
}

void terrain_gl_compose_normal(terrain* t, int tx, int tz, int n)
{
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    base_quad(t, tx, tz, n);

    // The program reads the base normal under each fragment on unit 1 through
    // texture matrix 1 applied to the vertex position.
    if (terrain_gl.use_program) terrain_gl.use_program(terrain_program_normals);
    active_texture(GL_TEXTURE1_ARB);
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_TEXTURE);
    terrain_gl_bind_base(t, 2 * tx, 2 * tz, 2 * n);
    glMatrixMode(GL_MODELVIEW);
    active_texture(GL_TEXTURE0_ARB);

    terrain_gl_draw_decals(t, tx, tz, n, 1);

    active_texture(GL_TEXTURE1_ARB);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    active_texture(GL_TEXTURE0_ARB);
    if (terrain_gl.use_program) terrain_gl.use_program(terrain_program_fixed);
}

void terrain_gl_compose_specular(terrain* t, int tx, int tz, int n)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor3f(0, 1, 1);
    whole_target_quad();
    terrain_gl_draw_decals(t, tx, tz, n, 2);
}

void terrain_gl_draw_decals(terrain* t, int tx, int tz, int n, int kind)
{
    if (!t->decals.items) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);

    const float x0 = 2.0f * (float)tx * t->cell, z0 = 2.0f * (float)tz * t->cell;
    const float x1 = 2.0f * (float)(tx + n) * t->cell, z1 = 2.0f * (float)(tz + n) * t->cell;
    const grow_array* found = terrain_decal_query(t, x0, z0, x1, z1);
    if (!found || found->count == 0) return;
    t->texels_composed += found->count;
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor3f(1, 1, 1);

    const float side = x1 - x0, k = 2.0f / side;
    const int* indices = static_cast<const int*>(found->items);
    int bound = -1;
    bool open = false;
    for (int q = 0; q < found->count; q++) {
        const int index = indices[q];
        if (index < 0 || index >= t->decals.count) continue;
        const terrain_decal* d = grow_array_at<terrain_decal>(&t->decals, index);
        const int texture = decal_texture(d, kind);
        if (!texture) continue;
        terrain_decal_shape s;
        terrain_decal_shape_of(t, d, &s);
        const float cx = 2.0f * (s.x - x0) / side - 1, cz = 2.0f * (s.z - z0) / side - 1;
        const float ux = s.width / 2 * k * s.cos_angle, uz = -s.width / 2 * k * s.sin_angle;
        const float vx = s.length / 2 * k * s.sin_angle, vz = s.length / 2 * k * s.cos_angle;
        // Corner (0, 0) of the picture, and the picture's axes across the quad.
        const float ox = cx - ux - vx, oz = cz - uz - vz;
        // A quad whose corners leave the float range has nothing GL could draw.
        const float corners[] = {ox, oz, ox + 2 * ux + 2 * vx, oz + 2 * uz + 2 * vz, ox + 2 * ux, oz + 2 * uz,
                                 ox + 2 * vx, oz + 2 * vz};
        if (!std::all_of(std::begin(corners), std::end(corners), [](float v) { return std::isfinite(v); })) continue;
        if (texture != bound) {
            if (open) glEnd();
            glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
            bound = texture;
            glBegin(GL_QUADS);
            open = true;
        }
        const int m = decal_pieces(s.length);
        const float inverse = 1.0f / (float)m;
        for (int a = 0; a < m; a++)
            for (int b = 0; b < m; b++) {
                const float s0 = (float)a * inverse, s1 = (float)(a + 1) * inverse;
                const float t0 = (float)b * inverse, t1 = (float)(b + 1) * inverse;
                auto corner = [&](float cs, float ct) {
                    glTexCoord2f(cs, ct);
                    glVertex3f(ox + cs * 2 * ux + ct * 2 * vx, oz + cs * 2 * uz + ct * 2 * vz, -1);
                };
                corner(s0, t0);
                corner(s1, t0);
                corner(s1, t1);
                corner(s0, t1);
            }
    }
    if (open) glEnd();
}

void terrain_gl_bind_base(terrain* t, int sx, int sz, int count)
{
    const int D = t->size_log2;
    const int L = ((1 << (D + 1)) / 128 + 2) / 3;
    const int X = std::min(sx / 384, L - 1), Z = std::min(sz / 384, L - 1);
    if (t->low_detail_textures && X >= 0 && Z >= 0) glBindTexture(GL_TEXTURE_2D, (GLuint)t->low_detail_textures[Z * L + X]);
    else glBindTexture(GL_TEXTURE_2D, 0);
    const float qx = X + 1 == L ? t->low_detail_texel : 1.0f / 512;
    const float qz = Z + 1 == L ? t->low_detail_texel : 1.0f / 512;
    const int ox = sx - 384 * X, oz = sz - 384 * Z;
    const float s0 = ((float)ox + 64.5f) * qx, s1 = ((float)(ox + count) + 64.5f) * qx;
    const float t0 = ((float)oz + 64.5f) * qz, t1 = ((float)(oz + count) + 64.5f) * qz;
    glLoadIdentity();
    glTranslatef((s0 + s1) / 2, (t0 + t1) / 2, 0);
    glScalef((s1 - s0) / 2, (t1 - t0) / 2, 1);
}
