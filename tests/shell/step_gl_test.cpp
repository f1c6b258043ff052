// The fixed step on the shipped default track (whose loading needs a GL
// context): leaving the editor re-seats a sunken rider on the ground, and the
// automatic camera follows the cameras file's camera of each next gate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "game/app.h"
#include "net/net.h"
#include "platform/fake_window.h"
#include "platform/input.h"
#include "shell/bindings.h"
#include "shell/level.h"
#include "shell/main_loop.h"
#include "shell/menu.h"
#include "shell/race.h"
#include "shell/settings.h"
#include "shell/step.h"
#include "sim/collide.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/glcontext.h"
#include "support/testutil.h"
#include "terrain/height.h"
#include "terrain/terrain.h"
#include "tools/datagen/course.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/track.h"

namespace {

// Loads the generated default track in a GL context and puts one rider in slot 0. Tests post keys,
// run single steps and look at the rider, the view and the camera. gtest runs TearDown even after
// a failed ASSERT in SetUp, which is why the rider pointer starts null and is checked before it is
// freed.
struct step_track_test : ::testing::Test {
    testutil::temp_dir home;
    fake_window fw;
    rider* r = nullptr;
    double now = 2000.5;

    void SetUp() override
    {

        level_connect();
        testutil::use_generated_data(home.path);
        ASSERT_TRUE(testutil::gl_context_open());
        // The list must exist before level_load, which fills it with the track's cameras; it is
        // freed after level_unload.
        grow_array_init(&track_camera_list, sizeof(track_camera), 16);
        ASSERT_EQ(sim_world_open(), 1);
        track_folder = course_track_folder;
        ASSERT_EQ(level_load(), 1);
        r = rider_create("crf450(2013)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        race_session = race_session_t{};
        race_session.rider_slots[0] = r;
        app.window = fw.w;
        bindings_controls_init();
        bindings_resolve(fw.w);
        menu_page = -1;
        // While paused, a step handles keys and cameras but runs no race tick, so physics can't
        // move the rider between a test's measurements.
        paused = 1;
        net_connect_address = nullptr;
        net_connection = net_connection_t{};
    }
    void TearDown() override
    {
        bindings_close_axes();
        app.window = nullptr;
        // The session lets go of the rider before it is freed, and the rider's bodies go before
        // the world that holds them.
        race_session = race_session_t{};
        if (r) rider_free(r);
        level_unload();
        sim_world_close();
        grow_array_free(&track_camera_list);
        editor_enabled = 0;
        testutil::gl_context_close();
    }
    void press(uint32_t code)
    {
        // The stamp of 2000 s lies before the first step's deadline of 2000.5 s, so the next step
        // takes the press.
        vorl_post_event(fw.w, code, 1, 2000, 0);
    }
    void step()
    {
        step_fixed(now, now);
        now += sim_dt;
    }
    float frame_y() const { return (float)dBodyGetPosition(rider_get_frame_body(r))[1]; }
    // Whether the rider touches the ground when moved up by dy (put back after).
    bool touches_at(float dy)
    {
        rider_translate(r, 0, dy, 0);
        const int touching = collide_rider_ground(r);
        // Discards the contact joints the collision made; left in place, they would stay attached
        // to the rider and spoil the joint counts.
        dJointGroupEmpty(ode_contacts);
        rider_translate(r, 0, -dy, 0);
        return touching != 0;
    }
};

TEST_F(step_track_test, LeavingTheEditorReseatsASunkenRider)
{
    race_session.slot_kind[0] = slot_kind_local;
    editor_enabled = 1;
    const track_start_post& post = track_start_posts[0];
    // Sinks the frame's origin relative to the terrain under the start post, deep enough that the
    // rider certainly touches; the next check confirms it.
    rider_translate(r, post.x, terrain_height_at(terrain_current, post.x, post.z) - 1.5f, post.z);
    ASSERT_TRUE(touches_at(0));
    // Counted after touches_at has emptied the contacts, so these are the rider's own joints
    // alone.
    const int own_joints = dBodyGetNumJoints(rider_get_frame_body(r));
    const float sunk = frame_y();

    // With the editor enabled, Tab goes from the ride view to the editor and then to the orbit
    // view. The second press leaves the editor and so re-seats the rider.
    view_state = view_state_ride;
    press('\t');
    step();
    EXPECT_EQ(view_state, view_state_editor);
    press('\t');
    step();
    EXPECT_EQ(view_state, view_state_orbit);

    // 0.125 ft below the first height, on the 0.25 ft ladder above the sunken
    // pose lifted 0.125 ft, where it stood clear.
    const float y = frame_y();
    // The lift of 0.125 and the final drop of 0.125 cancel, leaving whole rungs: a rider raised by
    // 1.5 ft gives 6. More than 0.5 means at least one rung was climbed.
    const float rungs = (y - sunk) / 0.25f;
    EXPECT_GT(rungs, 0.5f);
    EXPECT_NEAR(rungs, std::round(rungs), 1e-3f);
    // Moving up by 0.125 ft returns to the first clear height; moving down by as much reaches the
    // rung before it, which still touched.
    EXPECT_FALSE(touches_at(0.125f));
    EXPECT_TRUE(touches_at(-0.125f));
    // No contact joints are left behind.
    EXPECT_EQ(dBodyGetNumJoints(rider_get_frame_body(r)), own_joints);
}

TEST_F(step_track_test, AutomaticCameraTakesTheCameraOfTheNextGate)
{
    race_session.slot_kind[0] = slot_kind_robot;
    view_state = view_state_track_cameras;
    // With a single camera or a one-gate lap, the index could match without following anything.
    ASSERT_GT(track_camera_list.count, 1);
    ASSERT_GT(track_first_lap_length, 1);
    auto_camera = 1;
    camera_index = 0;
    // Runs through the first lap and two later laps, so the wrap from a later lap's end to its
    // start is covered as well.
    for (int n = 0; n < track_first_lap_length + 2 * track_lap_length; n++) {
        // The log is rebuilt with n entries and gates_passed set to match, keeping the rider's two
        // records of progress in agreement.
        r->gate_log.count = 0;
        int32_t tick = 0;
        for (int i = 0; i < n; i++) grow_array_append(&r->gate_log, &tick);
        r->gates_passed = n;
        // The sequence holds the first lap, then one later lap that repeats. With lengths 4 and 3,
        // n = 3 reads entry 3, n = 6 reads entry 6, and n = 7 wraps to entry 4.
        const int index =
            n < track_first_lap_length ? n : track_first_lap_length + (n - track_first_lap_length) % track_lap_length;
        int gate = *grow_array_at<int>(&track_lap_sequence, index);
        // An uncounted gate is stored with this offset added; taking it off gives the gate number
        // that indexes track_gate_camera.
        if (gate >= track_uncounted_gate) gate -= track_uncounted_gate;
        const int expected = track_gate_camera[gate];
        ASSERT_NE(expected, -1) << gate;  // the shipped cameras cover every gate
        step();
        EXPECT_EQ(camera_index, expected) << n;
    }
    auto_camera = 0;
    r->gate_log.count = 0;
    r->gates_passed = 0;
}

}  // namespace
