// The software mixer behind the SDL and readback drivers: voices kept in gain
// lists ordered by loudness, mixed by table lookup into 8- or 16-bit blocks, with
// gain changes held back to the next zero crossing so nothing clicks.
#pragma once

#include <cstdint>

// Reference-counted sample bytes (unsigned 8-bit mono, 128 = silence), shared by
// a voice and its duplicates; the bytes follow the record, then 3 spare bytes.
struct vorl_sample_data {
    int refcount;
    int length;      // bytes
    uint8_t* bytes;  // points just past this record
};

// A new data record of `length` bytes (refcount 1, contents undefined), or null.
vorl_sample_data* vorl_sample_data_alloc(int length);
// Drops one reference; the last one frees the record.
void vorl_sample_data_release(vorl_sample_data* data);
// Copies `length` source bytes into the data at `position`, wrapping at its end;
// when the source is longer than the data only its last bytes are written, at
// (position + length - data length) mod data length. Returns where the written
// bytes begin, or -1 when nothing was written.
int vorl_sample_data_write(vorl_sample_data* data, int length, const uint8_t* source, int position);

struct vorl_voice;

// One output side (left or right) of a voice, as it sits in a gain list.
struct vorl_side {
    vorl_voice* owner;
    vorl_side* next;       // neighbours in the gain list of target_gain
    vorl_side* prev;
    int position;          // offset of the next data byte
    uint32_t fraction;     // 31-bit fraction of the position, kept doubled
    uint8_t target_gain;   // 0..31, the list the side sits in
    uint8_t gain;          // 0..31, the gain in use
};

constexpr uint8_t voice_loop = 1;
constexpr uint8_t voice_linked = 2;
constexpr uint8_t voice_stereo = 4;
constexpr uint8_t voice_restart = 8;
constexpr uint8_t voice_finished = 0x10;

// A mixer sample: what vorl_sample_create returns for the mixing drivers.
struct vorl_voice {
    vorl_side left, right;
    int out_rate;  // the mixer's output rate when the voice was made
    int rate;      // playback rate in data samples per second
    int volume;    // 0..32767
    int pan;       // -32768 (left) .. 32767 (right)
    uint8_t flags; // voice_loop, voice_linked, voice_stereo, voice_restart, voice_finished
    vorl_sample_data* data;
};

// One mixing driver's output state.
struct vorl_mixer {
    void* out;          // where the next block's output samples go
    int* left_acc;      // accumulator of the left (or only) channel
    int* right_acc;     // accumulator of the right channel; null for mono
    int budget;         // voice sides mixed per block
    int stereo;         // 1 for two interleaved output channels
    int rate;           // output rate in Hz
    int block_samples;  // output samples per block
    int bits16;         // 1 for signed 16-bit output, else unsigned 8-bit
};

constexpr int mixer_gain_levels = 32;
constexpr int mixer_default_budget = 16;

// Makes a voice of `length` bytes at `rate` Hz (0: the output rate), converted to
// the output rate by nearest sample; null on failure.
vorl_voice* vorl_mixer_sample_create(vorl_mixer* mixer, int length, const uint8_t* data, int rate);
// A second, stopped voice on the same data, or null.
vorl_voice* vorl_mixer_sample_duplicate(vorl_voice* voice);
// Unlinks the voice, drops its data reference and frees it.
void vorl_mixer_sample_free(vorl_voice* voice);
// Starts the voice from the beginning (at the next mix). Returns 1.
int vorl_mixer_play(vorl_voice* voice);
// Stops the voice at its next zero crossing. Returns 1.
int vorl_mixer_stop(vorl_voice* voice);
// Playback rate in data samples per second. Returns 1.
int vorl_mixer_set_rate(vorl_voice* voice, int rate);
// Volume 0..32767 (clamped). Returns 1.
int vorl_mixer_set_volume(vorl_voice* voice, int volume);
// Pan -32768..32767 (clamped; always full left, the only side, on mono). Returns 1.
int vorl_mixer_set_pan(vorl_voice* voice, int pan);
// Loop flag. Returns 1.
int vorl_mixer_set_loop(vorl_voice* voice, int flag);
// Byte offset of the play position (0 when not playing or about to restart).
int vorl_mixer_position(vorl_voice* voice);
// Copies bytes into the voice's data at a position, wrapping. Returns 1.
int vorl_mixer_write(vorl_voice* voice, int length, const uint8_t* data, int position);
// Mixes one block of block_samples output samples into mixer->out.
void vorl_mixer_mix(vorl_mixer* mixer);

