// The frame record the scene draws, filled from the race, and the scene's
// services.
#include "shell/frame.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "net/net.h"
#include "render/bike.h"
#include "render/gfx.h"
#include "render/scene.h"
#include "render/view.h"
#include "resources/mathlib.h"
#include "robots/lines.h"
#include "robots/robot.h"
#include "shell/commands.h"
#include "shell/hud.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/step.h"
#include "shell/widget.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/gates.h"
#include "track/lighting.h"

// ---- riders' fade -------------------------------------------------------------

static float body_distance(const rider* a, const rider* b)
{
    const dReal* p = dBodyGetPosition(rider_get_frame_body(a));
    const dReal* q = dBodyGetPosition(rider_get_frame_body(b));
    const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
    return (float)std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Each slot starts opaque, empty ones included, and the cases below lower only the slots they
// apply to: offline those of kind remote, online the remote ones and a spectator's local ones.
// Slots of other kinds stay at 1.
void frame_fade_alphas(float alpha[rider_slot_count])
{
    for (int slot = 0; slot < rider_slot_count; slot++) alpha[slot] = 1.0f;
    if (net_connection.socket == -1) {
        const rider* local = nullptr;
        for (int slot = 0; slot < rider_slot_count && !local; slot++)
            if (race_session.slot_kind[slot] == slot_kind_local && race_session.rider_slots[slot])
                local = race_session.rider_slots[slot];
        const float D = (float)opt_ghost_fade_distance.value;
        // Without a fade distance every ghost is opaque (the ramp would be 0 / 0).
        if (!local || !(D > 0.0f)) return;
        for (int slot = 0; slot < rider_slot_count; slot++) {
            if (race_session.slot_kind[slot] != slot_kind_remote || !race_session.rider_slots[slot]) continue;
            // The ramp runs from half the fade distance to the whole of it. With D = 10 a ghost 5
            // away or nearer gets 0, one at 7.5 gets (7.5 - 5) / 5 = 0.5, and one at 10 or beyond
            // gets 1.
            const float u = (body_distance(local, race_session.rider_slots[slot]) - D * 0.5f) / (D * 0.5f);
            alpha[slot] = u < 0.0f ? 0.0f : (u < 1.0f ? u : 1.0f);
        }
        return;
    }
    for (int slot = 0; slot < rider_slot_count; slot++) {
        if (!race_session.rider_slots[slot]) continue;
        // A start gate equal to net_spectator_gate marks this client as a spectator. For a racer
        // the test fails, and since its own slot is not remote either, that slot keeps alpha 1.
        if (race_session.slot_kind[slot] == slot_kind_local && net_connection.own_start_gate == net_spectator_gate)
            alpha[slot] = slot == race_session.watched_slot ? 1.0f : 0.0f;
        else if (race_session.slot_kind[slot] == slot_kind_remote)
            alpha[slot] = race_remote_rider_filter(slot) ? 1.0f : 0.0f;
    }
}

// ---- the frame ----------------------------------------------------------------

static int rider_mode(int slot, int first_person_slot)
{
    if (slot != first_person_slot) return 0;
    // Mode 0 goes to each slot not seen from its own eyes; the first-person slot gets 1 or 2 by
    // the hide-rider choice.
    return opt_hide_rider.index == 1 ? 1 : 2;
}

void frame_fill(scene_frame_record* frame, int first_person_slot)
{
    frame->window_size[0] = window_state.size[0];
    frame->window_size[1] = window_state.size[1];
    float alpha[rider_slot_count];
    frame_fade_alphas(alpha);
    // Empty slots are written too, with a null rider, so a record that is filled again keeps no
    // rider from before.
    for (int slot = 0; slot < rider_slot_count; slot++)
        frame->riders[slot] = {race_session.rider_slots[slot], alpha[slot], rider_mode(slot, first_person_slot)};
}

void frame_render(const float position[3], const float rotation[9], float fov, int first_person_slot)
{
    scene_frame_record frame{};
    frame_fill(&frame, first_person_slot);
    // The sizes come from the record's members because the array parameters are plain pointers
    // here, and sizeof on them would give the size of a pointer.
    memcpy(frame.camera.position, position, sizeof frame.camera.position);
    memcpy(frame.camera.rotation, rotation, sizeof frame.camera.rotation);
    frame.fov = fov;
    scene_render(frame);
}

void frame_ride_view(dBodyID body, int first_person_slot)
{
    scene_frame_record frame{};
    frame_fill(&frame, first_person_slot);
    view_ride(body, &frame);
}

void frame_track_camera_view()
{
    scene_frame_record frame{};
    // No slot equals -1, so every rider gets mode 0: a track camera is nobody's own eyes.
    frame_fill(&frame, -1);
    const track_camera* camera = &free_camera;
    if (camera_index >= 0 && camera_index < track_camera_list.count)
        camera = grow_array_at<track_camera>(&track_camera_list, camera_index);
    // A non-zero answer ends the view before any overlay is built; only the plain track-camera
    // picture gets the name, strip and lap board.
    if (view_track_camera(camera, &frame)) return;

    std::vector<hud_overlay_item> items;
    hud_build_overlays(&items);
    hud_draw_overlays(items);
}

// ---- the scene's services -----------------------------------------------------------

static void draw_robot_lines(const float position[3])
{
    if (!line_library) return;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The lines are translucent, so depth writing is off while they draw and the depth buffer
    // stays as the scene left it. It must come back on below, or whatever draws next would leave
    // no depth.
    glDepthMask(GL_FALSE);
    for (int s = 0; s < track_first_lap_sections; s++)
        for (int i = 0; i < line_slots_per_section; i++) {
            const line_slot& slot = line_library[s].slots[i];
            if (!slot.points || slot.count <= 0) continue;
            glBegin(GL_LINE_STRIP);
            for (int k = 0; k < slot.count; k++) {
                const line_point& p = slot.points[k];
                const float at[3] = {p.x, p.y, p.z};
                float d[3];
                sub3(d, at, position);
                // The fade uses the squared distance from the camera: 20 feet away gives 1 - 0.001
                // * 400 = 0.6, and from about 30.6 feet on the floor of 1/16 keeps the line
                // faintly visible.
                const float a = clamp_nan_passes(1.0f - 0.001f * dot3(d, d), 1.0f / 16, 1.0f);
                glColor4f(1, 1, 1, a);
                glVertex3f(p.x, p.y, p.z);
            }
            glEnd();
        }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

static void draw_path_markers(const rider* r)
{
    // The robot's state is read without a test, so r must be a rider that robot_of has a robot
    // for.
    const robot_state* robot = robot_of(r);
    const int current = robot->path_index;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    // One quad batch stays open round all the markers, so bike_draw_markers runs between glBegin
    // and glEnd, where GL accepts vertex and colour calls but no state changes.
    glBegin(GL_QUADS);
    for (int i = 0; i < robot->path.count; i++) {
        // The cast is there because grow_array_at takes a non-const array; the path is only read.
        const line_point* p = grow_array_at<line_point>(const_cast<grow_array*>(&robot->path), i);
        const float at[3] = {p->x, p->y, p->z};
        if (i == current) {
            const float white[3] = {1, 1, 1};
            bike_draw_markers(at, white, 0.25f);
        } else {
            const float grey[3] = {0.5f, 0.5f, 0.5f}, airborne[3] = {0.5f, 0.5f, 1.0f};
            // A negative speed marks a point of the path where the bike is in the air; such points
            // are bluish, the others grey.
            bike_draw_markers(at, p->speed >= 0 ? grey : airborne, 0.125f);
        }
    }
    glEnd();
}

static int flying_keyframe_camera(int tick, float position[3], float rotation[9], float* fov)
{
    // While no keyframe camera flies the second call is skipped, so position, rotation and fov
    // stay unwritten and may be used only after a non-zero answer.
    return keyframe_camera && commands_keyframe_camera_at(tick, position, rotation, fov);
}

// Online, a remote rider not heard from for a second is passed over.
static int slot_heard(int slot)
{
    if (net_connection.socket == -1 || race_session.slot_kind[slot] != slot_kind_remote ||
        slot == net_connection.own_slot)
        return 1;
    return net_slot_heard_recently(slot);
}

void frame_connect()
{
    scene_services.debug_lines = draw_robot_lines;
    scene_services.debug_path = draw_path_markers;
    scene_services.keyframe_camera = flying_keyframe_camera;
    scene_services.slot_heard = slot_heard;
    view_services.begin_text = widget_begin_text;
    view_services.end_text = widget_end;
    view_services.fill_rect = widget_fill_rect;
}
