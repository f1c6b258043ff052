// Input devices and their axes: the cursor, the joysticks (over SDL2's joystick
// API) and the optional raw mouse, all behind one table of operations.
#pragma once

#include <cstdint>

struct vorl_window;
union SDL_Event;

// One input device in its window's list.
struct vorl_device {
    vorl_device* next;
    vorl_window* window;      // owning window
    const char* name;         // unique in the list; no blanks and no "."
    uint32_t id;              // bits 16-30, never 0; button events carry id | button
    int axis_refcount;        // open axis handles
    int buttons_active;       // set once a binding activated the buttons; only those are polled
    int button_count;
    int axis_count;
    int (*open_buttons)(vorl_device* device);          // prepare button reading
    int (*open_axes)(vorl_device* device);             // prepare axis reading; 0 = failure
    void (*close)(vorl_device* device);                // last axis handle closed
    int (*read_axis)(vorl_device* device, int index);  // current value of an axis
    void (*poll)(vorl_device* device);                 // read the device and push button events
    void (*free)(vorl_device* device);                 // release everything, the record included
};

// An open axis of a device.
struct vorl_axis {
    vorl_device* device;
    int index;
};

// Opens an axis by name ("dev.axis[n]", "dev axis n" or an alias); null when
// the name resolves to nothing or the device's axes cannot be opened.
vorl_axis* vorl_axis_open(vorl_window* window, const char* name);
// Releases the handle and its device reference (null does nothing).
void vorl_axis_close(vorl_axis* axis);
// The axis's current value (relative axes: the motion since the last read).
int vorl_axis_read(vorl_axis* axis);
// The null-terminated names of the absolute joystick axes, fixed at window open.
const char* const* vorl_axis_names(vorl_window* window);
// Adds a pooled copy of an axis name to the list being collected at window open.
void vorl_axis_name_add(vorl_window* window, const char* name);

// The address of the window's device list head.
vorl_device** vorl_device_list(vorl_window* window);
// Puts a device at the front of the window's list.
void vorl_device_add(vorl_window* window, vorl_device* device);
// A new id for a device name, unique among the window's devices; 0 when none is free.
uint32_t vorl_device_id(vorl_window* window, const char* name);
// Polls every device from `first` on whose buttons are active.
void vorl_devices_poll(vorl_device* first);
// Closes and frees all devices of the window.
void vorl_devices_close(vorl_window* window);
// Writes the device name made from an instance name (blanks and "." removed,
// "#2", "#3"... appended while the window has a device of that name).
void vorl_device_name_clean(vorl_window* window, const char* instance, char* out, int out_size);

// Adds the cursor device "cursor" (2 axes, no buttons) and its aliases.
void vorl_cursor_add(vorl_window* window);
// Finds the joysticks (and with dinputsticksonly off the raw mouse "Mouse") and
// adds their aliases; 1 when the joystick layer could be used.
int vorl_dinput_open(vorl_window* window);
// A device time stamp (ms, vorl_time clock) less the device's adjustment; a stamp
// after `now_ms` raises the adjustment so that it lands on now.
int64_t vorl_dinput_adjust_stamp(int* adjustment, int64_t stamp_ms, int64_t now_ms);
// Hands a joystick or mouse event of the window system to the device it belongs to.
void vorl_devices_handle_event(vorl_window* window, const SDL_Event* event);
