// The software-mixing live driver: SDL2 audio output fed, from a mixing thread
// of its own, with blocks of 1/64 s mixed under the audio lock.
#pragma once

#include "platform/audio.h"

// Its operation table: open opens, open_readback refuses, sample operations are
// the mixer's under the audio lock.
extern const vorl_audio_driver vorl_waveout_driver;

// Opens the default output device and starts the mixing thread; handle or 0.
void* vorl_waveout_open(vorl_window* window);
// Stops the mixing thread and closes the device.
void vorl_waveout_close(void* driver);
// Takes the audio lock (nothing when the driver is not open).
void vorl_waveout_lock();
// Releases the audio lock.
void vorl_waveout_unlock();
