// The projection.
#include "render/gfx.h"

#include <GL/gl.h>

#include <cmath>

#include "resources/mathlib.h"
#include "track/lighting.h"

float view_half_extents[2];

void gfx_set_projection(float width, float height, float fov)
{
    glViewport(0, 0, (int)width, (int)height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A window with no area (minimised) has no aspect ratio; treat it as square.
    const float aspect = (width >= 1.0f && height >= 1.0f) ? width / height : 1.0f;
    const float a = fov * pi_f / 360.0f;
    float half_w, half_h;
    if (aspect > 4.0f / 3.0f) {
        half_h = 0.75f * std::tan(a);
        half_w = half_h * aspect;
    } else {
        half_w = std::tan(a);
        half_h = half_w / aspect;
    }
    const float n = track_light.near_plane, f = track_light.far_plane;
    glFrustum(-half_w * n, half_w * n, -half_h * n, half_h * n, n, f);
    view_half_extents[0] = half_w;
    view_half_extents[1] = half_h;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
