// The readback driver: the software mixer with no device and no thread; the game
// pulls one mixed block of 8-bit stereo per simulation step (for recording).
#pragma once

#include "platform/audio.h"

// Its operation table: open refuses, open_readback opens, read_block mixes.
extern const vorl_audio_driver vorl_readback_driver;

// Opens the mixer at `rate` Hz with `block_samples` per block; its handle, or 0.
void* vorl_readback_open(vorl_window* window, int rate, int block_samples);
// Mixes one block and returns its 2 * block_samples bytes (left, right, unsigned).
const uint8_t* vorl_readback_read_block(void* driver);
// Frees the mixer's buffers.
void vorl_readback_close(void* driver);
