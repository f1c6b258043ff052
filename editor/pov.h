// The scene export: the loaded track written as "track.pov" in its folder, a
// ray tracer's scene that declares the statue models as meshes, a union of
// the placed statues, a union of billboard macro calls and the ground as a
// height field over the saved "terrain.png".
#pragma once

struct vfs_file;

// Writes an identifier made from a data path or file name: from its last "/"
// (kept, as "_") up to its last ".", "_" in front of a leading digit, every
// character but a letter or digit as "_".
void pov_identifier(vfs_file* file, const char* name);
// Writes the track's "track.pov" through a replacing write; 1, or 0 with
// "Can't open 'track.pov'" on the console and the old file kept.
int pov_export();
