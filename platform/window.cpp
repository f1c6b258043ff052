// The window and its OpenGL context over SDL2: open and close, frames, display
// modes, full screen, and the handler that turns window-system events into the
// input events of the ring.
#include "platform/window.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdlib>
#include <cstring>

#include "platform/devices.h"
#include "platform/log.h"
#include "platform/x11.h"
#include "resources/util.h"

// ---- SDL start-up ----------------------------------------------------------

int vorl_sdl_init(uint32_t subsystems)
{
    // SIGINT and SIGTERM stay the program's to handle; a close request is an
    // event the game decides on, never a quit of its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Leaving full screen on focus loss is done here, not by SDL.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Only a display the player sees: without one SDL would fall back to an
    // invisible off-screen window. Wayland is tried only when it is named (its
    // library complains on standard error otherwise). SDL_VIDEODRIVER still wins.
    const char* wayland = getenv("WAYLAND_DISPLAY");
    const char* x11 = getenv("DISPLAY");
    const bool have_wayland = wayland && *wayland, have_x11 = x11 && *x11;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, have_wayland && !have_x11 ? "wayland" : have_wayland ? "x11,wayland" : "x11");
    return SDL_InitSubSystem(subsystems) == 0;
}

void* vorl_window_hwnd(vorl_window* window) { return window->sdl; }

static SDL_Window* sdl_of(vorl_window* window) { return static_cast<SDL_Window*>(window->sdl); }

// ---- display modes ---------------------------------------------------------

static bool usable_depth(int bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }

static bool mode_listed(const vorl_display_mode* list, int n, int width, int height, int bits)
{
    for (int i = 0; i < n; i++)
        if (list[i].width == width && list[i].height == height && list[i].bits == bits) return true;
    return false;
}

vorl_display_mode* vorl_mode_list_build(const vorl_mode_seen* desktop, const vorl_mode_seen* modes, int count)
{
    vorl_display_mode* list =
        static_cast<vorl_display_mode*>(calloc((size_t)count + 2, sizeof(vorl_display_mode)));
    if (!list) return nullptr;
    int n = 0;
    if (desktop) {
        const vorl_mode_seen& d = *desktop;
        if (usable_depth(d.bits)) {
            vorl_log("Registry mode is %dx%dx%d@%dhz\n", d.width, d.height, d.bits, d.refresh);
            list[n++] = {d.width, d.height, d.bits};
        } else {
            vorl_log("Registry mode is %dx%dx%d@%dhz (ignored)\n", d.width, d.height, d.bits, d.refresh);
        }
    }
    for (int i = 0; i < count; i++) {
        const vorl_mode_seen& m = modes[i];
        if (!usable_depth(m.bits)) {
            vorl_log("Found mode %dx%dx%d@%dhz (ignored)\n", m.width, m.height, m.bits, m.refresh);
            continue;
        }
        if (mode_listed(list, n, m.width, m.height, m.bits)) continue;
        vorl_log("Found mode %dx%dx%d@%dhz\n", m.width, m.height, m.bits, m.refresh);
        list[n++] = {m.width, m.height, m.bits};
    }
    list[n] = {0, 0, 0};
    return list;
}

static vorl_mode_seen seen_of(const SDL_DisplayMode& m)
{
    return {m.w, m.h, (int)SDL_BITSPERPIXEL(m.format), m.refresh_rate};
}

const vorl_display_mode* vorl_display_modes()
{
    static vorl_display_mode* list;
    static const vorl_display_mode empty[1] = {};
    if (list) return list;
    if (!vorl_sdl_init(SDL_INIT_VIDEO)) {
        vorl_log("Can't list display modes: %s\n", SDL_GetError());
        return empty;
    }
    int count = SDL_GetNumDisplayModes(0);
    if (count < 0) count = 0;
    vorl_mode_seen* seen = static_cast<vorl_mode_seen*>(calloc((size_t)count + 1, sizeof(vorl_mode_seen)));
    if (!seen) return empty;
    int n = 0;
    for (int i = 0; i < count; i++) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) == 0) seen[n++] = seen_of(m);
    }
    SDL_DisplayMode desktop;
    bool have_desktop = SDL_GetDesktopDisplayMode(0, &desktop) == 0;
    vorl_mode_seen d = have_desktop ? seen_of(desktop) : vorl_mode_seen{};
    list = vorl_mode_list_build(have_desktop ? &d : nullptr, seen, n);
    free(seen);
    return list ? list : empty;
}

int vorl_mode_choose(const vorl_display_mode* modes, int width, int height, int desktop_width,
                     int desktop_height, int desktop_known, int* mode_width, int* mode_height)
{
    *mode_width = desktop_width;
    *mode_height = desktop_height;
    if (width == 0 || height == 0) return 0;
    const vorl_display_mode* best = nullptr;
    for (const vorl_display_mode* m = modes; m && m->width; m++) {
        if (m->width < width || m->height < height) continue;
        if (!best || m->width + m->height < best->width + best->height) best = m;
    }
    if (best) {
        *mode_width = best->width;
        *mode_height = best->height;
    }
    return !desktop_known || *mode_width != desktop_width || *mode_height != desktop_height;
}

// The desktop size: 1 with the desktop mode's size, else 0 with 640 x 480.
static int desktop_size(int* width, int* height)
{
    SDL_DisplayMode m;
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &m) == 0) {
        *width = m.w;
        *height = m.h;
        return 1;
    }
    *width = 640;
    *height = 480;
    return 0;
}

// Chooses the full-screen mode for a size and puts the window into it (an
// exclusive mode change, or the desktop mode when that already fits).
static int set_display_mode(vorl_window* window, int width, int height)
{
    int dw, dh;
    int known = desktop_size(&dw, &dh);
    int change = vorl_mode_choose(vorl_display_modes(), width, height, dw, dh, known, &window->mode_width,
                                  &window->mode_height);
    SDL_Window* sdl = sdl_of(window);
    if (!change) return SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    SDL_DisplayMode want = {0, window->mode_width, window->mode_height, 0, nullptr};
    SDL_DisplayMode got;
    if (!SDL_GetClosestDisplayMode(0, &want, &got) || SDL_SetWindowDisplayMode(sdl, &got) != 0) return 0;
    return SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN) == 0;
}

static int go_fullscreen(vorl_window* window, int width, int height)
{
    if (!(window->flags & vorl_flag_resizable)) return 0;
    window->flags &= (uint8_t)~vorl_flag_fullscreen;
    set_display_mode(window, width, height);
    SDL_ShowWindow(sdl_of(window));
    window->flags |= vorl_flag_fullscreen;
    return 1;
}

// The drawing thread is the one that handles the window's events, so a switch
// can never wait for a frame in progress: it only marks the window undrawable.
static void set_not_drawable(vorl_window* window, int on) { window->not_drawable = on; }

static void go_windowed(vorl_window* window, int width, int height)
{
    SDL_Window* sdl = sdl_of(window);
    set_not_drawable(window, 1);
    window->flags &= (uint8_t)~vorl_flag_fullscreen;
    if (window->flags & vorl_flag_resizable) {
        SDL_SetWindowFullscreen(sdl, 0);
        if (width == 0 || height == 0) {
            SDL_Rect usable;
            if (SDL_GetDisplayUsableBounds(0, &usable) != 0) desktop_size(&usable.w, &usable.h);
            int top = 0, left = 0, bottom = 0, right = 0;
            SDL_GetWindowBordersSize(sdl, &top, &left, &bottom, &right);
            width = usable.w - left - right;
            height = usable.h - top - bottom;
        }
        SDL_SetWindowSize(sdl, width, height);
        SDL_SetWindowPosition(sdl, 0, 0);
        SDL_SetWindowAlwaysOnTop(sdl, SDL_FALSE);
        SDL_ShowWindow(sdl);
    }
    set_not_drawable(window, 0);
}

int vorl_set_video_mode(vorl_window* window, int width, int height, int flags)
{
    window->pending_switch = (flags & vorl_open_fullscreen) ? 1 : 2;
    window->pending_width = width;
    window->pending_height = height;
    return 1;
}

void vorl_window_switch_pending(vorl_window* window)
{
    int which = window->pending_switch;
    if (!which || !window->sdl || window->close_flag) return;
    window->pending_switch = 0;
    // The frame drawn for the old mode is shown before the mode changes.
    vorl_frame_show(window);
    if (which == 1) {
        set_not_drawable(window, 1);
        go_fullscreen(window, window->pending_width, window->pending_height);
        set_not_drawable(window, 0);
    } else {
        go_windowed(window, window->pending_width, window->pending_height);
    }
}

static void foreground(vorl_window* window)
{
    // Nothing here can lock foreground changes; raising and focusing is all.
    SDL_RaiseWindow(sdl_of(window));
    vorl_log("Foregrounded\n");
}

// ---- the event handler -----------------------------------------------------

static void post_stamped(vorl_window* window, uint32_t code, int down)
{
    int s, u;
    vorl_message_time(&s, &u);
    vorl_post_event(window, code, down, s, u);
}

// Keys pressed with Alt (but not with Ctrl, as AltGr chords are) and F10 are the
// system's: they give neither key nor character events. Right Alt is Alt too
// unless the layout makes it AltGr.
static bool system_key(const vorl_window* window, const SDL_Keysym& key)
{
    if (key.scancode == SDL_SCANCODE_F10) return true;
    if (key.mod & KMOD_CTRL) return false;
    if (key.scancode == SDL_SCANCODE_LALT || (key.mod & KMOD_LALT)) return true;
    return !window->right_alt_altgr && (key.scancode == SDL_SCANCODE_RALT || (key.mod & KMOD_RALT));
}

// The control character a key press gives besides its key event, or 0.
static int control_character(const SDL_Keysym& key)
{
    bool ctrl = (key.mod & KMOD_CTRL) != 0;
    switch (key.scancode) {
    case SDL_SCANCODE_BACKSPACE: return ctrl ? 127 : 8;
    case SDL_SCANCODE_TAB: return ctrl ? 0 : 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return ctrl ? 0 : 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    default: break;
    }
    if (ctrl && key.sym >= SDLK_a && key.sym <= SDLK_z) return key.sym - SDLK_a + 1;
    return 0;
}

static void handle_key(vorl_window* window, const SDL_KeyboardEvent& ev)
{
    bool down = ev.type == SDL_KEYDOWN;
    if (down && ev.keysym.scancode == SDL_SCANCODE_RALT) {
        // SDL names the key Right Alt whatever the layout does with it; the X
        // server's key symbol says whether it is AltGr there.
        window->right_alt_altgr = window->key_altgr >= 0 ? window->key_altgr : ev.keysym.sym == SDLK_MODE;
    }
    window->key_altgr = -1;
    bool sys = system_key(window, ev.keysym);
    if (down) {
        // Text that SDL sends for this press follows it; Alt and Ctrl chords type
        // nothing (Ctrl+letter gives its control character below).
        bool alt = (ev.keysym.mod & KMOD_ALT) != 0;
        bool ctrl = (ev.keysym.mod & KMOD_CTRL) != 0;
        window->text_blocked = sys || (ctrl && !alt);
    }
    if (sys) return;
    int k = vorl_scancode_key(ev.keysym.scancode);
    if (k) post_stamped(window, vorl_key_base + (uint32_t)k, down);
    if (down) {
        int c = control_character(ev.keysym);
        if (c) post_stamped(window, (uint32_t)c, 1);
    }
}

static void handle_text(vorl_window* window, const char* text)
{
    if (window->text_blocked) return;
    // UTF-8 in, one event per character of the Latin-1 range (the font's);
    // other characters cannot be shown and are dropped.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t c;
        int extra;
        if (*p < 0x80) { c = *p; extra = 0; }
        else if ((*p & 0xE0) == 0xC0) { c = *p & 0x1F; extra = 1; }
        else if ((*p & 0xF0) == 0xE0) { c = *p & 0x0F; extra = 2; }
        else if ((*p & 0xF8) == 0xF0) { c = *p & 0x07; extra = 3; }
        else { p++; continue; }
        p++;
        bool ok = true;
        for (int i = 0; i < extra; i++, p++) {
            if ((*p & 0xC0) != 0x80) { ok = false; break; }
            c = (c << 6) | (*p & 0x3F);
        }
        if (ok && c >= 32 && c < 256 && c != 127) post_stamped(window, c, 1);
    }
}

static void handle_window_event(vorl_window* window, const SDL_WindowEvent& ev)
{
    switch (ev.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (window->gl) {
            // Written on the drawing thread itself, between frames.
            window->width = ev.data1;
            window->height = ev.data2;
            vorl_log("WM_SIZE message %dx%d\n", window->width, window->height);
        }
        break;
    case SDL_WINDOWEVENT_CLOSE:
        // The window stays open: the game decides what a close request means.
        vorl_post_event_now(window, vorl_close_event, 1);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        if (window->flags & vorl_flag_fullscreen) {
            set_not_drawable(window, 1);
            if (!(SDL_GetWindowFlags(sdl_of(window)) & SDL_WINDOW_FULLSCREEN))
                go_fullscreen(window, window->mode_width, window->mode_height);
            set_not_drawable(window, 0);
        }
        foreground(window);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (window->flags & vorl_flag_fullscreen) {
            // Give the desktop back its own mode while another program has focus.
            set_not_drawable(window, 1);
            SDL_SetWindowFullscreen(sdl_of(window), 0);
            SDL_MinimizeWindow(sdl_of(window));
            set_not_drawable(window, 0);
        }
        break;
    default:
        break;
    }
}

void vorl_wnd_proc(vorl_window* window, const SDL_Event* event)
{
    if (window->close_flag) return;
    uint32_t own_id = window->sdl ? SDL_GetWindowID(sdl_of(window)) : 0;
    switch (event->type) {
    case SDL_SYSWMEVENT:
        // The X event behind the SDL event that follows it.
        window->key_altgr = vorl_x11_key_altgr(event);
        break;
    case SDL_WINDOWEVENT:
        if (event->window.windowID == own_id && own_id) handle_window_event(window, event->window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (event->key.windowID == own_id || event->key.windowID == 0) handle_key(window, event->key);
        break;
    case SDL_TEXTINPUT:
        if (event->text.windowID == own_id || event->text.windowID == 0) handle_text(window, event->text.text);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        vorl_devices_handle_event(window, event);
        if (event->button.windowID != own_id || event->button.which == SDL_TOUCH_MOUSEID) break;
        int down = event->type == SDL_MOUSEBUTTONDOWN;
        if (event->button.button == SDL_BUTTON_LEFT) post_stamped(window, vorl_mouse_left, down);
        else if (event->button.button == SDL_BUTTON_MIDDLE) post_stamped(window, vorl_mouse_middle, down);
        else if (event->button.button == SDL_BUTTON_RIGHT) post_stamped(window, vorl_mouse_right, down);
        break;
    }
    case SDL_QUIT:
        // A quit asked of the whole session is a close request too.
        vorl_post_event_now(window, vorl_close_event, 1);
        break;
    default:
        vorl_devices_handle_event(window, event);
        break;
    }
}

// ---- open and close --------------------------------------------------------

static void window_destroy(vorl_window* window)
{
    if (window->size_lock) vorl_mutex_destroy(window->size_lock);
    if (window->event_lock) vorl_mutex_destroy(window->event_lock);
    window->size_lock = window->event_lock = nullptr;
    free(window->axis_names);
    window->axis_names = nullptr;
    if (window->devices) {
        vorl_log("Closing input devices\n");
        vorl_devices_close(window);
    }
    vorl_x11_close(window->x11);
    window->x11 = nullptr;
    if (window->sdl) {
        vorl_log("Destroying window\n");
        // Full screen or not, destroying the window gives the desktop its mode back.
        SDL_DestroyWindow(sdl_of(window));
        window->sdl = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    vorl_log("Window shutdown complete\n");
}

// What a try leaves out of the request: bit 0 the accumulation bits, bit 1 the
// stencil bits, bit 2 the alpha bits. Counting up tries every combination, the
// ones that keep alpha and stencil first.
constexpr int drop_accum = 1, drop_stencil = 2, drop_alpha = 4;

static void set_gl_attributes(int colour_bits, const vorl_gl_context* gl, int drop)
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    int bits = colour_bits == 32 ? 24 : colour_bits;
    if (bits >= 24) {
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    } else if (bits >= 15) {
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, bits == 16 ? 6 : 5);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    }
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, (drop & drop_alpha) ? 0 : gl->alpha_bits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, gl->depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, (drop & drop_stencil) ? 0 : gl->stencil_bits);
    int accum = (drop & drop_accum) ? 0 : gl->accum_bits;
    // The accumulation bits are a total over the four channels.
    int per_channel = accum / 4;
    if (accum > 0 && per_channel == 0) per_channel = 1;
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, per_channel);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, per_channel);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, per_channel);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, per_channel);
}

// Whether a try leaves out only bits that were asked for (else it repeats one).
static bool drop_useful(const vorl_gl_context* gl, int drop)
{
    return !((drop & drop_accum) && gl->accum_bits <= 0) && !((drop & drop_stencil) && gl->stencil_bits <= 0) &&
           !((drop & drop_alpha) && gl->alpha_bits <= 0);
}

// Creates the SDL window (for OpenGL: with the first pixel format of the ladder
// that the system can give) and the record's locks; 0 on failure.
static int window_create(vorl_window* window)
{
    if (!vorl_sdl_init(SDL_INIT_VIDEO)) {
        vorl_log("%s\n", SDL_GetError());
        vorl_error("Can't register window class\n");
        return 0;
    }
    uint32_t style = SDL_WINDOW_HIDDEN;
    if (window->flags & vorl_flag_resizable) style |= SDL_WINDOW_RESIZABLE;
    if (window->gl) style |= SDL_WINDOW_OPENGL;
    if (window->width == 0 || window->height == 0) desktop_size(&window->width, &window->height);
    vorl_log("Creating window\n");
    SDL_Window* sdl = nullptr;
    if (window->gl) {
        vorl_log("Choosing pixel format\n");
        for (int drop = 0; drop < 8 && !sdl; drop++) {
            if (!drop_useful(window->gl, drop)) continue;
            if (drop)
                vorl_log("Trying again without%s%s%s\n", (drop & drop_accum) ? " accumulation bits" : "",
                         (drop & drop_stencil) ? " stencil bits" : "", (drop & drop_alpha) ? " alpha bits" : "");
            set_gl_attributes(window->colour_bits, window->gl, drop);
            sdl = SDL_CreateWindow(window->title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, window->width,
                                   window->height, style);
            if (!sdl) vorl_log("No such pixel format: %s\n", SDL_GetError());
        }
        if (!sdl) vorl_log("No suitable pixel formats found\n");
    } else {
        sdl = SDL_CreateWindow(window->title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, window->width,
                               window->height, style);
    }
    if (!sdl) {
        vorl_error("Can't create window!\n");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return 0;
    }
    window->sdl = sdl;
    window->key_altgr = -1;
    window->x11 = vorl_x11_open(sdl);
    window->size_lock = vorl_mutex_create();
    window->event_lock = vorl_mutex_create();
    if (!window->size_lock || !window->event_lock) return 0;
    // Stale events of an earlier window must not reach this one.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    vorl_event_clock_measure(window);
    SDL_StartTextInput();
    SDL_DisableScreenSaver();
    if (window->flags & vorl_flag_fullscreen) {
        window->flags &= (uint8_t)~vorl_flag_fullscreen;
        set_display_mode(window, window->width, window->height);
        SDL_ShowWindow(sdl);
        window->flags |= vorl_flag_fullscreen;
    } else {
        SDL_ShowWindow(sdl);
    }
    foreground(window);
    return 1;
}

static void window_close(vorl_window* window)
{
    if (!window) return;
    window->close_flag = 1;
    window_destroy(window);
    free(window);
}

static vorl_window* window_open(const char* title, int width, int height, int flags, vorl_gl_context* gl)
{
    size_t title_len = strlen(title);
    vorl_window* window = static_cast<vorl_window*>(calloc(1, sizeof(vorl_window) + title_len + 1));
    vorl_display_modes();
    static bool options_logged;
    if (!options_logged) {
        // There is no message thread here: SDL wants its windows on the thread
        // that made them, so the switch is only reported.
        int threaded = vorl_option_bool("threaded", 0);
        vorl_log("Options:\n");
        vorl_log("%10s [%s]\n", "threaded:", threaded ? "on" : "off");
        options_logged = true;
    }
    if (!window) return nullptr;
    window->width = width;
    window->height = height;
    window->colour_bits = flags & 0xFF;
    window->title = reinterpret_cast<char*>(window + 1);
    memcpy(window->title, title, title_len + 1);
    if (!(flags & vorl_open_fixed_size)) window->flags |= vorl_flag_resizable;
    if (flags & vorl_open_fullscreen) window->flags |= vorl_flag_fullscreen;
    window->gl = gl;
    if (!window_create(window)) {
        window->gl = nullptr;
        window_destroy(window);
        free(window);
        return nullptr;
    }
    // The devices and their axis names.
    grow_array names;
    grow_array_init(&names, sizeof(const char*), 16);
    window->axis_name_list = &names;
    vorl_dinput_open(window);
    vorl_cursor_add(window);
    grow_array_append(&names, nullptr);
    window->axis_names = static_cast<const char**>(realloc(names.items, (size_t)names.count * sizeof(char*)));
    if (!window->axis_names) window->axis_names = static_cast<const char**>(names.items);
    window->axis_name_list = nullptr;
    vorl_alias_add("cursor-left", "Mouse Left");
    vorl_alias_add("cursor-middle", "Mouse Middle");
    vorl_alias_add("cursor-right", "Mouse Right");
    return window;
}

// The window vorl_gl_open opened last while it stays open, for
// vorl_gl_close_current.
static vorl_window* gl_window_current;

vorl_window* vorl_gl_open(const char* title, int width, int height, int flags, int alpha_bits, int depth_bits,
                          int stencil_bits, int accum_bits)
{
    vorl_gl_context* gl = static_cast<vorl_gl_context*>(calloc(1, sizeof(vorl_gl_context)));
    if (!gl) return nullptr;
    gl->alpha_bits = alpha_bits;
    gl->depth_bits = depth_bits;
    gl->stencil_bits = stencil_bits;
    gl->accum_bits = accum_bits;
    vorl_window* window = window_open(title, width, height, flags, gl);
    if (!window) {
        free(gl);
        return nullptr;
    }
    vorl_log("Creating OpenGL context\n");
    gl->context = SDL_GL_CreateContext(sdl_of(window));
    if (!gl->context) {
        vorl_log("Couldn't create OpenGL context\n");
        vorl_log("%s\n", SDL_GetError());
        window->gl = nullptr;
        free(gl);
        window_close(window);
        return nullptr;
    }
    int r = 0, g = 0, b = 0, a = 0, depth = 0, stencil = 0, acc = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
    SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &a);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil);
    SDL_GL_GetAttribute(SDL_GL_ACCUM_RED_SIZE, &acc);
    vorl_log("Pixel format: %d/%d/%d colour, %d alpha, %d depth, %d stencil, %d accumulation bits\n", r, g, b, a,
             depth, stencil, acc * 4);
    SDL_GL_MakeCurrent(sdl_of(window), gl->context);
    gl_window_current = window;
    return window;
}

void vorl_gl_close(vorl_window* window)
{
    if (!window) return;
    if (window == gl_window_current) gl_window_current = nullptr;
    if (window->gl) {
        if (window->gl->context) {
            vorl_log("Deleting OpenGL context\n");
            SDL_GL_MakeCurrent(sdl_of(window), nullptr);
            SDL_GL_DeleteContext(window->gl->context);
        }
        free(window->gl);
        window->gl = nullptr;
    }
    window_close(window);
}

void vorl_gl_close_current() { vorl_gl_close(gl_window_current); }

// ---- frames ----------------------------------------------------------------

vorl_frame_info* vorl_frame_begin(vorl_window* window)
{
    if (!window->gl || !window->sdl) return nullptr;
    vorl_frame_show(window);
    if (SDL_GetWindowFlags(sdl_of(window)) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return nullptr;
    vorl_mutex_lock(window->size_lock);
    if (window->not_drawable) {
        vorl_mutex_unlock(window->size_lock);
        return nullptr;
    }
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(sdl_of(window), &w, &h);
    window->frame = {nullptr, w > 0 ? w : window->width, h > 0 ? h : window->height, 0};
    return &window->frame;
}

int vorl_frame_end(vorl_window* window)
{
    if (!window->gl) return 0;
    SDL_GL_SwapWindow(sdl_of(window));
    vorl_mutex_unlock(window->size_lock);
    return 1;
}

int vorl_frame_end_later(vorl_window* window)
{
    if (!window->gl) return 0;
    // A software rasteriser starts on what was drawn only at a flush.
    glFlush();
    window->show_pending = 1;
    vorl_mutex_unlock(window->size_lock);
    return 1;
}

void vorl_frame_show(vorl_window* window)
{
    if (!window->show_pending) return;
    window->show_pending = 0;
    if (window->gl && window->sdl) SDL_GL_SwapWindow(sdl_of(window));
}
