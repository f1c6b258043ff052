// The track "desc": the input is the file, read by the start-up's track scan
// for the track's display name. The name must stop at its line's end and at a
// display name's length, however long the line.
#include <cstring>

#include "fuzz/fuzz.h"
#include "shell/settings.h"
#include "shell/startup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write("fuzzdesc/desc", data, size);
    const char* files[] = {"fuzzdesc/terrain.hf", nullptr};
    if (startup_scan_tracks(files) != 1 || opt_track.count != 1) fuzz::fail("the track is not listed");
    const char* title = opt_track.names[0];
    const size_t n = strlen(title);
    if (n > 255) fuzz::fail("a display name of %zu characters", n);
    if (strpbrk(title, "\r\n")) fuzz::fail("the display name runs past its line");
    if (memcmp(title, data, n) != 0) fuzz::fail("the display name is not the start of the file");
    return 0;
}
