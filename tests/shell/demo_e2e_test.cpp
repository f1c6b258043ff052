// A demo played by the program: the test records two riders with their
// engines running through the demo writer, then the program plays the file
// on the generated track with "--lock-fps 32 --record-audio". The recorded
// sound carries the engines while the demo runs and is silence (bytes of
// 128) from two frames after its last tick on: the demo riders fall silent
// and no robot rides beside them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "shell/demo.h"
#include "shell/race.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "support/e2e.h"
#include "support/sim_fixtures.h"
#include "support/testutil.h"
#include "terrain/files.h"
#include "terrain/terrain.h"
#include "track/track.h"

namespace {

constexpr double start_timeout = 120;
constexpr int demo_ticks = 384;          // 3 s of records
constexpr int block_bytes = 1380;        // the audio of one fixed step
constexpr int frame_steps = 4;           // --lock-fps 32
constexpr float rpm_per_rad_s = 0.10471975511965977f;  // 2 pi / 60

// Riders on ground filled in memory, with the file layer on the generated
// data, so the real track's height range can be read.
struct demo_program_test : fixtures::world_test {
    testutil::temp_dir home;
    rider* bikes[2] = {};
    void SetUp() override
    {
        testutil::use_generated_data(home.path);
        world_test::SetUp();
        fixtures::fill_flat(0, 2);
    }
    void TearDown() override
    {
        race_session = race_session_t{};
        for (rider* b : bikes) rider_free(b);
        world_test::TearDown();
    }
    // Moves the rider so that its frame lies at (x, y, z) of the generated
    // track once its record is played there: state records keep positions
    // as fractions of the terrain's box.
    void place_on_track(rider* r, float x, float y, float z, float track_extent, float track_min)
    {
        const terrain* t = terrain_current;
        const float want[3] = {x / track_extent * t->extent, (y - track_min) / track_extent * t->extent + t->min_height,
                               z / track_extent * t->extent};
        const dReal* p = dBodyGetPosition(r->frame_body);
        rider_translate(r, want[0] - (float)p[0], want[1] - (float)p[1], want[2] - (float)p[2]);
    }
};

off_t file_size(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

TEST_F(demo_program_test, TheEnginesPlayWhileTheDemoRunsThenFallSilent)
{
    // Two riders side by side next to the world's origin, revving as the demo
    // goes on: heard from the origin, where the listener stands before a view
    // is drawn, and from the watched rider.
    terrain_height_field track{};
    ASSERT_EQ(terrain_read_height_field("@ridevazava", &track), 1);
    free(track.heights);
    const float track_extent = (float)(2 << track.size_log2) * track.cell;
    const float floor = track.min_height > 0 ? track.min_height : 0;
    const char* bikes_used[2] = {"crf450(2013)", "kx125"};
    for (int k = 0; k < 2; k++) {
        bikes[k] = rider_create(bikes_used[k], k, k ? "12" : "7", nullptr, nullptr, nullptr, nullptr);
        race_session.rider_slots[k] = bikes[k];
        race_session.slot_kind[k] = k ? slot_kind_robot : slot_kind_local;
        place_on_track(bikes[k], 4.0f + 4.0f * (float)k, floor + 3.0f, 4.0f, track_extent, track.min_height);
    }
    track_folder = "ridevazava";
    race_session.laps = 1;
    race_session.start_tick = 1792;
    open_demo_writer();
    ASSERT_NE(demo_writer, nullptr);
    for (int t = 0; t < demo_ticks; t++) {
        bikes[0]->engine_speed = (3000.0f + 10.0f * (float)t) * rpm_per_rad_s;
        bikes[1]->engine_speed = (6000.0f - 5.0f * (float)t) * rpm_per_rad_s;
        demo_write_tick();
    }
    close_demo_writer();

    e2e::game g;
    const std::string demo = g.dir.path + "/two.kvdemo", audio = g.dir.path + "/a.raw";
    testutil::write_file(demo, testutil::read_file(home.path + "/Corvale/demos/default.kvdemo"));
    ASSERT_TRUE(g.start("800x600", {"--lock-fps", "32", "--record-audio", audio, demo}));
    ASSERT_TRUE(g.wait_for_log("MB texture memory used", start_timeout)) << g.log_tail() << g.err();
    // Well past the demo's end.
    const off_t wanted = (off_t)(demo_ticks + 128) * block_bytes;
    for (int tries = 0; tries < 1200 && file_size(audio) < wanted; tries++) usleep(100000);
    ASSERT_GE(file_size(audio), wanted) << g.log_tail();
    g.signal(SIGTERM);
    EXPECT_EQ(g.wait(start_timeout), 0) << g.log_tail() << g.err();

    const std::string sound = testutil::read_file(audio);
    ASSERT_GE(sound.size(), (size_t)wanted);
    EXPECT_EQ(sound.size() % block_bytes, 0u);
    auto loud = [&](int block) {
        int n = 0;
        for (int i = 0; i < block_bytes; i++) n += (uint8_t)sound[(size_t)block * block_bytes + i] != 128;
        return n;
    };
    // Record k is read at tick k, so tick demo_ticks - 1 is the demo's last;
    // its engines sound in every frame of the second half of the demo.
    const int last = demo_ticks - 1;
    for (int frame = last / 2 / frame_steps; frame < last / frame_steps; frame++) {
        int n = 0;
        for (int k = 0; k < frame_steps; k++) n += loud(frame * frame_steps + k);
        EXPECT_GT(n, 0) << "frame " << frame << " is silent";
    }
    const int blocks = (int)(sound.size() / block_bytes);
    for (int b = last + 2 * frame_steps; b < blocks; b++) ASSERT_EQ(loud(b), 0) << "block " << b;
}

}  // namespace
