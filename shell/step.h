// The fixed step: one simulation step of sim_dt with a deadline in wall-clock
// time, which takes the input events stamped up to its deadline. The control
// bindings and the fixed step complete this module; until then a step only
// drops those events (nothing is ridden, no menu or key acts).
#pragma once

struct key_binding;

// The binding whose new key or axis is being captured; null while none is.
extern key_binding* rebind_target;

// One fixed step. deadline and frame_time are seconds on the vorl_time clock;
// a step whose deadline is not earlier than the frame's time takes every
// pending event.
void fixed_step(double deadline, double frame_time);
