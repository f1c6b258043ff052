// The tests' GL context: the program's own window and context (compatibility
// profile), hidden, made current on the calling thread.
#include "support/glcontext.h"

#include <GL/gl.h>

#include <cstdio>

#include "platform/window.h"
#include "render/gfx.h"
#include "shell/main_loop.h"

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

bool page_context_open(int width, int height, float clear)
{
    if (!gl_context_open(width, height)) return false;
    gfx_set_projection(width, height, 90);
    window_state.size[0] = width;
    window_state.size[1] = height;
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);  // as the game draws
    glClearColor(clear, clear, clear, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    return true;
}

frame_reader::frame_reader(int width, int height) : w(width), h(height), pixels((size_t)width * (size_t)height * 3)
{
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
}

}  // namespace testutil
