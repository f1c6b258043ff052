// The program statics that every part may read: the window, the audio
// driver, the running time, the listener's velocity and the video recording
// switch.
#pragma once

struct vorl_window;

// The program statics record. It lasts the program and is never reset; its
// one writer is the shell: the start-up opens the window and the audio driver
// (and the shut-down closes them), the main loop advances the running time and
// sets the listener's velocity every frame, the command line sets the video
// recording switch.
struct app_statics_t {
    // The program's window from vorl_gl_open, null before it opens.
    vorl_window* window = nullptr;
    // Handle of the open audio driver, null when no audio is open.
    void* audio = nullptr;
    // The game's running time in seconds, advanced by the main loop's frame clock.
    double total_time = 0.0;
    // Linear velocity (ft/s, world frame) of the watched bike: the listener's
    // velocity for the engine sounds' Doppler shift. The main loop's views set
    // it every frame; 0 until then.
    float watched_velocity[3] = {};
    // "--record-video": every drawn frame goes to standard output as a binary PPM.
    int record_video = 0;
};
extern app_statics_t app;
