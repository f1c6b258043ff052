// Lens flares: visibility from single-pixel read-backs of the finished frame,
// then the elements as additive quads on the unit-distance plane.
#include "render/flare.h"

#include <GL/gl.h>

#include <algorithm>

#include "game/settings.h"
#include "game/window.h"
#include "platform/gl.h"
#include "render/gfx.h"
#include "track/lighting.h"

static void gl_read_pixel(int x, int y, unsigned format, unsigned type, void* out)
{
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, (GLenum)format, (GLenum)type, out);
}

flare_pixel_reader flare_read_pixel = gl_read_pixel;

// Fixed planes of a point flare's own depth fraction: 1 / (5000 - 0.25).
constexpr float flare_point_depth_scale = 0.00020001f;
constexpr float flare_point_near = 0.25f;

static float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// The fade toward one edge of the view: 1 inside, falling to 0 at the edge
// over a margin m.
static float edge_fade(float s, float half, float m)
{
    float a = 1.0f;
    if (s < m - half) a = (s + half) / m;
    else if (s > half - m) a = (half - s) / m;
    return clamp01(a);
}

// The visibility of one flare (0 when it cannot be seen), with its screen
// position stored when it lies in the view.
static float flare_visibility(track_flare* flare, const float position[3], const float rotation[9])
{
    const float hw = view_half_extents[0], hh = view_half_extents[1];
    const int width = window_state.size[0], height = window_state.size[1];
    float v[3];
    for (int i = 0; i < 3; i++) v[i] = flare->kind == 0 ? flare->source[i] - position[i] : flare->source[i];
    float e[3];
    for (int axis = 0; axis < 3; axis++)
        e[axis] = v[0] * rotation[axis] + v[1] * rotation[3 + axis] + v[2] * rotation[6 + axis];
    // Only what lies ahead of the camera projects; a source at the camera
    // itself (or a direction of zero) has no place on the screen.
    if (!(e[2] < 0)) return 0;
    if (!(e[0] - e[2] * hw >= 0 && -e[2] * hw - e[0] >= 0 && e[1] - e[2] * hh >= 0 && -e[2] * hh - e[1] >= 0)) return 0;
    const float sx = -e[0] / e[2], sy = -e[1] / e[2];
    flare->screen_position[0] = sx;
    flare->screen_position[1] = sy;
    const int px = (int)(clamp01((sx + hw) / (2 * hw)) * (float)width);
    const int py = (int)(clamp01((sy + hh) / (2 * hh)) * (float)height);
    if (px < 0 || px >= width || py < 0 || py >= height) return 0;

    unsigned char rgb[4] = {0, 0, 0, 0};
    flare_read_pixel(px, py, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    if (rgb[0] <= 223 || rgb[1] <= 223 || rgb[2] <= 223) return 0;
    float depth = 0;
    flare_read_pixel(px, py, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    const float n = track_light.near_plane, f = track_light.far_plane;
    const float fraction = (n * f / (f - (f - n) * depth) - n) / (f - n);
    const float needed =
        flare->kind == 0 ? clamp01((-e[2] - flare_point_near) * flare_point_depth_scale) : flare_direction_depth;
    if (!(fraction >= needed)) return 0;

    const float m = std::min(hw, hh) / 32.0f;
    return std::min(edge_fade(sx, hw, m), edge_fade(sy, hh, m));
}

void flare_update_visibility(const float position[3], const float rotation[9])
{
    for (int i = 0; i < track_flare_list.count; i++) {
        track_flare* flare = grow_array_at<track_flare>(&track_flare_list, i);
        flare->visibility = 0;
        flare->visibility = flare_visibility(flare, position, rotation);
    }
}

void scene_draw_lens_flares(const float position[3], const float rotation[9])
{
    if (track_flare_list.count == 0 || opt_lens_flare.index == 0) return;
    flare_update_visibility(position, rotation);

    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
    if (gl_procs.glActiveTextureARB) gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (int i = 0; i < track_flare_list.count; i++) {
        const track_flare* flare = grow_array_at<track_flare>(&track_flare_list, i);
        if (flare->visibility == 0) continue;
        const float sx = flare->screen_position[0], sy = flare->screen_position[1];
        for (int k = 0; k < flare->element_count && k < track_flare_max_elements; k++) {
            glBindTexture(GL_TEXTURE_2D, (GLuint)flare->element_texture[k]);
            const float across = flare->element_placement[k][0], along = flare->element_placement[k][1];
            const float px = across * sy + along * sx, py = -across * sx + along * sy;
            const float s = flare->element_size[k];
            const float* c = flare->element_colour[k];
            glColor4f(flare->visibility * c[0], flare->visibility * c[1], flare->visibility * c[2], 1.0f);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            glVertex3f(px - s, py + s, -1);
            glTexCoord2f(0, 0);
            glVertex3f(px - s, py - s, -1);
            glTexCoord2f(1, 0);
            glVertex3f(px + s, py - s, -1);
            glTexCoord2f(1, 1);
            glVertex3f(px + s, py + s, -1);
            glEnd();
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopAttrib();
}
