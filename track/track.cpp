// The loaded track's shared state. The lists start empty with their element
// sizes set, so that the readers can append to them before a loader runs.
#include "track/track.h"

#include <cstring>

#include "track/objects.h"

const char* track_folder;

grow_array track_billboard_order = {nullptr, 0, 0, sizeof(int)};
grow_array track_billboard_list = {nullptr, 0, 0, sizeof(track_billboard)};
grow_array track_statue_list = {nullptr, 0, 0, sizeof(track_statue)};

int track_file_billboard_start;
int track_file_statue_start;

char* track_file_path(const char* file)
{
    if (!track_folder) return nullptr;
    const char* folder = track_folder;
    const size_t a = strlen(folder), b = strlen(file);
    char* path = static_cast<char*>(xmalloc(a + b + 3));
    path[0] = '@';
    memcpy(path + 1, folder, a);
    path[a + 1] = '/';
    memcpy(path + a + 2, file, b + 1);
    return path;
}
