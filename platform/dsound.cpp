// The device-mixing live driver over OpenAL Soft. Every sample is a source fed
// from the sample's own bytes through a ring of small buffers: a streaming
// thread unqueues the played ones and queues the next bytes, wrapping for a
// looping sample, so the play position is exact.
//
// The queued buffers stay mapped (OpenAL Soft's map-buffer extension, persistent
// mapping), so what is already queued can still be rewritten: a write into the
// sample re-renders the queued buffers it overlaps, and everything not yet
// played is heard as written however far the queue reaches ahead.
//
// Levels follow the game's 0..32767 volume and -32767..32767 pan through the
// hundredths-of-a-decibel table. Both sides' levels are rendered into the stereo
// buffers (played as direct channels at source gain 1, so OpenAL adds nothing of
// its own), and a volume or pan change re-renders every queued buffer: the two
// sides change together, from the next mixed frame on.
#include "platform/dsound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/mixer.h"

constexpr int dsound_base_rate = 22050;
constexpr int dsound_buffer_count = 8;
// Sample bytes per queued buffer: about 8 ms of sound, at most 512 bytes.
constexpr int dsound_chunk_ms = 8;
constexpr int dsound_chunk_min = 32;
constexpr int dsound_chunk_max = 512;
constexpr int dsound_feed_interval_ms = 4;

// The map-buffer extension: its entry points are looked up at open, its flags
// are part of its interface.
using al_bitfield = unsigned int;
constexpr al_bitfield al_map_write_bit = 0x2;
constexpr al_bitfield al_map_persistent_bit = 0x4;
using al_buffer_storage_fn = void(AL_APIENTRY*)(ALuint, ALenum, const ALvoid*, ALsizei, ALsizei, al_bitfield);
using al_map_buffer_fn = void*(AL_APIENTRY*)(ALuint, ALsizei, ALsizei, al_bitfield);
using al_unmap_buffer_fn = void(AL_APIENTRY*)(ALuint);
using al_flush_mapped_fn = void(AL_APIENTRY*)(ALuint, ALsizei, ALsizei);

struct vorl_dsound_voice;

// The driver record (the driver handle).
struct dsound_driver {
    ALCdevice* device;
    ALCcontext* context;
    bool direct_channels;          // AL_SOFT_direct_channels is there
    al_buffer_storage_fn buffer_storage;
    al_map_buffer_fn map_buffer;
    al_unmap_buffer_fn unmap_buffer;
    al_flush_mapped_fn flush_mapped;
    std::mutex lock;               // the voice list and every voice's stream
    vorl_dsound_voice* voices;     // all live voices, for the streaming thread
    pthread_t thread;
    bool thread_running;
    std::atomic<bool> stop;
};

// One of a voice's stream buffers, mapped for as long as it has storage.
struct stream_buffer {
    ALuint name;
    int16_t* frames;  // the mapped stereo frames, null before the first storage
    int stored;       // frames its storage holds
};

// One sample of this driver: a source streaming the kept bytes.
struct vorl_dsound_voice {
    dsound_driver* driver;
    ALuint source;
    stream_buffer buffers[dsound_buffer_count];
    vorl_sample_data* data;   // the kept bytes, shared with duplicates
    int volume;               // 0..32767
    int pan;                  // -32767..32767
    uint8_t flags;            // 1 = loop (taken at the next play)
    int buffer_rate;          // frequency the queued buffers are made at
    int rate;                 // playback rate
    bool frequency_control;   // made with rate 0: the rate may change
    int16_t level[2][256];    // a sample byte as the left and right output value
    // The stream.
    bool playing;             // started and neither stopped nor played out
    bool play_loop;           // the loop flag this play took
    bool ended;               // one-shot: every byte has been queued
    int feed;                 // next byte to queue
    int rest_position;        // position while not playing
    int queue_buffer[dsound_buffer_count];  // queued buffers (indexes), oldest first
    int queue_start[dsound_buffer_count];
    int queue_length[dsound_buffer_count];
    int queue_head, queue_count;
    int idle[dsound_buffer_count];  // indexes of the buffers not queued
    int idle_count;
    vorl_dsound_voice* next;
    vorl_dsound_voice* prev;
};

// ---- levels --------------------------------------------------------------------

static int16_t level_table[1025];

int vorl_dsound_level(int volume)
{
    if (level_table[0] == 0) {
        level_table[0] = -10000;
        for (int i = 1; i < 1024; i++)
            level_table[i] = (int16_t)(2000.0 * log10(i * (1.0 / 1024) * 100000.0) - 10000.0);
        level_table[1024] = 0;
    }
    if (volume < 0) return -10000;
    if (volume > 32767) return 0;
    int i = volume >> 5, f = volume & 31;
    return level_table[i] + ((level_table[i + 1] - level_table[i]) * f >> 5);
}

void vorl_dsound_levels(int volume, int pan, int* volume_value, int* pan_value)
{
    int a;
    if (pan >= 0) {
        *pan_value = -vorl_dsound_level(32767 - pan);
        a = pan;
    } else {
        *pan_value = vorl_dsound_level(32767 + pan);
        a = -pan;
    }
    // A centred sound plays at half amplitude, a fully panned one at full
    // volume on its side.
    *volume_value = vorl_dsound_level((int)(((int64_t)(a / 2) + 16384) * volume / 32768));
}

static float level_amplitude(int hundredths_db)
{
    return hundredths_db <= -10000 ? 0.0f : (float)pow(10.0, hundredths_db / 2000.0);
}

// Fills one side's table: each sample byte as a 16-bit output value.
static void level_fill(int16_t* table, float amplitude)
{
    for (int b = 0; b < 256; b++) table[b] = (int16_t)lrintf((float)(b - 128) * 256.0f * amplitude);
}

// ---- streaming -----------------------------------------------------------------

static int stream_chunk(const vorl_dsound_voice* voice)
{
    int64_t bytes = (int64_t)voice->rate * dsound_chunk_ms / 1000;
    return bytes < dsound_chunk_min ? dsound_chunk_min : bytes > dsound_chunk_max ? dsound_chunk_max : (int)bytes;
}

// Renders a queue slot's bytes at the voice's levels into its buffer.
static void stream_render(vorl_dsound_voice* voice, int slot)
{
    stream_buffer& b = voice->buffers[voice->queue_buffer[slot]];
    const uint8_t* bytes = voice->data->bytes + voice->queue_start[slot];
    int count = voice->queue_length[slot];
    const int16_t* left = voice->level[0];
    const int16_t* right = voice->level[1];
    for (int i = 0; i < count; i++) {
        b.frames[2 * i] = left[bytes[i]];
        b.frames[2 * i + 1] = right[bytes[i]];
    }
    voice->driver->flush_mapped(b.name, 0, count * 4);
}

// Re-renders the queued buffers holding any byte of [start, start + count)
// (wrapping at the data's end); every queued buffer when count is the length.
static void stream_rerender(vorl_dsound_voice* voice, int start, int count)
{
    int length = voice->data->length;
    for (int i = 0; i < voice->queue_count; i++) {
        int slot = (voice->queue_head + i) % dsound_buffer_count;
        int from = voice->queue_start[slot], to = from + voice->queue_length[slot];
        // The written range as up to two pieces inside the data.
        int end = start + count;
        bool hit = (from < (end < length ? end : length) && start < to) || (end > length && from < end - length);
        if (hit) stream_render(voice, slot);
    }
}

// Takes the buffers OpenAL has finished with off the queue.
static void stream_unqueue_played(vorl_dsound_voice* voice)
{
    ALint played = 0;
    alGetSourcei(voice->source, AL_BUFFERS_PROCESSED, &played);
    while (played-- > 0 && voice->queue_count > 0) {
        ALuint name = 0;
        alSourceUnqueueBuffers(voice->source, 1, &name);
        voice->idle[voice->idle_count++] = voice->queue_buffer[voice->queue_head];
        voice->queue_head = (voice->queue_head + 1) % dsound_buffer_count;
        voice->queue_count--;
    }
}

// Gives a buffer mapped storage for `frames` stereo frames; false on failure.
static bool stream_storage(vorl_dsound_voice* voice, stream_buffer& b, int frames)
{
    if (b.frames && b.stored == frames) return true;
    dsound_driver* d = voice->driver;
    if (b.frames) d->unmap_buffer(b.name);
    b.frames = nullptr;
    constexpr al_bitfield access = al_map_write_bit | al_map_persistent_bit;
    d->buffer_storage(b.name, AL_FORMAT_STEREO16, nullptr, frames * 4, voice->buffer_rate, access);
    b.frames = static_cast<int16_t*>(d->map_buffer(b.name, 0, frames * 4, access));
    b.stored = b.frames ? frames : 0;
    return b.frames != nullptr;
}

// Queues the next bytes into every idle buffer.
static void stream_queue(vorl_dsound_voice* voice)
{
    int length = voice->data->length;
    int chunk = stream_chunk(voice);
    while (voice->idle_count > 0 && !voice->ended) {
        int count = length - voice->feed;
        if (count > chunk) count = chunk;
        int index = voice->idle[voice->idle_count - 1];
        stream_buffer& b = voice->buffers[index];
        if (!stream_storage(voice, b, count)) break;
        voice->idle_count--;
        int slot = (voice->queue_head + voice->queue_count) % dsound_buffer_count;
        voice->queue_buffer[slot] = index;
        voice->queue_start[slot] = voice->feed;
        voice->queue_length[slot] = count;
        stream_render(voice, slot);
        alSourceQueueBuffers(voice->source, 1, &b.name);
        voice->queue_count++;
        voice->feed += count;
        if (voice->feed >= length) {
            if (voice->play_loop) voice->feed = 0;
            else voice->ended = true;
        }
    }
}

// Keeps a playing voice's queue full; restarts a source that ran dry and
// notices a one-shot sample that has played out. Under the driver lock.
static void stream_refill(vorl_dsound_voice* voice)
{
    if (!voice->playing) return;
    stream_unqueue_played(voice);
    stream_queue(voice);
    ALint state = AL_STOPPED;
    alGetSourcei(voice->source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) {
        if (voice->queue_count > 0) {
            alSourcePlay(voice->source);
        } else {
            voice->playing = false;
            voice->rest_position = 0;
        }
    }
}

// Unqueues everything (the source must be stopped).
static void stream_reset(vorl_dsound_voice* voice)
{
    alSourceStop(voice->source);
    alSourcei(voice->source, AL_BUFFER, 0);
    voice->idle_count = dsound_buffer_count;
    for (int i = 0; i < dsound_buffer_count; i++) voice->idle[i] = i;
    voice->queue_head = voice->queue_count = 0;
    voice->playing = false;
    voice->ended = false;
}

static int stream_position(vorl_dsound_voice* voice)
{
    if (!voice->playing) return voice->rest_position;
    stream_unqueue_played(voice);
    ALint offset = 0;
    alGetSourcei(voice->source, AL_SAMPLE_OFFSET, &offset);
    for (int i = 0; i < voice->queue_count; i++) {
        int slot = (voice->queue_head + i) % dsound_buffer_count;
        if (offset < voice->queue_length[slot]) return voice->queue_start[slot] + offset;
        offset -= voice->queue_length[slot];
    }
    return voice->data->length ? voice->feed % voice->data->length : 0;
}

static void* stream_thread(void* arg)
{
    auto* driver = static_cast<dsound_driver*>(arg);
    timespec interval{0, dsound_feed_interval_ms * 1000000L};
    while (!driver->stop) {
        {
            std::lock_guard<std::mutex> hold(driver->lock);
            for (vorl_dsound_voice* v = driver->voices; v; v = v->next) stream_refill(v);
        }
        nanosleep(&interval, nullptr);
    }
    return nullptr;
}

// Sets the level tables from the voice's volume and pan; when they changed,
// the queued buffers are rendered again so both sides change together.
static int vorl_dsound_apply_level(vorl_dsound_voice* voice)
{
    int volume_value, pan_value;
    vorl_dsound_levels(voice->volume, voice->pan, &volume_value, &pan_value);
    int16_t level[2][256];
    level_fill(level[0], level_amplitude(volume_value - (pan_value > 0 ? pan_value : 0)));
    level_fill(level[1], level_amplitude(volume_value - (pan_value < 0 ? -pan_value : 0)));
    if (memcmp(level, voice->level, sizeof level) != 0) {
        memcpy(voice->level, level, sizeof level);
        stream_rerender(voice, 0, voice->data->length);
    }
    return 1;
}

// ---- the driver ------------------------------------------------------------------

static void dsound_release(dsound_driver* driver)
{
    if (driver->thread_running) {
        driver->stop = true;
        pthread_join(driver->thread, nullptr);
    }
    if (driver->context) {
        if (alcGetCurrentContext() == driver->context) alcMakeContextCurrent(nullptr);
        alcDestroyContext(driver->context);
    }
    if (driver->device) alcCloseDevice(driver->device);
    delete driver;
}

void* vorl_dsound_open(vorl_window*)
{
    auto* driver = new (std::nothrow) dsound_driver();
    if (!driver) return nullptr;
    driver->device = alcOpenDevice(nullptr);
    if (driver->device) driver->context = alcCreateContext(driver->device, nullptr);
    if (!driver->context || !alcMakeContextCurrent(driver->context)) {
        dsound_release(driver);
        return nullptr;
    }
    // Queued buffers must stay writable; without that the SDL driver serves.
    if (alIsExtensionPresent("AL_SOFT_map_buffer") || alIsExtensionPresent("AL_SOFTX_map_buffer")) {
        driver->buffer_storage = reinterpret_cast<al_buffer_storage_fn>(alGetProcAddress("alBufferStorageSOFT"));
        driver->map_buffer = reinterpret_cast<al_map_buffer_fn>(alGetProcAddress("alMapBufferSOFT"));
        driver->unmap_buffer = reinterpret_cast<al_unmap_buffer_fn>(alGetProcAddress("alUnmapBufferSOFT"));
        driver->flush_mapped = reinterpret_cast<al_flush_mapped_fn>(alGetProcAddress("alFlushMappedBufferSOFT"));
    }
    if (!driver->buffer_storage || !driver->map_buffer || !driver->unmap_buffer || !driver->flush_mapped) {
        dsound_release(driver);
        return nullptr;
    }
    // Levels come from the game's volume and pan alone.
    alDistanceModel(AL_NONE);
    driver->direct_channels = alIsExtensionPresent("AL_SOFT_direct_channels");
    if (pthread_create(&driver->thread, nullptr, stream_thread, driver) != 0) {
        dsound_release(driver);
        return nullptr;
    }
    driver->thread_running = true;
    return driver;
}

void vorl_dsound_close(void* handle)
{
    if (handle) dsound_release(static_cast<dsound_driver*>(handle));
}

static vorl_dsound_voice* as_voice(vorl_sample* s) { return reinterpret_cast<vorl_dsound_voice*>(s); }
static vorl_sample* as_sample(vorl_dsound_voice* v) { return reinterpret_cast<vorl_sample*>(v); }

// A voice with its own source and buffers around `data` (reference taken over),
// at full level in the centre.
static vorl_dsound_voice* voice_make(dsound_driver* driver, vorl_sample_data* data)
{
    auto* voice = static_cast<vorl_dsound_voice*>(calloc(1, sizeof(vorl_dsound_voice)));
    if (!voice) return nullptr;
    voice->driver = driver;
    voice->data = data;
    std::lock_guard<std::mutex> hold(driver->lock);
    alGetError();
    alGenSources(1, &voice->source);
    if (alGetError() != AL_NO_ERROR) {
        free(voice);
        return nullptr;
    }
    ALuint names[dsound_buffer_count];
    alGenBuffers(dsound_buffer_count, names);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &voice->source);
        free(voice);
        return nullptr;
    }
    for (int i = 0; i < dsound_buffer_count; i++) voice->buffers[i].name = names[i];
    alSourcei(voice->source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(voice->source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    if (driver->direct_channels) alSourcei(voice->source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    level_fill(voice->level[0], 1.0f);
    level_fill(voice->level[1], 1.0f);
    stream_reset(voice);
    voice->next = driver->voices;
    if (driver->voices) driver->voices->prev = voice;
    driver->voices = voice;
    return voice;
}

static vorl_sample* vorl_dsound_sample_create(void* handle, int length, const uint8_t* data, int rate)
{
    auto* driver = static_cast<dsound_driver*>(handle);
    if (!driver || length <= 0 || !data || rate < 0) return nullptr;
    vorl_sample_data* bytes = vorl_sample_data_alloc(length);
    if (!bytes) return nullptr;
    memcpy(bytes->bytes, data, (size_t)length);
    vorl_dsound_voice* voice = voice_make(driver, bytes);
    if (!voice) {
        vorl_sample_data_release(bytes);
        return nullptr;
    }
    voice->volume = 32767;
    voice->pan = 0;
    voice->buffer_rate = rate ? rate : dsound_base_rate;
    voice->rate = voice->buffer_rate;
    voice->frequency_control = rate == 0;
    // The new source plays at full level in the centre until the first
    // set_volume or set_pan.
    return as_sample(voice);
}

static vorl_sample* vorl_dsound_sample_duplicate(vorl_sample* sample)
{
    vorl_dsound_voice* original = as_voice(sample);
    original->data->refcount++;
    vorl_dsound_voice* voice = voice_make(original->driver, original->data);
    if (!voice) {
        vorl_sample_data_release(original->data);
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(original->driver->lock);
    voice->flags = original->flags;
    voice->buffer_rate = original->buffer_rate;
    voice->rate = original->rate;
    voice->frequency_control = original->frequency_control;
    // The copy sounds like the original; its record starts at volume and pan 0.
    memcpy(voice->level, original->level, sizeof voice->level);
    ALfloat pitch = 1.0f;
    alGetSourcef(original->source, AL_PITCH, &pitch);
    alSourcef(voice->source, AL_PITCH, pitch);
    return as_sample(voice);
}

static void vorl_dsound_sample_free(vorl_sample* sample)
{
    vorl_dsound_voice* voice = as_voice(sample);
    dsound_driver* driver = voice->driver;
    {
        std::lock_guard<std::mutex> hold(driver->lock);
        if (voice->prev) voice->prev->next = voice->next;
        else driver->voices = voice->next;
        if (voice->next) voice->next->prev = voice->prev;
        stream_reset(voice);
        alDeleteSources(1, &voice->source);
        for (stream_buffer& b : voice->buffers) {
            if (b.frames) driver->unmap_buffer(b.name);
            alDeleteBuffers(1, &b.name);
        }
    }
    vorl_sample_data_release(voice->data);
    free(voice);
}

static int vorl_dsound_sample_play(vorl_sample* sample)
{
    vorl_dsound_voice* voice = as_voice(sample);
    std::lock_guard<std::mutex> hold(voice->driver->lock);
    stream_reset(voice);
    voice->feed = 0;
    voice->rest_position = 0;
    voice->play_loop = voice->flags & 1;
    voice->playing = true;
    alGetError();
    stream_queue(voice);
    alSourcePlay(voice->source);
    if (alGetError() != AL_NO_ERROR) {
        stream_reset(voice);
        return 0;
    }
    return 1;
}

static int vorl_dsound_sample_stop(vorl_sample* sample)
{
    vorl_dsound_voice* voice = as_voice(sample);
    std::lock_guard<std::mutex> hold(voice->driver->lock);
    int position = stream_position(voice);
    stream_reset(voice);
    voice->rest_position = position;
    return 1;
}

static int vorl_dsound_sample_set_rate(vorl_sample* sample, int rate)
{
    vorl_dsound_voice* voice = as_voice(sample);
    // Only a sample made at the base rate has a frequency control; 0 restores
    // the original rate.
    if (!voice->frequency_control || rate < 0) return 0;
    std::lock_guard<std::mutex> hold(voice->driver->lock);
    voice->rate = rate ? rate : voice->buffer_rate;
    alGetError();
    alSourcef(voice->source, AL_PITCH, (float)voice->rate / (float)voice->buffer_rate);
    return alGetError() == AL_NO_ERROR;
}

static int vorl_dsound_sample_set_volume(vorl_sample* sample, int volume)
{
    vorl_dsound_voice* voice = as_voice(sample);
    std::lock_guard<std::mutex> hold(voice->driver->lock);
    voice->volume = volume;
    return vorl_dsound_apply_level(voice);
}

static int vorl_dsound_sample_set_pan(vorl_sample* sample, int pan)
{
    vorl_dsound_voice* voice = as_voice(sample);
    std::lock_guard<std::mutex> hold(voice->driver->lock);
    voice->pan = pan < -32767 ? -32767 : pan > 32767 ? 32767 : pan;
    return vorl_dsound_apply_level(voice);
}

static int vorl_dsound_sample_set_loop(vorl_sample* sample, int flag)
{
    vorl_dsound_voice* voice = as_voice(sample);
    std::lock_guard<std::mutex> hold(voice->driver->lock);
    voice->flags = flag ? 1 : 0;
    return 1;
}

static int vorl_dsound_sample_position(vorl_sample* sample)
{
    vorl_dsound_voice* voice = as_voice(sample);
    std::lock_guard<std::mutex> hold(voice->driver->lock);
    return stream_position(voice);
}

static int vorl_dsound_sample_write(vorl_sample* sample, int length, const uint8_t* data, int position)
{
    vorl_dsound_voice* voice = as_voice(sample);
    std::lock_guard<std::mutex> hold(voice->driver->lock);
    // Bytes not yet queued are heard as written; queued buffers holding any of
    // the written bytes are rendered again (what already played stays played).
    int start = vorl_sample_data_write(voice->data, length, data, position);
    if (start >= 0) stream_rerender(voice, start, length < voice->data->length ? length : voice->data->length);
    return 1;
}

static void* dsound_refuse_readback(vorl_window*, int, int) { return nullptr; }
static int dsound_update(void*) { return 1; }
static const uint8_t* dsound_read_block(void*) { return nullptr; }

const vorl_audio_driver vorl_dsound_driver = {
    vorl_dsound_open,
    dsound_refuse_readback,
    vorl_dsound_close,
    dsound_update,
    dsound_read_block,
    vorl_dsound_sample_create,
    vorl_dsound_sample_duplicate,
    vorl_dsound_sample_free,
    vorl_dsound_sample_play,
    vorl_dsound_sample_stop,
    vorl_dsound_sample_set_rate,
    vorl_dsound_sample_set_volume,
    vorl_dsound_sample_set_pan,
    vorl_dsound_sample_set_loop,
    vorl_dsound_sample_position,
    vorl_dsound_sample_write,
};
