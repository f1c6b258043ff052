// Demo files without a track: the header written and read back, the headers
// the reader refuses, version-4 records, demo riders without a slot, seeking
// (and its clamp and gate roll-back), a recording whose new name is refused,
// and a record beyond 2 GiB.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "net/net.h"
#include "resources/vfs.h"
#include "shell/console.h"
#include "shell/demo.h"
#include "shell/race.h"
#include "shell/session.h"
#include "shell/startup.h"
#include "sim/engine_sound.h"
#include "sim/state.h"
#include "sim/state_history.h"
#include "support/ride_fixture.h"
#include "support/testutil.h"
#include "track/track.h"

namespace {

bool console_has(const std::string& text)
{
    for (const auto& line : message_ring.lines)
        if (std::strstr(line, text.c_str())) return true;
    return false;
}

struct demo_test : fixtures::ride_test {
    std::string demos;
    void SetUp() override
    {
        fixtures::ride_test::SetUp();
        demos = home.path + "/Corvale/demos/";
    }
    void TearDown() override
    {
        session_close_demos();
        for (int s = 1; s < rider_slot_count; s++) session_free_slot(s);
        fixtures::ride_test::TearDown();
    }
    // Plays the demo file written under demos/ with that name.
    int play(const std::string& name, const std::string& bytes)
    {
        testutil::write_file(demos + name, bytes);
        const std::string arg = "@demos/" + name;
        demo_file_arg = arg.c_str();
        const int ok = open_demo_reader();
        demo_file_arg = nullptr;
        return ok;
    }
    // The fixture's rider played from a demo: driven from outside, bodies off.
    void watch_only()
    {
        race_session.slot_kind[0] = slot_kind_remote;
        rider_disable_bodies(r);
    }
    // The record of the rider moved to (x, 5, z), as the writer would store it.
    std::string record_at(float x, float z)
    {
        rider_reset(r);
        rider_translate(r, x, 5, z);
        uint8_t out[state_record_bytes];
        state_record_encode(r, out);
        return std::string(reinterpret_cast<char*>(out), sizeof out);
    }
    float frame_x() const { return (float)dBodyGetPosition(r->frame_body)[0]; }
    // Online as a racer in slot 0, with a remote rider in slot 1 (the test frees it).
    rider* racing_online_with_remote()
    {
        rider* remote = rider_create("kx125", 1, "5", nullptr, nullptr, nullptr, nullptr);
        race_session.rider_slots[1] = remote;
        race_session.slot_kind[1] = slot_kind_remote;
        net_connection.socket = 5;
        net_connection.own_slot = 0;
        net_connection.own_start_gate = 0;
        return remote;
    }
};

TEST_F(demo_test, AHeaderWrittenReadsBackEveryField)
{
    rider* robot = rider_create("kx125", 2, "1234567", nullptr, nullptr, nullptr, nullptr);
    rider* remote = rider_create("yz125", 1, "5", nullptr, nullptr, nullptr, nullptr);
    race_session.rider_slots[2] = robot;
    race_session.slot_kind[2] = slot_kind_robot;
    race_session.rider_slots[1] = remote;  // played from outside: not recorded offline
    race_session.slot_kind[1] = slot_kind_remote;
    track_folder = "flatland";
    race_session.time_limit = 7680;
    race_session.laps = 3;
    race_session.start_tick = 1800;
    open_demo_writer();
    ASSERT_NE(demo_writer, nullptr);
    close_demo_writer();
    const std::string header = "KV05 2 7680 3 1800\nflatland\ncrf450(2013)||||\n7\nkx125||||\n1234567\n";
    EXPECT_EQ(testutil::read_file(demos + "default.kvdemo"), header);

    race_session.time_limit = race_session.laps = race_session.start_tick = 0;
    ASSERT_EQ(open_demo_reader(), 1);
    EXPECT_EQ(demo_rider_count, 2);
    EXPECT_EQ(demo_version, 5);
    EXPECT_EQ(demo_data_offset, (int64_t)header.size());
    EXPECT_STREQ(demo_track, "flatland");
    EXPECT_EQ(race_session.time_limit, 7680);
    EXPECT_EQ(race_session.laps, 3);
    EXPECT_EQ(race_session.start_tick, 1800);
    EXPECT_STREQ(demo_riders[0].bike, "crf450(2013)");
    EXPECT_STREQ(demo_riders[0].number, "7");
    EXPECT_STREQ(demo_riders[1].bike, "kx125");
    EXPECT_STREQ(demo_riders[1].number, "123");
    for (const demo_rider& d : {demo_riders[0], demo_riders[1]}) {
        EXPECT_EQ(d.rider_texture, nullptr);
        EXPECT_EQ(d.head_texture, nullptr);
        EXPECT_EQ(d.bike_texture, nullptr);
        EXPECT_EQ(d.wheel_texture, nullptr);
    }

    // Fields in file order: bike, rider, bike, wheel and head textures; one
    // left out is none. Three numbers keep the laps and start 14 s in.
    race_session.laps = 9;
    ASSERT_EQ(play("t.kvdemo", "KV4 2 100\ntrack\nb|@r.png|@b.png|@w.png|@h.png\n42\nc|@r2.png\n8\n"), 1);
    EXPECT_EQ(demo_version, 4);
    EXPECT_EQ(race_session.time_limit, 100);
    EXPECT_EQ(race_session.laps, 9);
    EXPECT_EQ(race_session.start_tick, 1792);
    EXPECT_STREQ(demo_riders[0].rider_texture, "@r.png");
    EXPECT_STREQ(demo_riders[0].bike_texture, "@b.png");
    EXPECT_STREQ(demo_riders[0].wheel_texture, "@w.png");
    EXPECT_STREQ(demo_riders[0].head_texture, "@h.png");
    EXPECT_STREQ(demo_riders[1].bike, "c");
    EXPECT_STREQ(demo_riders[1].rider_texture, "@r2.png");
    EXPECT_EQ(demo_riders[1].bike_texture, nullptr);
    EXPECT_EQ(demo_riders[1].head_texture, nullptr);
}

TEST_F(demo_test, ABrokenHeaderPlaysNothing)
{
    std::string riders_160 = "KV05 160 0 3 1800\ntrack\n";
    for (int i = 0; i < 160; i++) riders_160 += "kx125||||\n1\n";
    ASSERT_EQ(play("ok.kvdemo", riders_160), 1);
    const std::string long_line(1023, 'a');
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"first line without its newline", "KV05 1 0 3 1800"},
        {"version 3", "KV03 0 0 3 1800\ntrack\n"},
        {"version 6", "KV06 0 0 3 1800\ntrack\n"},
        {"two numbers", "KV05 0\ntrack\n"},
        {"no magic", "KX05 0 0 3 1800\ntrack\n"},
        {"161 riders", "KV05 161 0 3 1800\ntrack\n"},
        {"a negative count", "KV05 -1 0 3 1800\ntrack\n"},
        {"no track line", "KV05 0 0 3 1800\n"},
        {"track without its newline", "KV05 0 0 3 1800\ntrack"},
        {"a rider line missing", "KV05 2 0 3 1800\ntrack\nkx125||||\n1\n"},
        {"a number without its newline", "KV05 1 0 3 1800\ntrack\nkx125||||\n1"},
        {"a line longer than 1023 bytes", "KV05 0 0 3 1800\n" + long_line + "\n"},
        {"160 riders and one more", "KV05 161 0 3 1800\ntrack\n" + riders_160.substr(24) + "kx125||||\n1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        race_session.laps = 5;
        EXPECT_EQ(play("bad.kvdemo", c.bytes), 0);
        EXPECT_EQ(demo_reader, nullptr);
        EXPECT_EQ(demo_track, nullptr);
        EXPECT_EQ(demo_rider_count, 0);
        EXPECT_EQ(demo_riders[0].bike, nullptr);
        EXPECT_EQ(race_session.laps, 5);
    }
    // No file at all.
    demo_file_arg = "@demos/none.kvdemo";
    EXPECT_EQ(open_demo_reader(), 0);
    demo_file_arg = nullptr;
    EXPECT_EQ(demo_reader, nullptr);
    // A line of 1022 bytes and its newline still fits.
    EXPECT_EQ(play("fits.kvdemo", "KV05 0 0 3 1800\n" + std::string(1022, 'a') + "\n"), 1);
}

TEST_F(demo_test, Version4RecordsPlayAndSeek)
{
    std::string bytes = "KV04 1 0 3 1800\ntrack\ncrf450(2013)||||\n7\n";
    for (int t = 0; t < 300; t++) {
        // A version-4 record shares the first 20 bytes; a neutral rest.
        std::string v5 = record_at(10.0f + 0.1f * (float)t, 20);
        bytes += v5.substr(0, 20) + std::string("\x80\x80\x80\x00\x00\x10", 6);
    }
    watch_only();
    ASSERT_EQ(play("v4.kvdemo", bytes), 1);
    for (int t = 0; t < 100; t++) {
        demo_read_tick();
        EXPECT_NEAR(frame_x(), 10.0f + 0.1f * (float)t, 0.01f) << t;
    }
    sim_tick = 100;
    seek_demo(1.0f);  // to tick 228, the records of 227 and 228 read
    EXPECT_EQ(sim_tick, 228);
    EXPECT_NEAR(frame_x(), 10.0f + 22.8f, 0.01f);
    demo_read_tick();
    EXPECT_NEAR(frame_x(), 10.0f + 22.9f, 0.01f);
}

TEST_F(demo_test, RecordsOfDemoRidersWithoutASlotAreSkipped)
{
    // Three riders recorded; only one is played here.
    std::string bytes = "KV05 3 0 3 1800\ntrack\na||||\n1\nb||||\n2\nc||||\n3\n";
    for (int t = 0; t < 5; t++)
        for (int k = 0; k < 3; k++) bytes += record_at(10.0f * (float)(k + 1) + (float)t, 20);
    watch_only();
    ASSERT_EQ(play("three.kvdemo", bytes), 1);
    for (int t = 0; t < 5; t++) {
        demo_read_tick();
        EXPECT_NEAR(frame_x(), 10.0f + (float)t, 0.01f) << t;
        EXPECT_EQ(engine_voices[0].level, 1.0f);
    }
    // At the end of the file the rider stays where it is and falls silent.
    demo_read_tick();
    EXPECT_NEAR(frame_x(), 14.0f, 0.01f);
    EXPECT_EQ(engine_voices[0].level, 0.0f);
}

TEST_F(demo_test, SeekingBackBeforeTheStartClampsAndRollsBackGates)
{
    std::string bytes = "KV05 1 0 3 1800\ntrack\ncrf450(2013)||||\n7\n";
    for (int t = 0; t < 400; t++) bytes += record_at(10.0f + 0.1f * (float)t, 20);
    watch_only();
    ASSERT_EQ(play("seek.kvdemo", bytes), 1);

    // Back by one second from tick 300: tick 172, the records of 171 and 172;
    // a gate logged at tick 172 or later goes.
    sim_tick = 300;
    rider_set_gates_passed(r, 4);
    const int ticks[4] = {10, 150, -1, 172};
    for (int i = 0; i < 4; i++) rider_set_gate_tick(r, i, ticks[i]);
    race_session.results_final = 1;
    seek_demo(-1.0f);
    EXPECT_EQ(sim_tick, 172);
    EXPECT_NEAR(frame_x(), 10.0f + 17.2f, 0.01f);
    EXPECT_EQ(rider_gates_passed(r), 2);  // the missing and the later gate go
    EXPECT_EQ(race_session.results_final, 0);

    // From tick 60 a second back clamps to tick 2; gate 0 at tick 10 goes too.
    sim_tick = 60;
    race_session.results_final = 1;
    seek_demo(-1.0f);
    EXPECT_EQ(sim_tick, 2);
    EXPECT_NEAR(frame_x(), 10.0f + 0.2f, 0.01f);
    EXPECT_EQ(rider_gates_passed(r), 0);
    EXPECT_EQ(race_session.results_final, 0);

    // Forward keeps the gates; past the end the rider falls silent.
    rider_set_gates_passed(r, 1);
    rider_set_gate_tick(r, 0, 1);
    sim_tick = 390;
    seek_demo(1.0f);
    EXPECT_EQ(sim_tick, 518);
    EXPECT_EQ(rider_gates_passed(r), 1);
    EXPECT_EQ(engine_voices[0].level, 0.0f);
}

TEST_F(demo_test, NoSeekWhileRecordingOrWithARiderRiddenHere)
{
    std::string bytes = "KV05 1 0 3 1800\ntrack\ncrf450(2013)||||\n7\n";
    for (int t = 0; t < 400; t++) bytes += record_at(10.0f + 0.1f * (float)t, 20);
    ASSERT_EQ(play("seek.kvdemo", bytes), 1);
    sim_tick = 300;
    seek_demo(-1.0f);  // slot 0 is the local rider
    EXPECT_EQ(sim_tick, 300);
    watch_only();
    demo_writer = vfs_open("@demos/rec.kvdemo", "wb");
    seek_demo(-1.0f);
    EXPECT_EQ(sim_tick, 300);
    close_demo_writer();
    seek_demo(-1.0f);
    EXPECT_EQ(sim_tick, 172);
}

TEST_F(demo_test, ARefusedNameLeavesBothFilesAndSaysSo)
{
    const struct {
        const char* name;
        const char* cause;
    } cases[] = {
        {"taken.kvdemo", "\"demos/taken.kvdemo\" exists"},
        {"../up.kvdemo", "a name may not contain \"..\""},
        {"nowhere/x.kvdemo", "no folder for \"demos/nowhere/x.kvdemo\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::write_file(demos + "taken.kvdemo", "the older demo");
        demo_writer = vfs_open(demo_default_path, "wb");
        ASSERT_NE(demo_writer, nullptr);
        vfs_puts(demo_writer, "the new recording");
        std::snprintf(demo_save_name, sizeof demo_save_name, "%s", c.name);
        close_demo_writer();
        EXPECT_EQ(demo_writer, nullptr);
        EXPECT_EQ(demo_save_name[0], '\0');
        EXPECT_EQ(testutil::read_file(demos + "default.kvdemo"), "the new recording");
        EXPECT_EQ(testutil::read_file(demos + "taken.kvdemo"), "the older demo");
        EXPECT_FALSE(testutil::file_exists(home.path + "/Corvale/up.kvdemo"));
        EXPECT_TRUE(console_has(std::string("Demo kept the name \"demos/default.kvdemo\": ") + c.cause));
    }
    // A free name is taken.
    demo_writer = vfs_open(demo_default_path, "wb");
    vfs_puts(demo_writer, "kept");
    std::snprintf(demo_save_name, sizeof demo_save_name, "%s", "mine.kvdemo");
    close_demo_writer();
    EXPECT_EQ(testutil::read_file(demos + "mine.kvdemo"), "kept");
    EXPECT_FALSE(testutil::file_exists(demos + "default.kvdemo"));
}

TEST_F(demo_test, ARecordingIsOnThePlaybackPageFromItsStartAndUnderTheNameItKeeps)
{
    static const char* files[] = {"demos/b.kvdemo", "demos/e.kvdemo", "tracks/x/terrain.hf", nullptr};
    startup_scan_demos(files);
    auto listed = [] {
        std::string all;
        for (int i = 0; i < demo_list.count; i++)
            all += std::string(demo_list.paths[i]) + "=" + demo_list.names[i] + " ";
        return all;
    };
    ASSERT_EQ(listed(), "demos/b.kvdemo=b demos/e.kvdemo=e ");

    // The normal recording is listed at its place as it opens, and once only.
    open_demo_writer();
    ASSERT_NE(demo_writer, nullptr);
    EXPECT_EQ(listed(), "demos/b.kvdemo=b demos/default.kvdemo=default demos/e.kvdemo=e ");
    close_demo_writer();
    open_demo_writer();
    close_demo_writer();
    EXPECT_EQ(listed(), "demos/b.kvdemo=b demos/default.kvdemo=default demos/e.kvdemo=e ");

    // Renamed by "namedemo", it is listed under the new name only.
    open_demo_writer();
    std::snprintf(demo_save_name, sizeof demo_save_name, "%s", "a.kvdemo");
    close_demo_writer();
    EXPECT_EQ(listed(), "demos/a.kvdemo=a demos/b.kvdemo=b demos/e.kvdemo=e ");

    // A time trial's recording lives in the track folder: not a listed demo.
    time_trial_mode = 1;
    track_folder = "x";
    open_demo_writer();
    ASSERT_NE(demo_writer, nullptr);
    close_demo_writer();
    time_trial_mode = 0;
    EXPECT_EQ(listed(), "demos/a.kvdemo=a demos/b.kvdemo=b demos/e.kvdemo=e ");
}

TEST_F(demo_test, ARecordPast2GiBIsReadAtItsTick)
{
    // 160 riders for 45 minutes: the records of tick 345600 begin past 2^31.
    std::string header = "KV05 160 0 3 1800\ntrack\n";
    for (int i = 0; i < 160; i++) header += "crf450(2013)||||\n7\n";
    const int64_t tick_bytes = 160 * 39;
    const int target = 345600;
    const int64_t at = (int64_t)header.size() + target * tick_bytes;
    ASSERT_GT(at, (int64_t)1 << 31);
    const std::string path = demos + "long.kvdemo";
    testutil::write_file(path, header);
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string a = record_at(33, 44), b = record_at(34, 45);
    const float z = (float)dBodyGetPosition(r->frame_body)[2];
    ASSERT_EQ(pwrite(fd, a.data(), a.size(), at), (ssize_t)a.size());
    ASSERT_EQ(pwrite(fd, b.data(), b.size(), at + tick_bytes), (ssize_t)b.size());
    ASSERT_EQ(ftruncate(fd, at + 3 * tick_bytes), 0);
    close(fd);

    watch_only();
    demo_file_arg = "@demos/long.kvdemo";
    ASSERT_EQ(open_demo_reader(), 1);
    demo_file_arg = nullptr;
    sim_tick = target - 127;
    seek_demo(1.0f);  // the records of the target tick and the next one
    EXPECT_EQ(sim_tick, target + 1);
    EXPECT_NEAR(frame_x(), 34.0f, 0.01f);
    EXPECT_NEAR((float)dBodyGetPosition(r->frame_body)[2], z, 0.01f);
    EXPECT_EQ(engine_voices[0].level, 1.0f);
    // Plain reads go on past the offset too, up to the end of the file.
    demo_read_tick();
    EXPECT_EQ(engine_voices[0].level, 1.0f);
    demo_read_tick();
    EXPECT_EQ(engine_voices[0].level, 0.0f);
}

TEST_F(demo_test, OnlineRecordingRunsBehindAndBlanksRidersNotHeardFrom)
{
    rider* remote = racing_online_with_remote();
    net_slot_tables[1].rider_texture = "@rider_body-alt2.png";
    net_slot_tables[1].head_texture = "@rider_head-alt1.png";
    net_slot_tables[1].last_state_tick = 0;
    net_slot_tables[0].last_state_tick = 0;
    track_folder = "net";
    open_demo_writer();
    ASSERT_NE(demo_writer, nullptr);
    sim_tick = 126;  // 127 ticks behind: nothing yet
    demo_write_tick();
    sim_tick = 200;
    demo_write_tick();
    // The server said "disconnected": the session goes on offline, and each
    // tick still holds both riders of the header.
    net_connection = net_connection_t{};
    demo_write_tick();
    close_demo_writer();
    const std::string header = "KV05 2 0 0 0\nnet\ncrf450(2013)||||\n7\nkx125|@rider_body-alt2.png|||@rider_head-alt1.png\n5\n";
    const std::string file = testutil::read_file(demos + "default.kvdemo");
    // Record k is tick k: the first tick written (200 - 127) brings the ticks
    // before it, then one tick offline.
    const size_t tick = 2 * state_record_bytes;
    ASSERT_EQ(file.size(), header.size() + (74 + 1) * tick);
    EXPECT_EQ(file.substr(0, header.size()), header);
    EXPECT_NE(file.substr(header.size() + 74 * tick + state_record_bytes, 9), std::string(9, '\0'));
    const std::string own = file.substr(header.size() + 73 * tick, state_record_bytes);
    const std::string other = file.substr(header.size() + 73 * tick + state_record_bytes, state_record_bytes);
    EXPECT_EQ(file.substr(header.size(), tick), file.substr(header.size() + 73 * tick, tick));
    // The own rider is kept however old its state; the remote one, last heard
    // from 200 ticks ago, has no position and no engine.
    EXPECT_NE(own.substr(0, 9), std::string(9, '\0'));
    EXPECT_EQ(other.substr(0, 9), std::string(9, '\0'));
    EXPECT_EQ(other.substr(37, 2), std::string(2, '\0'));
    EXPECT_NE(other.substr(9, 28), std::string(28, '\0'));
    race_session = race_session_t{};
    rider_free(remote);
}

TEST_F(demo_test, AnOnlineRecordingKeepsATickForEveryTickTheClockSteppedAcross)
{
    rider* remote = racing_online_with_remote();
    state_history_reset();
    track_folder = "net";
    open_demo_writer();
    ASSERT_NE(demo_writer, nullptr);
    // The race runs from tick 200 to 300 with the own rider moving a little
    // each tick, its state kept each tick as the client keeps it; then the
    // game stalls, the clock steps to 700 and the race runs on to 710 with the
    // rider where the stall left it.
    std::vector<std::string> state(300);
    auto race_tick_at = [&](int tick, const std::string& record) {
        sim_tick = tick;
        state_history_append(0, sim_tick, reinterpret_cast<const uint8_t*>(record.data()));
        net_slot_tables[1].last_state_tick = sim_tick;
        sim_tick++;
        demo_write_tick();
    };
    for (int tick = 200; tick < 300; tick++) race_tick_at(tick, state[(size_t)tick] = record_at(10 + tick * 0.01f, 0));
    for (int tick = 700; tick < 710; tick++) race_tick_at(tick, state[299]);
    close_demo_writer();

    const std::string file = testutil::read_file(demos + "default.kvdemo");
    size_t header = 0;  // six lines: the numbers, the track, two for each rider
    for (int line = 0; line < 6 && header != std::string::npos; line++) header = file.find('\n', header) + 1;
    const size_t tick = 2 * state_record_bytes;
    ASSERT_EQ(file.size(), header + (710 - 127 + 1) * tick);
    // Every tick the race ran holds the rider's state then; the ticks before
    // its first state, the first; those stepped across, the last before the
    // step. The remote rider is heard from throughout.
    for (int k = 0; k <= 710 - 127; k++) {
        const std::string own = file.substr(header + (size_t)k * tick, state_record_bytes);
        const std::string& expected = state[(size_t)std::min(std::max(k, 200), 299)];
        ASSERT_EQ(own, expected) << "tick " << k;
        ASSERT_NE(file.substr(header + (size_t)k * tick + state_record_bytes, 9), std::string(9, '\0')) << k;
    }
    race_session = race_session_t{};
    rider_free(remote);
}

}  // namespace
