// Tile information: the tile types of a terrain (texture, friction and rolling
// resistance by speed, dirt sprays, rut parameters) from a "tileinfo" file or
// the older "texturelist", and the corner codes of transition tiles.
#pragma once

struct terrain;
struct vfs_file;

// Seconds one simulation step lasts (the simulation's fixed step): a spray's
// fade is given per second and stored per step.
constexpr double tile_fade_step = 1.0 / 128.0;

// Reads an open "tileinfo" file into the tile-type tables and sets tile_count
// and tile_codes. Problems are console warnings, line by line; returns 1.
int terrain_read_tileinfo(terrain* t, vfs_file* file);
// Reads an open "texturelist" file (one tile type per non-blank line: optional
// friction and rolling resistance a, b, then the texture name); returns 1.
int terrain_read_texturelist(terrain* t, vfs_file* file);
// The corner code of the type keyed `key` among the `count` keys of all types
// (A << 16 | B << 8 | corner bits); -1 when the key has no transition form.
int terrain_resolve_tile_names(const char* key, const char* const* keys, int count);
// Sets tile_codes of every type from its key (null or empty: a plain type).
void terrain_set_tile_codes(terrain* t, const char* const* keys);
