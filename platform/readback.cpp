// The readback driver: mixes only when the game asks, on the main thread, so
// its sample operations are the mixer's own, without a lock.
#include "platform/readback.h"

#include <cstdlib>

#include "platform/log.h"
#include "platform/mixer.h"

// The readback mixer; its address is the driver handle. Accumulators and
// output share one allocation: left ints, right ints, then the 8-bit output.
static vorl_mixer readback_mixer;
// Non-null only while the driver is open, so it serves as the open flag too; a failed allocation
// leaves it null and open can be tried again.
static void* readback_memory;

void* vorl_readback_open(vorl_window*, int rate, int block_samples)
{
    vorl_log("Opening readback audio...\n");
    if (readback_memory) {
        vorl_log("Audio already open\n");
        return nullptr;
    }
    // The cap of 2^24 samples holds the allocation below to 160 MiB and keeps sample counts well
    // inside an int.
    if (rate <= 0 || block_samples <= 0 || block_samples > (1 << 24)) {
        vorl_log("Bad readback rate %d or block %d\n", rate, block_samples);
        return nullptr;
    }
    vorl_mixer& m = readback_mixer;
    m = vorl_mixer{};
    m.stereo = 1;
    m.bits16 = 0;
    m.rate = rate;
    m.block_samples = block_samples;
    m.budget = vorl_option_int("sound-channels", mixer_default_budget);
    // Ten bytes per sample: two 4-byte accumulators and two output bytes. A block of 375 takes
    // 3750 bytes: 1500 left, 1500 right, 750 output.
    readback_memory = malloc((size_t)block_samples * 10);
    if (!readback_memory) {
        vorl_log("Malloc failed\n");
        return nullptr;
    }
    // The int arrays come first so that they get malloc's alignment; the output bytes behind them
    // need none.
    m.left_acc = static_cast<int*>(readback_memory);
    m.right_acc = m.left_acc + block_samples;
    m.out = m.right_acc + block_samples;
    vorl_log("Audio opened!\n");
    return &readback_mixer;
}

const uint8_t* vorl_readback_read_block(void*)
{
    if (!readback_memory) return nullptr;
    vorl_mixer_mix(&readback_mixer);
    // The block stays in the driver's own buffer: the caller must not free it, and close makes the
    // pointer invalid.
    return static_cast<const uint8_t*>(readback_mixer.out);
}

// The handle is ignored because there is just one mixer. Closing twice is harmless, since free
// accepts null.
void vorl_readback_close(void*)
{
    free(readback_memory);
    readback_memory = nullptr;
    readback_mixer = vorl_mixer{};
}

static void* readback_refuse_open(vorl_window*) { return nullptr; }
// Nothing to do between blocks, as mixing happens in the read call.
static int readback_update(void*) { return 1; }

static vorl_voice* as_voice(vorl_sample* s) { return reinterpret_cast<vorl_voice*>(s); }
static vorl_sample* as_sample(vorl_voice* v) { return reinterpret_cast<vorl_sample*>(v); }

// Binds the voice to the one static mixer, whose rate is set by open and is zero again after
// close.
static vorl_sample* readback_sample_create(void*, int length, const uint8_t* data, int rate)
{
    return as_sample(vorl_mixer_sample_create(&readback_mixer, length, data, rate));
}
static vorl_sample* readback_sample_duplicate(vorl_sample* s) { return as_sample(vorl_mixer_sample_duplicate(as_voice(s))); }
static void readback_sample_free(vorl_sample* s) { vorl_mixer_sample_free(as_voice(s)); }
static int readback_play(vorl_sample* s) { return vorl_mixer_play(as_voice(s)); }
static int readback_stop(vorl_sample* s) { return vorl_mixer_stop(as_voice(s)); }
static int readback_set_rate(vorl_sample* s, int v) { return vorl_mixer_set_rate(as_voice(s), v); }
static int readback_set_volume(vorl_sample* s, int v) { return vorl_mixer_set_volume(as_voice(s), v); }
static int readback_set_pan(vorl_sample* s, int v) { return vorl_mixer_set_pan(as_voice(s), v); }
static int readback_set_loop(vorl_sample* s, int v) { return vorl_mixer_set_loop(as_voice(s), v); }
static int readback_position(vorl_sample* s) { return vorl_mixer_position(as_voice(s)); }
static int readback_write(vorl_sample* s, int length, const uint8_t* data, int position)
{
    return vorl_mixer_write(as_voice(s), length, data, position);
}

// Filled by position, so the order must match the struct's fields; the four setters share one
// signature, and swapping two would still compile.
const vorl_audio_driver vorl_readback_driver = {
    readback_refuse_open,   vorl_readback_open, vorl_readback_close, readback_update,
    vorl_readback_read_block, readback_sample_create, readback_sample_duplicate, readback_sample_free,
    readback_play,          readback_stop,      readback_set_rate,   readback_set_volume,
    readback_set_pan,       readback_set_loop,  readback_position,   readback_write,
};
