// Input events and their names: the time-stamped event ring of a window, the
// event polls, key, mouse and device-button names, aliases and the name pool.
#pragma once

#include <cstdint>

struct vorl_window;
struct vorl_device;

// Event codes besides typed characters (0-255) and device buttons (id | n).
constexpr uint32_t vorl_key_base = 0x1000;      // + scan code, + 256 for extended keys
constexpr uint32_t vorl_mouse_left = 0x2000;
constexpr uint32_t vorl_mouse_middle = 0x2001;
constexpr uint32_t vorl_mouse_right = 0x2002;
constexpr uint32_t vorl_close_event = 0xDEAD;   // the user asked to close the window
constexpr uint32_t vorl_release_bit = 0x80000000u;

constexpr int vorl_event_ring_size = 256;

// The events queued in a window, oldest first at head, kept in stamp order.
struct vorl_event_ring {
    int head;                                    // slot of the oldest event
    int count;                                   // events queued (0-256)
    uint32_t code[vorl_event_ring_size];         // bit 31 set = release
    int seconds[vorl_event_ring_size];           // stamp on the vorl_time clock
    int microseconds[vorl_event_ring_size];
};

// Ring operations without the lock. Push drops the event when the ring is full
// (returns 0) and otherwise keeps the ring in stamp order, an equal stamp
// staying behind the events already queued.
int vorl_event_push(vorl_event_ring* ring, uint32_t code, int down, int seconds, int microseconds);
// Push stamped with the current vorl_time.
int vorl_event_push_now(vorl_event_ring* ring, uint32_t code, int down);
// Takes the oldest event with its stamp; 0 when the ring is empty.
int vorl_event_pop(vorl_event_ring* ring, uint32_t* code, int* down, int* seconds, int* microseconds);
// Takes the oldest event without its stamp.
int vorl_event_pop_code(vorl_event_ring* ring, uint32_t* code, int* down);
// Takes the oldest event only when it is stamped at or before (seconds, microseconds).
int vorl_event_pop_before(vorl_event_ring* ring, uint32_t* code, int* down, int seconds, int microseconds);

// Pushes under the window's event lock.
void vorl_post_event(vorl_window* window, uint32_t code, int down, int seconds, int microseconds);
// The same, stamped with the current vorl_time.
void vorl_post_event_now(vorl_window* window, uint32_t code, int down);

// The oldest queued event (after pumping messages and polling devices); 0 when none.
int vorl_event_poll(vorl_window* window, uint32_t* code, int* down);
// The same with its time stamp.
int vorl_event_poll_stamped(vorl_window* window, uint32_t* code, int* down, int* seconds, int* microseconds);
// The oldest event when it is stamped at or before the given time, else 0.
int vorl_event_poll_before(vorl_window* window, uint32_t* code, int* down, int seconds, int microseconds);

// Handles the pending window-system messages of this thread (where the window's
// message handler runs for windows without a message thread).
void vorl_pump_messages(vorl_window* window);
// The stamp of the window message being handled, on the vorl_time clock.
void vorl_message_time(int* seconds, int* microseconds);
// A window-system event stamp (SDL milliseconds) moved onto the vorl_time clock,
// in milliseconds, using the offset measured at the current pump.
int64_t vorl_event_stamp_ms(uint32_t sdl_timestamp);
// Measures how the window system's own clock (the X server's) lies against ours,
// at window open; without such a clock events keep the pump's time.
void vorl_event_clock_measure(vorl_window* window);

// The window system's server times (ms, wrapping at 2^32) moved onto the
// vorl_time clock by one offset: the least "our time minus server time" seen,
// each observation being taken at or after the moment it stamps.
struct vorl_clock_map {
    int known;               // an offset has been observed
    int64_t offset;          // our ms minus unwrapped server ms
    uint32_t last_server;    // the newest server time seen, for unwrapping
    int64_t last_unwrapped;  // the same, unwrapped
};
// Notes that server time `server_ms` had passed by our time `our_ms`.
void vorl_clock_map_observe(vorl_clock_map* map, uint32_t server_ms, int64_t our_ms);
// A server time on our clock, observing it first as passed by `pump_ms` (when
// the event was taken from the window system): never after pump_ms.
int64_t vorl_clock_map_stamp(vorl_clock_map* map, uint32_t server_ms, int64_t pump_ms);

// The event code for a key, mouse, special or device-button name (aliases
// applied); 0 when the name means nothing.
int vorl_key_code(vorl_window* window, uint32_t* code, const char* name);
// The keyboard, mouse or special code for a name (no aliases, no devices).
int vorl_key_lookup(uint32_t* code, const char* name);
// The pooled name of an event code; null for characters and unknown codes.
const char* vorl_key_name(vorl_window* window, uint32_t code);
// The pooled name "<device> button <n>" of a device button code.
const char* vorl_button_name(vorl_device* device, uint32_t code);
// Builds the system's names of the 512 key codes (once per process).
void vorl_key_names_init();
// The system's name of key code k (0-511), "" when it has none.
const char* vorl_system_key_name(int k);

// The set-1 key code (scan code, +256 for extended keys) of an SDL scancode; 0
// for keys without one.
int vorl_scancode_key(int sdl_scancode);

// Gives `name` the value `value` for key and axis lookups; 0 when refused (the
// name already has an alias) or out of memory.
int vorl_alias_add(const char* name, const char* value);
// The alias value of a name, or the name itself.
const char* vorl_alias_lookup(const char* name);

// The pooled copy of a text (one per distinct text); null when out of memory.
const char* vorl_intern(const char* text);
// 0 when two names match up to case and blank/underscore, else their order.
int vorl_name_compare_loose(const char* a, const char* b);
