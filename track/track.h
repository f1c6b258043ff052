// The loaded track's shared state: its folder and the object lists that the
// track's readers fill. Loading and unloading a whole track (terrain, hash,
// map, object grid, cameras) come with the track loader.
#pragma once

#include "resources/util.h"

// Folder name of the loaded track; null when no track is loaded. Set by the
// session start before the track is loaded.
extern const char* track_folder;

// Two ints per billboard: scratch space of the scene's depth sort.
extern grow_array track_billboard_order;
// track_billboard records: the particles' 2000, the flaggers', then the file's.
extern grow_array track_billboard_list;
// track_statue records: the start posts, then the file's.
extern grow_array track_statue_list;

// Index of the first billboard and of the first statue that came from the
// "billboards" and "statues" files; the savers write from them on.
extern int track_file_billboard_start;
extern int track_file_statue_start;

// "@" + track_folder + "/" + file, the data path of one file of the track
// (xmalloc'ed); null while no track folder is set.
char* track_file_path(const char* file);
