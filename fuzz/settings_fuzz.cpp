// The settings file with its key bindings, read as start-up reads it and the
// switches derived from it, then written, read back and written again: the
// second write must equal the first, or every start would change the file.
#include <string>

#include "fuzz/fuzz.h"
#include "platform/window.h"
#include "resources/vfs.h"
#include "shell/settings.h"
#include "shell/setup.h"
#include "shell/startup.h"

// The settings written now, as the shut-down writes them.
static std::string written()
{
    const std::string path = fuzz::home() + "written";
    vfs_file* f = vfs_open(path.c_str(), "wb");
    if (!f) fuzz::fail("cannot write the settings");
    const int ok = settings_write_config_to(f);
    vfs_close(f);
    return ok ? fuzz::read(path) : "<not written>";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setup();
    // What start-up sets before it reads the file.
    static const vorl_display_mode modes[] = {{800, 600, 32}, {1024, 768, 32}, {0, 0, 0}};
    build_video_modes_from(modes);
    apply_stability_preset((int)opt_stability.value);
    settings_apply_graphics_preset(&graphics_presets[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write("config", data, size);
    read_config();
    settings_derive_runtime();
    const std::string first = written();
    fuzz::write("config", first);
    read_config();
    const std::string second = written();
    if (first != second)
        fuzz::fail("writing the settings again changes them:\n--- first\n%s\n--- second\n%s", first.c_str(),
                   second.c_str());
    return 0;
}
