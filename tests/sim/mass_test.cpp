// Setting masses on bodies: rounding errors of the centre are snapped away,
// real offsets and invalid masses are refused instead of aborting in ODE.
#include <gtest/gtest.h>

#include <cmath>

#include "resources/mathlib.h"
#include "sim/mass.h"

namespace {

struct ode_world_fixture : ::testing::Test {
    dWorldID world = nullptr;
    dBodyID body = nullptr;
    void SetUp() override
    {
        dInitODE2(0);
        world = dWorldCreate();
        body = dBodyCreate(world);
    }
    void TearDown() override
    {
        dWorldDestroy(world);
        dCloseODE();
    }
    double body_mass() const
    {
        dMass m;
        dBodyGetMass(body, &m);
        return m.mass;
    }
};

}  // namespace

TEST_F(ode_world_fixture, CompositeMassWithRoundingErrorsIsSet)
{
    ASSERT_EQ(sizeof(dReal), 8u);
    // A wheel: a hub and 16 tyre spheres turned about the axle by pi/8 each.
    dMass wheel, part;
    dMassSetSphereTotal(&wheel, 0.3125, 0.5);
    dMatrix3 turn;
    for (int i = 0; i < 16; i++) {
        dMassSetSphereTotal(&part, 0.46875 / 16, 4.0 / 12);
        dMassTranslate(&part, 0, 0.75, 0);
        dRFromAxisAndAngle(turn, 1, 0, 0, i * pi_d / 8);
        dMassRotate(&part, turn);
        dMassAdd(&wheel, &part);
    }
    ASSERT_LT(std::fabs(wheel.c[1]) + std::fabs(wheel.c[2]), 1e-12);
    EXPECT_EQ(mass_set_body(body, &wheel), 1);
    EXPECT_DOUBLE_EQ(body_mass(), 0.3125 + 0.46875);

    // A centre a rounding error off, above what ODE itself lets through.
    dMass box;
    dMassSetBoxTotal(&box, 2.0, 1, 1, 1);
    box.c[0] = 3e-16;
    box.c[2] = -4e-10;
    EXPECT_EQ(mass_set_body(body, &box), 1);
    EXPECT_EQ(box.c[0], 0.0);
    EXPECT_EQ(box.c[2], 0.0);
    dMass got;
    dBodyGetMass(body, &got);
    EXPECT_EQ(got.mass, 2.0);
    EXPECT_EQ(got.c[0], 0.0);
}

TEST_F(ode_world_fixture, BadMassesAreRefusedAndLeaveTheBodyAlone)
{
    dMass start;
    dMassSetBoxTotal(&start, 3.0, 1, 1, 1);
    ASSERT_EQ(mass_set_body(body, &start), 1);

    struct bad_case {
        const char* what;
        double mass;
        double centre_y;
    };
    const bad_case cases[] = {
        {"centre really off the origin", 1.0, 0.25},
        {"centre just beyond a rounding error", 1.0, 1e-6},
        {"zero mass", 0.0, 0.0},
        {"negative mass", -1.0, 0.0},
        {"NaN mass", NAN, 0.0},
        {"NaN centre", 1.0, NAN},
    };
    for (const bad_case& c : cases) {
        dMass m;
        dMassSetBoxTotal(&m, 1.0, 1, 1, 1);
        m.mass = c.mass;
        m.c[1] = c.centre_y;
        EXPECT_EQ(mass_set_body(body, &m), 0) << c.what;
        EXPECT_EQ(body_mass(), 3.0) << c.what;
    }
    EXPECT_EQ(mass_set_body(nullptr, &start), 0);
}
