// The readback driver: blocks of 8-bit stereo pulled one per simulation step,
// as the game records them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/audio.h"
#include "platform/mixer.h"
#include "platform/readback.h"
#include "resources/mathlib.h"
#include "support/testutil.h"

TEST(Readback, RecordsATone)
{
    // 88320 Hz and 690 samples per block: 1380 bytes per step; 128 steps (one
    // second) of a 440 Hz looping sample give 176640 bytes with a 440 Hz tone.
    void* audio = vorl_audio_open_readback(nullptr, 88320, 690);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(vorl_audio_open(nullptr), nullptr);  // already open
    std::vector<uint8_t> tone(32768);
    for (int i = 0; i < 32768; i++) tone[i] = (uint8_t)lrint(128 + 90 * sin(2 * pi_d * 440 * i / 22050.0));
    vorl_sample* s = vorl_sample_create(audio, 32768, tone.data(), 22050);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(vorl_sample_set_loop(s, 1), 1);
    EXPECT_EQ(vorl_sample_play(s), 1);
    std::vector<uint8_t> recorded;
    for (int step = 0; step < 128; step++) {
        const uint8_t* block = vorl_audio_read_block(audio);
        ASSERT_NE(block, nullptr);
        recorded.insert(recorded.end(), block, block + 2 * 690);
    }
    EXPECT_EQ(recorded.size(), 176640u);
    // Stored at the output rate (131254 bytes), one byte per output sample.
    EXPECT_EQ(vorl_sample_position(s), 88320);
    for (int channel = 0; channel < 2; channel++) {
        int crossings = 0, last = 0;
        for (size_t i = (size_t)channel; i < recorded.size(); i += 2) {
            int sign = recorded[i] > 128 ? 1 : recorded[i] < 128 ? -1 : 0;
            if (sign && last && sign != last) crossings++;
            if (sign) last = sign;
        }
        EXPECT_NEAR(crossings / 2.0, 440, 1) << "channel " << channel;
    }
    vorl_sample_free(s);
    vorl_audio_close(audio);
    // Closed: nothing is current, operations are refused, a new open works.
    EXPECT_EQ(vorl_audio_read_block(audio), nullptr);
    EXPECT_EQ(vorl_sample_create(audio, 4, tone.data(), 0), nullptr);
    audio = vorl_audio_open_readback(nullptr, 88320, 690);
    EXPECT_NE(audio, nullptr);
    vorl_audio_close(audio);
}

TEST(Readback, BudgetSwitchAndBadFormats)
{
    if (testutil::in_child()) {
        void* audio = vorl_readback_open(nullptr, 22050, 64);
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(static_cast<vorl_mixer*>(audio)->budget, 3);
        EXPECT_EQ(vorl_readback_open(nullptr, 22050, 64), nullptr);  // one at a time
        vorl_readback_close(audio);
        EXPECT_EQ(vorl_readback_open(nullptr, 0, 64), nullptr);
        EXPECT_EQ(vorl_readback_open(nullptr, 22050, 0), nullptr);
        EXPECT_EQ(vorl_readback_open(nullptr, 22050, -5), nullptr);
        // The live table entries of this driver refuse.
        EXPECT_EQ(vorl_readback_driver.open(nullptr), nullptr);
        return;
    }
    testutil::temp_dir dir;
    auto r = testutil::run_self("Readback.BudgetSwitchAndBadFormats",
                                {"VORL_OPTIONS=[sound-channels:3]", "VORL_LOGFILE=" + (dir / "log.txt")});
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    std::string log = testutil::read_file(dir / "log.txt");
    EXPECT_NE(log.find("] Opening readback audio...\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] Audio opened!\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] Audio already open\n"), std::string::npos) << log;
}

TEST(Readback, CloseCurrentClosesTheOpenDriverByItsOwnHandle)
{
    // The fatal out-of-memory path holds no handle: the platform closes what is open.
    void* audio = vorl_audio_open_readback(nullptr, 22050, 64);
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(vorl_audio_read_block(audio), nullptr);
    vorl_audio_close_current();
    EXPECT_EQ(vorl_audio_read_block(audio), nullptr);
    vorl_audio_close_current();  // nothing open: nothing
    audio = vorl_audio_open_readback(nullptr, 22050, 64);
    ASSERT_NE(audio, nullptr);
    vorl_audio_close(audio);
    vorl_audio_close_current();  // closed by its owner: not closed twice
}
