// The track files, read as a track load reads them onto a terrain filled in
// memory. The first byte picks the file the rest of the input becomes. The
// files the editor saves ("billboards", "statues", "timing_gates") go round
// twice: read, save, read, save; the second save must equal the first, or a
// save would change the track it writes.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz.h"
#include "render/model.h"
#include "resources/tex.h"
#include "shell/level.h"
#include "sim/object_grid.h"
#include "track/flaggers.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/track.h"

enum { billboards, statues, timing_gates, lighting, cameras, flaggers, kinds };
static const char* const names[kinds] = {"billboards", "statues", "timing_gates", "lighting", "cameras", "flaggers"};

static void read_kind(int kind, const std::string& path)
{
    switch (kind) {
    case billboards: track_billboards_read(path.c_str()); break;
    case statues: track_statues_read(path.c_str()); break;
    case timing_gates: level_read_timing(path.c_str()); break;
    case lighting: track_lighting_read(path.c_str()); break;
    case cameras: track_cameras_read(path.c_str()); break;
    case flaggers:
        // Gate flaggers name checkpoints: the default track's timing comes first.
        level_read_timing("@ridevazava/timing_gates");
        track_flaggers_read(path.c_str());
        break;
    }
}

// Saves the file of that kind and returns what was written.
static std::string save_kind(int kind)
{
    const int ok = kind == billboards ? track_billboards_save() : kind == statues ? track_statues_save()
                                                                                  : track_gates_save();
    return ok ? fuzz::read(fuzz::home() + "fuzztrack/" + names[kind]) : "<not saved>";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    level_connect();
    fuzz::setup(true);
    track_folder = "fuzztrack";
    grow_array_init(&track_camera_list, sizeof(track_camera), 16);
    for (grow_array& cell : object_grid) grow_array_init(&cell, sizeof(int), 16);
    fuzz::fill_flat_terrain(7);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int kind = data[0] % kinds;
    fuzz::reset_track_objects();
    fuzz::write(std::string("fuzztrack/") + names[kind], data + 1, size - 1);
    char* path = track_file_path(names[kind]);
    read_kind(kind, path);
    if (kind == billboards || kind == statues || kind == timing_gates) {
        const std::string first = save_kind(kind);
        fuzz::reset_track_objects();
        read_kind(kind, path);
        const std::string second = save_kind(kind);
        if (first != second)
            fuzz::fail("saving \"%s\" again changes it:\n--- first save\n%s\n--- second save\n%s", names[kind],
                       first.c_str(), second.c_str());
    }
    object_grid_rebuild();
    free(path);
    fuzz::end_input();
    return 0;
}
