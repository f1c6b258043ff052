// The shared part of the fuzz targets.
#include "fuzz/fuzz.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/model.h"
#include "resources/tex.h"
#include "robots/lines.h"
#include "shell/hooks.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/world.h"
#include "terrain/terrain.h"
#include "track/flaggers.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/track.h"

namespace fuzz {

// Empty until setup has run. It ends in a slash, so write and its callers append a relative name
// to it directly.
static std::string home_folder;
static bool ready;

// Makes each parent from the top down, then the path itself: "/tmp/a/b" tries "/tmp", "/tmp/a" and
// "/tmp/a/b". Starting at 1 skips the leading slash. The results of mkdir are ignored, so folders
// that already exist do no harm.
static void make_folders(const std::string& path)
{
    for (size_t i = 1; i < path.size(); i++)
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
    mkdir(path.c_str(), 0700);
}

// Only the first call in a process has an effect, so its generated_data settles which data folder
// is used; a later call with the other value changes nothing.
void setup(bool generated_data)
{
    if (ready) return;
    ready = true;
    hooks_connect();  // the program's own answers to the lower parts' calls
    // A writable array, because mkdtemp replaces the X's in place with the name it made.
    char base[] = "/tmp/corvale-fuzz-XXXXXX";
    if (!mkdtemp(base)) fail("cannot make a private folder");
    const std::string root = base;
    // XDG_DATA_HOME + "/Corvale/" is the home folder.
    home_folder = root + "/xdg/Corvale/";
    make_folders(home_folder);
    const std::string data = generated_data ? std::string(CORVALE_DATA_DIR) : root + "/data";
    make_folders(data);
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    setenv("KV_HOME", data.c_str(), 1);
    unsetenv("VORL_LOGFILE");
    unsetenv("VORL_OPTIONS");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Generation 0 is never purged: everything an input loads belongs to a later one.
    tex_generation = 1;
    model_generation = 1;
}

const std::string& home() { return home_folder; }

// Takes a name relative to the home folder, makes the folders it needs, replaces an older file of
// that name and returns the full path.
std::string write(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = home_folder + name;
    const size_t slash = path.rfind('/');
    make_folders(path.substr(0, slash));
    FILE* f = fopen(path.c_str(), "wb");
    // Zero bytes skip fwrite, so an empty input still leaves an empty file. fclose is checked too,
    // since buffered bytes may fail to reach the disk only then.
    if (!f || (size > 0 && fwrite(data, 1, size, f) != size) || fclose(f) != 0) fail("cannot write %s", path.c_str());
    return path;
}

std::string write(const std::string& name, const std::string& text)
{
    return write(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Takes a full path, unlike write. A file that cannot be opened gives the same empty string as an
// empty file.
std::string read(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "";
    std::string bytes;
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) bytes.append(block, n);
    fclose(f);
    return bytes;
}

// The digits come out lowest first, so counter 12 gives "21" and 10 gives "01". Names still never
// repeat for the same folder and suffix until the counter wraps, as reversed numbers stay
// distinct.
std::string fresh_name(const char* folder, const char* suffix)
{
    static unsigned long counter;
    std::string digits;
    for (unsigned long n = counter++;; n /= 10) {
        digits += (char)('0' + n % 10);
        if (n < 10) break;
    }
    return std::string(folder) + "/" + digits + suffix;
}

// Tile 0 gets its defaults only while the terrain has no tile, so repeated calls keep the tiles
// already there. Source fields not set here stay zero.
void fill_flat_terrain(int size_log2, const uint8_t* tilemap, int tilemap_size)
{
    terrain* t = terrain_current;
    if (t->tile_count < 1) {
        terrain_tile_defaults(t, 0, 0);
        t->tile_count = 1;
    }
    terrain_source source{};
    source.size_log2 = size_log2;
    source.cell = 2;
    source.tilemap = tilemap;
    source.tilemap_size = tilemap_size;
    if (!terrain_fill(t, &source)) fail("cannot fill the terrain");
}

// Opens the world and creates the rider on the first call; later calls return that same rider,
// with whatever state earlier inputs left in it.
rider* world_rider()
{
    static rider* r;
    if (r) return r;
    if (!sim_world_open()) fail("cannot start the simulation world");
    r = rider_create(bike_types[0]->name, 0, "1", nullptr, nullptr, nullptr, nullptr);
    return r;
}

rider* setup_rider_on_flat_ground()
{
    setup(true);
    fill_flat_terrain(7);
    return world_rider();
}

void check_finite(const rider* r, const char* when)
{
    const dBodyID bodies[] = {r->frame_body,      r->front_wheel_body, r->rear_wheel_body, r->fork_upper_body,
                              r->fork_lower_body, r->swingarm_body,    r->rider_body};
    for (dBodyID b : bodies) {
        const dReal* v[4] = {dBodyGetPosition(b), dBodyGetQuaternion(b), dBodyGetLinearVel(b), dBodyGetAngularVel(b)};
        // Entry 1 is the quaternion, with four components; the other three are vectors, of which
        // three components count.
        for (int k = 0; k < 4; k++)
            for (int i = 0; i < (k == 1 ? 4 : 3); i++)
                if (!std::isfinite(v[k][i])) fail("a body is not finite %s", when);
    }
}

// The generations move on before the purges, so that what the finished input loaded no longer
// belongs to the current one.
void end_input()
{
    tex_generation++;
    model_generation++;
    tex_memory_bytes = 0;
    tex_purge();
    model_purge();
}

void free_decals(terrain* t)
{
    // Without decal storage there is nothing to release, and the query lists and bins are left
    // untouched.
    if (!t->decals.items) return;
    grow_array_free(&t->decals);
    grow_array_free(&t->decal_query[0]);
    grow_array_free(&t->decal_query[1]);
    for (auto& row : t->decal_bins)
        for (grow_array& bin : row) grow_array_free(&bin);
}

void reset_track_objects()
{
    lines_library_free();
    track_gates_free();
    track_start_post_count = 0;
    // The shapes are reached only through the list's entries, so they must be freed before the
    // list itself.
    for (int i = 0; i < track_statue_list.count; i++)
        free(grow_array_at<track_statue>(&track_statue_list, i)->collision_shape);
    grow_array_free(&track_statue_list);
    grow_array_free(&track_billboard_list);
    grow_array_free(&track_billboard_order);
    grow_array_free(&track_flagger_list);
    grow_array_free(&track_flare_list);
    grow_array_init(&track_billboard_order, sizeof(int), 16);
    grow_array_init(&track_billboard_list, sizeof(track_billboard), 16);
    grow_array_init(&track_statue_list, sizeof(track_statue), 16);
    grow_array_init(&track_flagger_list, sizeof(track_flagger), 16);
    track_file_billboard_start = 0;
    track_file_statue_start = 0;
}

// Takes a printf format and never returns: abort ends the process, which the fuzzer reports as a
// crash on the current input. Callers therefore need no error path after it.
void fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    fprintf(stderr, "==fuzz== rule broken: ");
    vfprintf(stderr, format, args);
    fprintf(stderr, "\n");
    va_end(args);
    abort();
}

}  // namespace fuzz
