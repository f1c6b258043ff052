// Cost of mixing one block with the software mixer: 16 and 64 looping voices
// (the budget mixes 16 sides, the rest only keep time), at the live rate of
// 22050 Hz and the recording rate of 88320 Hz, at equal and changed rates.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/mixer.h"

static void mix_block(benchmark::State& state)
{
    int rate = (int)state.range(0), voices = (int)state.range(1);
    bool rate_changed = state.range(2) != 0;
    int block = rate / 64;
    std::vector<int> left(block), right(block);
    std::vector<uint8_t> out((size_t)block * 2);
    vorl_mixer m{};
    m.out = out.data();
    m.left_acc = left.data();
    m.right_acc = right.data();
    m.budget = mixer_default_budget;
    m.stereo = 1;
    m.rate = rate;
    m.block_samples = block;
    std::vector<uint8_t> data(32768);
    for (int i = 0; i < 32768; i++) data[i] = (uint8_t)lrint(128 + 100 * sin(i * 0.06));
    std::vector<vorl_voice*> made;
    for (int v = 0; v < voices; v++) {
        vorl_voice* voice = vorl_mixer_sample_create(&m, 32768, data.data(), 0);
        vorl_mixer_set_loop(voice, 1);
        vorl_mixer_set_pan(voice, (v * 4099) % 65536 - 32768);
        if (rate_changed) vorl_mixer_set_rate(voice, 44100 + v * 37);
        vorl_mixer_play(voice);
        made.push_back(voice);
    }
    for (auto _ : state) {
        vorl_mixer_mix(&m);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
    for (vorl_voice* voice : made) vorl_mixer_sample_free(voice);
}
BENCHMARK(mix_block)
    ->ArgNames({"rate", "voices", "rate_changed"})
    ->Args({22050, 16, 0})
    ->Args({22050, 16, 1})
    ->Args({22050, 64, 1})
    ->Args({88320, 16, 1});

BENCHMARK_MAIN();
