// The audio driver interface: picks the driver at open and forwards every
// operation to it.
#include "platform/audio.h"

#include <dlfcn.h>
#include <stdlib.h>

#include "platform/dsound.h"
#include "platform/log.h"
#include "platform/readback.h"
#include "platform/waveout.h"

// The table of the open driver, null when no audio is open, and its handle.
static const vorl_audio_driver* vorl_audio_current;
static void* vorl_audio_handle;

// ALSA's own handler prints every failed device probe ("cannot find card",
// "Unknown PCM") on standard error when the machine has no sound card, and
// OpenAL Soft adds its "(EE)" lines about the same probe; the drivers here say
// in the log what they found, so those lines are dropped. The ALSA library is
// the one the OpenAL and SDL back ends load by the same name; when it is not
// there, there is nothing to quiet. A log level the user set for OpenAL Soft
// is kept.
static void alsa_error_drop(const char*, int, const char*, int, const char*, ...) {}

static void quiet_device_errors()
{
    static bool done = false;
    if (done) return;
    done = true;
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    // Kept open for the run: the library keeps the handler's address.
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return;
    typedef void (*error_handler)(const char*, int, const char*, int, const char*, ...);
    typedef int (*set_handler)(error_handler);
    if (set_handler set = (set_handler)dlsym(alsa, "snd_lib_error_set_handler")) set(alsa_error_drop);
}

void* vorl_audio_open(vorl_window* window)
{
    if (vorl_audio_current) return nullptr;
    quiet_device_errors();
    if (vorl_option_bool("dsnd", 1)) {
        if (void* driver = vorl_dsound_driver.open(window)) {
            vorl_audio_current = &vorl_dsound_driver;
            vorl_audio_handle = driver;
            return driver;
        }
    }
    if (vorl_option_bool("waveout", 1)) {
        if (void* driver = vorl_waveout_driver.open(window)) {
            vorl_audio_current = &vorl_waveout_driver;
            vorl_audio_handle = driver;
            return driver;
        }
    }
    return nullptr;
}

void* vorl_audio_open_readback(vorl_window* window, int rate, int block_samples)
{
    void* driver = vorl_readback_driver.open_readback(window, rate, block_samples);
    if (driver) {
        vorl_audio_current = &vorl_readback_driver;
        vorl_audio_handle = driver;
    }
    return driver;
}

void vorl_audio_close(void* driver)
{
    if (!vorl_audio_current) return;
    vorl_audio_current->close(driver);
    vorl_audio_current = nullptr;
    vorl_audio_handle = nullptr;
}

void vorl_audio_close_current()
{
    if (vorl_audio_current) vorl_audio_close(vorl_audio_handle);
}

int vorl_audio_update(void* driver) { return vorl_audio_current ? vorl_audio_current->update(driver) : 0; }

const uint8_t* vorl_audio_read_block(void* driver)
{
    return vorl_audio_current ? vorl_audio_current->read_block(driver) : nullptr;
}

vorl_sample* vorl_sample_create(void* driver, int length, const uint8_t* data, int rate)
{
    return vorl_audio_current ? vorl_audio_current->sample_create(driver, length, data, rate) : nullptr;
}

vorl_sample* vorl_sample_duplicate(vorl_sample* sample)
{
    return vorl_audio_current && sample ? vorl_audio_current->sample_duplicate(sample) : nullptr;
}

void vorl_sample_free(vorl_sample* sample)
{
    if (vorl_audio_current && sample) vorl_audio_current->sample_free(sample);
}

int vorl_sample_play(vorl_sample* sample)
{
    return vorl_audio_current && sample ? vorl_audio_current->sample_play(sample) : 0;
}

int vorl_sample_stop(vorl_sample* sample)
{
    return vorl_audio_current && sample ? vorl_audio_current->sample_stop(sample) : 0;
}

int vorl_sample_set_rate(vorl_sample* sample, int rate)
{
    return vorl_audio_current && sample ? vorl_audio_current->sample_set_rate(sample, rate) : 0;
}

int vorl_sample_set_volume(vorl_sample* sample, int volume)
{
    return vorl_audio_current && sample ? vorl_audio_current->sample_set_volume(sample, volume) : 0;
}

int vorl_sample_set_pan(vorl_sample* sample, int pan)
{
    return vorl_audio_current && sample ? vorl_audio_current->sample_set_pan(sample, pan) : 0;
}

int vorl_sample_set_loop(vorl_sample* sample, int flag)
{
    return vorl_audio_current && sample ? vorl_audio_current->sample_set_loop(sample, flag) : 0;
}

int vorl_sample_position(vorl_sample* sample)
{
    return vorl_audio_current && sample ? vorl_audio_current->sample_position(sample) : 0;
}

int vorl_sample_write(vorl_sample* sample, int length, const uint8_t* data, int position)
{
    return vorl_audio_current && sample ? vorl_audio_current->sample_write(sample, length, data, position) : 0;
}
