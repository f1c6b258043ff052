// Cost of one frame of engine sound: a voice makes about 735 samples at 60
// frames a second (each a sum of 20 products) and writes them into its sample.
// Measured per voice with the mixing of the block included, for 1 and 160
// voices (a full grid), so the figure shows the per-frame cost of all slots.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/app.h"
#include "platform/audio.h"
#include "shell/hooks.h"
#include "sim/bike.h"
#include "sim/engine.h"
#include "sim/engine_sound.h"
#include "sim/rider.h"
#include "sim/world.h"

static void engine_sound_frame(benchmark::State& state)
{
    int voices = (int)state.range(0);
    constexpr int block = 735;
    hooks_connect();
    sim_world_open();
    app.audio = vorl_audio_open_readback(nullptr, 44100, block);
    std::vector<std::unique_ptr<rider>> riders;
    for (int v = 0; v < voices; v++) {
        std::unique_ptr<rider> r(new rider());
        r->bike = *bike_types[v % bike_type_count];
        r->frame_body = dBodyCreate(ode_world);
        dBodySetPosition(r->frame_body, v * 3.0, 0, -20);
        r->engine_speed = (3000.0f + 50.0f * (float)v) / engine_rpm_per_rad_s;
        engine_sound_setup(&engine_voices[v], r.get(), nullptr);
        riders.push_back(std::move(r));
    }
    // Settle the lead, so every frame makes one block's worth.
    for (int f = 0; f < 4; f++)
        for (int v = 0; v < voices; v++) engine_sound_render(riders[v].get(), &engine_voices[v], 1.0f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vorl_audio_read_block(app.audio));
        for (int v = 0; v < voices; v++) engine_sound_render(riders[v].get(), &engine_voices[v], 1.0f);
    }
    state.SetItemsProcessed(state.iterations() * voices * block);
    for (int v = 0; v < voices; v++) {
        vorl_sample_free(engine_voices[v].sample);
        engine_voices[v].sample = nullptr;
    }
    vorl_audio_close(app.audio);
    app.audio = nullptr;
    sim_world_close();
}
BENCHMARK(engine_sound_frame)->ArgNames({"voices"})->Arg(1)->Arg(160);

BENCHMARK_MAIN();
