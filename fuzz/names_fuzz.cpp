// Names from outside through the real loaders, with the file layer watching:
// nothing may open outside the home and data folders, whatever a track file,
// a picture, a sound definition or a rider's skins name. The first byte picks
// what the rest of the input becomes: one of the track files that name
// pictures, models and shapes (read onto a terrain in memory), a LINK picture,
// an engine sound's definition file or its sound table, or the four skin names
// of a rider ("|"-separated, as rider info from a server or a demo gives them).
#include <cstring>
#include <string>

#include "fuzz/fuzz.h"
#include "render/model.h"
#include "resources/tex.h"
#include "resources/vfs.h"
#include "shell/level.h"
#include "sim/engine_sound.h"
#include "sim/object_grid.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/soundtable.h"
#include "terrain/files.h"
#include "terrain/terrain.h"
#include "terrain/tileinfo.h"
#include "track/flaggers.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/track.h"

enum { billboards, statues, lighting, flaggers, tileinfo, decals, picture, definition, table, skins, kinds };
static const char* const names[kinds] = {"billboards", "statues", "lighting", "flaggers", "tileinfo",
                                         "decals",     "link",    "x.braap",  "x.table",  "skins"};

static engine_voice voice;  // large: kept out of the stack

// Every real path the layer opens lies in a search folder.
static void watch(const char* path, const char*)
{
    for (int i = 0; const char* folder = vfs_search_folder(i); i++)
        if (strncmp(path, folder, strlen(folder)) == 0) return;
    fuzz::fail("a name opened \"%s\", outside the home and data folders", path);
}

static void read_kind(int kind, const uint8_t* data, size_t size)
{
    rider r{};
    switch (kind) {
    case billboards: track_billboards_read("@fuzznames/billboards"); break;
    case statues: track_statues_read("@fuzznames/statues"); break;
    case lighting: track_lighting_read("@fuzznames/lighting"); break;
    case flaggers: track_flaggers_read("@fuzznames/flaggers"); break;
    case tileinfo: terrain_read_tile_types(terrain_current, "@fuzznames"); break;
    case decals: {
        vfs_file* f = vfs_open("@fuzznames/decals", "rb");
        if (!f) fuzz::fail("cannot open the decals");
        terrain_read_decals(terrain_current, f);
        vfs_close(f);
        fuzz::free_decals(terrain_current);
        break;
    }
    case definition:
    case table:
        // The definition beside the skin; a table is named by a definition.
        if (kind == table) fuzz::write("fuzznames/x.braap", "soundtable @fuzznames/x.table\n");
        r.bike.bike_class = "450f";
        engine_sound_setup(&voice, &r, "@fuzznames/x.png");
        soundtable_free_all();
        break;
    case skins: {
        std::string given[4];
        int n = 0;
        for (size_t i = 0; i < size && n < 4; i++) {
            if (data[i] == '|') n++;
            else if (data[i] != 0) given[n] += (char)data[i];
        }
        rider* made = rider_create(bike_types[0]->name, 1, "7", given[0].c_str(), given[1].c_str(),
                                   given[2].c_str(), given[3].c_str());
        rider_free(made);
        break;
    }
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    level_connect();
    fuzz::setup(true);
    track_folder = "fuzznames";
    grow_array_init(&track_camera_list, sizeof(track_camera), 16);
    for (grow_array& cell : object_grid) grow_array_init(&cell, sizeof(int), 16);
    fuzz::fill_flat_terrain(7);
    terrain_current->render_path = terrain_path_software;
    fuzz::world_rider();
    vfs_open_watch = watch;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int kind = data[0] % kinds;
    fuzz::reset_track_objects();
    // A LINK picture is cached by its name: each input gets a fresh one.
    if (kind == picture) {
        const std::string name = fuzz::fresh_name("fuzznames/link", "");
        fuzz::write(name, data + 1, size - 1);
        tex_load(("@" + name).c_str());
    } else {
        fuzz::write(std::string("fuzznames/") + names[kind], data + 1, size - 1);
        read_kind(kind, data + 1, size - 1);
    }
    fuzz::end_input();
    return 0;
}
