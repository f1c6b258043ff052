// The loaded track: its folder, title and hash, the object lists that the
// track's readers fill, and the paths and replacing writes of its files. The
// shell's level load fills them.
#pragma once

#include <cstdint>

#include "resources/util.h"

struct rmd160_state;

// Folder name of the loaded track; null when no track is loaded. Set by the
// session start before the track is loaded.
extern const char* track_folder;
// Display name of the loaded track (its Track choice entry, else the folder name).
extern const char* track_title;
// RIPEMD-160 of the track's terrain, timing-gates, statues and statue-shape
// files, which a race server compares with its own.
extern uint8_t track_hash[20];
// Texture of the track's "map.png" (the HUD map), 0 when it has none.
extern int track_map_texture;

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

struct vfs_replacement;
// Starts a replacing write of one file of the track folder (in the home
// folder); 1, or 0 with "Can't open '<file>'" on the console.
int track_file_replace_begin(vfs_replacement* r, const char* file);
// Ends it, ok saying whether every write succeeded: 1 with the new file in
// place, or 0 with the same console line and the old file as it was.
int track_file_replace_end(vfs_replacement* r, int ok, const char* file);

// Most bytes a hashed file of a track may hold, as the file layer delivers
// them: the terrain's height samples, picture and tile map (room for the
// largest terrain the program holds, whose "terrain.hf" is about 134 MB), and
// every other file (text lists and shapes of a few kB to a few MB).
constexpr int64_t track_hash_terrain_bound = (int64_t)256 << 20;
constexpr int64_t track_hash_file_bound = (int64_t)16 << 20;

// Feeds the whole file (a data path) to a running digest, as the file layer
// delivers it (decompressed, descrambled); a missing file adds nothing. 1, or 0
// with a console line when the file holds more than `bound` bytes (a track
// with such a file is not loaded, so hashing it never inflates it all).
int track_hash_file(rmd160_state* state, const char* path, int64_t bound = track_hash_file_bound);

// Most bytes the readers take of the lists of a track that are not hashed (the
// rest is ignored, with a console line): "billboards", which the editor writes
// as it writes "statues", as much as a hashed file; "lighting", "cameras" and
// "flaggers", written by hand, 1 MiB: a thousand of their longest lines (1023
// characters), room for a camera with four lines at each of the 256 gates.
constexpr int track_saved_list_bound = (int)track_hash_file_bound;
constexpr int track_hand_list_bound = 1 << 20;
// Feeds the statues' shape files to a running digest, each distinct name once,
// in order of first use; 1, or 0 when one holds more than the bound.
int track_hash_statue_shapes(rmd160_state* state);
