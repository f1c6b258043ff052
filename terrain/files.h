// The terrain files of a track folder: the height field ("terrain.hf", samples
// inline or in "terrain.png"), the shading ("shadingx2.ppm" or "shading.ppm"),
// the shadows ("shadows.pgm"), the tile types ("tileinfo" or "texturelist"), the
// tile map ("tilemap") and the decals ("decals"); and the saver that writes back
// what the editor can change. Each reader takes the folder's data path (without
// the trailing "/") and reports problems on the console as the loader wants them.
#pragma once

#include <cstdint>

struct terrain;
struct vfs_file;

// A height field as read from its files.
struct terrain_height_field {
    int size_log2;     // n
    float cell;        // sample spacing, feet
    float min_height;  // the header's height range
    float max_height;
    float* heights;    // S*S heights (xmalloc'ed; the caller frees them)
};

// Reads "terrain.hf" and, when its samples are not inline, "terrain.png" (a
// missing picture gives a flat field at the lowest height). 1, or 0 after the
// console lines of a missing file or a bad header (nothing then held).
int terrain_read_height_field(const char* folder, terrain_height_field* out);
// Reads "shadingx2.ppm", else "shading.ppm" (bytes halved), which must be
// samples x samples: *shading gets the bytes (xmalloc'ed, at least S*S*3). 1 or 0.
int terrain_read_shading(const char* folder, int samples, uint8_t** shading);
// Reads "shadows.pgm" (optional) inverted into shadow amounts: *shadow gets
// samples*samples bytes (xmalloc'ed), or null when there is no file. 1 or 0.
int terrain_read_shadows(const char* folder, int samples, uint8_t** shadow);
// Reads the tile types: "tileinfo" if present, else "texturelist". 0 when
// neither opens or no tile type is defined.
int terrain_read_tile_types(terrain* t, const char* folder);
// Reads "tilemap": *tilemap gets tiles*tiles bytes (xmalloc'ed) of which *size
// were in the file. 1, or 0 when the file is missing.
int terrain_read_tilemap(const char* folder, int tiles, uint8_t** tilemap, int* size);
// Creates the decal lists and bins and reads an open "decals" file into them,
// entering every decal into its bins; a malformed entry ends the list. Returns 1.
int terrain_read_decals(terrain* t, vfs_file* file);
// Writes "terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap"
// and (when the decal list exists) "decals" into the track folder of that name
// (the loaded track's; null saves nothing). Every file goes to a temporary name
// first and replaces the old one only when all were written. 1, or 0 with a
// console line, the old files left as they were.
int terrain_save(terrain* t, const char* track);
