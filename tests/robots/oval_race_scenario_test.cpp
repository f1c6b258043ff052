// A robot race headless: an oval filled in memory (two 500 ft straights, turns
// of 150 ft radius), four gates, three start posts, and lines for it from the
// line maker, loaded from the track folder as a lines file. Three robots ride
// two laps through the race tick: every gate is logged for each, and no body
// state or control is ever anything but finite.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "robots/autopilot.h"
#include "robots/lines.h"
#include "robots/robot.h"
#include "shell/level.h"
#include "shell/race.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "sim/collide.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/start_setup.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"
#include "support/testutil.h"
#include "terrain/height.h"
#include "terrain/terrain.h"
#include "tools/datagen/line_maker.h"
#include "track/gates.h"
#include "track/track.h"

using namespace fixtures;

namespace {

constexpr float pi = 3.14159265358979f;
constexpr float radius = 150;

// The centre line: down the first straight along -z at x = 300 from z = 800
// to 300, a right turn round (450, 300), up the second straight at x = 600, a
// right turn round (450, 800) back to the start.
std::vector<course_point> oval_line()
{
    std::vector<course_point> c;
    float s = 0;
    auto add = [&](float x, float z, float dx, float dz, float curve) {
        c.push_back({x, z, dx, dz, s, curve});
        s += 2;
    };
    const float step = 2 / radius;
    for (float z = 800; z > 300; z -= 2) add(300, z, 0, -1, 0);
    for (float a = 0; a < pi; a += step)
        add(450 - radius * std::cos(a), 300 - radius * std::sin(a), std::sin(a), -std::cos(a), -1 / radius);
    for (float z = 300; z < 800; z += 2) add(600, z, 0, 1, 0);
    for (float a = 0; a < pi; a += step)
        add(450 + radius * std::cos(a), 800 + radius * std::sin(a), -std::sin(a), std::cos(a), -1 / radius);
    return c;
}

std::string bracket(float x, float y, float z)
{
    return "[" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "]";
}

struct OvalRace : world_test {
    testutil::temp_dir dir;
    rider* riders[3] = {};

    void SetUp() override
    {

        level_connect();
        setenv("KV_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
        world_test::SetUp();
        fill_flat(0, 4);
        terrain_current->friction_coef[0][0] = 1;
    }
    void TearDown() override
    {
        race_session = race_session_t{};
        for (rider* r : riders) rider_free(r);
        lines_remember();
        lines_library_free();
        track_gates_free();
        track_folder = nullptr;
        world_test::TearDown();
    }
};

}  // namespace

TEST_F(OvalRace, ThreeRobotsRideTwoLaps)
{
    // The gates: the lap line on the first straight, one at its end, two on
    // the second straight; three posts 3.3 ft apart 60 ft before the lap line.
    const float gx[] = {300, 300, 600, 600}, gz[] = {700, 350, 450, 750}, gdz[] = {-1, -1, 1, 1};
    std::string text = "startinggate:\n";
    for (int k = 0; k < 3; k++) text += bracket(300 + 3.3f * (float)(k - 1), 0, 760) + " 0 null null null\n";
    text += "checkpoints:\n";
    for (int i = 0; i < 4; i++) text += "22 " + bracket(gx[i], 2, gz[i]) + " " + bracket(0, 0, gdz[i]) + "\n";
    text += "firstlap:\n1 2 3 0\nnormallap:\n1 2 3 0\n";
    testutil::write_file(dir / "data/oval/timing_gates", text);
    track_folder = "oval";
    track_gates_read("@oval/timing_gates");
    lines_library_create();
    ASSERT_NE(line_library, nullptr);
    ASSERT_EQ(track_start_post_count, 3);

    line_maker_course course;
    course.centre = oval_line();
    course.ground = [](float x, float z) { return terrain_height_at(terrain_current, x, z); };
    course.friction = terrain_current->friction_coef[0][0];
    for (int i = 0; i < 4; i++) {
        course.gate_x.push_back(gx[i]);
        course.gate_z.push_back(gz[i]);
    }
    course.first_lap = course.normal_lap = {1, 2, 3, 0};
    for (int g = 0; g < 3; g++) {
        float place[3];
        session_grid_place(g, place);
        course.post_x.push_back(place[0]);
        course.post_z.push_back(place[1]);
    }
    testutil::write_file(dir / "data/oval/lines_novice", line_maker_file(course, {0.45f, 40}));
    lines_load(0);
    ASSERT_GT(line_library[0].slots[0].count, 0);

    // No final lap while they ride: nobody finishes and stops choosing lines.
    race_session.final_lap = race_final_lap_unknown;
    race_session.results_final = 1;
    sim_tick = 0;
    race_session.flagger_tick = (int)(5.0 / sim_dt);
    race_session.start_tick = (int)(13.0 / sim_dt);
    for (int i = 0; i < 3; i++) {
        rider* r = rider_create("crf450(2013)", i, std::to_string(i + 1).c_str(), nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        riders[i] = r;
        start_setup_apply(r);
        float place[3];
        session_grid_place(i, place);
        rider_rotate(r, 0, 1, 0, place[2]);
        rider_translate(r, place[0], 0, place[1]);
        for (int lifts = 0; collide_rider_ground(r) && lifts < 400; lifts++) {
            dJointGroupEmpty(ode_contacts);
            rider_translate(r, 0, 0.25f, 0);
        }
        dJointGroupEmpty(ode_contacts);
        race_session.rider_slots[i] = r;
        race_session.slot_kind[i] = slot_kind_robot;
        robot_of(r)->personality = 1 + i;
    }
    lines_reset_picks();

    const int two_laps = track_first_lap_length + track_lap_length;
    auto finite = [](const dReal* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); };
    int done = 0;
    for (int tick = 0; tick < 40000 && done < 3; tick++) {
        race_tick();
        done = 0;
        for (int i = 0; i < 3; i++) {
            const rider* r = riders[i];
            for (dBodyID b : rider_bodies(r).at)
                ASSERT_TRUE(finite(dBodyGetPosition(b)) && finite(dBodyGetLinearVel(b)) &&
                            finite(dBodyGetAngularVel(b)))
                    << "rider " << i << " tick " << tick;
            for (float c : {r->throttle, r->clutch, r->front_brake, r->rear_brake, r->steer, r->dab,
                            robot_of(r)->throttle_state, r->restricted_lock})
                ASSERT_TRUE(std::isfinite(c)) << "rider " << i << " tick " << tick;
            done += r->gates_passed >= two_laps ? 1 : 0;
        }
    }
    for (int i = 0; i < 3; i++) {
        EXPECT_GE(riders[i]->gates_passed, two_laps) << "rider " << i;
        for (int g = 0; g < two_laps; g++)
            EXPECT_GE(rider_get_gate_tick(riders[i], g), race_session.start_tick) << i << " " << g;
    }
}
