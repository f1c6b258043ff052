// The loaded track's folder, title, hash and object lists, and the paths and
// replacing writes of its files.
#include "track/track.h"

#include <cstdlib>
#include <cstring>

#include "platform/log.h"
#include "resources/rmd160.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "track/objects.h"
#include "track/shape.h"

// Holds the state of the loaded track and builds on its folder name: file paths are formed from
// it, and replacing writes go through those paths. A save calls the begin function, writes, then
// passes its success flag to the end function. The hashing functions feed files into a digest the
// caller owns; the statue shapes are found through the statue list, so that list must be filled
// first.
const char* track_folder;
const char* track_title;
uint8_t track_hash[20];
int track_map_texture;

grow_array track_billboard_order = {nullptr, 0, 0, sizeof(int)};
grow_array track_billboard_list = {nullptr, 0, 0, sizeof(track_billboard)};
grow_array track_statue_list = {nullptr, 0, 0, sizeof(track_statue)};

int track_file_billboard_start;
int track_file_statue_start;

char* track_file_path(const char* file)
{
    if (!track_folder) return nullptr;
    const size_t a = strlen(track_folder), b = strlen(file);
    // Three extra bytes: the '@', the '/' and the terminator. Folder "oak" with "statues" takes 3
    // + 7 + 3 = 13 bytes for "@oak/statues".
    char* path = static_cast<char*>(xmalloc(a + b + 3));
    path[0] = '@';
    memcpy(path + 1, track_folder, a);
    path[a + 1] = '/';
    memcpy(path + a + 2, file, b + 1);
    return path;
}

static void cannot_open(const char* file) { console_printf("Can't open '%s'\n", file); }

int track_file_replace_begin(vfs_replacement* r, const char* file)
{
    char* path = track_file_path(file);
    // With no track folder the path is null, the replacement is never begun, and free accepts the
    // null.
    const int opened = path && vfs_replace_begin(r, path);
    free(path);
    if (!opened) cannot_open(file);
    return opened;
}

int track_file_replace_end(vfs_replacement* r, int ok, const char* file)
{
    if (vfs_replace_end(r, ok)) return 1;
    cannot_open(file);
    return 0;
}

int track_hash_file(rmd160_state* state, const char* path, int64_t bound)
{
    vfs_file* file = vfs_open(path, "rb");
    if (!file) return 1;
    uint8_t block[16384];
    int64_t total = 0;
    int got;
    while ((got = vfs_read(file, block, sizeof block)) > 0) {
        total += got;
        // Checked before the block is hashed; a file of exactly the bound passes. On failure the
        // digest already contains the earlier blocks, so the caller must discard it.
        if (total > bound) {
            vfs_close(file);
            console_printf("The track file '%.900s' holds more than %lld MB; the track is not loaded", path,
                           (long long)(bound >> 20));
            return 0;
        }
        rmd160_update(state, block, (uint32_t)got);
    }
    vfs_close(file);
    return 1;
}

int track_hash_statue_shapes(rmd160_state* state)
{
    const int count = track_statue_list.count;
    if (count <= 0) return 1;
    // Room for the case where every statue has a different shape. The names are borrowed from the
    // instances, so only the array is freed.
    const char** seen = static_cast<const char**>(xmalloc(sizeof(const char*) * (size_t)count));
    int seen_count = 0;
    for (int i = 0; i < count; i++) {
        track_statue* s = grow_array_at<track_statue>(&track_statue_list, i);
        // Only a statue that holds a loaded shape counts; a shape name kept after a failed load
        // adds nothing.
        if (!s->collision_shape) continue;
        const char* name = shape_name(s->collision_shape);
        if (!name) continue;
        bool known = false;
        // Statues with shapes a, b, a feed a, then b. List order decides the digest, so reordering
        // statues can change it.
        for (int k = 0; k < seen_count && !known; k++) known = strcmp(seen[k], name) == 0;
        if (known) continue;
        seen[seen_count++] = name;  // a name whose file does not open is not tried again
        if (!track_hash_file(state, name)) {
            free(seen);
            return 0;
        }
    }
    free(seen);
    return 1;
}
