// State records: byte-exact packing of chosen states, the reading of both
// record versions, encode -> apply -> encode on every field, the crash and
// seat transitions, the velocities of a step, the rotation helpers and the
// guards that keep a record finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "resources/mathlib.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/state.h"
#include "sim/world.h"
#include "support/sim_fixtures.h"
#include "support/testutil.h"
#include "terrain/terrain.h"

namespace {

constexpr float rpm_to_rad = 0.10471975511965977f;

using bytes = std::vector<uint8_t>;

bytes from_hex(const char* text)
{
    bytes out;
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

std::string to_hex(const uint8_t* b, int n)
{
    std::string s;
    char t[4];
    for (int i = 0; i < n; i++) {
        snprintf(t, sizeof t, i ? " %02X" : "%02X", b[i]);
        s += t;
    }
    return s;
}

using fixtures::body_at;

// A world, a flat 256 ft terrain whose height range is [-128, 128], and a
// crf450(2013) in its design pose (no shapes: nothing here touches the ground).
struct State : ::testing::Test {
    testutil::temp_dir home, data;
    rider* r = nullptr;
    void SetUp() override
    {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("KV_HOME", data.path.c_str(), 1);
        ASSERT_EQ(sim_world_open(), 1);
        // The ground lies at -128, the bottom of the range.
        terrain_tile_defaults(terrain_current, 0, 0);
        terrain_current->tile_count = 1;
        ASSERT_EQ(terrain_fill_heights(terrain_current, 7, 1, -128, 128, [](int, int) { return -128.0f; }), 1);
        ASSERT_EQ(terrain_current->extent, 256);
        sim_tick = 0;
        r = rider_create("crf450(2013)", 0, "7", nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        rider_free(r);
        sim_world_close();
        terrain_free(terrain_current);
        sim_tick = 0;
    }
    // Moves the whole bike so that its frame sits at (x, y, z).
    void put_frame(float x, float y, float z)
    {
        const dReal* p = dBodyGetPosition(r->frame_body);
        rider_translate(r, x - (float)p[0], y - (float)p[1], z - (float)p[2]);
    }
    bytes encode() const
    {
        bytes b(state_record_bytes);
        state_record_encode(r, b.data());
        return b;
    }
};

void set_rotation(dBodyID b, const dReal* base, float ax, float ay, float az, float angle)
{
    dMatrix3 turn, m;
    dRFromAxisAndAngle(turn, ax, ay, az, angle);
    dMultiply0_333(m, base, turn);
    dBodySetRotation(b, m);
}

// Turns the bodies so that the joints measure the given values: the steering
// about the fork axis, the swingarm about x, the fork slider along its axis,
// and the wheels backwards about their axles.
void pose_joints(rider* r, float steer, float swing, float slide, float front, float rear)
{
    const bike_type& b = r->bike;
    const dReal* frame = dBodyGetRotation(r->frame_body);
    const float axis[3] = {b.fork_upper_position[0] - b.fork_lower_position[0],
                           b.fork_upper_position[1] - b.fork_lower_position[1],
                           b.fork_upper_position[2] - b.fork_lower_position[2]};
    set_rotation(r->fork_upper_body, frame, axis[0], axis[1], axis[2], steer);
    set_rotation(r->swingarm_body, frame, 1, 0, 0, swing);
    dBodySetRotation(r->fork_lower_body, dBodyGetRotation(r->fork_upper_body));
    // The slider measures the lower fork's offset along the axis from its design place.
    const float len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    dVector3 p;
    dBodyGetRelPointPos(r->fork_upper_body, -axis[0] * (1 + slide / len), -axis[1] * (1 + slide / len),
                        -axis[2] * (1 + slide / len), p);
    dBodySetPosition(r->fork_lower_body, p[0], p[1], p[2]);
    set_rotation(r->front_wheel_body, dBodyGetRotation(r->fork_lower_body), -1, 0, 0, front);
    set_rotation(r->rear_wheel_body, dBodyGetRotation(r->swingarm_body), -1, 0, 0, rear);
}

}  // namespace

TEST_F(State, ChosenStatesPackByteForByte)
{
    struct Case {
        const char* name;
        void (*pose)(State*);
        const char* expected;
    } cases[] = {
        // Design pose at (100, 2, 60): identity turns, joints at rest (fork and
        // swingarm fully extended), gear 2 at half throttle, 8000 rpm.
        {"riding at rest",
         [](State* s) {
             s->put_frame(100, 2, 60);
             rider_set_gear(s->r, 2);
             s->r->throttle = 0.5f;
             s->r->engine_speed = 8000 * rpm_to_rad;
         },
         "FF FF 63 FF FF 81 FF FF 3B FF FF FF 7F FF 7F FF 7F 7F FE FE FF 7F 28 94 28 84"
         " FF FF FF 7F FF 7F FF 7F 7F 7F 72 7F 3E"},
        // Outside the box on every axis, turned, every joint at its far stop,
        // the rider 20 ft up and back (packed at the 16 ft limits) and upside
        // down, crashed for 512 ticks, 40000 rpm.
        {"crashed at the limits",
         [](State* s) {
             rider* r = s->r;
             const dQuaternion q = {0.6, 0.8, 0, 0};
             dBodySetQuaternion(r->frame_body, q);
             dBodySetPosition(r->frame_body, -3, -200, 257);
             pose_joints(r, pi_f / 4, -r->bike.swingarm_travel, -r->bike.fork_travel, pi_f / 2, -pi_f / 2);
             dBodySetPosition(r->rider_body, -3, -180, 237);
             const dQuaternion upside_down = {0, 0, 0, 1};
             dBodySetQuaternion(r->rider_body, upside_down);
             r->crash_timer = 512;
             r->throttle = 1;
             r->engine_speed = 40000 * rpm_to_rad;
         },
         "00 00 00 00 00 00 FF FF FF CC CC 65 E6 FF 7F FF 7F FF 00 00 FF 7F FF FF 00 00"
         " FF 7F FF 7F FF 7F FF FF BF 3F F7 FF FF"},
        // Turned a quarter about y (the rider's offset turns with it), gear 3,
        // dabbing, half throttle, 16000 rpm.
        {"turned and dabbing",
         [](State* s) {
             rider_rotate(s->r, 0, 1, 0, pi_f / 2);
             s->put_frame(100, 2, 60);
             rider_set_gear(s->r, 3);
             s->r->dab_level = 0.2f;
             s->r->throttle = 0.5f;
             s->r->engine_speed = 16000 * rpm_to_rad;
         },
         "FF FF 63 FF FF 81 FF FF 3B 81 DA FF 7F 81 DA FF 7F 7F FE FE 28 84 28 94 FF 7F"
         " 81 DA FF 7F 81 DA FF 7F 7F 7F 7B FF 7C"},
    };
    for (const Case& c : cases) {
        rider_reset(r);
        c.pose(this);
        const bytes got = encode();
        EXPECT_EQ(to_hex(got.data(), state_record_bytes), to_hex(from_hex(c.expected).data(), state_record_bytes))
            << c.name;
    }
}

TEST_F(State, FieldFractionsDecodeInSinglePrecision)
{
    struct Case {
        uint32_t n;
        int k;
        float expected;
    } cases[] = {
        {0, 3, 0},
        {0xFFFFFF, 3, 1},  // exactly 1: a frame packed at the far edge lands on it
        {0xFFFF, 2, 1},
        {0x7FFF, 2, (1 - 0.0000153f) / 2},
        {255, 1, 1},
        {127, 1, 127.0f / 255},
    };
    for (const Case& c : cases) {
        const uint8_t b[3] = {(uint8_t)c.n, (uint8_t)(c.n >> 8), (uint8_t)(c.n >> 16)};
        EXPECT_NEAR(state_field_fraction(b, c.k), c.expected, 2e-7f) << c.n;
    }
    // The identity quaternion as packed reads back as (1, -0.0000153, ...).
    const uint8_t w[2] = {0xFF, 0xFF}, x[2] = {0xFF, 0x7F};
    EXPECT_EQ(state_field_fraction(w, 2) * 2 - 1, 1);
    EXPECT_NEAR(state_field_fraction(x, 2) * 2 - 1, -0.0000153f, 1e-7f);
    // Packing floors and clamps; a value that is not a number packs as 0.
    uint8_t out[3];
    state_field_pack(out, 2, 16000.0f / 32768);
    EXPECT_EQ(out[0] | out[1] << 8, 31999);
    state_field_pack(out, 3, 1.5f);
    EXPECT_EQ(to_hex(out, 3), "FF FF FF");
    state_field_pack(out, 1, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(out[0], 0);
}

TEST_F(State, ApplyingPutsTheFrameOnTheBoxEdgesAndReadsOtherVersionsAsFive)
{
    for (const char* x : {"00 00 00", "FF FF FF"}) {
        bytes rec = from_hex("FF FF 63 FF FF 81 FF FF 3B FF FF FF 7F FF 7F FF 7F 7F FE FE FF 7F 28 94 28 84"
                             " FF FF FF 7F FF 7F FF 7F 7F 7F 72 7F 3E");
        const bytes edge = from_hex(x);
        std::copy(edge.begin(), edge.end(), rec.begin());
        state_record_apply(r, rec.data(), 5, 0);
        EXPECT_EQ(dBodyGetPosition(r->frame_body)[0], x[0] == 'F' ? 256 : 0);
    }
    // Any version but 4 reads the 39-byte layout.
    bytes rec = from_hex("FF FF 63 FF FF 81 FF FF 3B 81 DA FF 7F 81 DA FF 7F 7F FE FE 28 84 28 94 FF 7F"
                         " 81 DA FF 7F 81 DA FF 7F 7F 7F 7B FF 7C");
    state_record_apply(r, rec.data(), 5, 0);
    const bytes as_five = encode();
    for (int version : {0, 3, 6, -1}) {
        rider_reset(r);
        state_record_apply(r, rec.data(), version, 0);
        EXPECT_EQ(encode(), as_five) << version;
    }
}

// Design-pose records in version 4: the rider along the lean line, the axle,
// control and rpm bytes at their own places.
TEST_F(State, Version4RecordsAreRead)
{
    const bike_type& b = r->bike;
    const float ll = std::sqrt(b.lean_direction[0] * b.lean_direction[0] + b.lean_direction[1] * b.lean_direction[1] +
                               b.lean_direction[2] * b.lean_direction[2]);
    struct Case {
        const char* record;  // bytes 20-25
        float lean;          // place along the lean line
        float front, rear;   // axle angles
        int crash_timer, gear;
        float throttle, rpm;
    } cases[] = {
        {"00 7F 7F 72 00 40", b.lean_min, 0.0123f, 0.0123f, 0, 2, 7 / 15.0f, 8192},
        {"FF FF 00 43 FF FF", b.lean_max, pi_f, -pi_f, 0, 3, 4 / 15.0f, 32768},
        {"80 BF 3F F7 00 00", b.lean_min + (b.lean_max - b.lean_min) * 128 / 255, pi_f / 2, -pi_f / 2, 128, -1, 0, 0},
    };
    for (const Case& c : cases) {
        rider_reset(r);
        bytes rec = from_hex("FF FF 63 FF FF 81 FF FF 3B FF FF FF 7F FF 7F FF 7F 7F FE FE");
        const bytes tail = from_hex(c.record);
        rec.insert(rec.end(), tail.begin(), tail.end());
        ASSERT_EQ(rec.size(), (size_t)state_record_v4_bytes);
        state_record_apply(r, rec.data(), 4, 0);
        const dReal* f = dBodyGetPosition(r->frame_body);
        EXPECT_NEAR(f[0], 100, 1e-4);
        EXPECT_NEAR(f[1], 2, 1e-4);
        EXPECT_NEAR(f[2], 60, 1e-4);
        dVector3 seat;
        dBodyGetPosRelPoint(r->frame_body, dBodyGetPosition(r->rider_body)[0], dBodyGetPosition(r->rider_body)[1],
                            dBodyGetPosition(r->rider_body)[2], seat);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(seat[i], b.rider_position[i] - b.frame_position[i] + c.lean * b.lean_direction[i] / ll, 1e-4)
                << c.record;
        const dReal* rq = dBodyGetQuaternion(r->rider_body);
        EXPECT_NEAR(rq[0], 1, 1e-6) << "the rider takes the frame's rotation";
        EXPECT_NEAR(std::fabs(dJointGetHingeAngle(r->front_axle_joint)), std::fabs(c.front), 0.02) << c.record;
        EXPECT_NEAR(std::fabs(dJointGetHingeAngle(r->rear_axle_joint)), std::fabs(c.rear), 0.02) << c.record;
        EXPECT_EQ(r->crash_timer, c.crash_timer) << c.record;
        if (c.gear >= 0) {
            EXPECT_EQ(r->gear, c.gear) << c.record;
        }
        EXPECT_FLOAT_EQ(r->throttle, c.throttle) << c.record;
        EXPECT_NEAR(r->engine_speed, c.rpm * rpm_to_rad, 0.05f) << c.record;
    }
}

// Records of random states (kept inside the terrain's box) applied to bikes of
// several models and packed again: every field comes back within two units of
// its last place on the 24-bit positions and one elsewhere (the swingarm and
// fork bytes hold seven bits, so one unit is 2), the control byte exactly.
TEST_F(State, EncodeApplyEncodeKeepsEveryField)
{
    struct Field {
        int at, k;
        uint32_t tolerance;
        bool wraps;
    } fields[] = {{0, 3, 2, false},  {3, 3, 2, false},  {6, 3, 2, false},  {9, 2, 1, false},  {11, 2, 1, false},
                  {13, 2, 1, false}, {15, 2, 1, false}, {17, 1, 1, false}, {18, 1, 2, false}, {19, 1, 2, false},
                  {20, 2, 1, false}, {22, 2, 1, false}, {24, 2, 1, false}, {26, 2, 1, false}, {28, 2, 1, false},
                  {30, 2, 1, false}, {32, 2, 1, false}, {34, 1, 1, true},  {35, 1, 1, true},  {36, 1, 0, false},
                  {37, 2, 1, false}};
    std::mt19937 rng(24);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const char* bike : {"crf450(2013)", "kx450f(2013)", bike_types[20]->name, bike_types[44]->name}) {
        rider_free(r);
        r = rider_create(bike, 0, "7", nullptr, nullptr, nullptr, nullptr);
        for (int round = 0; round < 200; round++) {
            uint8_t rec[state_record_bytes];
            for (uint8_t& b : rec) b = (uint8_t)byte(rng);
            for (int i : {2, 5, 8}) rec[i] = (uint8_t)(0x20 + rec[i] % 0xC0);  // inside the box
            rec[36] = (uint8_t)((rec[36] & 0xF8) | (rec[36] % 5));            // riding, a gear the bike has
            state_record_apply(r, rec, 5, 0);
            uint8_t first[state_record_bytes], second[state_record_bytes];
            state_record_encode(r, first);
            state_record_apply(r, first, 5, 0);
            state_record_encode(r, second);
            for (const Field& f : fields) {
                uint32_t a = 0, b = 0;
                for (int i = 0; i < f.k; i++) {
                    a |= (uint32_t)first[f.at + i] << (8 * i);
                    b |= (uint32_t)second[f.at + i] << (8 * i);
                }
                uint32_t diff = a > b ? a - b : b - a;
                // Bytes 0 and 255 are both half a turn, which the hinge reports as +pi or -pi.
                if (f.wraps && diff > 128) diff = 255 - diff;
                EXPECT_LE(diff, f.tolerance) << bike << " round " << round << " byte " << f.at << ": "
                                             << to_hex(first, state_record_bytes) << " / "
                                             << to_hex(second, state_record_bytes);
            }
            EXPECT_EQ(first[18] & 1, 0);
            EXPECT_EQ(first[19] & 1, 0);
        }
    }
}

TEST_F(State, CrashNibbleAndTimerMapThroughTheFormulas)
{
    // crash_timer -> control byte -> crash_timer as read back -> control byte again.
    struct Case {
        int timer;
        uint8_t control;
        int read_back;
        uint8_t again;
    } cases[] = {
        {512, 0xF7, 128, 0xF7}, {1, 0x07, 1, 0x07}, {60, 0x67, 51, 0x57},
        {100, 0xB7, 94, 0xA7}, {9, 0x07, 1, 0x07}, {std::numeric_limits<int32_t>::max(), 0xF7, 128, 0xF7},
    };
    for (const Case& c : cases) {
        rider_reset(r);
        r->crash_timer = c.timer;
        const bytes first = encode();
        EXPECT_EQ(first[36], c.control) << c.timer;
        rider_reset(r);
        state_record_apply(r, first.data(), 5, 0);
        EXPECT_EQ(r->crash_timer, c.read_back) << c.timer;
        EXPECT_EQ(encode()[36], c.again) << c.timer;
    }
}

// A riding rider meets a crashed record: the crash starts (tethers on the
// feet, seat let go, throttle off, the dab rising); a riding record seats him
// again where the record puts his body, with gear and throttle.
TEST_F(State, CrashRecordsLetTheRiderGoAndRidingRecordsSeatHimAgain)
{
    put_frame(100, 2, 60);
    for (dBodyID b : {r->frame_body, r->rider_body}) dBodySetLinearVel(b, 0, 0, -10);
    r->throttle = 0.8f;
    bytes rec = encode();
    rec[36] = 0xF7;
    ASSERT_NE(dJointGetBody(r->rider_joint, 0), nullptr);
    state_record_apply(r, rec.data(), 5, 0);
    EXPECT_EQ(r->crash_timer, 128);
    EXPECT_EQ(dJointGetBody(r->rider_joint, 0), nullptr);
    EXPECT_EQ(dJointGetBody(r->rider_joint, 1), nullptr);
    EXPECT_EQ(r->throttle, 0);
    EXPECT_FLOAT_EQ(r->dab_level, 8.0f / 128);
    // The tethers start on the pegs with the rider body's velocity there, and the
    // apply's one tick of the feet has moved them on since.
    dVector3 peg;
    dBodyGetRelPointPos(r->frame_body, r->bike.pose_pegs[0][0], r->bike.pose_pegs[0][1], r->bike.pose_pegs[0][2], peg);
    EXPECT_NEAR(r->tether_a_pos[0], peg[0], 1e-2);
    EXPECT_NEAR(r->tether_a_pos[1], peg[1], 1e-2);
    EXPECT_NEAR(r->tether_a_pos[2], peg[2] - 10 * sim_dt, 1e-2);
    for (const float* v : {r->tether_a_vel, r->tether_b_vel}) {
        EXPECT_LE(v[2], -9.0f);
        EXPECT_GE(v[2], -10.0f);
    }
    // Further crashed records keep the tethers where the crash start put them.
    r->tether_a_pos[0] += 1;
    state_record_apply(r, rec.data(), 5, 0);
    EXPECT_NEAR(r->tether_a_pos[0], peg[0] + 1, 1e-4);

    // Riding again: gear 3 (0x43 with four sixteenths of throttle) and the
    // rider's body a foot up from his seat.
    rec = encode();
    rec[36] = 0x43;
    const uint16_t up = (uint16_t)(rec[22] | rec[23] << 8);
    const uint16_t raised = (uint16_t)(up + 2048);  // +1 ft
    rec[22] = (uint8_t)raised;
    rec[23] = (uint8_t)(raised >> 8);
    state_record_apply(r, rec.data(), 5, 0);
    EXPECT_EQ(r->crash_timer, 0);
    EXPECT_EQ(r->gear, 3);
    EXPECT_FLOAT_EQ(r->throttle, 4 / 15.0f);
    EXPECT_EQ(dJointGetBody(r->rider_joint, 0), r->rider_body);
    EXPECT_EQ(dJointGetBody(r->rider_joint, 1), r->frame_body);
    const float seat_y = (float)dBodyGetPosition(r->frame_body)[1] + r->bike.rider_position[1] - r->bike.frame_position[1];
    EXPECT_NEAR(dBodyGetPosition(r->rider_body)[1], seat_y + 1, 1e-3);
    // The gear a bike lacks (the sixth) settles to the fifth.
    rec[36] = 0x06;
    state_record_apply(r, rec.data(), 5, 0);
    EXPECT_EQ(r->gear, 4);
}

TEST_F(State, VelocitiesComeFromTheStepOnlyWhenAskedAndTicking)
{
    put_frame(100, 2, 60);
    const bytes start = encode();
    // A record of the bike 0.5 ft further along x and turned by 0.02 rad about y.
    rider_rotate(r, 0, 1, 0, 0.02f);
    put_frame(100.5f, 2, 60);
    const bytes moved = encode();

    struct Case {
        int tick, ticks;
        bool sets;
    } cases[] = {{0, 1, false}, {5, 0, false}, {5, 1, true}, {5, 4, true}};
    for (const Case& c : cases) {
        sim_tick = c.tick;
        state_record_apply(r, start.data(), 5, 0);
        for (int i = 0; i < rider_body_count; i++) {
            dBodySetLinearVel(body_at(r, i), 1, 2, 3);
            dBodySetAngularVel(body_at(r, i), 4, 5, 6);
        }
        state_record_apply(r, moved.data(), 5, c.ticks);
        const dReal* v = dBodyGetLinearVel(r->frame_body);
        const dReal* w = dBodyGetAngularVel(r->frame_body);
        if (!c.sets) {
            EXPECT_EQ(v[0], 1) << c.tick << " " << c.ticks;
            EXPECT_EQ(w[2], 6) << c.tick << " " << c.ticks;
            continue;
        }
        const float span = c.ticks / 128.0f;
        EXPECT_NEAR(v[0], 0.5f / span, 0.01f / span);
        EXPECT_NEAR(v[1], 0, 0.01f / span);
        EXPECT_NEAR(w[0], 0, 0.01);
        EXPECT_NEAR(w[1], 0.02f / span, 0.002f / span);
        EXPECT_NEAR(w[2], 0, 0.01);
        // The same record again: nothing moves.
        state_record_apply(r, moved.data(), 5, 1);
        for (int i = 0; i < rider_body_count; i++) {
            const dReal* lv = dBodyGetLinearVel(body_at(r, i));
            const dReal* av = dBodyGetAngularVel(body_at(r, i));
            for (int k = 0; k < 3; k++) {
                EXPECT_EQ(lv[k], 0) << "body " << i;
                EXPECT_EQ(av[k], 0) << "body " << i;
            }
        }
    }
    // body_positions follow every application.
    for (int i = 0; i < rider_body_count; i++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(r->body_positions[i][k], (float)dBodyGetPosition(body_at(r, i))[k]);
}

TEST(StateRotation, AngularVelocityOfOneTick)
{
    sim_dt = 1.0 / 128;
    struct Case {
        float axis[3], angle;
    } cases[] = {
        {{1, 0, 0}, 0.01f}, {{0, 1, 0}, -0.03f}, {{0, 0, 1}, 0.5f}, {{0.6f, 0, 0.8f}, 0.2f}, {{0, 1, 0}, 0},
    };
    for (const Case& c : cases) {
        const float a[4] = {0.9f, 0.1f, -0.3f, 0.2f};
        const float n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3]);
        const float qa[4] = {a[0] / n, a[1] / n, a[2] / n, a[3] / n};
        // qb = turn * qa: turned by angle about a world axis.
        const float s = std::sin(c.angle / 2), co = std::cos(c.angle / 2);
        const float t[4] = {co, c.axis[0] * s, c.axis[1] * s, c.axis[2] * s};
        const float qb[4] = {t[0] * qa[0] - t[1] * qa[1] - t[2] * qa[2] - t[3] * qa[3],
                             t[0] * qa[1] + t[1] * qa[0] + t[2] * qa[3] - t[3] * qa[2],
                             t[0] * qa[2] - t[1] * qa[3] + t[2] * qa[0] + t[3] * qa[1],
                             t[0] * qa[3] + t[1] * qa[2] - t[2] * qa[1] + t[3] * qa[0]};
        float w[3];
        quat_angular_velocity(qa, qb, w);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(w[i], c.axis[i] * c.angle * 128, 0.02f + 0.002f * std::fabs(c.angle) * 128);
    }
    // The matrix's first row, as the standard conversion gives it.
    const float q[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float m[9];
    quat_to_matrix(q, m);
    EXPECT_FLOAT_EQ(m[0], 0);
    EXPECT_FLOAT_EQ(m[1], 0);
    EXPECT_FLOAT_EQ(m[2], 1);
}

TEST(StateRotation, DegenerateInputsGiveNoRotation)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float axis[3], v[3], change[3];
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},     // no axis
        {{0, 0, 1}, {0, 0, 1}, {0, 0, 0}},     // the vector lies along the axis
        {{0, 0, 1}, {1, 0, 0}, {-1, 0, 0}},    // turned onto the axis
        {{nan, 0, 1}, {1, 0, 0}, {0, 1, 0}},   // not a number anywhere
        {{0, 0, 1}, {1, 0, 0}, {nan, 0, 0}},
    };
    for (const Case& c : cases) {
        float out[3] = {7, 7, 7};
        rotation_between_vectors(c.axis, c.v, c.change, out);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 0);
        EXPECT_EQ(out[2], 0);
    }
    // A quarter turn about z of x toward y.
    const float z[3] = {0, 0, 1}, x[3] = {1, 0, 0}, d[3] = {-1, 1, 0};
    float out[3];
    rotation_between_vectors(z, x, d, out);
    EXPECT_NEAR(out[2], pi_f / 2, 1e-5);
    const float bad[4] = {nan, 0, 0, 1}, good[4] = {1, 0, 0, 0};
    quat_angular_velocity(bad, good, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
}

// A body state gone bad still packs into a record that reads as a pose.
TEST_F(State, ABrokenBodyStatePacksAsFiniteFields)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    put_frame(100, 2, 60);
    const dReal* q = dBodyGetQuaternion(r->frame_body);
    // ODE refuses to normalise a NaN quaternion, so it is written as it is.
    const_cast<dReal*>(q)[1] = nan;
    dBodySetPosition(r->rider_body, nan, 4, 60);
    r->engine_speed = std::numeric_limits<float>::quiet_NaN();
    r->throttle = std::numeric_limits<float>::quiet_NaN();
    const bytes rec = encode();
    EXPECT_EQ(to_hex(rec.data() + 9, 8), "FF FF FF 7F FF 7F FF 7F");  // the identity
    EXPECT_EQ(to_hex(rec.data() + 20, 2), "FF 7F");                     // a lost offset counts as 0
    EXPECT_EQ(rec[36] >> 4, 0);
    EXPECT_EQ(to_hex(rec.data() + 37, 2), "00 00");
    // Applied with a step, every body gets finite positions and velocities.
    const dQuaternion unit = {1, 0, 0, 0};
    dBodySetQuaternion(r->frame_body, unit);
    r->body_positions[0][0] = std::numeric_limits<float>::quiet_NaN();
    sim_tick = 3;
    state_record_apply(r, rec.data(), 5, 1);
    for (int i = 0; i < rider_body_count; i++) {
        const dReal* p = dBodyGetPosition(body_at(r, i));
        const dReal* v = dBodyGetLinearVel(body_at(r, i));
        const dReal* w = dBodyGetAngularVel(body_at(r, i));
        for (int k = 0; k < 3; k++) {
            EXPECT_TRUE(std::isfinite(p[k]) && std::isfinite(v[k]) && std::isfinite(w[k])) << "body " << i;
        }
    }
}

TEST_F(State, PoseSnapshotsGoBackWithTheirVelocities)
{
    put_frame(100, 2, 60);
    r->throttle = 0.25f;
    r->engine_speed = 6000 * rpm_to_rad;
    float pose[state_pose_floats];
    state_snapshot_pose(r, pose);
    EXPECT_EQ(pose[0], 100);
    EXPECT_EQ(pose[3], 1);  // the frame's w
    EXPECT_FLOAT_EQ(pose[49], 0.25f);
    EXPECT_NEAR(pose[50], 6000, 0.01f);
    // Velocities come from the change since the last pose or record put back.
    sim_tick = 2;
    state_apply_pose(r, pose);
    for (int i = 0; i < rider_body_count; i++) pose[7 * i] += 0.25f;  // a quarter foot along x
    pose[49] = 0.75f;
    state_apply_pose(r, pose);
    EXPECT_EQ(dBodyGetPosition(r->frame_body)[0], 100.25);
    EXPECT_NEAR(dBodyGetLinearVel(r->rider_body)[0], 32, 1e-3);
    EXPECT_FLOAT_EQ(r->throttle, 0.75f);
    EXPECT_NEAR(r->engine_speed, 6000 * rpm_to_rad, 1e-3);
}
