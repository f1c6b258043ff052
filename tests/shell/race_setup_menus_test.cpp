// The race and setup pages driven by keys, headless: the lineup turned after a
// start, the chooser's pages and empty rows, the bike choice and its graphics,
// the bike pages reaching only a locally driven rider, the Stability row, the
// rider info mark, the detected preset, the availability notes and the
// binding rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/net.h"
#include "platform/fake_window.h"
#include "render/font.h"
#include "render/gfx.h"
#include "shell/bindings.h"
#include "shell/console.h"
#include "shell/demo.h"
#include "game/app.h"
#include "shell/main_loop.h"
#include "shell/menu.h"
#include "shell/race_menus.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "shell/setup.h"
#include "shell/setup_menus.h"
#include "shell/startup.h"
#include "support/ride_fixture.h"
#include "support/testutil.h"

namespace {

// The page handlers compare keys with the codes installed in window_state, so these values need
// only differ from one another and from the plain characters the tests pass, such as ' ' and '*'.
constexpr int key_up = 0x1001, key_down = 0x1002, key_left = 0x1003, key_right = 0x1004, key_enter = 0x1005,
              key_keypad_enter = 0x1006, key_mouse = 0x2000;

void set_menu_keys()
{
    // The position in this array gives a code its role, so the order must match that of
    // window_state.menu_keys. The codes without a name fill roles that no test here presses.
    const int keys[menu_key_count] = {key_up,  key_down, key_left,  key_right, key_enter, key_keypad_enter,
                                      0x1007, 0x1008,   key_mouse, 0x2002,    0x1009,    0x100a};
    memcpy(window_state.menu_keys, keys, sizeof keys);
}

// Only the key codes are set afresh for each test. The page, cursor and options are globals that
// carry over from one test to the next, so a test has to set those it depends on.
struct menus_test : ::testing::Test {
    void SetUp() override { set_menu_keys(); }
};

TEST_F(menus_test, TheLineupTurnsByTheRotationModulo160EitherWay)
{
    // The human starts at index 19 and lands at 19 + r % 160, wrapped into 0..159. The largest int
    // leaves 127, so 19 + 127 = 146; the smallest leaves -128, so 19 - 128 + 160 = 51. The
    // smallest is written as a subtraction because 2147483648 does not fit an int.
    struct {
        int r;
        int human_slot;  // where gate 20's human lands
    } cases[] = {{3, 22}, {-3, 16}, {0, 19}, {160, 19}, {127, 146}, {2147483647, 146}, {-2147483647 - 1, 51}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r);
        for (int i = 0; i < rider_slot_count; i++) race_lineup[i] = 0;
        race_lineup[19] = 1;
        race_lineup[159] = 2;
        race_menus_rotate_lineup(c.r);
        EXPECT_EQ(race_lineup[c.human_slot], 1);
        // C++ keeps the sign of the dividend in %, hence the added 160. Reducing c.r first also
        // keeps 159 + c.r from overflowing at the largest int. For r = 3 the last entry wraps to
        // 162 % 160 = 2.
        EXPECT_EQ(race_lineup[((159 + c.r % 160) % 160 + 160) % 160], 2);
        int filled = 0;
        for (int i = 0; i < rider_slot_count; i++) filled += race_lineup[i] != 0;
        // Exactly two filled slots show that the turn moved the entries and neither left a copy
        // behind nor lost one.
        EXPECT_EQ(filled, 2);
    }
}

TEST_F(menus_test, AChooserOf45EntriesHasThreePagesAndSkipsTheEmptyRows)
{
    // The page and row numbers below rest on this count: with 20 rows a page, 45 entries make
    // pages of 20, 20 and 5.
    ASSERT_EQ(opt_bike.count, 45);
    menu_page = page_bike_setup;
    race_menus_open_chooser(&opt_bike, "Choose Bike", on_bike_chosen);
    EXPECT_EQ(menu_page, page_chooser);
    EXPECT_EQ(chooser_return_page, page_bike_setup);
    EXPECT_EQ(menu_item, 0);
    EXPECT_STREQ(chooser_rows[0].label, opt_bike.names[0]);
    EXPECT_STREQ(chooser_rows[19].label, opt_bike.names[19]);

    // Next Page twice, then once more on the last page: it stays there.
    const int next_row = 2 + list_page_rows;
    for (int pages = 0; pages < 3; pages++) {
        // The cursor is put back on the button before each press, so the loop does not depend on
        // where a page change leaves it. Item 0 is Cancel, 1 is Prev Page, 2 to 21 are the entries
        // and 22 is Next Page.
        menu_item = next_row;
        key_page_chooser(key_enter);
    }
    EXPECT_EQ(chooser_page_index, 2);
    // The last page starts at entry 2 * 20 = 40, so its row 4 holds entry 44, the final one, and
    // row 5 must be empty.
    EXPECT_STREQ(chooser_rows[4].label, opt_bike.names[44]);
    EXPECT_EQ(chooser_rows[5].label, nullptr);
    EXPECT_EQ(race_menus_list_page_count(45), 3);
    // The count rounds up but is at least one, so an empty list still has a page to show, while
    // exactly 40 entries do not open a third.
    EXPECT_EQ(race_menus_list_page_count(0), 1);
    EXPECT_EQ(race_menus_list_page_count(40), 2);

    // Down from the fifth entry runs on to Next Page; Up comes back to it.
    menu_item = 2 + 4;
    key_page_chooser(key_down);
    EXPECT_EQ(menu_item, next_row);
    key_page_chooser(key_up);
    EXPECT_EQ(menu_item, 2 + 4);
    // Prev Page goes back; on a full page Down steps row by row.
    menu_item = 1;
    key_page_chooser(key_enter);
    EXPECT_EQ(chooser_page_index, 1);
    menu_item = 2 + 4;
    key_page_chooser(key_down);
    EXPECT_EQ(menu_item, 2 + 5);

    // A row chosen: back to Bike Setup with that bike.
    opt_bike.index = 0;
    menu_item = 2 + 3;
    key_page_chooser(key_enter);
    EXPECT_EQ(menu_page, page_bike_setup);
    EXPECT_EQ(menu_item, 0);
    // The chooser was still on its second page, so row 3 there is entry 20 + 3 = 23. The index was
    // set to 0 beforehand to make the change visible.
    EXPECT_EQ(opt_bike.index, 23);
}

TEST_F(menus_test, AnEmptyChooserActsOnlyOnCancelAndThePageButtons)
{
    const char* none[1] = {nullptr};
    widget_choice empty = {"Track", none, 0, 0, {}};
    menu_page = page_new_race;
    race_menus_open_chooser(&empty, "Choose Track", chooser_result);
    // Opening has to clear all the rows, since an earlier chooser may have left labels in them.
    for (const auto& row : chooser_rows) EXPECT_EQ(row.label, nullptr);
    menu_item = 1;
    key_page_chooser(key_down);  // onto the empty rows: runs on to Next Page
    EXPECT_EQ(menu_item, 2 + list_page_rows);
    key_page_chooser(key_up);  // no filled row: back to Prev Page
    EXPECT_EQ(menu_item, 1);
    key_page_chooser(key_enter);
    // The single page is also the first, so Prev Page has nowhere to go and the index must not
    // drop below 0.
    EXPECT_EQ(chooser_page_index, 0);
    menu_item = 0;
    key_page_chooser(key_enter);
    EXPECT_EQ(menu_page, page_new_race);
}

TEST_F(menus_test, ChoosingAnotherBikeResetsItsGraphicsAndMarksTheRiderInfo)
{
    static const char* names[3] = {"default", "red", "blue"};
    opt_bike.index = 4;
    opt_bike_texture.names = names;
    opt_bike_texture.count = 3;
    opt_bike_texture.index = 2;
    net_rider_info_changed = 0;
    // Bike 4 is already the current one, so choosing it again must keep graphics 2 and leave the
    // rider info unmarked. Only the change to 7 resets both.
    on_bike_chosen(4);
    EXPECT_EQ(opt_bike_texture.index, 2);
    EXPECT_EQ(net_rider_info_changed, 0);
    on_bike_chosen(7);
    EXPECT_EQ(opt_bike.index, 7);
    EXPECT_EQ(opt_bike_texture.index, 0);
    ASSERT_GE(opt_bike_texture.count, 1);
    EXPECT_STREQ(opt_bike_texture.names[0], "default");
    EXPECT_EQ(net_rider_info_changed, 1);
}

TEST_F(menus_test, RaceAgainstTheDefaultDemoWarnsAndPlaybackOnlyNeverRecords)
{
    // The track list is empty here, so the session start stops at the track
    // choice; what is checked is what the page decides before it.
    static const char* paths[2] = {"demos/default.kvdemo", "demos/mine.kvdemo"};
    static const char* shown[2] = {"default", "mine"};
    demo_list = {paths, shown, 2, 0};
    opt_record.index = 1;
    // The message ring is shared and may hold lines from earlier tests, so the checks compare this
    // count with the one taken before the first call.
    auto warnings = [] {
        int n = 0;
        for (const auto& line : message_ring.lines)
            if (std::strstr(line, "Can't record and play from same file - recording disabled")) n++;
        return n;
    };
    const int before = warnings();
    // Entry 0 is the default demo. It gives no warning in mode 0, and neither does entry 1 in mode
    // 1; only mode 1 together with entry 0 adds a line.
    opt_playback_mode.index = 0;
    race_menus_play_demo_entry(0);
    EXPECT_EQ(warnings(), before);
    EXPECT_EQ(menu_page, -1);
    EXPECT_EQ(demo_file_arg, nullptr);
    opt_playback_mode.index = 1;
    race_menus_play_demo_entry(1);
    EXPECT_EQ(warnings(), before);
    race_menus_play_demo_entry(0);
    EXPECT_EQ(warnings(), before + 1);
    // The list is a global, so it is emptied to keep these two entries from later tests.
    demo_list = {};
}

TEST_F(menus_test, NameRowMarksTheRiderInfoEvenWhenNothingChanges)
{
    menu_page = page_bike_setup;
    menu_item = 4;
    net_rider_info_changed = 0;
    key_page_bike_setup(key_left);  // the cursor at the start: nothing moves
    EXPECT_EQ(net_rider_info_changed, 1);
    EXPECT_EQ(menu_item, 4);
}

TEST_F(menus_test, StarOnStabilityOpensTheAdvancedPageAndOnlyAWholeStepRederives)
{
    menu_page = page_bike_setup;
    menu_item = 10;
    key_page_bike_setup('*');
    EXPECT_EQ(menu_page, page_stability);
    EXPECT_EQ(menu_item, 0);

    menu_page = page_bike_setup;
    menu_item = 10;
    opt_stability.value = 100;
    // 3.5 acts as a marker. At 100 the step right is refused and the marker survives; from 50 the
    // value moves to 51 and the leveling is worked out again, overwriting it.
    opt_leveling.value = 3.5;  // not what the preset gives
    key_page_bike_setup(key_right);
    EXPECT_EQ(opt_stability.value, 100);
    EXPECT_EQ(opt_leveling.value, 3.5);
    opt_stability.value = 50;
    key_page_bike_setup(key_right);
    EXPECT_EQ(opt_stability.value, 51);
    EXPECT_NE(opt_leveling.value, 3.5);
    EXPECT_EQ(menu_page, page_bike_setup);
}

TEST_F(menus_test, EachPresetButtonMakesTheBoxReadItsPreset)
{
    static const char* const texts[4] = {"Current Settings: Compatibility", "Current Settings: High FPS",
                                         "Current Settings: Normal", "Current Settings: High Detail"};
    menu_page = page_graphics_sound;
    for (int i = 0; i < 4; i++) {
        // The four preset buttons sit on items 2 to 5 in the order of the texts, so item 4 further
        // down is Normal.
        menu_item = 2 + i;
        key_page_graphics_sound(key_enter);
        EXPECT_STREQ(setup_menus_detected_preset_text(), texts[i]);
    }
    menu_item = 4;
    key_page_graphics_sound(' ');
    EXPECT_STREQ(setup_menus_detected_preset_text(), "Current Settings: Normal");
    // Roost Density 1000 -> 990 on its own row, which also sets the run-time value.
    menu_page = page_advanced_graphics;
    menu_item = 10;
    key_page_advanced_graphics(key_left);
    EXPECT_EQ(opt_roost_density.value, 990);
    EXPECT_EQ(runtime_settings.roost_frequency, 990);
    // A single option out of step with the preset is enough to make the box read Custom.
    EXPECT_STREQ(setup_menus_detected_preset_text(), "Current Settings: Custom");
    // Copying a preset leaves the run-time settings alone.
    menu_page = page_graphics_sound;
    menu_item = 5;
    key_page_graphics_sound(key_enter);
    EXPECT_EQ(runtime_settings.roost_frequency, 990);
}

TEST_F(menus_test, RenderMethodNotesFollowTheCapabilities)
{
    render_texture_available = 0;
    shaders_available = 1;
    for (int method = 0; method < 5; method++) {
        opt_render_texture.index = method;
        // With shaders on and the render texture missing, method 2 alone loses its availability.
        EXPECT_STREQ(setup_menus_render_method_note(), method == 2 ? "Not Available" : "Available") << method;
    }
    render_texture_available = 1;
    EXPECT_STREQ(setup_menus_render_method_note(), "Available");
    EXPECT_STREQ(setup_menus_shader_note(), "Available");
    shaders_available = 0;
    EXPECT_STREQ(setup_menus_shader_note(), "Not Available");
}

TEST_F(menus_test, ABindingRowStartsOnEnterNotOnSpace)
{
    fake_window fw;
    // The window lives on this test's stack, so app.window has to be cleared again before the test
    // returns.
    app.window = fw.w;
    menu_page = page_controls;
    menu_item = 1;
    rebind_target = nullptr;
    key_page_controls(' ');
    EXPECT_EQ(rebind_target, nullptr);
    key_page_controls(key_enter);
    EXPECT_EQ(rebind_target, &bind_throttle);
    char text[64];
    // The prompt appears while rebind_target points at this very binding; once it is null the same
    // row shows the key's name.
    setup_menus_binding_row_text(&bind_throttle, text, sizeof text);
    EXPECT_STREQ(text, "<<PRESS A KEY>>");
    rebind_target = nullptr;
    setup_menus_binding_row_text(&bind_throttle, text, sizeof text);
    EXPECT_STREQ(text, bind_throttle.key_name);
    // The direction shown comes from the axis range: running from 0.0625 to -0.9375 reads
    // Negative, and changing the far end alone to 0.9375 makes it Positive.
    key_binding axis = {"Left", nullptr, 0, "stick x", nullptr, 0.0625f, -0.9375f, {}};
    setup_menus_binding_row_text(&axis, text, sizeof text);
    EXPECT_STREQ(text, "stick x (Negative)");
    axis.max = 0.9375f;
    setup_menus_binding_row_text(&axis, text, sizeof text);
    EXPECT_STREQ(text, "stick x (Positive)");
    axis.axis_name = nullptr;
    setup_menus_binding_row_text(&axis, text, sizeof text);
    EXPECT_STREQ(text, "None");
    app.window = nullptr;
}

// The bike pages with a headless rider in the watched slot.
struct bike_pages_test : fixtures::ride_test {
    void SetUp() override
    {
        // The base set-up comes first because it provides the rider that apply_bike_setup writes
        // to. Applying known options here gives the rider a brake torque the tests can compare
        // against.
        fixtures::ride_test::SetUp();
        set_menu_keys();
        opt_brake_torque.value = 250;
        opt_leveling.value = 20;
        apply_bike_setup(r);
    }
};

TEST_F(bike_pages_test, SlidersReachOnlyALocallyDrivenRider)
{
    const float torque = r->brake_torque;
    // The sliders still move the options when the rider is out of reach. Two passes take the brake
    // torque from 250 to 270 and the leveling from 20 to 22, while the rider keeps its old torque.
    for (int kind : {slot_kind_robot, slot_kind_remote}) {
        race_session.slot_kind[0] = kind;
        menu_page = page_bike_setup;
        menu_item = 12;
        key_page_bike_setup(key_right);
        EXPECT_EQ(r->brake_torque, torque) << kind;
        menu_page = page_stability;
        menu_item = 1;
        key_page_stability(key_right);
    }
    EXPECT_EQ(opt_brake_torque.value, 270);
    EXPECT_EQ(opt_leveling.value, 22);
    rider* const kept = r;
    race_session.rider_slots[0] = nullptr;  // no rider at all
    menu_page = page_bike_setup;
    menu_item = 12;
    key_page_bike_setup(key_right);
    EXPECT_EQ(opt_brake_torque.value, 280);
    // The rider goes back into its slot so that the next press, now with a local slot kind, has
    // someone to reach.
    race_session.rider_slots[0] = kept;

    race_session.slot_kind[0] = slot_kind_local;
    menu_item = 12;
    key_page_bike_setup(key_right);
    EXPECT_EQ(opt_brake_torque.value, 290);
    EXPECT_NE(r->brake_torque, torque);
}

}  // namespace

namespace {

TEST(BikeGraphics, TheFirstBikeOffersTwoMoreGraphicsInTheShippedData)
{
    testutil::temp_dir home;
    // The data folder has to be in place before the listing, which finds the graphics there.
    testutil::use_generated_data(home.path);
    grow_array paths{}, names{};
    list_skin_variants(&paths, &names, bike_skin_prefixes[0]);
    std::vector<std::string> shown;
    // The names are copied into strings, so the comparison does not depend on the arrays' memory.
    for (int i = 0; i < names.count; i++) shown.push_back(*grow_array_at<const char*>(&names, i));
    // The order matters as well as the content: "default" comes first, ahead of "blue", and index
    // 0 is what choosing another bike falls back to.
    EXPECT_EQ(shown, (std::vector<std::string>{"default", "blue", "red"}));
    grow_array_free(&paths);
    grow_array_free(&names);
}

}  // namespace
