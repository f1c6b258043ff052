// The software-mixing live driver over SDL2 audio. A mixing thread of its own
// mixes one block of 1/64 s at a time under the audio lock and queues it at the
// device, keeping `ahead` blocks queued; the device's own buffer is about one
// block, so closing is prompt. Every sample operation from the game takes the
// same lock, so a voice never changes during a mix.
#include "platform/waveout.h"

#include <SDL.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>

#include "platform/log.h"
#include "platform/mixer.h"

// Feeds an SDL audio queue from a software mixer, with all state in one static record shared by
// the game's thread and the mixing thread. Opening reads the options, sizes the block and buffers,
// creates the lock and starts the thread last. The thread then mixes, queues and waits for room
// until closing asks it to end. The table at the end hands the game's sample calls to the mixer,
// each wrapped in a scoped hold of the lock. Closing must wait for the thread before it releases
// anything the thread uses.
constexpr int waveout_default_rate = 22050;
// At 64 blocks a second, 125 ms gives 125 * 64 / 1000 = 7 after integer division, so seven blocks
// are kept queued.
constexpr int waveout_default_mixahead_ms = 125;
constexpr int waveout_max_ahead = 32;
// Slightly shorter than one block (1000 / 64 = 15.6 ms), so a played block is noticed before the
// next one has gone too.
constexpr int waveout_poll_ms = 15;
constexpr int waveout_timeout_ms = 1000;

constexpr int waveout_error = 1;
constexpr int waveout_close_requested = 2;

// The driver record; its address is the driver handle.
struct waveout_record {
    SDL_AudioDeviceID device;  // 0 when closed
    // Counts from the open and also decides when the first fill of the queue is over.
    int written;               // blocks queued at the device so far
    int ahead;                 // blocks kept queued (1..32)
    // Atomic because both threads change it. The close bit works as a handshake: closing sets it,
    // and the mixing thread clears it as its answer.
    std::atomic<int> flags;    // waveout_error, waveout_close_requested
    uint8_t* memory;           // the accumulators, then one block of output
    int block_bytes;
    // Set only once the thread exists, so a close after a failed open neither waits for nor joins
    // a thread that never started.
    int thread_running;
    pthread_t thread;
    vorl_mutex* audio_lock;
    vorl_mixer mixer;
};
static waveout_record waveout;

static void* waveout_thread(void*)
{
    vorl_log("Audio thread begin\n");
    // SDL opens a device paused; nothing is played until this call.
    SDL_PauseAudioDevice(waveout.device, 0);
    // Queued bytes at which the oldest of `ahead` blocks has been played.
    Uint32 played_level = (Uint32)((waveout.ahead - 1) * waveout.block_bytes);
    // A close requested before the thread got this far skips the loop but still reaches the
    // clearing of the bit below, which the closer waits for.
    if (!(waveout.flags & waveout_close_requested)) {
        for (;;) {
            waveout.written++;
            vorl_mutex_lock(waveout.audio_lock);
            vorl_mixer_mix(&waveout.mixer);
            vorl_mutex_unlock(waveout.audio_lock);
            // Done outside the lock, so the game is held up only by the mix itself. SDL copies the
            // bytes, which lets the next mix reuse the same output block.
            if (SDL_QueueAudio(waveout.device, waveout.mixer.out, (Uint32)waveout.block_bytes) != 0) {
                vorl_log("Audio thread: Write error\n");
                waveout.flags |= waveout_error;
            }
            // The first ahead - 1 blocks go out without waiting, to fill the queue. From then on
            // each block waits until one block's worth has drained.
            if (waveout.written >= waveout.ahead) {
                int countdown = waveout_timeout_ms;
                for (;;) {
                    SDL_Delay(waveout_poll_ms);
                    countdown -= waveout_poll_ms;
                    // With 15 ms steps from 1000, the countdown first drops below zero on the 67th
                    // poll, about a second after the wait began.
                    if (countdown < 0) {
                        // The device stopped taking blocks: drop what is queued.
                        SDL_ClearQueuedAudio(waveout.device);
                        vorl_log("Audio thread: Timeout on fragment %d\n", waveout.written);
                        countdown = waveout_timeout_ms;
                    }
                    // With seven blocks of 688 bytes the level is 6 * 688 = 4128 bytes. With one
                    // block it is 0, so the queue must run empty first.
                    if (SDL_GetQueuedAudioSize(waveout.device) <= played_level) break;
                }
            }
            if (waveout.flags & waveout_close_requested) break;
        }
    }
    vorl_log("Audio thread end\n");
    // Tells the closing thread, which spins on this bit, that mixing is over.
    waveout.flags &= ~waveout_close_requested;
    return nullptr;
}

void* vorl_waveout_open(vorl_window*)
{
    vorl_log("Opening waveOut audio...\n");
    if (waveout.device) {
        vorl_log("Audio already open\n");
        return nullptr;
    }
    waveout.written = 0;
    waveout.ahead = 0;
    waveout.flags = 0;
    waveout.memory = nullptr;
    waveout.block_bytes = 0;
    waveout.thread_running = 0;
    waveout.audio_lock = nullptr;
    waveout.mixer = vorl_mixer{};

    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        vorl_log("No audio device\n");
        return nullptr;
    }
    // SDL gives a negative count when it can't list the devices, though the default one may still
    // open. Only an exact 0 is taken as no device.
    int devices = SDL_GetNumAudioDevices(0);
    if (devices == 0) {
        vorl_log("No audio device\n");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    const char* name = devices > 0 ? SDL_GetAudioDeviceName(0, 0) : nullptr;
    vorl_log("Found a %s\n", name ? name : SDL_GetCurrentAudioDriver());
    // Mono only on a device that says it has one channel; SDL converts the rest.
    int channels = 2;
    SDL_AudioSpec caps{};
    if (devices > 0 && SDL_GetAudioDeviceSpec(0, 0, &caps) == 0 && caps.channels == 1) channels = 1;

    vorl_mixer& m = waveout.mixer;
    m.budget = vorl_option_int("sound-channels", mixer_default_budget);
    m.rate = vorl_option_int("sound-rate", waveout_default_rate);
    // Rounds down: 22050 / 64 is 344 samples. A rate below 64 gives 0, which the range check
    // before the device is opened rejects.
    m.block_samples = m.rate / 64;
    m.bits16 = 0;
    m.stereo = channels == 2;
    // Widened to 64 bits so that a huge option value can't overflow when multiplied; the next line
    // clamps the result to 1..32.
    int64_t ahead = (int64_t)vorl_option_int("sound-mixahead", waveout_default_mixahead_ms) * 64 / 1000;
    waveout.ahead = ahead > waveout_max_ahead ? waveout_max_ahead : ahead < 1 ? 1 : (int)ahead;
    vorl_log("Waveout rate: %d\n", m.rate);
    vorl_log("Waveout channels: %d\n", m.budget);
    vorl_log("Waveout mixahead: %d\n", waveout.ahead * 1000 / 64);

    SDL_AudioSpec want{}, have{};
    want.freq = m.rate;
    want.format = AUDIO_U8;
    want.channels = (Uint8)channels;
    want.samples = (Uint16)m.block_samples;
    // Keeps the narrowing to 16 bits above from changing the size. A block out of range leaves the
    // device at 0 and takes the failure path below. Passing 0 for allowed changes makes SDL
    // convert to the requested format, so the block size computed here holds.
    if (m.block_samples >= 1 && m.block_samples <= 0xffff)
        waveout.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!waveout.device) {
        vorl_log("Can't open waveOut\n");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }

    waveout.block_bytes = m.block_samples * channels;
    // For 344 stereo samples and 4-byte ints this is 2752 bytes, followed by 688 bytes of output.
    // The accumulators come first so that they get malloc's alignment.
    size_t acc_bytes = sizeof(int) * (size_t)m.block_samples * (size_t)channels;
    waveout.memory = static_cast<uint8_t*>(malloc(acc_bytes + (size_t)waveout.block_bytes));
    if (!waveout.memory) {
        vorl_log("malloc() failed\n");
        // The device is already open, so the ordinary close can undo a partial open from here on.
        vorl_waveout_close(&waveout);
        return nullptr;
    }
    m.left_acc = reinterpret_cast<int*>(waveout.memory);
    m.right_acc = m.stereo ? m.left_acc + m.block_samples : nullptr;
    m.out = waveout.memory + acc_bytes;
    waveout.audio_lock = vorl_mutex_create();
    if (!waveout.audio_lock) {
        vorl_log("Can't create mutex\n");
        vorl_waveout_close(&waveout);
        return nullptr;
    }
    // Started last, because the thread uses the buffers, the lock and the block counts at once.
    if (pthread_create(&waveout.thread, nullptr, waveout_thread, nullptr) != 0) {
        vorl_log("Can't create thread\n");
        vorl_waveout_close(&waveout);
        return nullptr;
    }
    waveout.thread_running = 1;
    vorl_log("Audio opened!\n");
    return &waveout;
}

void vorl_waveout_close(void*)
{
    if (!waveout.device) {
        vorl_log("Can't close audio, not open\n");
        return;
    }
    vorl_log("Closing audio\n");
    if (waveout.thread_running) {
        // The thread looks at this bit only after a mix and any wait for room, so closing can take
        // as long as that wait.
        waveout.flags |= waveout_close_requested;
        while (waveout.flags & waveout_close_requested) sched_yield();
        pthread_join(waveout.thread, nullptr);
        waveout.thread_running = 0;
    }
    vorl_mutex_destroy(waveout.audio_lock);
    waveout.audio_lock = nullptr;
    SDL_ClearQueuedAudio(waveout.device);
    SDL_CloseAudioDevice(waveout.device);
    free(waveout.memory);
    waveout.memory = nullptr;
    waveout.mixer = vorl_mixer{};
    // Zero marks the driver closed, which lets it be opened again and makes a second close return
    // early.
    waveout.device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void vorl_waveout_lock()
{
    if (waveout.audio_lock) vorl_mutex_lock(waveout.audio_lock);
}

void vorl_waveout_unlock()
{
    if (waveout.audio_lock) vorl_mutex_unlock(waveout.audio_lock);
}

// ---- the table -------------------------------------------------------------------

static void* waveout_refuse_readback(vorl_window*, int, int) { return nullptr; }
// Nothing to do per step: the mixing thread keeps the queue filled.
static int waveout_update(void*) { return 1; }
static const uint8_t* waveout_read_block(void*) { return nullptr; }

// The game's sample handle is the mixer's voice pointer under another type; these two only cast.
static vorl_voice* as_voice(vorl_sample* s) { return reinterpret_cast<vorl_voice*>(s); }
static vorl_sample* as_sample(vorl_voice* v) { return reinterpret_cast<vorl_sample*>(v); }

// Each sample operation is the mixer's, under the audio lock.
struct waveout_hold {
    waveout_hold() { vorl_waveout_lock(); }
    // Runs after the return value has been computed, so the whole mixer call is covered on every
    // return.
    ~waveout_hold() { vorl_waveout_unlock(); }
};

// The handle is ignored: samples always belong to this driver's mixer.
static vorl_sample* waveout_sample_create(void*, int length, const uint8_t* data, int rate)
{
    waveout_hold hold;
    return as_sample(vorl_mixer_sample_create(&waveout.mixer, length, data, rate));
}
static vorl_sample* waveout_sample_duplicate(vorl_sample* s)
{
    waveout_hold hold;
    return as_sample(vorl_mixer_sample_duplicate(as_voice(s)));
}
static void waveout_sample_free(vorl_sample* s)
{
    waveout_hold hold;
    vorl_mixer_sample_free(as_voice(s));
}
static int waveout_play(vorl_sample* s)
{
    waveout_hold hold;
    return vorl_mixer_play(as_voice(s));
}
static int waveout_stop(vorl_sample* s)
{
    waveout_hold hold;
    return vorl_mixer_stop(as_voice(s));
}
static int waveout_set_rate(vorl_sample* s, int v)
{
    waveout_hold hold;
    return vorl_mixer_set_rate(as_voice(s), v);
}
static int waveout_set_volume(vorl_sample* s, int v)
{
    waveout_hold hold;
    return vorl_mixer_set_volume(as_voice(s), v);
}
static int waveout_set_pan(vorl_sample* s, int v)
{
    waveout_hold hold;
    return vorl_mixer_set_pan(as_voice(s), v);
}
static int waveout_set_loop(vorl_sample* s, int v)
{
    waveout_hold hold;
    return vorl_mixer_set_loop(as_voice(s), v);
}
static int waveout_position(vorl_sample* s)
{
    waveout_hold hold;
    return vorl_mixer_position(as_voice(s));
}
static int waveout_write(vorl_sample* s, int length, const uint8_t* data, int position)
{
    waveout_hold hold;
    return vorl_mixer_write(as_voice(s), length, data, position);
}

// Filled by position, so the entries must keep the order of the fields in vorl_audio_driver.
const vorl_audio_driver vorl_waveout_driver = {
    vorl_waveout_open,  waveout_refuse_readback, vorl_waveout_close, waveout_update,
    waveout_read_block, waveout_sample_create,   waveout_sample_duplicate, waveout_sample_free,
    waveout_play,       waveout_stop,            waveout_set_rate,   waveout_set_volume,
    waveout_set_pan,    waveout_set_loop,        waveout_position,   waveout_write,
};
