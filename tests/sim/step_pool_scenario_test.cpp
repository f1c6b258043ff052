// The world step and the race tick's collision passes on worker threads: a
// pack of bikes that lean on each other (their islands joining and parting)
// and run into a banner frame, some crashing, rides to the same bits on one
// thread, on four, with the count changed mid-ride and pinned to one
// processor (where it steps on one thread); worlds with workers open and close
// cleanly.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/race.h"
#include "sim/object_grid.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/start_setup.h"
#include "sim/step_pool.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"
#include "support/testutil.h"
#include "track/objects.h"
#include "track/track.h"

using namespace fixtures;

namespace {

constexpr int pack = 6;
constexpr int runners = 2;  // side by side into a banner frame
constexpr int bikes = pack + runners;
constexpr int ride_ticks = 128 * 3;

template <typename T>
void append(std::string* record, const T& value)
{
    record->append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Six bikes in two rows, each 1.5 ft from its neighbour (bars overlapping),
// and two more side by side running fast into a banner frame, ridden through the race tick with
// `threads` stepping the world (0: as many as the race tick starts for the
// processors the process may use); with a second count, it takes over at tick
// 128 and `threads` again at tick 256. Every body's place, turn and speeds of
// every tick, what the collision passes left in each rider and the banners' hit
// ticks are written to `path`; *stepping is the threads that stepped the ride's
// end.
void ride_pack(int threads, int switched, const std::string& path, int* stepping)
{
    testutil::temp_dir home;
    testutil::use_generated_data(home.path);
    ASSERT_EQ(sim_world_open(), 1);
    if (threads > 0) {
        ASSERT_EQ(sim_world_set_step_threads(threads), threads);
    }
    fill_flat(0.0f, 2.0f);
    sim_tick = 0;
    race_session = race_session_t{};
    add_banner(300, 460);
    rider* riders[bikes];
    for (int i = 0; i < bikes; i++) {
        rider* r = rider_create("crf450(2013)", i, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        start_setup_apply(r);
        if (i < pack) rider_set_auto_dab(r, 1);
        if (i < pack)
            rider_translate(r, 256 + 1.5f * (float)(i % 3), 0, 480 + 6.0f * (float)(i / 3));
        else
            rider_translate(r, 300 + 3 * (float)(i - pack), 0, 480);
        const float speed = i < pack ? 18 + 2 * (float)i : 26;
        for (dBodyID b : rider_bodies(r).at)
            dBodySetLinearVel(b, 0, 0, -speed);
        if (i >= pack) {
            // Coasting on rolling wheels, as a bike that rode up to the banner.
            rider_set_clutch(r, 0);
            const bike_wheel* wheels[2] = {&r->bike.front_wheel, &r->bike.rear_wheel};
            const dBodyID hubs[2] = {r->front_wheel_body, r->rear_wheel_body};
            for (int w = 0; w < 2; w++)
                dBodySetAngularVel(hubs[w], -speed / (wheels[w]->major_radius + wheels[w]->minor_radius), 0, 0);
        }
        riders[i] = r;
        race_session.rider_slots[i] = r;
        race_session.slot_kind[i] = slot_kind_local;
    }
    std::string record;
    for (int tick = 0; tick < ride_ticks; tick++) {
        if (switched && tick == 128) {
            ASSERT_EQ(sim_world_set_step_threads(switched), switched);
        }
        if (switched && tick == 256) {
            ASSERT_EQ(sim_world_set_step_threads(threads), threads);
        }
        for (int i = 0; i < pack; i++) rider_set_throttle(riders[i], tick < 200 ? 0.6f : 0.0f);
        race_tick();
        for (rider* r : riders)
            for (dBodyID b : rider_bodies(r).at) {
                record.append(reinterpret_cast<const char*>(dBodyGetPosition(b)), 3 * sizeof(dReal));
                record.append(reinterpret_cast<const char*>(dBodyGetQuaternion(b)), 4 * sizeof(dReal));
                record.append(reinterpret_cast<const char*>(dBodyGetLinearVel(b)), 3 * sizeof(dReal));
                record.append(reinterpret_cast<const char*>(dBodyGetAngularVel(b)), 3 * sizeof(dReal));
            }
        for (rider* r : riders) {
            append(&record, r->crash_timer);
            append(&record, r->bump_timer);
            append(&record, r->spoiled);
            for (const wheel_contact& wc : r->wheel_contacts) append(&record, wc.contact.depth);
        }
        for (int i = 0; i < track_statue_list.count; i++)
            append(&record, grow_array_at<track_statue>(&track_statue_list, i)->collision_tick);
    }
    *stepping = sim_world_step_threads();
    testutil::write_file(path, record);
    // The runners struck the banner, and at least one crashed.
    int crashes = 0;
    for (rider* r : riders) crashes += r->crash_count;
    EXPECT_GT(crashes, 0);
    for (int i = 0; i < track_statue_list.count; i++)
        EXPECT_GT(grow_array_at<track_statue>(&track_statue_list, i)->collision_tick, 0);
    // The rows lean on each other: the outer bikes were pushed out.
    const double spread = dBodyGetPosition(riders[2]->frame_body)[0] - dBodyGetPosition(riders[0]->frame_body)[0];
    EXPECT_GT(spread, 3.2);
    race_session = race_session_t{};
    for (rider* r : riders) rider_free(r);
    dJointGroupEmpty(ode_contacts);
    free_statues();
    sim_world_close();
    terrain_free(terrain_current);
}

// Pins the process to the first processor it may run on.
bool pin_to_one_processor()
{
    cpu_set_t all, one;
    if (sched_getaffinity(0, sizeof all, &all) != 0) return false;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    return sched_setaffinity(0, sizeof one, &one) == 0;
}

// The same bits on one thread, on four, with the count changed mid-ride, and
// pinned to one processor, where the race tick starts no workers.
TEST(StepPool, APackRidesToTheSameBitsOnOneThreadOrMany)
{
    if (testutil::in_child()) {
        const bool pinned = atoi(getenv("PACK_PINNED")) != 0;
        if (pinned) {
            ASSERT_TRUE(pin_to_one_processor());
        }
        int stepping = 0;
        ride_pack(atoi(getenv("PACK_THREADS")), atoi(getenv("PACK_SWITCHED")), getenv("PACK_OUT"), &stepping);
        if (pinned) {
            EXPECT_EQ(stepping, 1) << "pinned to one processor, the world steps on one thread";
        }
        return;
    }
    testutil::temp_dir dir;
    struct {
        const char* threads;
        const char* switched;
        const char* pinned;
    } runs[] = {{"1", "0", "0"}, {"4", "0", "0"}, {"4", "1", "0"}, {"2", "3", "0"}, {"0", "0", "1"}};
    std::string first;
    for (const auto& run : runs) {
        SCOPED_TRACE(std::string(run.threads) + " threads, switched to " + run.switched + ", pinned " + run.pinned);
        const std::string out = dir / (std::string("pack-") + run.threads + "-" + run.switched + "-" + run.pinned);
        auto r = testutil::run_self("StepPool.APackRidesToTheSameBitsOnOneThreadOrMany",
                                    {std::string("PACK_THREADS=") + run.threads,
                                     std::string("PACK_SWITCHED=") + run.switched,
                                     std::string("PACK_PINNED=") + run.pinned, "PACK_OUT=" + out});
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
        const std::string record = testutil::read_file(out);
        ASSERT_GT(record.size(), (size_t)ride_ticks * bikes * rider_body_count * 13 * sizeof(dReal));
        if (first.empty())
            first = record;
        else
            EXPECT_TRUE(record == first) << "the ride differs from the one on one thread";
    }
}

TEST(StepPool, WorldsWithWorkersOpenStepAndClose)
{
    for (int round = 0; round < 8; round++) {
        ASSERT_EQ(sim_world_open(), 1);
        ASSERT_EQ(sim_world_set_step_threads(1 + round % 4), 1 + round % 4);
        dBodyID body = dBodyCreate(ode_world);
        dMass mass;
        dMassSetSphere(&mass, 1, 1);
        dBodySetMass(body, &mass);
        for (int tick = 0; tick < 4; tick++) dWorldStep(ode_world, sim_dt);
        EXPECT_LT(dBodyGetPosition(body)[1], 0.0);  // it fell
        sim_world_close();
    }
    // Below two threads there is no pool, and no world takes none.
    EXPECT_EQ(step_pool_open(nullptr, 1), nullptr);
    EXPECT_EQ(step_pool_thread_count(nullptr), 1);
    EXPECT_EQ(sim_world_set_step_threads(4), 1);
    EXPECT_GE(step_pool_threads_for_machine(), 1);
    EXPECT_LE(step_pool_threads_for_machine(), step_pool_max_threads);
}

}  // namespace
