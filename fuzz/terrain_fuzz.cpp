// The terrain files, read as a track load reads them into a terrain filled in
// memory (2^7 tiles, the software path), and the software composition of its
// ground textures afterwards. The first byte picks the file the rest of the
// input becomes. Decals, which the editor saves, go round twice: read, save,
// read, save; the second "decals" must equal the first.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz/fuzz.h"
#include "resources/tex.h"
#include "resources/vfs.h"
#include "terrain/compose_sw.h"
#include "terrain/files.h"
#include "terrain/terrain.h"
#include "track/track.h"

enum { hf, png, shadingx2, shading, shadows, tileinfo, texturelist, tilemap, decals, kinds };
static const char* const names[kinds] = {"terrain.hf", "terrain.png", "shadingx2.ppm", "shading.ppm", "shadows.pgm",
                                         "tileinfo",   "texturelist", "tilemap",       "decals"};
constexpr int size_log2 = 7;
constexpr int tiles = 1 << size_log2;
constexpr int samples = 2 * tiles + 1;
constexpr int block = 64;  // tiles of one block texture
static const char* const folder = "@fuzzterrain";

// One tile type with its defaults and no picture.
static void default_tile_types(terrain* t)
{
    for (int k = 0; k < terrain_max_tile_types; k++) {
        t->tile_pixels[k] = nullptr;
        t->tile_width[k] = t->tile_height[k] = 0;
        t->tile_textures[k] = 0;
    }
    terrain_tile_defaults(t, 0, 0);
    t->tile_count = 1;
}

static void fill(terrain* t, const uint8_t* map, int map_size)
{
    fuzz::fill_flat_terrain(size_log2, map, map_size);
    t->render_path = 1;
    t->texture_size = 64;
}

static void compose(terrain* t)
{
    for (int z = 0; z < tiles; z += block)
        for (int x = 0; x < tiles; x += block) terrain_sw_compose(t, 0, x, z, block);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setup(true);
    track_folder = "fuzzterrain";
    default_tile_types(terrain_current);
    fill(terrain_current, nullptr, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    terrain* t = terrain_current;
    const int kind = data[0] % kinds;
    for (const char* name : names) unlink((fuzz::home() + "fuzzterrain/" + name).c_str());
    fuzz::write(std::string("fuzzterrain/") + names[kind], data + 1, size - 1);
    if (kind == png) fuzz::write("fuzzterrain/terrain.hf", "7 2 0 100\n");

    uint8_t* bytes = nullptr;
    int count = 0;
    terrain_height_field field;
    switch (kind) {
    case hf:
    case png:
        if (terrain_read_height_field(folder, &field)) free(field.heights);
        break;
    case shadingx2:
    case shading:
        if (terrain_read_shading(folder, samples, &bytes)) free(bytes);
        break;
    case shadows:
        if (terrain_read_shadows(folder, samples, &bytes)) free(bytes);
        break;
    case tileinfo:
    case texturelist:
        terrain_read_tile_types(t, folder);
        compose(t);
        break;
    case tilemap:
        if (terrain_read_tilemap(folder, tiles, &bytes, &count)) {
            fill(t, bytes, count);
            free(bytes);
            compose(t);
        }
        break;
    case decals: {
        std::string saved[2];
        for (std::string& text : saved) {
            vfs_file* f = terrain_open_file(folder, "decals", "rb", 0);
            if (!f) fuzz::fail("cannot open the decals");
            terrain_read_decals(t, f);
            vfs_close(f);
            compose(t);
            if (!terrain_save(t, track_folder)) fuzz::fail("cannot save the terrain");
            text = fuzz::read(fuzz::home() + "fuzzterrain/decals");
            fuzz::free_decals(t);
        }
        if (saved[0] != saved[1])
            fuzz::fail("saving \"decals\" again changes it:\n--- first save\n%s\n--- second save\n%s",
                       saved[0].c_str(), saved[1].c_str());
        break;
    }
    }
    // The tile types forget the pictures that go now.
    fuzz::end_input();
    default_tile_types(t);
    return 0;
}
