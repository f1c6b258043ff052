// The race tick on a flat terrain: the online false start, ghosts kept out of
// the collision passes, the rotating start of the roost pass, the online
// pairs of the own rider with the remote riders, and the time trial's ghost
// copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/net.h"
#include "net/packet.h"
#include "sim/rider_create.h"
#include "sim/state.h"
#include "render/particle.h"
#include "resources/mt.h"
#include "shell/settings.h"
#include "terrain/terrain.h"
#include "shell/console.h"
#include "shell/race.h"
#include "shell/session.h"
#include "support/ride_fixture.h"
#include "support/testutil.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

int penalty_lines()
{
    int n = 0;
    for (const auto& line : message_ring.lines)
        if (std::strstr(line, "15 second false start penalty")) n++;
    return n;
}

struct race_tick_test : fixtures::ride_test {
    void TearDown() override
    {
        net_connection = net_connection_t{};
        false_start_hold = 0;
        fixtures::ride_test::TearDown();
    }
    void stand_on_grid()
    {
        place(20, 20);
        const dReal* p = dBodyGetPosition(r->frame_body);
        for (int k = 0; k < 3; k++) false_start_point[k] = (float)p[k];
        false_start_hold = 0;
    }
};

TEST_F(race_tick_test, MovingBeforeTheDropOnlineHoldsTheRiderUntil15sAfterIt)
{
    net_connection.socket = 5;
    net_connection.own_slot = 0;
    net_connection.own_start_gate = 0;
    race_session.start_tick = 200;
    sim_tick = 10;
    stand_on_grid();
    const int before = penalty_lines();
    race_tick();
    EXPECT_EQ(false_start_hold, 0);  // standing still is no false start
    rider_translate(r, 3.1f, 0, 0);
    const int t = sim_tick;
    race_tick();
    EXPECT_EQ(false_start_hold, 1920 + (200 - t));
    EXPECT_EQ(penalty_lines(), before + 1);
    for (int i = 0; i < 5; i++) {
        r->throttle = 1;
        r->front_brake = r->rear_brake = 0;
        race_tick();
        EXPECT_EQ(r->throttle, 0.0f);
        EXPECT_EQ(r->front_brake, 1.0f);
        EXPECT_EQ(r->rear_brake, 1.0f);
        EXPECT_EQ(r->dab, 1.0f);
    }
    EXPECT_EQ(false_start_hold, 1920 + (200 - t) - 5);
    EXPECT_EQ(penalty_lines(), before + 1);
    // A step of the clock: the hold still ends 15 s after the drop, its last
    // tick held, the next one free, whatever ticks were skipped.
    for (int tick : {200 + 1920, 200 + 1920 + 1}) {
        sim_tick = tick;
        r->throttle = 1;
        race_tick();
        EXPECT_EQ(r->throttle, tick == 200 + 1920 ? 0.0f : 1.0f) << tick;
        EXPECT_EQ(false_start_hold, 0) << tick;
    }
}

TEST_F(race_tick_test, NoFalseStartOfflineOrAfterTheDrop)
{
    for (int online : {0, 1}) {
        net_connection.socket = online ? 5 : -1;
        net_connection.own_slot = 0;
        net_connection.own_start_gate = 0;
        race_session.start_tick = online ? 10 : 200;
        sim_tick = online ? 11 : 10;
        stand_on_grid();
        rider_translate(r, 4, 0, 0);
        race_tick();
        EXPECT_EQ(false_start_hold, 0) << online;
    }
}

TEST_F(race_tick_test, OfflineAGhostJoinsNoCollisionPass)
{
    rider* other = rider_create("crf450(2013)", 1, "8", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    place(20, 20);
    rider_translate(other, 20, 0, 20.5f);
    for (int y = 0; collide_rider_ground(other) && y < 200; y++) {
        dJointGroupEmpty(ode_contacts);
        rider_translate(other, 0, 0.02f, 0);
    }
    dJointGroupEmpty(ode_contacts);
    race_session.rider_slots[1] = other;
    for (int kind : {slot_kind_remote, slot_kind_robot}) {
        race_session.slot_kind[1] = kind;
        r->pair_hit_tick = other->pair_hit_tick = -1;
        race_tick();
        if (kind == slot_kind_remote) {
            EXPECT_EQ(r->pair_hit_tick, -1);
            EXPECT_EQ(other->pair_hit_tick, -1);
        } else {
            EXPECT_NE(r->pair_hit_tick, -1);  // the same two bikes do collide
        }
    }
    rider_free(other);
}

TEST_F(race_tick_test, RidersCaughtInEachOtherPassThroughUntilClear)
{
    // Two bikes held one inside the other (their bodies disabled, so that no
    // contact parts them) meet every tick for 2 s, then pass through each
    // other while they still touch. Parted for a tick and put together again
    // they meet again.
    rider* other = rider_create("crf450(2013)", 1, "8", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    place(20, 20);
    rider_translate(other, 20, 0, 20.5f);
    dJointGroupEmpty(ode_contacts);
    race_session.rider_slots[1] = other;
    race_session.slot_kind[0] = race_session.slot_kind[1] = slot_kind_local;
    rider_disable_bodies(r);
    rider_disable_bodies(other);
    auto meets = [&] {
        const int t = sim_tick;
        race_tick();
        return r->pair_hit_tick == t && other->pair_hit_tick == t;
    };
    int first_miss = -1;
    for (int i = 0; i < 3 * 128 && first_miss < 0; i++)
        if (!meets()) first_miss = i;
    EXPECT_EQ(first_miss, 257) << "meets for 2 s, then passes";
    EXPECT_FALSE(meets());
    rider_translate(other, 30, 0, 0);
    EXPECT_FALSE(meets()) << "apart";
    rider_translate(other, -30, 0, 0);
    EXPECT_TRUE(meets()) << "together again";
    race_session.rider_slots[1] = nullptr;
    rider_free(other);
}

// Contact joints that touch one of the rider's bodies.
int contacts_on(const rider* who)
{
    int n = 0;
    for (dBodyID b : rider_bodies(who).at) {
        if (!b) continue;
        for (int i = 0; i < dBodyGetNumJoints(b); i++)
            if (dJointGetType(dBodyGetJoint(b, i)) == dJointTypeContact) n++;
    }
    return n;
}

// The fixture's rider as the own one in slot 0, and remote riders created
// without GL, standing where they are put and disabled as the session start
// leaves them.
struct online_pairs_test : race_tick_test {
    rider* remotes[2] = {};

    void SetUp() override
    {
        race_tick_test::SetUp();
        net_connection.socket = 5;
        net_connection.own_slot = 0;
        net_connection.own_start_gate = 0;
        sim_tick = 1000;
        place(20, 20);
    }
    void TearDown() override
    {
        for (rider* remote : remotes) rider_free(remote);
        race_tick_test::TearDown();
    }
    rider* remote_at(int k, float x, float z)
    {
        rider* other = rider_create("crf450(2013)", 1 + k, "9", nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(other, nullptr);
        if (!other) return nullptr;
        rider_translate(other, x, 0, z);
        for (int y = 0; collide_rider_ground(other) && y < 200; y++) {
            dJointGroupEmpty(ode_contacts);
            rider_translate(other, 0, 0.02f, 0);
        }
        dJointGroupEmpty(ode_contacts);
        rider_disable_bodies(other);
        remotes[k] = other;
        race_session.rider_slots[1 + k] = other;
        race_session.slot_kind[1 + k] = slot_kind_remote;
        net_slot_tables[1 + k].last_state_tick = sim_tick;
        return other;
    }
    // The contacts of one pair test of the own rider against `other`.
    int pair_contacts(rider* other, int online)
    {
        dJointGroupEmpty(ode_contacts);
        r->pair_hit_tick = other->pair_hit_tick = -1;
        collide_rider_pair(r, other, online);
        const int n = contacts_on(other);
        dJointGroupEmpty(ode_contacts);
        return n;
    }
};

TEST_F(online_pairs_test, OnlyAFreshRemoteRiderMeetsTheOwnOneWithTheOnlineFlags)
{
    // 1.5 ft behind: its front wheel reaches into the own rider's frame. The
    // own rider sinks a little, so that its ground pass makes contacts too.
    rider* other = remote_at(0, 20, 21.5f);
    ASSERT_NE(other, nullptr);
    rider_translate(r, 0, -0.1f, 0);
    const int online_flags = pair_contacts(other, 1), offline_flags = pair_contacts(other, 0);
    ASSERT_GT(online_flags, 0);
    ASSERT_GT(offline_flags, online_flags);  // the overlap shows which flags were used
    const struct {
        const char* name;
        int age;         // ticks since the remote rider's last state
        int start_gate;  // the own start gate
        bool meets;
    } cases[] = {
        {"fresh", 0, 0, true},
        {"127 ticks old", 127, 0, true},
        {"1 s old", 128, 0, false},
        {"spectating", 0, net_spectator_gate, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        net_slot_tables[1].last_state_tick = sim_tick - c.age;
        net_connection.own_start_gate = c.start_gate;
        r->pair_hit_tick = other->pair_hit_tick = -1;
        race_collisions();
        EXPECT_EQ(contacts_on(other), c.meets ? online_flags : 0);
        EXPECT_EQ(other->pair_hit_tick, c.meets ? sim_tick : -1);
        EXPECT_GT(contacts_on(r), 0);  // the own rider's ground pass runs in every case
        dJointGroupEmpty(ode_contacts);
    }
}

TEST_F(online_pairs_test, TwoRemoteRidersNeverMeetEachOther)
{
    rider* a = remote_at(0, 60, 60);
    rider* b = remote_at(1, 60, 60.5f);
    ASSERT_TRUE(a && b);
    // Offline the same two would collide.
    a->pair_hit_tick = b->pair_hit_tick = -1;
    collide_rider_pair(a, b, 0);
    ASSERT_EQ(a->pair_hit_tick, sim_tick);
    dJointGroupEmpty(ode_contacts);
    for (bool own_rider : {true, false}) {
        SCOPED_TRACE(own_rider ? "own rider far away" : "no own rider");
        race_session.rider_slots[0] = own_rider ? r : nullptr;
        a->pair_hit_tick = b->pair_hit_tick = -1;
        race_collisions();
        EXPECT_EQ(contacts_on(a), 0);
        EXPECT_EQ(contacts_on(b), 0);
        EXPECT_EQ(a->pair_hit_tick, -1);
        dJointGroupEmpty(ode_contacts);
    }
}

// The own rider on the grid far from the origin, a remote rider 3.3 ft beside
// it made as the session start makes it (its last pose the design pose at the
// origin, then stood behind the grid), and its states arriving through the
// client 32 times a second from the first race tick.
struct remote_start_test : race_tick_test {
    rider* remote = nullptr;

    void SetUp() override
    {
        race_tick_test::SetUp();
        // A box from the ground up, so that the records hold the riders' heights.
        ASSERT_EQ(terrain_fill_heights(terrain_current, fixtures::terrain_n, 2, 0, 10, [](int, int) { return 0.0f; }), 1);
        net_connection.socket = 5;
        net_connection.own_slot = 0;
        net_connection.own_start_gate = 0;
        net_connection_state = net_state_racing;
        net_session = 7;
        race_session.start_tick = 4000;
        stand_on_grid_at(403.3f, 20);
        remote = rider_create("crf450(2013)", 1, "9", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(remote, nullptr);
        race_session.rider_slots[1] = remote;
        race_session.slot_kind[1] = slot_kind_remote;
        net_slot_tables[1] = net_slot_table{};
    }
    void TearDown() override
    {
        rider_free(remote);
        net_connection.socket = -1;
        net_client_reset();
        net_slot_tables[1] = net_slot_table{};
        race_tick_test::TearDown();
    }
    void stand_on_grid_at(float x, float z)
    {
        rider_reset(r);
        place(x, z);
        const dReal* p = dBodyGetPosition(r->frame_body);
        for (int k = 0; k < 3; k++) false_start_point[k] = (float)p[k];
        false_start_hold = 0;
    }
    // The remote rider's record standing at (x, z).
    std::vector<uint8_t> standing_at(float x, float z)
    {
        session_stand_clear(remote, x, z, 0);
        std::vector<uint8_t> record(state_record_bytes);
        state_record_encode(remote, record.data());
        return record;
    }
    void deliver_state(const std::vector<uint8_t>& record, int tick)
    {
        std::vector<uint8_t> d = {(uint8_t)net_states};
        auto u32 = [&d](uint32_t v) {
            for (int i = 0; i < 4; i++) d.push_back((uint8_t)(v >> (8 * i)));
        };
        u32(7);
        u32((uint32_t)tick);
        u32(0);
        u32(1);
        d.insert(d.end(), {1, 0, 0, 0});  // slot 1, ping 0
        u32((uint32_t)tick);
        d.insert(d.end(), record.begin(), record.end());
        net_handle_datagram(d.data(), (int)d.size());
    }
};

TEST_F(remote_start_test, ARemoteRiderNeverThrowsTheOwnBikeAtTheStartOrWhenItsStatesJump)
{
    const std::vector<uint8_t> beside = standing_at(400, 20), away = standing_at(340, 20);
    const struct {
        const char* name;
        const std::vector<uint8_t>* first;  // the first state, then `beside` on
    } cases[] = {
        {"its first state beside the own bike", &beside},
        {"its states jumping 60 ft to beside it", &away},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stand_on_grid_at(403.3f, 20);
        // Left as the session start leaves it: behind the grid, its last pose
        // the design pose at the origin.
        rider_reset(remote);
        session_stand_clear(remote, 400, 30.6f, 0);
        rider_disable_bodies(remote);
        net_slot_tables[1] = net_slot_table{};
        net_connection.socket = -1;  // a stand-in, never closed
        net_client_reset();
        net_connection.socket = 5;
        net_connection.own_slot = 0;
        net_connection.own_start_gate = 0;
        net_connection_state = net_state_racing;
        net_session = 7;
        sim_tick = 200;
        const dReal* p = dBodyGetPosition(r->frame_body);
        const float start[3] = {(float)p[0], (float)p[1], (float)p[2]};
        float farthest = 0, fastest = 0;
        for (int k = 0; k < 128; k++) {
            if ((sim_tick & 3) == 0) deliver_state(k == 0 ? *c.first : beside, sim_tick);
            race_tick();
            p = dBodyGetPosition(r->frame_body);
            const float d[3] = {(float)p[0] - start[0], (float)p[1] - start[1], (float)p[2] - start[2]};
            farthest = std::max(farthest, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
            fastest = std::max(fastest, speed(r->frame_body));
        }
        EXPECT_LT(farthest, 1.0f) << "fastest " << fastest << " ft/s";
        EXPECT_EQ(r->crash_timer, 0);
        EXPECT_EQ(false_start_hold, 0);
        // The remote rider stands where its states put it.
        const dReal* q = dBodyGetPosition(remote->frame_body);
        float there[3];
        state_record_frame_position(beside.data(), there);
        EXPECT_NEAR((float)q[0], there[0], 0.5f);
        EXPECT_NEAR((float)q[2], there[2], 0.5f);
    }
}

// One start post, its statue at (40, 40); null when it could not be made.
track_statue* one_start_post()
{
    grow_array_init(&track_statue_list, sizeof(track_statue), 4);
    track_statue statue{};
    statue.x = 40;
    statue.z = 40;
    if (!grow_array_append(&track_statue_list, &statue)) return nullptr;
    track_start_post_count = 1;
    track_start_posts[0] = {40, 0, 40, 0, 0};
    return grow_array_at<track_statue>(&track_statue_list, 0);
}

TEST_F(race_tick_test, PostsStandTiltedThenFallFlatSlowerWhilePressed)
{
    track_statue* s = one_start_post();
    ASSERT_NE(s, nullptr);
    race_session.start_tick = 100;
    // Ticks from the drop until the post lies flat: 1/8 s free, 1/2 s while a
    // wheel presses it in every tick.
    struct {
        bool pressed;
        int ticks_to_flat;
    } cases[] = {{false, 16}, {true, 64}};
    for (const auto& c : cases) {
        race_session.start_post_raise[0] = 1.0f;
        s->collision_tick = -1;
        sim_tick = 50;
        race_tick();
        const float a = 3.0f * (float)M_PI / 16.0f;
        EXPECT_NEAR(s->orientation[4], std::cos(a), 1e-5);
        EXPECT_NEAR(s->orientation[5], std::sin(a), 1e-5);
        EXPECT_NEAR(s->orientation[7], -std::sin(a), 1e-5);
        sim_tick = 101;
        int ticks = 0;
        while (race_session.start_post_raise[0] > 0.0f && ticks < 1000) {
            if (c.pressed) s->collision_tick = sim_tick;
            race_tick();
            ticks++;
        }
        EXPECT_EQ(ticks, c.ticks_to_flat) << "pressed " << c.pressed;
        EXPECT_NEAR(s->orientation[4], 1.0f, 1e-5);
        EXPECT_NEAR(s->orientation[5], 0.0f, 1e-5);
    }
    // Past the 10 s from the drop a post whose fall has begun still falls flat.
    sim_tick = 100 + 20 * 128;
    race_session.start_post_raise[0] = 0.5f;
    for (int i = 0; i < 8; i++) race_tick();
    EXPECT_EQ(race_session.start_post_raise[0], 0.0f);
    track_start_post_count = 0;
    grow_array_free(&track_statue_list);
}

TEST_F(race_tick_test, PostsLieAsTheTimeSinceTheDropPutsThemWhateverTicksWereSkipped)
{
    track_statue* s = one_start_post();
    ASSERT_NE(s, nullptr);
    s->collision_tick = -1;
    race_session.start_tick = 4076;
    // From the session's start, ticks run up to `from`, then the clock steps
    // to `to` and that tick runs: the post then stands as an untouched fall
    // from the drop puts it, less what a rider pressing it in that tick holds.
    struct {
        const char* name;
        int from, to;
        bool pressed;
        float raise;
    } cases[] = {
        {"a stop of 40 s across the drop", 1038, 6146, false, 0.0f},
        {"a stop ending 4 ticks after the drop", 3000, 4080, false, 1.0f - 4 * 8.0f / 128},
        {"the same, pressed in the tick after it", 3000, 4080, true, 1.0f - (2.0f + 3 * 8.0f) / 128},
        {"no stop", 4080, 4080, false, 1.0f - 4 * 8.0f / 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim_tick = 0;
        race_start_posts_raise();
        race_tick();
        for (sim_tick = c.from - 3; sim_tick < c.from;) race_tick();
        sim_tick = c.to;
        s->collision_tick = c.pressed ? c.to : -1;
        race_tick();
        EXPECT_NEAR(race_session.start_post_raise[0], c.raise, 1e-5);
    }
    // A session that starts past its drop (a time trial, at 300 s): the posts
    // lie flat before its first tick, their standing from the session before
    // whatever it was.
    s->orientation[4] = 0.25f;
    race_session.start_tick = 1700;
    sim_tick = 38400;
    race_start_posts_raise();
    EXPECT_EQ(race_session.start_post_raise[0], 0.0f);
    EXPECT_NEAR(s->orientation[4], 1.0f, 1e-5);
    EXPECT_NEAR(s->orientation[5], 0.0f, 1e-5);
    // One that starts before it: raised, the tick's turn to tilt them.
    sim_tick = 0;
    race_start_posts_raise();
    EXPECT_EQ(race_session.start_post_raise[0], 1.0f);
    track_start_post_count = 0;
    grow_array_free(&track_statue_list);
}

// The riders whose wheels threw this tick's roost, in the order they threw:
// after a pool reset the k-th particle spawned takes node k, and a node keeps
// its position once it lands. Riders stand 40 ft apart along x.
std::vector<int> roost_order(int ticks_from)
{
    std::vector<int> order;
    for (sim_tick = ticks_from; sim_tick < ticks_from + 6; sim_tick++) {
        particle_reset();
        for (particle& p : particle_nodes) p.def = nullptr;
        const int tick = sim_tick;
        race_tick();
        sim_tick = tick;
        for (const particle& p : particle_nodes) {
            if (!p.def) break;
            const int who = (int)std::lround((p.position[0] - 20.0f) / 40.0f);
            if (order.empty() || order.back() != who) order.push_back(who);
        }
        order.push_back(-1);  // end of the tick
    }
    return order;
}

TEST_F(race_tick_test, RoostStartsAtADifferentRiderEveryTick)
{
    roost_def& d = terrain_current->roost[0][0];
    terrain_roost_defaults(&d, 0);
    d.type = 1;
    d.count = 1;
    d.slip_threshold = 0;
    mt_seed(3);
    runtime_settings.roost_frequency = 1000;
    place(20, 20);
    rider_set_dab(r, 1);
    // One rider throws first every tick.
    for (int i = 0; i < 40; i++) race_tick();  // settled on both wheels
    const std::vector<int> alone = roost_order(1000);
    EXPECT_EQ(alone, (std::vector<int>{0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1}));

    // Three riders in slots 0, 3 and 7: the pass starts at the rider with
    // index sim_tick mod 3 in slot order and goes round.
    std::vector<rider*> riders = {r};
    const int slots[] = {0, 3, 7};
    for (int k = 1; k < 3; k++) {
        rider* other = rider_create("crf450(2013)", k, "8", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(other, nullptr);
        rider_translate(other, 20.0f + 40.0f * (float)k, 0, 20);
        for (int y = 0; collide_rider_ground(other) && y < 200; y++) {
            dJointGroupEmpty(ode_contacts);
            rider_translate(other, 0, 0.02f, 0);
        }
        dJointGroupEmpty(ode_contacts);
        rider_set_dab(other, 1);
        race_session.rider_slots[slots[k]] = other;
        race_session.slot_kind[slots[k]] = slot_kind_robot;
        riders.push_back(other);
    }
    for (int i = 0; i < 40; i++) race_tick();
    const std::vector<int> three = roost_order(3000);
    EXPECT_EQ(three, (std::vector<int>{0, 1, 2, -1, 1, 2, 0, -1, 2, 0, 1, -1, 0, 1, 2, -1, 1, 2, 0, -1, 2, 0, 1, -1}));
    for (int k = 1; k < 3; k++) {
        race_session.rider_slots[slots[k]] = nullptr;
        race_session.slot_kind[slots[k]] = slot_kind_remote;
        rider_free(riders[(size_t)k]);
    }
}

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(GhostCopy, ACopyEqualsItsSourceAndNoSourceChangesNothing)
{
    testutil::temp_dir dir;
    const std::string last = dir.path + "/lastlap.kvdemo", fast = dir.path + "/fastlap.kvdemo";
    std::string bytes;
    for (int i = 0; i < 5000; i++) bytes += (char)(i * 7 + i / 13);
    testutil::write_file(last, bytes);
    testutil::write_file(fast, "the old ghost");
    EXPECT_EQ(race_demo_copy_replacing(last.c_str(), fast.c_str()), 1);
    EXPECT_EQ(read_all(fast), bytes);
    // No source: the ghost stays as it was, and so does a folder without one.
    std::remove(last.c_str());
    testutil::write_file(fast, "the old ghost");
    EXPECT_EQ(race_demo_copy_replacing(last.c_str(), fast.c_str()), 0);
    EXPECT_EQ(read_all(fast), "the old ghost");
    std::remove(fast.c_str());
    EXPECT_EQ(race_demo_copy_replacing(last.c_str(), fast.c_str()), 0);
    EXPECT_FALSE(std::ifstream(fast).good());
}

}  // namespace
