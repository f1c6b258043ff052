// The state history: appending, the fetch with its fallbacks and blends, the
// field-by-field blend, extrapolation of remote riders with its ground lift,
// the race tick's remote pass with the 64-tick cap, and the velocities kept
// across a world step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/net.h"
#include "shell/race.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/state.h"
#include "sim/state_history.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"
#include "support/testutil.h"
#include "terrain/terrain.h"

namespace {

using record = std::vector<uint8_t>;

record from_hex(const char* text)
{
    record out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            p++;
            continue;
        }
        out.push_back((uint8_t)std::strtoul(std::string(p, 2).c_str(), nullptr, 16));
        p += 2;
    }
    return out;
}

// A riding bike at (100, 2, 60), upright, with the frame's x field replaced.
record at_x(uint32_t x)
{
    record r = from_hex("FF FF 63 FF FF 81 FF FF 3B FF FF FF 7F FF 7F FF 7F 7F FE FE FF 7F 28 94 28 84"
                        " FF FF FF 7F FF 7F FF 7F 7F 7F 72 7F 3E");
    r[0] = (uint8_t)x;
    r[1] = (uint8_t)(x >> 8);
    r[2] = (uint8_t)(x >> 16);
    return r;
}

uint32_t x_of(const uint8_t* r) { return (uint32_t)r[0] | (uint32_t)r[1] << 8 | (uint32_t)r[2] << 16; }

record fetch(int slot, int32_t tick)
{
    record out(state_record_bytes, 0xAA);
    state_history_fetch(slot, out.data(), tick);
    return out;
}

using fixtures::body_at;

// A world, a flat terrain 256 ft across at height -128 (the bottom of its
// range [-128, 128]), an empty history and a crf450(2013) in slot 3.
struct History : ::testing::Test {
    testutil::temp_dir home, data;
    rider* r = nullptr;
    static constexpr int slot = 3;
    void SetUp() override
    {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("KV_HOME", data.path.c_str(), 1);
        ASSERT_EQ(sim_world_open(), 1);
        terrain_tile_defaults(terrain_current, 0, 0);
        terrain_current->tile_count = 1;
        ASSERT_EQ(terrain_fill_heights(terrain_current, 7, 1, -128, 128, [](int, int) { return -128.0f; }), 1);
        sim_tick = 0;
        state_history_reset();
        r = rider_create("crf450(2013)", slot, "7", nullptr, nullptr, nullptr, nullptr);
        race_session.rider_slots[slot] = r;
        race_session.slot_kind[slot] = slot_kind_remote;
    }
    void TearDown() override
    {
        race_session = race_session_t{};
        rider_free(r);
        sim_world_close();
        terrain_free(terrain_current);
        sim_tick = 0;
        net_connection = net_connection_t{};
        net_slot_tables[slot].last_state_tick = 0;
    }
    record live() const
    {
        record out(state_record_bytes);
        state_record_encode(r, out.data());
        return out;
    }
    void put_frame(float x, float y, float z)
    {
        const dReal* p = dBodyGetPosition(r->frame_body);
        rider_translate(r, x - (float)p[0], y - (float)p[1], z - (float)p[2]);
    }
};

}  // namespace

TEST(HistoryStart, EveryEntryIsEmptyBeforeTheFirstReset)
{
    for (const state_history_slot& s : state_history) {
        EXPECT_EQ(s.newest, 0);
        for (int32_t tick : s.ticks) ASSERT_EQ(tick, -1);
    }
}

// Only ticks 100 and 104 (newest) stored, the rest empty.
TEST_F(History, FetchBlendsBetweenStoredTicksAndCopiesAtTheEnds)
{
    record a = at_x(0x100000), b = at_x(0x300000);
    b[18] |= 1;  // a sender's stray low bits never reach the result
    b[19] |= 1;
    state_history_append(slot, 100, a.data());
    state_history_append(slot, 104, b.data());
    struct Case {
        int32_t tick;
        uint32_t x;
    } cases[] = {
        {102, 0x200000},  // halfway
        {103, 0x280000},
        {104, 0x300000},  // at B's tick: B
        {105, 0x300000},  // past the newest: the newest
        {101, 0x180000},
        {100, 0x100000},  // at A's tick the walk passes A to the empty entry before it, then takes A
        {90, 0x100000},   // before everything: the walk stops at an empty entry, so the oldest is taken
    };
    for (const Case& c : cases) {
        const record got = fetch(slot, c.tick);
        EXPECT_NEAR((double)x_of(got.data()), (double)c.x, 2) << c.tick;
        EXPECT_EQ(got[18] & 1, 0) << c.tick;
        EXPECT_EQ(got[19] & 1, 0) << c.tick;
        EXPECT_EQ(got[36], 0x72) << c.tick;
    }
}

TEST_F(History, FetchFallsBackToTheLiveRiderOrZeros)
{
    put_frame(50, 3, 70);
    // An empty history: the live rider, or zeros without one.
    EXPECT_EQ(fetch(slot, 10), live());
    EXPECT_EQ(fetch(slot + 1, 10), record(state_record_bytes, 0));

    // A full ring whose every tick lies at or after the requested one.
    for (int32_t tick = 1000; tick < 1000 + state_history_length; tick++) state_history_append(slot, tick, at_x(tick).data());
    EXPECT_EQ(fetch(slot, 1000), live());
    EXPECT_EQ(fetch(slot, 500), live());
    EXPECT_EQ(x_of(fetch(slot, 1001).data()), 1001u);
    // Past the newest: the newest (ticks 1000.. 1127 all kept, nothing older).
    EXPECT_EQ(x_of(fetch(slot, 5000).data()), 1127u);
    // One more overwrites the oldest.
    state_history_append(slot, 1128, at_x(1128).data());
    EXPECT_EQ(x_of(fetch(slot, 1002).data()), 1002u);
    EXPECT_EQ(fetch(slot, 1001), live());  // every entry at or after it now
}

TEST_F(History, OneRecordPerTickAndSlotsFromOutsideAreIgnored)
{
    state_history_append(slot, 7, at_x(1).data());
    state_history_append(slot, 7, at_x(2).data());
    EXPECT_EQ(state_history[slot].newest, 1);
    EXPECT_EQ(x_of(fetch(slot, 8).data()), 1u);

    // Slot numbers from packets and demos outside 0..159 change nothing and read as zeros.
    for (int bad : {-1, rider_slot_count, 100000, -2147483647 - 1}) {
        state_history_append(bad, 9, at_x(3).data());
        EXPECT_EQ(fetch(bad, 9), record(state_record_bytes, 0)) << bad;
    }
    for (int s = 0; s < rider_slot_count; s++)
        if (s != slot) {
            ASSERT_EQ(state_history[s].ticks[1], -1) << s;
        }

    // The reset empties everything again.
    state_history_reset();
    EXPECT_EQ(state_history[slot].newest, 0);
    EXPECT_EQ(state_history[slot].ticks[1], -1);
    EXPECT_EQ(fetch(slot, 8), live());
}

TEST(HistoryBlend, FieldByField)
{
    const record base = at_x(0);
    struct Case {
        const char* name;
        int at, k;  // the bytes that differ
        uint32_t a, b;
        float t;
        uint32_t expected;
    } cases[] = {
        {"position", 3, 3, 0x000100, 0x000300, 0.5f, 0x000200},
        {"steering", 17, 1, 0x10, 0x30, 0.3f, 0x19},
        {"fork keeps bit 0 clear", 19, 1, 0x11, 0x41, 0.55f, 0x2A},
        {"rider offset", 22, 2, 0x8000, 0x9000, 0.75f, 0x8C00},
        {"rpm", 37, 2, 0x1000, 0x2000, 0.5f, 0x1800},
        {"axle through the wrap, forward", 34, 1, 250, 5, 0.5f, 0},
        {"axle backwards, the short way", 34, 1, 5, 250, 0.5f, 0},
        {"axle forward, the long way", 35, 1, 10, 200, 0.5f, 105},
        {"control: throttle from A, lower bits truncated", 36, 1, 0x52, 0xF3, 0.9f, 0x52},
        {"control at the end", 36, 1, 0x52, 0xF4, 1, 0x54},
    };
    for (const Case& c : cases) {
        record a = base, b = base, out(state_record_bytes);
        for (int i = 0; i < c.k; i++) {
            a[c.at + i] = (uint8_t)(c.a >> (8 * i));
            b[c.at + i] = (uint8_t)(c.b >> (8 * i));
        }
        state_history_blend(out.data(), a.data(), b.data(), c.t);
        uint32_t got = 0;
        for (int i = 0; i < c.k; i++) got |= (uint32_t)out[c.at + i] << (8 * i);
        EXPECT_NEAR((double)got, (double)c.expected, c.k == 1 ? 1 : 2) << c.name;
        EXPECT_EQ(out[36] & 0xF0, a[36] & 0xF0) << c.name;
    }
    // t = 0 is A to the byte, low bits and all.
    record a = at_x(0x123456), b = at_x(0x654321), out(state_record_bytes);
    a[18] |= 1;
    state_history_blend(out.data(), a.data(), b.data(), 0);
    EXPECT_EQ(out, a);
}

TEST(HistoryBlend, QuaternionsTakeTheShortWayAndStayUnit)
{
    auto put_q = [](record& r, int at, const float q[4]) {
        for (int i = 0; i < 4; i++) state_field_pack(&r[at + 2 * i], 2, (q[i] + 1) / 2);
    };
    auto get_q = [](const record& r, int at, float q[4]) {
        for (int i = 0; i < 4; i++) q[i] = state_field_fraction(&r[at + 2 * i], 2) * 2 - 1;
    };
    const float s = std::sqrt(0.5f);
    struct Case {
        float a[4], b[4], t, expected[4];
    } cases[] = {
        {{0.6f, 0.8f, 0, 0}, {-0.6f, -0.8f, 0, 0}, 0.5f, {0.6f, 0.8f, 0, 0}},  // q and -q: one orientation
        {{1, 0, 0, 0}, {s, 0, s, 0}, 0.5f, {0.92388f, 0, 0.38268f, 0}},         // halfway of a quarter turn
        {{1, 0, 0, 0}, {-s, 0, -s, 0}, 0.5f, {0.92388f, 0, 0.38268f, 0}},
    };
    for (const Case& c : cases) {
        record a = at_x(0), b = at_x(0), out(state_record_bytes);
        put_q(a, 9, c.a);
        put_q(b, 9, c.b);
        put_q(a, 26, c.a);
        put_q(b, 26, c.b);
        state_history_blend(out.data(), a.data(), b.data(), c.t);
        for (int at : {9, 26}) {
            float q[4];
            get_q(out, at, q);
            const float sign = q[0] * c.expected[0] + q[1] * c.expected[1] < 0 ? -1.0f : 1.0f;
            for (int i = 0; i < 4; i++) EXPECT_NEAR(sign * q[i], c.expected[i], 1e-4) << at << " " << i;
        }
    }
}

TEST_F(History, ExtrapolationMovesEveryBodyFromItsLastStateAndKeepsTheRearTyreOut)
{
    put_frame(100, 2, 60);
    state_record_apply(r, live().data(), 5, 0);  // body_positions = here
    float start[rider_body_count][3];
    memcpy(start, r->body_positions, sizeof start);
    const dQuaternion turned = {0.9, 0.1, 0.3, 0.1};
    dBodySetQuaternion(r->fork_upper_body, turned);  // rotations are left alone

    struct Case {
        float v[3];
        int n;
        float d[3];
    } cases[] = {
        {{10, 0, -5}, 0, {0, 0, 0}},
        {{10, 0, -5}, 64, {5, 0, -2.5f}},
        {{10, 0, -5}, 64, {5, 0, -2.5f}},  // again: from the last state, not from where the last call left it
        {{0, 4, 0}, 32, {0, 1, 0}},
        // Falling: the rear tyre's rim bottom is stopped on the ground at -128.
        {{0, -1000, 0}, 64, {0, -128 + 0.75f - start[2][1], 0}},
    };
    for (const Case& c : cases) {
        dBodySetLinearVel(r->frame_body, c.v[0], c.v[1], c.v[2]);
        rider_extrapolate(r, c.n);
        for (int i = 0; i < rider_body_count; i++) {
            const dReal* p = dBodyGetPosition(body_at(r, i));
            for (int k = 0; k < 3; k++) {
                if (c.n == 0) {
                    EXPECT_EQ(p[k], start[i][k]);  // exactly
                }
                EXPECT_NEAR(p[k], start[i][k] + c.d[k], 1e-4) << "n " << c.n << " body " << i;
            }
        }
        EXPECT_NEAR(dBodyGetQuaternion(r->fork_upper_body)[0], 0.9 / std::sqrt(0.92), 1e-9);
        EXPECT_EQ(dBodyGetLinearVel(r->frame_body)[0], c.v[0]);
    }
}

// The remote pass of the race tick: nothing offline; a racer sees a remote
// rider ahead of its last state by the ticks since, at most 64; a spectator
// sees the history 127 ticks late.
TEST_F(History, RemoteRidersAreExtrapolatedAtMost64TicksOrWatched127Late)
{
    put_frame(100, 2, 60);
    state_record_apply(r, live().data(), 5, 0);
    const float x0 = r->body_positions[0][0];
    dBodySetLinearVel(r->frame_body, 12.8f, 0, 0);  // 0.1 ft a tick
    net_connection.own_start_gate = 5;
    struct Case {
        int32_t socket, tick, last;
        int kind;
        float ahead;  // ticks the frame is moved ahead
    } cases[] = {
        {-1, 1200, 1000, slot_kind_remote, 0},  // not connected
        {4, 1200, 1000, slot_kind_remote, 64},  // 200 ticks old: 64 ahead, not 200
        {4, 1030, 1000, slot_kind_remote, 30},
        {4, 1064, 1000, slot_kind_remote, 64},
        {4, 1000, 1000, slot_kind_remote, 0},  // up to date
        {4, 990, 1000, slot_kind_remote, 0},   // a state from ahead of us moves nothing
        {4, 1200, 1000, slot_kind_robot, 0},   // a robot is simulated here
    };
    for (const Case& c : cases) {
        put_frame(x0, 2, 60);
        net_connection.socket = c.socket;
        sim_tick = c.tick;
        net_slot_tables[slot].last_state_tick = c.last;
        race_session.slot_kind[slot] = c.kind;
        state_history_remote_pass();
        EXPECT_NEAR(dBodyGetPosition(r->frame_body)[0], x0 + 0.1f * c.ahead, 1e-3)
            << c.socket << " " << c.tick << " kind " << c.kind;
    }
    race_session.slot_kind[slot] = slot_kind_remote;

    // Spectating at tick 1227: the record of tick 1100, applied with a
    // one-tick step.
    net_connection.socket = 4;
    net_connection.own_start_gate = net_spectator_gate;
    state_history_append(slot, 1090, at_x(0x200000).data());
    state_history_append(slot, 1110, at_x(0x400000).data());
    sim_tick = 1227;
    state_history_remote_pass();
    EXPECT_NEAR(dBodyGetPosition(r->frame_body)[0], 256 * 0x300000 / 16777215.0, 1e-3);
    EXPECT_NEAR(dBodyGetLinearVel(r->frame_body)[1], 0, 1e-2);
}

TEST_F(History, VelocitiesOfDisabledBodiesSurviveTheWorldStep)
{
    rider_disable_bodies(r);
    for (int i = 0; i < rider_body_count; i++) {
        dBodySetLinearVel(body_at(r, i), i, 2 * i, -3);
        dBodySetAngularVel(body_at(r, i), 0.5, -i, 1);
    }
    rider_save_velocities(r);
    for (int i = 0; i < rider_body_count; i++) {
        EXPECT_EQ(r->saved_linear_velocity[i][1], 2 * i);
        EXPECT_EQ(r->saved_angular_velocity[i][1], -i);
    }
    for (int i = 0; i < rider_body_count; i++) {
        dBodySetLinearVel(body_at(r, i), 0, 0, 0);
        dBodySetAngularVel(body_at(r, i), 0, 0, 0);
    }
    dWorldStep(ode_world, sim_dt);
    rider_restore_velocities(r);
    for (int i = 0; i < rider_body_count; i++) {
        const dReal* v = dBodyGetLinearVel(body_at(r, i));
        const dReal* w = dBodyGetAngularVel(body_at(r, i));
        EXPECT_EQ(v[0], i);
        EXPECT_EQ(v[2], -3);
        EXPECT_EQ(w[0], 0.5);
        EXPECT_EQ(w[1], -i);
    }
}
