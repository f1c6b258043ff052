// The X server seen directly, beside SDL: a connection of our own for the
// server's clock (a property change answered with its time stamp) and pointer
// queries, and readers of the X events SDL hands on as window-system events.
// The X headers stay in this file.
#include "platform/x11.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#endif

#include <cstdlib>
#include <cstring>

#if defined(SDL_VIDEO_DRIVER_X11)

struct vorl_x11 {
    Display* display;  // our own connection
    Window window;     // the SDL window
    Window clock;      // an unmapped window of ours whose property changes tell the time
    Atom clock_property;
};

vorl_x11* vorl_x11_open(void* sdl_window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl_window || !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdl_window), &info) ||
        info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    // The X events behind SDL's own, for their server times and key symbols.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    Display* display = XOpenDisplay(XDisplayString(info.info.x11.display));
    if (!display) return nullptr;
    auto* x11 = static_cast<vorl_x11*>(calloc(1, sizeof(vorl_x11)));
    if (!x11) {
        XCloseDisplay(display);
        return nullptr;
    }
    x11->display = display;
    x11->window = info.info.x11.window;
    // The clock window is an unmapped child of the SDL window, out of sight of
    // anything that watches top-level windows.
    XSetWindowAttributes attributes;
    attributes.event_mask = PropertyChangeMask;
    x11->clock = XCreateWindow(display, x11->window, 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask,
                               &attributes);
    x11->clock_property = XInternAtom(display, "CORVALE_CLOCK", False);
    return x11;
}

void vorl_x11_close(vorl_x11* x11)
{
    if (!x11) return;
    XDestroyWindow(x11->display, x11->clock);
    XCloseDisplay(x11->display);
    free(x11);
}

static Bool is_clock_notify(Display*, XEvent* event, XPointer arg)
{
    const vorl_x11* x11 = reinterpret_cast<const vorl_x11*>(arg);
    return event->type == PropertyNotify && event->xproperty.window == x11->clock;
}

int vorl_x11_server_time(vorl_x11* x11, uint32_t* server_ms)
{
    if (!x11) return 0;
    // Appending nothing still changes the property; the server stamps the
    // notification with its time, and after the sync it has arrived.
    XChangeProperty(x11->display, x11->clock, x11->clock_property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XSync(x11->display, False);
    XEvent event;
    int found = 0;
    while (XCheckIfEvent(x11->display, &event, is_clock_notify, reinterpret_cast<XPointer>(x11))) {
        *server_ms = (uint32_t)event.xproperty.time;
        found = 1;
    }
    return found;
}

int vorl_x11_pointer(vorl_x11* x11, int* x, int* y)
{
    if (!x11) return 0;
    Window root, child;
    int root_x, root_y, window_x, window_y;
    unsigned int mask;
    if (!XQueryPointer(x11->display, x11->window, &root, &child, &root_x, &root_y, &window_x, &window_y, &mask))
        return 0;  // on another screen
    *x = window_x;
    *y = window_y;
    return 1;
}

static const XEvent* x_event_of(const SDL_Event* event)
{
    if (event->type != SDL_SYSWMEVENT || !event->syswm.msg || event->syswm.msg->subsystem != SDL_SYSWM_X11)
        return nullptr;
    return &event->syswm.msg->msg.x11.event;
}

int vorl_x11_event_time(const SDL_Event* event, uint32_t* server_ms)
{
    const XEvent* x = x_event_of(event);
    if (!x) return 0;
    switch (x->type) {
    case KeyPress:
    case KeyRelease: *server_ms = (uint32_t)x->xkey.time; return 1;
    case ButtonPress:
    case ButtonRelease: *server_ms = (uint32_t)x->xbutton.time; return 1;
    default: return 0;
    }
}

int vorl_x11_key_altgr(const SDL_Event* event)
{
    const XEvent* x = x_event_of(event);
    if (!x || x->type != KeyPress) return -1;
    XKeyEvent key = x->xkey;
    // The key's first level in the group the event was typed in.
    KeySym sym = XkbKeycodeToKeysym(key.display, (KeyCode)key.keycode, (int)((key.state >> 13) & 3), 0);
    if (sym == NoSymbol) sym = XkbKeycodeToKeysym(key.display, (KeyCode)key.keycode, 0, 0);
    return sym == XK_ISO_Level3_Shift || sym == XK_Mode_switch;
}

#else  // SDL without X11: nothing to open, no X events.

vorl_x11* vorl_x11_open(void*) { return nullptr; }
void vorl_x11_close(vorl_x11*) {}
int vorl_x11_server_time(vorl_x11*, uint32_t*) { return 0; }
int vorl_x11_pointer(vorl_x11*, int*, int*) { return 0; }
int vorl_x11_event_time(const SDL_Event*, uint32_t*) { return 0; }
int vorl_x11_key_altgr(const SDL_Event*) { return -1; }

#endif
