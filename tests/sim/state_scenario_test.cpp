// Rides recorded as state records and applied tick by tick to a second,
// disabled rider: every body of the copy follows the ridden bike within what
// the record's fields can carry (each field's step times its lever arm along
// the body's chain), plus the ridden bike's own joint error and a small fixed
// allowance. One ride is the ride program's jump ride through the race tick;
// the other drops a bike without its physics step, so that the suspension
// slams into its stops, and throws the rider off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "resources/mathlib.h"
#include "shell/race.h"
#include "sim/body.h"
#include "sim/collide.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/state.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"
#include "support/testutil.h"
#include "terrain/terrain.h"

namespace {

// The terrains: 128 tiles a side, samples 2 ft apart, the same along x.
constexpr float cell = 2;
// The slope rises by `grade` per foot toward +z, so a bike facing -z rolls downhill.
constexpr float grade = 0.08f;
// The ride program's start line and its jump: level ground, then 60 ft ahead
// a 40 ft ramp rising 0.3 ft per foot that ends in a drop.
constexpr float ride_start_x = 200;
constexpr float ride_start_z = 480;

float slope_height(float z) { return grade * z; }

float ramp_height(float z)
{
    const float into = ride_start_z - z - 60;
    return into > 0 && into < 40 ? 0.3f * into : 0;
}

// Fills terrain_current with height(z), its range from 0 to the highest sample.
void fill_terrain(float (*height)(float))
{
    terrain_tile_defaults(terrain_current, 0, 0);
    terrain_current->tile_count = 1;
    auto along_z = [height](int, int j) { return height(j * cell); };
    ASSERT_EQ(terrain_fill_heights(terrain_current, 7, cell, 0, 0, along_z), 1);
}

using fixtures::body_at;

const float* design_at(const bike_type& b, int i)
{
    const float* p[rider_body_count] = {b.frame_position,      b.front_wheel.centre,  b.rear_wheel.centre,
                                        b.fork_upper_position, b.fork_lower_position, b.swingarm_position,
                                        b.rider_position};
    return p[i];
}

float distance(const float a[3], const float b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Distance of p from the line through a and b.
float distance_from_line(const float p[3], const float a[3], const float b[3])
{
    float ab[3], ap[3];
    for (int i = 0; i < 3; i++) {
        ab[i] = b[i] - a[i];
        ap[i] = p[i] - a[i];
    }
    const float c[3] = {ab[1] * ap[2] - ab[2] * ap[1], ab[2] * ap[0] - ab[0] * ap[2], ab[0] * ap[1] - ab[1] * ap[0]};
    return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / distance(a, b);
}

// Distance between two bodies' positions.
double gap(dBodyID a, dBodyID b)
{
    const dReal* p = dBodyGetPosition(a);
    const dReal* q = dBodyGetPosition(b);
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

// Angle between two orientations.
double turn_between(dBodyID a, dBodyID b)
{
    const dReal* p = dBodyGetQuaternion(a);
    const dReal* q = dBodyGetQuaternion(b);
    const double d = std::fabs(p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3]);
    return 2 * std::acos(std::min(1.0, d));
}

// How far each body of the copy may lie from the original, in position
// (feet) and turn (radians): each field's step times its lever arm.
struct bounds {
    float position[rider_body_count];
    float turn[rider_body_count];
};

bounds record_bounds(const bike_type& b, float extent)
{
    // Up to two units of each 24-bit position field, three axes.
    const float frame_step = 2 * std::sqrt(3.0f) * extent / 16777215;
    // Up to two units of each quaternion component: a turn of at most twice
    // the length of the quaternion's change.
    const float quaternion_turn = 2 * 2 * (2 * 2.0f / 65535);
    const float steering_step = 2 * (pi_f / 2) / 255;
    const float swing_step = 2 * 2 * b.swingarm_travel / 255;  // seven bits
    const float fork_step = 2 * 2 * b.fork_travel / 255;
    const float axle_step = 2 * (2 * pi_f) / 255;
    const float offset_step = 2 * std::sqrt(3.0f) * 32 / 65535;

    bounds out{};
    for (int i = 0; i < rider_body_count; i++) {
        const float* p = design_at(b, i);
        out.position[i] = frame_step + quaternion_turn * distance(p, b.frame_position);
        out.turn[i] = quaternion_turn;
    }
    // The steering turns the fork and the front wheel about the fork axis; the
    // fork slides along it.
    for (int i : {1, 3, 4}) {
        out.position[i] += steering_step * distance_from_line(design_at(b, i), b.fork_upper_position, b.fork_lower_position);
        out.turn[i] += steering_step;
    }
    for (int i : {1, 4}) out.position[i] += fork_step;
    // The swingarm turns itself and the rear wheel about the pivot.
    for (int i : {2, 5}) {
        out.position[i] += swing_step * distance(design_at(b, i), b.swingarm_pivot);
        out.turn[i] += swing_step;
    }
    out.turn[1] += axle_step;
    out.turn[2] += axle_step;
    // The rider body carries its own offset and orientation.
    out.position[6] = frame_step + offset_step;
    out.turn[6] = quaternion_turn;
    return out;
}

double hinge_gap(dJointID j)
{
    dVector3 a, b;
    dJointGetHingeAnchor(j, a);
    dJointGetHingeAnchor2(j, b);
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

float beyond(float v, float lo, float hi) { return v < lo ? lo - v : (v > hi ? v - hi : 0); }

// The ridden bike's own departure from exact joints, which no record can
// carry: hinge anchors pulled apart, the fork's slide off its axis and its
// two bodies turned apart, and stops overrun (a record clamps joint values
// into their ranges), each times its lever arm; plus a fixed small part for
// what these leave out (the hinges' axes bent out of line).
bounds joint_error(const rider* r, float fixed_position, float fixed_turn)
{
    const bike_type& b = r->bike;
    const float steer = beyond((float)dJointGetHingeAngle(r->steering_joint), -pi_f / 4, pi_f / 4);
    const float swing = beyond((float)dJointGetHingeAngle(r->swingarm_joint), -b.swingarm_travel, 0);
    const float fork = beyond((float)dJointGetSliderPosition(r->fork_joint), -b.fork_travel, 0);
    // The lower fork in the upper fork's frame, off the line of its axis.
    dVector3 lower;
    const dReal* lp = dBodyGetPosition(r->fork_lower_body);
    dBodyGetPosRelPoint(r->fork_upper_body, lp[0], lp[1], lp[2], lower);
    const float at[3] = {(float)lower[0] + b.fork_upper_position[0], (float)lower[1] + b.fork_upper_position[1],
                         (float)lower[2] + b.fork_upper_position[2]};
    const float slide = distance_from_line(at, b.fork_upper_position, b.fork_lower_position);
    const float fork_turn = (float)turn_between(r->fork_upper_body, r->fork_lower_body);

    bounds e{};
    const float steering = (float)hinge_gap(r->steering_joint);
    e.position[3] = steering;
    e.position[4] = steering + fork + slide;
    e.position[1] = steering + fork + slide + (float)hinge_gap(r->front_axle_joint) +
                    steer * distance_from_line(b.front_wheel.centre, b.fork_upper_position, b.fork_lower_position) +
                    fork_turn * distance(b.front_wheel.centre, b.fork_lower_position);
    e.position[5] = (float)hinge_gap(r->swingarm_joint) + swing * distance(b.swingarm_position, b.swingarm_pivot);
    e.position[2] = (float)hinge_gap(r->swingarm_joint) + (float)hinge_gap(r->rear_axle_joint) +
                    swing * distance(b.rear_wheel.centre, b.swingarm_pivot);
    e.turn[3] = steer;
    e.turn[4] = steer + fork_turn;
    e.turn[1] = steer + fork_turn;
    e.turn[5] = e.turn[2] = swing;
    for (int i = 0; i < rider_body_count; i++) {
        e.position[i] += fixed_position;
        e.turn[i] += fixed_turn;
    }
    return e;
}

struct Replay : ::testing::Test {
    testutil::temp_dir home, data;
    rider* ridden = nullptr;
    rider* copy = nullptr;
    void SetUp() override
    {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("KV_HOME", data.path.c_str(), 1);
        const char* parts[] = {"generic_frame", "generic_fork_upper", "generic_fork_lower", "generic_swingarm",
                               "front_wheel", "rear_wheel"};
        for (const char* s : parts) testutil::write_file(data / (std::string(s) + ".shp"), "1 0 0 0 0.3 1 2500 250\n");
        testutil::write_file(data / "generic_rider.shp", "1 0 0 0 1 1 2500 250\n");
        ASSERT_EQ(sim_world_open(), 1);

        ridden = rider_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        copy = rider_create("crf450(2013)", 1, "2", nullptr, nullptr, nullptr, nullptr);
        // Only the ridden bike races: the copy shares its place, and the pair
        // pass would throw the two apart. The copy's bodies are off, as a
        // remote rider's are.
        race_session.rider_slots[0] = ridden;
        race_session.slot_kind[0] = slot_kind_local;
        rider_disable_bodies(copy);
        rider_translate(copy, 100, 60, 100);
        sim_tick = 1;
    }
    void TearDown() override
    {
        dJointGroupEmpty(ode_contacts);
        race_session = race_session_t{};
        rider_free(ridden);
        rider_free(copy);
        sim_world_close();
        terrain_free(terrain_current);
        sim_tick = 0;
    }
    // Follows the ridden bike for one tick: its record applied to the copy
    // (with the step's velocities), every body compared.
    void follow(int tick)
    {
        uint8_t record[state_record_bytes];
        state_record_encode(ridden, record);
        state_record_apply(copy, record, 5, 1);
        EXPECT_EQ(copy->crash_timer > 0, ridden->crash_timer > 0) << "tick " << tick;
        const bounds slack = joint_error(ridden, 0.01f, 0.01f);
        for (int i = 0; i < rider_body_count; i++) {
            const double d = gap(body_at(ridden, i), body_at(copy, i));
            const double t = turn_between(body_at(ridden, i), body_at(copy, i));
            const float pos_bound = limit.position[i] + slack.position[i];
            const float turn_bound = limit.turn[i] + slack.turn[i];
            worst[i] = std::max(worst[i], d / pos_bound);
            worst_turn[i] = std::max(worst_turn[i], t / turn_bound);
            ASSERT_LE(d, pos_bound) << "tick " << tick << " body " << i;
            ASSERT_LE(t, turn_bound) << "tick " << tick << " body " << i;
        }
    }
    void report() const
    {
        for (int i = 0; i < rider_body_count; i++)
            printf("body %d: worst position %.3f and turn %.3f of the bound (records alone %.4f ft, %.4f rad)\n", i,
                   worst[i], worst_turn[i], limit.position[i], limit.turn[i]);
    }
    bounds limit{};
    double worst[rider_body_count] = {}, worst_turn[rider_body_count] = {};

    // One tick of the ride: the ground pass, the world step and the emptying of
    // the contact group, as the race tick runs them.
    void ride_tick()
    {
        collide_rider_ground(ridden);
        dWorldStep(ode_world, sim_dt);
        dJointGroupEmpty(ode_contacts);
        sim_tick++;
    }
};

}  // namespace

// A bike dropped a foot onto the slope while rolling downhill at 20 ft/s,
// with a push to one side so that it falls over and slides: five seconds of
// landing, suspension travel to the stops and past them, steering, spinning
// wheels, and the rider thrown off.
TEST_F(Replay, ADroppedBikeRollingDownhillAndThrownOff)
{
    fill_terrain(slope_height);
    const float start_z = 480;
    rider_translate(ridden, 200, slope_height(start_z) + 1, start_z - ridden->bike.frame_position[2]);
    for (int i = 0; i < rider_body_count; i++) dBodySetLinearVel(body_at(ridden, i), 1.5, 0, -20);
    dBodySetAngularVel(ridden->front_wheel_body, -20 / ridden->bike.front_wheel.major_radius, 0, 0);
    dBodySetAngularVel(ridden->rear_wheel_body, -20 / ridden->bike.rear_wheel.major_radius, 0, 0);
    dBodySetAngularVel(ridden->frame_body, 0, 0, 0.6);
    limit = record_bounds(copy->bike, terrain_current->extent);

    int crashed_ticks = 0, riding_ticks = 0;
    float travel = 0;
    const dReal* start = dBodyGetPosition(ridden->frame_body);
    const float x0 = (float)start[0], z0 = (float)start[2];
    for (int tick = 0; tick < 640 && !HasFatalFailure(); tick++) {
        ride_tick();
        // Thrown off at second two, if he has not come off by then.
        if (tick == 256 && ridden->crash_timer == 0) collide_crash_start(ridden);
        (ridden->crash_timer > 0 ? crashed_ticks : riding_ticks)++;
        follow(tick);
        const dReal* p = dBodyGetPosition(ridden->frame_body);
        travel = std::max(travel, std::hypot((float)p[0] - x0, (float)p[2] - z0));
    }
    // The ride did what it was meant to: it went well down the hill, and the
    // rider came off and the copy with him.
    EXPECT_GT(travel, 20);
    EXPECT_GT(riding_ticks, 10);
    EXPECT_GT(crashed_ticks, 10);
    report();
}

// The ride program's jump ride, run as the program runs it: the ramp terrain,
// the bike placed on the start line, first gear, clutch and full throttle from
// tick 64, the race tick with the physics step, and the frame held upright
// until the balance aids exist.
TEST_F(Replay, TheRideProgramsJumpRide)
{
    fill_terrain(ramp_height);
    // The ride program's placement: both tyres just on the ground.
    const bike_type& b = ridden->bike;
    float dy = -1e30f;
    for (const bike_wheel* w : {&b.front_wheel, &b.rear_wheel})
        dy = std::max(dy, ramp_height(ride_start_z + w->centre[2]) - (w->centre[1] - w->major_radius - w->minor_radius));
    rider_translate(ridden, ride_start_x, dy, ride_start_z);
    sim_tick = 0;
    race_session.start_tick = 0;
    limit = record_bounds(copy->bike, terrain_current->extent);

    rider_set_gear(ridden, 0);
    float top_speed = 0, highest = 0;
    // Until the bike nears the far edge, where records clamp positions into the terrain's box.
    for (int tick = 0; tick < 1280 && !HasFatalFailure() && dBodyGetPosition(ridden->frame_body)[2] > 20; tick++) {
        if (tick == 64) {
            rider_set_clutch(ridden, 1);
            rider_set_throttle(ridden, 1);
        }
        race_tick();
        // The ride program's --hold-upright: no lean, bars straight, for the next world step.
        const float roll = body_roll_angle(ridden->frame_body);
        const dReal* m = dBodyGetRotation(ridden->frame_body);
        dJointID motor = dJointCreateAMotor(ode_world, ode_contacts);
        dJointAttach(motor, ridden->frame_body, nullptr);
        dJointSetAMotorNumAxes(motor, 1);
        dJointSetAMotorAxis(motor, 0, 0, m[2], m[6], m[10]);
        dJointSetAMotorParam(motor, dParamVel, -8 * roll);
        dJointSetAMotorParam(motor, dParamFMax, 2000);
        dJointSetHingeParam(ridden->steering_joint, dParamVel, -8 * dJointGetHingeAngle(ridden->steering_joint));
        dJointSetHingeParam(ridden->steering_joint, dParamFMax, 200);
        if (sim_tick < 2) continue;  // the copy takes velocities from the second tick on
        follow(tick);
        const dReal* v = dBodyGetLinearVel(ridden->frame_body);
        top_speed = std::max(top_speed, (float)std::hypot(v[0], v[2]));
        highest = std::max(highest, (float)dBodyGetPosition(ridden->rear_wheel_body)[1] - ramp_height((float)dBodyGetPosition(ridden->rear_wheel_body)[2]));
    }
    // It rode: up to speed, and off the ramp into the air.
    EXPECT_GT(top_speed, 30);
    EXPECT_GT(highest, 3);
    report();
}
