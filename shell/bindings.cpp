// The riding-control table, binding resolution, sampling and the capture of a
// new key or axis.
#include "shell/bindings.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/app.h"
#include "platform/devices.h"
#include "platform/input.h"
#include "platform/log.h"
#include "resources/util.h"
#include "shell/settings.h"
#include "shell/widget.h"

// Key events and axis readings become a live value per riding control, and the summing step adds
// those values, scaled, into the control axes. The working copy must be filled by
// bindings_controls_init before anything else here runs, because the loops over it stop at the
// first null binding and an unfilled copy would end at once. A capture keeps its state in
// rebind_target, pot_axis_names and pot_axes, which rebind_end clears together once a key, an axis
// or Esc settles it.
const riding_control riding_control_table[riding_control_count] = {
    {&bind_left, control_steer, 1.0f, 0.0f},
    {&bind_right, control_steer, -1.0f, 0.0f},
    {&bind_throttle, control_throttle, 1.0f, 0.0f},
    {&bind_front_brake, control_front_brake, 1.0f, 0.0f},
    {&bind_rear_brake, control_rear_brake, 1.0f, 0.0f},
    {&bind_upshift, control_shift, 1.0f, 0.0f},
    {&bind_downshift, control_shift, -1.0f, 0.0f},
    {&bind_clutch, control_clutch, 1.0f, 0.0f},
    {&bind_dab, control_dab, 1.0f, 0.0f},
    {&bind_back_up, control_back_up, 1.0f, 0.0f},
    {&bind_lean_forward, control_lean, -1.0f, 0.0f},
    {&bind_lean_backward, control_lean, 1.0f, 0.0f},
    {nullptr, 0, 0.0f, 0.0f},
};
riding_control riding_controls[riding_control_count];

static const char* const menu_key_names[menu_key_count] = {
    "up", "down", "left", "right", "enter", "keypad enter", "esc", "pause", "cursor-left", "cursor-right",
    "page up", "page down",
};

key_binding* rebind_target;
const char* const* pot_axis_names;
vorl_axis** pot_axes;

void bindings_controls_init() { memcpy(riding_controls, riding_control_table, sizeof riding_controls); }

// A missing name and an unknown one both give 0, the code that bindings_controls_key ignores.
static int resolve_key(vorl_window* window, const char* name)
{
    uint32_t code = 0;
    if (!name || !vorl_key_code(window, &code, name)) return 0;
    return (int)code;
}

void bindings_resolve(vorl_window* window)
{
    for (key_binding* b : key_bindings) {
        b->key_code = resolve_key(window, b->key_name);
        // The old handle is closed before it is overwritten, so resolving again does not lose an
        // open axis.
        vorl_axis_close(b->axis);
        b->axis = b->axis_name ? vorl_axis_open(window, b->axis_name) : nullptr;
    }
    for (riding_control* c = riding_controls; c->binding; c++) c->live_value = 0.0f;
    for (int i = 0; i < menu_key_count; i++) window_state.menu_keys[i] = resolve_key(window, menu_key_names[i]);
}

// Counts up to the null that ends the name list; no list counts as 0. pot_axes holds one entry per
// name, so this is its length too.
static int pot_count()
{
    int n = 0;
    while (pot_axis_names && pot_axis_names[n]) n++;
    return n;
}

// Ends the capture: the watched axes are closed and the watch list freed.
static void rebind_end()
{
    if (pot_axes) {
        // The count comes from pot_axis_names, so it must be taken before that pointer is cleared
        // below.
        const int n = pot_count();
        for (int i = 0; i < n; i++) vorl_axis_close(pot_axes[i]);
        free(pot_axes);
    }
    pot_axes = nullptr;
    pot_axis_names = nullptr;
    rebind_target = nullptr;
    if (runtime_settings.debug_level >= 1) vorl_log("Done watching pots\n");
}

void bindings_close_axes()
{
    if (rebind_target) rebind_end();
    for (key_binding* b : key_bindings) {
        vorl_axis_close(b->axis);
        b->axis = nullptr;
    }
}

void bindings_controls_key(uint32_t code, int down)
{
    if (code == 0) return;  // no key has code 0: unbound controls keep it
    // The search does not stop at a match, so a key bound to two controls drives both.
    for (riding_control* c = riding_controls; c->binding; c++)
        if ((uint32_t)c->binding->key_code == code) c->live_value = down ? 1.0f : 0.0f;
}

float bindings_axis_value(int raw, float min, float max)
{
    // With the range 0.0625..0.9375, raw 16384 is 0.5 and gives 0.4375 / 0.875 = 0.5. A negative
    // range works alike, as both differences change sign.
    const float v = ((float)raw / 32768.0f - min) / (max - min);
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

void bindings_controls_sample()
{
    // A control with an axis has its key value overwritten here; one without keeps what the last
    // key event set.
    for (riding_control* c = riding_controls; c->binding; c++)
        if (c->binding->axis)
            c->live_value = bindings_axis_value(vorl_axis_read(c->binding->axis), c->binding->min, c->binding->max);
}

void bindings_controls_sum(float axes[control_axis_count])
{
    for (const riding_control* c = riding_controls; c->binding; c++) axes[c->control_axis] += c->scale * c->live_value;
}

void watch_pots(key_binding* binding)
{
    rebind_target = binding;
    pot_axis_names = vorl_axis_names(app.window);
    const bool debug = runtime_settings.debug_level >= 1;
    if (debug) vorl_log("Watching pots\n");
    const int n = pot_count();
    pot_axes = nullptr;
    if (n == 0) return;
    pot_axes = static_cast<vorl_axis**>(xmalloc(sizeof(vorl_axis*) * (size_t)n));
    for (int i = 0; i < n; i++) {
        vorl_axis* axis = vorl_axis_open(app.window, pot_axis_names[i]);
        // An axis away from centre would bind at once: it must be centred first.
        if (axis && std::abs(vorl_axis_read(axis)) > 16384) {
            vorl_axis_close(axis);
            axis = nullptr;
            if (debug) vorl_log("\t%s Ignored (not centered)\n", pot_axis_names[i]);
        } else if (debug) {
            vorl_log("\t%s %s\n", pot_axis_names[i], axis ? "Ok" : "Failed");
        }
        // A null is stored for a skipped axis, so handle i still belongs to name i.
        pot_axes[i] = axis;
    }
}

int bindings_rebind_key_press(vorl_window* window, uint32_t code, uint32_t esc_code)
{
    key_binding* b = rebind_target;
    if (!b) return 0;
    // Esc skips the assignment but still ends the capture, leaving the binding as it was.
    if (code != esc_code) {
        const char* name = vorl_key_name(window, code);
        if (!name) return 1;  // a character or an unknown code: keep waiting
        b->key_name = name;
        b->key_code = (int)code;
        b->axis_name = nullptr;
        // The axis has to go, or the next sampling would overwrite the new key's value.
        vorl_axis_close(b->axis);
        b->axis = nullptr;
    }
    rebind_end();
    return 1;
}

void bindings_rebind_axis_watch()
{
    key_binding* b = rebind_target;
    if (!b || !pot_axes) return;
    const int n = pot_count();
    int best = -1;
    float best_value = 0.0f, best_magnitude = 0.0f;
    for (int i = 0; i < n; i++) {
        if (!pot_axes[i]) continue;
        const float v = (float)vorl_axis_read(pot_axes[i]) / 32768.0f;
        if (best < 0 || std::fabs(v) > best_magnitude) {
            best = i;
            best_value = v;
            best_magnitude = std::fabs(v);
        }
    }
    if (best < 0 || !(best_magnitude > 0.5f)) return;
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = pot_axis_names[best];
    vorl_axis_close(b->axis);
    b->axis = pot_axes[best];
    // The binding now owns this handle; clearing the entry keeps rebind_end from closing it.
    pot_axes[best] = nullptr;
    b->min = best_value > 0 ? 0.0625f : -0.0625f;
    b->max = best_value > 0 ? 0.9375f : -0.9375f;
    rebind_end();
}
