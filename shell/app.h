// Program-wide state of the game shell that every part may read.
#pragma once

struct vorl_window;

// The program's window from vorl_gl_open, null before it opens.
extern vorl_window* app_window;
// Handle of the open audio driver, null when no audio is open.
extern void* app_audio;
// The game's running time in seconds, advanced by the main loop's frame clock.
extern double total_time;
