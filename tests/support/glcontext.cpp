// The tests' own GL context over SDL (compatibility profile, as the game uses).
#include "support/glcontext.h"

#include <SDL.h>

#include <cstdio>

namespace testutil {

static SDL_Window* gl_window;
static SDL_GLContext gl_context;

bool gl_context_open()
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    gl_window = SDL_CreateWindow("test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                                 SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!gl_window) {
        fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        return false;
    }
    gl_context = SDL_GL_CreateContext(gl_window);
    if (!gl_context) {
        fprintf(stderr, "SDL_GL_CreateContext: %s\n", SDL_GetError());
        return false;
    }
    return SDL_GL_MakeCurrent(gl_window, gl_context) == 0;
}

void gl_context_close()
{
    // The window stays open until the process ends: closing it unloads the GL
    // driver, and the leak checker can then no longer name the driver's own
    // allocations, which its suppressions list by library.
    if (gl_context) SDL_GL_DeleteContext(gl_context);
    gl_context = nullptr;
}

}  // namespace testutil
