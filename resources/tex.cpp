// The texture manager. Nothing is cached until the texture manager's loading
// lands, so every name query answers null.
#include "resources/tex.h"

const char* tex_name(unsigned int)
{
    return nullptr;
}
