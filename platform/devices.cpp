// Input devices: the list of a window, axis handles, the cursor, the joysticks
// over SDL2's joystick API and the optional raw mouse.
#include "platform/devices.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/input.h"
#include "platform/log.h"
#include "platform/window.h"
#include "platform/x11.h"
#include "resources/util.h"

// ---- the device list -------------------------------------------------------

vorl_device** vorl_device_list(vorl_window* window) { return &window->devices; }

// Inserts at the head, so list walks meet the newest device first. The name and id must be settled
// before this call: the uniqueness checks walk this same list and would otherwise find the device
// itself.
void vorl_device_add(vorl_window* window, vorl_device* device)
{
    device->window = window;
    device->next = window->devices;
    window->devices = device;
}

static bool id_taken(vorl_window* window, uint32_t id)
{
    for (vorl_device* d = window->devices; d; d = d->next)
        if (d->id == id) return true;
    return false;
}

// Sums the characters at even and odd positions and packs the sums into bits 16-30, leaving the
// low 16 bits clear for a button number. "cursor" gives even 324 and odd 346: 346 * 256 + 324 =
// 88900, masked to 0x5B44, so the id is 0x5B440000.
uint32_t vorl_device_id(vorl_window* window, const char* name)
{
    int even = 0, odd = 0;
    for (int i = 0; name[i]; i++) {
        if (i & 1) odd += (signed char)name[i];
        else even += (signed char)name[i];
    }
    uint32_t id = (uint32_t)((odd * 256 + even) & 0x7FFF) << 16;
    // Steps to the next id on a collision. The mask wraps 0x7FFF0000 round to 0, which the loop
    // condition skips, and the try limit exceeds the 32767 usable ids, so giving up means that all
    // were tested.
    for (int tries = 0; id == 0 || id_taken(window, id); tries++) {
        if (tries >= 65535) return 0;
        id = (id + 0x10000) & 0x7FFF0000u;
    }
    return id;
}

// The next pointer is read after the poll returns, so a poll operation must not free its own
// device.
void vorl_devices_poll(vorl_device* first)
{
    for (vorl_device* d = first; d; d = d->next)
        if (d->buttons_active) d->poll(d);
}

// Frees devices even while axis handles are open, which leaves those handles pointing at freed
// records; vorl_axis_close must therefore come before this call.
void vorl_devices_close(vorl_window* window)
{
    vorl_device* d = window->devices;
    window->devices = nullptr;
    while (d) {
        vorl_device* next = d->next;
        if (d->axis_refcount > 0) {
            d->axis_refcount = 0;
            d->close(d);
        }
        d->free(d);
        d = next;
    }
    // Comes after the loop because stick_free closes SDL joystick handles, which needs the
    // subsystem still running.
    if (window->joysticks_started) {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        window->joysticks_started = 0;
    }
}

static bool name_used(vorl_window* window, const char* name)
{
    for (vorl_device* d = window->devices; d; d = d->next)
        if (strcmp(d->name, name) == 0) return true;
    return false;
}

// Drops the characters that vorl_axis_open uses as separators, so the result can be parsed back
// out of an axis name. "Joystick 1" becomes "Joystick1", and a second one "Joystick1#2".
void vorl_device_name_clean(vorl_window* window, const char* instance, char* out, int out_size)
{
    if (out_size <= 0) return;
    // Leave room for a "#n" suffix so a long name still becomes unique.
    int room = out_size > 16 ? out_size - 12 : out_size;
    int n = 0;
    for (const char* p = instance; *p && n < room - 1; p++)
        if (*p != ' ' && *p != '.') out[n++] = *p;
    out[n] = 0;
    // Each try writes at out + n, replacing the previous suffix instead of adding to it.
    for (int k = 2; name_used(window, out) && k < 1000000; k++) snprintf(out + n, (size_t)(out_size - n), "#%d", k);
}

// ---- axes ------------------------------------------------------------------

vorl_axis* vorl_axis_open(vorl_window* window, const char* name)
{
    name = vorl_alias_lookup(name);
    char device_name[64];
    int index;
    // The first pattern takes the device name up to a '.', the second up to a blank. "cursor-x"
    // becomes "cursor.axis[0]" through its alias and yields device "cursor", index 0. The width 63
    // leaves room for the terminator in device_name.
    if (sscanf(name, "%63[^.].axis[%d]", device_name, &index) != 2 &&
        sscanf(name, "%63s axis %d", device_name, &index) != 2)
        return nullptr;
    if (index < 0) return nullptr;
    vorl_device* d = window->devices;
    while (d && strcmp(d->name, device_name) != 0) d = d->next;
    if (!d || index >= d->axis_count) return nullptr;
    vorl_axis* axis = static_cast<vorl_axis*>(malloc(sizeof(vorl_axis)));
    if (!axis) return nullptr;
    axis->device = d;
    axis->index = index;
    // Only the first handle opens the device; later ones just raise the count. The handle is
    // allocated beforehand, so running out of memory never leaves a device opened with no handle
    // to close it.
    if (d->axis_refcount == 0) {
        if (!d->open_axes(d)) {
            free(axis);
            return nullptr;
        }
        d->axis_refcount = 1;
    } else {
        d->axis_refcount++;
    }
    return axis;
}

void vorl_axis_close(vorl_axis* axis)
{
    if (!axis) return;
    vorl_device* d = axis->device;
    if (--d->axis_refcount <= 0) {
        d->axis_refcount = 0;
        d->close(d);
    }
    free(axis);
}

// The handle must not be null. Handles on the same relative axis share one accumulator, so a read
// through one takes the motion away from the others.
int vorl_axis_read(vorl_axis* axis) { return axis->device->read_axis(axis->device, axis->index); }

const char* const* vorl_axis_names(vorl_window* window) { return window->axis_names; }

void vorl_axis_name_add(vorl_window* window, const char* name)
{
    grow_array* list = window->axis_name_list;
    if (!list) return;
    const char* pooled = vorl_intern(name);
    if (!pooled) return;
    // Compares pointers, not text, and so relies on vorl_intern giving equal names the same
    // address.
    for (int i = 0; i < list->count; i++)
        if (*grow_array_at<const char*>(list, i) == pooled) return;
    grow_array_append(list, &pooled);
}

// ---- the cursor ------------------------------------------------------------

static int cursor_open(vorl_device*) { return 1; }
// Serves as both close and poll: callers invoke these pointers without a null check, so a device
// with nothing to do still needs a function there.
static void cursor_nothing(vorl_device*) {}
static void cursor_free(vorl_device* device) { free(device); }

static int cursor_read_axis(vorl_device* device, int index)
{
    SDL_Window* sdl = static_cast<SDL_Window*>(device->window->sdl);
    if (!sdl) return 0;
    // Asked afresh at each read (SDL's own global state is refreshed only by raw
    // motion, so it goes stale after the pointer is warped).
    int x, y, wx, wy;
    if (vorl_x11_pointer(device->window->x11, &x, &y)) return index == 0 ? x : y;
    // The global position less the window's: client coordinates even while the
    // pointer is outside the window.
    SDL_GetGlobalMouseState(&x, &y);
    // With the pointer at global x 500 and the window at 420, axis 0 reads 80; left of the window
    // it goes negative.
    SDL_GetWindowPosition(sdl, &wx, &wy);
    return index == 0 ? x - wx : y - wy;
}

void vorl_cursor_add(vorl_window* window)
{
    vorl_device* d = static_cast<vorl_device*>(calloc(1, sizeof(vorl_device)));
    if (!d) {
        vorl_log("Out of memory\n");
        return;
    }
    d->name = "cursor";
    d->id = vorl_device_id(window, d->name);
    d->axis_count = 2;
    d->open_buttons = cursor_open;
    d->open_axes = cursor_open;
    d->close = cursor_nothing;
    d->poll = cursor_nothing;
    d->read_axis = cursor_read_axis;
    d->free = cursor_free;
    vorl_device_add(window, d);
    vorl_alias_add("cursor-x", "cursor.axis[0]");
    vorl_alias_add("cursor-y", "cursor.axis[1]");
}

// ---- joysticks and the raw mouse ---------------------------------------------

constexpr int max_axes = 100;
// Button numbers are ORed into the low 16 bits of the device id, so this limit must stay below
// 65536.
constexpr int max_buttons = 500;
constexpr int buffer_items = 25;  // button changes held between two reads
constexpr uint8_t flag_relative = 2;

// A button change waiting to be read, stamped on the vorl_time clock.
struct button_item {
    int button;
    uint8_t value;  // 0x80 pressed, 0 released
    int64_t stamp_ms;
};

// State of one joystick or of the raw mouse. Window events fill the button buffer, and for the
// mouse the axis values too; stick_update later turns the buffer into posted events.
struct stick_device {
    vorl_device base;  // first, so the operations can turn one into the other
    SDL_Joystick* joystick;     // null for the raw mouse
    SDL_JoystickID instance;
    int* axis_values;           // latest value, or the motion since the last read
    uint8_t* previous_buttons;  // 0 or 0x80 per button
    button_item buffer[buffer_items];
    int buffered;
    int timestamp_adjustment;   // ms taken off device stamps; only grows
    uint8_t dinput_flags;
    // Nonzero while buttons are bound or an axis is open; otherwise incoming changes are dropped.
    int acquired;
    char name_text[300];
};

// Valid only for devices made by stick_new; the cursor's record is a bare vorl_device.
static stick_device* as_stick(vorl_device* d) { return reinterpret_cast<stick_device*>(d); }

// With adjustment 0, a stamp of 1050 at time 1000 raises the adjustment to 50 and returns 1000. A
// later stamp of 1080 at time 1040 then gives 1030.
int64_t vorl_dinput_adjust_stamp(int* adjustment, int64_t stamp_ms, int64_t now_ms)
{
    int64_t stamp = stamp_ms - *adjustment;
    if (stamp > now_ms) {
        *adjustment += (int)(stamp - now_ms);
        stamp = now_ms;
    }
    return stamp;
}

// Runs from both the poll and the axis read, so reading an axis also posts the button changes
// waiting in the buffer.
static void stick_update(stick_device* s)
{
    // Axes follow the window system's state (absolute) or its accumulated
    // motion (relative); button changes come from the buffer in arrival order.
    if (s->joystick && !(s->dinput_flags & flag_relative)) {
        for (int i = 0; i < s->base.axis_count; i++) {
            int v = SDL_JoystickGetAxis(s->joystick, i);
            // SDL's range reaches -32768; raising that one value to -32767 makes both directions
            // equally long.
            s->axis_values[i] = v < -32767 ? -32767 : v;
        }
    }
    int64_t now = vorl_time_ms();
    for (int i = 0; i < s->buffered; i++) {
        const button_item& item = s->buffer[i];
        // A change to the state already recorded posts nothing, so repeated presses or releases
        // give one event.
        if (s->previous_buttons[item.button] == item.value) continue;
        s->previous_buttons[item.button] = item.value;
        int64_t stamp = vorl_dinput_adjust_stamp(&s->timestamp_adjustment, item.stamp_ms, now);
        // The stamp is split into seconds and microseconds: 12345 ms becomes 12 and 345000.
        vorl_post_event(s->base.window, s->base.id | (uint32_t)item.button, item.value, (int)(stamp / 1000),
                        (int)(stamp % 1000) * 1000);
    }
    s->buffered = 0;
}

// The range check also keeps button usable as an index into previous_buttons: it drops the -1 of
// unmapped mouse buttons and any joystick button beyond the capped count.
static void stick_buffer(stick_device* s, int button, bool down, int64_t stamp_ms)
{
    // Changes are kept only while someone reads them (bound buttons or open
    // axes); like a device buffer, one that overflows loses the newest.
    if (!s->acquired || button < 0 || button >= s->base.button_count) return;
    if (s->buffered >= buffer_items) return;
    s->buffer[s->buffered++] = {button, (uint8_t)(down ? 0x80 : 0), stamp_ms};
}

static int stick_open(vorl_device* d)
{
    as_stick(d)->acquired = 1;
    return 1;
}

// Closing the last axis must not silence bound buttons, so the device stays acquired while they
// are active. Otherwise unread changes are discarded and cannot appear as stale events after a
// reopen.
static void stick_close(vorl_device* d)
{
    if (!d->buttons_active) {
        as_stick(d)->acquired = 0;
        as_stick(d)->buffered = 0;
    }
}

static void stick_poll(vorl_device* d) { stick_update(as_stick(d)); }

// Reading a relative axis consumes it: motions of 3 and 4 read as 7, then as 0. An absolute axis
// keeps its value. The index must be within axis_count, as vorl_axis_open ensures.
static int stick_read_axis(vorl_device* d, int index)
{
    stick_device* s = as_stick(d);
    stick_update(s);
    int v = s->axis_values[index];
    if (s->dinput_flags & flag_relative) s->axis_values[index] = 0;
    return v;
}

// The name lives inside the record, so it is logged before the record goes. previous_buttons needs
// no free of its own because it points into the axis_values block.
static void stick_free(vorl_device* d)
{
    stick_device* s = as_stick(d);
    vorl_log("Killing %s\n", d->name);
    if (s->timestamp_adjustment > 0) vorl_log("Timestamp adjustment was %d\n", s->timestamp_adjustment);
    free(s->axis_values);
    if (s->joystick) SDL_JoystickClose(s->joystick);
    free(s);
}

// A new device record with the stick operations and its arrays; null when out of
// memory (logged).
static stick_device* stick_new(vorl_window* window, const char* instance, int axes, int buttons)
{
    stick_device* s = static_cast<stick_device*>(calloc(1, sizeof(stick_device)));
    if (s) {
        // axis_values and previous_buttons are one allocation.
        s->axis_values = static_cast<int*>(calloc(1, sizeof(int) * (size_t)axes + (size_t)buttons + 1));
        if (!s->axis_values) {
            free(s);
            s = nullptr;
        }
    }
    if (!s) {
        vorl_log("Out of memory\n");
        return nullptr;
    }
    // The ints come first to keep them aligned. With 4-byte ints, 3 axes and 5 buttons put the
    // button bytes at offset 12.
    s->previous_buttons = reinterpret_cast<uint8_t*>(s->axis_values + axes);
    // The name comes first because the id is computed from the cleaned, unique name. The caller
    // still has to add the device to the list.
    vorl_device_name_clean(window, instance, s->name_text, sizeof s->name_text);
    vorl_device* d = &s->base;
    d->name = s->name_text;
    d->window = window;
    d->id = vorl_device_id(window, d->name);
    d->axis_count = axes;
    d->button_count = buttons;
    d->open_buttons = stick_open;
    d->open_axes = stick_open;
    d->close = stick_close;
    d->read_axis = stick_read_axis;
    d->poll = stick_poll;
    d->free = stick_free;
    return s;
}

// One joystick of the system's list; false when memory ran out (which ends the
// roll call).
static bool add_joystick(vorl_window* window, int index)
{
    const char* instance = SDL_JoystickNameForIndex(index);
    if (!instance) instance = "Joystick";
    vorl_log("%s (%s)\n", instance, instance);
    SDL_Joystick* js = SDL_JoystickOpen(index);
    // A joystick that can't be used is skipped with true, so the roll call goes on to the next
    // one.
    if (!js) {
        vorl_log("Can't create \"%s\"\n", instance);
        return true;
    }
    int axes = SDL_JoystickNumAxes(js);
    int buttons = SDL_JoystickNumButtons(js);
    if (axes < 0 || buttons < 0) {
        vorl_log("Can't get device caps\n");
        SDL_JoystickClose(js);
        return true;
    }
    if (axes == 0 && buttons == 0) {
        vorl_log("Ignoring Dunsel device\n");
        SDL_JoystickClose(js);
        return true;
    }
    vorl_log("%d axes, %d keys\n", axes, buttons);
    if (axes > max_axes) {
        vorl_log("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"%s\"\n", "axis 100");
        vorl_log("Axis count (%d) doesn't match actual number of axes (%d)\n", axes, max_axes);
        axes = max_axes;
    }
    if (buttons > max_buttons) {
        vorl_log("Wow! This thing has a lot of buttons!\nThe first ignored button is called \"%s\"\n", "button 500");
        vorl_log("Button count (%d) doesn't match actual number of buttons (%d)\n", buttons, max_buttons);
        buttons = max_buttons;
    }
    stick_device* s = stick_new(window, instance, axes, buttons);
    if (!s) {
        SDL_JoystickClose(js);
        return false;
    }
    // From here the record owns the SDL handle and stick_free closes it; the earlier exits have to
    // close it themselves.
    s->joystick = js;
    // SDL's button events carry this instance id, not the list index used for opening.
    s->instance = SDL_JoystickInstanceID(js);
    for (int i = 0; i < axes; i++) {
        vorl_log("axis %d is %s\n", i, "absolute");
        char name[256];
        // Uses the "dev axis n" form that vorl_axis_open accepts. The device name is cut at 200
        // characters so that the axis number always fits in the buffer.
        snprintf(name, sizeof name, "%.200s axis %d", s->base.name, i);
        vorl_log("Adding axis \"%s\"\n", name);
        vorl_axis_name_add(window, name);
    }
    vorl_device_add(window, &s->base);
    return true;
}

// The raw mouse: motion and wheel as relative axes, five buttons in the order
// left, right, middle, fourth, fifth.
static void add_mouse(vorl_window* window)
{
    vorl_log("%s (%s)\n", "Mouse", "Mouse");
    // The joystick pointer stays null from the zeroed allocation, and that is how find_stick
    // recognises the mouse.
    stick_device* s = stick_new(window, "Mouse", 3, 5);
    if (!s) return;
    s->dinput_flags = flag_relative;
    vorl_log("%d axes, %d keys\n", 3, 5);
    for (int i = 0; i < 3; i++) vorl_log("axis %d is %s\n", i, "relative");
    vorl_device_add(window, &s->base);
}

int vorl_dinput_open(vorl_window* window)
{
    if (!vorl_option_bool("dinput", 1)) {
        vorl_log("DirectInput disabled\n");
        return 0;
    }
    if (!vorl_sdl_init(SDL_INIT_JOYSTICK)) {
        vorl_log("Can't start the joystick subsystem: %s\n", SDL_GetError());
        return 0;
    }
    // Tells vorl_devices_close to shut the subsystem down again.
    window->joysticks_started = 1;
    vorl_log("DirectInput roll call...\n");
    int count = SDL_NumJoysticks();
    bool more = true;
    for (int i = 0; i < count && more; i++) more = add_joystick(window, i);
    if (more && !vorl_option_bool("dinputsticksonly", 1)) add_mouse(window);
    vorl_log("End of DirectInput roll call\n");
    static const char* const aliases[][2] = {
        {"mouse-x", "Mouse.axis[0]"},        {"mouse-y", "Mouse.axis[1]"},
        {"mouse-left", "Mouse.key[0]"},      {"mouse-right", "Mouse.key[1]"},
        {"mouse-middle", "Mouse.key[2]"},    {"joystick-a-x", "Joystick1.axis[0]"},
        {"joystick-a-y", "Joystick1.axis[1]"}, {"joystick-a-1", "Joystick1.key[0]"},
        {"joystick-a-2", "Joystick1.key[1]"}, {"joystick-b-x", "Joystick2.axis[0]"},
        {"joystick-b-y", "Joystick2.axis[1]"}, {"joystick-b-1", "Joystick2.key[0]"},
        {"joystick-b-2", "Joystick2.key[1]"},
    };
    // Aliases are added whether or not the devices exist; one for an absent device simply fails to
    // open later.
    for (const auto& a : aliases) vorl_alias_add(a[0], a[1]);
    return 1;
}

static stick_device* find_stick(vorl_window* window, bool mouse, SDL_JoystickID instance)
{
    for (vorl_device* d = window->devices; d; d = d->next) {
        // The free operation identifies stick records. This test must precede the cast, since the
        // cursor is in the same list and has none of the stick fields.
        if (d->free != stick_free) continue;
        stick_device* s = as_stick(d);
        if (mouse ? !s->joystick : (s->joystick && s->instance == instance)) return s;
    }
    return nullptr;
}

void vorl_devices_handle_event(vorl_window* window, const SDL_Event* event)
{
    stick_device* s;
    switch (event->type) {
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if ((s = find_stick(window, false, event->jbutton.which)))
            stick_buffer(s, event->jbutton.button, event->type == SDL_JOYBUTTONDOWN,
                         vorl_event_stamp_ms(event->jbutton.timestamp));
        break;
    case SDL_MOUSEMOTION:
        // Motion adds up only while the device is acquired, so movement made before an axis is
        // opened doesn't arrive as a jump at the first read.
        if ((s = find_stick(window, true, 0)) && s->acquired) {
            s->axis_values[0] += event->motion.xrel;
            s->axis_values[1] += event->motion.yrel;
        }
        break;
    case SDL_MOUSEWHEEL:
        // One notch is 120 units, as wheel deltas usually are.
        if ((s = find_stick(window, true, 0)) && s->acquired)
            s->axis_values[2] += (event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -120 : 120) * event->wheel.y;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if ((s = find_stick(window, true, 0))) {
            // SDL numbers buttons from 1, so entry 0 is a filler. SDL's right button, 3, becomes
            // key 1, and numbers from 6 up become -1, which stick_buffer drops.
            static const int order[] = {-1, 0, 2, 1, 3, 4};  // SDL's left, middle, right, x1, x2
            int b = event->button.button < 6 ? order[event->button.button] : -1;
            // Stamped like the window's own button events.
            int seconds, microseconds;
            vorl_message_time(&seconds, &microseconds);
            stick_buffer(s, b, event->type == SDL_MOUSEBUTTONDOWN, (int64_t)seconds * 1000 + microseconds / 1000);
        }
        break;
    default:
        break;
    }
}
