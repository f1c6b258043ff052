// The program's one window with its OpenGL context, display modes and frames.
#pragma once

// The window record: owns the GL context, the input event ring and the devices.
struct vorl_window;

// Deletes the OpenGL context and closes the window (null does nothing).
void vorl_gl_close(vorl_window* window);
