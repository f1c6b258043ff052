// Engine sound synthesis through the readback driver: the firing frequency heard
// for every engine class, how much is synthesised per frame, the firing
// schedule, the blend of the table's cells, the ring's limits, recordings that
// are never read past, and the listener's Doppler shift, volume and pan.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/app.h"
#include "platform/audio.h"
#include "platform/mixer.h"
#include "render/scene.h"
#include "sim/bike.h"
#include "sim/engine.h"
#include "sim/engine_sound.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "support/testutil.h"

namespace {

constexpr int rate = 44100;
constexpr int block = 441;  // 100 frames a second

// A rider of a bike from the table, created in the world and moved so that its
// frame body sits at the origin.
struct sound_rider {
    rider* r;
    explicit sound_rider(const bike_type* type)
    {
        r = rider_create(type->name, 0, "1", nullptr, nullptr, nullptr, nullptr);
        const dReal* p = dBodyGetPosition(r->frame_body);
        rider_translate(r, -(float)p[0], -(float)p[1], -(float)p[2]);
    }
    ~sound_rider() { rider_free(r); }
    void set_rpm(float rpm) { r->engine_speed = rpm / engine_rpm_per_rad_s; }
};

const bike_type* first_of_class(const char* cls)
{
    for (int i = 0; bike_types[i]; i++)
        if (strcmp(bike_types[i]->bike_class, cls) == 0) return bike_types[i];
    return nullptr;
}

// Readback audio at 44100 Hz, the simulation world and a data folder of our own.
struct Synth : ::testing::Test {
    testutil::temp_dir data;
    // The data folder: an empty one of the test's own, unless a test asks for
    // the generated default data.
    virtual std::string data_folder() { return data.path; }
    void SetUp() override
    {
        setenv("KV_HOME", data_folder().c_str(), 1);
        setenv("XDG_DATA_HOME", (data / "xdg").c_str(), 1);
        // The collision shapes rider_create reads, in the home folder.
        testutil::run_program({"mkdir", "-p", data / "xdg/Corvale"});
        for (const char* shape : {"generic_frame", "generic_fork_upper", "generic_fork_lower", "generic_swingarm",
                                  "front_wheel", "rear_wheel", "generic_rider"})
            testutil::write_file(data / ("xdg/Corvale/" + std::string(shape) + ".shp"), "1 0 0 0 0.5 1 2500 250\n");
        ASSERT_EQ(sim_world_open(), 1);
        app.audio = vorl_audio_open_readback(nullptr, rate, block);
        ASSERT_NE(app.audio, nullptr);
        scene_camera = scene_camera_record{{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
        for (float& w : app.watched_velocity) w = 0;
    }
    void TearDown() override
    {
        for (engine_voice& v : engine_voices) {
            if (v.sample) vorl_sample_free(v.sample);
            v.sample = nullptr;
        }
        vorl_audio_close(app.audio);
        app.audio = nullptr;
        sim_world_close();
        soundtable_free_all();
    }
    // Mixes one frame and returns its left channel as signed values.
    std::vector<int> frame()
    {
        const uint8_t* b = vorl_audio_read_block(app.audio);
        std::vector<int> left(block);
        for (int i = 0; i < block; i++) left[i] = b[2 * i] - 128;
        return left;
    }
};

vorl_voice* mixer_voice(engine_voice& v) { return reinterpret_cast<vorl_voice*>(v.sample); }

// The firing frequency of a recording: the normalised autocorrelation's
// smallest lag that comes close to its best (so neither a multiple of the
// period nor a resonance of the pipe is taken), refined by a parabola.
double firing_frequency(const std::vector<int>& x)
{
    const int min_lag = 20, max_lag = 2400;
    const int n = (int)x.size() - max_lag - 1;
    const int* p = x.data();
    double energy = 0;
    for (int i = 0; i < n; i++) energy += (double)p[i] * p[i];
    if (energy <= 0) return 0;
    std::vector<double> r(max_lag + 2, 0.0);
    for (int lag = min_lag - 1; lag <= max_lag + 1; lag++) {
        const int* q = p + lag;
        long long xy = 0;
        for (int i = 0; i < n; i++) xy += p[i] * q[i];
        r[lag] = (double)xy / energy;
    }
    double best = 0;
    for (int lag = min_lag; lag <= max_lag; lag++) best = std::max(best, r[lag]);
    for (int lag = min_lag; lag <= max_lag; lag++) {
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            double denom = a - 2 * b + c;
            double shift = denom != 0 ? 0.5 * (a - c) / denom : 0;
            return rate / (lag + shift);
        }
    }
    return 0;
}

}  // namespace

// Each engine class held at two engine speeds for 2 s: the firing frequency of
// the last half second is what the definition's firings per revolution give.
void check_every_class(Synth& t, bool generated)
{
    struct {
        const char* cls;
        float firings_per_rev;
    } classes[] = {{"450f", 0.5f}, {"250f", 0.5f}, {"250", 1.0f}, {"125", 1.0f}, {"50", 1.0f}};
    const float speeds[] = {3000, 6000};
    int slot = 0;
    for (const auto& c : classes) {
        const bike_type* type = first_of_class(c.cls);
        ASSERT_NE(type, nullptr) << c.cls;
        for (float rpm : speeds) {
            sound_rider bike(type);
            bike.r->throttle = 0.5f;
            engine_voice& v = engine_voices[slot++];
            engine_sound_setup(&v, bike.r, nullptr);
            ASSERT_NE(v.sample, nullptr);
            EXPECT_EQ(v.def.firings_per_rev, c.firings_per_rev);
            std::string table = v.def.table->name;
            EXPECT_EQ(table, generated ? std::string("@sounds/engine") + c.cls + ".table"
                                       : c.firings_per_rev == 0.5f ? "default_four_stroke" : "default_two_stroke");
            bike.set_rpm(rpm);
            // The listener sits on the bike: no Doppler shift, full volume.
            std::vector<int> heard;
            for (int f = 0; f < 200; f++) {
                std::vector<int> left = t.frame();
                if (f >= 150) heard.insert(heard.end(), left.begin(), left.end());
                engine_sound_render(bike.r, &v, 1.0f);
            }
            vorl_sample_free(v.sample);
            v.sample = nullptr;
            double want = rpm * c.firings_per_rev / 60.0;
            EXPECT_NEAR(firing_frequency(heard), want, 1.0) << c.cls << " at " << rpm << " rpm";
        }
    }
}

TEST_F(Synth, FiringFrequencyOfEveryClass)
{
    check_every_class(*this, false);
    // For a four-stroke single at 6000 rpm that is 50 Hz.
    EXPECT_EQ(6000 * 0.5 / 60, 50);
}

struct SynthDefaultData : Synth {
    std::string data_folder() override { return std::string(CORVALE_BINARY_DIR) + "/data"; }
};

TEST_F(SynthDefaultData, FiringFrequencyOfEveryClass)
{
    check_every_class(*this, true);
}

TEST_F(Synth, SamplesPerFrame)
{
    sound_rider bike(first_of_class("450f"));
    engine_voice& v = engine_voices[0];
    engine_sound_setup(&v, bike.r, nullptr);
    bike.set_rpm(6000);
    // Right after setup the sample has not moved: the first frames fill the ring
    // 8820 samples at a time until the write index is 4410 ahead of the play
    // position, then nothing more is made while it stands still.
    const int after[] = {19845, 28665, 4410, 4410};
    for (int want : after) {
        engine_sound_render(bike.r, &v, 1.0f);
        EXPECT_EQ(v.write_index, want);
    }
    // Once playing, each frame makes up what was played.
    frame();
    ASSERT_EQ(vorl_sample_position(v.sample), block);
    engine_sound_render(bike.r, &v, 1.0f);
    EXPECT_EQ(v.write_index, 4410 + block);
    // A frame that comes after half a second makes 0.2 s, not more.
    for (int f = 0; f < 50; f++) frame();
    engine_sound_render(bike.r, &v, 1.0f);
    EXPECT_EQ(v.write_index, 4410 + block + 8820);
}

TEST_F(Synth, FiringSchedule)
{
    // One output sample per frame, so every firing can be watched.
    vorl_audio_close(app.audio);
    app.audio = vorl_audio_open_readback(nullptr, rate, 1);
    ASSERT_NE(app.audio, nullptr);
    testutil::write_file(data / "alt.braap", "bias 0 200\n");
    testutil::write_file(data / "slow.braap", "minrpm 100\n");
    sound_rider bike(first_of_class("450f"));
    engine_voice& v = engine_voices[0];

    struct {
        const char* skin;
        float rpm;
        std::vector<float> frequencies;  // after firings 1, 2, 3, 4
    } cases[] = {
        {nullptr, 6000, {50, 50, 50, 50}},
        {nullptr, 0, {1000 * 0.5f / 60, 1000 * 0.5f / 60}},  // minrpm 1000 holds
        {"@slow.png", 0, {5, 5}},                              // never below 5 Hz
        {"@alt.png", 6000, {50, 6200 * 0.5f / 60, 50, 6200 * 0.5f / 60}},
    };
    for (const auto& c : cases) {
        engine_sound_setup(&v, bike.r, c.skin);
        bike.set_rpm(c.rpm);
        // Settle the lead first (the play position stands still meanwhile).
        for (int i = 0; i < 4; i++) engine_sound_render(bike.r, &v, 1.0f);
        ASSERT_EQ(v.write_index, 4410);
        std::vector<float> seen;
        for (int s = 0; s < 20000 && seen.size() < c.frequencies.size(); s++) {
            int before = v.firing_count;
            vorl_audio_read_block(app.audio);
            engine_sound_render(bike.r, &v, 1.0f);
            if (v.firing_count != before) seen.push_back(v.frequency);
        }
        ASSERT_EQ(seen.size(), c.frequencies.size()) << (c.skin ? c.skin : "built in");
        for (size_t i = 0; i < seen.size(); i++)
            EXPECT_NEAR(seen[i], c.frequencies[i], 1e-3) << (c.skin ? c.skin : "built in") << " firing " << i;
        vorl_sample_free(v.sample);
        v.sample = nullptr;
    }
}

TEST_F(Synth, CellBlendAndRecordingBounds)
{
    // One row, loads 0 and 1; recordings of 4 samples of 0.5.
    std::string quarter;
    for (int i = 0; i < 4; i++) quarter += std::string("\x00\x40", 2);
    testutil::write_file(data / "q.raw", quarter);
    testutil::write_file(data / "t.table", "SOUNDTABLE 1 2\n0\n0 1\n-1 1 @q.raw\n-1 1 @q.raw\n");
    testutil::write_file(data / "t.braap", "soundtable @t.table\nlowtorque 0\nhightorque 4\n");
    sound_rider bike(first_of_class("450f"));
    engine_voice& v = engine_voices[0];
    engine_sound_setup(&v, bike.r, "@t.png");
    ASSERT_STREQ(v.def.table->name, "@t.table");
    ASSERT_EQ(v.players[0].sample_count, 4);

    // A player set on the last sample with a step of one sample per output
    // sample runs far past its recording before the first firing (at 10 Hz,
    // 4410 samples on): it gives silence there and reads nothing beyond.
    v.players[0].gain = 1.0f;
    v.players[0].position = 3 << 10;
    v.players[0].step = 1 << 10;
    bike.set_rpm(6000);
    // load (torque - 0) / 4 = 0.25 with a closed-throttle torque of 1.
    for (int i = 0; i < bike_torque_points; i++) bike.r->bike.closed_throttle_torque[i] = 1.0f;
    ASSERT_FLOAT_EQ(engine_torque(bike.r), 1.0f);
    engine_sound_render(bike.r, &v, 1.0f);
    EXPECT_EQ(v.ring[11025], 0.5f);
    for (int i = 11026; i < 11025 + 4410; i++) ASSERT_EQ(v.ring[i], 0.0f) << i;
    // After the first firing: with a single row the row weight is 1, so players
    // 1 and 3 carry the load blend and 0 and 2 are silent.
    ASSERT_GE(v.firing_count, 1);
    EXPECT_FLOAT_EQ(v.players[0].gain, 0.0f);
    EXPECT_FLOAT_EQ(v.players[1].gain, 0.75f);
    EXPECT_FLOAT_EQ(v.players[2].gain, 0.0f);
    EXPECT_FLOAT_EQ(v.players[3].gain, 0.25f);
}

TEST_F(Synth, RingLimitsAndBytes)
{
    sound_rider bike(first_of_class("250"));
    engine_voice& v = engine_voices[0];
    engine_sound_setup(&v, bike.r, nullptr);
    // A single tap copies the ring from 11025 samples back; the players are
    // silent until the first firing.
    memset(v.def.pipe_gain, 0, sizeof v.def.pipe_gain);
    v.def.pipe_gain[0] = 1.0f;
    v.def.pipe_delay[0] = 32768 - 11025;
    const float in[] = {1.0f, -1.0f, 100.0f, -100.0f, NAN, 0.25f};
    const float kept[] = {1.0f, -1.0f, 16.0f, -16.0f, 0.0f, 0.25f};
    const int bytes[] = {254, 0, 255, 0, 127, 159};
    for (int i = 0; i < 6; i++) v.ring[i] = in[i];
    engine_sound_render(bike.r, &v, 1.0f);
    const uint8_t* data = mixer_voice(v)->data->bytes;
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(v.ring[11025 + i], kept[i]) << in[i];
        EXPECT_EQ(data[11025 + i], bytes[i]) << in[i];
    }
    // Bytes ahead of what was made are still silence.
    EXPECT_EQ(data[11025 + 8820], 128);
}

TEST_F(Synth, ListenerDopplerVolumeAndPan)
{
    sound_rider bike(first_of_class("450f"));
    engine_voice& v = engine_voices[0];
    engine_sound_setup(&v, bike.r, nullptr);
    const float c = 1140.63f;
    const float yaw_left[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};  // camera turned to face -x: its right is -z
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct {
        const char* what;
        float listener[3], listener_velocity[3], bike_velocity[3];
        const float* rotation;
        float factor;
        int rate, volume, pan;
    } cases[] = {
        {"on the bike", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, identity, 1, 44100, 32767, 0},
        {"within 1 ft", {0.6f, 0, 0.6f}, {0, 0, 0}, {0, 0, 0}, identity, 1, 44100, 32767, -23169},
        {"49 ft, bike to the right", {-49, 0, 0}, {0, 0, 0}, {0, 0, 0}, identity, 1, 44100, 16383, 32767},
        {"97 ft, bike to the left", {97, 0, 0}, {0, 0, 0}, {0, 0, 0}, identity, 1, 44100, 10922, -32767},
        {"ahead", {0, 0, 30}, {0, 0, 0}, {0, 0, 0}, identity, 1, 44100, 20426, 0},
        {"turned camera", {0, 0, 30}, {0, 0, 0}, {0, 0, 0}, yaw_left, 1, 44100, 20426, 32767},
        {"volume factor", {-49, 0, 0}, {0, 0, 0}, {0, 0, 0}, identity, 0.5f, 44100, 8191, 32767},
        {"muted", {-49, 0, 0}, {0, 0, 0}, {0, 0, 0}, identity, 0, 44100, 0, 32767},
        {"loud factor", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, identity, 3, 44100, 32767, 0},
        {"bike driving at the listener", {0, 0, -100}, {0, 0, 0}, {0, 0, -0.1f * c}, identity, 1,
         (int)(44100 / 0.9f), 10699, 0},
        {"bike driving away", {0, 0, -100}, {0, 0, 0}, {0, 0, 0.1f * c}, identity, 1, (int)(44100 / 1.1f), 10699, 0},
        {"listener driving at the bike", {0, 0, -100}, {0, 0, 0.1f * c}, {0, 0, 0}, identity, 1,
         (int)(44100 * 1.1f), 10699, 0},
        {"at the speed of sound", {0, 0, -100}, {0, 0, 0}, {0, 0, -c}, identity, 1, 5512, 10699, 0},
        {"faster than sound", {0, 0, -100}, {0, 0, 0}, {0, 0, -3 * c}, identity, 1, 5512, 10699, 0},
        {"ratio above 8", {0, 0, -100}, {0, 0, 0}, {0, 0, -0.9f * c}, identity, 1, 5512, 10699, 0},
        {"listener outrunning the sound", {0, 0, -100}, {0, 0, -2 * c}, {0, 0, 0}, identity, 1, 100, 10699, 0},
    };
    for (const auto& k : cases) {
        for (int i = 0; i < 3; i++) {
            scene_camera.position[i] = k.listener[i];
            app.watched_velocity[i] = k.listener_velocity[i];
        }
        memcpy(scene_camera.rotation, k.rotation, sizeof scene_camera.rotation);
        dBodySetLinearVel(bike.r->frame_body, k.bike_velocity[0], k.bike_velocity[1], k.bike_velocity[2]);
        engine_sound_render(bike.r, &v, k.factor);
        vorl_voice* m = mixer_voice(v);
        EXPECT_NEAR(m->rate, k.rate, 1) << k.what;
        EXPECT_EQ(m->volume, k.volume) << k.what;
        EXPECT_NEAR(m->pan, k.pan, 1) << k.what;
    }
    // The voice's level (demo playback) scales the volume the same way.
    EXPECT_EQ(v.level, 1.0f);
    for (const float level : {0.5f, 0.0f}) {
        scene_camera.position[0] = -49;
        scene_camera.position[2] = 0;
        memcpy(scene_camera.rotation, identity, sizeof identity);
        v.level = level;
        engine_sound_render(bike.r, &v, 1.0f);
        EXPECT_EQ(mixer_voice(v)->volume, level > 0 ? 8191 : 0) << level;
    }
    v.level = 1.0f;
    // The same, heard: a bike to the right is louder on the right.
    scene_camera.position[0] = -10;
    scene_camera.position[2] = 0;
    memcpy(scene_camera.rotation, identity, sizeof identity);
    app.watched_velocity[2] = 0;
    dBodySetLinearVel(bike.r->frame_body, 0, 0, 0);
    bike.set_rpm(6000);
    long left = 0, right = 0;
    for (int f = 0; f < 100; f++) {
        engine_sound_render(bike.r, &v, 1.0f);
        const uint8_t* b = vorl_audio_read_block(app.audio);
        if (f < 10) continue;  // the mixer keeps the old gains to a zero crossing
        for (int i = 0; i < block; i++) {
            left += std::abs(b[2 * i] - 128);
            right += std::abs(b[2 * i + 1] - 128);
        }
    }
    EXPECT_GT(right, 0);
    EXPECT_EQ(left, 0);
}
