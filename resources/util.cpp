// Shared utilities: growable arrays, the console's message ring and its
// reporting functions, xmalloc, the string pool and heapsort.
#include "resources/util.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/app.h"
#include "game/settings.h"
#include "platform/audio.h"
#include "platform/log.h"
#include "platform/window.h"

// ---- checks of values read from files -------------------------------------------

int name_is_printable(const char* name)
{
    // Bytes are read as unsigned, so those of 0x80 and above, as in UTF-8 names, count as
    // printable instead of comparing as negative. An empty name or one of blanks only gives 0.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++)
        if (*p > ' ' && *p != 0x7f) return 1;
    return 0;
}

int all_finite(std::initializer_list<float> values)
{
    for (float v : values)
        if (!std::isfinite(v)) return 0;
    return 1;
}

// ---- growable arrays ---------------------------------------------------------

void grow_array_init(grow_array* array, int element_size, int capacity)
{
    array->element_size = element_size;
    array->count = 0;
    array->capacity = capacity;
    // With capacity 0 nothing is allocated, and the first append creates the storage.
    array->items = capacity > 0 ? xmalloc((size_t)capacity * (size_t)element_size) : nullptr;
}

// The element size is kept, so a freed array can be appended to again.
void grow_array_free(grow_array* array)
{
    free(array->items);
    array->items = nullptr;
    array->capacity = 0;
    array->count = 0;
}

// The element must not lie in this array's own storage, which growing may move before the copy is
// made.
int grow_array_append(grow_array* array, const void* element)
{
    if (array->count >= array->capacity) {
        // A capacity of 0 would double to 0; such an array starts at 16.
        int capacity = array->count > 0 ? 2 * array->count : 16;
        // The result goes to its own variable first: when realloc fails, the old block is still
        // valid and still owned by the array.
        void* items = realloc(array->items, (size_t)capacity * (size_t)array->element_size);
        if (!items) return 0;
        array->items = items;
        array->capacity = capacity;
    }
    char* slot = static_cast<char*>(array->items) + (size_t)array->count * (size_t)array->element_size;
    if (element) memcpy(slot, element, (size_t)array->element_size);
    else memset(slot, 0, (size_t)array->element_size);
    array->count++;
    return 1;
}

// ---- allocation ----------------------------------------------------------------

void xmalloc_fail()
{
    // A full-screen display mode is given back before the message box shows.
    vorl_audio_close_current();
    vorl_gl_close_current();
    vorl_message_box("Error", "Out of virtual memory");
    exit(1);
}

message_ring_t message_ring;

int console_message(const char* text)
{
    size_t len = strlen(text);
    bool ends_newline = len > 0 && text[len - 1] == '\n';
    // Text with an escape sequence gets a reset after it, so that its colour does not run on into
    // later log lines.
    const char* reset = strchr(text, '\033') ? "\033[0m" : "";
    vorl_log(ends_newline ? "%s%s" : "%s%s\n", text, reset);

    char* line = message_ring.lines[message_ring.write_index];
    // The ring keeps at most 127 characters of the text; the log line above got all of it.
    snprintf(line, message_line_chars, "%s", text);
    // After slot 999 the index wraps to 0 and the oldest message is overwritten.
    message_ring.write_index = (message_ring.write_index + 1) % message_ring_size;
    if (message_ring.visible_count < opt_message_lines) message_ring.visible_count++;
    // Each message restarts the two seconds for all the lines shown, not just its own.
    message_ring.show_until = app.total_time + 2.0;
    return message_ring.visible_count;
}

int console_printf(const char* format, ...)
{
    char text[1100];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return console_message(text);
}

void* xmalloc(size_t size)
{
    void* p = malloc(size);
    if (!p) xmalloc_fail();
    return p;
}

void* xrealloc(void* pointer, size_t size)
{
    void* p = realloc(pointer, size);
    if (!p) xmalloc_fail();
    return p;
}

// ---- string pool -------------------------------------------------------------

static grow_array string_pool;

// The search is linear. Growing the pool moves only the array of pointers, so strings handed out
// earlier stay where they are.
const char* intern_string(const char* text)
{
    if (!string_pool.items) grow_array_init(&string_pool, sizeof(char*));
    char** entries = static_cast<char**>(string_pool.items);
    for (int i = 0; i < string_pool.count; i++)
        if (strcmp(entries[i], text) == 0) return entries[i];
    size_t len = strlen(text);
    char* copy = static_cast<char*>(malloc(len + 1));
    if (!copy) xmalloc_fail();
    memcpy(copy, text, len + 1);
    grow_array_append(&string_pool, &copy);  // unpooled but valid when this fails
    return copy;
}

// ---- heapsort -----------------------------------------------------------------

static void swap_bytes(char* a, char* b, int size)
{
    for (int i = 0; i < size; i++) {
        char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

static void sift_down(char* base, int parent, int n, int size, int (*compare)(const void*, const void*))
{
    for (;;) {
        // The children of record p are 2p + 1 and 2p + 2; a first child at or past n means that p
        // is a leaf.
        int child = 2 * parent + 1;
        if (child >= n) return;
        // The larger child is chosen, so that after a swap it is not below its sibling.
        if (child + 1 < n && compare(base + (size_t)(child + 1) * size, base + (size_t)child * size) > 0) child++;
        if (compare(base + (size_t)child * size, base + (size_t)parent * size) <= 0) return;
        swap_bytes(base + (size_t)child * size, base + (size_t)parent * size, size);
        parent = child;
    }
}

void heap_sort(void* records, int count, int record_size, int (*compare)(const void*, const void*))
{
    char* base = static_cast<char*>(records);
    // Builds the heap from the last parent back to the root; with 5 records that starts at index
    // 1, as 2 to 4 are leaves.
    for (int i = count / 2 - 1; i >= 0; i--) sift_down(base, i, count, record_size, compare);
    // The root is the largest of the first n records and goes to their end, then the shorter heap
    // is repaired: 3 1 2 becomes 2 1 3, then 1 2 3. Counts of 0 and 1 skip both loops.
    for (int n = count; n > 1; n--) {
        swap_bytes(base, base + (size_t)(n - 1) * record_size, record_size);
        sift_down(base, 0, n - 1, record_size, compare);
    }
}
