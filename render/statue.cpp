// Statues and gate marks.
#include "render/statue.h"

#include <GL/gl.h>

#include <cmath>

#include "game/race.h"
#include "game/settings.h"
#include "platform/gl.h"
#include "render/bike.h"
#include "render/model.h"
#include "render/scene.h"
#include "render/shader.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/flaggers.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/track.h"

// Detail values up to this one drop statues beyond 20 x detail^2 feet.
constexpr double statue_detail_cull = 10.0;

// Binds on whichever unit is active, so the unit must be chosen first. Binding 0 counts as a
// change too, which is why callers compare with the last texture before calling.
static void bind_counted(int texture)
{
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    render_stats.texture_changes++;
}

static void active_unit(int unit)
{
    // Where the entry point is null the unit change is skipped, and later calls act on the unit
    // already active.
    if (gl_procs.glActiveTextureARB) gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

// Puts a map (0 = none) on unit 1 or 2, with texturing on there only for a map;
// the caller returns to unit 0.
static void bind_map(int unit, int map)
{
    active_unit(unit);
    if (map)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    bind_counted(map);
}

// Works from the statue-to-camera vector: drop the statue if it is too far, perhaps turn it, then
// draw it under its own matrix. A turn is stored in the statue, so it lasts into later passes and
// frames.
void scene_draw_statue(track_statue* s, const float camera[3], int env_pass)
{
    const float d[3] = {camera[0] - s->x, camera[1] - s->y, camera[2] - s->z};
    const float distance2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double detail = opt_model_detail.value;
    if (detail <= statue_detail_cull) {
        // At detail 5 the reach is 20 * 25 = 500 feet, compared as 250000 against the squared
        // distance to save a root. The return comes before glPushMatrix, so the matrix stack stays
        // balanced.
        const double reach = 20.0 * detail * detail;
        if ((double)distance2 > reach * reach) return;
    }
    glPushMatrix();
    glTranslatef(s->x, s->y, s->z);
    const float F = s->face_camera_distance;
    if (F != 0) {
        // With F = 100, a bias of 20 and a scale of 1, near is 80 and the statue turns once the
        // camera is more than 80 feet away.
        const float near = F - runtime_settings.lod_bias;
        const float scale = runtime_settings.lod_scale;
        const float across2 = d[0] * d[0] + d[2] * d[2];
        // Straight above (or below) the statue there is no horizontal direction to
        // face: it keeps its last orientation rather than take one of NaNs.
        if (near * near < scale * scale * distance2 && across2 > 0) {
            const float across = std::sqrt(across2);
            // A camera 30 along x and 40 along z gives across = 50, cx = 0.6 and cz = 0.8, so the
            // statue's z axis points at the camera horizontally. Height is left out, which keeps
            // the statue upright.
            const float cx = d[0] / across, cz = d[2] / across;
            // Columns x = (cz, 0, -cx), y = (0, 1, 0), z = (cx, 0, cz).
            const float turned[9] = {cz, 0, cx, 0, 1, 0, -cx, 0, cz};
            for (int i = 0; i < 9; i++) s->orientation[i] = turned[i];
        }
    }
    const float* o = s->orientation;
    // The orientation is stored row by row while OpenGL reads matrices column by column, so o[0],
    // o[3], o[6] form the first column.
    const float m[16] = {o[0], o[3], o[6], 0, o[1], o[4], o[7], 0, o[2], o[5], o[8], 0, 0, 0, 0, 1};
    glMultMatrixf(m);
    glColor4f(1, 1, 1, 1);
    const float position[3] = {s->x, s->y, s->z};
    if (env_pass)
        model_draw_env_plain(s->model, camera, position, s->orientation);
    else
        model_draw_plain(s->model, camera, position, s->orientation);
    glPopMatrix();
}

void scene_draw_statues(const float camera[3])
{
    const bool shaders = runtime_settings.shaders_on != 0;
    // Under lighting the alpha comes from the diffuse material, so draw_alpha drives the blending
    // of the lit pass.
    const float material[4] = {1, 1, 1, draw_alpha};
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, material);
    active_unit(0);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (shaders) shader_use(shader_slot_lit);

    // Lit pass: textures and maps change only between statues that differ.
    int colour = 0, normal = 0, specular = 0;
    for (int i = 0; i < track_statue_list.count; i++) {
        track_statue* s = grow_array_at<track_statue>(&track_statue_list, i);
        if (!s->model || !s->texture) continue;
        // colour starts at 0 and statues without a texture are skipped, so the first statue drawn
        // binds its texture whatever was bound before.
        if (s->texture != colour) {
            colour = s->texture;
            bind_counted(colour);
        }
        if (shaders) {
            bool changed = false;
            if (s->normal_map != normal) {
                normal = s->normal_map;
                bind_map(1, normal);
                changed = true;
            }
            if (s->specular_map != specular) {
                specular = s->specular_map;
                bind_map(2, specular);
                changed = true;
            }
            if (changed) {
                // bind_map leaves unit 1 or 2 active; without this the next colour texture would
                // land there.
                active_unit(0);
                // A specular map decides first: specular 9 picks slot 5 with any normal map,
                // normal 7 alone picks slot 3, and neither picks slot 1.
                shader_use(specular ? shader_slot_norm_spec_lit : normal ? shader_slot_norm_lit : shader_slot_lit);
            }
        }
        scene_draw_statue(s, camera, 0);
    }
    if (shaders) {
        // Units 1 and 2 are emptied before the next pass, and normal returns to 0 to match unit 1
        // and the plain environment program chosen below.
        if (specular) bind_map(2, 0);
        if (normal) bind_map(1, 0);
        active_unit(0);
        normal = 0;
    }

    // Reflection pass: the sky added onto the models' mirror-like parts.
    if (shaders) shader_use(shader_slot_env);
    glDisable(GL_LIGHTING);
    glBlendFunc(GL_ONE, GL_ONE);
    // One sky texture on unit 0 serves the whole pass; the statues' own colour textures are not
    // bound again.
    bind_counted(track_sky_textures[track_sky_env]);
    for (int i = 0; i < track_statue_list.count; i++) {
        track_statue* s = grow_array_at<track_statue>(&track_statue_list, i);
        if (!s->model || !s->texture || !model_needs_env(s->model)) continue;
        if (shaders && s->normal_map != normal) {
            // The program changes only between mapped and unmapped statues. For maps 0, 5, 8, 0 it
            // switches at 5 and at the last 0, while 8 is only a new bind. The test needs the old
            // value, so normal is updated after it.
            if (!normal) shader_use(shader_slot_norm_env);
            else if (!s->normal_map) shader_use(shader_slot_env);
            normal = s->normal_map;
            bind_map(1, normal);
            active_unit(0);
        }
        scene_draw_statue(s, camera, 1);
    }
    if (shaders && normal) {
        bind_map(1, 0);
        active_unit(0);
    }
    glDisable(GL_BLEND);
    if (shaders) shader_use(shader_slot_fixed);
}

// Whether the rider in a place of the race order counts for the marks (the
// scene services' slot_heard; without it every rider does).
static bool heard_from(int slot) { return !scene_services.slot_heard || scene_services.slot_heard(slot); }

// Runs in three steps that must keep their order: clear the marks, set them from the race order,
// then choose each flagger's picture from them.
void scene_update_gate_flags()
{
    const int gates = track_checkpoint_list.count;
    for (int g = 0; g < gates; g++) grow_array_at<track_checkpoint>(&track_checkpoint_list, g)->marked = 0;
    for (int k = 0; k < race_session.order_count; k++) {
        const int slot = race_session.order[k].slot;
        // The slot is range-checked before it indexes rider_slots, and an empty slot is passed
        // over.
        if (slot < 0 || slot >= rider_slot_count || !race_session.rider_slots[slot]) continue;
        if (!heard_from(slot) || !rider_get_spoiled(race_session.rider_slots[slot])) continue;
        const int g = track_gate_checkpoint(race_session.order[k].gates_passed);
        // An index outside the checkpoint list marks nothing. Several riders may mark the same
        // checkpoint with no further effect.
        if (g >= 0 && g < gates) grow_array_at<track_checkpoint>(&track_checkpoint_list, g)->marked = 1;
    }
    for (int f = 0; f < track_flagger_list.count; f++) {
        const track_flagger* flagger = grow_array_at<track_flagger>(&track_flagger_list, f);
        if (flagger->billboard < 0 || flagger->billboard >= track_billboard_list.count) continue;
        bool active = false;
        // One marked checkpoint is enough to make the flagger active; entries outside the list are
        // ignored.
        for (int c : flagger->checkpoints)
            if (c >= 0 && c < gates && grow_array_at<track_checkpoint>(&track_checkpoint_list, c)->marked) active = true;
        // Written on each call in both cases, so a flagger drops back to the idle picture once its
        // checkpoints are no longer marked.
        grow_array_at<track_billboard>(&track_billboard_list, flagger->billboard)->texture =
            active ? flagger->active_texture : flagger->idle_texture;
    }
}
