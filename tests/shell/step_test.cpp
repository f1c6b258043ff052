// The fixed step: events reach the steps their stamps fall in, the riding
// controls reach a rider created headless, the capture of a new key or axis
// (a fake axis device), the menus' Esc, the global keys, the view cycle, the
// cameras the controls drive and the audio recording.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/app.h"
#include "net/net.h"
#include "platform/audio.h"
#include "platform/fake_window.h"
#include "platform/input.h"
#include "resources/vfs.h"
#include "shell/bindings.h"
#include "shell/demo.h"
#include "shell/main_loop.h"
#include "shell/menu.h"
#include "shell/race.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/step.h"
#include "sim/state.h"
#include "support/ride_fixture.h"
#include "terrain/height.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/track.h"

namespace {

// Two axes of a fake stick whose values the tests set.
int stick_values[2];
int stick_open(vorl_device*) { return 1; }
void stick_close(vorl_device*) {}
int stick_read(vorl_device*, int index) { return stick_values[index]; }
void stick_free(vorl_device*) {}

struct step_test : fixtures::ride_test {
    vorl_device stick{};
    fake_window fw;
    key_binding saved[key_binding_count];
    double now = 1000.5;

    void SetUp() override
    {
        ride_test::SetUp();
        for (int i = 0; i < key_binding_count; i++) saved[i] = *key_bindings[i];
        stick.name = "Stick";
        stick.id = vorl_device_id(fw.w, "Stick");
        stick.axis_count = 2;
        stick.open_axes = stick_open;
        stick.close = stick_close;
        stick.read_axis = stick_read;
        stick.free = stick_free;
        vorl_device_add(fw.w, &stick);
        fw.w->axis_names = static_cast<const char**>(calloc(3, sizeof(const char*)));
        fw.w->axis_names[0] = "Stick.axis[0]";
        fw.w->axis_names[1] = "Stick.axis[1]";
        stick_values[0] = stick_values[1] = 0;

        app.window = fw.w;
        bindings_controls_init();
        bindings_resolve(fw.w);
        track_folder = "test";
        view_state = view_state_ride;
        menu_page = -1;
        menu_item = 0;
        paused = 1;  // the controls alone, unless a test runs the race
        net_connect_address = nullptr;
        net_connection = net_connection_t{};
        editor_enabled = 0;
        spy_mode = 0;
        camera_index = -1;
        auto_camera = 0;
        time_trial_mode = 0;
        opt_sticky_dab.index = 0;
        opt_reverse_steering.index = 1;
    }
    void TearDown() override
    {
        bindings_close_axes();
        for (int i = 0; i < key_binding_count; i++) *key_bindings[i] = saved[i];
        app.window = nullptr;
        track_folder = nullptr;
        ride_test::TearDown();
    }

    static uint32_t code(const key_binding& b) { return (uint32_t)b.key_code; }
    void post(uint32_t c, int down)
    {
        const double whole = std::floor(now);
        vorl_post_event(fw.w, c, down, (int)whole, (int)((now - whole) * 1e6));
    }
    void press(uint32_t c) { post(c, 1); }
    void release(uint32_t c) { post(c, 0); }
    // One step that takes every pending event.
    void step()
    {
        step_fixed(now, now);
        now += sim_dt;
    }
};

// Records the throttle, steer and lean axes of every step main_loop_run_fixed_steps runs.
std::vector<std::vector<float>> seen_axes;
void recording_step(double deadline, double frame_time)
{
    step_fixed(deadline, frame_time);
    seen_axes.push_back({control_axes[control_throttle], control_axes[control_steer], control_axes[control_lean]});
}

TEST_F(step_test, EventsReachTheStepsTheirStampsFallIn)
{
    frame_clock_t clock{};
    clock.target = 4 * sim_dt;  // four steps; their deadlines are now - 3 dt ... now
    const double frame = now;
    auto at = [&](double t, uint32_t c, int down) {
        const double whole = std::floor(t);
        vorl_post_event(fw.w, c, down, (int)whole, (int)std::lround((t - whole) * 1e6));
    };
    at(frame - 3.5 * sim_dt, code(bind_throttle), 1);      // step 1
    at(frame - 2.5 * sim_dt, code(bind_throttle), 0);      // step 2: same frame, another step
    at(frame - 0.5 * sim_dt, code(bind_left), 1);          // step 4
    at(frame + 1.0, code(bind_lean_forward), 1);           // after the frame: the last step takes it
    seen_axes.clear();
    main_loop_run_fixed_steps(&clock, frame, recording_step);
    const std::vector<std::vector<float>> expected = {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 1, -1}};
    EXPECT_EQ(seen_axes, expected);
}

TEST_F(step_test, KeysDriveTheirRidingControls)
{
    struct {
        std::vector<key_binding*> keys;
        int reversed;
        float throttle, steer, front, rear, lean, back_up;
    } cases[] = {
        {{&bind_throttle}, 1, 1, 0, 0, 0, 0, 0},
        {{&bind_left}, 1, 0, -1, 0, 0, 0, 0},  // reversed steering negates the sum
        {{&bind_left}, 0, 0, 1, 0, 0, 0, 0},
        {{&bind_left, &bind_right}, 1, 0, 0, 0, 0, 0, 0},
        {{&bind_front_brake, &bind_rear_brake}, 1, 0, 0, 1, 1, 0, 0},
        {{&bind_lean_forward}, 1, 0, 0, 0, 0, -1, 0},
        {{&bind_lean_backward, &bind_back_up}, 1, 0, 0, 0, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys[0]->label);
        bindings_controls_init();
        opt_reverse_steering.index = c.reversed;
        for (key_binding* b : c.keys) press(code(*b));
        step();
        EXPECT_FLOAT_EQ(r->throttle, c.throttle);
        EXPECT_FLOAT_EQ(r->steer, c.steer);
        EXPECT_FLOAT_EQ(r->front_brake, c.front);
        EXPECT_FLOAT_EQ(r->rear_brake, c.rear);
        EXPECT_FLOAT_EQ(r->lean, c.lean);
        EXPECT_FLOAT_EQ(r->back_up, c.back_up);
        for (key_binding* b : c.keys) release(code(*b));
        step();
    }

    // One key bound to Throttle and Lean Backward drives both.
    parse_binding(&bind_lean_backward, "(k)x");
    bindings_resolve(fw.w);
    press(code(bind_throttle));
    step();
    EXPECT_FLOAT_EQ(r->throttle, 1);
    EXPECT_FLOAT_EQ(r->lean, 1);
}

TEST_F(step_test, ClutchEngagesAtOnceAndLetsGoIn32Steps)
{
    press(code(bind_clutch));
    step();
    EXPECT_EQ(r->clutch, 0);
    release(code(bind_clutch));
    for (int i = 1; i <= 32; i++) {
        step();
        if (i < 32) {
            EXPECT_LT(r->clutch, 1) << i;
        }
    }
    EXPECT_EQ(r->clutch, 1);
    step();
    EXPECT_EQ(r->clutch, 1);
}

TEST_F(step_test, SitDabLatchesOnEachRiseWhenSticky)
{
    struct {
        int sticky;
        float after[4];  // after press, release, press, release
    } cases[] = {{1, {1, 1, 0, 0}}, {0, {1, 0, 1, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sticky);
        opt_sticky_dab.index = c.sticky;
        sticky_dab_state = 0;
        for (int i = 0; i < 4; i++) {
            post(code(bind_dab), i % 2 == 0);
            step();
            EXPECT_FLOAT_EQ(r->dab, c.after[i]) << i;
            step();  // held: no further toggle
            EXPECT_FLOAT_EQ(r->dab, c.after[i]) << i;
        }
    }
}

TEST_F(step_test, ShiftKeysChangeOneGearPerPress)
{
    const int first = r->gear;
    press(code(bind_upshift));
    step();
    step();
    EXPECT_EQ(r->gear, first + 1);
    release(code(bind_upshift));
    press(code(bind_downshift));
    step();
    EXPECT_EQ(r->gear, first);
}

TEST(StepBindings, AxisRangeMapsToZeroToOne)
{
    struct {
        int raw;
        float min, max, value;
    } cases[] = {
        {16384, 0.0625f, 0.9375f, 0.5f},  {32767, 0.0625f, 0.9375f, 1.0f}, {30720, 0.0625f, 0.9375f, 1.0f},
        {0, 0.0625f, 0.9375f, 0.0f},      {-16384, -0.0625f, -0.9375f, 0.5f}, {16384, -0.0625f, -0.9375f, 0.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(bindings_axis_value(c.raw, c.min, c.max), c.value) << c.raw;
}

TEST_F(step_test, CaptureTakesANamedKey)
{
    // The throttle starts on an axis: a key replaces it.
    parse_binding(&bind_throttle, "(0.0625,0.9375)Stick.axis[1]");
    bindings_resolve(fw.w);
    ASSERT_NE(bind_throttle.axis, nullptr);
    watch_pots(&bind_throttle);
    press('a');  // a character has no name: ignored, the capture goes on
    step();
    EXPECT_EQ(rebind_target, &bind_throttle);
    EXPECT_NE(bind_throttle.axis, nullptr);
    press(vorl_key_base + 0x1E);
    step();
    EXPECT_EQ(rebind_target, nullptr);
    EXPECT_EQ(bind_throttle.key_code, (int)(vorl_key_base + 0x1E));
    EXPECT_STREQ(bind_throttle.key_name, vorl_key_name(fw.w, vorl_key_base + 0x1E));
    EXPECT_EQ(bind_throttle.axis_name, nullptr);
    EXPECT_EQ(bind_throttle.axis, nullptr);
    EXPECT_EQ(pot_axes, nullptr);
    EXPECT_EQ(stick.axis_refcount, 0);
    EXPECT_EQ(menu_page, -1);  // the press was the capture's

    // Esc keeps the old binding and opens no menu.
    watch_pots(&bind_throttle);
    press((uint32_t)window_state.menu_keys[menu_key_esc]);
    step();
    EXPECT_EQ(rebind_target, nullptr);
    EXPECT_EQ(bind_throttle.key_code, (int)(vorl_key_base + 0x1E));
    EXPECT_EQ(menu_page, -1);
}

TEST_F(step_test, CaptureTakesAnAxisMovedPastHalfTravel)
{
    struct {
        int at_start[2];
        int moved[2];
        const char* bound;  // null: nothing binds
        float min, max;
    } cases[] = {
        {{0, 0}, {20000, 100}, "Stick.axis[0]", 0.0625f, 0.9375f},
        {{0, 0}, {100, -20000}, "Stick.axis[1]", -0.0625f, -0.9375f},
        {{0, 0}, {16000, -16000}, nullptr, 0, 0},
        {{0, 30000}, {100, 30000}, nullptr, 0, 0},  // off centre at the start: never watched
        {{0, -30000}, {20000, -32768}, "Stick.axis[0]", 0.0625f, 0.9375f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.moved[0] << " " << c.moved[1]);
        vorl_axis_close(bind_throttle.axis);
        bind_throttle = saved[0];
        bindings_resolve(fw.w);
        stick_values[0] = c.at_start[0];
        stick_values[1] = c.at_start[1];
        watch_pots(&bind_throttle);
        step();
        EXPECT_EQ(rebind_target, &bind_throttle);
        stick_values[0] = c.moved[0];
        stick_values[1] = c.moved[1];
        step();
        if (!c.bound) {
            EXPECT_EQ(rebind_target, &bind_throttle);
            EXPECT_STREQ(bind_throttle.key_name, "x");
            press((uint32_t)window_state.menu_keys[menu_key_esc]);
            step();
            EXPECT_EQ(rebind_target, nullptr);
            EXPECT_EQ(stick.axis_refcount, 0);
            continue;
        }
        EXPECT_EQ(rebind_target, nullptr);
        EXPECT_EQ(bind_throttle.key_name, nullptr);
        EXPECT_EQ(bind_throttle.key_code, 0);
        EXPECT_STREQ(bind_throttle.axis_name, c.bound);
        EXPECT_EQ(bind_throttle.min, c.min);
        EXPECT_EQ(bind_throttle.max, c.max);
        EXPECT_EQ(stick.axis_refcount, 1);  // only the binding's handle is left open
        // The new axis drives the throttle: half travel on its side is half throttle.
        const int axis = c.bound[11] - '0';
        stick_values[axis] = c.min > 0 ? 16384 : -16384;
        step();
        EXPECT_FLOAT_EQ(r->throttle, 0.5f);
    }
}

TEST_F(step_test, EscOpensAndClosesTheMenuAndAMenuFreezesTheLocalRace)
{
    const uint32_t esc = (uint32_t)window_state.menu_keys[menu_key_esc];
    paused = 0;
    press(esc);
    menu_page_changed = 0;
    step();
    EXPECT_EQ(menu_page, 0);
    EXPECT_EQ(menu_page_changed, 1);

    // Offline, a menu over the local rider freezes the race: no tick, no controls.
    const int tick = sim_tick;
    menu_page_changed = 0;  // as the main loop clears it every frame
    press(code(bind_throttle));
    press(code(bind_pause));  // the menu's, not the Pause key's
    step();
    EXPECT_EQ(menu_page_changed, 0);  // the change was seen after the Esc itself
    EXPECT_EQ(sim_tick, tick);
    EXPECT_EQ(r->throttle, 0);
    EXPECT_EQ(paused, 0);

    // Over a robot the race goes on behind the menu.
    race_session.slot_kind[0] = slot_kind_robot;
    step();
    EXPECT_EQ(sim_tick, tick + 1);
    race_session.slot_kind[0] = slot_kind_local;

    press(esc);
    release(esc);
    step();
    EXPECT_EQ(menu_page, -1);
    EXPECT_FLOAT_EQ(r->throttle, 1);  // the throttle key is still held
    EXPECT_EQ(sim_tick, tick + 2);
}

// A key as the platform delivers it: the press, its character (where it has
// one), the release.
struct typed_key {
    uint32_t code;
    int character;  // -1 when none
};

TEST_F(step_test, WithAMenuOpenPressesReachMenuKeyAndReleasesDoNot)
{
    const uint32_t down = (uint32_t)window_state.menu_keys[menu_key_down], up = (uint32_t)window_state.menu_keys[0];
    ASSERT_NE(down, 0u);
    // No page open: the key is not the menu's.
    press(down);
    release(down);
    step();
    EXPECT_EQ(menu_page, -1);
    EXPECT_EQ(menu_item, 0);

    press((uint32_t)window_state.menu_keys[menu_key_esc]);  // opens the main menu
    step();
    ASSERT_EQ(menu_page, 0);
    menu_page_changed = 0;  // as the main loop clears it every frame
    // Each press moves one row; a release moving it again would show here.
    for (int i = 0; i < 3; i++) {
        press(down);
        release(down);
    }
    step();
    EXPECT_EQ(menu_item, 3);
    // Down on the last row and up on row 0 stay where they are.
    for (int i = 0; i < 12; i++) {
        press(down);
        release(down);
    }
    step();
    EXPECT_EQ(menu_item, 8);
    for (int i = 0; i < 12; i++) {
        press(up);
        release(up);
    }
    step();
    EXPECT_EQ(menu_item, 0);
}

TEST_F(step_test, MainMenuButtonsOpenTheirPagesAndQuitWaitsForTheNextFrame)
{
    const typed_key enter = {(uint32_t)window_state.menu_keys[4], 13};
    const typed_key letter = {vorl_key_base + 30, 'a'};
    const uint32_t esc = (uint32_t)window_state.menu_keys[menu_key_esc];
    auto type = [&](const typed_key& k) {
        press(k.code);
        if (k.character >= 0) press((uint32_t)k.character);
        release(k.code);
    };
    // A frame: the main loop clears the page-change flag, then runs the step.
    auto frame = [&] {
        menu_page_changed = 0;
        step();
    };
    press(esc);
    frame();
    ASSERT_EQ(menu_page, 0);

    // Time Trial opens at its row 0; a later frame's Down reaches it; Esc leaves it.
    menu_item = 3;
    type(enter);
    frame();
    EXPECT_EQ(menu_page, 6);
    EXPECT_EQ(menu_item, 0);
    press((uint32_t)window_state.menu_keys[menu_key_down]);
    frame();
    EXPECT_EQ(menu_item, 1);
    press(esc);
    frame();
    EXPECT_EQ(menu_page, -1);

    // Quit with Enter shows the quit screen; the second key of that frame does not quit.
    press(esc);
    frame();
    ASSERT_EQ(menu_page, 0);
    menu_item = 8;
    type(enter);
    type(letter);
    frame();
    EXPECT_EQ(menu_page, 18);
    EXPECT_EQ(quit_requested, 0);
    // Esc keeps playing with no page open; a second Esc brings the main menu back.
    press(esc);
    frame();
    EXPECT_EQ(menu_page, -1);
    EXPECT_EQ(quit_requested, 0);
    press(esc);
    frame();
    EXPECT_EQ(menu_page, 0);

    // Any key in a later frame quits.
    menu_item = 8;
    type(enter);
    frame();
    ASSERT_EQ(menu_page, 18);
    type(letter);
    frame();
    EXPECT_EQ(quit_requested, 1);
}

TEST_F(step_test, PauseAndStep)
{
    paused = 0;
    press(code(bind_pause));
    step();
    EXPECT_EQ(paused, 1);
    const int tick = sim_tick;
    step();
    EXPECT_EQ(sim_tick, tick);
    for (int i = 0; i < 2; i++) {
        press(code(bind_step));
        release(code(bind_step));
    }
    step();
    EXPECT_EQ(sim_tick, tick + 2);  // one tick per press

    // While connecting, Pause does nothing.
    paused = 0;
    net_connect_address = "localhost";
    press(code(bind_pause));
    step();
    EXPECT_EQ(paused, 0);
}

TEST_F(step_test, RewindAndSkipSeekTheDemoASecond)
{
    std::string demo = "KV05 1 0 3 1800\ntest\ncrf450(2013)||||\n7\n";
    uint8_t record[state_record_bytes];
    state_record_encode(r, record);
    for (int t = 0; t < 400; t++) demo.append(reinterpret_cast<char*>(record), sizeof record);
    testutil::write_file(home.path + "/Corvale/demos/keys.kvdemo", demo);
    demo_file_arg = "@demos/keys.kvdemo";
    ASSERT_EQ(open_demo_reader(), 1);
    demo_file_arg = nullptr;
    race_session.slot_kind[0] = slot_kind_remote;
    sim_tick = 300;
    press(code(bind_rewind));
    step();
    EXPECT_EQ(sim_tick, 172);
    press(code(bind_skip));
    step();
    EXPECT_EQ(sim_tick, 300);
    session_close_demos();
}

TEST_F(step_test, TabCyclesTheViews)
{
    struct {
        int32_t kind;
        std::vector<int> views;  // after each Tab, through the view rules
    } cases[] = {
        {slot_kind_local, {view_state_orbit, view_state_ride, view_state_orbit}},
        {slot_kind_robot, {view_state_orbit, view_state_track_cameras, view_state_ride}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        race_session.slot_kind[0] = c.kind;
        view_state = view_state_ride;
        for (int expected : c.views) {
            press('\t');
            step();
            view_state = main_loop_view_rules(view_state);
            EXPECT_EQ(view_state, expected);
        }
    }
    // Auto-repeat: every Tab of one step counts.
    race_session.slot_kind[0] = slot_kind_robot;
    view_state = view_state_ride;
    press('\t');
    press('\t');
    step();
    EXPECT_EQ(view_state, view_state_track_cameras);
    // The title screen stays.
    view_state = view_state_title;
    press('\t');
    step();
    EXPECT_EQ(view_state, view_state_title);
}

TEST_F(step_test, DigitsSelectATrackCamera)
{
    track_camera camera{};
    grow_array_init(&track_camera_list, sizeof(track_camera), 16);
    for (int i = 0; i < 3; i++) grow_array_append(&track_camera_list, &camera);
    const struct {
        char digit;
        int index;
    } cases[] = {{'5', 2}, {'2', 1}, {'0', -1}, {'3', 2}};
    for (const auto& c : cases) {
        press((uint32_t)c.digit);
        step();
        EXPECT_EQ(camera_index, c.index) << c.digit;
    }
    grow_array_free(&track_camera_list);
}

TEST_F(step_test, PreviousAndNextBikeFollowTheRaceOrder)
{
    race_session.order_count = 3;
    for (int i = 0; i < 3; i++) race_session.order[i].slot = i;
    race_session.slot_kind[1] = race_session.slot_kind[2] = race_session.slot_kind[7] = slot_kind_robot;
    auto key = [&](const key_binding& b) {
        press(code(b));
        step();
        return race_session.watched_slot;
    };
    // Leaving the local rider needs spy mode.
    EXPECT_EQ(key(bind_next), 0);
    spy_mode = 1;
    EXPECT_EQ(key(bind_next), 1);
    EXPECT_EQ(key(bind_next), 2);
    EXPECT_EQ(key(bind_next), 2);
    spy_mode = 0;  // watching another slot the keys always work
    EXPECT_EQ(key(bind_prev), 1);
    EXPECT_EQ(key(bind_prev), 0);
    EXPECT_EQ(key(bind_prev), 0);
    race_session.watched_slot = 7;  // not in the race order
    EXPECT_EQ(key(bind_prev), 2);
    race_session.order_count = 0;
    EXPECT_EQ(key(bind_next), 2);
}

TEST_F(step_test, AutomaticCameraFollowsTheNextGateAndTheFreeCameraFlies)
{
    race_session.slot_kind[0] = slot_kind_robot;
    view_state = view_state_track_cameras;
    paused = 1;
    track_camera camera{};
    grow_array_init(&track_lap_sequence, sizeof(int), 16);
    for (int gate : {0, 1, 100002, 1, 2}) grow_array_append(&track_lap_sequence, &gate);
    track_first_lap_length = 3;
    track_lap_length = 2;
    grow_array_init(&track_camera_list, sizeof(track_camera), 16);
    for (int i = 0; i < 3; i++) grow_array_append(&track_camera_list, &camera);
    for (int& g : track_gate_camera) g = -1;
    track_gate_camera[0] = 0;
    track_gate_camera[1] = 2;
    track_gate_camera[2] = 1;

    // Sit/dab's rise turns the automatic camera on.
    press(code(bind_dab));
    camera_index = 0;
    step();
    EXPECT_EQ(auto_camera, 1);
    // The camera of the next gate: the first lap, then the later lap repeating.
    const struct {
        int gates_passed;
        int gate;
    } cases[] = {{1, 1}, {2, 2}, {3, 1}, {4, 2}, {5, 1}, {0, 0}};
    for (const auto& c : cases) {
        r->gate_log.count = 0;
        int32_t tick = 0;
        for (int i = 0; i < c.gates_passed; i++) grow_array_append(&r->gate_log, &tick);
        r->gates_passed = c.gates_passed;
        step();
        EXPECT_EQ(camera_index, track_gate_camera[c.gate]) << c.gates_passed;
    }
    // It never leaves the free camera.
    camera_index = -1;
    r->gate_log.count = 1;
    step();
    EXPECT_EQ(camera_index, -1);

    // The free camera dives toward the ground and stays 2 ft above it.
    free_camera = camera;
    free_camera.y = 20;
    free_camera.pitch = -1.2f;
    free_camera_speed = 0;
    press(code(bind_throttle));
    float lowest = 1e9f;
    for (int i = 0; i < 400; i++) {
        step();
        lowest = std::min(lowest, free_camera.y - terrain_height_average(terrain_current, free_camera.x,
                                                                         free_camera.z, 10.0f));
    }
    EXPECT_GT(free_camera_speed, 0);
    EXPECT_GE(lowest, 2.0f - 1e-4f);
    EXPECT_LT(free_camera.y, 20);
    EXPECT_FLOAT_EQ(free_camera.fov, (float)opt_fov.value);

    r->gate_log.count = 0;
    grow_array_free(&track_camera_list);
    grow_array_free(&track_lap_sequence);
    track_first_lap_length = track_lap_length = 0;
}

TEST_F(step_test, RecordedAudioHasOneBlockPerRaceTick)
{
    testutil::temp_dir dir;
    const std::string path = dir / "audio.raw";
    app.audio = vorl_audio_open_readback(nullptr, record_audio_rate, samples_per_step);
    ASSERT_NE(app.audio, nullptr);
    record_audio_file = vfs_open(path.c_str(), "wb");
    ASSERT_NE(record_audio_file, nullptr);
    paused = 0;
    for (int i = 0; i < 3; i++) step();
    paused = 1;
    step();
    press(code(bind_step));  // the Step key's tick records nothing
    step();
    vfs_close(record_audio_file);
    record_audio_file = nullptr;
    vorl_audio_close(app.audio);
    app.audio = nullptr;
    EXPECT_EQ(testutil::read_file(path).size(), 3u * 1380u);
}

TEST_F(step_test, BackingUpInATimeTrialAbortsTheAttemptAndRebuildsTheOrder)
{
    // A timed track of three gates: the first lap has four entries, a later
    // lap three.
    grow_array_init(&track_checkpoint_list, sizeof(track_checkpoint));
    grow_array_init(&track_lap_sequence, sizeof(int32_t));
    for (int g = 0; g < 3; g++) {
        track_checkpoint c{};
        c.centre[0] = 10.0f + 10.0f * g;
        c.centre[2] = 40.0f;
        c.direction[2] = -1.0f;
        c.radius = 10.0f;
        grow_array_append(&track_checkpoint_list, &c);
    }
    for (int e = 0; e < 7; e++) {
        const int32_t gate = e % 3;
        grow_array_append(&track_lap_sequence, &gate);
    }
    track_first_lap_length = 4;
    track_lap_length = 3;
    time_trial_mode = 1;
    race_session.results_final = 0;
    for (int g = 0; g < 6; g++) rider_set_gate_tick(r, g, 2000 + 100 * g);
    rider_set_gates_passed(r, 6);
    race_session.order_count = 0;
    time_trial_last_lap = 500;

    // "No": backing up only backs up.
    opt_time_trial_abort.index = 0;
    const double x0 = dBodyGetPosition(r->frame_body)[0];
    ASSERT_GT(std::fabs(x0 - 30.0), 10.0);
    press(code(bind_back_up));
    step();
    EXPECT_EQ(rider_gates_passed(r), 6);
    EXPECT_EQ(race_session.order_count, 0);
    release(code(bind_back_up));
    step();

    // "Yes": the rider stands at the gate before the lap's last with an empty
    // log and two gates counted, and the race order is rebuilt from it.
    opt_time_trial_abort.index = 1;
    press(code(bind_back_up));
    step();
    EXPECT_EQ(rider_gates_passed(r), 2);
    EXPECT_EQ(time_trial_last_lap, 0);
    ASSERT_EQ(race_session.order_count, 1);
    EXPECT_EQ(race_session.order[0].slot, 0);
    EXPECT_EQ(race_session.order[0].gates_passed, 2);
    EXPECT_EQ(race_session.order[0].last_gate_tick, -1);
    EXPECT_EQ(r->gate_log.count, 0);
    const dReal* p = dBodyGetPosition(r->frame_body);  // a few feet behind the gate's centre
    EXPECT_NEAR(p[0], 30.0, 5.0);
    EXPECT_NEAR(p[2], 40.0, 5.0);
    release(code(bind_back_up));
    step();

    time_trial_mode = 0;
    track_first_lap_length = track_lap_length = 0;
    grow_array_free(&track_checkpoint_list);
    grow_array_free(&track_lap_sequence);
}

}  // namespace
