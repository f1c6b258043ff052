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

// A silent looping 32768-byte sample playing at full volume on the right side
// only (at `rate`, 0 for the base rate).
static vorl_sample* play_silent_loop(void* driver, int rate)
{
    std::vector<uint8_t> silence(32768, 128);
    vorl_sample* s = ds.sample_create(driver, 32768, silence.data(), 0);
    if (!s) return nullptr;
    ds.sample_set_loop(s, 1);
    if (rate) ds.sample_set_rate(s, rate);
    ds.sample_set_volume(s, 32767);
    ds.sample_set_pan(s, 32767);
    ds.sample_play(s);
    return s;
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
    vorl_sample* s = play_silent_loop(driver, 0);
    ASSERT_NE(s, nullptr);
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

// A wave-file configuration: 16-bit stereo at 44100 Hz, written as mixed (no
// dither, no limiter), mixing `period` frames at a time.
static std::string wave_conf(const testutil::temp_dir& dir, int period)
{
    std::string conf = dir / "alsoft.conf";
    testutil::write_file(conf, "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
                               "dither = false\noutput-limiter = false\nperiod_size = " +
                                   std::to_string(period) + "\n[wave]\nfile = " + (dir / "out.wav") + "\n");
    return conf;
}

// The byte the n-th write below writes: distinct for 254 writes running, never
// 128 (silence).
static uint8_t write_byte(int n)
{
    int b = 1 + n % 254;
    return (uint8_t)(b >= 128 ? b + 1 : b);
}

TEST(Dsound, WritesAheadOfThePlayPositionAreAllHeard)
{
    // The engine sound's pattern: each frame writes from where the last write
    // ended up to 4410 bytes ahead of the play position, into a looping 32768-byte
    // sample played at 44100 Hz. Whatever the frame time, every byte played must
    // be the one written for it, none left over from the previous loop.
    const char* frame_env = getenv("CORVALE_FRAME_US");
    if (in_child()) {
        int frame_us = atoi(frame_env);
        void* driver = ds.open(nullptr);
        ASSERT_NE(driver, nullptr);
        vorl_sample* s = play_silent_loop(driver, 44100);  // the right side, at full scale
        ASSERT_NE(s, nullptr);
        int frames = 1500000 / frame_us, w = 0, writes = 0;
        bool late = false;
        std::vector<uint8_t> bytes(8820);
        auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < frames; k++) {
            std::this_thread::sleep_until(t0 + std::chrono::microseconds((int64_t)k * frame_us));
            int p = ds.sample_position(s);
            int n = ((p + 4410 - w) % 32768 + 32768) % 32768;
            if (n > 8820) n = 8820;
            // More than the lead: the play position passed the written bytes, the
            // writer (not the driver) was late.
            if (k > 0 && n > 4410) late = true;
            if (n == 0) continue;  // the position moves in steps: nothing new to write
            memset(bytes.data(), write_byte(writes++), (size_t)n);
            ds.sample_write(s, n, bytes.data(), w);
            w = (w + n) % 32768;
        }
        sleep_ms(200);
        ds.sample_free(s);
        ds.close(driver);
        printf("writes %d late %d\n", writes, late ? 1 : 0);
        return;
    }
    for (int frame_us : {16667, 33333, 50000}) {
        SCOPED_TRACE("frame time " + std::to_string(frame_us) + " us");
        // A loaded machine can make the writer itself late; such a run proves
        // nothing and is repeated.
        for (int attempt = 0; attempt < 3; attempt++) {
            testutil::temp_dir dir;
            std::string conf = wave_conf(dir, 1024);
            auto r = run_self("Dsound.WritesAheadOfThePlayPositionAreAllHeard",
                              {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf,
                               "CORVALE_FRAME_US=" + std::to_string(frame_us)});
            ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
            int writes = 0, late = 1;
            ASSERT_EQ(sscanf(r.out.c_str() + r.out.find("writes "), "writes %d late %d", &writes, &late), 2);
            if (late && attempt < 2) continue;
            ASSERT_EQ(late, 0) << "the writer was late in every run";
            std::vector<int16_t> out = wav_frames(testutil::read_file(dir / "out.wav"));
            // Follow the writes' numbers through the output up to the last write's
            // bytes: they only move forward; a step back is a stale byte.
            size_t end = 0;
            for (size_t i = 0; i + 1 < out.size(); i += 2)
                if (out[i + 1] == (write_byte(writes - 1) - 128) * 256) end = i + 2;
            ASSERT_GT(end, 0u) << "the last write was never heard";
            int current = -1, stale = 0, seen = 0, left_peak = 0;
            for (size_t i = 0; i < end; i += 2) {
                left_peak = std::max(left_peak, std::abs((int)out[i]));
                int value = (int)lrint(out[i + 1] / 256.0) + 128;
                if (value == 128) continue;  // silence before the first write
                int id = value - 1 - (value > 128 ? 1 : 0);
                if (current < 0 || (id - current + 254) % 254 < 127) {
                    if (id != current) seen++;
                    current = id;
                } else {
                    stale++;
                }
            }
            EXPECT_EQ(stale, 0) << "stale frames of " << end / 2;
            EXPECT_GT(seen, writes * 3 / 4);  // nearly every write was heard
            EXPECT_LT(left_peak, 2);
            break;
        }
    }
}

TEST(Dsound, VolumeAndPanChangeBothSidesTogether)
{
    // A steady tone; one level change while it plays. Both sides must move
    // straight from their old levels to their new ones, together, as soon as
    // the change is made: neither side ever leaves the range between its old and
    // new level. The device mixes 512 frames (11.6 ms) at a time, so a change
    // made while a mix is under way still lands within one period.
    struct level_case {
        int volume0, pan0, volume1, pan1;
    };
    static const level_case cases[] = {
        {32767, 0, 32767, 32767},
        {32767, 32767, 32767, -32767},
        {32767, -8000, 6000, 20000},
    };
    if (in_child()) {
        const level_case& c = cases[atoi(getenv("CORVALE_CASE"))];
        void* driver = ds.open(nullptr);
        ASSERT_NE(driver, nullptr);
        std::vector<uint8_t> tone(32768, 228);
        vorl_sample* s = ds.sample_create(driver, 32768, tone.data(), 0);
        ASSERT_NE(s, nullptr);
        ds.sample_set_loop(s, 1);
        ds.sample_set_volume(s, c.volume0);
        ds.sample_set_pan(s, c.pan0);
        ds.sample_play(s);
        sleep_ms(300);
        int before = ds.sample_position(s);
        ds.sample_set_volume(s, c.volume1);
        ds.sample_set_pan(s, c.pan1);
        sleep_ms(300);
        ds.sample_stop(s);
        ds.sample_free(s);
        ds.close(driver);
        printf("position %d\n", before);
        return;
    }
    // A side's output for the tone (byte 228, +100) at a volume and pan.
    auto side = [](int volume, int pan, int which) {
        int v, p;
        vorl_dsound_levels(volume, pan, &v, &p);
        int cut = which == 0 ? (p > 0 ? p : 0) : (p < 0 ? -p : 0);
        return v - cut <= -10000 ? 0.0 : 25600.0 * pow(10.0, (v - cut) / 2000.0);
    };
    for (int i = 0; i < (int)(sizeof cases / sizeof cases[0]); i++) {
        const level_case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        for (int attempt = 0; attempt < 3; attempt++) {
            testutil::temp_dir dir;
            std::string conf = wave_conf(dir, 512);
            auto r = run_self("Dsound.VolumeAndPanChangeBothSidesTogether",
                              {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf, "CORVALE_CASE=" + std::to_string(i)});
            ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
            int position = -1;
            ASSERT_EQ(sscanf(r.out.c_str() + r.out.find("position "), "position %d", &position), 1);
            std::vector<int16_t> out = wav_frames(testutil::read_file(dir / "out.wav"));
            size_t n = out.size() / 2, first = 0, last = 0;
            while (first < n && out[2 * first] == 0 && out[2 * first + 1] == 0) first++;
            last = first;
            bool gap = false;
            for (size_t f = first; f < n; f++) {
                if (out[2 * f] != 0 || out[2 * f + 1] != 0) {
                    gap = gap || f > last + 1;
                    last = f;
                }
            }
            // A source that ran dry (a loaded machine) shifts the output against
            // the play position: repeat such a run.
            if (gap && attempt < 2) continue;
            ASSERT_FALSE(gap) << "the stream ran dry in every run";
            // The sample plays at 22050 Hz into 44100 Hz: byte p is frame first + 2p.
            size_t change = first + 2 * (size_t)position;
            const size_t settle = 706;  // 16 ms
            ASSERT_LT(change + settle + 4410, last);
            for (int w = 0; w < 2; w++) {
                double from = side(c.volume0, c.pan0, w), to = side(c.volume1, c.pan1, w);
                double low = std::min(from, to) - 2, high = std::max(from, to) + 2;
                int outside = 0, early = 0, unsettled = 0;
                for (size_t f = first + 4; f < last; f++) {
                    double v = out[2 * f + w];
                    if (v < low || v > high) outside++;
                    if (f < change && std::abs(v - from) > 2) early++;
                    if (f >= change + settle && f < change + settle + 4410 && std::abs(v - to) > 2) unsettled++;
                }
                EXPECT_EQ(outside, 0) << "side " << w << ": frames beyond its old and new levels";
                EXPECT_EQ(early, 0) << "side " << w << ": changed before the change was made";
                EXPECT_EQ(unsettled, 0) << "side " << w << ": not at its new level 16 ms after the change";
            }
            break;
        }
    }
}
