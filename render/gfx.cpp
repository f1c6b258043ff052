// The projection.
#include "render/gfx.h"

#include <GL/gl.h>

#include <cmath>

#include "resources/mathlib.h"
#include "track/lighting.h"

// Sets up the viewport and perspective projection and turns angles or a unit quaternion into
// row-major rotations. The projection takes its near and far planes from track_light, stores its
// half extents at unit distance in view_half_extents, and leaves an identity modelview selected.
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
        // With fov 90 the tangent is 1, so a 16:9 window gets half_h 0.75 and half_w 1.333; at
        // exactly 4:3 both branches give 1 by 0.75, so resizing causes no jump.
        half_w = half_h * aspect;
    } else {
        half_w = std::tan(a);
        half_h = half_w / aspect;
    }
    const float n = track_light.near_plane, f = track_light.far_plane;
    // glFrustum wants extents on the near plane, hence the factor n.
    glFrustum(-half_w * n, half_w * n, -half_h * n, half_h * n, n, f);
    view_half_extents[0] = half_w;
    view_half_extents[1] = half_h;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void gfx_matrix_yaw_pitch(float out[9], float pitch, float yaw)
{
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    const float right[3] = {-cy, 0.0f, sy};
    const float up[3] = {-sp * sy, cp, -sp * cy};
    const float back[3] = {-cp * sy, -sp, -cp * cy};
    for (int row = 0; row < 3; row++) {
        out[row * 3 + 0] = right[row];
        out[row * 3 + 1] = up[row];
        out[row * 3 + 2] = back[row];
    }
}

void gfx_matrix_from_quat(float out[9], float w, float x, float y, float z)
{
    out[0] = 1 - 2 * (y * y + z * z);
    out[1] = 2 * (x * y - w * z);
    out[2] = 2 * (x * z + w * y);
    out[3] = 2 * (x * y + w * z);
    out[4] = 1 - 2 * (x * x + z * z);
    out[5] = 2 * (y * z - w * x);
    out[6] = 2 * (x * z - w * y);
    out[7] = 2 * (y * z + w * x);
    out[8] = 1 - 2 * (x * x + y * y);
}
