// Creating riders in a headless world: the bike type chosen, the bodies with
// their masses, the joints with their stops, the setup defaults, reset, moving,
// switching bodies off and on, and release (leaks show under the sanitizers).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "resources/mathlib.h"
#include "resources/util.h"
#include "robots/robot.h"
#include "shell/console.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"
#include "support/testutil.h"
#include "track/shape.h"

namespace {

// A world, and data folders holding the generic shapes but not the rider's.
struct RiderCreate : ::testing::Test {
    // The two folders are members, so they are made before SetUp and outlive TearDown. The
    // environment variables set below therefore name existing folders for as long as the world is
    // open.
    testutil::temp_dir home, data;
    void SetUp() override
    {
        // The last argument of 1 overwrites a value inherited from the shell, so a developer's own
        // data folders don't leak into the tests. Each test sets both variables again, because its
        // folders are new.
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("KV_HOME", data.path.c_str(), 1);
        // The list leaves out the rider's shape on purpose: ShapesArePrivateInstancesOrNone
        // expects a null rider_shape, and adding that file here would break it.
        const char* shapes[] = {"generic_frame", "generic_fork_upper", "generic_fork_lower", "generic_swingarm",
                                "front_wheel", "rear_wheel"};
        for (const char* s : shapes) testutil::write_file(data / (std::string(s) + ".shp"), "1 0 0 0 0.5 1 2500 250\n");
        ASSERT_EQ(sim_world_open(), 1);
    }
    void TearDown() override { sim_world_close(); }
};

using fixtures::body_at;

// The table is in the order of body_at's indices: 0 frame, 1 front wheel, 2 rear wheel, 3 fork
// upper, 4 fork lower, 5 swingarm, 6 rider. Both are read with the same index, so they must change
// together; a larger rider_body_count without a new entry would leave a null pointer at the end.
// The result points into b and is good only as long as b is.
const float* design_at(const bike_type& b, int i)
{
    const float* p[rider_body_count] = {b.frame_position,      b.front_wheel.centre,  b.rear_wheel.centre,
                                        b.fork_upper_position, b.fork_lower_position, b.swingarm_position,
                                        b.rider_position};
    return p[i];
}

double mass_of(dBodyID body)
{
    dMass m;
    dBodyGetMass(body, &m);
    return m.mass;
}

// Every body where the design pose puts it relative to the frame, read in the
// frame's own coordinates (so a turned or moved bike counts as well).
void expect_design_shape(const rider* r, double tolerance)
{
    const bike_type& b = r->bike;
    // Starts at 1 because body 0 is the frame itself, the origin of the local coordinates. In the
    // design pose the frame is not turned, so a part's local position must equal its design
    // position minus the frame's, wherever the bike now stands.
    for (int i = 1; i < rider_body_count; i++) {
        const dReal* p = dBodyGetPosition(body_at(r, i));
        dVector3 local;
        dBodyGetPosRelPoint(r->frame_body, p[0], p[1], p[2], local);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(local[k], design_at(b, i)[k] - b.frame_position[k], tolerance)
                << b.name << " body " << i << " axis " << k;
    }
}

void expect_design_pose(const rider* r)
{
    // Stricter than expect_design_shape: this one checks world positions, so it holds only for a
    // bike that is newly built or reset. It also wants the bodies unturned and exactly at rest,
    // which catches a reset that moves the bodies back but leaves them their speed.
    for (int i = 0; i < rider_body_count; i++) {
        dBodyID body = body_at(r, i);
        const dReal* p = dBodyGetPosition(body);
        const dReal* m = dBodyGetRotation(body);
        const dReal* v = dBodyGetLinearVel(body);
        const dReal* w = dBodyGetAngularVel(body);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(p[k], design_at(r->bike, i)[k], 1e-6) << r->bike.name << " body " << i;
            EXPECT_EQ(r->body_positions[i][k], design_at(r->bike, i)[k]);
            EXPECT_EQ(v[k], 0);
            EXPECT_EQ(w[k], 0);
            // ODE stores a rotation as three rows of four values, the fourth being padding, so row
            // k, column c is at k * 4 + c: row 1, column 2 is m[6]. An unturned body has the
            // identity, ones where k equals c and zeros elsewhere.
            for (int c = 0; c < 3; c++) EXPECT_NEAR(m[k * 4 + c], k == c ? 1 : 0, 1e-12);
        }
    }
}

void step(int ticks)
{
    // Steps ODE directly and looks for no collisions, so the bikes fall freely with only their
    // joints and stops acting between the parts. Emptying the contact group after a step is the
    // usual ODE order, since contact joints are good for one step.
    for (int i = 0; i < ticks; i++) {
        dWorldStep(ode_world, sim_dt);
        dJointGroupEmpty(ode_contacts);
    }
}

}  // namespace

// Every model of the table: masses and stops as the bike type gives them, the
// joints holding the bike together when it is turned, moved and falls, reset
// and release.
TEST_F(RiderCreate, EveryBikeIsBuiltMovedResetAndFreed)
{
    // The table ends with a null pointer. The index t also serves as the slot tag and, further
    // down, sets the angle of the turn, so the bikes are tested in different directions.
    for (int t = 0; bike_types[t]; t++) {
        const bike_type& type = *bike_types[t];
        rider* r = rider_create(type.name, t, "12", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->bike.name, type.name);
        EXPECT_EQ(r->slot_tag, t);
        EXPECT_EQ(r->engine_inertia, type.engine_inertia);

        // The fork mass counts twice because the upper and the lower fork body weigh fork_mass
        // each. The swingarm mass counts twice too, but both halves are in the one swingarm body,
        // as the check on mass_of below shows.
        const double expected = type.frame_mass + type.rider_mass + type.front_wheel.hub_mass +
                                type.front_wheel.tyre_mass + type.rear_wheel.hub_mass + type.rear_wheel.tyre_mass +
                                2 * type.fork_mass + 2 * type.swingarm_mass;
        EXPECT_NEAR(r->total_mass, expected, 2e-5) << type.name;
        EXPECT_NEAR(mass_of(r->swingarm_body), 2 * type.swingarm_mass, 1e-6) << type.name;
        EXPECT_NEAR(mass_of(r->fork_lower_body), type.fork_mass, 1e-6) << type.name;

        EXPECT_NEAR(dJointGetHingeParam(r->steering_joint, dParamLoStop), -pi_d / 4, 1e-12);
        EXPECT_NEAR(dJointGetHingeParam(r->steering_joint, dParamHiStop), pi_d / 4, 1e-12);
        // Joint positions are measured from the pose in which the joint was attached, so zero is
        // the design pose. It lies at one end of the travel: fork and swingarm can move from it
        // only to the negative side, by at most their travel.
        EXPECT_FLOAT_EQ(dJointGetSliderParam(r->fork_joint, dParamLoStop), -type.fork_travel);
        EXPECT_NEAR(dJointGetSliderParam(r->fork_joint, dParamHiStop), 0, 1e-8);  // a hair above, see create_joints
        EXPECT_FLOAT_EQ(dJointGetHingeParam(r->swingarm_joint, dParamLoStop), -type.swingarm_travel);
        EXPECT_NEAR(dJointGetHingeParam(r->swingarm_joint, dParamHiStop), 0, 1e-8);  // likewise
        // In ODE these stops belong to the first axis of a hinge-2 joint. Both at zero lock that
        // axis, which leaves the rider only the turn about the second one.
        EXPECT_EQ(dJointGetHinge2Param(r->rider_joint, dParamLoStop), 0);
        EXPECT_EQ(dJointGetHinge2Param(r->rider_joint, dParamHiStop), 0);
        expect_design_pose(r);

        // The turn grows by 0.37 radians a bike: none for the first, 0.37 for the second, 0.74 for
        // the third. After the turn and the move the world positions no longer match the design,
        // so only the shape relative to the frame is checked until the reset.
        rider_rotate(r, 0, 1, 0, (float)(t * 0.37));
        rider_translate(r, 100, 50, -20);
        expect_design_shape(r, 1e-5);
        step(32);
        expect_design_shape(r, 2e-3);  // free fall: no joint pulls the parts apart

        // The bike is turned, far from its start and falling at this point, so the reset has to
        // undo position, rotation and velocity all at once to pass the check that follows.
        rider_reset(r);
        expect_design_pose(r);
        rider_free(r);
    }
}

TEST_F(RiderCreate, MassesOfTheCrf450Of2013)
{
    rider* r = rider_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    EXPECT_NEAR(r->total_mass, 13.95875, 1e-5);
    // The rider's mass is split, two thirds in the frame body and one third in the rider body.
    // Here 5.46875 gives 3.64583 to the frame, making it 8.38083, and 1.82292 to the rider; with
    // the wheels, forks and swingarm the sum is again 13.95875.
    EXPECT_NEAR(mass_of(r->frame_body), 4.735 + 5.46875 * 2 / 3, 1e-6);
    EXPECT_NEAR(mass_of(r->rider_body), 5.46875 / 3, 1e-6);
    EXPECT_NEAR(mass_of(r->front_wheel_body), 0.5625, 1e-9);
    EXPECT_NEAR(mass_of(r->rear_wheel_body), 0.78125, 1e-9);
    EXPECT_NEAR(mass_of(r->fork_upper_body), 0.703125, 1e-9);
    EXPECT_NEAR(mass_of(r->fork_lower_body), 0.703125, 1e-9);
    EXPECT_NEAR(mass_of(r->swingarm_body), 1.005, 1e-6);

    // The wheel ring is round: equal inertia about the two axes across the axle,
    // more about the axle itself.
    dMass wheel;
    // The inertia matrix has the same padded rows as a rotation: I[0] is about x, the axle, I[5]
    // about y and I[10] about z.
    dBodyGetMass(r->front_wheel_body, &wheel);
    EXPECT_NEAR(wheel.I[1 * 4 + 1], wheel.I[2 * 4 + 2], 1e-9);
    EXPECT_GT(wheel.I[0], wheel.I[1 * 4 + 1]);
    // The fork legs lie along the fork and the swingarm's boxes along the arm:
    // each direction is a principal axis of its body's inertia.
    const bike_type& b = r->bike;
    // The direction from the lower to the upper fork body. It has no x part because the fork lies
    // in the bike's middle plane. The cast makes the subtraction run in double, which keeps float
    // rounding out of the small tolerance below.
    const double fork_axis[3] = {0, (double)b.fork_upper_position[1] - b.fork_lower_position[1],
                                 (double)b.fork_upper_position[2] - b.fork_lower_position[2]};
    const double arm_axis[3] = {0, (double)b.rear_wheel.centre[1] - b.swingarm_pivot[1],
                                (double)b.rear_wheel.centre[2] - b.swingarm_pivot[2]};
    struct principal_case {
        dBodyID body;
        const double* axis;
    };
    for (const principal_case& c : {principal_case{r->fork_upper_body, fork_axis},
                                    principal_case{r->fork_lower_body, fork_axis},
                                    principal_case{r->swingarm_body, arm_axis}}) {
        dMass m;
        dBodyGetMass(c.body, &m);
        double Iu[3];
        // The product of the inertia matrix and the axis u. For a principal axis the result is a
        // multiple of u, so it points the same way.
        for (int i = 0; i < 3; i++) Iu[i] = m.I[i * 4] * c.axis[0] + m.I[i * 4 + 1] * c.axis[1] + m.I[i * 4 + 2] * c.axis[2];
        // I u parallel to u: their cross product vanishes.
        const double cross = Iu[1] * c.axis[2] - Iu[2] * c.axis[1];
        // Both vectors lie in the y-z plane, so the x part of their cross product is the one that
        // counts. Dividing by both lengths leaves the sine of the angle between them, and one
        // tolerance then fits heavy and light parts alike.
        EXPECT_NEAR(cross / std::hypot(Iu[1], Iu[2]) / std::hypot(c.axis[1], c.axis[2]), 0, 1e-6);
        // A body with equal inertia in all directions would pass the check above for whatever axis
        // it is given. The coupling term rules that out and shows that the inertia was tilted
        // along with the part.
        EXPECT_GT(std::fabs(m.I[1 * 4 + 2]), 1e-4);  // tilted: the y-z terms are coupled
    }
    rider_free(r);
}

TEST_F(RiderCreate, JointsConnectTheirBodiesWithFeedback)
{
    rider* r = rider_create("cr250(2007)", 3, "7", nullptr, nullptr, nullptr, nullptr);
    struct expected_joint {
        dJointID joint;
        int type;
        dBodyID first, second;
    };
    // The order is that of joint_feedback, which the loop reads with the same index. The order of
    // the two bodies matters as well: swapping them in ODE reverses the sign of the joint's angle
    // or position, and the one-sided stops would then let the parts move the wrong way.
    const expected_joint joints[rider_joint_count] = {
        {r->front_axle_joint, dJointTypeHinge, r->fork_lower_body, r->front_wheel_body},
        {r->rear_axle_joint, dJointTypeHinge, r->swingarm_body, r->rear_wheel_body},
        {r->steering_joint, dJointTypeHinge, r->fork_upper_body, r->frame_body},
        {r->fork_joint, dJointTypeSlider, r->fork_upper_body, r->fork_lower_body},
        {r->swingarm_joint, dJointTypeHinge, r->swingarm_body, r->frame_body},
        {r->rider_joint, dJointTypeHinge2, r->rider_body, r->frame_body},
    };
    for (int i = 0; i < rider_joint_count; i++) {
        EXPECT_EQ(dJointGetType(joints[i].joint), joints[i].type) << i;
        EXPECT_EQ(dJointGetBody(joints[i].joint, 0), joints[i].first) << i;
        EXPECT_EQ(dJointGetBody(joints[i].joint, 1), joints[i].second) << i;
        EXPECT_EQ(dJointGetFeedback(joints[i].joint), &r->joint_feedback[i]) << i;
    }
    // With no bounce, a fork or swingarm that reaches its stop is halted there and not thrown
    // back.
    EXPECT_EQ(dJointGetHingeParam(r->swingarm_joint, dParamBounce), 0);
    EXPECT_EQ(dJointGetSliderParam(r->fork_joint, dParamBounce), 0);

    dVector3 v;
    // The numbers from here on are those of the cr250(2007), so another bike name above needs
    // other numbers. The vector v is reused, and each getter overwrites it.
    dJointGetHingeAnchor(r->steering_joint, v);
    EXPECT_NEAR(v[1], 2.9, 1e-6);
    EXPECT_NEAR(v[2], 2.16, 1e-6);
    dJointGetHingeAxis(r->steering_joint, v);  // along the fork, upward
    // The fork bodies are 1.13 apart in height and 0.57 along the bike, a length of about 1.2656,
    // so the unit axis is about (0, 0.893, 0.450).
    const double len = std::hypot(2.9 - 1.77, 2.16 - 1.59);
    EXPECT_NEAR(v[1], (2.9 - 1.77) / len, 1e-6);
    EXPECT_NEAR(v[2], (2.16 - 1.59) / len, 1e-6);
    dJointGetHingeAnchor(r->front_axle_joint, v);
    EXPECT_NEAR(v[1], 1.09, 1e-6);
    EXPECT_NEAR(v[2], 1.11, 1e-6);
    dJointGetHingeAnchor(r->rear_axle_joint, v);
    EXPECT_NEAR(v[1], 1.04, 1e-6);
    EXPECT_NEAR(v[2], 6.0, 1e-6);
    dJointGetHingeAxis(r->rear_axle_joint, v);
    EXPECT_NEAR(v[0], 1, 1e-12);
    dJointGetHingeAnchor(r->swingarm_joint, v);
    EXPECT_NEAR(v[1], 1.58, 1e-6);
    EXPECT_NEAR(v[2], 4.17, 1e-6);
    // The anchor is level with the rider but 50 ahead of the origin, forward being -z. Turning
    // about the second axis, which is x, thus swings him on a very long arm, and he moves almost
    // straight up and down.
    dJointGetHinge2Anchor(r->rider_joint, v);
    EXPECT_NEAR(v[0], 0, 1e-9);
    EXPECT_NEAR(v[1], 4.5, 1e-6);
    EXPECT_NEAR(v[2], -50, 1e-6);
    dJointGetHinge2Axis1(r->rider_joint, v);
    EXPECT_NEAR(v[1], std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(v[2], std::sqrt(0.5), 1e-9);
    dJointGetHinge2Axis2(r->rider_joint, v);
    EXPECT_NEAR(v[0], 1, 1e-9);

    for (int i = 0; i < 2; i++) {
        // Index 0 is the front wheel and 1 the rear. The axle is kept in the wheel's own
        // coordinates as plain x, and the radii must be exact copies from the bike type.
        const wheel_contact& c = r->wheel_contacts[i];
        const bike_wheel& w = i == 0 ? r->bike.front_wheel : r->bike.rear_wheel;
        EXPECT_EQ(c.body, i == 0 ? r->front_wheel_body : r->rear_wheel_body);
        EXPECT_EQ(c.axle[0], 1);
        EXPECT_EQ(c.axle[1], 0);
        EXPECT_EQ(c.axle[2], 0);
        EXPECT_EQ(c.major_radius, w.major_radius);
        EXPECT_EQ(c.minor_radius, w.minor_radius);
    }
    // Mode 1 makes ODE turn a body by a finite rotation each step, which stays accurate at the
    // high spin of a wheel. The frame keeps the cheaper default.
    EXPECT_EQ(dBodyGetFiniteRotationMode(r->front_wheel_body), 1);
    EXPECT_EQ(dBodyGetFiniteRotationMode(r->rear_wheel_body), 1);
    EXPECT_EQ(dBodyGetFiniteRotationMode(r->frame_body), 0);
    rider_free(r);
}

TEST_F(RiderCreate, UnknownBikeNamesFallBackWithAConsoleLine)
{
    struct fallback_case {
        const char* requested;
        const char* chosen;
        const char* line;
    };
    // The cases show that the substitute depends on the name: nonesuch125 gets the cr125, nonesuch
    // the kx250f(2013). Names are matched with their case, the console line shows at most 20
    // characters of the requested one, and a null name is reported as an empty one.
    const fallback_case cases[] = {
        {"nonesuch125", "cr125", "bike info for 'nonesuch125' not found using 'cr125' instead"},
        {"nonesuch", "kx250f(2013)", "bike info for 'nonesuch' not found using 'kx250f(2013)' instead"},
        {"CRF450(2013)", "kx250f(2013)", "bike info for 'CRF450(2013)' not found using 'kx250f(2013)' instead"},
        {"a-very-long-bike-name-indeed", "kx250f(2013)",
         "bike info for 'a-very-long-bike-nam' not found using 'kx250f(2013)' instead"},
        {nullptr, "kx250f(2013)", "bike info for '' not found using 'kx250f(2013)' instead"},
    };
    for (const fallback_case& c : cases) {
        // The index is taken before the rider is created, so the new line is the one at that
        // place. Asserting an advance of exactly one keeps the next check from reading an old line
        // and also catches a second message.
        const int before = message_ring.write_index;
        rider* r = rider_create(c.requested, 0, "", nullptr, nullptr, nullptr, nullptr);
        EXPECT_STREQ(r->bike.name, c.chosen);
        ASSERT_EQ(message_ring.write_index, before + 1) << (c.requested ? c.requested : "null");
        EXPECT_STREQ(message_ring.lines[before], c.line);
        rider_free(r);
    }
    const int before = message_ring.write_index;
    rider* r = rider_create("rs50yz", 0, "", nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(r->bike.name, "rs50yz");
    EXPECT_EQ(message_ring.write_index, before);  // a known name, and no graphics: nothing to report
    rider_free(r);
}

TEST_F(RiderCreate, SetupDefaultsAndNumber)
{
    rider* r = rider_create("rs50cr", 0, "1234567890", nullptr, nullptr, nullptr, nullptr);
    // Ten digits go in and seven are kept: a number that is too long is cut, not refused.
    EXPECT_STREQ(r->number, "1234567");
    EXPECT_EQ(r->setup_flags, 141);
    EXPECT_EQ(r->arcade_flags & arcade_flag_arcade, 0);
    EXPECT_FLOAT_EQ(r->final_ratio, 55.0f / 12.0f);
    const bike_type& b = r->bike;
    EXPECT_EQ(r->fork_compression, b.fork_compression_base);
    EXPECT_EQ(r->fork_rebound, b.fork_rebound_base);
    // Springs and preloads start midway between the bike's limits, while damping starts at the
    // base values and the fork oil at its low level.
    EXPECT_FLOAT_EQ(r->fork_spring, (b.fork_spring_min + b.fork_spring_max) / 2);
    EXPECT_FLOAT_EQ(r->fork_preload, (b.fork_preload_min + b.fork_preload_max) / 2);
    EXPECT_EQ(r->fork_oil_level, b.fork_oil_level_low);
    EXPECT_EQ(r->shock_compression, b.shock_compression_base);
    EXPECT_EQ(r->shock_rebound, b.shock_rebound_base);
    EXPECT_FLOAT_EQ(r->shock_spring, (b.shock_spring_min + b.shock_spring_max) / 2);
    EXPECT_FLOAT_EQ(r->shock_preload, (b.shock_preload_min + b.shock_preload_max) / 2);
    const float seat[4] = {r->rider_yspring, r->rider_ydamping, r->rider_zspring, r->rider_zdamping};
    for (float v : seat) EXPECT_EQ(v, 0.5f);
    const float values[] = {r->roll_damping,       r->leveling,          r->roll_limit_factor,   r->roll_limit_angle,
                            r->steering_damping,   r->steering_strength, r->max_steering_force,  r->direct_steering,
                            r->slow_damping_speed, r->slow_damping_factor, r->land_damping_falloff,
                            r->land_damping_factor, r->auto_clutch_rpms, r->brake_torque,        r->rear_brake_torque,
                            r->max_dab_speed,      r->full_lock_speed,   r->restricted_lock_speed, r->restricted_lock};
    // Paired with values by position: entry 12, for instance, is auto_clutch_rpms and 5000. A
    // setting added to one list must go into the other at the same place; the size check catches a
    // missing entry but not two that are swapped.
    const float defaults[] = {60, 20, 10, pi_f / 4, 45, 75, 400, 1, 0, 1, 0.25f, 2, 5000, 250, 250, 30, 10, 50,
                              0.0872665f};
    ASSERT_EQ(sizeof values, sizeof defaults);
    for (size_t i = 0; i < sizeof values / sizeof values[0]; i++) EXPECT_FLOAT_EQ(values[i], defaults[i]) << i;
    rider_free(r);

    r = rider_create("cr125", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(r->number, "");
    EXPECT_EQ(r->plate_texture, 0u);  // headless: no plate service, no plate
    rider_free(r);
}

TEST_F(RiderCreate, ShapesArePrivateInstancesOrNone)
{
    rider* a = rider_create("crf450(2013)", 0, "", nullptr, nullptr, nullptr, nullptr);
    rider* b = rider_create("yz125", 1, "", nullptr, nullptr, nullptr, nullptr);
    const shape* shapes[] = {a->frame_shape, a->fork_upper_shape, a->fork_lower_shape, a->swingarm_shape,
                             a->front_wheel_shape, a->rear_wheel_shape};
    const char* names[] = {"@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp",
                           "@generic_swingarm.shp", "@front_wheel.shp", "@rear_wheel.shp"};
    for (int i = 0; i < 6; i++) {
        ASSERT_NE(shapes[i], nullptr) << names[i];
        ASSERT_NE(shapes[i]->prototype, nullptr);
        EXPECT_STREQ(shapes[i]->prototype->name, names[i]);
    }
    // Two bikes of different types use the same generic frame file. The instances must differ so
    // that each bike has its own, while the prototype behind them is shared.
    EXPECT_NE(a->frame_shape, b->frame_shape);
    EXPECT_EQ(a->frame_shape->prototype, b->frame_shape->prototype);
    // The data holds no rider shape: that part has no collisions, the rider exists.
    EXPECT_EQ(a->rider_shape, nullptr);
    // The first rider goes while the second still uses the shared prototypes, so freeing one must
    // not take them from the other. A null rider must be accepted as well.
    rider_free(a);
    rider_free(b);
    rider_free(nullptr);
}

TEST_F(RiderCreate, ResetRestoresPoseAndStartStateButKeepsTheSetup)
{
    rider* r = rider_create("kx450f(2013)", 5, "99", nullptr, nullptr, nullptr, nullptr);
    // Ride, crash off the seat and disturb the start state.
    dBodySetLinearVel(r->frame_body, 10, 2, -30);
    dBodyAddTorque(r->front_wheel_body, 50, 0, 0);
    step(16);
    // Detaching leaves the joint in existence but tied to no body, so the rider can be moved away
    // on his own. The reset has to attach the same joint again, with its anchor in the right
    // place.
    dJointAttach(r->rider_joint, nullptr, nullptr);
    dBodySetPosition(r->rider_body, 5, 0.5, 9);
    step(16);
    int32_t tick = 77;
    grow_array_append(&r->gate_log, &tick);
    grow_array_append(&robot_of(r)->path, nullptr);
    // Remembered to show later that the reset only sets the count to zero and keeps the allocated
    // storage for the next run.
    void* gate_storage = r->gate_log.items;
    // The values from here on differ from the ones a fresh start has, so a field that the reset
    // forgets can't pass by chance. A new field that reset should restore needs a line here and
    // one among the checks.
    r->gates_passed = 4;
    r->gear = 3;
    r->throttle = r->clutch = r->dab_level = r->lean = 0.5f;
    r->engine_speed = 900;
    robot_of(r)->autopilot_stamp = 12;
    robot_of(r)->personality = 2;
    robot_of(r)->line_ids[2] = 9;
    r->pair_hit_tick = 400;
    r->spoiled = 1;
    r->finished = 1;
    r->land_damping = 2;
    r->crash_timer = 300;
    r->crash_count = 2;
    // These disturb entries from the middle of their arrays, so clearing only the first element
    // would not be enough.
    r->velocity_ring[3][1] = 4;
    r->ruts[17].x = 3;
    r->rut_head = 18;
    r->joint_feedback[2].f1[0] = 5;
    // Set through the setup functions before the reset, these two must come through it unchanged,
    // unlike the ride state above.
    rider_set_roll_damping(r, 12);
    rider_set_auto_shift(r, 1);

    rider_reset(r);
    expect_design_pose(r);
    EXPECT_EQ(dJointGetBody(r->rider_joint, 0), r->rider_body);
    EXPECT_EQ(dJointGetBody(r->rider_joint, 1), r->frame_body);
    dVector3 anchor;
    dJointGetHinge2Anchor(r->rider_joint, anchor);
    EXPECT_NEAR(anchor[1], r->bike.rider_position[1], 1e-6);
    EXPECT_NEAR(anchor[2], -50, 1e-6);
    EXPECT_EQ(r->gate_log.count, 0);
    EXPECT_EQ(robot_of(r)->path.count, 0);
    EXPECT_EQ(r->gate_log.items, gate_storage);  // storage kept
    EXPECT_EQ(r->gates_passed, 0);
    EXPECT_EQ(r->gear, 0);
    EXPECT_EQ(r->throttle, 0);
    EXPECT_EQ(r->clutch, 0);
    EXPECT_EQ(r->dab_level, 0);
    EXPECT_EQ(r->lean, 0);
    EXPECT_EQ(r->engine_speed, 0);
    // Not all start values are zero: this stamp, pair_hit_tick at -1 and land_damping at 1 have to
    // be set again after any clearing of the state.
    EXPECT_EQ(robot_of(r)->autopilot_stamp, -1000000);
    EXPECT_EQ(robot_of(r)->personality, 0);
    EXPECT_EQ(robot_of(r)->line_ids[2], 0);
    EXPECT_EQ(r->pair_hit_tick, -1);
    EXPECT_EQ(r->spoiled, 0);
    EXPECT_EQ(r->finished, 0);
    EXPECT_EQ(r->land_damping, 1);
    EXPECT_EQ(r->crash_timer, 0);
    EXPECT_EQ(r->crash_count, 0);
    EXPECT_EQ(r->velocity_ring[3][1], 0);
    EXPECT_EQ(r->ruts[17].x, 0);
    EXPECT_EQ(r->rut_head, 0);
    EXPECT_EQ(r->joint_feedback[2].f1[0], 0);
    EXPECT_EQ(r->roll_damping, 12);
    EXPECT_EQ(rider_get_auto_shift(r), 1);
    EXPECT_EQ(r->slot_tag, 5);
    EXPECT_STREQ(r->number, "99");

    // Seated again: the bike holds together as it falls.
    step(32);
    // Positions alone would look right even with the rider's joint badly attached; falling for 32
    // ticks would then pull the parts out of shape.
    expect_design_shape(r, 2e-3);
    rider_free(r);
}

TEST_F(RiderCreate, RotateTurnsTheBikeAboutTheOriginAndTranslateMovesIt)
{
    rider* r = rider_create("crf450(2013)", 0, "", nullptr, nullptr, nullptr, nullptr);
    rider_rotate(r, 0, 1, 0, (float)pi_d);
    const dReal* front = dBodyGetPosition(r->front_wheel_body);
    // Half a turn about the vertical through the world's origin, not through the bike, changes the
    // sign of x and z and keeps y: the wheel goes from z 1.11 to -1.11.
    EXPECT_NEAR(front[0], 0, 1e-6);
    EXPECT_NEAR(front[1], 1.09, 1e-6);
    EXPECT_NEAR(front[2], -1.11, 1e-6);
    // The bike's forward axis (-z of the frame) now points along +z.
    dVector3 forward;
    dBodyVectorToWorld(r->frame_body, 0, 0, -1, forward);
    EXPECT_NEAR(forward[2], 1, 1e-6);
    // A second turn sets the rotation again rather than adding to it, while
    // the positions turn once more (back to the design positions here).
    rider_rotate(r, 0, 1, 0, (float)pi_d);
    dBodyVectorToWorld(r->frame_body, 0, 0, -1, forward);
    EXPECT_NEAR(forward[2], 1, 1e-6);

    // The two half turns cancel in the positions, so the expected places are simply the design
    // positions plus this offset.
    rider_translate(r, 1, -2, 3);
    for (int i = 0; i < rider_body_count; i++) {
        const dReal* p = dBodyGetPosition(body_at(r, i));
        const float* d = design_at(r->bike, i);
        EXPECT_NEAR(p[0], d[0] + 1, 1e-5) << i;
        EXPECT_NEAR(p[1], d[1] - 2, 1e-5) << i;
        EXPECT_NEAR(p[2], d[2] + 3, 1e-5) << i;
    }
    rider_free(r);
}

TEST_F(RiderCreate, BodiesSwitchOffAndOn)
{
    rider* r = rider_create("yz250f(2008)", 0, "", nullptr, nullptr, nullptr, nullptr);
    rider_disable_bodies(r);
    for (int i = 0; i < rider_body_count; i++) EXPECT_EQ(dBodyIsEnabled(body_at(r, i)), 0) << i;
    step(8);
    // Compared exactly, since a disabled body is not moved at all; even a tiny drift would mean
    // that the step still reached it.
    EXPECT_EQ(dBodyGetPosition(r->frame_body)[1], r->bike.frame_position[1]);  // a disabled bike does not fall
    rider_enable_bodies(r);
    for (int i = 0; i < rider_body_count; i++) EXPECT_EQ(dBodyIsEnabled(body_at(r, i)), 1) << i;
    step(8);
    EXPECT_LT(dBodyGetPosition(r->frame_body)[1], r->bike.frame_position[1]);
    rider_free(r);
}
