// Demos of riders simulated on flat ground: three riders recorded for 5 s and
// played back tick by tick, an accurate skip against plain playback, the end
// of the file, and the time trial's ghost from lap to lap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/vfs.h"
#include "shell/demo.h"
#include "shell/race.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "sim/engine_sound.h"
#include "sim/state.h"
#include "support/ride_fixture.h"
#include "support/testutil.h"
#include "track/gates.h"
#include "track/track.h"

namespace {

constexpr int riders = 3;
constexpr int slots[riders] = {0, 1, 3};
constexpr int recorded_ticks = 640;  // 5 s

std::string encoded(const rider* r)
{
    uint8_t out[state_record_bytes];
    state_record_encode(r, out);
    return std::string(reinterpret_cast<char*>(out), sizeof out);
}

// Two records alike within the packing's rounding: every field within one
// step of its width (two for the seven-bit joint fields; the axle angles go
// round: 0 and 255 are the same angle).
::testing::AssertionResult same_state(const std::string& a, const std::string& b)
{
    static const struct {
        int at, bytes, steps;
    } fields[] = {{0, 3, 1},  {3, 3, 1},  {6, 3, 1},  {9, 2, 1},  {11, 2, 1}, {13, 2, 1}, {15, 2, 1},
                  {17, 1, 1}, {18, 1, 2}, {19, 1, 2}, {20, 2, 1}, {22, 2, 1}, {24, 2, 1}, {26, 2, 1},
                  {28, 2, 1}, {30, 2, 1}, {32, 2, 1}, {34, 1, 1}, {35, 1, 1}, {36, 1, 0}, {37, 2, 1}};
    const auto* pa = reinterpret_cast<const uint8_t*>(a.data());
    const auto* pb = reinterpret_cast<const uint8_t*>(b.data());
    for (const auto& f : fields) {
        const float unit = 1.0f / (float)((1 << (8 * f.bytes)) - 1);
        float d = std::fabs(state_field_fraction(pa + f.at, f.bytes) - state_field_fraction(pb + f.at, f.bytes));
        if (f.at == 34 || f.at == 35) d = std::fmin(d, 1.0f - d);
        if (d > unit * ((float)f.steps + 0.01f))
            return ::testing::AssertionFailure() << "field at byte " << f.at << " differs by " << d / unit << " steps";
    }
    return ::testing::AssertionSuccess();
}

struct demo_ride_test : fixtures::ride_test {
    rider* bikes[riders] = {};
    // Per tick, the records of the three riders as they were simulated.
    std::vector<std::string> ticks;

    void SetUp() override
    {
        fixtures::ride_test::SetUp();
        bikes[0] = r;
        for (int k = 1; k < riders; k++) {
            bikes[k] = rider_create("crf450(2013)", slots[k], "9", nullptr, nullptr, nullptr, nullptr);
            race_session.rider_slots[slots[k]] = bikes[k];
            race_session.slot_kind[slots[k]] = slot_kind_local;
        }
        for (int k = 0; k < riders; k++) {
            rider* b = bikes[k];
            rider_translate(b, 20.0f + 8.0f * (float)k, 0, 40);
            for (int lifts = 0; collide_rider_ground(b) && lifts < 200; lifts++) {
                dJointGroupEmpty(ode_contacts);
                rider_translate(b, 0, 0.02f, 0);
            }
            dJointGroupEmpty(ode_contacts);
            engine_sound_setup(&engine_voices[slots[k]], b, nullptr);
        }
        track_folder = "flatland";
    }
    void TearDown() override
    {
        session_close_demos();
        for (int s = 1; s < rider_slot_count; s++) session_free_slot(s);
        fixtures::ride_test::TearDown();
    }
    std::string snapshot() const
    {
        std::string all;
        for (const rider* b : bikes) all += encoded(b);
        return all;
    }
    // Rides the three bikes for 5 s through the race tick with the recording
    // open, as a session would: its first tick is written before the first
    // race tick.
    void record()
    {
        for (int k = 0; k < riders; k++) {
            rider_set_clutch(bikes[k], 1);
            rider_set_throttle(bikes[k], 0.3f + 0.2f * (float)k);
            rider_set_steer(bikes[k], 0.1f * (float)(k - 1));
        }
        open_demo_writer();
        ASSERT_NE(demo_writer, nullptr);
        demo_write_tick();
        ticks.push_back(snapshot());
        for (int t = 0; t < recorded_ticks; t++) {
            race_tick();
            ticks.push_back(snapshot());
        }
        close_demo_writer();
    }
    // Turns the bikes into riders played from the demo and opens it at tick 0.
    void start_playback()
    {
        for (int k = 0; k < riders; k++) {
            rider_reset(bikes[k]);
            race_session.slot_kind[slots[k]] = slot_kind_remote;
            rider_disable_bodies(bikes[k]);
        }
        sim_tick = 0;
        ASSERT_EQ(open_demo_reader(), 1);
        demo_read_tick();
    }
};

TEST_F(demo_ride_test, PlaybackGivesTheRecordedRecordsTickByTick)
{
    record();
    // The file holds the header and exactly the records simulated.
    const std::string file = testutil::read_file(home.path + "/Corvale/demos/default.kvdemo");
    const std::string header = "KV05 3 0 0 0\nflatland\n" + std::string("crf450(2013)||||\n7\n") +
                               "crf450(2013)||||\n9\ncrf450(2013)||||\n9\n";
    ASSERT_EQ(file.substr(0, header.size()), header);
    std::string all;
    for (const std::string& t : ticks) all += t;
    EXPECT_TRUE(file.substr(header.size()) == all);

    start_playback();
    for (int t = 0; t <= recorded_ticks; t++) {
        if (t > 0) race_tick();
        ASSERT_EQ(sim_tick, t);
        for (int k = 0; k < riders; k++) {
            ASSERT_TRUE(same_state(encoded(bikes[k]), ticks[t].substr(k * state_record_bytes, state_record_bytes)))
                << "tick " << t << " rider " << k;
            ASSERT_EQ(engine_voices[slots[k]].level, 1.0f);
        }
    }
}

TEST_F(demo_ride_test, AnAccurateSkipReachesThePlayedState)
{
    record();
    start_playback();
    while (sim_tick < 300) race_tick();
    const std::string played = snapshot();

    start_playback();
    while (sim_tick < 172) race_tick();
    accurate_skip = 1;
    runtime_settings.roost_frequency = 700;
    seek_demo(1.0f);
    EXPECT_EQ(sim_tick, 300);
    EXPECT_EQ(runtime_settings.roost_frequency, 700);
    EXPECT_TRUE(snapshot() == played);
    // Backwards it jumps even so.
    seek_demo(-1.0f);
    EXPECT_EQ(sim_tick, 172);
}

TEST_F(demo_ride_test, AtTheEndOfTheFileTheDemoRidersStopAndFallSilent)
{
    record();
    start_playback();
    while (sim_tick < recorded_ticks) race_tick();
    const std::string last = snapshot();
    for (int t = 0; t < 50; t++) {
        race_tick();
        EXPECT_TRUE(snapshot() == last) << t;
        for (int k = 0; k < riders; k++) EXPECT_EQ(engine_voices[slots[k]].level, 0.0f);
    }
}

// ---- the time trial's ghost ----

constexpr int g1 = 3, gn = 4;

struct time_trial_test : fixtures::ride_test {
    std::string folder;

    void SetUp() override
    {
        fixtures::ride_test::SetUp();
        folder = home.path + "/Corvale/tt/";
        track_folder = "tt";
        grow_array_init(&track_checkpoint_list, sizeof(track_checkpoint), 4);
        track_checkpoint c{};
        ASSERT_TRUE(grow_array_append(&track_checkpoint_list, &c));
        track_first_lap_length = g1;
        track_lap_length = gn;
        time_trial_mode = 1;
        place(20, 40);
        rider_set_clutch(r, 1);
        rider_set_throttle(r, 0.4f);
        sim_tick = 38400;
        rider_set_gates_passed(r, g1 - 2);  // where the practice reset leaves the player
    }
    void TearDown() override
    {
        session_close_demos();
        for (int s = 1; s < rider_slot_count; s++) session_free_slot(s);
        grow_array_free(&track_checkpoint_list);
        fixtures::ride_test::TearDown();
    }
    void ride(int n)
    {
        for (int i = 0; i < n; i++) race_tick();
    }
    // The player passes every gate up to `to` (the last one now, the others a
    // tick apart before it), which ends a lap, and the race tick's lap step runs.
    void lap_end(int to, bool timed = true)
    {
        const int before[2] = {rider_laps_done(r),
                               race_session.rider_slots[1] ? rider_laps_done(race_session.rider_slots[1]) : 0};
        const int from = rider_gates_passed(r);
        rider_set_gates_passed(r, to);
        for (int i = from; i < to; i++) rider_set_gate_tick(r, i, sim_tick - (to - 1 - i));
        if (!timed) rider_set_gate_tick(r, to - 2, -1);
        race_time_trial_laps(before);
        // Standing on the line, the player logs it again (the gate crossing
        // does this in the lap step once it is there).
        if (rider_gates_passed(r) == g1 - 1) {
            rider_set_gates_passed(r, g1);
            rider_set_gate_tick(r, g1 - 1, sim_tick);
        }
    }
    std::string fastlap() const { return testutil::read_file(folder + "fastlap.kvdemo"); }
    std::string lastlap() const { return testutil::read_file(folder + "lastlap.kvdemo"); }
};

TEST_F(time_trial_test, TheGhostIsTheFirstFlyingLapThenOnlyABetterOne)
{
    ride(64);  // the run-up: nothing is recorded
    EXPECT_EQ(demo_writer, nullptr);
    lap_end(g1);
    EXPECT_FALSE(testutil::file_exists(folder + "fastlap.kvdemo"));
    EXPECT_EQ(demo_reader, nullptr);
    EXPECT_EQ(race_session.rider_slots[1], nullptr);
    ASSERT_NE(demo_writer, nullptr);  // the first flying lap is recorded

    ride(128);
    const std::string first_lap = lastlap();
    ASSERT_GT(first_lap.size(), 128u * state_record_bytes);
    lap_end(g1 + gn);
    EXPECT_EQ(fastlap(), first_lap);
    EXPECT_EQ(time_trial_last_lap, 128);
    EXPECT_EQ(time_trial_best_lap, 128);
    ASSERT_NE(race_session.rider_slots[1], nullptr);
    EXPECT_EQ(race_session.slot_kind[1], slot_kind_remote);
    EXPECT_EQ(rider_gates_passed(race_session.rider_slots[1]), g1 - 1);
    EXPECT_EQ(demo_rider_count, 1);
    EXPECT_EQ(engine_voices[1].level, 1.0f);
    ASSERT_NE(demo_writer, nullptr);

    // The ghost got further than the player: it stays.
    ride(128);
    ASSERT_NE(lastlap(), first_lap);
    rider_set_gates_passed(race_session.rider_slots[1], g1 + gn + 2);
    lap_end(g1 + gn);
    EXPECT_EQ(fastlap(), first_lap);

    // A lap without a time does not replace it either.
    ride(128);
    lap_end(g1 + gn, false);
    EXPECT_EQ(fastlap(), first_lap);
    EXPECT_EQ(time_trial_last_lap, 0);

    // Further than the ghost with a timed lap: the new lap is the ghost.
    rider_set_throttle(r, 0.8f);
    ride(128);
    const std::string better = lastlap();
    ASSERT_NE(better, first_lap);
    lap_end(g1 + gn);
    EXPECT_EQ(fastlap(), better);
    ASSERT_NE(race_session.rider_slots[1], nullptr);
    EXPECT_EQ(rider_gates_passed(race_session.rider_slots[1]), g1 - 1);
}

}  // namespace
