// The event ring and its polls, key and button names, aliases and the name pool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/fake_window.h"

namespace {

struct popped {
    uint32_t code;
    int down, s, u;
    bool operator==(const popped& o) const { return code == o.code && down == o.down && s == o.s && u == o.u; }
};

std::vector<popped> drain(vorl_event_ring* ring)
{
    std::vector<popped> out;
    popped p;
    while (vorl_event_pop(ring, &p.code, &p.down, &p.s, &p.u)) out.push_back(p);
    return out;
}

}  // namespace

TEST(EventRing, FullRingDropsTheNewEventAndKeepsTheRest)
{
    static vorl_event_ring ring;
    // Start away from slot 0 so the queue wraps round the end of the arrays.
    ring.head = 200;
    for (int i = 0; i < vorl_event_ring_size; i++) ASSERT_EQ(vorl_event_push(&ring, 0x1000 + i, i & 1, 1, i), 1);
    EXPECT_EQ(vorl_event_push(&ring, 0x101E, 1, 1, 999999), 0);
    EXPECT_EQ(ring.count, vorl_event_ring_size);
    auto got = drain(&ring);
    ASSERT_EQ(got.size(), (size_t)vorl_event_ring_size);
    for (int i = 0; i < vorl_event_ring_size; i++) EXPECT_EQ(got[i], (popped{0x1000u + i, i & 1, 1, i}));
}

TEST(EventRing, StampOrderAndArrivalOrderForEqualStamps)
{
    vorl_event_ring ring{};
    vorl_event_push(&ring, 0x101E, 1, 10, 500000);     // key at 10.500
    vorl_event_push(&ring, 0x1030, 0, 10, 500000);     // same stamp: stays behind
    vorl_event_push(&ring, 0x10003, 1, 10, 495000);    // device 5 ms earlier: goes before both
    vorl_event_push(&ring, 0x2000, 1, 9, 999000);      // earlier second wins over microseconds
    vorl_event_push(&ring, 0x2001, 1, 10, 500000);     // equal stamp again: after the other two
    auto got = drain(&ring);
    std::vector<popped> want = {{0x2000, 1, 9, 999000},
                                {0x10003, 1, 10, 495000},
                                {0x101E, 1, 10, 500000},
                                {0x1030, 0, 10, 500000},
                                {0x2001, 1, 10, 500000}};
    EXPECT_EQ(got, want);
}

TEST(EventRing, PopBeforeTakesOnlyEventsAtOrBeforeTheTime)
{
    vorl_event_ring ring{};
    vorl_event_push(&ring, 0x1039, 1, 5, 10000);
    vorl_event_push(&ring, 0x1039, 0, 5, 20000);
    uint32_t code;
    int down;
    EXPECT_EQ(vorl_event_pop_before(&ring, &code, &down, 5, 9000), 0);
    EXPECT_EQ(vorl_event_pop_before(&ring, &code, &down, 4, 999000), 0);
    EXPECT_EQ(ring.count, 2);
    ASSERT_EQ(vorl_event_pop_before(&ring, &code, &down, 5, 10000), 1);  // exactly at the stamp
    EXPECT_EQ(code, 0x1039u);
    EXPECT_EQ(down, 1);
    EXPECT_EQ(vorl_event_pop_before(&ring, &code, &down, 5, 19000), 0);
    ASSERT_EQ(vorl_event_pop_before(&ring, &code, &down, 6, 0), 1);
    EXPECT_EQ(down, 0);
    EXPECT_EQ(vorl_event_pop_before(&ring, &code, &down, 100, 0), 0);  // empty
}

// A device whose poll pushes one button press, counting how often it is asked.
static int fake_polls;
static int fake_button_opens;
static int fake_open_buttons(vorl_device*)
{
    fake_button_opens++;
    return 1;
}
static void fake_poll(vorl_device* d)
{
    fake_polls++;
    vorl_post_event(d->window, d->id | 2, 1, 1, 0);
}
static void fake_free(vorl_device*) {}

static vorl_device make_fake_device(vorl_window* w, const char* name, int buttons)
{
    vorl_device d{};
    d.name = name;
    d.id = vorl_device_id(w, name);
    d.button_count = buttons;
    d.open_buttons = fake_open_buttons;
    d.poll = fake_poll;
    d.free = fake_free;
    return d;
}

TEST(ServerClock, StampsKeepTheServersGapsAndNeverPassThePump)
{
    // Measured once at open: the server read 1000 by our 5000.
    vorl_clock_map map{};
    vorl_clock_map_observe(&map, 1000, 5000);
    // Three events pumped 300 ms on keep their own times and gaps.
    EXPECT_EQ(vorl_clock_map_stamp(&map, 1000, 5300), 5000);
    EXPECT_EQ(vorl_clock_map_stamp(&map, 1015, 5300), 5015);
    EXPECT_EQ(vorl_clock_map_stamp(&map, 1095, 5300), 5095);
    // An event taken sooner after it happened than the measurement allowed for
    // gives a better offset, and is still not stamped after its pump.
    EXPECT_EQ(vorl_clock_map_stamp(&map, 2000, 5990), 5990);
    EXPECT_EQ(vorl_clock_map_stamp(&map, 2010, 6200), 6000);
    // A late pump never raises the offset again.
    EXPECT_EQ(vorl_clock_map_stamp(&map, 2020, 9000), 6010);

    // Without a measurement the first event has its pump's time.
    vorl_clock_map fresh{};
    EXPECT_EQ(vorl_clock_map_stamp(&fresh, 777, 40000), 40000);
    EXPECT_EQ(vorl_clock_map_stamp(&fresh, 787, 40100), 40010);

    // The server's 32-bit milliseconds wrap; stamps run on across the wrap.
    vorl_clock_map wrap{};
    vorl_clock_map_observe(&wrap, 0xFFFFFFF0u, 100000);
    EXPECT_EQ(vorl_clock_map_stamp(&wrap, 0x10u, 100100), 100032);
    EXPECT_EQ(vorl_clock_map_stamp(&wrap, 0xFFFFFFFAu, 100100), 100010);  // an older one, taken late
}

TEST(EventPoll, DevicesArePolledOnlyWhenTheRingIsEmpty)
{
    fake_window fw;
    vorl_device pad = make_fake_device(fw.w, "Pad", 4);
    vorl_device_add(fw.w, &pad);
    uint32_t code;
    int down, s, u;
    // Inactive buttons are never polled.
    EXPECT_EQ(vorl_event_poll(fw.w, &code, &down), 0);
    EXPECT_EQ(fake_polls, 0);
    pad.buttons_active = 1;
    vorl_post_event(fw.w, 0x101E, 1, 2, 0);
    ASSERT_EQ(vorl_event_poll_stamped(fw.w, &code, &down, &s, &u), 1);
    EXPECT_EQ(code, 0x101Eu);
    EXPECT_EQ(fake_polls, 0);
    ASSERT_EQ(vorl_event_poll(fw.w, &code, &down), 1);
    EXPECT_EQ(code, pad.id | 2);
    EXPECT_EQ(fake_polls, 1);
    // Poll-before leaves the device's press (stamped at 1 s) for a later time.
    fw.w->devices = nullptr;
    vorl_post_event(fw.w, 0x2000, 0, 3, 0);
    EXPECT_EQ(vorl_event_poll_before(fw.w, &code, &down, 2, 999000), 0);
    ASSERT_EQ(vorl_event_poll_before(fw.w, &code, &down, 3, 0), 1);
    EXPECT_EQ(code, 0x2000u);
    EXPECT_EQ(down, 0);
}

// ---- key names -------------------------------------------------------------

struct key_row {
    const char* name;
    int code;
};
// The program's 98 key names with their scan codes.
static const key_row key_table[] = {
    {"Esc", 0x01}, {"0", 0x0B}, {"1", 0x02}, {"2", 0x03}, {"3", 0x04}, {"4", 0x05}, {"5", 0x06},
    {"6", 0x07}, {"7", 0x08}, {"8", 0x09}, {"9", 0x0A}, {"A", 0x1E}, {"B", 0x30}, {"C", 0x2E},
    {"D", 0x20}, {"E", 0x12}, {"F", 0x21}, {"G", 0x22}, {"H", 0x23}, {"I", 0x17}, {"J", 0x24},
    {"K", 0x25}, {"L", 0x26}, {"M", 0x32}, {"N", 0x31}, {"O", 0x18}, {"P", 0x19}, {"Q", 0x10},
    {"R", 0x13}, {"S", 0x1F}, {"T", 0x14}, {"U", 0x16}, {"V", 0x2F}, {"W", 0x11}, {"X", 0x2D},
    {"Y", 0x15}, {"Z", 0x2C}, {"-", 0x0C}, {"=", 0x0D}, {"[", 0x1A}, {"]", 0x1B}, {";", 0x27},
    {"'", 0x28}, {"`", 0x29}, {"\\", 0x2B}, {",", 0x33}, {".", 0x34}, {"/", 0x35},
    {"Backspace", 0x0E}, {"Tab", 0x0F}, {"Enter", 0x1C}, {"Left Ctrl", 0x1D}, {"Left Shift", 0x2A},
    {"Right Shift", 0x36}, {"Space", 0x39}, {" ", 0x39}, {"Caps Lock", 0x3A}, {"Right Ctrl", 0x11D},
    {"Insert", 0x152}, {"Delete", 0x153}, {"Home", 0x147}, {"End", 0x14F}, {"Page Up", 0x149},
    {"Page Down", 0x151}, {"Up", 0x148}, {"Down", 0x150}, {"Left", 0x14B}, {"Right", 0x14D},
    {"F1", 0x3B}, {"F2", 0x3C}, {"F3", 0x3D}, {"F4", 0x3E}, {"F5", 0x3F}, {"F6", 0x40},
    {"F7", 0x41}, {"F8", 0x42}, {"F9", 0x43}, {"F10", 0x44}, {"F11", 0x57}, {"F12", 0x58},
    {"Pause", 0x45}, {"Num Lock", 0x145}, {"Keypad /", 0x135}, {"Keypad *", 0x37},
    {"Keypad -", 0x4A}, {"Keypad 7", 0x47}, {"Keypad 8", 0x48}, {"Keypad 9", 0x49},
    {"Keypad +", 0x4E}, {"Keypad 4", 0x4B}, {"Keypad 5", 0x4C}, {"Keypad 6", 0x4D},
    {"Keypad 1", 0x4F}, {"Keypad 2", 0x50}, {"Keypad 3", 0x51}, {"Keypad Enter", 0x11C},
    {"Keypad 0", 0x52}, {"Keypad .", 0x53},
};
static_assert(sizeof key_table / sizeof key_table[0] == 98, "98 key names");

static std::string loosened(const char* name)
{
    std::string s = name;
    for (char& c : s) {
        if (c == ' ') c = '_';
        else if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    }
    return s;
}

TEST(KeyNames, EveryKeyNameExactlyAndLoosely)
{
    fake_window fw;
    for (const key_row& row : key_table) {
        uint32_t code = 0;
        EXPECT_EQ(vorl_key_code(fw.w, &code, row.name), 1) << row.name;
        EXPECT_EQ(code, 0x1000u + row.code) << row.name;
        code = 0;
        std::string loose = loosened(row.name);
        EXPECT_EQ(vorl_key_code(fw.w, &code, loose.c_str()), 1) << loose;
        EXPECT_EQ(code, 0x1000u + row.code) << loose;
        // Every named key is one the keyboard table can produce: it has a
        // system name of its own.
        EXPECT_STRNE(vorl_system_key_name(row.code), "") << row.name;
        // Letters and digits are named alike by both, so the two tables agree.
        bool alnum = (row.name[0] >= 'A' && row.name[0] <= 'Z') || (row.name[0] >= '0' && row.name[0] <= '9');
        if (row.name[1] == 0 && alnum) {
            EXPECT_STREQ(vorl_system_key_name(row.code), row.name);
        }
    }
}

TEST(KeyNames, SpecialHexAndUnknownNames)
{
    fake_window fw;
    struct {
        const char* name;
        uint32_t code;  // 0 = no match
    } cases[] = {
        {"Close", 0xDEAD},       {"Mouse Left", 0x2000},  {"mouse_middle", 0x2001}, {"MOUSE RIGHT", 0x2002},
        {"LEFT_CTRL", 0x101D},   {"left ctrl", 0x101D},   {"0x1d", 0x101D},         {"0x1ff", 0x11FF},
        {"0x200", 0},            {"Left  Ctrl", 0},       {"Left Ctr", 0},          {"", 0},
        {"Return", 0x101C},      {"no such key", 0},
    };
    for (const auto& c : cases) {
        uint32_t code = 0;
        EXPECT_EQ(vorl_key_code(fw.w, &code, c.name), c.code != 0) << c.name;
        if (c.code) {
            EXPECT_EQ(code, c.code) << c.name;
        }
    }
}

TEST(KeyNames, NamesOfCodes)
{
    fake_window fw;
    vorl_device pad = make_fake_device(fw.w, "Pad", 4);
    vorl_device_add(fw.w, &pad);
    EXPECT_STREQ(vorl_key_name(fw.w, 0x1039), "Space");  // the system's name
    EXPECT_STREQ(vorl_key_name(fw.w, 0x101E), "A");
    EXPECT_STREQ(vorl_key_name(fw.w, 0x101C), "Return");
    EXPECT_STREQ(vorl_key_name(fw.w, 0xDEAD), "Close");
    EXPECT_STREQ(vorl_key_name(fw.w, 0x2001), "Mouse Middle");
    EXPECT_STREQ(vorl_key_name(fw.w, 0x107F), "0x7f");  // no key sends it
    EXPECT_STREQ(vorl_key_name(fw.w, pad.id | 3), "Pad button 3");
    EXPECT_EQ(vorl_key_name(fw.w, pad.id | 3), vorl_key_name(fw.w, pad.id | 3));  // pooled
    EXPECT_EQ(vorl_key_name(fw.w, 'a'), nullptr);
    EXPECT_EQ(vorl_key_name(fw.w, 0x2003), nullptr);
    EXPECT_EQ(vorl_key_name(fw.w, (pad.id + 0x10000) | 3), nullptr);
    // A name and its code go round: every system name comes back as its code.
    for (int k = 0; k < 512; k++) {
        const char* name = vorl_system_key_name(k);
        if (!name[0]) continue;
        uint32_t code = 0;
        ASSERT_EQ(vorl_key_code(fw.w, &code, name), 1) << name;
        EXPECT_STREQ(vorl_key_name(fw.w, code), name);
    }
}

TEST(KeyNames, DeviceButtons)
{
    fake_window fw;
    vorl_device pad = make_fake_device(fw.w, "Pad", 4);
    vorl_device_add(fw.w, &pad);
    struct {
        const char* name;
        uint32_t code;
    } cases[] = {
        {"Pad.key[3]", pad.id | 3}, {"Pad button 3", pad.id | 3}, {"Pad.key[0]", pad.id},
        {"Pad.key[4]", 0},          {"Pad button 4", 0},          {"Pad.key[300]", 0},
        {"Pad.key[-1]", 0},         {"Pad button -1", 0},         {"Other.key[0]", 0},
        {"pad.key[0]", 0},          {"mouse-left", 0},
    };
    for (const auto& c : cases) {
        uint32_t code = 0;
        EXPECT_EQ(vorl_key_code(fw.w, &code, c.name), c.code != 0) << c.name;
        if (c.code) {
            EXPECT_EQ(code, c.code) << c.name;
        }
    }
    EXPECT_EQ(pad.buttons_active, 1);
    EXPECT_EQ(fake_button_opens, 3);
}

TEST(Aliases, SecondAliasIsRefusedAndTheFirstStays)
{
    fake_window fw;
    EXPECT_STREQ(vorl_alias_lookup("cursor-left"), "cursor-left");
    EXPECT_EQ(vorl_alias_add("cursor-left", "Mouse Left"), 1);
    EXPECT_EQ(vorl_alias_add("cursor-left", "Mouse Right"), 0);
    EXPECT_STREQ(vorl_alias_lookup("cursor-left"), "Mouse Left");
    uint32_t code = 0;
    ASSERT_EQ(vorl_key_code(fw.w, &code, "cursor-left"), 1);
    EXPECT_EQ(code, 0x2000u);
    // An alias to a device button resolves through the device list.
    vorl_device pad = make_fake_device(fw.w, "Pad", 2);
    vorl_device_add(fw.w, &pad);
    vorl_alias_add("pad-fire", "Pad.key[1]");
    ASSERT_EQ(vorl_key_code(fw.w, &code, "pad-fire"), 1);
    EXPECT_EQ(code, pad.id | 1);
}

TEST(Names, PoolAndLooseCompare)
{
    const char* a = vorl_intern("Left Ctrl");
    std::string copy = "Left Ctrl";
    EXPECT_EQ(vorl_intern(copy.c_str()), a);
    EXPECT_NE(vorl_intern("Left Ctrm"), a);
    EXPECT_EQ(vorl_intern("Left Ctrl"), a);  // still found after a later insert
    EXPECT_EQ(vorl_name_compare_loose("Left Ctrl", "left_ctrl"), 0);
    EXPECT_EQ(vorl_name_compare_loose("Left\tCtrl", "LEFT CTRL"), 0);
    EXPECT_NE(vorl_name_compare_loose("Left Ctrl", "Left Ctrl "), 0);
    EXPECT_NE(vorl_name_compare_loose("Left", "Left Ctrl"), 0);
}
