// The texture manager: textures by data path, cached by name and stamped with
// the resource generation. Only the name query, loading and the memory count
// are declared so far; the cache, the purge and real loading come with the
// texture manager.
#pragma once

// Texture memory created so far in bytes.
extern int tex_memory_bytes;

// Texture id for a data path ("!" first: no detail reduction); 0 on failure.
unsigned tex_load(const char* path);

// Name of the first cached texture with that id, or null.
const char* tex_name(unsigned int tid);
