// The device-mixing driver over OpenAL Soft, on its null and wave-file backends:
// the level table, play, stop, free, the play position, rates, and bytes
// written into a playing looping sample reaching the output.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/dsound.h"
#include "support/testutil.h"

using testutil::in_child;
using testutil::run_self;

static void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

static const vorl_audio_driver& ds = vorl_dsound_driver;

TEST(Dsound, LevelTable)
{
    EXPECT_EQ(vorl_dsound_level(0), -10000);
    EXPECT_EQ(vorl_dsound_level(-1), -10000);
    EXPECT_EQ(vorl_dsound_level(32767), 0);
    EXPECT_EQ(vorl_dsound_level(99999), 0);
    EXPECT_EQ(vorl_dsound_level(1024), -3010);   // table entry 32: 2000 log10(1/32)
    EXPECT_EQ(vorl_dsound_level(16384), -602);   // entry 512: half amplitude
    EXPECT_EQ(vorl_dsound_level(16383), -603);   // between 511 and 512
    struct {
        int volume, pan, volume_value, pan_value;
    } cases[] = {
        {32767, 0, -603, 0},  // centred: half amplitude on both sides
        {32767, 32767, 0, 10000},
        {32767, -32767, 0, -10000},
        {0, 0, -10000, 0},
    };
    for (auto& c : cases) {
        int v, p;
        vorl_dsound_levels(c.volume, c.pan, &v, &p);
        EXPECT_EQ(v, c.volume_value) << c.volume << " " << c.pan;
        EXPECT_EQ(p, c.pan_value) << c.volume << " " << c.pan;
    }
}

TEST(Dsound, NullDevicePlaysStopsAndFrees)
{
    if (!in_child()) {
        auto r = run_self("Dsound.NullDevicePlaysStopsAndFrees", {"ALSOFT_DRIVERS=null", "ALSOFT_CONF=/dev/null"});
        EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
        return;
    }
    void* driver = ds.open(nullptr);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(ds.open_readback(nullptr, 88320, 690), nullptr);
    EXPECT_EQ(ds.read_block(driver), nullptr);
    EXPECT_EQ(ds.update(driver), 1);

    std::vector<uint8_t> silence(32768, 128);
    vorl_sample* s = ds.sample_create(driver, 32768, silence.data(), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ds.sample_position(s), 0);
    EXPECT_EQ(ds.sample_set_loop(s, 1), 1);
    EXPECT_EQ(ds.sample_set_volume(s, 20000), 1);
    EXPECT_EQ(ds.sample_set_pan(s, -5000), 1);
    EXPECT_EQ(ds.sample_play(s), 1);

    // The position advances at the sample's rate: 22050 Hz for a sample made
    // with rate 0, then 44100 Hz once set.
    auto advance = [&](int ms) {
        int before = ds.sample_position(s);
        auto t0 = std::chrono::steady_clock::now();
        sleep_ms(ms);
        int after = ds.sample_position(s);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return ((after - before + 32768) % 32768) / seconds;
    };
    sleep_ms(100);
    EXPECT_NEAR(advance(500), 22050, 22050 * 0.2);
    EXPECT_EQ(ds.sample_set_rate(s, 44100), 1);
    sleep_ms(50);
    EXPECT_NEAR(advance(300), 44100, 44100 * 0.2);

    // Stop holds the position; play starts again from the beginning.
    EXPECT_EQ(ds.sample_stop(s), 1);
    int held = ds.sample_position(s);
    sleep_ms(100);
    EXPECT_EQ(ds.sample_position(s), held);
    EXPECT_EQ(ds.sample_play(s), 1);
    EXPECT_LT(ds.sample_position(s), 4000);

    // A sample made at a fixed rate has no rate control; a one-shot plays out.
    vorl_sample* fixed = ds.sample_create(driver, 2205, silence.data(), 11025);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(ds.sample_set_rate(fixed, 22050), 0);
    EXPECT_EQ(ds.sample_play(fixed), 1);
    sleep_ms(400);
    EXPECT_EQ(ds.sample_position(fixed), 0);

    // A duplicate shares the data and plays on its own.
    vorl_sample* copy = ds.sample_duplicate(s);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ds.sample_play(copy), 1);
    uint8_t b[3] = {1, 2, 3};
    EXPECT_EQ(ds.sample_write(copy, 3, b, 32767), 1);

    EXPECT_EQ(ds.sample_create(driver, 0, silence.data(), 0), nullptr);
    EXPECT_EQ(ds.sample_create(driver, 10, silence.data(), -1), nullptr);
    ds.sample_free(s);
    ds.sample_free(copy);
    ds.sample_free(fixed);
    ds.close(driver);
}

// The data chunk of a 16-bit stereo WAV file, as frames.
static std::vector<int16_t> wav_frames(const std::string& file)
{
    std::vector<int16_t> out;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        uint32_t size;
        memcpy(&size, file.data() + at + 4, 4);
        if (file.compare(at, 4, "data") == 0) {
            size_t n = std::min<size_t>(size, file.size() - at - 8);
            if (size == 0 || size == 0xffffffffu) n = file.size() - at - 8;
            out.resize(n / 2);
            memcpy(out.data(), file.data() + at + 8, out.size() * 2);
            break;
        }
        at += 8 + size;
    }
    return out;
}

TEST(Dsound, WritesIntoPlayingLoopAreHeard)
{
    testutil::temp_dir dir;
    if (!in_child()) {
        std::string conf = dir / "alsoft.conf";
        std::string wav = dir / "out.wav";
        testutil::write_file(conf, "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
                                   "[wave]\nfile = " + wav + "\n");
        auto r = run_self("Dsound.WritesIntoPlayingLoopAreHeard",
                          {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf});
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
        std::vector<int16_t> frames = wav_frames(testutil::read_file(wav));
        ASSERT_GT(frames.size(), 44100u);
        // The written square wave comes out on the right only (panned there),
        // for about as long as it was: 4410 bytes at 22050 Hz is 0.2 s.
        int loud_frames = 0, left_peak = 0, first = -1, last = -1;
        for (size_t i = 0; i + 1 < frames.size(); i += 2) {
            left_peak = std::max(left_peak, std::abs((int)frames[i]));
            if (std::abs((int)frames[i + 1]) > 4000) {
                loud_frames++;
                if (first < 0) first = (int)(i / 2);
                last = (int)(i / 2);
            }
        }
        EXPECT_LT(left_peak, 200);
        EXPECT_NEAR(last - first, 8820, 300);
        EXPECT_GT(loud_frames, 8000);
        return;
    }
    void* driver = ds.open(nullptr);
    ASSERT_NE(driver, nullptr);
    std::vector<uint8_t> silence(32768, 128);
    vorl_sample* s = ds.sample_create(driver, 32768, silence.data(), 0);
    ASSERT_NE(s, nullptr);
    ds.sample_set_loop(s, 1);
    ds.sample_set_volume(s, 32767);
    ds.sample_set_pan(s, 32767);
    ds.sample_play(s);
    sleep_ms(150);
    // As the engine sound does: write a little ahead of the play position.
    std::vector<uint8_t> wave(4410);
    for (int i = 0; i < 4410; i++) wave[i] = (i / 25) % 2 ? 28 : 228;
    int at = ds.sample_position(s) + 4410;
    EXPECT_EQ(ds.sample_write(s, 4410, wave.data(), at), 1);
    sleep_ms(700);
    ds.sample_free(s);
    ds.close(driver);
}
