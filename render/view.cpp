// The views: the ride view, the track-camera view with the keyframe camera and
// the overlays, the aiming of the track cameras, the loading screen and the
// screenshot.
#include "render/view.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/app.h"
#include "game/connection.h"
#include "game/settings.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "render/font.h"
#include "render/gfx.h"
#include "render/scene.h"
#include "resources/image.h"
#include "resources/mathlib.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "shell/commands.h"
#include "shell/main_loop.h"
#include "shell/race.h"
#include "shell/step.h"
#include "shell/widget.h"
#include "sim/gate_log.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/gates.h"
#include "track/lighting.h"

unsigned title_texture;
int print_orientation;
int keyframe_camera;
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
        FILE* out = record_video ? stderr : stdout;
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

void view_ride(dBodyID body, int first_person_slot)
{
    if (!body) return;
    float eye[3], rotation[9];
    view_ride_camera(body, eye, rotation);
    const dReal* v = dBodyGetLinearVel(body);
    for (int i = 0; i < 3; i++) app.watched_velocity[i] = (float)v[i];
    scene_render(eye, rotation, (float)opt_fov.value, first_person_slot);
}

// ---- keyframe camera -----------------------------------------------------------

int keyframe_camera_at(int tick, float position[3], float rotation[9], float* fov)
{
    const int count = camera_keyframes.count;
    if (count <= 0 || !camera_keyframes.items) return 0;
    const camera_keyframe* keys = static_cast<const camera_keyframe*>(camera_keyframes.items);
    int i = 0;
    while (i < count && keys[i].tick <= tick) i++;

    float q[4];  // x, y, z, w
    if (i > 0 && i < count) {
        const camera_keyframe& a = keys[i - 1];
        const camera_keyframe& b = keys[i];
        float t = 0.0f;
        if (b.tick != a.tick) t = (float)(((double)tick - a.tick) / ((double)b.tick - a.tick));
        t = std::min(std::max(t, 0.0f), 1.0f);
        position[0] = a.x + t * (b.x - a.x);
        position[1] = a.y + t * (b.y - a.y);
        position[2] = a.z + t * (b.z - a.z);
        float qa[4] = {a.qx, a.qy, a.qz, a.qw};
        const float qb[4] = {b.qx, b.qy, b.qz, b.qw};
        // The shorter way round: q and -q are the same rotation.
        if (qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3] < 0)
            for (float& c : qa) c = -c;
        float length = 0.0f;
        for (int k = 0; k < 4; k++) {
            q[k] = qa[k] + t * (qb[k] - qa[k]);
            length += q[k] * q[k];
        }
        length = std::sqrt(length);
        if (length > 0)
            for (float& c : q) c /= length;
        *fov = a.fov + t * (b.fov - a.fov);
    } else {
        const camera_keyframe& k = keys[i == 0 ? 0 : count - 1];
        position[0] = k.x;
        position[1] = k.y;
        position[2] = k.z;
        q[0] = k.qx;
        q[1] = k.qy;
        q[2] = k.qz;
        q[3] = k.qw;
        *fov = k.fov;
    }
    // The keyframes' quaternion turns the view's forward axis to +z; the
    // camera's right and back axes are the opposite ones.
    gfx_matrix_from_quat(rotation, q[3], q[0], q[1], q[2]);
    for (int col = 0; col < 3; col++) {
        rotation[col] = -rotation[col];
        rotation[6 + col] = -rotation[6 + col];
    }
    return 1;
}

// ---- track-camera view ---------------------------------------------------------

// The rider name a slot's rider info gave, or null.
static const char* slot_rider_name(int slot)
{
    if (slot < 0 || slot >= rider_slot_count) return nullptr;
    const char* name = net_slot_tables[slot].rider_name;
    return name && name[0] ? name : nullptr;
}

static rider* slot_rider(int slot)
{
    return slot >= 0 && slot < rider_slot_count ? race_session.rider_slots[slot] : nullptr;
}

// Adds items at a pen in one text overlay, as the overlays' layout moves it.
struct overlay_pen {
    std::vector<overlay_item>* items;
    int rows;
    float x, y;

    void box(float r, float g, float b, float x0, float y0, float x1, float y1)
    {
        items->push_back({overlay_box, rows, x + x0, y + y0, x + x1, y + y1, {r, g, b, 1.0f}, std::string()});
    }
    void text(int kind, float r, float g, float b, float x0, float x1, const std::string& s)
    {
        items->push_back({kind, rows, x + x0, y, x + x1, y, {r, g, b, 1.0f}, s});
    }
};

constexpr float strip_cell_width = 21.5f;

// The timing strip's gap of a listed entry behind the first one, in ticks; 0
// when it is not known.
static int strip_gap(const race_order_entry& entry, const race_order_entry& first)
{
    if (entry.gates_passed == first.gates_passed) {
        if (entry.last_gate_tick >= 1 && first.last_gate_tick >= 1) return entry.last_gate_tick - first.last_gate_tick;
        return 0;
    }
    const rider* a = slot_rider(entry.slot);
    const rider* b = slot_rider(first.slot);
    if (!a || !b) return 0;
    const int g = std::min(entry.gates_passed, first.gates_passed) - 1;
    const int ta = rider_get_gate_tick(a, g), tb = rider_get_gate_tick(b, g);
    return ta > 0 && tb > 0 ? ta - tb : 0;
}

// One cell of the strip for listed entry j, drawn at the pen.
static void strip_cell(overlay_pen& pen, const std::vector<const race_order_entry*>& listed, int j)
{
    const race_order_entry& entry = *listed[(size_t)j];
    const rider* r = slot_rider(entry.slot);
    char buffer[32];
    pen.box(0, 0, 0, 0, 2, strip_cell_width, -1);
    snprintf(buffer, sizeof buffer, "%d", j + 1);
    pen.text(overlay_text_centred, 1, 1, 1, 0, 3, buffer);
    pen.x += 3;
    pen.box(1, 1, 1, 0, 1, 3, 0);
    if (r) {
        snprintf(buffer, sizeof buffer, "%3s", rider_get_number(r));
        pen.text(overlay_text_centred, 0, 0, 0, 0, 3, buffer);
    }
    pen.x += 3;
    pen.box(0, 0, 0, 0, 1, 0.5f, 0);
    pen.x += 0.5f;
    pen.box(1, 1, 1, 0, 1, 15, 0);
    if (const char* name = slot_rider_name(entry.slot)) pen.text(overlay_text, 0, 0, 0, 0, 15, name);
    pen.y -= 1;
    if (race_session.order_count > 1 && j > 0) {
        const int gap = strip_gap(entry, *listed[0]);
        if (gap > 0) {
            snprintf(buffer, sizeof buffer, "%7.3f", gap * sim_dt);
            pen.text(overlay_text, 1, 1, 1, 0, 0, buffer);
        }
    }
    pen.x += 15;
    pen.y += 1;
}

void view_build_overlays(std::vector<overlay_item>* items)
{
    items->clear();
    const float hw = view_half_extents[0], hh = view_half_extents[1];
    const float aspect = hh > 0 ? hw / hh : 0.0f;

    // The watched rider's name, online, while the cameras follow the riders.
    const char* name = slot_rider_name(race_session.watched_slot);
    if (auto_camera && net_connection.socket != -1 && race_session.watched_slot != net_connection.own_slot && name) {
        overlay_pen pen{items, 30, 0.0f, -28.0f};
        pen.text(overlay_text_centred_shadow, 1, 1, 1, 0, 30 * aspect, name);
    }
    if (camera_index < 0) return;

    // The riders listed: a spectator's own locally driven slots are left out.
    const race_order_entry* order = race_session.results_final ? race_session.final_order : race_session.order;
    const int count = std::min(std::max(race_session.order_count, 0), rider_slot_count);
    const bool spectating = net_connection.socket != -1 && net_connection.own_start_gate == net_spectator_gate;
    std::vector<const race_order_entry*> listed;
    for (int i = 0; i < count; i++) {
        const int slot = order[i].slot;
        if (spectating && slot >= 0 && slot < rider_slot_count && race_session.slot_kind[slot] == slot_kind_local)
            continue;
        listed.push_back(&order[i]);
    }
    const int n = (int)listed.size();

    // The strip scrolls one cell every 2 s, with one blank cell after the last.
    const float width = 40 * aspect;
    const double h = app.total_time * 0.5;
    const double k = std::floor(h);
    overlay_pen pen{items, 40, (float)((k - h) * strip_cell_width), -0.25f};
    int j = (int)std::fmod(k, (double)(n + 1));
    for (;;) {
        if (j < n) {
            strip_cell(pen, listed, j);
        } else {
            pen.box(0, 0, 0, 0, 2, strip_cell_width, -1);
            pen.x += strip_cell_width;
        }
        if (pen.x > width) break;
        j = (j + 1) % (n + 1);
    }

    // The lap board: the leader's lap, white on the last one, then the flag.
    pen = overlay_pen{items, 40, width - 5, -1.25f};
    const int lap = n > 0 ? race_laps_of_gates(listed[0]->gates_passed) : 0;
    if (lap < race_session.final_lap) {
        const float green = lap == race_session.final_lap - 1 ? 1.0f : 0.0f;
        pen.box(green, 1, green, 0, 1, 5, 0);
        char text[32];
        snprintf(text, sizeof text, "Lap %d", lap + 1);
        pen.text(overlay_text_centred, 0, 0, 0, 0, 5, text);
    } else {
        pen.box(1, 1, 1, 0, 1, 5, 0);
        pen.box(0, 0, 0, 0, 1, 1.25f, 0.5f);
        pen.box(0, 0, 0, 1.25f, 0.5f, 2.5f, 0);
        pen.box(0, 0, 0, 2.5f, 1, 3.75f, 0.5f);
        pen.box(0, 0, 0, 3.75f, 0.5f, 5, 0);
    }
}

void view_draw_overlays(const std::vector<overlay_item>& items)
{
    int rows = 0;
    for (const overlay_item& item : items) {
        if (item.rows != rows) {
            if (rows) widget_end();
            widget_begin_text(item.rows);
            rows = item.rows;
        }
        const float* c = item.colour;
        if (item.kind == overlay_box) {
            widget_fill_rect(c[0], c[1], c[2], c[3], item.x0, item.y0, item.x1, item.y1);
            continue;
        }
        glPushMatrix();
        if (item.kind == overlay_text) {
            glTranslatef(item.x0, item.y0, 0.0f);
            text_draw_rgba(c[0], c[1], c[2], c[3], item.text.c_str());
        } else {
            glTranslatef(0.0f, item.y0, 0.0f);
            if (item.kind == overlay_text_centred_shadow)
                text_draw_centred_shadowed(c[0], c[1], c[2], c[3], item.x0, item.x1, item.text.c_str());
            else
                text_draw_centred(c[0], c[1], c[2], c[3], item.x0, item.x1, item.text.c_str());
        }
        glPopMatrix();
    }
    if (rows) widget_end();
}

void view_track_camera()
{
    float position[3], rotation[9], fov;
    clear_watched_velocity();
    if (keyframe_camera && keyframe_camera_at(sim_tick, position, rotation, &fov)) {
        scene_render(position, rotation, fov, -1);
        return;
    }
    const track_camera* camera = &free_camera;
    if (camera_index >= 0 && camera_index < track_camera_list.count)
        camera = grow_array_at<track_camera>(&track_camera_list, camera_index);
    position[0] = camera->x;
    position[1] = camera->y;
    position[2] = camera->z;
    gfx_matrix_yaw_pitch(rotation, camera->pitch, camera->yaw);
    scene_render(position, rotation, camera->fov, -1);

    std::vector<overlay_item> items;
    view_build_overlays(&items);
    view_draw_overlays(items);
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
                           const float target_velocity[3], int snap)
{
    const double dt = sim_dt;
    const double most = pi_d * dt;  // the turn rates change by pi rad/s per second at most
    double yaw0 = camera->yaw, pitch0 = camera->pitch;
    double yaw_rate = camera->yaw_rate, pitch_rate = camera->pitch_rate;
    double want_yaw, want_pitch;

    if (!auto_camera) {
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
    widget_fill_rect(0, 0, 0, 1, -hw, hh, hw, -hh);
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
        widget_begin_text(25);
        text_draw_rgba(1, 1, 1, 1, message);
        widget_end();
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
