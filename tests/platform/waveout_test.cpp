// The software-mixing live driver over SDL2 audio, on SDL's dummy and disk
// drivers: its switches and log lines, what reaches the device, prompt close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/waveout.h"
#include "resources/mathlib.h"
#include "support/testutil.h"

using testutil::in_child;
using testutil::run_self;

static const vorl_audio_driver& wo = vorl_waveout_driver;

static std::vector<uint8_t> tone_440()
{
    std::vector<uint8_t> v(32768);
    for (int i = 0; i < 32768; i++) v[i] = (uint8_t)lrint(128 + 90 * sin(2 * pi_d * 440 * i / 22050.0));
    return v;
}

TEST(Waveout, OpensPlaysAndClosesPromptly)
{
    testutil::temp_dir dir;
    if (!in_child()) {
        auto r = run_self("Waveout.OpensPlaysAndClosesPromptly",
                          {"SDL_AUDIODRIVER=dummy", "VORL_OPTIONS", "VORL_LOGFILE=" + (dir / "log.txt")});
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
        std::string log = testutil::read_file(dir / "log.txt");
        const char* lines[] = {"Can't close audio, not open\n", "Opening waveOut audio...\n", "Found a ",
                               "Waveout rate: 22050\n", "Waveout channels: 16\n", "Waveout mixahead: 125\n",
                               "Audio opened!\n", "Audio thread begin\n", "Audio already open\n",
                               "Closing audio\n", "Audio thread end\n"};
        size_t at = 0;
        for (const char* line : lines) {
            size_t found = log.find(std::string("] ") + line, at);
            EXPECT_NE(found, std::string::npos) << line << " in order in\n" << log;
            if (found != std::string::npos) at = found;
        }
        EXPECT_EQ(log.find("Timeout"), std::string::npos) << log;
        return;
    }
    wo.close(nullptr);  // not open
    void* driver = wo.open(nullptr);
    ASSERT_NE(driver, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(wo.open(nullptr), nullptr);
    EXPECT_EQ(wo.open_readback(nullptr, 88320, 690), nullptr);
    EXPECT_EQ(wo.read_block(driver), nullptr);
    std::vector<uint8_t> tone = tone_440();
    vorl_sample* s = wo.sample_create(nullptr, 32768, tone.data(), 22050);  // handle not needed
    ASSERT_NE(s, nullptr);
    wo.sample_set_loop(s, 1);
    EXPECT_EQ(wo.sample_play(s), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The mixing thread keeps mixing as the device takes blocks: past the first
    // 8 blocks of mix-ahead, never faster than real time plus the mix-ahead
    // (SDL's dummy device runs somewhat slower than real time).
    int position = wo.sample_position(s);
    EXPECT_GT(position, 8 * 344);
    EXPECT_LT(position, 22050 * 0.35 + 9 * 344);
    wo.sample_free(s);
    auto t0 = std::chrono::steady_clock::now();
    wo.close(driver);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(seconds, 0.75);  // well inside the one-second time-out, even on a loaded machine
}

TEST(Waveout, MixedToneReachesTheDevice)
{
    testutil::temp_dir dir;
    if (!in_child()) {
        std::string raw = dir / "out.raw";
        auto r = run_self("Waveout.MixedToneReachesTheDevice",
                          {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw, "VORL_OPTIONS=[sound-rate:44100]"});
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
        // Unsigned 8-bit stereo at 44100 Hz, the tone on the left only.
        std::string out = testutil::read_file(raw);
        ASSERT_GT(out.size(), 44100u);
        int right_off = 0;
        for (size_t i = 0; i + 1 < out.size(); i += 2)
            right_off = std::max(right_off, std::abs((uint8_t)out[i + 1] - 128));
        EXPECT_EQ(right_off, 0);
        // A loaded machine may leave gaps of silence where the mixing thread was
        // late, so the pitch comes from the typical spacing of upward zero
        // crossings (gaps only add a few long spacings) and the length of the
        // tone from the 10 ms windows that hold it.
        const size_t window = 441 * 2;
        int active_windows = 0;
        for (size_t w = 0; w + window <= out.size(); w += window) {
            int peak = 0;
            for (size_t i = w; i < w + window; i += 2) peak = std::max(peak, std::abs((uint8_t)out[i] - 128));
            if (peak > 40) active_windows++;
        }
        std::vector<int> spacings;
        int last_up = -1;
        for (size_t i = 2; i < out.size(); i += 2) {
            if ((uint8_t)out[i - 2] < 128 && (uint8_t)out[i] >= 128) {
                if (last_up >= 0) spacings.push_back((int)(i / 2) - last_up);
                last_up = (int)(i / 2);
            }
        }
        ASSERT_GT(spacings.size(), 50u);
        std::vector<int> sorted = spacings;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        double sum = 0;
        int count = 0;
        for (int d : spacings)
            if (std::fabs(d - median) <= 0.2 * median) sum += d, count++;
        // About half a second of tone, at 440 Hz.
        const double seconds = active_windows * 0.01;
        EXPECT_GT(seconds, 0.3);
        EXPECT_LT(seconds, 0.8);
        EXPECT_NEAR(44100.0 / (sum / count), 440, 5);
        return;
    }
    void* driver = wo.open(nullptr);
    ASSERT_NE(driver, nullptr);
    std::vector<uint8_t> tone = tone_440();
    vorl_sample* s = wo.sample_create(driver, 32768, tone.data(), 22050);
    wo.sample_set_loop(s, 1);
    wo.sample_set_pan(s, -32768);
    wo.sample_play(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    wo.sample_stop(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    wo.sample_free(s);
    wo.close(driver);
}

TEST(Waveout, MixaheadAndRateSwitches)
{
    if (in_child()) {
        void* driver = wo.open(nullptr);
        ASSERT_NE(driver, nullptr);
        wo.close(driver);
        return;
    }
    struct {
        const char* options;
        const char* line;
    } cases[] = {
        {"[sound-mixahead:0]", "] Waveout mixahead: 15\n"},      // at least one block
        {"[sound-mixahead:1000]", "] Waveout mixahead: 500\n"},  // at most 32 blocks
        {"[sound-mixahead:125]", "] Waveout mixahead: 125\n"},
        {"[sound-rate:44100]", "] Waveout rate: 44100\n"},
        {"[sound-channels:4]", "] Waveout channels: 4\n"},
    };
    for (auto& c : cases) {
        testutil::temp_dir dir;
        auto r = run_self("Waveout.MixaheadAndRateSwitches",
                          {"SDL_AUDIODRIVER=dummy", std::string("VORL_OPTIONS=") + c.options,
                           "VORL_LOGFILE=" + (dir / "log.txt")});
        EXPECT_EQ(r.exit_status, 0) << c.options << r.out;
        std::string log = testutil::read_file(dir / "log.txt");
        EXPECT_NE(log.find(c.line), std::string::npos) << c.options << "\n" << log;
    }
}

TEST(Waveout, NoDeviceRefuses)
{
    if (in_child()) {
        EXPECT_EQ(wo.open(nullptr), nullptr);
        return;
    }
    struct {
        const char* options;
        const char* line;
    } cases[] = {
        {"", "] No audio device\n"},                       // no such SDL driver
        {"[sound-rate:10]", "] Can't open waveOut\n"},  // not even one sample per block
    };
    for (auto& c : cases) {
        testutil::temp_dir dir;
        std::string sdl = c.options[0] ? "SDL_AUDIODRIVER=dummy" : "SDL_AUDIODRIVER=no-such-driver";
        auto r = run_self("Waveout.NoDeviceRefuses",
                          {sdl, std::string("VORL_OPTIONS=") + c.options, "VORL_LOGFILE=" + (dir / "log.txt")});
        EXPECT_EQ(r.exit_status, 0) << r.out;
        std::string log = testutil::read_file(dir / "log.txt");
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_EQ(log.find("Audio opened!"), std::string::npos) << log;
    }
}
