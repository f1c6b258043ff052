// The driver interface: which driver the dsnd and waveout switches choose, the
// fall-through when the device-mixing driver cannot open, and forwarding.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "support/testutil.h"

using testutil::in_child;
using testutil::run_self;

// In a child: opens audio, checks the forwarding and the second-open refusal,
// and says on standard output whether anything opened.
TEST(Audio, ChildOpen)
{
    if (!in_child()) return;  // run by Audio.DriverChoice
    void* audio = vorl_audio_open(nullptr);
    printf(audio ? "opened\n" : "silent\n");
    if (!audio) {
        EXPECT_EQ(vorl_audio_update(nullptr), 0);
        EXPECT_EQ(vorl_sample_play(nullptr), 0);
        return;
    }
    EXPECT_EQ(vorl_audio_open(nullptr), nullptr);
    EXPECT_EQ(vorl_audio_read_block(audio), nullptr);
    EXPECT_EQ(vorl_audio_update(audio), 1);
    std::vector<uint8_t> silence(32768, 128);
    vorl_sample* s = vorl_sample_create(audio, 32768, silence.data(), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(vorl_sample_set_loop(s, 1), 1);
    EXPECT_EQ(vorl_sample_set_volume(s, 0), 1);
    EXPECT_EQ(vorl_sample_play(s), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(vorl_sample_set_rate(s, 44100), 1);
    EXPECT_EQ(vorl_sample_set_pan(s, 1000), 1);
    EXPECT_EQ(vorl_sample_write(s, 4, silence.data(), vorl_sample_position(s) + 4410), 1);
    vorl_sample_free(s);
    vorl_audio_close(audio);
    vorl_audio_close(audio);  // no driver: nothing
}

TEST(Audio, DriverChoice)
{
    // "null" opens OpenAL Soft; "wave" without a file cannot open, like a
    // machine without a sound device.
    const std::string al_ok = "ALSOFT_DRIVERS=null", al_fails = "ALSOFT_DRIVERS=wave";
    const std::string sdl_ok = "SDL_AUDIODRIVER=dummy", sdl_fails = "SDL_AUDIODRIVER=no-such-driver";
    struct {
        const char* what;
        const char* options;
        std::string al, sdl;
        bool opens, tries_waveout;
    } cases[] = {
        {"device mixing first", "", al_ok, sdl_ok, true, false},
        {"dsnd off: software mixer", "[dsnd:no]", al_ok, sdl_ok, true, true},
        {"device mixing fails: falls through", "", al_fails, sdl_ok, true, true},
        {"waveout off, device mixing fails", "[waveout:off]", al_fails, sdl_ok, false, false},
        {"both off", "[dsnd:off][waveout:no]", al_ok, sdl_ok, false, false},
        {"no device at all", "", al_fails, sdl_fails, false, true},
        {"bad dsnd value keeps it on", "[dsnd:maybe]", al_ok, sdl_ok, true, false},
    };
    for (auto& c : cases) {
        testutil::temp_dir dir;
        auto r = run_self("Audio.ChildOpen", {std::string("VORL_OPTIONS=") + c.options, c.al, c.sdl,
                                              "ALSOFT_CONF=/dev/null", "VORL_LOGFILE=" + (dir / "log.txt")});
        EXPECT_EQ(r.exit_status, 0) << c.what << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.opens ? "opened\n" : "silent\n"), std::string::npos) << c.what << "\n" << r.out;
        std::string log = testutil::read_file(dir / "log.txt");
        EXPECT_EQ(log.find("] Opening waveOut audio...\n") != std::string::npos, c.tries_waveout)
            << c.what << "\n" << log;
        if (c.tries_waveout && c.opens) {
            EXPECT_NE(log.find("] Audio opened!\n"), std::string::npos) << log;
            EXPECT_NE(log.find("] Closing audio\n"), std::string::npos) << log;
        }
    }
}
