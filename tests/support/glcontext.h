// A GL context for the tests that draw or upload: the program's own hidden
// window with its compatibility-profile context, current on the calling thread.
#pragma once

namespace testutil {

// Opens the window and its context; false (with a line on standard error) when
// there is no display or no GL.
bool gl_context_open();
// The same with a window of the given client size (gl_context_open: 64 x 64).
bool gl_context_open(int width, int height);
// Deletes the context and closes the window.
void gl_context_close();

}  // namespace testutil
