// The program's one window with its OpenGL context, display modes and frames.
#pragma once

#include <cstdint>

#include "platform/input.h"

struct vorl_device;
struct vorl_mutex;
struct grow_array;
struct vorl_x11;
union SDL_Event;

// Open flags: the low byte is the colour depth.
constexpr int vorl_open_fixed_size = 0x100;  // only a software frame buffer would ask for it
constexpr int vorl_open_fullscreen = 0x200;

// Record flags.
constexpr uint8_t vorl_flag_resizable = 2;
constexpr uint8_t vorl_flag_threaded = 4;
constexpr uint8_t vorl_flag_fullscreen = 8;

// What vorl_frame_begin hands out (pixels null and pitch 0 for OpenGL).
struct vorl_frame_info {
    void* pixels;
    int width;
    int height;
    int pitch;
};

// A display mode; a list ends with an all-zero entry.
struct vorl_display_mode {
    int width;
    int height;
    int bits;
};

// A mode as the system reports it, refresh rate included (only logged).
struct vorl_mode_seen {
    int width;
    int height;
    int bits;
    int refresh;
};

// The OpenGL part of a window.
struct vorl_gl_context {
    void* context;  // the SDL GL context
    int alpha_bits, depth_bits, stencil_bits, accum_bits;  // what was asked for
};

// The window record: owns the GL context, the input event ring and the devices.
// One zero-filled allocation with the title text at its end.
struct vorl_window {
    void* sdl;                  // the SDL_Window
    vorl_frame_info frame;
    int width, height;          // client size
    int colour_bits;            // low byte of the open flags
    int mode_width, mode_height;  // full-screen mode (0 x 0 until chosen)
    char* title;                // the title text at the end of the record
    vorl_mutex* size_lock;      // held from frame begin to frame end
    vorl_device* devices;       // input devices
    grow_array* axis_name_list; // axis names collected while opening
    const char** axis_names;    // null-terminated, fixed after the open
    vorl_mutex* event_lock;     // guards events
    vorl_event_ring events;
    int close_flag;             // set while closing: messages are ignored
    int not_drawable;           // set while switching modes: no frames
    uint8_t flags;              // vorl_flag_*
    vorl_gl_context* gl;        // null without OpenGL
    int pending_switch;         // 0 none, 1 full screen, 2 windowed (done at the next pump)
    int pending_width, pending_height;
    int text_blocked;           // the last key press was an Alt or Ctrl chord: no characters
    int joysticks_started;      // the joystick subsystem was started for this window
    vorl_x11* x11;              // our own link to the X server, null off X11
    int key_altgr;              // the X event before this key event: 1 an AltGr key, 0 another, -1 none
    int right_alt_altgr;        // the layout made the last Right Alt pressed an AltGr
    int show_pending;           // a frame was ended but its buffers not yet swapped
};

// Opens the window with an OpenGL context current on the calling thread; null on
// failure. Width or height 0 means the desktop size. When the requested
// accumulation, stencil or alpha bits cannot be had, tries again without them.
vorl_window* vorl_gl_open(const char* title, int width, int height, int flags, int alpha_bits, int depth_bits,
                          int stencil_bits, int accum_bits);
// Deletes the OpenGL context and closes the window (null does nothing).
void vorl_gl_close(vorl_window* window);
// Closes the window vorl_gl_open opened last, if it is still open: for the
// fatal out-of-memory path, which holds no window.
void vorl_gl_close_current();
// The frame to draw, taking the size lock; null when no frame may be drawn now.
vorl_frame_info* vorl_frame_begin(vorl_window* window);
// Swaps the buffers and releases the size lock; 1 when swapped, 0 without OpenGL.
int vorl_frame_end(vorl_window* window);
// Ends the frame without showing it yet: its drawing is handed to the driver,
// which goes on with it while the caller does other work, and the size lock is
// released; 1, or 0 without OpenGL. The frame is shown by vorl_frame_show, or
// before anything else is drawn or the window changes mode.
int vorl_frame_end_later(vorl_window* window);
// Swaps the buffers of a frame ended by vorl_frame_end_later, if one waits.
void vorl_frame_show(vorl_window* window);
// Asks for full screen (flags 0x200) or a window of that size (0 x 0: the
// desktop size); done at the next message pump. Returns 1.
int vorl_set_video_mode(vorl_window* window, int width, int height, int flags);
// The usable display modes, built once, ending with an all-zero entry.
const vorl_display_mode* vorl_display_modes();
// The SDL_Window of the window.
void* vorl_window_hwnd(vorl_window* window);

// Builds a mode list (malloc'd, zero-terminated, null when out of memory): the
// desktop mode first when its depth is usable, then each new {width, height,
// bits} of a usable depth in the given order.
vorl_display_mode* vorl_mode_list_build(const vorl_mode_seen* desktop, const vorl_mode_seen* modes, int count);
// The full-screen mode for a request: the listed mode at least as large with the
// smallest width + height, else the desktop size (also for a 0 size). Returns 1
// when the display must change to it, 0 when the desktop mode serves.
int vorl_mode_choose(const vorl_display_mode* modes, int width, int height, int desktop_width,
                     int desktop_height, int desktop_known, int* mode_width, int* mode_height);

// Starts SDL subsystems with the layer's hints (no signal handlers of SDL's own,
// no quit on the last window's close); 1 on success.
int vorl_sdl_init(uint32_t subsystems);
// The window's handler of one window-system event (keys, buttons, text, size,
// focus, close); called by the message pump.
void vorl_wnd_proc(vorl_window* window, const SDL_Event* event);
// Carries out a requested full-screen or windowed switch; called by the pump.
void vorl_window_switch_pending(vorl_window* window);
