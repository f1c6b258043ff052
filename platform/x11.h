// The layer's own link to the X server while SDL runs on X11: the server's
// clock, the pointer, and what the X events behind SDL's key and button events
// say (their server time, whether a key is the layout's AltGr).
#pragma once

#include <cstdint>

union SDL_Event;
struct vorl_x11;

// Opens a connection of our own to the X display of an SDL window and asks SDL
// for its window-system events; null when SDL is not on X11 or the display
// cannot be opened.
vorl_x11* vorl_x11_open(void* sdl_window);
// Closes the connection (null does nothing).
void vorl_x11_close(vorl_x11* x11);
// The server's time now, in its milliseconds, by one round trip; 1 on success.
int vorl_x11_server_time(vorl_x11* x11, uint32_t* server_ms);
// The pointer in the window's coordinates (also outside it); 1 on success.
int vorl_x11_pointer(vorl_x11* x11, int* x, int* y);
// For SDL's window-system event of an X key press or release or button press or
// release: 1 with the server time it happened at; 0 for any other event.
int vorl_x11_event_time(const SDL_Event* event, uint32_t* server_ms);
// For SDL's window-system event of an X key press: 1 when the layout makes the
// key a level-three shift or mode switch (AltGr), else 0; -1 for other events.
int vorl_x11_key_altgr(const SDL_Event* event);
