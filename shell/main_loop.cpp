// The main loop with its view rules, frame clock, engine gains, third-person
// camera and video-frame output.
#include "shell/main_loop.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "editor/editor.h"
#include "game/app.h"
#include "net/net.h"
#include "platform/audio.h"
#include "platform/devices.h"
#include "platform/log.h"
#include "platform/window.h"
#include "render/font.h"
#include "render/gfx.h"
#include "render/scene.h"
#include "render/view.h"
#include "resources/util.h"
#include "shell/bindings.h"
#include "shell/console.h"
#include "shell/frame.h"
#include "shell/hud.h"
#include "shell/menu.h"
#include "shell/race.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/step.h"
#include "shell/widget.h"
#include "sim/engine_sound.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "terrain/height.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "track/gates.h"
#include "track/track.h"

// Runs the program frame by frame: a pass settles which view is allowed, draws it, feeds the
// engine voices, then turns wall time into whole simulation steps. main_loop fixes that order, and
// its helpers share state through view_state, race_session, app and frame_clock. The clock raises
// the target time once drawing is done, and the step runner then brings step_time up to it, so the
// simulation moves in units of sim_dt whatever the frame rate. Being online changes several parts
// together: the lock rate and warp advance are ignored, the advance follows the server's tick, and
// some engines fall silent.
int view_state = view_state_ride;
int paused;
int hud_enabled = 1;
int pause_text_enabled = 1;
float lock_rate;
int warp_enabled;
int glfinish_enabled;

float orbit_yaw = 0.0f;
float orbit_height = 5.0f;
float orbit_distance = 10.0f;
float chase_center[3] = {0.0f, 2.52f, 0.52f};

vorl_axis* cursor_axes[2];

int frame_time_histogram[8];
// The minimum starts above the maximum, so the first advance between 0 and 1 s sets both.
double frame_advance_min = 1.0;
double frame_advance_max = 0.0;

frame_clock_t frame_clock;

static double platform_now()
{
    int seconds, microseconds;
    vorl_time(&seconds, &microseconds);
    return seconds + microseconds * 1e-6;
}

static void platform_sleep(double seconds)
{
    // The negated test returns for zero, negative and not-a-number waits alike. A wait of 2.25 s
    // is split into 2 s and 250000 microseconds.
    if (!(seconds > 0)) return;
    const double whole = std::floor(seconds);
    vorl_sleep((int)whole, (int)((seconds - whole) * 1e6));
}

const wall_clock_source platform_wall_clock = {platform_now, platform_sleep};

static bool online() { return net_connection.socket != -1; }

bool main_loop_watched_is_local()
{
    // The range is tested first because watched_slot indexes slot_kind; a number outside the slots
    // counts as not local.
    return race_session.watched_slot >= 0 && race_session.watched_slot < rider_slot_count &&
           race_session.slot_kind[race_session.watched_slot] == slot_kind_local;
}

rider* main_loop_watched_rider()
{
    return race_session.watched_slot >= 0 && race_session.watched_slot < rider_slot_count
               ? race_session.rider_slots[race_session.watched_slot]
               : nullptr;
}

// Each rule works on the result of the one before, so later rules win. With a track loaded and the
// watched slot empty, state 5 becomes 0 and then 4, and the editor gives way to 4 as well.
int main_loop_view_rules(int state)
{
    const bool track_loaded = track_folder != nullptr;
    if (track_loaded && state == view_state_title) state = view_state_ride;
    if (main_loop_watched_is_local() && state != view_state_editor && state != view_state_ride && state != view_state_orbit)
        state = view_state_ride;
    if (!main_loop_watched_rider()) state = view_state_track_cameras;
    if (!track_loaded) state = view_state_title;
    return state;
}

// A value that is not a number fails both comparisons and comes back unchanged.
static double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// The advance is simulated time and need not equal the wall time passed. A lock rate gives 1 /
// lock_rate even when the frame took longer, and warp gives its 100 steps without waiting; the
// remaining case uses the measured time.
double main_loop_clock_advance(frame_clock_t* clock, const wall_clock_source* wall)
{
    double now = wall->now();
    double elapsed = now - clock->previous_wall;

    // Sorts the frame by its length before any waiting. At 3 * sim_dt the tests against 1 and 2
    // steps fail and the one against 4 succeeds, giving bucket 2; 64 steps or more stay in 7.
    int bucket = 7;
    for (int k = 0; k < 7; k++)
        if (sim_dt * (1 << k) > elapsed) {
            bucket = k;
            break;
        }
    frame_time_histogram[bucket]++;

    double advance;
    if (!online() && lock_rate > 0) {
        const double period = 1.0 / lock_rate;
        // Only the rest of the period is slept. The time is read again afterwards so that the wait
        // belongs to this frame; otherwise the next one would measure it a second time.
        if (period > elapsed) {
            wall->sleep(period - elapsed);
            now = wall->now();
        }
        advance = period;
    } else if (!online() && warp_enabled) {
        advance = 100 * sim_dt;
    } else {
        // Never a frame without a step: wait until one step's worth has passed.
        while (elapsed < sim_dt) {
            wall->sleep(sim_dt - elapsed);
            now = wall->now();
            elapsed = now - clock->previous_wall;
        }
        // The part of a stall beyond 0.125 s is dropped here, which bounds the steps one frame has
        // to run.
        advance = std::min(elapsed, 0.125);
    }
    // Recorded before the online scaling, so the statistics show the unscaled advance.
    frame_advance_min = std::min(frame_advance_min, advance);
    frame_advance_max = std::max(frame_advance_max, advance);

    if (online()) {
        // Catch up with the server's tick, or let it catch up.
        const double d = ((double)net_server_tick - sim_tick - 1) * sim_dt;
        // d is the lag behind the server in seconds. When ahead, the clock slows to half speed at
        // worst: d = -0.5 gives a factor of 0.75, and -1 or less gives 0.5. When behind, it may
        // run up to 4 times as fast before start_tick (d = 1), but afterwards at most 1.125 times,
        // reached at d = 0.125.
        if (d < 0)
            advance *= 0.5 + 0.5 * clamp01(d + 1);
        else if (sim_tick < race_session.start_tick)
            advance *= 1 + 3 * clamp01(d);
        else
            advance *= 1 + 0.125 * clamp01(8 * d);
    }
    clock->previous_wall = now;
    clock->target += advance;
    app.total_time += advance;
    return now;
}

// step_time may end up to one step past the target, and the surplus carries over to the next
// frame. With the target 2.5 steps ahead, three steps run, with deadlines 1.5 and 0.5 steps before
// now and 0.5 steps after it.
void main_loop_run_fixed_steps(frame_clock_t* clock, double now, void (*step)(double deadline, double now))
{
    while (clock->step_time < clock->target) {
        clock->step_time += sim_dt;
        step(now - (clock->target - clock->step_time), now);
    }
}

// The pause and the editor are tested before the menu, so they mute even where an open menu would
// leave 0.25. With Volume at 5, that 0.25 becomes 0.125.
float main_loop_engine_master_gain()
{
    float g;
    if (paused || view_state == view_state_editor)
        g = 0.0f;
    else if (menu_page != -1)
        g = main_loop_watched_is_local() ? 0.0f : 0.25f;
    else
        g = 1.0f;
    return g * (float)opt_volume.value / 10.0f;
}

// The slot must lie within the rider slots, as it is used as an index unchecked. Kinds other than
// local and remote are not silenced here.
int main_loop_engine_slot_silenced(int slot)
{
    if (!online()) return 0;
    if (net_connection.own_start_gate == net_spectator_gate && race_session.slot_kind[slot] == slot_kind_local &&
        slot != race_session.watched_slot)
        return 1;
    if (race_session.slot_kind[slot] == slot_kind_remote && !race_remote_rider_filter(slot)) return 1;
    return 0;
}

float main_loop_engine_slot_gain(int slot, float master)
{
    // Tested before the watched slot, so a watched remote rider that the filter leaves out is
    // silent too.
    if (main_loop_engine_slot_silenced(slot)) return 0.0f;
    if (slot == race_session.watched_slot) return master;
    return master * (float)opt_comp_volume.value / 10.0f;
}

// v scaled to unit length (left alone when it has none).
static void to_unit(float* v, int n)
{
    float sum = 0;
    for (int i = 0; i < n; i++) sum += v[i] * v[i];
    const float length = std::sqrt(sum);
    if (length > 0)
        for (int i = 0; i < n; i++) v[i] /= length;
}

void main_loop_third_person_camera(const float target[3], const float forward[3], const float velocity[3], int chase,
                         const terrain* t, float eye[3], float rotation[9])
{
    float offset[3];
    float distance, height;
    if (chase) {
        const float f[3] = {forward[0], 0.0f, forward[2]};
        float dir[3] = {f[0], 0.0f, f[2]};
        // Unless the option is at index 1, the direction swings from the bike's heading to its
        // travel as speed grows: heading alone up to 10, w = 0.5 at 20, travel alone from 30. The
        // velocity is mixed in at full length, so it outweighs the heading well before w nears 1.
        // At w = 1 the mix equals the velocity, so there is no jump at 30.
        if (opt_rigid_camera.index != 1) {
            const float v[3] = {velocity[0], 0.0f, velocity[2]};
            const float speed = std::sqrt(v[0] * v[0] + v[2] * v[2]);
            if (speed >= 30.0f) {
                dir[0] = v[0];
                dir[2] = v[2];
            } else {
                const float w = (float)clamp01((speed - 10.0f) * 0.05f);
                dir[0] = f[0] + (v[0] - f[0]) * w;
                dir[2] = f[2] + (v[2] - f[2]) * w;
            }
        }
        offset[0] = -dir[0];
        offset[1] = 0.0f;
        offset[2] = -dir[2];
        distance = (float)opt_third_person_distance.value;
        height = (float)opt_third_person_height.value;
    } else {
        offset[0] = std::sin(orbit_yaw);
        offset[1] = 0.0f;
        offset[2] = std::cos(orbit_yaw);
        distance = orbit_distance;
        height = orbit_height;
    }
    // A bike standing on end and not moving has no horizontal direction: look
    // from behind along +z rather than from a point that is not a number.
    const float across = std::sqrt(offset[0] * offset[0] + offset[2] * offset[2]);
    // The negated test catches not-a-number as well as zero; an infinite length needs its own
    // test, because dividing by it gives no unit vector.
    if (!(across > 0) || !std::isfinite(across)) {
        offset[0] = 0.0f;
        offset[2] = 1.0f;
    }
    to_unit(offset, 3);

    eye[0] = target[0] + offset[0] * distance;
    eye[2] = target[2] + offset[2] * distance;
    eye[1] = target[1] + height;
    // The eye is lifted before back is computed from it, so the camera still aims at the target
    // when high ground pushes it up.
    const float lowest = terrain_height_average(t, eye[0], eye[2], 10.0f) + 5.0f;
    if (eye[1] < lowest) eye[1] = lowest;

    float back[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    to_unit(back, 3);
    // This is the world's up axis crossed with back, which keeps right horizontal and the camera
    // free of roll; up is then back crossed with right. For back = (0, 0, 1) they come out as (1,
    // 0, 0) and (0, 1, 0), an identity rotation.
    float right[3] = {back[2], 0.0f, -back[0]};
    to_unit(right, 3);
    const float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                         back[0] * right[1] - back[1] * right[0]};
    for (int row = 0; row < 3; row++) {
        rotation[row * 3 + 0] = right[row];
        rotation[row * 3 + 1] = up[row];
        rotation[row * 3 + 2] = back[row];
    }
}

// The chase or orbit camera of view state 3 around the watched rider.
static void draw_third_person(rider* r)
{
    dBodyID frame = rider_get_frame_body(r);
    dVector3 p;
    dBodyGetRelPointPos(frame, chase_center[0], chase_center[1], chase_center[2], p);
    const dReal* rot = dBodyGetRotation(frame);
    const dReal* vel = dBodyGetLinearVel(frame);
    const float target[3] = {(float)p[0], (float)p[1], (float)p[2]};
    // ODE keeps a rotation as three rows of four values, so entries 2, 6 and 10 are the body's z
    // axis in world coordinates; forward is its negative.
    const float forward[3] = {(float)-rot[2], (float)-rot[6], (float)-rot[10]};
    const float velocity[3] = {(float)vel[0], (float)vel[1], (float)vel[2]};
    float eye[3], rotation[9];
    main_loop_third_person_camera(target, forward, velocity, main_loop_watched_is_local(), terrain_current, eye, rotation);
    // frame_render runs with a zero watched velocity and the real one is stored only after it, so
    // moving either assignment changes what the drawing sees.
    app.watched_velocity[0] = app.watched_velocity[1] = app.watched_velocity[2] = 0.0f;
    frame_render(eye, rotation, (float)opt_fov.value, -1);
    for (int i = 0; i < 3; i++) app.watched_velocity[i] = velocity[i];
}

// Walks from the buffer's last row to its first; y is signed so that the loop can end below 0. The
// flush passes the frame on at once and lets a late write failure show in the result.
int main_loop_video_frame_write(FILE* out, const uint8_t* bottom_up, int width, int height)
{
    if (fprintf(out, "P6\n%d %d\n255\n", width, height) < 0) return 0;
    const size_t row = (size_t)width * 3;
    for (int y = height - 1; y >= 0; y--)
        if (fwrite(bottom_up + row * (size_t)y, 1, row, out) != row) return 0;
    return fflush(out) == 0;
}

// Reads the frame buffer and writes it to standard output; a frame whose
// pixels cannot be held is skipped.
static void write_video_frame(int width, int height)
{
    if (width <= 0 || height <= 0) return;
    uint8_t* pixels = static_cast<uint8_t*>(malloc((size_t)width * (size_t)height * 3));
    if (!pixels) return;
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    main_loop_video_frame_write(stdout, pixels, width, height);
    free(pixels);
}

// Removes at most one line per call. With three lines shown and show_until at 20, one goes just
// after 20 and the next no sooner than 25.
void main_loop_message_expiry_tick()
{
    if (app.total_time > message_ring.show_until && message_ring.visible_count > 0) {
        message_ring.visible_count--;
        message_ring.show_until = app.total_time + 5.0;
    }
}

int main_loop_warp_leader_lap()
{
    const int gates = race_session.order_count > 0 ? race_session.order[0].gates_passed : 0;
    return track_laps_of_gates(gates);
}

// A line of the 30-row text overlay, `row` rows below its first row, centred
// across the whole window, white with a shadow.
static void draw_overlay_line(int row, const char* text)
{
    widget_begin_text(30);
    glTranslatef(0.0f, (float)-row, 0.0f);
    // The grid is 30 rows high, so its width is 30 times the window's aspect ratio, about 53.3 at
    // 16:9. A view without height gets width 0 instead of a division by zero.
    const float width = view_half_extents[1] > 0 ? 30.0f * view_half_extents[0] / view_half_extents[1] : 0.0f;
    text_draw_centred_shadowed(1.0f, 1.0f, 1.0f, 1.0f, 0.0f, width, text);
    widget_end();
}

// Draws one frame and hands it to the driver; 0 when the frame could not be
// ended. The frame is shown once the steps after it are done: a software
// renderer fills its pixels meanwhile.
static int draw_frame()
{
    vorl_frame_info* frame = vorl_frame_begin(app.window);
    // Having no frame to draw into is not a failure: 1 keeps the loop going, so sounds and steps
    // continue.
    if (!frame) return 1;
    window_state.size[0] = frame->width;
    window_state.size[1] = frame->height;
    if (video_mode_active == video_mode_windowed) {
        runtime_settings.xres = frame->width;
        runtime_settings.yres = frame->height;
    }
    gfx_set_projection((float)frame->width, (float)frame->height, (float)opt_fov.value);

    rider* watched = main_loop_watched_rider();
    switch (view_state) {
    case view_state_ride:
        if (watched) frame_ride_view(rider_get_rider_body(watched), race_session.watched_slot);
        if (hud_enabled) draw_hud(race_session.watched_slot);
        break;
    case view_state_orbit:
        if (watched) draw_third_person(watched);
        if (hud_enabled) draw_hud(race_session.watched_slot);
        break;
    case view_state_track_cameras: frame_track_camera_view(); break;
    case view_state_editor: editor_draw(); break;
    case view_state_title: view_loading_screen(""); break;
    default: break;
    }
    if (hud_enabled) draw_overlay(race_session.watched_slot);
    // Read back at this point, the recording holds the HUD and overlay but not the pause text,
    // warm-up line or menu drawn below; a screenshot includes those.
    if (app.record_video && !paused && view_state != view_state_title) write_video_frame(frame->width, frame->height);
    if (paused && pause_text_enabled) draw_overlay_line(1, "Paused");
    if (main_loop_watched_is_local() && online() && net_connection.own_start_gate == net_spectator_gate)
        draw_overlay_line(28, "Warmup mode - collisions disabled");
    draw_menu_page();
    if (screenshot_requested) {
        screenshot_requested = 0;
        gfx_save_screenshot();
    }
    if (glfinish_enabled) glFinish();
    return vorl_frame_end_later(app.window);
}

static void feed_engine_sounds()
{
    if (!app.audio) return;
    const float master = main_loop_engine_master_gain();
    // A silenced engine is still rendered, with gain 0. The audio update comes once, after the
    // voices have been fed.
    for (int slot = 0; slot < rider_slot_count; slot++) {
        rider* r = race_session.rider_slots[slot];
        if (!r || !engine_voices[slot].sample) continue;
        engine_sound_render(r, &engine_voices[slot], main_loop_engine_slot_gain(slot, master));
    }
    vorl_audio_update(app.audio);
}

// The cursor for the menus: dragging while the button is held, hovering while not.
static void track_cursor()
{
    static int previous[2];
    static int hover_tested[2] = {-1, -1};
    for (int i = 0; i < 2; i++) window_state.mouse_pos[i] = cursor_axes[i] ? vorl_axis_read(cursor_axes[i]) : 0;
    const bool moved = window_state.mouse_pos[0] != previous[0] || window_state.mouse_pos[1] != previous[1];
    if (menu_page != -1) {
        if (window_state.mouse_button_held && moved) menu_key(menu_drag_code);
        // hover_tested changes only when a hover test runs, unlike previous, which follows every
        // frame. A resting mouse therefore does not take the selection back from the keyboard, and
        // movement made while the button was held is still tested after release.
        const bool hover_moved =
            window_state.mouse_pos[0] != hover_tested[0] || window_state.mouse_pos[1] != hover_tested[1];
        if (!window_state.mouse_button_held && !rebind_target && hover_moved && menu_page >= 0 &&
            menu_page < menu_page_count && menu_hover_lists[menu_page]) {
            hover_tested[0] = window_state.mouse_pos[0];
            hover_tested[1] = window_state.mouse_pos[1];
            const int row = widget_hit_test(menu_hover_lists[menu_page]);
            if (row >= 0) menu_item = row;
        }
    }
    previous[0] = window_state.mouse_pos[0];
    previous[1] = window_state.mouse_pos[1];
    // menu_key drops keys while this flag is set, so clearing it here ends that block once per
    // frame.
    menu_page_changed = 0;
}

// "--warp": a race restarts, on a lineup turned by one slot, once its leader
// reaches the final lap.
static void warp_restart()
{
    if (!warp_enabled || view_state == view_state_title) return;
    if (main_loop_warp_leader_lap() < race_session.final_lap) return;
    // The last entry is saved and the shift runs from the end, so nothing is overwritten before it
    // is copied: A, B, C becomes C, A, B.
    const int32_t last = race_lineup[rider_slot_count - 1];
    for (int i = rider_slot_count - 1; i > 0; i--) race_lineup[i] = race_lineup[i - 1];
    race_lineup[0] = last;
    start_session(race_lineup, 0, opt_record.index, (int)(opt_minutes.value * 60.0 / sim_dt), (int)opt_laps.value,
                  opt_robot_skill.index);
}

void main_loop()
{
    while (!quit_requested) {
        // Must come before drawing, since the last pass's steps may have changed the track or the
        // watched slot and draw_frame relies on the state fitting them.
        view_state = main_loop_view_rules(view_state);
        if (!draw_frame()) break;
        feed_engine_sounds();
        const double now = main_loop_clock_advance(&frame_clock, &platform_wall_clock);
        track_cursor();
        main_loop_run_fixed_steps(&frame_clock, now, step_fixed);
        warp_restart();
        // The title view means that no track was loaded when the rules ran, so there is no terrain
        // to refine.
        if (view_state != view_state_title) {
            terrain_update_frame(terrain_current);
            main_loop_message_expiry_tick();
        }
        vorl_frame_show(app.window);
    }
}
