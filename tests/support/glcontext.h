// A GL context for the tests that draw or upload: the program's own hidden
// window with its compatibility-profile context, current on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testutil {

// Opens the window and its context; false (with a line on standard error) when
// there is no display or no GL.
bool gl_context_open();
// The same with a window of the given client size (gl_context_open: 64 x 64).
bool gl_context_open(int width, int height);
// Deletes the context and closes the window.
void gl_context_close();
// gl_context_open at width x height, made ready as the game draws its menu
// pages: the projection and window_state.size of that size, no depth test, back
// faces culled, and the frame cleared to the grey level `clear` (0-1).
bool page_context_open(int width, int height, float clear);

// The back buffer's pixels, read once.
struct frame_reader {
    int w, h;
    std::vector<uint8_t> pixels;  // RGB rows, bottom row first
    frame_reader(int width, int height);
    // Red of pixel (x, y), y from the top.
    int red(int x, int y) const { return pixels[((size_t)(h - 1 - y) * (size_t)w + (size_t)x) * 3]; }
};

}  // namespace testutil
