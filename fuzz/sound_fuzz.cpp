// Engine sounds: the first byte picks whether the rest of the input is a
// "SOUNDTABLE" file (then named by a ".braap" file of our own) or a ".braap"
// file; a voice is set up from it for a created rider and a few frames are
// synthesised at changing engine speeds through the readback driver.
#include <string>

#include "fuzz/fuzz.h"
#include "game/app.h"
#include "platform/audio.h"
#include "render/scene.h"
#include "sim/engine.h"
#include "sim/engine_sound.h"
#include "sim/rider.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setup(true);
    app.audio = vorl_audio_open_readback(nullptr, 44100, 441);
    if (!app.audio) fuzz::fail("cannot open the readback driver");
    scene_camera = scene_camera_record{{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    fuzz::world_rider();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const std::string stem = fuzz::fresh_name("fuzzsounds", "");
    if (data[0] % 2 == 0) {
        fuzz::write(stem + ".table", data + 1, size - 1);
        fuzz::write(stem + ".braap", "soundtable @" + stem + ".table\n");
    } else {
        fuzz::write(stem + ".braap", data + 1, size - 1);
    }
    rider* r = fuzz::world_rider();
    engine_voice& voice = engine_voices[0];
    const std::string skin = "@" + stem + ".png";
    engine_sound_setup(&voice, r, skin.c_str());
    static const float rpms[] = {0, 1500, 9000, 20000};
    for (int frame = 0; frame < 8; frame++) {
        r->engine_speed = rpms[frame % 4] / engine_rpm_per_rad_s;
        vorl_audio_read_block(app.audio);
        engine_sound_render(r, &voice, 1.0f);
    }
    // The voice lets go of its sample before the tables it plays go.
    vorl_sample_free(voice.sample);
    voice.sample = nullptr;
    soundtable_free_all();
    return 0;
}
