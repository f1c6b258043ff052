// The tests' GL context: the program's own window and context (compatibility
// profile), hidden, made current on the calling thread.
#include "support/glcontext.h"

#include <cstdio>

#include "platform/window.h"

namespace testutil {

static vorl_window* gl_window;

bool gl_context_open() { return gl_context_open(64, 64); }

bool gl_context_open(int width, int height)
{
    gl_window = vorl_gl_open("Corvale test", width, height, 32, 8, 24, 8, 0);
    if (!gl_window) fprintf(stderr, "vorl_gl_open failed (no display or no GL?)\n");
    return gl_window != nullptr;
}

void gl_context_close()
{
    vorl_gl_close(gl_window);
    gl_window = nullptr;
}

}  // namespace testutil
