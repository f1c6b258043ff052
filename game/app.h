// Program-wide statics that every part may read: the window, the audio
// driver, the running time and the listener's velocity.
#pragma once

struct vorl_window;

// The program's window from vorl_gl_open, null before it opens.
extern vorl_window* app_window;
// Handle of the open audio driver, null when no audio is open.
extern void* app_audio;
// The game's running time in seconds, advanced by the main loop's frame clock.
extern double total_time;
// Linear velocity (ft/s, world frame) of the watched bike: the listener's
// velocity for the engine sounds' Doppler shift. The main loop's views set it
// every frame; 0 until then.
extern float watched_velocity[3];
