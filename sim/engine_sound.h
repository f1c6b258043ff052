// Engine sounds: every rider slot has a voice that synthesises its engine in
// real time from the engine speed and load. Each firing starts four players on
// recorded engine cycles of a sound table, blended between the nearest speeds
// and loads and stretched to one firing period; the sum goes through a comb
// filter (the exhaust pipe) into a ring that is streamed, as 8-bit audio, into a
// looping sample just ahead of its play position, with Doppler, volume and pan
// for the listener.
#pragma once

#include <cstdint>

#include "game/race.h"
#include "sim/soundtable.h"

struct rider;
struct vfs_file;
struct vorl_sample;

constexpr int engine_pipe_taps = 16;
constexpr int engine_bias_max = 100;        // entries of bias and of scale
constexpr int engine_ring_size = 32768;     // samples of the ring and bytes of the voice's sample
constexpr int engine_synthesis_rate = 44100;
constexpr int engine_lead_samples = 4410;   // kept ahead of the play position
constexpr int engine_max_samples = 8820;    // synthesised at most per call
constexpr float engine_speed_of_sound = 1140.63f;  // ft/s
constexpr float engine_falloff_distance = 48.0f;   // ft over which the volume halves again
constexpr int engine_min_rate = 100;
constexpr int engine_max_rate = 1000000;

// What an engine sounds like; copied by value into each voice.
struct engine_def {
    soundtable* table;      // the sound table played
    float firings_per_rev;  // 0.5 four-stroke, 1.0 two-stroke
    float lowtorque;        // engine torque that counts as load 0
    float hightorque;       // engine torque that counts as load 1
    float minrpm;           // lowest engine speed the sound uses
    int pipe_delay[engine_pipe_taps];   // 32768 - delay in samples (1 .. 32768)
    float pipe_gain[engine_pipe_taps];  // feedback gain of each tap
    float bias[engine_bias_max];        // added to the engine speed, one per firing in turn
    float scale[engine_bias_max];       // multiplies the biased speed, one per firing in turn
    int bias_count, scale_count;        // entries in use, 1 .. 100
};

// One recorded cycle being played during the current firing.
struct engine_player {
    const float* samples;  // the cell's recording
    int sample_count;      // its length; reads at or past it give silence
    float gain;
    uint32_t position;     // sample index x 1024
    uint32_t step;         // advance per output sample x 1024
};

// One slot's engine sound.
struct engine_voice {
    vorl_sample* sample;  // looping 32768-byte sample streamed into, or null without audio
    engine_def def;
    float ring[engine_ring_size];  // ring index i is byte i of the sample
    float frequency;      // firing frequency in Hz
    float previous_rpm;   // engine speed at the previous synthesis
    int write_index;      // next ring index to synthesise
    int phase;            // progress through the firing period in units of 2^-24
    int firing_count;     // firings since setup
    engine_player players[4];
    float level;          // volume factor of demo playback: 0 while the rider's record is missing, else 1
};

// One voice per rider slot.
extern engine_voice engine_voices[rider_slot_count];

// Sets a voice up for a rider (or none): its sample when audio is open, fresh
// synthesis state, and the definition of the ".braap" file beside the skin
// `name` (else the rider's bike skin), else of the class default file, else
// the built-in one of the bike's class. Only "@" data paths are tried. The
// voice's level is 1 afterwards.
void engine_sound_setup(engine_voice* voice, const rider* r, const char* name);
// Recomputes taps first .. last of a definition's pipe from its length, spread
// and total gain. Values that are not finite, or lengths whose delays do not fit
// the ring, are refused with a console message (returns 0, nothing changed).
int engine_sound_pipe(engine_def* def, float length, float spread, float gain, int first, int last);
// The class default ".braap" file of the rider's bike class, opened for
// reading, or null.
vfs_file* engine_sound_default_braap(const rider* r);
// One frame's work for a slot: synthesises up to the lead over the play
// position and sets the sample's rate, volume and pan for the listener. The
// volume factor (>= 0) comes from the volume settings and is scaled by the
// voice's level; 0 silences the voice.
void engine_sound_render(const rider* r, engine_voice* voice, float volume_factor);

// Where the mix is heard from, filled once at start-up by the program; a null
// entry is an absent service.
struct engine_sound_services {
    // The listener: position in feet and rotation (9 floats row by row, the
    // columns its right, up and back axes) of the last drawn scene's camera,
    // and the velocity it moves with. Absent, it stands still at the origin
    // with the identity rotation.
    void (*listener)(float position[3], float rotation[9], float velocity[3]);
};
extern engine_sound_services engine_sound_hooks;
