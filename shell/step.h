// The fixed step: one simulation step of sim_dt with a deadline in wall-clock
// time. It takes the input events stamped up to its deadline and hands them
// to the riding controls, the capture of a new binding, the menus, the editor
// and the global command keys; samples the axes and sums the control axes;
// gives them to the locally driven rider (or to the orbit and track cameras);
// runs the network client; and advances the race by one tick.
#pragma once

#include "track/lighting.h"

// The control axes of the step (steer, throttle, front brake, rear brake,
// shift, clutch, sit/dab, back up, lean), cleared at its start.
extern float control_axes[9];
// Sticky Sit/Dab: the latched sit/dab and the last sit/dab axis seen.
extern int sticky_dab_state;
extern float sticky_dab_previous;
// The track cameras follow the watched rider's gates (toggled by sit/dab in
// the track-camera view; off at start), and the last sit/dab axis seen there.
extern int auto_camera;
extern float auto_camera_previous;
// The camera flown by the controls in the track-camera view, and its speed
// along its view (ft/s, -100..100).
extern track_camera free_camera;
extern float free_camera_speed;
// The selected track camera; -1 for the free camera.
extern int camera_index;

// One fixed step. deadline and frame_time are seconds on the vorl_time clock;
// an event belongs to the first step whose deadline is not earlier than its
// stamp, and a step whose deadline is not earlier than the frame's time takes
// every pending event.
void step_fixed(double deadline, double frame_time);

// Tab: ride -> editor (with "--editor") or orbit; editor -> orbit after the
// riders are re-seated; orbit -> track cameras -> ride; the title stays.
void step_view_cycle();
// After the ground was edited: every rider is lifted until it stands clear of
// the updated terrain, then lowered 0.125 ft.
void step_reseat_riders();
