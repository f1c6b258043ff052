// A straight course for kinematic riders (bodies placed by the test each
// tick, no world step): four gates 100 ft apart along -z, of radius 10 ft,
// whose laps pass gates 0, 1, 2 and 3 with gate 2 passed but not counted
// (three sections a lap), its empty line library, and one rider made without
// GL. The log of the process is kept for the debug messages.
#pragma once

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cstdlib>
#include <string>

#include "robots/lines.h"
#include "shell/level.h"
#include "shell/race.h"
#include "shell/settings.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"
#include "support/testutil.h"
#include "track/gates.h"
#include "track/track.h"

namespace fixtures {

constexpr float gate_spacing = 100;
// ft per tick: 100 ft/s, 512 ticks from the start line to gate 3.
constexpr float course_step = 0.78125f;

// The folders of the whole test process (the file layer keeps the folders it
// found first): the data, the home folder and the log.
inline const testutil::temp_dir& course_dir()
{
    static testutil::temp_dir dir;
    return dir;
}
inline std::string course_log_path() { return course_dir() / "log.txt"; }

// Ends a course of a test: the race session emptied, the rider freed, the
// line library and the timing gates dropped, no track folder.
inline void close_course(rider* r)
{
    race_session = race_session_t{};
    rider_free(r);
    lines_remember();
    lines_library_free();
    track_gates_free();
    track_folder = nullptr;
}

struct course_test : world_test {
    const testutil::temp_dir& dir = course_dir();
    rider* r = nullptr;
    size_t log_mark = 0;

    void SetUp() override
    {
        setenv("VORL_LOGFILE", course_log_path().c_str(), 0);
        setenv("KV_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
        world_test::SetUp();
        level_connect();
        track_folder = "tr";
        std::string text = "checkpoints:\n";
        for (int i = 0; i < 4; i++) text += "10 [0 0 " + std::to_string(-gate_spacing * (i + 1)) + "] [0 0 -1]\n";
        text += "firstlap:\n0 1 100002 3\nnormallap:\n0 1 100002 3\n";
        testutil::write_file(dir / "data/tr/timing_gates", text);
        track_gates_read("@tr/timing_gates");
        lines_library_create();
        ASSERT_NE(line_library, nullptr);
        ASSERT_EQ(track_first_lap_sections + track_lap_sections, 6);
        r = rider_create("crf450(2013)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        sim_tick = 0;
        race_session = race_session_t{};
        // The race results stay as the test sets them: the race order, the
        // final lap.
        race_session.results_final = 1;
        runtime_settings.debug_level = 1;
        log_mark = testutil::read_file(course_log_path()).size();
        on_ground(true);
    }
    void TearDown() override
    {
        close_course(r);
        runtime_settings.debug_level = 0;
        world_test::TearDown();
    }

    void on_ground(bool touching)
    {
        for (wheel_contact& w : r->wheel_contacts) w.contact.depth = touching ? 0.1f : 0.0f;
    }
    // Front wheel at (x, z), the frame 2.5 ft behind it, heading and moving
    // along -z.
    void place(float z, float x = 0, float speed = course_step * 128)
    {
        dMatrix3 identity;
        dRSetIdentity(identity);
        dBodySetRotation(r->frame_body, identity);
        dBodySetPosition(r->frame_body, x, 2, z + 2.5f);
        dBodySetLinearVel(r->frame_body, 0, 0, -speed);
        dBodySetPosition(r->front_wheel_body, x, 1, z);
    }
    // What the log took since the test began.
    std::string new_log() { return testutil::read_file(course_log_path()).substr(log_mark); }
};

}  // namespace fixtures
