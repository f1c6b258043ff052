// Input devices: ids, names, axis handles, joysticks (SDL virtual joysticks),
// the raw mouse, the cursor and the device time-stamp adjustment.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "platform/devices.h"
#include "platform/fake_window.h"
#include "platform/input.h"
#include "resources/util.h"
#include "support/testutil.h"

using testutil::in_child;
using testutil::run_self;

// Drives the input device list of a fake window: devices are added by hand or found by
// vorl_dinput_open, then axes and buttons are looked up by name, and values and events are read
// back. Tests that add their own stack devices give them this do-nothing free and unlink them from
// the window before it goes away. Joystick input comes from SDL virtual joysticks, while mouse
// input is made of SDL events passed straight to the handler. Tests that need other options run
// themselves again in a child process with VORL_OPTIONS set.
static void fake_free(vorl_device*) {}

TEST(Devices, IdsAreUniqueNonZeroAndInBits16To30)
{
    fake_window fw;
    // Odd positions sum to 127, even ones to 255: the hash is 0x7FFF.
    const char top[] = {127, 126, 127, 1, 1, 0};
    EXPECT_EQ(vorl_device_id(fw.w, top), 0x7FFF0000u);
    EXPECT_EQ(vorl_device_id(fw.w, ""), 0x10000u);  // a hash of 0 is never an id
    vorl_device a{}, b{};
    a.name = "a";
    a.id = 0x7FFF0000u;
    a.free = fake_free;
    b.name = "b";
    b.id = 0x10000u;
    b.free = fake_free;
    // With both ids in the list, the hash 0x7FFF of top is taken. The step after it wraps to 0,
    // which is no id, and 1 belongs to b, so the search ends at 2, which is 0x20000.
    vorl_device_add(fw.w, &a);
    vorl_device_add(fw.w, &b);
    // Taken: the next id, wrapping within bits 16-30 and skipping 0 and taken ones.
    EXPECT_EQ(vorl_device_id(fw.w, top), 0x20000u);
    EXPECT_EQ(vorl_device_id(fw.w, ""), 0x20000u);
    // Both devices live on this stack frame, so the window must forget them before it is
    // destroyed.
    fw.w->devices = nullptr;
}

TEST(Devices, StampAdjustmentOnlyGrowsAndMovesFutureStampsToNow)
{
    // Carried from call to call, as one device would keep it: the number of milliseconds its clock
    // is known to run ahead.
    int adjustment = 0;
    // 40 ms in the future: stamped now, and the device is 40 ms ahead from then on.
    EXPECT_EQ(vorl_dinput_adjust_stamp(&adjustment, 1040, 1000), 1000);
    EXPECT_EQ(adjustment, 40);
    // 1530 - 40 = 1490 is already in the past, so it is kept and the adjustment stays.
    EXPECT_EQ(vorl_dinput_adjust_stamp(&adjustment, 1530, 1500), 1490);
    // 2040 - 40 lands exactly on now, which does not count as the future.
    EXPECT_EQ(vorl_dinput_adjust_stamp(&adjustment, 2040, 2000), 2000);
    EXPECT_EQ(adjustment, 40);
    // 2060 - 40 = 2020 is still 20 ms ahead, so the adjustment grows by 20 and the stamp becomes
    // now.
    EXPECT_EQ(vorl_dinput_adjust_stamp(&adjustment, 2060, 2000), 2000);
    EXPECT_EQ(adjustment, 60);
}

// A device that counts its axis opens and closes.
static int opens, closes, open_result = 1;
// Returns open_result, so a test can make the device refuse to open.
static int counting_open(vorl_device*)
{
    opens++;
    return open_result;
}
static void counting_close(vorl_device*) { closes++; }
// The index is part of the value, so a read shows which axis was asked for.
static int counting_read(vorl_device*, int index) { return 100 + index; }

TEST(Devices, AxisHandlesCountReferences)
{
    fake_window fw;
    // Needed for the cursor names further down, which resolve only to a device in the list.
    vorl_cursor_add(fw.w);
    vorl_device stick{};
    stick.name = "Stick";
    stick.id = vorl_device_id(fw.w, "Stick");
    stick.axis_count = 3;
    stick.open_axes = counting_open;
    stick.close = counting_close;
    stick.read_axis = counting_read;
    stick.free = fake_free;
    vorl_device_add(fw.w, &stick);

    // The bracket form and the spaced form name the same axis. The first handle opens the device;
    // the second only raises the reference count.
    vorl_axis* a = vorl_axis_open(fw.w, "Stick.axis[2]");
    vorl_axis* b = vorl_axis_open(fw.w, "Stick axis 2");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(vorl_axis_read(a), 102);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(stick.axis_refcount, 2);
    vorl_axis_close(a);
    EXPECT_EQ(closes, 0);  // still held by b
    vorl_axis_close(b);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(stick.axis_refcount, 0);

    // Bad names, and axes that cannot be opened.
    for (const char* name : {"Stick.axis[3]", "Stick.axis[-1]", "Stick axis -1", "Nothing.axis[0]", "Stick",
                             "cursor.axis[2]", "stick.axis[0]"})
        EXPECT_EQ(vorl_axis_open(fw.w, name), nullptr) << name;
    // From here the device's own open callback fails. The count must stay at 0, or a later open
    // would take the device for already open.
    open_result = 0;
    EXPECT_EQ(vorl_axis_open(fw.w, "Stick.axis[0]"), nullptr);
    EXPECT_EQ(stick.axis_refcount, 0);

    // Both forms of the cursor's y axis, and its alias, read axis 1 of "cursor".
    for (const char* name : {"cursor.axis[1]", "cursor axis 1", "cursor-y"}) {
        vorl_axis* y = vorl_axis_open(fw.w, name);
        ASSERT_NE(y, nullptr) << name;
        EXPECT_STREQ(y->device->name, "cursor");
        EXPECT_EQ(y->index, 1);
        vorl_axis_close(y);
    }
    // The fake device is the test's, not the list's to free.
    fw.w->devices = stick.next;
}

// ---- joysticks -------------------------------------------------------------

static int attach(const char* name, int axes, int buttons)
{
    SDL_VirtualJoystickDesc desc;
    // Clears the optional callbacks and the fields not set below, so SDL sees no stray pointers.
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = (Uint16)axes;
    desc.nbuttons = (Uint16)buttons;
    desc.name = name;
    // Gives the new joystick's device index, or -1 on failure, hence the >= 0 checks in the
    // fixture.
    return SDL_JoystickAttachVirtualEx(&desc);
}

static std::vector<std::string> device_names(vorl_window* w)
{
    std::vector<std::string> names;
    // New devices go to the head of the list, so inserting at the front gives the names back in
    // the order they were added.
    for (vorl_device* d = w->devices; d; d = d->next) names.insert(names.begin(), d->name);
    return names;
}

// Matches the exact name, with case, and gives null when no device has it.
static vorl_device* find(vorl_window* w, const char* name)
{
    for (vorl_device* d = w->devices; d; d = d->next)
        if (std::string(d->name) == name) return d;
    return nullptr;
}

// Attaches two pads of the same name and one stick with more axes than are taken, in that order,
// before the devices are opened, since opening is what finds them. The tests rely on this order
// for names and indices.
struct joystick_fixture : ::testing::Test {
    fake_window fw;
    grow_array names{};
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        ASSERT_GE(attach("Pad 1", 2, 4), 0) << SDL_GetError();
        ASSERT_GE(attach("Pad 1", 2, 4), 0);
        ASSERT_GE(attach("Big.Stick", 120, 1), 0);
        grow_array_init(&names, sizeof(const char*), 4);
        // Opening appends axis names to this list, so it is hooked in just for that call.
        fw.w->axis_name_list = &names;
        ASSERT_EQ(vorl_dinput_open(fw.w), 1);
        fw.w->axis_name_list = nullptr;
    }
    void TearDown() override
    {
        grow_array_free(&names);
        // The devices are closed while SDL's joystick subsystem is still running.
        vorl_devices_close(fw.w);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
};

TEST_F(joystick_fixture, NamesCountsAndAxisNames)
{
    // Blanks and dots are dropped from names, since a dot also separates device and axis in a
    // name; a repeated name gets a number.
    EXPECT_EQ(device_names(fw.w), (std::vector<std::string>{"Pad1", "Pad1#2", "BigStick"}));
    vorl_device* pad = find(fw.w, "Pad1");
    vorl_device* pad2 = find(fw.w, "Pad1#2");
    vorl_device* big = find(fw.w, "BigStick");
    ASSERT_TRUE(pad && pad2 && big);
    EXPECT_NE(pad->id, pad2->id);
    EXPECT_EQ(pad2->axis_count, 2);
    EXPECT_EQ(pad2->button_count, 4);
    EXPECT_EQ(big->axis_count, 100);  // the 101st and later are ignored
    // 2 + 2 + 100 names, in device order: entries 0 and 1 are the first pad, 2 and 3 the second,
    // and 4 to 103 the stick.
    ASSERT_EQ(names.count, 104);
    const char** list = static_cast<const char**>(names.items);
    EXPECT_STREQ(list[0], "Pad1 axis 0");
    EXPECT_STREQ(list[3], "Pad1#2 axis 1");
    EXPECT_STREQ(list[103], "BigStick axis 99");
}

TEST_F(joystick_fixture, AxisValuesAndButtonEvents)
{
    // Device index 1 is the second pad. The test needs its own handle to set the virtual state.
    SDL_Joystick* second = SDL_JoystickOpen(1);
    ASSERT_NE(second, nullptr);
    vorl_axis* axis = vorl_axis_open(fw.w, "Pad1#2 axis 1");
    ASSERT_NE(axis, nullptr);
    uint32_t code;
    int down, s, u;
    SDL_JoystickSetVirtualAxis(second, 1, -1234);
    EXPECT_EQ(vorl_event_poll(fw.w, &code, &down), 0);  // pumps the joystick state
    EXPECT_EQ(vorl_axis_read(axis), -1234);
    // The lowest 16-bit value is raised by one, so both directions reach the same distance of
    // 32767.
    SDL_JoystickSetVirtualAxis(second, 1, -32768);
    vorl_pump_messages(fw.w);
    EXPECT_EQ(vorl_axis_read(axis), -32767);
    vorl_axis_close(axis);

    // Buttons give events only once a binding activated them.
    SDL_JoystickSetVirtualButton(second, 3, 1);
    EXPECT_EQ(vorl_event_poll(fw.w, &code, &down), 0);
    SDL_JoystickSetVirtualButton(second, 3, 0);
    EXPECT_EQ(vorl_event_poll(fw.w, &code, &down), 0);
    uint32_t bound;
    // Looking up the code is what activates the button; the same press gave no event before.
    ASSERT_EQ(vorl_key_code(fw.w, &bound, "Pad1#2.key[3]"), 1);
    vorl_device* pad2 = find(fw.w, "Pad1#2");
    // Ids use bits 16 and up, which leaves the low bits for the button number.
    EXPECT_EQ(bound, pad2->id | 3);
    EXPECT_STREQ(vorl_key_name(fw.w, bound), "Pad1#2 button 3");

    int64_t before = vorl_time_ms();
    SDL_JoystickSetVirtualButton(second, 3, 1);
    ASSERT_EQ(vorl_event_poll_stamped(fw.w, &code, &down, &s, &u), 1);
    int64_t after = vorl_time_ms();
    EXPECT_EQ(code, bound);
    EXPECT_EQ(down, 1);
    // The stamp comes as seconds and microseconds; this brings it to the milliseconds of
    // vorl_time_ms.
    int64_t stamp = (int64_t)s * 1000 + u / 1000;
    EXPECT_GE(stamp, before - 1);
    EXPECT_LE(stamp, after);
    SDL_JoystickSetVirtualButton(second, 3, 0);
    ASSERT_EQ(vorl_event_poll(fw.w, &code, &down), 1);
    EXPECT_EQ(code, bound);
    EXPECT_EQ(down, 0);
    EXPECT_EQ(vorl_event_poll(fw.w, &code, &down), 0);
    // Closed here because TearDown shuts down the joystick subsystem.
    SDL_JoystickClose(second);
}

// ---- options and the raw mouse ---------------------------------------------

TEST(Devices, DinputOffFindsNothing)
{
    // The parent only starts the child and checks its exit status; the code below runs in the
    // child, where the option is set.
    if (!in_child()) {
        auto r = run_self("Devices.DinputOffFindsNothing", {"VORL_OPTIONS=[dinput:off]"});
        EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
        return;
    }
    fake_window fw;
    EXPECT_EQ(vorl_dinput_open(fw.w), 0);
    EXPECT_EQ(fw.w->devices, nullptr);
}

TEST(Devices, SticksOnlyByDefaultSoMouseNamesResolveToNothing)
{
    fake_window fw;
    ASSERT_EQ(vorl_dinput_open(fw.w), 1);
    EXPECT_EQ(find(fw.w, "Mouse"), nullptr);
    // The alias stands for an axis of the Mouse device, so without that device it finds nothing.
    EXPECT_EQ(vorl_axis_open(fw.w, "mouse-x"), nullptr);
    uint32_t code;
    EXPECT_EQ(vorl_key_code(fw.w, &code, "mouse-left"), 0);
}

TEST(Devices, RawMouseReadsItsMotionOnceAndGivesButtons)
{
    if (!in_child()) {
        auto r = run_self("Devices.RawMouseReadsItsMotionOnceAndGivesButtons",
                          {"VORL_OPTIONS=[dinputsticksonly:off]"});
        EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
        return;
    }
    fake_window fw;
    grow_array names{};
    grow_array_init(&names, sizeof(const char*), 4);
    fw.w->axis_name_list = &names;
    ASSERT_EQ(vorl_dinput_open(fw.w), 1);
    fw.w->axis_name_list = nullptr;
    vorl_device* mouse = find(fw.w, "Mouse");
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(names.count, 0);  // relative axes are not offered for capture
    grow_array_free(&names);

    vorl_axis* x = vorl_axis_open(fw.w, "mouse-x");
    ASSERT_NE(x, nullptr);
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = SDL_MOUSEMOTION;
    ev.motion.xrel = 5;
    vorl_devices_handle_event(fw.w, &ev);
    ev.motion.xrel = 7;
    vorl_devices_handle_event(fw.w, &ev);
    // Motion adds up between reads, 5 + 7 = 12, and reading takes it, so the next read gives 0.
    EXPECT_EQ(vorl_axis_read(x), 12);
    EXPECT_EQ(vorl_axis_read(x), 0);
    vorl_axis_close(x);

    uint32_t bound, code;
    int down;
    ASSERT_EQ(vorl_key_code(fw.w, &bound, "mouse-right"), 1);
    // Buttons are numbered from 0 with left as 0 and right as 1, unlike SDL's own button
    // constants.
    EXPECT_EQ(bound, mouse->id | 1);
    vorl_pump_messages(fw.w);  // sets the clocks the stamps are moved by
    SDL_zero(ev);
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.button = SDL_BUTTON_RIGHT;
    ev.button.timestamp = SDL_GetTicks();
    vorl_devices_handle_event(fw.w, &ev);
    // The event is reused, so type and time stamp stay as they were and only the button differs.
    ev.button.button = SDL_BUTTON_LEFT;  // unbound, yet the device's buttons are all read
    vorl_devices_handle_event(fw.w, &ev);
    // Events come out in the order they were handled: right first, then left.
    ASSERT_EQ(vorl_event_poll(fw.w, &code, &down), 1);
    EXPECT_EQ(code, mouse->id | 1);
    ASSERT_EQ(vorl_event_poll(fw.w, &code, &down), 1);
    EXPECT_EQ(code, mouse->id | 0);
}
