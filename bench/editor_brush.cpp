// Cost of one application of each height tool at its largest size at Zoom 0:
// Raise, Smooth and Smudge at Strength 5 (a 32-sample disc, 32 samples of
// drag), gradient paint and Snap. The view is 512 pixels high over a size-9
// terrain (2 ft cells, 1025 samples a side, 2048 ft): 4 ft per pixel, so the
// 128-pixel brush covers a disc of 256 samples' radius (about 205,000 samples,
// relit with the rectangle around them). The brushes run four times a second
// and Snap eight times.
#include <benchmark/benchmark.h>

#include <cmath>

#include "editor/editor.h"
#include "editor/gradient.h"
#include "editor/panel.h"
#include "shell/main_loop.h"
#include "terrain/terrain.h"

static void start_editor()
{
    static bool started = false;
    if (started) return;
    started = true;
    terrain* t = terrain_current;
    terrain_tile_defaults(t, 0, 0);
    t->tile_count = 1;
    terrain_fill_heights(t, 9, 2, INFINITY, -INFINITY, [](int i, int j) {
        return 10.0f * std::sin((float)i / 37.0f) * std::cos((float)j / 53.0f);
    });
    window_state.size[0] = 801;
    window_state.size[1] = 512;
    editor_init(nullptr, t);
    editor_zoom.value = 0;
    gradient_new();
}

// One application of `mode` each iteration, the cursor moving to and fro so
// that Smudge never waits and every application writes.
static void brush(benchmark::State& state)
{
    start_editor();
    editor_state_t& e = editor_state;
    editor_radius.value = 128;
    editor_strength.value = 5;
    editor_focus.value = 0.5;
    e.editor_mode = (int)state.range(0);
    window_state.mouse_pos[0] = 400;
    window_state.mouse_pos[1] = 256;
    int flip = 0;
    for (auto _ : state) {
        e.button_state = 1;
        e.step_count = 0;
        e.anchor[0] = -1;
        e.centre_x = 1024 + (float)(flip ^= 1) * 8;
        e.centre_z = 1024;
        e.smudge_point[0] = e.centre_x + (flip ? 5.0f : -5.0f);
        e.smudge_point[1] = e.centre_z;
        editor_step();
        benchmark::DoNotOptimize(e.terrain->heights);
    }
    e.button_state = 0;
}
BENCHMARK(brush)
    ->ArgName("mode")
    ->Arg(editor_mode_raise)
    ->Arg(editor_mode_smooth)
    ->Arg(editor_mode_smudge)
    ->Arg(editor_mode_snap)
    ->Arg(editor_mode_linear_paint)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
