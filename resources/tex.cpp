// The texture manager. Nothing is cached until the texture manager's loading
// lands: every load answers 0 (no texture) and every name query null.
#include "resources/tex.h"

int tex_memory_bytes;

unsigned tex_load(const char*)
{
    return 0;
}

const char* tex_name(unsigned int)
{
    return nullptr;
}
