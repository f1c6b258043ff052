// The device-mixing live driver over OpenAL Soft: one source per sample. Each
// sample keeps its own bytes and streams them through a few small queued
// buffers refilled as they play, so a write into a playing looping sample is
// heard and the play position is exact.
#pragma once

#include "platform/audio.h"

// Its operation table: open opens, open_readback refuses, read_block is null.
extern const vorl_audio_driver vorl_dsound_driver;

// Opens the default output device; the driver handle, or 0 (nothing is logged).
void* vorl_dsound_open(vorl_window* window);
// Stops the streaming and closes the device.
void vorl_dsound_close(void* driver);

// A volume 0..32767 as hundredths of a decibel (-10000 = silence, 0 = full),
// interpolated in the 1025-entry level table.
int vorl_dsound_level(int volume);
// The level pair a voice's volume and pan give: the volume in hundredths of a
// decibel and the pan (> 0 attenuates the left side, < 0 the right).
void vorl_dsound_levels(int volume, int pan, int* volume_value, int* pan_value);
