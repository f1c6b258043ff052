// The event ring and its polls, key names, aliases and the name pool.
#include "platform/input.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/devices.h"
#include "platform/log.h"
#include "platform/window.h"
#include "platform/x11.h"

// ---- the ring --------------------------------------------------------------

static bool stamp_after(int s1, int u1, int s2, int u2) { return s1 > s2 || (s1 == s2 && u1 > u2); }

// Insertion sort from the tail: with stamps 10, 20 and 30 queued, a new 15 shifts 30 and 20 one
// slot back and lands behind 10. An event newer than all the others costs a single comparison.
int vorl_event_push(vorl_event_ring* ring, uint32_t code, int down, int seconds, int microseconds)
{
    // This test comes before any write, so a full ring stays as it was and the new event is the
    // one lost, even if it is older than those queued.
    if (ring->count >= vorl_event_ring_size) return 0;
    // Masking replaces a modulo only because the ring size is a power of two. Head 250 with 10
    // events gives 260 & 255 = slot 4, and the slot before 0 is -1 & 255 = 255.
    constexpr int mask = vorl_event_ring_size - 1;
    int slot = (ring->head + ring->count) & mask;
    ring->count++;
    // Device events carry their own, possibly earlier stamps: walk the new event
    // towards the head past every later one, so the ring stays in stamp order.
    while (slot != ring->head) {
        int before = (slot - 1) & mask;
        // The comparison is strict, so the walk stops at an equal stamp and events of the same
        // microsecond leave in the order they were pushed.
        if (!stamp_after(ring->seconds[before], ring->microseconds[before], seconds, microseconds)) break;
        ring->code[slot] = ring->code[before];
        ring->seconds[slot] = ring->seconds[before];
        ring->microseconds[slot] = ring->microseconds[before];
        slot = before;
    }
    // Bit 31 belongs to the ring: it is overwritten here and stripped again by vorl_event_pop, so
    // a code can't use it for anything else.
    ring->code[slot] = down ? code & ~vorl_release_bit : code | vorl_release_bit;
    ring->seconds[slot] = seconds;
    ring->microseconds[slot] = microseconds;
    return 1;
}

int vorl_event_push_now(vorl_event_ring* ring, uint32_t code, int down)
{
    int s, u;
    vorl_time(&s, &u);
    return vorl_event_push(ring, code, down, s, u);
}

// On an empty ring none of the outputs is written. The code and down pointers must be valid, while
// either stamp pointer may be null.
int vorl_event_pop(vorl_event_ring* ring, uint32_t* code, int* down, int* seconds, int* microseconds)
{
    if (ring->count == 0) return 0;
    int slot = ring->head;
    *code = ring->code[slot] & ~vorl_release_bit;
    *down = (ring->code[slot] & vorl_release_bit) ? 0 : 1;
    if (seconds) *seconds = ring->seconds[slot];
    if (microseconds) *microseconds = ring->microseconds[slot];
    ring->head = (slot + 1) & (vorl_event_ring_size - 1);
    ring->count--;
    return 1;
}

int vorl_event_pop_code(vorl_event_ring* ring, uint32_t* code, int* down)
{
    return vorl_event_pop(ring, code, down, nullptr, nullptr);
}

// Looking at the head alone is enough, because stamp order makes it the earliest event; if it is
// too late, so are all those behind it. A refused event stays queued.
int vorl_event_pop_before(vorl_event_ring* ring, uint32_t* code, int* down, int seconds, int microseconds)
{
    if (ring->count == 0) return 0;
    if (stamp_after(ring->seconds[ring->head], ring->microseconds[ring->head], seconds, microseconds)) return 0;
    return vorl_event_pop_code(ring, code, down);
}

// The lock covers the whole push because the shifting passes through states in which an event is
// in two slots at once. The push's result is not passed on, so a caller does not learn of an event
// dropped by a full ring.
void vorl_post_event(vorl_window* window, uint32_t code, int down, int seconds, int microseconds)
{
    vorl_mutex_lock(window->event_lock);
    vorl_event_push(&window->events, code, down, seconds, microseconds);
    vorl_mutex_unlock(window->event_lock);
}

// The clock is read before the lock is taken, so another thread can get a later stamp in first;
// the ordered insert in vorl_event_push still puts the two right.
void vorl_post_event_now(vorl_window* window, uint32_t code, int down)
{
    int s, u;
    vorl_time(&s, &u);
    vorl_post_event(window, code, down, s, u);
}

// ---- message pump and stamps ----------------------------------------------

// Both clocks read together at the start of each pump: an SDL stamp becomes
// "now on our clock minus its age on SDL's", so no stamp lies in the future and
// a drift between the two clocks never builds up. SDL stamps an event when it
// is pumped, not when it happened, so key and button events take the window
// system's own time instead where it gives one (the X server's).
static uint32_t pump_sdl_ms;
static int64_t pump_our_ms;
// Set before an event goes to vorl_wnd_proc, so that the handler can ask for its stamp through
// vorl_message_time.
static int64_t message_ms;
static int64_t input_floor_ms;  // the newest key, button or character stamp handed out
// One map for the whole process, not one per window: measuring for any window replaces it.
static vorl_clock_map server_clock;

// With pump_sdl_ms 5000 and pump_our_ms 90000, an event stamped 4990 has age 10 and becomes 89990.
// The unsigned subtraction stays right when SDL's 32-bit counter wraps between the two.
int64_t vorl_event_stamp_ms(uint32_t sdl_timestamp)
{
    uint32_t age = pump_sdl_ms - sdl_timestamp;
    // A stamp of 5003 against a pump at 5000 gives age 0xFFFFFFFD; without this clamp the event
    // would land some 49 days in the past.
    if (age > 0x7fffffffu) age = 0;  // stamped after the clocks were read
    return pump_our_ms - (int64_t)age;
}

// Example: server 1000 seen at our 5000 gives offset 4000; server 1100 at 5090 lowers it to 3990;
// server 1200 at 5250 would give 4050 and is ignored, the extra 60 ms being taken as delay in
// delivery.
void vorl_clock_map_observe(vorl_clock_map* map, uint32_t server_ms, int64_t our_ms)
{
    // The signed 32-bit difference carries the count over a wrap: from 0xFFFFFFF0 to 0x10 is +32,
    // not a huge step back. It holds as long as two times lie less than about 24.8 days apart.
    int64_t server;
    if (!map->known) {
        server = server_ms;
    } else {
        // Server times wrap after 49.7 days; steps between two are small.
        server = map->last_unwrapped + (int32_t)(server_ms - map->last_server);
    }
    // A time that arrives out of order may still improve the offset, but it must not move the
    // reference point for unwrapping backwards.
    if (!map->known || server > map->last_unwrapped) {
        map->last_server = server_ms;
        map->last_unwrapped = server;
    }
    int64_t offset = our_ms - server;
    if (!map->known || offset < map->offset) map->offset = offset;
    map->known = 1;
}

// Observing first is what keeps the result at or before pump_ms, since the offset is then no
// greater than pump_ms minus this server time. With offset 3990, server 1200 taken at 5250 is
// stamped 5190. On an unknown map the result is pump_ms itself.
int64_t vorl_clock_map_stamp(vorl_clock_map* map, uint32_t server_ms, int64_t pump_ms)
{
    vorl_clock_map_observe(map, server_ms, pump_ms);
    // The difference is zero for the newest server time and negative for one that arrived late, so
    // both are unwrapped against the same reference.
    return map->last_unwrapped + (int32_t)(server_ms - map->last_server) + map->offset;
}

void vorl_event_clock_measure(vorl_window* window)
{
    // Starting from an empty map matters because the offset otherwise only shrinks: an old,
    // smaller one would outlive the new measurement. If the server gives no time, the map stays
    // unknown until the first stamped event fills it.
    server_clock = vorl_clock_map{};
    // Our clock is read once the server has answered, so the offset can put a
    // stamp a little after the true time but never past the pump that took it.
    uint32_t server_ms;
    if (vorl_x11_server_time(window->x11, &server_ms)) vorl_clock_map_observe(&server_clock, server_ms, vorl_time_ms());
}

// Splits whole milliseconds, so 12345 becomes 12 s and 345000 microseconds. The value stays that
// of the last stamped event until the next one replaces it.
void vorl_message_time(int* seconds, int* microseconds)
{
    *seconds = (int)(message_ms / 1000);
    *microseconds = (int)(message_ms % 1000) * 1000;
}

// These are the types that may take the X server's stamp. Text input is left out, since it takes
// over the stamp of its key instead.
static bool key_or_button(uint32_t type)
{
    return type == SDL_KEYDOWN || type == SDL_KEYUP || type == SDL_MOUSEBUTTONDOWN || type == SDL_MOUSEBUTTONUP;
}

void vorl_pump_messages(vorl_window* window)
{
    // The window runs on the thread that opened it (there is no message thread
    // here), so every poll handles the pending window-system events itself.
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    vorl_window_switch_pending(window);
    SDL_PumpEvents();
    // Both clocks are read after SDL_PumpEvents, so the events it has just gathered are normally
    // no younger than this reading and their ages come out as zero or more.
    pump_sdl_ms = SDL_GetTicks();
    pump_our_ms = vorl_time_ms();
    // SDL hands on the X event behind each key or button event just before it.
    bool server_stamped = false;
    int64_t server_stamp = 0;
    uint32_t previous_type = 0;
    SDL_Event event;
    // SDL_PeepEvents takes one event off the queue without pumping again, so the pair of clock
    // readings above stays valid for the whole loop.
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        uint32_t type = event.type;
        if (type == SDL_SYSWMEVENT) {
            uint32_t server_ms;
            // The flag is overwritten by each X event, so one that carries no time also cancels a
            // stamp left by the one before it.
            server_stamped = vorl_x11_event_time(&event, &server_ms);
            if (server_stamped) server_stamp = vorl_clock_map_stamp(&server_clock, server_ms, pump_our_ms);
            vorl_wnd_proc(window, &event);
            // Skips the resets at the end of the loop: the server stamp must survive until the
            // next SDL event, and previous_type must still say key down if an X event sits between
            // a key and its character.
            continue;
        }
        if (key_or_button(type) || type == SDL_TEXTINPUT) {
            int64_t ms;
            // The server's stamp comes first, then for a character the stamp of the key down just
            // before it, then SDL's own stamp moved onto our clock.
            if (key_or_button(type) && server_stamped) ms = server_stamp;
            else if (type == SDL_TEXTINPUT && previous_type == SDL_KEYDOWN) ms = message_ms;  // its key's
            else ms = vorl_event_stamp_ms(event.common.timestamp);
            // One offset serves all, but it can shrink as better observations
            // come: stamps must still never go backwards.
            if (ms < input_floor_ms) ms = input_floor_ms;
            // If the offset shrinks from 3990 to 3980, server times 1200 and 1205 map to 5190 and
            // 5185; the second is raised to 5190, so the later press can't be queued ahead of the
            // earlier one.
            input_floor_ms = message_ms = ms;
        } else {
            // Other events neither obey nor raise the floor, so a window event can't push later
            // key stamps forward.
            message_ms = vorl_event_stamp_ms(event.common.timestamp);
        }
        // A server stamp serves one event only; a key or button event that comes without its own X
        // event must fall back to SDL's time.
        server_stamped = false;
        previous_type = type;
        vorl_wnd_proc(window, &event);
    }
}

// ---- polls -----------------------------------------------------------------

static int poll_event(vorl_window* window, uint32_t* code, int* down, int* seconds, int* microseconds, bool before,
                      int until_s, int until_u)
{
    vorl_pump_messages(window);
    // The second try happens only when the first found nothing. With a time limit, a queue holding
    // only later events counts as nothing too, so the devices still get their chance to add an
    // earlier one.
    for (int attempt = 0; attempt < 2; attempt++) {
        // The lock is held just for the pop and is released before vorl_devices_poll runs.
        vorl_mutex_lock(window->event_lock);
        int got = before ? vorl_event_pop_before(&window->events, code, down, until_s, until_u)
                         : vorl_event_pop(&window->events, code, down, seconds, microseconds);
        vorl_mutex_unlock(window->event_lock);
        if (got) return 1;
        // Nothing queued: let the devices with active buttons push their changes.
        if (attempt == 0) vorl_devices_poll(window->devices);
    }
    return 0;
}

int vorl_event_poll(vorl_window* window, uint32_t* code, int* down)
{
    return poll_event(window, code, down, nullptr, nullptr, false, 0, 0);
}

int vorl_event_poll_stamped(vorl_window* window, uint32_t* code, int* down, int* seconds, int* microseconds)
{
    return poll_event(window, code, down, seconds, microseconds, false, 0, 0);
}

int vorl_event_poll_before(vorl_window* window, uint32_t* code, int* down, int seconds, int microseconds)
{
    return poll_event(window, code, down, nullptr, nullptr, true, seconds, microseconds);
}

// ---- the name pool ---------------------------------------------------------

struct intern_node {
    intern_node* next;
    // The text is stored in the same block as the node and runs on past this one declared byte.
    char text[1];
};
static intern_node* intern_list;  // ascending byte order; nodes are never removed

// Equal texts give the same pointer, and it stays valid for the life of the process, so callers
// may keep it and must not free it.
const char* vorl_intern(const char* text)
{
    // Walking the address of the link, not the node, lets an insert at the front, in the middle or
    // at the end use the same two assignments.
    intern_node** link = &intern_list;
    while (*link) {
        int order = strcmp((*link)->text, text);
        if (order == 0) return (*link)->text;
        // The list is sorted, so the first greater text proves this one is absent and marks its
        // place: "B" goes in front of "C".
        if (order > 0) break;
        link = &(*link)->next;
    }
    size_t len = strlen(text);
    // The node's size already includes text[1], which provides the byte for the terminator, so
    // adding len is enough.
    intern_node* node = static_cast<intern_node*>(malloc(sizeof(intern_node) + len));
    if (!node) return nullptr;
    memcpy(node->text, text, len + 1);
    node->next = *link;
    *link = node;
    return node->text;
}

// ---- aliases ---------------------------------------------------------------

struct alias_node {
    alias_node* next;
    char* name;
    char* value;
};
static alias_node* alias_list;  // newest first; nodes are never removed

// The first alias for a name stands, and a second is refused even if its value is the same. Both
// strings are copied, so the caller keeps its own.
int vorl_alias_add(const char* name, const char* value)
{
    for (alias_node* a = alias_list; a; a = a->next) {
        if (strcmp(a->name, name) == 0) {
            vorl_log("Second alias for '%s' ('%s') ignored\n", name, value);
            return 0;
        }
    }
    alias_node* node = static_cast<alias_node*>(malloc(sizeof(alias_node)));
    char* name_copy = strdup(name);
    char* value_copy = strdup(value);
    // All three allocations are tested together; free accepts null, so one cleanup serves
    // whichever of them failed, and nothing has been linked yet.
    if (!node || !name_copy || !value_copy) {
        free(node);
        free(name_copy);
        free(value_copy);
        vorl_log("Can't alias %s to %s -- out of memory\n", name, value);
        return 0;
    }
    node->name = name_copy;
    node->value = value_copy;
    node->next = alias_list;
    alias_list = node;
    return 1;
}

// Only one step is followed: with a set to b and b set to c, looking up a gives b. Without an
// alias the caller's own pointer comes back, so the result may live no longer than the argument.
const char* vorl_alias_lookup(const char* name)
{
    for (alias_node* a = alias_list; a; a = a->next)
        if (strcmp(a->name, name) == 0) return a->value;
    return name;
}

// ---- key codes -------------------------------------------------------------

// The one table from SDL scancodes to set-1 key codes (+256 for extended keys).
struct scancode_row {
    SDL_Scancode scancode;
    int key;
};
static const scancode_row scancode_table[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_PAUSE, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A}, {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D}, {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_KP_EQUALS, 0x59}, {SDL_SCANCODE_KP_ENTER, 0x11C},
    {SDL_SCANCODE_RCTRL, 0x11D}, {SDL_SCANCODE_KP_DIVIDE, 0x135}, {SDL_SCANCODE_PRINTSCREEN, 0x137},
    {SDL_SCANCODE_RALT, 0x138}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x145}, {SDL_SCANCODE_HOME, 0x147},
    {SDL_SCANCODE_UP, 0x148}, {SDL_SCANCODE_PAGEUP, 0x149}, {SDL_SCANCODE_LEFT, 0x14B},
    {SDL_SCANCODE_RIGHT, 0x14D}, {SDL_SCANCODE_END, 0x14F}, {SDL_SCANCODE_DOWN, 0x150},
    {SDL_SCANCODE_PAGEDOWN, 0x151}, {SDL_SCANCODE_INSERT, 0x152}, {SDL_SCANCODE_DELETE, 0x153},
    {SDL_SCANCODE_LGUI, 0x15B}, {SDL_SCANCODE_RGUI, 0x15C}, {SDL_SCANCODE_APPLICATION, 0x15D},
};

// The table is spread into an array on the first call, making later calls a plain index. Scancodes
// without a row keep the static array's zero, the same answer as for one out of range.
int vorl_scancode_key(int sdl_scancode)
{
    static int keys[SDL_NUM_SCANCODES];
    static bool built;
    if (!built) {
        for (const scancode_row& row : scancode_table) keys[row.scancode] = row.key;
        built = true;
    }
    return sdl_scancode >= 0 && sdl_scancode < SDL_NUM_SCANCODES ? keys[sdl_scancode] : 0;
}

// ---- key names -------------------------------------------------------------

struct key_name_entry {
    // In special_names this is a complete event code; in key_names it is the bare key code, to
    // which vorl_key_base has to be added.
    uint32_t code;
    const char* name;
};

static const key_name_entry special_names[] = {
    {vorl_close_event, "Close"},
    {vorl_mouse_left, "Mouse Left"},
    {vorl_mouse_middle, "Mouse Middle"},
    {vorl_mouse_right, "Mouse Right"},
};

// The program's own key names (codes are scan codes, +256 for extended keys).
// "M" is 0x32 and "N" 0x31, the codes those keys really send.
static const key_name_entry key_names[] = {
    {0x01, "Esc"}, {0x0B, "0"}, {0x02, "1"}, {0x03, "2"}, {0x04, "3"}, {0x05, "4"}, {0x06, "5"},
    {0x07, "6"}, {0x08, "7"}, {0x09, "8"}, {0x0A, "9"}, {0x1E, "A"}, {0x30, "B"}, {0x2E, "C"},
    {0x20, "D"}, {0x12, "E"}, {0x21, "F"}, {0x22, "G"}, {0x23, "H"}, {0x17, "I"}, {0x24, "J"},
    {0x25, "K"}, {0x26, "L"}, {0x32, "M"}, {0x31, "N"}, {0x18, "O"}, {0x19, "P"}, {0x10, "Q"},
    {0x13, "R"}, {0x1F, "S"}, {0x14, "T"}, {0x16, "U"}, {0x2F, "V"}, {0x11, "W"}, {0x2D, "X"},
    {0x15, "Y"}, {0x2C, "Z"}, {0x0C, "-"}, {0x0D, "="}, {0x1A, "["}, {0x1B, "]"}, {0x27, ";"},
    {0x28, "'"}, {0x29, "`"}, {0x2B, "\\"}, {0x33, ","}, {0x34, "."}, {0x35, "/"},
    {0x0E, "Backspace"}, {0x0F, "Tab"}, {0x1C, "Enter"}, {0x1D, "Left Ctrl"}, {0x2A, "Left Shift"},
    {0x36, "Right Shift"}, {0x39, "Space"}, {0x39, " "}, {0x3A, "Caps Lock"}, {0x11D, "Right Ctrl"},
    {0x152, "Insert"}, {0x153, "Delete"}, {0x147, "Home"}, {0x14F, "End"}, {0x149, "Page Up"},
    {0x151, "Page Down"}, {0x148, "Up"}, {0x150, "Down"}, {0x14B, "Left"}, {0x14D, "Right"},
    {0x3B, "F1"}, {0x3C, "F2"}, {0x3D, "F3"}, {0x3E, "F4"}, {0x3F, "F5"}, {0x40, "F6"},
    {0x41, "F7"}, {0x42, "F8"}, {0x43, "F9"}, {0x44, "F10"}, {0x57, "F11"}, {0x58, "F12"},
    {0x45, "Pause"}, {0x145, "Num Lock"}, {0x135, "Keypad /"}, {0x37, "Keypad *"},
    {0x4A, "Keypad -"}, {0x47, "Keypad 7"}, {0x48, "Keypad 8"}, {0x49, "Keypad 9"},
    {0x4E, "Keypad +"}, {0x4B, "Keypad 4"}, {0x4C, "Keypad 5"}, {0x4D, "Keypad 6"},
    {0x4F, "Keypad 1"}, {0x50, "Keypad 2"}, {0x51, "Keypad 3"}, {0x11C, "Keypad Enter"},
    {0x52, "Keypad 0"}, {0x53, "Keypad ."},
};
// Adding or removing a row means changing this count as well, or the build stops.
static_assert(sizeof key_names / sizeof key_names[0] == 98, "the key table has 98 rows");

// Covers 0-255 for plain keys and 256-511 for extended ones: Keypad 7 is 0x47, while Home is
// 0x147.
constexpr int key_code_count = 512;
// Entries are null until vorl_key_names_init has run and never null afterwards, so code that reads
// them calls it first.
static const char* system_names[key_code_count];

void vorl_key_names_init()
{
    // Entry 0 doubles as the "already built" mark. No key has code 0, so it ends up as an empty
    // string, but a non-null one.
    if (system_names[0]) return;
    // The system's name of a key code is SDL's name of the first scancode that
    // sends it.
    int scancode_of[key_code_count] = {};
    // Counting down lets the lowest scancode write last and win: 0x2B is sent by both the
    // backslash and the non-US hash key, and backslash has the lower scancode. Scancode 0 is
    // skipped because 0 means "none" in scancode_of.
    for (int sc = SDL_NUM_SCANCODES - 1; sc > 0; sc--) {
        int k = vorl_scancode_key(sc);
        if (k > 0 && k < key_code_count) scancode_of[k] = sc;
    }
    for (int k = 0; k < key_code_count; k++) {
        const char* name = scancode_of[k] ? SDL_GetScancodeName((SDL_Scancode)scancode_of[k]) : "";
        const char* pooled = vorl_intern(name ? name : "");
        system_names[k] = pooled ? pooled : "";
    }
}

const char* vorl_system_key_name(int k)
{
    vorl_key_names_init();
    return k >= 0 && k < key_code_count ? system_names[k] : "";
}

// Characters are matched one for one, so "Page_Up" equals "page up", but two blanks do not equal
// one. Only ASCII letters are folded, whatever the locale.
int vorl_name_compare_loose(const char* a, const char* b)
{
    auto fold = [](unsigned char c) -> int {
        if (c == '_' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return ' ';
        return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    };
    while (*a && *b) {
        int d = fold((unsigned char)*a) - fold((unsigned char)*b);
        if (d) return d;
        a++;
        b++;
    }
    // At least one name has ended here, so the difference is zero only when both have; otherwise
    // the longer name sorts after its own prefix.
    return (unsigned char)*a - (unsigned char)*b;
}

// Needs system_names to be built already. The comparison is passed in with strcmp's signature, so
// the exact and the loose pass search the same tables in the same order.
static int lookup_pass(uint32_t* code, const char* name, int (*same)(const char*, const char*))
{
    for (const key_name_entry& e : special_names) {
        if (same(e.name, name) == 0) {
            *code = e.code;
            return 1;
        }
    }
    for (int k = 0; k < key_code_count; k++) {
        // Codes without a system name hold an empty string; skipping them keeps an empty name from
        // matching the first such key.
        if (system_names[k][0] && same(system_names[k], name) == 0) {
            *code = vorl_key_base + k;
            return 1;
        }
    }
    // Catches the program's own spellings where SDL's differ, such as "Esc" for SDL's "Escape".
    for (const key_name_entry& e : key_names) {
        if (same(e.name, name) == 0) {
            *code = vorl_key_base + e.code;
            return 1;
        }
    }
    return 0;
}

// The exact pass covers all the tables before the loose one starts, so an exact match in the last
// table beats a loose match in the first.
int vorl_key_lookup(uint32_t* code, const char* name)
{
    vorl_key_names_init();
    if (lookup_pass(code, name, strcmp)) return 1;
    if (lookup_pass(code, name, vorl_name_compare_loose)) return 1;
    unsigned int value;
    // Reads back the form vorl_key_name gives to nameless keys: "0x1e" becomes 0x101E. Values from
    // 512 up are refused, as they would leave the key range.
    if (sscanf(name, "0x%x", &value) == 1 && value < key_code_count) {
        *code = vorl_key_base + value;
        return 1;
    }
    return 0;
}

// Key names are tried before devices, and the alias is applied before both, so an alias may stand
// for a device button as well.
int vorl_key_code(vorl_window* window, uint32_t* code, const char* name)
{
    name = vorl_alias_lookup(name);
    if (vorl_key_lookup(code, name)) return 1;
    char device_name[64];
    int number;
    // Accepts "stick.key[3]" as well as "stick button 3". The width 63 leaves room for the
    // terminator in device_name.
    if (sscanf(name, "%63[^.].key[%d]", device_name, &number) != 2 &&
        sscanf(name, "%63s button %d", device_name, &number) != 2)
        return 0;
    // The cast turns a negative number into a huge one, so a single comparison rejects both ends.
    // The limit matches the low byte that vorl_button_name takes as the button number.
    if ((unsigned)number > 255) return 0;
    for (vorl_device* d = window->devices; d; d = d->next) {
        if (strcmp(d->name, device_name) != 0) continue;
        // The first device of that name decides; a number beyond its buttons ends the search
        // without trying others.
        if (number >= d->button_count) return 0;
        // The lookup has a side effect: naming a button opens the device's buttons, and the
        // outcome is kept in buttons_active.
        d->buttons_active = d->open_buttons(d);
        *code = d->id | (uint32_t)number;
        return 1;
    }
    return 0;
}

// The precision caps the device name at 1000 characters, so the suffix and a number up to 255
// always fit in the buffer. The result is null if the pool can't allocate.
const char* vorl_button_name(vorl_device* device, uint32_t code)
{
    char text[1100];
    snprintf(text, sizeof text, "%.1000s button %d", device->name, (int)(code & 0xFF));
    return vorl_intern(text);
}

const char* vorl_key_name(vorl_window* window, uint32_t code)
{
    vorl_key_names_init();
    for (const key_name_entry& e : special_names)
        if (e.code == code) return e.name;
    if (code >= vorl_key_base && code < vorl_key_base + key_code_count) {
        int k = (int)(code - vorl_key_base);
        // The system's name goes first, the order lookup_pass uses too, so a name returned here
        // leads back to a key when looked up.
        if (system_names[k][0]) return system_names[k];
        // The first row for a code wins, so 0x39 is reported as "Space"; its second row, a single
        // blank, serves lookups only.
        for (const key_name_entry& e : key_names)
            if (e.code == (uint32_t)k) return e.name;
        char text[16];
        snprintf(text, sizeof text, "0x%x", k);
        return vorl_intern(text);
    }
    // A device's id fills the upper 16 bits and the button number sits below it, so masking the
    // code leaves the id to compare.
    for (vorl_device* d = window->devices; d; d = d->next)
        if (d->id == (code & 0xFFFF0000u)) return vorl_button_name(d, code);
    return nullptr;
}
