// The texture manager. Nothing is cached until the texture manager's loading
// lands, so every load fails and every name query answers null.
#include "resources/tex.h"

unsigned tex_load(const char*)
{
    return 0;
}

const char* tex_name(unsigned int)
{
    return nullptr;
}
