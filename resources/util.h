// Shared utilities: the growable array, the console's reporting functions,
// allocation that never fails, the string pool and an in-place heapsort.
#pragma once

#include <cassert>
#include <cstddef>
#include <initializer_list>

// A growable array of fixed-size elements, embedded by value in its owner.
struct grow_array {
    void* items;       // capacity * element_size bytes
    int capacity;      // elements the storage holds
    int count;         // elements in use
    int element_size;  // bytes of one element (always from sizeof)
};

// Sets up an array with room for `capacity` elements of `element_size` bytes.
void grow_array_init(grow_array* array, int element_size, int capacity = 16);
// Frees the storage and leaves the array empty (capacity 0).
void grow_array_free(grow_array* array);
// Appends one element (copied, or zero-filled when element is null); the storage
// doubles when full (an array of capacity 0 gets 16). Returns 0 when it could not
// grow, leaving the array as it was, else 1.
int grow_array_append(grow_array* array, const void* element);
// Element i (0 <= i < count: the caller's duty) of an array of T.
template <typename T>
inline T* grow_array_at(grow_array* array, int i)
{
    assert(i >= 0 && i < array->count);
    return static_cast<T*>(array->items) + i;
}

constexpr int message_ring_size = 1000;
constexpr int message_line_chars = 128;

// The last 1000 console messages and what of them is shown on screen. Written
// by console_message; the console's page and the HUD read it, and the main
// loop takes shown lines away as they expire. Never reset.
struct message_ring_t {
    char lines[message_ring_size][message_line_chars];
    int write_index;    // slot the next message overwrites
    int visible_count;  // most recent lines shown on screen
    double show_until;  // app.total_time until which no shown line is taken away
};
extern message_ring_t message_ring;

// Shows one line to the player and writes it to the log; returns the new count
// of lines shown. Every part reports through it.
int console_message(const char* text);
// console_message of a printf-formatted text (formatted to at most 1099 characters).
int console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// malloc that never returns null: on failure closes the open audio driver and
// window, shows "Out of virtual memory" and exits with status 1.
void* xmalloc(size_t size);
// realloc with the same fatal path.
void* xrealloc(void* pointer, size_t size);
// The fatal out-of-memory path itself.
[[noreturn]] void xmalloc_fail();

// One pooled, shared, read-only copy per distinct string.
const char* intern_string(const char* text);

// 1 when a name read from a file has at least one printable byte (neither white
// space nor a control character); a name without one would be written back as
// nothing, shifting every later field of its line.
int name_is_printable(const char* name);
// 1 when every value is finite: a file's number that read as infinite or not a
// number would be saved as a text its reader cannot take back.
int all_finite(std::initializer_list<float> values);

// Sorts count records of record_size bytes in place, ascending by the comparator
// (which returns > 0 when a belongs after b). Not stable.
void heap_sort(void* records, int count, int record_size, int (*compare)(const void* a, const void* b));
