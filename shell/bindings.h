// The riding controls behind the bindings: the table that sums the twelve
// riding bindings into the nine control axes, how a key or an axis gives a
// control its value, the resolving of every binding's key and axis at
// start-up, the menu keys, and the capture of a new key or axis for a binding
// ("Watching pots"), which the fixed step completes.
#pragma once

#include <cstdint>

#include "game/window.h"

struct key_binding;
struct vorl_axis;
struct vorl_window;

// The nine control axes.
enum {
    control_steer, control_throttle, control_front_brake, control_rear_brake, control_shift, control_clutch,
    control_dab, control_back_up, control_lean, control_axis_count
};

// One riding control: the binding that drives it, the control axis it adds
// to, its scale and its live value (0..1).
struct riding_control {
    key_binding* binding;  // null ends the table
    int control_axis;
    float scale;
    float live_value;
};
constexpr int riding_control_count = 13;  // twelve controls and the end
// The built-in table, and the working copy the fixed step uses.
extern const riding_control riding_control_table[riding_control_count];
extern riding_control riding_controls[riding_control_count];
// Start-up: the working copy becomes the built-in table.
void bindings_controls_init();

// Start-up: every binding's key name becomes its key code (0 when the name
// means nothing) and its axis name an open axis (null when it cannot be
// opened); the live values start at 0. The menu keys are resolved too.
void bindings_resolve(vorl_window* window);
// Shut-down: closes every binding's axis (and the axes of a capture in progress).
void bindings_close_axes();

// A key event: every riding control whose key is `code` takes 1 (down) or 0.
void bindings_controls_key(uint32_t code, int down);
// The axis value of a binding's range: clamp((raw / 32768 - min) / (max - min), 0, 1).
float bindings_axis_value(int raw, float min, float max);
// Every riding control on an axis takes its axis's value.
void bindings_controls_sample();
// Adds scale x live value of every riding control to its control axis.
void bindings_controls_sum(float axes[control_axis_count]);

// The binding whose new key or axis is being captured; null while none is.
extern key_binding* rebind_target;
// The absolute axes of the window's devices while capturing (null-terminated,
// the platform's), and an open handle per name for the watched ones (null
// for those not watched); pot_axes is null when there are none.
extern const char* const* pot_axis_names;
extern vorl_axis** pot_axes;
// Starts capturing a key or an axis for `binding` (the Customize Controls
// page): every absolute axis that is centred is watched.
void watch_pots(key_binding* binding);
// A key press while capturing: Esc (`esc_code`) cancels, a code with a name
// becomes the binding's key, a code without one is ignored (the capture goes
// on). Returns 1 (the press is consumed) while a capture is running, else 0.
int bindings_rebind_key_press(vorl_window* window, uint32_t code, uint32_t esc_code);
// Once per step while capturing: the watched axis moved furthest, when past
// half its travel, becomes the binding's axis with the range 0.0625..0.9375
// on the side it moved to.
void bindings_rebind_axis_watch();
