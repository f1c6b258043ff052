// The device-mixing live driver over OpenAL Soft. OpenAL cannot rewrite a
// buffer while it plays, so every sample is a source fed from the sample's own
// bytes through a ring of small buffers: a streaming thread unqueues the played
// ones and queues the next bytes, wrapping for a looping sample. The queue holds
// little more than 4096 bytes, less than the lead at which the engine sound
// writes ahead of the play position, so its writes are heard.
//
// Levels follow the game's 0..32767 volume and -32767..32767 pan through the
// hundredths-of-a-decibel table: the volume goes to the source's gain, which
// acts at once; the pan is baked into the stereo buffers as they are queued
// (played as direct channels, so OpenAL adds no panning of its own).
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

struct vorl_dsound_voice;

// The driver record (the driver handle).
struct dsound_driver {
    ALCdevice* device;
    ALCcontext* context;
    bool direct_channels;          // AL_SOFT_direct_channels is there
    std::mutex lock;               // the voice list and every voice's stream
    vorl_dsound_voice* voices;     // all live voices, for the streaming thread
    pthread_t thread;
    bool thread_running;
    std::atomic<bool> stop;
};

// One sample of this driver: a source streaming the kept bytes.
struct vorl_dsound_voice {
    dsound_driver* driver;
    ALuint source;
    ALuint buffers[dsound_buffer_count];
    vorl_sample_data* data;   // the kept bytes, shared with duplicates
    int volume;               // 0..32767
    int pan;                  // -32767..32767
    uint8_t flags;            // 1 = loop (taken at the next play)
    int buffer_rate;          // frequency the queued buffers are made at
    int rate;                 // playback rate
    bool frequency_control;   // made with rate 0: the rate may change
    float side_gain[2];       // left and right, relative to the source gain
    // The stream.
    bool playing;             // started and neither stopped nor played out
    bool play_loop;           // the loop flag this play took
    bool ended;               // one-shot: every byte has been queued
    int feed;                 // next byte to queue
    int rest_position;        // position while not playing
    int queue_start[dsound_buffer_count];  // queued buffers, oldest first
    int queue_length[dsound_buffer_count];
    int queue_head, queue_count;
    ALuint idle[dsound_buffer_count];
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

static int vorl_dsound_apply_level(vorl_dsound_voice* voice)
{
    int volume_value, pan_value;
    vorl_dsound_levels(voice->volume, voice->pan, &volume_value, &pan_value);
    float left = level_amplitude(volume_value - (pan_value > 0 ? pan_value : 0));
    float right = level_amplitude(volume_value - (pan_value < 0 ? -pan_value : 0));
    float gain = left > right ? left : right;
    voice->side_gain[0] = gain > 0 ? left / gain : 1.0f;
    voice->side_gain[1] = gain > 0 ? right / gain : 1.0f;
    alGetError();
    alSourcef(voice->source, AL_GAIN, gain);
    return alGetError() == AL_NO_ERROR;
}

// ---- streaming -----------------------------------------------------------------

static int stream_chunk(const vorl_dsound_voice* voice)
{
    int64_t bytes = (int64_t)voice->rate * dsound_chunk_ms / 1000;
    return bytes < dsound_chunk_min ? dsound_chunk_min : bytes > dsound_chunk_max ? dsound_chunk_max : (int)bytes;
}

// Takes the buffers OpenAL has finished with off the queue.
static void stream_unqueue_played(vorl_dsound_voice* voice)
{
    ALint played = 0;
    alGetSourcei(voice->source, AL_BUFFERS_PROCESSED, &played);
    while (played-- > 0 && voice->queue_count > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(voice->source, 1, &buffer);
        voice->idle[voice->idle_count++] = buffer;
        voice->queue_head = (voice->queue_head + 1) % dsound_buffer_count;
        voice->queue_count--;
    }
}

// Queues the next bytes into every idle buffer.
static void stream_queue(vorl_dsound_voice* voice)
{
    int16_t frames[dsound_chunk_max * 2];
    int length = voice->data->length;
    int chunk = stream_chunk(voice);
    int16_t left_gain = (int16_t)lrintf(voice->side_gain[0] * 256);
    int16_t right_gain = (int16_t)lrintf(voice->side_gain[1] * 256);
    while (voice->idle_count > 0 && !voice->ended) {
        int count = length - voice->feed;
        if (count > chunk) count = chunk;
        const uint8_t* bytes = voice->data->bytes + voice->feed;
        for (int i = 0; i < count; i++) {
            int v = bytes[i] - 128;
            frames[2 * i] = (int16_t)(v * left_gain);
            frames[2 * i + 1] = (int16_t)(v * right_gain);
        }
        ALuint buffer = voice->idle[--voice->idle_count];
        alBufferData(buffer, AL_FORMAT_STEREO16, frames, count * 4, voice->buffer_rate);
        alSourceQueueBuffers(voice->source, 1, &buffer);
        int slot = (voice->queue_head + voice->queue_count) % dsound_buffer_count;
        voice->queue_start[slot] = voice->feed;
        voice->queue_length[slot] = count;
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
    for (int i = 0; i < dsound_buffer_count; i++) voice->idle[i] = voice->buffers[i];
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

// A voice with its own source and buffers around `data` (reference taken over).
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
    alGenBuffers(dsound_buffer_count, voice->buffers);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &voice->source);
        free(voice);
        return nullptr;
    }
    alSourcei(voice->source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(voice->source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    if (driver->direct_channels) alSourcei(voice->source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    voice->side_gain[0] = voice->side_gain[1] = 1.0f;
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
    voice->side_gain[0] = original->side_gain[0];
    voice->side_gain[1] = original->side_gain[1];
    // The copy sounds like the original; its record starts at volume and pan 0.
    ALfloat gain = 1.0f, pitch = 1.0f;
    alGetSourcef(original->source, AL_GAIN, &gain);
    alGetSourcef(original->source, AL_PITCH, &pitch);
    alSourcef(voice->source, AL_GAIN, gain);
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
        alDeleteBuffers(dsound_buffer_count, voice->buffers);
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
    // Bytes not yet queued are heard as written; the few already queued play
    // out as they were.
    vorl_sample_data_write(voice->data, length, data, position);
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
