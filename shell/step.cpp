// The fixed step: input events up to the step's deadline, the riding controls,
// the global keys, the cameras driven by the controls, the network client and
// the race tick.
#include "shell/step.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "editor/editor.h"
#include "game/app.h"
#include "net/net.h"
#include "platform/audio.h"
#include "platform/input.h"
#include "render/view.h"
#include "resources/vfs.h"
#include "shell/bindings.h"
#include "shell/demo.h"
#include "shell/main_loop.h"
#include "shell/menu.h"
#include "shell/race.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "sim/collide.h"
#include "sim/controls.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "terrain/height.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "track/gates.h"
#include "track/track.h"

// Advances the game by one simulation step: step_fixed drains the events due by the deadline,
// samples the bound controls into control_axes, passes those axes to the watched local rider or to
// a camera, then runs the network client and the race tick. Events come first, so a key press
// already counts in the step that takes it. Each event passes down a chain of handlers (binding
// capture, menu, editor, global keys), where one that consumes it ends the chain. The state shared
// between steps is file-level: the axes, the sticky sit/dab latch, the camera selection and the
// last menu page seen. Two early returns in step_fixed hold the race still while offline, one for
// an open menu and one for the editor.
float control_axes[9];
int sticky_dab_state;
float sticky_dab_previous;
int auto_camera;
float auto_camera_previous;
track_camera free_camera;
float free_camera_speed;
int camera_index = -1;

// The menu page seen after the previous event.
static int previous_menu_page = -1;
// An automatic camera switch makes the next aim snap.
static int snap_next_aim;

// Choices of the Bike Setup and Time Trial pages.
constexpr int choice_yes = 1;

static bool track_loaded() { return track_folder != nullptr; }
// Not connected and not connecting.
static bool offline() { return !net_connect_address && net_connection.socket == -1; }

// A key_code of 0 means unbound; without that test an event with code 0 would match every unbound
// command.
static bool is_key(uint32_t code, const key_binding& b) { return b.key_code != 0 && code == (uint32_t)b.key_code; }

static int track_camera_count() { return track_camera_list.count; }

void step_reseat_riders()
{
    // The terrain has to be brought up to date first, because the contact tests below run against
    // it.
    terrain_update_full(terrain_current);
    for (rider* r : race_session.rider_slots) {
        if (!r) continue;
        // The test is made 0.125 ft above the resting height and the same amount is taken off at
        // the end. A rider already clear at the first test therefore ends where it began, and one
        // that needs two lifts ends 0.5 ft higher.
        rider_translate(r, 0.0f, 0.125f, 0.0f);
        for (;;) {
            const int touching = collide_rider_ground(r);
            // Emptied after every test, so contacts found at a rejected height are not left in the
            // group for the simulation to act on.
            dJointGroupEmpty(ode_contacts);
            if (!touching) break;
            rider_translate(r, 0.0f, 0.25f, 0.0f);
        }
        rider_translate(r, 0.0f, -0.125f, 0.0f);
    }
    dJointGroupEmpty(ode_contacts);
}

void step_view_cycle()
{
    switch (view_state) {
    case view_state_ride: view_state = editor_enabled ? view_state_editor : view_state_orbit; break;
    case view_state_editor:
        step_reseat_riders();
        view_state = view_state_orbit;
        break;
    case view_state_orbit: view_state = view_state_track_cameras; break;
    case view_state_track_cameras: view_state = view_state_ride; break;
    default: break;  // the title screen stays
    }
}

// Previous Bike (-1) or Next Bike (+1) through the race order.
static void watch_next(int direction)
{
    // With an empty order the clamp below would give index -1.
    if (race_session.order_count <= 0) return;
    if (main_loop_watched_is_local() && !spy_mode &&
        !(net_connection.socket != -1 && net_connection.own_start_gate == net_spectator_gate))
        return;
    int k = 0;
    while (k < race_session.order_count && race_session.order[k].slot != race_session.watched_slot) k++;
    // Clamps at both ends instead of wrapping. A watched slot that is not in the order leaves k at
    // order_count, so either direction then picks the last entry.
    k = direction < 0 ? std::max(k - 1, 0) : std::min(k + 1, race_session.order_count - 1);
    race_session.watched_slot = race_session.order[k].slot;
}

// The global command keys, with no menu open.
static void global_key(uint32_t code, int down)
{
    // Tested ahead of the title check, so the console also opens from the title screen. In the
    // editor the key is left to editor_key.
    if (is_key(code, bind_console) && view_state != view_state_editor) {
        if (down) {
            menu_page = page_console;
            menu_item = 0;
        }
        return;
    }
    if (view_state == view_state_title) return;
    // The editor sees every event first; it never takes Tab, the way out.
    if (view_state == view_state_editor && editor_key(code, down) && code != '\t') return;
    if (is_key(code, bind_pause)) {
        if (down && !net_connect_address) paused = !paused;
    } else if (is_key(code, bind_step)) {
        // Runs one tick directly, since finish_step runs none while paused.
        if (down && paused) race_tick();
    } else if (code == '\t') {
        step_view_cycle();
    } else if (is_key(code, bind_rewind)) {
        if (down) seek_demo(-1.0f);
    } else if (is_key(code, bind_skip)) {
        if (down) seek_demo(1.0f);
    } else if (is_key(code, bind_prev)) {
        if (down) watch_next(-1);
    } else if (is_key(code, bind_next)) {
        if (down) watch_next(1);
    } else if (is_key(code, bind_screenshot)) {
        if (down && view_state != view_state_editor) screenshot_requested = 1;
    } else if (code >= '0' && code <= '9') {
        // Digit 0 gives -1, the free camera, and digit n gives index n - 1, held to the last
        // camera. With five cameras, 3 selects index 2 and 9 selects index 4; with none, every
        // digit selects the free camera.
        if (down) camera_index = std::min((int)(code - '0'), track_camera_count()) - 1;
    }
}

static void handle_event(uint32_t code, int down)
{
    // Called before anything can consume the event, so a key released while a menu is open is
    // still reported to the controls.
    bindings_controls_key(code, down);
    if (window_state.menu_keys[menu_key_mouse] != 0 && code == (uint32_t)window_state.menu_keys[menu_key_mouse])
        window_state.mouse_button_held = down;
    // A capture in progress comes before Esc and the menus, so the key being bound does not also
    // act as a command.
    if (down && bindings_rebind_key_press(app.window, code, (uint32_t)window_state.menu_keys[menu_key_esc])) return;
    const bool esc =
        down && window_state.menu_keys[menu_key_esc] != 0 && code == (uint32_t)window_state.menu_keys[menu_key_esc];
    if (esc && menu_page == -1) {
        menu_page = page_main;
        menu_item = 0;
        menu_key((int)code);
        return;
    }
    if (esc) {
        menu_page = -1;
        menu_item = 0;
    } else if (menu_page != -1) {
        // Menus act on presses only; a release ends here and does not reach the global keys.
        if (!down) return;
        menu_key((int)code);
        if (!track_loaded()) view_state = view_state_title;
        return;
    }
    global_key(code, down);
}

// The step's input events: all that are pending when the deadline is the
// frame's, else those stamped no later than the deadline.
static void take_events(double deadline, double frame_time)
{
    if (!app.window) return;
    const double whole = std::floor(deadline);
    const int seconds = (int)whole;
    // The deadline is split into whole seconds and microseconds for the poll: 12.25 becomes 12 and
    // 250000.
    const int microseconds = (int)((deadline - whole) * 1e6);
    uint32_t code;
    int down;
    for (;;) {
        const int got = deadline >= frame_time ? vorl_event_poll(app.window, &code, &down)
                                               : vorl_event_poll_before(app.window, &code, &down, seconds,
                                                                        microseconds);
        if (!got) break;
        handle_event(code, down);
        // A page change is seen at once, so the keys after it in this frame
        // are ignored but the next frame's first key is not.
        if (menu_page != previous_menu_page) {
            previous_menu_page = menu_page;
            menu_page_changed = 1;
        }
    }
}

static float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// A rise of v from below 0.5 to 0.5 or more against *previous, which takes v.
static bool rose(float v, float* previous)
{
    // Only the crossing counts: 0.4 then 0.6 is a rise, while 0.6 then 0.9 is not, so a held
    // control toggles once.
    const bool rise = *previous < 0.5f && v >= 0.5f;
    *previous = v;
    return rise;
}

static void feed_rider(rider* r)
{
    const float* a = control_axes;
    rider_controls c;
    c.steer = opt_reverse_steering.index == choice_yes ? -a[control_steer] : a[control_steer];
    c.front_brake = a[control_front_brake];
    c.rear_brake = a[control_rear_brake];
    c.throttle = a[control_throttle];
    if (opt_sticky_dab.index == choice_yes) {
        if (rose(a[control_dab], &sticky_dab_previous)) sticky_dab_state = !sticky_dab_state;
        c.dab = sticky_dab_state ? 1.0f : 0.0f;
    } else {
        c.dab = a[control_dab];
    }
    c.back_up = a[control_back_up];
    c.lean = a[control_lean];
    // A pulled lever engages at once; letting it go takes a quarter second.
    const float target = clamp01(1.0f - a[control_clutch] * 8.0f / 7.0f);
    // The axis is inverted: 0 gives a target of 1, and 0.875 or more gives 0, so the last eighth
    // of the travel changes nothing. A lower target is taken at once; a higher one is approached
    // at 4 per second.
    const float current = rider_get_clutch(r);
    c.clutch = target <= current ? target : current + 4.0f * (float)sim_dt;
    c.shift = a[control_shift] > 0.5f ? 1 : a[control_shift] < -0.5f ? -1 : 0;
    controls_apply(r, c);
}

static void orbit_controls()
{
    const float* a = control_axes;
    orbit_yaw += a[control_steer] * (float)M_PI / 512.0f;
    // One correction is enough as long as a single step turns by less than a full circle.
    if (orbit_yaw > (float)M_PI) orbit_yaw -= 2.0f * (float)M_PI;
    if (orbit_yaw < -(float)M_PI) orbit_yaw += 2.0f * (float)M_PI;
    if (a[control_throttle] > 0.5f) orbit_distance = std::max(orbit_distance - 1.0f / 64.0f, 0.25f);
    if (a[control_front_brake] > 0.5f) orbit_distance += 1.0f / 64.0f;
    orbit_height += a[control_shift] * (float)sim_dt;
}

// The camera that covers the next gate of the rider, -1 for none.
static int next_gate_camera(const rider* r)
{
    const int gate = track_gate_checkpoint(rider_gates_passed(r));
    // The gate number is checked against the table before indexing; a gate outside it counts as
    // having no camera.
    if (gate < 0 || gate >= track_gate_camera_count) return -1;
    return track_gate_camera[gate];
}

static void fly_free_camera()
{
    const float* a = control_axes;
    const float dt = (float)sim_dt;
    if (a[control_throttle] > 0.5f) free_camera_speed = std::min(free_camera_speed + 80.0f * dt, 100.0f);
    if (a[control_front_brake] > 0.5f) free_camera_speed = std::max(free_camera_speed - 80.0f * dt, -100.0f);
    // Drag applies even under throttle, so holding it gains a net 20 ft/s each second, or 140
    // while still moving backwards. The clamp at 0 keeps drag from reversing the motion.
    const float slow = 60.0f * dt;
    if (free_camera_speed > 0) free_camera_speed = std::max(free_camera_speed - slow, 0.0f);
    else free_camera_speed = std::min(free_camera_speed + slow, 0.0f);
    if (std::fabs(free_camera_speed) > 0.0001f) {
        const float s = free_camera_speed * dt;
        free_camera.x += std::sin(free_camera.yaw) * std::cos(free_camera.pitch) * s;
        free_camera.y += std::sin(free_camera.pitch) * s;
        free_camera.z += std::cos(free_camera.yaw) * std::cos(free_camera.pitch) * s;
        // The floor is 2 ft above the averaged ground height, and is applied only in steps where
        // the camera moves.
        const float lowest = terrain_height_average(terrain_current, free_camera.x, free_camera.z, 10.0f) + 2.0f;
        if (free_camera.y < lowest) free_camera.y = lowest;
    }
    free_camera.fov = (float)opt_fov.value;
}

static void track_camera_controls()
{
    if (rose(control_axes[control_dab], &auto_camera_previous)) auto_camera = !auto_camera;
    rider* r = main_loop_watched_rider();
    if (r) {
        if (auto_camera) {
            const int camera = next_gate_camera(r);
            // Automatic switching moves between track cameras only; a selected free camera (-1) is
            // never replaced.
            if (camera != -1 && camera_index != -1 && camera != camera_index) {
                camera_index = camera;
                snap_next_aim = 1;
            }
        }
        dBodyID frame = rider_get_frame_body(r);
        const dReal* p = dBodyGetPosition(frame);
        const dReal* v = dBodyGetLinearVel(frame);
        const float position[3] = {(float)p[0], (float)p[1], (float)p[2]};
        float velocity[3] = {(float)v[0], (float)v[1], (float)v[2]};
        // A paused body keeps its velocity although it is not moving, so the aim is given zero
        // instead.
        if (paused) velocity[0] = velocity[1] = velocity[2] = 0.0f;
        track_camera* camera = nullptr;
        if (camera_index == -1) camera = &free_camera;
        else if (camera_index >= 0 && camera_index < track_camera_count())
            camera = grow_array_at<track_camera>(&track_camera_list, camera_index);
        if (camera) {
            view_aim_track_camera(camera, control_axes, position, velocity, snap_next_aim, auto_camera);
            // Cleared only after an aim has used it, so a pending snap waits until a camera is
            // available.
            snap_next_aim = 0;
        }
    }
    // Runs whichever camera is selected, and also with no rider to watch.
    fly_free_camera();
}

// The controls drive the local rider, or else the orbit or track cameras.
static void apply_controls()
{
    if (main_loop_watched_is_local()) {
        if (time_trial_mode && control_axes[control_back_up] > 0.5f && opt_time_trial_abort.index == choice_yes)
            reset_practice();
        // Asked again because reset_practice may have changed which rider is watched.
        if (main_loop_watched_is_local() && main_loop_watched_rider()) feed_rider(main_loop_watched_rider());
    } else if (view_state == view_state_orbit) {
        orbit_controls();
    } else if (view_state == view_state_track_cameras) {
        track_camera_controls();
    }
}

// The mixed audio of a step that ran the race tick, for "--record-audio".
static void record_audio_block()
{
    if (!record_audio_file || !app.audio) return;
    const uint8_t* block = vorl_audio_read_block(app.audio);
    // Two bytes for each of the step's frames. Steps that skip the race tick add nothing, so the
    // recording follows simulated time.
    if (block) vfs_write(record_audio_file, block, 2 * samples_per_step);
}

// The network client, the title screen rule and the race tick.
static void finish_step()
{
    // Cleared each step while a server address is set, so a pause made beforehand does not hold up
    // a network race.
    if (net_connect_address) paused = 0;
    net_client_tick();
    if (!track_loaded()) view_state = view_state_title;
    // When connected, the race does not tick until net_server_tick is above 0.
    if (!paused && view_state != view_state_title && (net_connection.socket == -1 || net_server_tick > 0)) {
        race_tick();
        record_audio_block();
    }
}

void step_fixed(double deadline, double frame_time)
{
    for (float& a : control_axes) a = 0.0f;
    take_events(deadline, frame_time);
    bindings_rebind_axis_watch();
    bindings_controls_sample();
    bindings_controls_sum(control_axes);

    const bool menu_open = menu_page != -1;
    // Returning here also skips the network client, which is why it applies only offline. When the
    // watched rider is not local, the race carries on behind the menu, but apply_controls is not
    // called.
    if (offline() && menu_open && main_loop_watched_is_local()) return;  // the race waits for the menu
    if (view_state == view_state_editor) {
        editor_step();
        // Offline the race stands still during editing; with a connection the step goes on to
        // finish_step so the network client keeps running.
        if (offline()) return;
    } else if (!menu_open && view_state != view_state_title) {
        apply_controls();
    }
    finish_step();
}
