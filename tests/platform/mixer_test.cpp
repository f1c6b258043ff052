// The software mixer: gain table, gain lists and budget, zero-crossing gain
// changes, looping and one-shot voices, rate conversion and the output formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/mixer.h"
#include "resources/mathlib.h"

namespace {

// A mixer with its own buffers.
struct test_mixer {
    vorl_mixer m{};
    std::vector<int> left, right;
    std::vector<uint8_t> out;
    test_mixer(int rate, int block, bool stereo, bool bits16 = false, int budget = 16)
        : left(block), right(block), out((size_t)block * 4)
    {
        m.rate = rate;
        m.block_samples = block;
        m.stereo = stereo;
        m.bits16 = bits16;
        m.budget = budget;
        m.left_acc = left.data();
        m.right_acc = stereo ? right.data() : nullptr;
        m.out = out.data();
    }
    void mix() { vorl_mixer_mix(&m); }
};

// Half a period of `half` bytes at 128 + a, then `half` at 128 - a, repeated.
std::vector<uint8_t> square(int length, int half, int a)
{
    std::vector<uint8_t> v(length);
    for (int i = 0; i < length; i++) v[i] = (uint8_t)((i / half) % 2 ? 128 - a : 128 + a);
    return v;
}

std::vector<uint8_t> sine(int length, double hz, int data_rate, double amplitude = 100)
{
    std::vector<uint8_t> v(length);
    for (int i = 0; i < length; i++)
        v[i] = (uint8_t)lrint(128 + amplitude * sin(2 * pi_d * hz * i / data_rate));
    return v;
}

vorl_voice* make(test_mixer& t, const std::vector<uint8_t>& data, int rate = 0, bool loop = false)
{
    vorl_voice* v = vorl_mixer_sample_create(&t.m, (int)data.size(), data.data(), rate);
    EXPECT_NE(v, nullptr);
    if (v && loop) vorl_mixer_set_loop(v, 1);
    return v;
}

// Sign changes about the middle value (ignoring samples at exactly 128), as a
// frequency over the given duration.
double tone_hz(const std::vector<uint8_t>& samples, int stride, int offset, double seconds)
{
    int crossings = 0, last = 0;
    for (size_t i = (size_t)offset; i < samples.size(); i += (size_t)stride) {
        int s = samples[i] > 128 ? 1 : samples[i] < 128 ? -1 : 0;
        if (s && last && s != last) crossings++;
        if (s) last = s;
    }
    return crossings / 2.0 / seconds;
}

}  // namespace

TEST(Mixer, GainTableAndOutputFormats)
{
    // Mono: a centred voice plays at gain 31 on the only side; 255 gives 122, 0
    // gives -123; two voices push the accumulator past the output range.
    test_mixer mono(22050, 4, false);
    vorl_voice* hi = make(mono, {255, 255, 255, 255, 255}, 0, true);
    vorl_voice* lo = make(mono, {0, 0, 0, 0, 0}, 0, true);
    EXPECT_EQ(hi->left.target_gain, 31);
    vorl_mixer_play(hi);
    mono.mix();
    EXPECT_EQ(mono.left[0], 122);
    EXPECT_EQ(mono.out[0], 250);
    vorl_mixer_stop(hi);
    mono.mix();
    vorl_mixer_play(lo);
    mono.mix();
    EXPECT_EQ(mono.left[0], -123);
    EXPECT_EQ(mono.out[0], 5);

    vorl_voice* lo2 = vorl_mixer_sample_duplicate(lo);
    vorl_mixer_play(lo2);
    mono.mix();
    EXPECT_EQ(mono.left[0], -246);
    EXPECT_EQ(mono.out[0], 0);  // clamped to -128

    // 16-bit stereo: clamped to -127..127, times 256, interleaved.
    vorl_mixer_sample_free(lo2);
    vorl_mixer_sample_free(lo);
    vorl_mixer_sample_free(hi);
    test_mixer wide(22050, 4, true, true);
    vorl_voice* a = make(wide, {255, 255, 255, 255, 255}, 0, true);
    vorl_voice* b = vorl_mixer_sample_duplicate(a);
    vorl_mixer_set_pan(a, 32767);  // right only, gain 31
    vorl_mixer_set_pan(b, 32767);
    vorl_mixer_play(a);
    vorl_mixer_play(b);
    wide.mix();
    EXPECT_EQ(wide.right[0], 244);
    int16_t s[4];
    memcpy(s, wide.out.data(), sizeof s);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 127 * 256);
    EXPECT_EQ(s[3], 127 * 256);
    vorl_mixer_sample_free(a);
    vorl_mixer_sample_free(b);
}

TEST(Mixer, ByteOutputClampsAccumulator)
{
    test_mixer t(22050, 2, true);
    std::vector<vorl_voice*> voices;
    // Two voices at gain 31 on the left and 0 on the right of byte 255: 244 -> 255.
    for (int k = 0; k < 2; k++) {
        voices.push_back(make(t, {255, 255, 255}, 0, true));
        vorl_mixer_set_pan(voices.back(), -32768);
        vorl_mixer_play(voices.back());
    }
    t.mix();
    EXPECT_EQ(t.left[0], 244);
    EXPECT_EQ(t.out[0], 255);
    EXPECT_EQ(t.out[1], 128);
    for (vorl_voice* v : voices) vorl_mixer_sample_free(v);
}

TEST(Mixer, TargetGainsFromVolumeAndPan)
{
    test_mixer t(22050, 16, true);
    vorl_voice* v = make(t, square(32, 4, 50), 0, true);
    struct {
        int volume, pan, left, right;
    } cases[] = {
        {32767, 0, 15, 15},     {32767, 32767, 0, 31}, {32767, -32768, 31, 0},
        {16383, 0, 7, 7},       {0, 0, 0, 0},          {40000, 99999, 0, 31},  // both clamped
        {-5, 0, 0, 0},
    };
    for (auto& c : cases) {
        vorl_mixer_set_volume(v, c.volume);
        vorl_mixer_set_pan(v, c.pan);
        EXPECT_EQ(v->left.target_gain, c.left) << c.volume << " " << c.pan;
        EXPECT_EQ(v->right.target_gain, c.right) << c.volume << " " << c.pan;
    }
    // A linked voice moves to the list of its new gain: it is still mixed.
    vorl_mixer_set_volume(v, 32767);
    vorl_mixer_set_pan(v, 0);
    vorl_mixer_play(v);
    t.mix();
    vorl_mixer_set_pan(v, 32767);
    t.mix();
    t.mix();
    EXPECT_EQ(v->right.gain, 31);
    EXPECT_NE(t.right[0], 0);
    EXPECT_EQ(t.left[8], 0);
    vorl_mixer_sample_free(v);
}

TEST(Mixer, CreateConvertsToOutputRate)
{
    test_mixer t(22050, 16, true);
    std::vector<uint8_t> src = {10, 20, 30, 40, 50};
    vorl_voice* twice = make(t, src, 11025);
    ASSERT_EQ(twice->data->length, 10);
    for (int k = 0; k < 10; k++) EXPECT_EQ(twice->data->bytes[k], src[k / 2]) << k;
    vorl_voice* same = make(t, src, 0);
    EXPECT_EQ(same->data->length, 5);
    // 5 -> 2 by nearest sample: source bytes 0 and floor(1 * 5 / 2) = 2.
    vorl_voice* third = make(t, src, 55125);
    ASSERT_EQ(third->data->length, 2);
    EXPECT_EQ(third->data->bytes[0], 10);
    EXPECT_EQ(third->data->bytes[1], 30);
    EXPECT_EQ(twice->volume, 32767);
    EXPECT_EQ(twice->rate, 22050);
    EXPECT_FALSE(twice->flags & (voice_loop | voice_linked));
    EXPECT_EQ(vorl_mixer_sample_create(&t.m, -1, src.data(), 0), nullptr);
    EXPECT_EQ(vorl_mixer_sample_create(&t.m, 5, src.data(), -1), nullptr);
    for (vorl_voice* v : {twice, same, third}) vorl_mixer_sample_free(v);
}

TEST(Mixer, BudgetDropsQuieterSidesAtZeroCrossing)
{
    // Budget 16 with ten centred stereo voices: the eight linked last are
    // mixed on both sides; the two older ones keep sounding to their next zero
    // crossing, then fall silent while their positions keep time.
    test_mixer t(22050, 64, true);
    std::vector<uint8_t> wave = square(1000, 4, 60);
    vorl_voice* a = make(t, wave, 0, true);
    vorl_voice* b = make(t, wave, 0, true);
    vorl_mixer_play(a);
    vorl_mixer_play(b);
    t.mix();
    EXPECT_EQ(a->left.gain, 15);
    EXPECT_EQ(b->right.gain, 15);
    std::vector<vorl_voice*> quiet;
    for (int k = 0; k < 8; k++) {
        quiet.push_back(make(t, std::vector<uint8_t>(1000, 128), 0, true));
        vorl_mixer_play(quiet.back());
    }
    t.mix();
    int t15 = (60 - 1) * 15 / 32;
    for (int i = 0; i < 4; i++) EXPECT_EQ(t.left[i], 2 * t15) << i;
    for (int i = 4; i < 64; i++) ASSERT_EQ(t.left[i], 0) << i;
    for (int i = 4; i < 64; i++) ASSERT_EQ(t.right[i], 0) << i;
    for (vorl_voice* v : {a, b}) {
        EXPECT_EQ(v->left.gain, 0);
        EXPECT_EQ(v->right.gain, 0);
        EXPECT_EQ(vorl_mixer_position(v), 128);
    }
    for (vorl_voice* v : quiet) {
        EXPECT_EQ(v->left.gain, 15);
        EXPECT_EQ(v->right.gain, 15);
    }
    for (vorl_voice* v : quiet) vorl_mixer_sample_free(v);
    vorl_mixer_sample_free(a);
    vorl_mixer_sample_free(b);
}

TEST(Mixer, VolumeChangeWaitsForZeroCrossing)
{
    test_mixer t(22050, 32, true);
    vorl_voice* v = make(t, square(1000, 5, 60), 0, true);
    vorl_mixer_play(v);
    t.mix();  // bytes 0..31; the next block starts 2 bytes into a half period
    vorl_mixer_set_volume(v, 16383);
    t.mix();
    int t15 = (60 - 1) * 15 / 32, t7 = -((60 - 1) * 7 / 32);
    // Bytes 32..34 are high (old gain 15), 35..39 low (new gain 7).
    for (int i = 0; i < 3; i++) EXPECT_EQ(t.left[i], t15) << i;
    for (int i = 3; i < 8; i++) EXPECT_EQ(t.left[i], t7) << i;
    EXPECT_EQ(t.right[3], t7);
    EXPECT_EQ(v->left.gain, 7);
    EXPECT_EQ(v->right.gain, 7);
    vorl_mixer_sample_free(v);
}

TEST(Mixer, OneShotAndLoopingVoices)
{
    test_mixer t(22050, 64, false);
    // A one-shot of 10 bytes ends inside the block: nothing after it, and after
    // the mix it is unlinked with position 0.
    vorl_voice* once = make(t, std::vector<uint8_t>(10, 200));
    vorl_mixer_play(once);
    EXPECT_EQ(vorl_mixer_position(once), 0);  // restart pending
    t.mix();
    int t31 = (72 - 1) * 31 / 32;
    int sounded = 0;
    for (int i = 0; i < 64; i++) sounded += t.left[i] != 0;
    for (int i = 0; i < sounded; i++) EXPECT_EQ(t.left[i], t31);
    EXPECT_EQ(sounded, 9);  // the run ends one byte before the data's end
    EXPECT_FALSE(once->flags & voice_linked);
    EXPECT_EQ(vorl_mixer_position(once), 0);
    t.mix();
    EXPECT_EQ(t.left[0], 0);

    // Looping: the same bytes again and again, across blocks; a ramp shows where.
    std::vector<uint8_t> ramp(10);
    for (int i = 0; i < 10; i++) ramp[i] = (uint8_t)(129 + i * 10);
    vorl_voice* loop = make(t, ramp, 0, true);
    vorl_mixer_play(loop);
    std::vector<uint8_t> heard;
    for (int b = 0; b < 3; b++) {
        t.mix();
        heard.insert(heard.end(), t.out.begin(), t.out.begin() + 64);
    }
    EXPECT_TRUE(loop->flags & voice_linked);
    for (size_t i = 0; i < heard.size(); i++) {
        int byte = ramp[i % 9];  // a loop goes on from the start after its last full run
        ASSERT_EQ(heard[i], 128 + (byte - 128 - 1) * 31 / 32) << i;
    }
    // Stop takes effect at the next mix, at the zero crossing (this waveform
    // never crosses, so at the data's end), then the voice is unlinked.
    vorl_mixer_stop(loop);
    t.mix();
    EXPECT_FALSE(loop->flags & voice_linked);
    t.mix();
    for (int i = 0; i < 64; i++) ASSERT_EQ(t.left[i], 0);
    vorl_mixer_sample_free(once);
    vorl_mixer_sample_free(loop);
}

TEST(Mixer, RateConversionKeepsPitch)
{
    // A 440 Hz tone from a 32 KiB sample at 22050 Hz, and one generated at
    // 44100 Hz played through set_rate, sound at 440 Hz at every output rate.
    for (int rate : {22050, 44100, 88320}) {
        int block = rate / 64;
        test_mixer t(rate, block, true);
        vorl_voice* made = make(t, sine(32768, 440, 22050), 22050, true);
        ASSERT_EQ(made->data->length, (int)((int64_t)32768 * rate / 22050)) << rate;
        vorl_voice* set = make(t, sine(32768, 440, 44100), 0, true);
        vorl_mixer_set_rate(set, 44100);
        vorl_mixer_set_pan(made, -32768);  // left only
        vorl_mixer_set_pan(set, 32767);    // right only
        vorl_mixer_play(made);
        vorl_mixer_play(set);
        std::vector<uint8_t> out;
        for (int b = 0; b < 64 * 2; b++) {
            t.mix();
            out.insert(out.end(), t.out.begin(), t.out.begin() + 2 * block);
        }
        double seconds = 2.0 * block * 64 / rate;
        EXPECT_NEAR(tone_hz(out, 2, 0, seconds), 440, 1.5) << rate;
        EXPECT_NEAR(tone_hz(out, 2, 1, seconds), 440, 1.5) << rate;
        // After 2 s the 44100 Hz data has advanced by 88200 bytes, wrapped.
        int expect = (int)(2.0 * block * 64 * 44100 / rate) % 32768;
        EXPECT_NEAR(vorl_mixer_position(set), expect, 10) << rate;
        vorl_mixer_sample_free(made);
        vorl_mixer_sample_free(set);
    }
}

TEST(Mixer, DegenerateVoicesAreSilentAndFinish)
{
    // Rate 0 or below, a loop shorter than one output step, a sample stored at
    // length 0: silent, never hanging; the one-shots end.
    struct {
        const char* name;
        int length, create_rate, play_rate;
        bool loop;
        bool ends;
    } cases[] = {
        {"rate 0", 100, 0, 0, true, false},
        {"negative rate", 100, 0, -44100, true, false},
        {"loop of one byte", 1, 0, 22050, true, false},
        {"loop far above output rate", 100, 0, 10000000, true, false},
        {"one-shot far above output rate", 100, 0, 10000000, false, true},
        {"stored length 0, one-shot", 1, 44100, 22050, false, true},
        {"stored length 0, loop", 1, 44100, 22050, true, false},
    };
    for (auto& c : cases) {
        test_mixer t(22050, 64, true);
        vorl_voice* v = make(t, std::vector<uint8_t>((size_t)c.length, 250), c.create_rate, c.loop);
        ASSERT_NE(v, nullptr) << c.name;
        vorl_mixer_set_rate(v, c.play_rate);
        vorl_mixer_play(v);
        for (int b = 0; b < 3; b++) {
            t.mix();
            for (int i = 0; i < 64; i++) ASSERT_EQ(t.left[i], 0) << c.name;
        }
        EXPECT_EQ(!(v->flags & voice_linked), c.ends) << c.name;
        int pos = vorl_mixer_position(v);
        EXPECT_TRUE(pos >= 0 && pos < (v->data->length > 0 ? v->data->length : 1)) << c.name;
        vorl_mixer_sample_free(v);
    }
}

TEST(Mixer, WriteWrapsAndKeepsLastBytes)
{
    test_mixer t(22050, 16, true);
    struct {
        int length, position, first_at;
    } cases[] = {
        {100, 32768 - 68, 32768 - 68},         // 68 at the end, 32 at the start
        {40000, 1000, (1000 + 7232) % 32768},  // only the last 32768 bytes
        {10, 32768 * 3 + 5, 5},
        {10, -3, 32768 - 3},
    };
    for (auto& c : cases) {
        vorl_voice* v = make(t, std::vector<uint8_t>(32768, 128));
        std::vector<uint8_t> src((size_t)c.length);
        for (int i = 0; i < c.length; i++) src[i] = (uint8_t)(i * 7 + 1);
        EXPECT_EQ(vorl_mixer_write(v, c.length, src.data(), c.position), 1);
        int n = c.length < 32768 ? c.length : 32768;
        const uint8_t* last = src.data() + c.length - n;
        int mismatches = 0;
        for (int i = 0; i < n; i++) mismatches += v->data->bytes[(c.first_at + i) % 32768] != last[i];
        EXPECT_EQ(mismatches, 0) << c.length << " at " << c.position;
        if (n < 32768) { EXPECT_EQ(v->data->bytes[(c.first_at + n) % 32768], 128); }
        vorl_mixer_sample_free(v);
    }
}

TEST(Mixer, DuplicateSharesData)
{
    test_mixer t(22050, 16, true);
    vorl_voice* v = make(t, std::vector<uint8_t>(64, 128), 0, true);
    vorl_mixer_play(v);
    t.mix();
    vorl_voice* d = vorl_mixer_sample_duplicate(v);
    EXPECT_EQ(d->data, v->data);
    EXPECT_EQ(v->data->refcount, 2);
    EXPECT_FALSE(d->flags & voice_linked);
    EXPECT_TRUE(d->flags & voice_loop);
    EXPECT_EQ(d->left.owner, d);
    EXPECT_EQ(vorl_mixer_position(d), 0);
    uint8_t b = 250;
    vorl_mixer_write(v, 1, &b, 3);
    EXPECT_EQ(d->data->bytes[3], 250);
    vorl_mixer_sample_free(v);  // the data lives on with the duplicate
    vorl_mixer_play(d);
    t.mix();
    EXPECT_NE(t.left[3], 0);
    vorl_mixer_sample_free(d);
}
