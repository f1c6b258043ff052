// The game's one entry to sound output: a table of sixteen operations that each
// driver fills, and the functions that forward to the one open driver.
#pragma once

#include <cstdint>

struct vorl_window;

// A sample (a voice) of the open driver; each driver has its own record behind it.
struct vorl_sample;

// The operations every audio driver provides, in this order. A driver handle is
// the open driver's own state record.
struct vorl_audio_driver {
    void* (*open)(vorl_window* window);
    void* (*open_readback)(vorl_window* window, int rate, int block_samples);
    void (*close)(void* driver);
    int (*update)(void* driver);
    const uint8_t* (*read_block)(void* driver);
    vorl_sample* (*sample_create)(void* driver, int length, const uint8_t* data, int rate);
    vorl_sample* (*sample_duplicate)(vorl_sample* sample);
    void (*sample_free)(vorl_sample* sample);
    int (*sample_play)(vorl_sample* sample);
    int (*sample_stop)(vorl_sample* sample);
    int (*sample_set_rate)(vorl_sample* sample, int rate);
    int (*sample_set_volume)(vorl_sample* sample, int volume);
    int (*sample_set_pan)(vorl_sample* sample, int pan);
    int (*sample_set_loop)(vorl_sample* sample, int flag);
    int (*sample_position)(vorl_sample* sample);
    int (*sample_write)(vorl_sample* sample, int length, const uint8_t* data, int position);
};

// Opens live audio (the device-mixing driver first, then the software mixer
// over SDL, as the `dsnd` and `waveout` switches allow); 0 when audio is already
// open or no driver opens.
void* vorl_audio_open(vorl_window* window);
// Opens the in-memory driver that mixes `block_samples` of 8-bit stereo at `rate`
// per vorl_audio_read_block; 0 on failure.
void* vorl_audio_open_readback(vorl_window* window, int rate, int block_samples);
// Closes the open driver; afterwards no driver is current (no driver: nothing).
void vorl_audio_close(void* driver);
// Closes the open driver, if any, by the handle its open returned: for the
// fatal out-of-memory path, which holds no handle.
void vorl_audio_close_current();
// Lets the driver do its per-frame work. 1, or 0 without audio.
int vorl_audio_update(void* driver);
// The next mixed block of the readback driver; null for the live drivers.
const uint8_t* vorl_audio_read_block(void* driver);

// The sample operations of the open driver. Data is unsigned 8-bit mono
// (128 = silence); without an open driver they do nothing and return 0 or null.
// Creates a sample from a copy of the data; rate 0 plays at the driver's base rate.
vorl_sample* vorl_sample_create(void* driver, int length, const uint8_t* data, int rate);
// A second sample sharing the first one's data.
vorl_sample* vorl_sample_duplicate(vorl_sample* sample);
// Frees a sample.
void vorl_sample_free(vorl_sample* sample);
// Starts the sample from its beginning; 1 when started.
int vorl_sample_play(vorl_sample* sample);
// Stops the sample; 1.
int vorl_sample_stop(vorl_sample* sample);
// Playback rate in samples of the data per second; 1 when set.
int vorl_sample_set_rate(vorl_sample* sample, int rate);
// Volume 0..32767; 1 when set.
int vorl_sample_set_volume(vorl_sample* sample, int volume);
// Pan -32768 (left) .. 32767 (right); 1 when set.
int vorl_sample_set_pan(vorl_sample* sample, int pan);
// Loop flag; 1.
int vorl_sample_set_loop(vorl_sample* sample, int flag);
// Play position in bytes from the start of the data.
int vorl_sample_position(vorl_sample* sample);
// Copies bytes into the sample at a position, wrapping at its end; 1 when written.
int vorl_sample_write(vorl_sample* sample, int length, const uint8_t* data, int position);
