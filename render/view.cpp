// The views: the ride view, the track-camera view with the keyframe camera,
// the aiming of the track cameras, the loading screen and the screenshot.
#include "render/view.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/app.h"
#include "game/settings.h"
#include "game/window.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "render/font.h"
#include "render/gfx.h"
#include "render/scene.h"
#include "resources/image.h"
#include "resources/mathlib.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/lighting.h"

view_services_t view_services;
unsigned title_texture;
int print_orientation;
int screenshot_number;

// The text in the loading screen's bottom-right corner.
static const char build_text[] = "2014-05-12-1227 snapshot";

static void clear_watched_velocity()
{
    app.watched_velocity[0] = app.watched_velocity[1] = app.watched_velocity[2] = 0.0f;
}

// ---- ride view ---------------------------------------------------------------

void view_ride_camera(dBodyID body, float eye[3], float rotation[9])
{
    // The eye moves from the chest (height 0) up to the head (height 1).
    constexpr float low[3] = {0.0f, 0.5f, -0.4f}, high[3] = {0.0f, 1.0583830f, -1.1933695f};
    const float h = (float)opt_first_person_height.value;
    dVector3 world;
    dBodyGetRelPointPos(body, low[0] + h * (high[0] - low[0]), low[1] + h * (high[1] - low[1]),
                        low[2] + h * (high[2] - low[2]), world);
    for (int i = 0; i < 3; i++) eye[i] = (float)world[i];
    // The rider body's axes are the camera's: right, up, back.
    const dReal* r = dBodyGetRotation(body);
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++) rotation[row * 3 + col] = (float)r[row * 4 + col];

    if (print_orientation) {
        // The video frames own standard output while they are recorded.
        FILE* out = app.record_video ? stderr : stdout;
        fprintf(out, "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", sim_tick * sim_dt, eye[0], eye[1],
                eye[2], rotation[0], rotation[3], rotation[6], rotation[2], rotation[5], rotation[8]);
    }

    // A positive angle tilts the view down.
    const float theta = (float)(opt_first_person_angle.value * pi_d / 180.0);
    const float c = std::cos(theta), s = std::sin(theta);
    for (int row = 0; row < 3; row++) {
        const float up = rotation[row * 3 + 1], back = rotation[row * 3 + 2];
        rotation[row * 3 + 1] = up * c - back * s;
        rotation[row * 3 + 2] = up * s + back * c;
    }
}

void view_ride(dBodyID body, scene_frame_record* frame)
{
    if (!body) return;
    view_ride_camera(body, frame->camera.position, frame->camera.rotation);
    const dReal* v = dBodyGetLinearVel(body);
    for (int i = 0; i < 3; i++) app.watched_velocity[i] = (float)v[i];
    frame->fov = (float)opt_fov.value;
    scene_render(*frame);
}

// ---- track-camera view ---------------------------------------------------------

int view_track_camera(const track_camera* camera, scene_frame_record* frame)
{
    clear_watched_velocity();
    if (scene_services.keyframe_camera &&
        scene_services.keyframe_camera(sim_tick, frame->camera.position, frame->camera.rotation, &frame->fov)) {
        scene_render(*frame);
        return 1;
    }
    frame->camera.position[0] = camera->x;
    frame->camera.position[1] = camera->y;
    frame->camera.position[2] = camera->z;
    gfx_matrix_yaw_pitch(frame->camera.rotation, camera->pitch, camera->yaw);
    frame->fov = camera->fov;
    scene_render(*frame);
    return 0;
}

// ---- aiming ------------------------------------------------------------------

static double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// An angle difference brought back by one turn when it is a half turn or more.
static double wrap(double a)
{
    if (a >= pi_d) return a - 2 * pi_d;
    if (a <= -pi_d) return a + 2 * pi_d;
    return a;
}

// One of the two signs is below 0 and the other is not.
static bool signs_differ(double a, double b) { return (a < 0) != (b < 0); }

// The turn rate moved toward the wanted one by at most `most`.
static double rate_toward(double rate, double wanted, double most)
{
    if (rate - wanted >= 0) return wanted + std::max(rate - wanted - most, 0.0);
    return wanted + std::min(rate - wanted + most, 0.0);
}

void view_aim_track_camera(track_camera* camera, const float axes[9], const float target_position[3],
                           const float target_velocity[3], int snap, int automatic)
{
    const double dt = sim_dt;
    const double most = pi_d * dt;  // the turn rates change by pi rad/s per second at most
    double yaw0 = camera->yaw, pitch0 = camera->pitch;
    double yaw_rate = camera->yaw_rate, pitch_rate = camera->pitch_rate;
    double want_yaw, want_pitch;

    if (!automatic) {
        want_yaw = axes[0] * (3 * pi_d / 8);
        want_pitch = axes[4] * (pi_d / 4);
    } else {
        double d[3], ahead[3];
        for (int i = 0; i < 3; i++) {
            const double c = i == 0 ? camera->x : i == 1 ? camera->y : camera->z;
            d[i] = target_position[i] - c;
            ahead[i] = target_position[i] + target_velocity[i] * dt - c;
        }
        // Yaw: turn toward the bike, and with it as it moves across.
        const double a0 = std::atan2(d[0], d[2]), a1 = std::atan2(ahead[0], ahead[2]);
        double f = clampd(wrap(a1 - a0) / dt, -2 * pi_d, 2 * pi_d);
        if (snap) yaw0 = a0;
        double e = wrap(a0 - yaw0);
        want_yaw = clampd(e, -pi_d / 2, pi_d / 2) + (signs_differ(f, e) ? 0.0 : f);

        // Pitch the same way, with a gentler pull.
        const double b0 = std::atan2(d[1], std::sqrt(d[0] * d[0] + d[2] * d[2]));
        const double b1 = std::atan2(ahead[1], std::sqrt(ahead[0] * ahead[0] + ahead[2] * ahead[2]));
        f = clampd((b1 - b0) / dt, -2 * pi_d, 2 * pi_d);
        if (snap) pitch0 = b0;
        e = b0 - pitch0;
        want_pitch = (signs_differ(f, e) ? 0.0 : f) + e * (pi_d / 4);

        // Zoom so that a subject of the camera's size fills the view.
        const double size = camera->auto_fov_size;
        if (size > 0) {
            const double target_fov = std::atan2(size, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])) * 360.0 / pi_d;
            if (snap) {
                camera->fov = (float)target_fov;
            } else {
                const double delta = camera->fov - target_fov;
                const double step = (2 * std::fabs(delta) + 1) * dt;
                camera->fov = (float)(delta >= 0 ? target_fov + std::max(delta - step, 0.0)
                                                 : target_fov + std::min(delta + step, 0.0));
            }
        }
        if (snap) {
            yaw_rate = want_yaw;
            pitch_rate = want_pitch;
        }
    }

    yaw_rate = rate_toward(yaw_rate, want_yaw, most);
    camera->yaw_rate = (float)yaw_rate;
    double yaw = yaw0 + yaw_rate * dt;
    if (yaw > pi_d) yaw -= 2 * pi_d;
    if (yaw < -pi_d) yaw += 2 * pi_d;
    camera->yaw = (float)yaw;

    pitch_rate = rate_toward(pitch_rate, want_pitch, most);
    camera->pitch_rate = (float)pitch_rate;
    camera->pitch = (float)clampd(pitch0 + pitch_rate * dt, -pi_d / 2, pi_d / 2);
}

// ---- loading screen --------------------------------------------------------------

void gfx_draw_textured_rect(unsigned texture, float x0, float y0, float x1, float y1)
{
    glDisable(GL_BLEND);
    if (gl_procs.glActiveTextureARB) gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBindTexture(GL_TEXTURE_2D, texture);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x0, y0);
    glTexCoord2f(0, 1);
    glVertex2f(x0, y1);
    glTexCoord2f(1, 1);
    glVertex2f(x1, y1);
    glTexCoord2f(1, 0);
    glVertex2f(x1, y0);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void view_loading_screen(const char* message)
{
    const float hw = view_half_extents[0], hh = view_half_extents[1];
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, -1.0f);
    if (view_services.fill_rect) view_services.fill_rect(0, 0, 0, 1, -hw, hh, hw, -hh);
    // The 2:1 picture covers the window, cut at the sides or at top and bottom.
    if (title_texture) {
        if (hw > 2 * hh)
            gfx_draw_textured_rect(title_texture, -hw, hw / 2, hw, -hw / 2);
        else
            gfx_draw_textured_rect(title_texture, -2 * hh, hh, 2 * hh, -hh);
    }
    glPopMatrix();

    if (message && message[0]) {
        vorl_log("%s\n", message);
        if (view_services.begin_text) view_services.begin_text(25);
        text_draw_rgba(1, 1, 1, 1, message);
        if (view_services.end_text) view_services.end_text();
    }

    glLoadIdentity();
    glTranslatef(hw, -hh, -1.0f);
    glScalef(hh / 16, hh / 16, hh / 16);
    text_draw_right_shadowed(0.75f, 0.75f, 0.75f, 1.0f, 0.0f, build_text);
    glLoadIdentity();
}

// ---- screenshots -----------------------------------------------------------------

int screenshot_name_number(const char* name)
{
    static const char prefix[] = "screenshot";
    constexpr size_t prefix_length = sizeof prefix - 1;
    constexpr int most_digits = 6;
    if (!name || strncmp(name, prefix, prefix_length) != 0) return -1;
    const char* p = name + prefix_length;
    int digits = 0, value = 0;
    while (p[digits] >= '0' && p[digits] <= '9') {
        if (digits == most_digits) return -1;
        value = value * 10 + (p[digits] - '0');
        digits++;
    }
    return digits > 0 ? value : -1;
}

int screenshot_requested;

void gfx_save_screenshot()
{
    int number;
    if (screenshot_number <= 0) {
        // The run's first shot follows the highest number already there.
        int highest = 0;
        if (const char* const* names = vfs_file_list())
            for (const char* const* n = names; *n; n++) highest = std::max(highest, screenshot_name_number(*n));
        number = highest + 1;
        screenshot_number = number + 1;
    } else {
        number = screenshot_number++;
    }

    const int width = window_state.size[0], height = window_state.size[1];
    if (width <= 0 || height <= 0) return;
    uint8_t* pixels = static_cast<uint8_t*>(malloc((size_t)width * (size_t)height * 3));
    if (!pixels) return;
    // The frame drawn, before it is shown: after the swap the back buffer is
    // undefined, and the front buffer cannot be read back on every driver
    // (Mesa's llvmpipe gives black).
    GLint read_buffer = GL_BACK, pack_alignment = 4;
    glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack_alignment);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, pack_alignment);
    glReadBuffer((GLenum)read_buffer);

    // Into the home folder only: a data path would fall through to the next
    // search folder when the home folder's name is taken.
    const char* home = vfs_search_folder(0);
    char path[1100];
    const int length = snprintf(path, sizeof path, "%sscreenshot%03d.png", home ? home : "", number);
    const int saved = home && length > 0 && length < (int)sizeof path && img_png_write_rgb(path, pixels, width, height);
    free(pixels);
    console_printf(saved ? "Saved \"screenshot%03d.png\"" : "Can't save \"screenshot%03d.png\"", number);
}
