// The scene renderer: one frame of the 3D world from one camera.
#include "render/scene.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "game/settings.h"
#include "platform/gl.h"
#include "render/bike.h"
#include "render/flare.h"
#include "render/gfx.h"
#include "render/shader.h"
#include "render/statue.h"
#include "resources/mathlib.h"
#include "resources/tex.h"
#include "sim/world.h"
#include "sim/rider.h"
#include "terrain/height.h"
#include "terrain/mesh.h"
#include "terrain/terrain.h"
#include "terrain/update.h"
#include "track/flaggers.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/track.h"

scene_camera_record scene_camera = {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
render_stats_t render_stats;
scene_services_t scene_services;

// Half size of the sky box: inside the far plane of every track in any view
// direction (2886 * sqrt(3) < 5000).
static constexpr float sky_box_scale = 2886.0f;

// ---- sort keys, order and grouping -------------------------------------------

int scene_billboard_key(const float back[3], const float camera[3], const float pos[3], float w, int* key)
{
    // Relative to the camera, so the key's range does not depend on where the
    // track lies; in double, so a float's whole range fits before the clamp.
    const double along = (double)back[0] * ((double)pos[0] - camera[0]) +
                         (double)back[1] * ((double)pos[1] - camera[1]) +
                         (double)back[2] * ((double)pos[2] - camera[2]) + w;
    const double k = std::floor(along * 1024.0) + scene_camera_key;
    if (std::isnan(k)) return 0;
    if (k <= 0.0) *key = 0;
    else if (k >= 2147483647.0) *key = 2147483647;
    else *key = (int)k;
    return 1;
}

int scene_billboard_keys(const float back[3], const float camera[3], track_billboard* list, int count,
                         int* order)
{
    int n = 0;
    for (int i = 0; i < count; i++) {
        track_billboard* bb = &list[i];
        if (!bb->texture || !bb->colour[3]) continue;
        const float w = i < scene_particle_billboards ? bb->size * bb->aspect : 0.0f;
        const float pos[3] = {bb->x, bb->y, bb->z};
        if (!scene_billboard_key(back, camera, pos, w, &bb->depth_key)) continue;
        if (bb->depth_key < scene_camera_key) order[n++] = i;
    }
    return n;
}

void scene_sort_billboards(const track_billboard* list, int* order, int n, int* scratch)
{
    int* from = order;
    int* to = scratch;
    for (int shift = 0; shift < 32; shift += 8) {
        int counts[257] = {};
        for (int i = 0; i < n; i++) counts[(((uint32_t)list[from[i]].depth_key >> shift) & 255) + 1]++;
        for (int b = 0; b < 256; b++) counts[b + 1] += counts[b];
        for (int i = 0; i < n; i++) to[counts[((uint32_t)list[from[i]].depth_key >> shift) & 255]++] = from[i];
        int* t = from;
        from = to;
        to = t;
    }
    // Four passes: the sorted list is back in `order`.
    order[n] = -1;
}

int scene_billboard_right(const float back[3], float right[2])
{
    const float len = std::sqrt(back[0] * back[0] + back[2] * back[2]);
    if (!(len > 0.0f)) return 0;
    right[0] = back[2] / len;
    right[1] = -back[0] / len;
    return 1;
}

static float cross_xz(const float a[2], const float c[2]) { return a[0] * c[1] - a[1] * c[0]; }

// Whether q and d overlap as seen from the camera in the horizontal plane.
static bool billboards_overlap(const track_billboard* q, const track_billboard* d, const float camera[3],
                               const float right[2])
{
    const float hq = q->size * q->aspect * 0.5f, hd = d->size * d->aspect * 0.5f;
    const float qx = q->x - camera[0], qz = q->z - camera[2];
    const float dx = d->x - camera[0], dz = d->z - camera[2];
    const float d1[2] = {dx - right[0] * hd, dz - right[1] * hd};
    const float d2[2] = {dx + right[0] * hd, dz + right[1] * hd};
    const float q1[2] = {qx - right[0] * hq, qz - right[1] * hq};
    const float q2[2] = {qx + right[0] * hq, qz + right[1] * hq};
    return cross_xz(q2, d1) < 0.0f && cross_xz(d2, q1) < 0.0f;
}

void scene_billboard_lookahead(const track_billboard* list, int* order, int n, const float camera[3],
                               const float right[2], int lookahead)
{
    if (lookahead <= 1) return;
    for (int l = 0; l < n; l++) {
        const int texture = list[order[l]].texture;
        int m = 1;
        while (m < lookahead && l + m < n && list[order[l + m]].texture != texture) m++;
        if (m >= lookahead || l + m >= n) continue;
        const int d = order[l + m];
        bool covered = false;
        for (int k = l + 1; k < l + m && !covered; k++) covered = billboards_overlap(&list[order[k]], &list[d], camera, right);
        if (covered) continue;
        for (int k = l + m; k > l + 1; k--) order[k] = order[k - 1];
        order[l + 1] = d;
    }
}

// ---- flaggers -----------------------------------------------------------------

int scene_start_flagger_picture(double now, double start, float duration, float* walked)
{
    double g;
    if (duration > 0.0f) {
        g = (now - (start + 1.0)) / duration;
        g = g < 0.0 ? 0.0 : (g > 1.0 ? 1.0 : g);
    } else {
        // No walk time: the flagger is at the start until start + 1, then at the end.
        g = now < start + 1.0 ? 0.0 : 1.0;
    }
    *walked = (float)g;
    if (now < start + 0.1) return 0;
    if (now < start + 0.4) return 1;
    if (now < start + 1.0) return 2;
    if (now >= start + 1.0 + (duration > 0.0f ? duration : 0.0f)) return 4;
    return 3;
}

int scene_lap_board_picture(int leader_gates, int first_lap_length, int lap_length, int half_lap, int final_lap)
{
    const int64_t n = (int64_t)leader_gates + 1;
    int64_t lap = 0;
    if (n >= first_lap_length) lap = lap_length > 0 ? (n - first_lap_length) / lap_length + 1 : 1;
    if (lap >= final_lap) return 3;
    if (lap == (int64_t)final_lap - 1) return 2;
    if (lap == half_lap) return 1;
    return 0;
}

// A flagger's billboard takes a new picture: the old animation pauses and the
// new one starts now.
static void flagger_show(track_billboard* bb, int texture)
{
    if (bb->texture == texture) return;
    tex_anim_pause((unsigned)bb->texture);
    tex_anim_start((unsigned)texture, sim_tick);
    bb->texture = texture;
}

void scene_update_flaggers()
{
    const int count = track_billboard_list.count;
    track_start_flagger_t& s = track_start_flagger;
    if (s.billboard >= 0 && s.billboard < count) {
        track_billboard* bb = grow_array_at<track_billboard>(&track_billboard_list, s.billboard);
        const double start = std::floor(race_session.flagger_tick * sim_dt);
        const double now = sim_tick * sim_dt;
        float g;
        const int picture = scene_start_flagger_picture(now, start, s.duration, &g);
        bb->x = s.a[0] + g * (s.b[0] - s.a[0]);
        bb->z = s.a[2] + g * (s.b[2] - s.a[2]);
        const float ground = terrain_current ? terrain_height_at(terrain_current, bb->x, bb->z) : 0.0f;
        bb->y = ground + s.a[1] + g * (s.b[1] - s.a[1]);
        flagger_show(bb, s.textures[picture]);
    }
    track_lap_flagger_t& f = track_lap_flagger;
    if (f.billboard >= 0 && f.billboard < count) {
        // With nobody in the race order the leader has passed no gate.
        const int leader_gates = race_session.order_count > 0 ? race_session.order[0].gates_passed : 0;
        const int picture = scene_lap_board_picture(leader_gates, track_first_lap_length, track_lap_length,
                                                    race_session.half_lap, race_session.final_lap);
        flagger_show(grow_array_at<track_billboard>(&track_billboard_list, f.billboard), f.textures[picture]);
    }
}

// ---- drawing --------------------------------------------------------------------

// Texture unit 0: the terrain and model drawing leave other units active.
static void use_unit0()
{
    if (gl_procs.glActiveTextureARB) gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
}

static void bind_texture(int texture)
{
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    render_stats.texture_changes++;
}

// The sky box about the camera under the view rotation `view`. With `behind`
// it goes where the ground left the cleared depth, at the far end of the depth
// range, and the ground is not shaded twice where it hides the sky.
static void draw_sky(const float view[16], bool behind)
{
    static const float corners[5][4][3] = {
        {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},  // north
        {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},      // east
        {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},      // south
        {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},  // west
        {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},      // up
    };
    static const float uv[4][2] = {{1 / 128.f, 1 / 128.f}, {1 / 128.f, 127 / 128.f}, {127 / 128.f, 127 / 128.f},
                                   {127 / 128.f, 1 / 128.f}};
    use_unit0();
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const bool fog = glIsEnabled(GL_FOG);
    GLfloat range[2] = {0, 1};
    if (behind) {
        if (fog) glDisable(GL_FOG);
        glGetFloatv(GL_DEPTH_RANGE, range);
        glDepthRange(1, 1);
        glDepthFunc(GL_LEQUAL);
    }
    glPushMatrix();
    glLoadMatrixf(view);
    glScalef(sky_box_scale, sky_box_scale, sky_box_scale);
    glColor4f(1, 1, 1, 1);
    for (int face = 0; face < 5; face++) {
        const int texture = track_sky_textures[face];
        if (texture) {
            glEnable(GL_TEXTURE_2D);
            bind_texture(texture);
        } else {
            glDisable(GL_TEXTURE_2D);
        }
        glBegin(GL_QUADS);
        for (int c = 0; c < 4; c++) {
            glTexCoord2fv(uv[c]);
            glVertex3fv(corners[face][c]);
        }
        glEnd();
    }
    glPopMatrix();
    if (behind) {
        glDepthRange(range[0], range[1]);
        glDepthFunc(GL_ALWAYS);
        if (fog) glEnable(GL_FOG);
    }
    glDepthMask(GL_TRUE);
}

// Whether every point of the ground lies well inside the far plane, so that
// none of it can share the cleared depth the sky drawn behind it tests for.
static bool ground_inside_far_plane(const terrain* t, const float position[3])
{
    float d2 = 0;
    for (int corner = 0; corner < 8; corner++) {
        const float x = (corner & 1 ? t->extent : 0.0f) - position[0];
        const float y = (corner & 2 ? t->max_height : t->min_height) - position[1];
        const float z = (corner & 4 ? t->extent : 0.0f) - position[2];
        d2 = std::fmax(d2, x * x + y * y + z * z);
    }
    const float reach = 0.99f * track_light.far_plane;
    return d2 < reach * reach;
}

void scene_set_light()
{
    const track_lighting& l = track_light;
    const float position[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0.0f};
    const float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1.0f};
    const float sun[4] = {l.sun_colour[0], l.sun_colour[1], l.sun_colour[2], 1.0f};
    const float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1.0f};
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
}

// Reach of the drawn bike and rider beyond the frame and rider bodies' centres:
// the wheels, the rider's head and limbs, and a margin.
static constexpr float rider_reach = 5.0f;

bool scene_rider_in_view(const rider* r, const float position[3], const float rotation[9])
{
    const dReal* a = dBodyGetPosition(r->frame_body);
    const dReal* b = dBodyGetPosition(r->rider_body);
    float d[3], centre[3];
    for (int i = 0; i < 3; i++) {
        centre[i] = 0.5f * (float)(a[i] + b[i]);
        d[i] = 0.5f * (float)(a[i] - b[i]);
    }
    const float radius = std::sqrt(dot3(d, d)) + rider_reach;
    sub3(d, centre, position);
    // In the camera's frame: x right, y up, ahead = -back.
    const float x = d[0] * rotation[0] + d[1] * rotation[3] + d[2] * rotation[6];
    const float y = d[0] * rotation[1] + d[1] * rotation[4] + d[2] * rotation[7];
    const float ahead = -(d[0] * rotation[2] + d[1] * rotation[5] + d[2] * rotation[8]);
    if (ahead <= -radius) return false;  // behind the camera (a NaN anywhere draws the rider)
    // Each side plane through the eye, x = w ahead, has the outward normal
    // (1, -w) / sqrt(1 + w^2).
    const float w = view_half_extents[0], h = view_half_extents[1];
    if (std::fabs(x) - w * ahead > radius * std::sqrt(1 + w * w)) return false;
    if (std::fabs(y) - h * ahead > radius * std::sqrt(1 + h * h)) return false;
    return true;
}

static void draw_billboards(const float position[3], const float rotation[9])
{
    const int count = track_billboard_list.count;
    if (count <= 0 || track_billboard_order.count < 2 * count) return;
    track_billboard* list = grow_array_at<track_billboard>(&track_billboard_list, 0);
    int* order = grow_array_at<int>(&track_billboard_order, 0);
    const float back[3] = {rotation[2], rotation[5], rotation[8]};
    const int n = scene_billboard_keys(back, position, list, count, order);
    scene_sort_billboards(list, order, n, order + count);
    float right[2];
    if (!scene_billboard_right(back, right)) return;
    scene_billboard_lookahead(list, order, n, position, right, opt_billboard_lookahead);

    use_unit0();
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);
    int bound = -1, drawn = 0;
    bool open = false;
    for (int k = 0; order[k] != -1; k++) {
        const track_billboard& bb = list[order[k]];
        if (bb.texture != bound) {
            if (open) glEnd();
            bind_texture(bb.texture);
            bound = bb.texture;
            glBegin(GL_QUADS);
            open = true;
        }
        const float h = bb.size * bb.aspect * 0.5f;
        const float rx = right[0] * h, rz = right[1] * h;
        glColor4ubv(bb.colour);
        glTexCoord2f(0, 1);
        glVertex3f(bb.x - rx, bb.y, bb.z - rz);
        glTexCoord2f(1, 1);
        glVertex3f(bb.x + rx, bb.y, bb.z + rz);
        glTexCoord2f(1, 0);
        glVertex3f(bb.x + rx, bb.y + bb.size, bb.z + rz);
        glTexCoord2f(0, 0);
        glVertex3f(bb.x - rx, bb.y + bb.size, bb.z - rz);
        drawn++;
    }
    if (open) glEnd();
    render_stats.billboards = drawn;
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}

// Riders' triangles handed on in one flush. A software renderer shades what it
// was given only once the commands are flushed (at the latest by the buffer
// swap), so the frame is flushed in parts: its threads then fill the ground and
// the first riders while the next riders are still being set up. The picture is
// the same; on other drivers a flush costs next to nothing.
static constexpr int scene_flush_triangles = 12000;

void scene_render(const scene_frame_record& frame)
{
    const float* position = frame.camera.position;
    const float* rotation = frame.camera.rotation;
    render_stats = {};
    shader_programs.switches = 0;

    if (track_first_lap_length + track_lap_length != 0) {
        scene_update_flaggers();
        scene_update_gate_flags();
    }
    tex_animate(sim_tick);

    memcpy(scene_camera.position, position, sizeof scene_camera.position);
    memcpy(scene_camera.rotation, rotation, sizeof scene_camera.rotation);
    terrain* t = terrain_current;
    if (t) {
        for (int i = 0; i < 3; i++) {
            t->camera_position[i] = position[i];
            t->camera_direction[i] = -rotation[i * 3 + 2];
        }
        terrain_update_textures(t);
    }

    gfx_set_projection((float)frame.window_size[0], (float)frame.window_size[1], frame.fov);
    // The transpose: its rows are the camera's axes.
    const float view[16] = {rotation[0], rotation[1], rotation[2], 0, rotation[3], rotation[4], rotation[5], 0,
                            rotation[6], rotation[7], rotation[8], 0, 0,           0,           0,           1};
    glLoadMatrixf(view);
    if (runtime_settings.shaders_on) shader_set_envmat(rotation);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);

    const bool sky = !runtime_settings.fugly;
    const bool sky_behind = sky && t && t->heights && ground_inside_far_plane(t, position);
    if (sky) {
        glClear(GL_DEPTH_BUFFER_BIT);
        if (!sky_behind) draw_sky(view, false);
    } else {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    const bool fog = track_fog_density > 0.0f;
    if (fog) glEnable(GL_FOG);
    glTranslatef(-position[0], -position[1], -position[2]);
    scene_set_light();
    if (t) terrain_draw(t);
    if (sky_behind) draw_sky(view, true);
    glFlush();

    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, 0.75f);
    const scene_frame_rider* riders = frame.riders;
    // Riders wholly outside the view are not drawn.
    bool seen[rider_slot_count];
    for (int slot = 0; slot < rider_slot_count; slot++)
        seen[slot] = riders[slot].r && scene_rider_in_view(riders[slot].r, position, rotation);
    int flushed = render_stats.triangles;
    for (int slot = 0; slot < rider_slot_count; slot++) {
        if (!seen[slot] || riders[slot].alpha != 1.0f) continue;
        bike_draw(riders[slot].r, riders[slot].mode, position);
        if (render_stats.triangles - flushed >= scene_flush_triangles) {
            glFlush();
            flushed = render_stats.triangles;
        }
    }
    if (render_stats.triangles != flushed) glFlush();
    scene_draw_statues(position);
    glDisable(GL_ALPHA_TEST);

    draw_billboards(position, rotation);

    for (int slot = 0; slot < rider_slot_count; slot++)
        if (seen[slot] && riders[slot].alpha < 1.0f) {
            draw_alpha = riders[slot].alpha;
            bike_draw(riders[slot].r, riders[slot].mode, position);
            draw_alpha = 1.0f;
        }
    if (runtime_settings.shaders_on) shader_use(shader_slot_fixed);
    if (runtime_settings.debug_level >= 2 && scene_services.debug_lines) scene_services.debug_lines(position);

    if (fog) glDisable(GL_FOG);
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    scene_draw_lens_flares(position, rotation);
}
