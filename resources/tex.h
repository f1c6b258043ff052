// The texture manager: textures by data path, cached by name and stamped with
// the resource generation. Only the name query is declared so far; loading,
// the cache and the purge come with the texture manager.
#pragma once

// Name of the first cached texture with that id, or null.
const char* tex_name(unsigned int tid);
