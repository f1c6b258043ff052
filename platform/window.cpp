// The window and its OpenGL context over SDL2.
#include "platform/window.h"

// Filled with the window itself; until then no window is ever open.
void vorl_gl_close(vorl_window*) {}
