// A GL context for the tests that draw or upload: a hidden SDL window with a
// compatibility-profile context, made current on the calling thread.
#pragma once

namespace testutil {

// Opens the window and its context; false (with the reason on standard error)
// when there is no display or no GL.
bool gl_context_open();
// Deletes the context (the window stays until the process ends).
void gl_context_close();

}  // namespace testutil
