// The simulation's world: ODE's precision, the world's set-up, and ODE's
// reports reaching the log (also right before ODE ends the process).
#include <gtest/gtest.h>

#include <csignal>

#include "platform/log.h"
#include "sim/world.h"
#include "support/testutil.h"

using testutil::in_child;
using testutil::run_self;

TEST(SimWorld, DoublePrecisionWorldWithGravityAndContactGroup)
{
    static_assert(sizeof(dReal) == 8, "the simulation needs ODE's double precision");
    EXPECT_EQ(sizeof(dReal), 8u);
    EXPECT_EQ(sim_dt, 1.0 / 128.0);
    EXPECT_EQ(sim_tick, 0);
    ASSERT_EQ(sim_world_open(), 1);
    ASSERT_NE(ode_world, nullptr);
    ASSERT_NE(ode_contacts, nullptr);
    dVector3 gravity;
    dWorldGetGravity(ode_world, gravity);
    EXPECT_EQ(gravity[0], 0);
    EXPECT_EQ(gravity[1], -32);
    EXPECT_EQ(gravity[2], 0);
    sim_world_close();
    EXPECT_EQ(ode_world, nullptr);
    EXPECT_EQ(ode_contacts, nullptr);
    sim_world_close();
}

TEST(SimWorld, OdeMessagesReachTheLog)
{
    if (in_child()) {
        sim_world_open();
        dMass bad;
        dMassSetZero(&bad);  // mass 0: ODE's check reports and refuses it
        EXPECT_EQ(dMassCheck(&bad), 0);
        sim_world_close();
        return;
    }
    testutil::temp_dir dir;
    auto r = run_self("SimWorld.OdeMessagesReachTheLog", {"VORL_LOGFILE=" + (dir / "log.txt")});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::string log = testutil::read_file(dir / "log.txt");
    EXPECT_NE(log.find("ODE Message"), std::string::npos) << log;
    EXPECT_NE(log.find("mass must be > 0"), std::string::npos) << log;
}

TEST(SimWorld, InternalErrorIsLoggedBeforeOdeAborts)
{
    if (in_child()) {
        sim_world_open();
        vorl_log("%s", vorl_log_no_flush);  // the handler must flush on its own
        dBodyID body = dBodyCreate(ode_world);
        dMass mass;
        dMassSetSphere(&mass, 1, 1);
        mass.c[0] = 0.5;  // a centre off the body's origin: ODE aborts
        dBodySetMass(body, &mass);
        return;
    }
    testutil::temp_dir dir;
    auto r = run_self("SimWorld.InternalErrorIsLoggedBeforeOdeAborts",
                      {"VORL_LOGFILE=" + (dir / "log.txt"), "ASAN_OPTIONS=handle_abort=0"});
    EXPECT_EQ(r.exit_status, 128 + SIGABRT) << r.err;
    std::string log = testutil::read_file(dir / "log.txt");
    EXPECT_NE(log.find("ODE INTERNAL ERROR"), std::string::npos) << log;
}
