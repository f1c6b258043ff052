// The editor's keys and mouse presses through editor_key: what is consumed,
// the panel taking presses and keys, the Zoom and Strength keys and their
// bounds, the number keys, the anchor key, the undo levels of presses and
// releases, the picks of presses per mode and the edit keys of the object modes.
#include <gtest/gtest.h>

#include "editor/input_fixture.h"
#include "track/gates.h"

using namespace input_fixture;

namespace {

struct EditorKeys : ::testing::Test {
    terrain* t = nullptr;
    void SetUp() override
    {
        t = start_tools();
        resolve_menu_keys();
        lay_out_panel();
        cursor_at(256, 256);
        mouse_on_map();
    }
    void TearDown() override { editor_free(); }
};

void add_checkpoint(float x, float z, float dx, float dz, float radius)
{
    track_checkpoint c{};
    c.centre[0] = x;
    c.centre[2] = z;
    c.direction[0] = dx;
    c.direction[2] = dz;
    c.radius = radius;
    grow_array_append(&track_checkpoint_list, &c);
}

int add_billboard(float x, float z, float height_offset = 0)
{
    return track_billboard_add(x, height_offset, z, 10, 0.5f, nullptr);
}

}  // namespace

TEST_F(EditorKeys, ZoomAndStrengthKeysKeepTheirBounds)
{
    struct {
        char key;
        int presses;
        widget_slider* slider;
        double from, to;
    } cases[] = {
        {'=', 20, &editor_zoom, 1, 11},  // past the slider's maximum of 8
        {'-', 1, &editor_zoom, -2.75, -3},
        {'-', 3, &editor_zoom, -2, -3},
        {']', 1, &editor_strength, 4.9, 5},
        {']', 1, &editor_strength, 3, 3.25},
        {'[', 1, &editor_strength, -4.9, -5},
    };
    for (const auto& c : cases) {
        c.slider->value = c.from;
        for (int k = 0; k < c.presses; k++) EXPECT_EQ(type(c.key), 1);
        EXPECT_DOUBLE_EQ(c.slider->value, c.to) << c.key << " from " << c.from;
    }
    char message[32];
    snprintf(message, sizeof message, "Pressed 0x%02x ('%c')", '[', '[');
    EXPECT_STREQ(editor_state.status_text, message);
}

TEST_F(EditorKeys, APanelPressIsNotConsumedAndKeysOverThePanelGoToTheWidget)
{
    lay_out_bar(&editor_zoom);
    mouse_on(editor_zoom.rect);
    editor_zoom.value = 1;
    // The press moves the slider to the clicked place, holds it, and is left to the main loop.
    EXPECT_EQ(press_mouse(), 0);
    EXPECT_EQ(editor_state.hover_widget, editor_widget_zoom);
    EXPECT_EQ(editor_state.button_state, editor_button_widget + editor_widget_zoom);
    EXPECT_NE(editor_zoom.value, 1);
    EXPECT_EQ(release_mouse(), 1);
    EXPECT_EQ(editor_state.button_state, 0);

    // A key over the panel is the widget's: right steps the slider, and "s" does not save.
    const double zoom = editor_zoom.value;
    EXPECT_EQ(editor_key(key_right, 1), 1);
    EXPECT_DOUBLE_EQ(editor_zoom.value, zoom + 0.125);
    EXPECT_EQ(editor_key(key_right, 0), 1);
    track_folder = "nowhere";
    const size_t lines = console_lines().size();
    EXPECT_EQ(type('s'), 1);
    EXPECT_STREQ(editor_state.status_text, "Pressed 0x73 ('s')");
    EXPECT_EQ(console_lines().size(), lines);  // no save tried
    // Nor do the map's keys act there.
    EXPECT_EQ(type('='), 1);
    EXPECT_DOUBLE_EQ(editor_zoom.value, zoom + 0.125);
    track_folder = nullptr;
}

TEST_F(EditorKeys, TabIsNeverConsumedAndOtherKeysOnlyWhenTheEditorHasThem)
{
    EXPECT_EQ(editor_key('\t', 1), 0);
    EXPECT_EQ(editor_key(0x1011, 1), 0);  // a key event, not a character
    EXPECT_EQ(type('q'), 0);              // a character with no command in Raise
    EXPECT_STREQ(editor_state.status_text, "Pressed 0x71 ('q')");
    EXPECT_EQ(type('x'), 0);
    EXPECT_EQ(editor_key(1, 1), 0);
    EXPECT_STREQ(editor_state.status_text, "Pressed 0x01");

    // The arrows move the view a quarter of the map height shown (512 ft at Zoom 0).
    struct {
        uint32_t key;
        float dx, dz;
    } arrows[] = {{key_left, -128, 0}, {key_right, 128, 0}, {key_up, 0, -128}, {key_down, 0, 128}};
    for (const auto& a : arrows) {
        cursor_at(256, 256);
        EXPECT_EQ(editor_key(a.key, 1), 1);
        EXPECT_FLOAT_EQ(editor_state.centre_x, 256 + a.dx);
        EXPECT_FLOAT_EQ(editor_state.centre_z, 256 + a.dz);
    }
    editor_zoom.value = 2;
    cursor_at(256, 256);
    editor_key(key_right, 1);
    EXPECT_FLOAT_EQ(editor_state.centre_x, 256 + 32);

    // The second button pans from where it went down.
    mouse_at(300, 200);
    EXPECT_EQ(editor_key(mouse_right, 1), 1);
    EXPECT_EQ(editor_state.panning, 1);
    EXPECT_FLOAT_EQ(editor_state.pan_last[0], 300);
    EXPECT_FLOAT_EQ(editor_state.pan_last[1], 200);
    EXPECT_EQ(editor_key(mouse_right, 0), 1);
    EXPECT_EQ(editor_state.panning, 0);
}

TEST_F(EditorKeys, NumberKeysChangeTheModeAndStoreAnUndoLevelOnlyForANewMode)
{
    const int modes[9] = {2, 4, 5, 6, 7, 8, 9, 10, 11};
    for (int k = 0; k < 9; k++) {
        editor_state.editor_mode = editor_mode_raise;
        EXPECT_EQ(type((char)('1' + k)), 1);
        EXPECT_EQ(editor_state.editor_mode, modes[k]) << k + 1;
        EXPECT_STREQ(editor_state.status_text, "OK");
    }
    // A pending height edit becomes a level with the change, not with the same mode.
    editor_state.editor_mode = editor_mode_raise;
    const int levels = editor_state.undo_ring.levels;
    editor_state.dirty = 1;
    type('7');
    EXPECT_EQ(editor_state.editor_mode, editor_mode_gradient_placement);
    EXPECT_EQ(editor_state.undo_ring.levels, levels + 1);
    editor_state.dirty = 1;
    type('7');
    EXPECT_STREQ(editor_state.status_text, "Pressed 0x37 ('7')");
    EXPECT_EQ(editor_state.undo_ring.levels, levels + 1);
    EXPECT_EQ(editor_state.dirty, 1);
}

TEST_F(EditorKeys, UndoKeys)
{
    EXPECT_EQ(type(8), 1);
    EXPECT_STREQ(editor_state.status_text, "No more undo levels!");
    // A Raise stroke, then Backspace takes it back.
    EXPECT_EQ(press_mouse(), 1);
    steps(1);
    EXPECT_EQ(release_mouse(), 1);
    EXPECT_FLOAT_EQ(height(t, 128, 128), 8);
    EXPECT_EQ(type(8), 1);
    EXPECT_STREQ(editor_state.status_text, "Undo!");
    EXPECT_FLOAT_EQ(height(t, 128, 128), 0);
    editor_state.dirty = 1;
    EXPECT_EQ(type('u'), 1);
    EXPECT_STREQ(editor_state.status_text, "OK");
    EXPECT_EQ(editor_state.dirty, 0);
}

TEST_F(EditorKeys, ReleasesEndStrokesAndStoreAnUndoLevelOnlyForTheHeightTools)
{
    struct {
        int mode;
        int levels_added;   // by the press and the release together
        bool anchor_cleared;
    } cases[] = {
        {editor_mode_raise, 1, true},        {editor_mode_smudge, 0, true},  // Smudge waits for the cursor to move
        {editor_mode_snap, 1, false},        {editor_mode_linear_paint, 0, true},
        {editor_mode_billboards, 0, false},  {editor_mode_tilemap, 0, true},
        {editor_mode_decals, 0, false},
    };
    for (const auto& c : cases) {
        editor_state.editor_mode = c.mode;
        const int levels = editor_state.undo_ring.levels;
        EXPECT_EQ(press_mouse(), 1);
        EXPECT_EQ(editor_state.button_state, 1);
        EXPECT_EQ(editor_state.step_count, 0);
        steps(3);
        editor_state.anchor[0] = editor_state.anchor[1] = 5;
        EXPECT_EQ(release_mouse(), 1);
        EXPECT_EQ(editor_state.button_state, 0);
        EXPECT_EQ(editor_state.undo_ring.levels, levels + c.levels_added) << c.mode;
        EXPECT_EQ(editor_state.anchor[0] < 0, c.anchor_cleared) << c.mode;
        editor_undo_push();
    }
    // A release with no press on the map does nothing but clear the button.
    editor_state.editor_mode = editor_mode_raise;
    editor_state.button_state = editor_button_widget + 3;
    editor_state.anchor[0] = 5;
    EXPECT_EQ(release_mouse(), 1);
    EXPECT_EQ(editor_state.button_state, 0);
    EXPECT_EQ(editor_state.anchor[0], 5);
}

TEST_F(EditorKeys, APressAndReleaseTakenInOneStepStillRaiseOnce)
{
    const int levels = editor_state.undo_ring.levels;
    press_mouse();
    release_mouse();
    EXPECT_FLOAT_EQ(height(t, 128, 128), 8);
    EXPECT_EQ(editor_state.undo_ring.levels, levels + 1);
    // With a step between them the release adds nothing of its own.
    cursor_at(400, 400);
    press_mouse();
    steps(1);
    for (int k = 0; k < samples * samples; k++) t->heights[k] = 0;
    release_mouse();
    EXPECT_FLOAT_EQ(height(t, 200, 200), 0);
}

TEST_F(EditorKeys, TheAnchorKeySetsAndClearsTheStrokeStartInStrokeModesOnly)
{
    cursor_at(100, 60);
    type('l');
    EXPECT_FLOAT_EQ(editor_state.anchor[0], 100);
    EXPECT_FLOAT_EQ(editor_state.anchor[1], 60);
    type('l');
    EXPECT_LT(editor_state.anchor[0], 0);
    editor_state.editor_mode = editor_mode_decals;
    EXPECT_EQ(type('l'), 1);
    EXPECT_LT(editor_state.anchor[0], 0);
}

TEST_F(EditorKeys, GradientPlacementPressesDragAnEndOrPickAndAFlatProfileFitsTheNewLength)
{
    editor_state.editor_mode = editor_mode_gradient_placement;
    cursor_at(100, 100);
    gradient_new();  // (100, 100) to (150, 100)
    cursor_at(300, 300);
    gradient_new();  // (300, 300) to (350, 300)
    // No gradient selected: a press on an end picks nothing.
    editor_state.selected_gradient = -1;
    cursor_at(100, 100);
    press_mouse();
    EXPECT_EQ(editor_state.selected_gradient, -1);
    release_mouse();

    editor_state.selected_gradient = 1;
    cursor_at(101, 101);  // within the pick radius of 2.56 ft
    press_mouse();
    EXPECT_EQ(editor_state.selected_gradient, 0);
    EXPECT_EQ(editor_state.drag_state, 0);
    release_mouse();

    cursor_at(150, 102);
    press_mouse();
    EXPECT_EQ(editor_state.drag_state, 2);
    cursor_at(100, 180);
    steps(1);
    release_mouse();
    gradient* g = gradient_selected();
    ASSERT_EQ(g->points.count, 2);
    EXPECT_FLOAT_EQ(grow_array_at<gradient_point>(&g->points, 1)->distance, 80);

    cursor_at(100, 100);
    press_mouse();
    EXPECT_EQ(editor_state.drag_state, 1);
    release_mouse();
}

TEST_F(EditorKeys, GatePressesTakeACentreThenATipThenTheForwardHalfOfACircle)
{
    add_checkpoint(100, 100, 0, 3, 20);  // tip at (100, 120)
    add_checkpoint(200, 100, 1, 0, 30);
    struct {
        float x, z;
        int gate, drag;
    } cases[] = {
        {101, 101, 0, 1}, {100, 121, 0, 2}, {199, 100, 1, 1}, {230, 101, 1, 2},
        {100, 110, 0, 0},  // inside, ahead of the centre
        {100, 90, -1, 0},  // inside, behind it
        {215, 10, -1, 0},  // outside every circle
    };
    editor_state.editor_mode = editor_mode_timing_gate;
    for (const auto& c : cases) {
        cursor_at(c.x, c.z);
        editor_state.drag_state = 7;
        press_mouse();
        EXPECT_EQ(editor_state.selected_gate, c.gate) << c.x << " " << c.z;
        EXPECT_EQ(editor_state.drag_state, c.drag) << c.x << " " << c.z;
        release_mouse();
    }
    grow_array_free(&track_checkpoint_list);
}

TEST_F(EditorKeys, BillboardPressesPickASourceOrLayACopyAndDeleteSparesTheParticles)
{
    add_billboard(50, 50);  // a particle's
    track_file_billboard_start = 1;
    add_billboard(100, 100, 3);
    add_billboard(140, 100, -2);
    editor_state.editor_mode = editor_mode_billboards;
    editor_state.source_billboard = 0;

    cursor_at(141, 101);
    press_mouse();
    EXPECT_EQ(editor_state.source_billboard, 2);
    EXPECT_EQ(editor_state.placed_billboard, -1);
    EXPECT_DOUBLE_EQ(editor_billboard_height.value, -2);
    release_mouse();

    cursor_at(200, 200);
    press_mouse();
    ASSERT_EQ(track_billboard_list.count, 4);
    EXPECT_EQ(editor_state.placed_billboard, 3);
    const track_billboard* copy = grow_array_at<track_billboard>(&track_billboard_list, 3);
    EXPECT_FLOAT_EQ(copy->x, 200);
    EXPECT_FLOAT_EQ(copy->height_offset, -2);
    release_mouse();

    // DEL or "x" over a billboard: the particle's stays, the file's goes.
    cursor_at(50, 50);
    EXPECT_EQ(type(127), 1);
    EXPECT_EQ(track_billboard_list.count, 4);
    cursor_at(100, 100);
    EXPECT_EQ(type('x'), 1);
    ASSERT_EQ(track_billboard_list.count, 3);
    EXPECT_FLOAT_EQ(grow_array_at<track_billboard>(&track_billboard_list, 1)->x, 140);
    EXPECT_EQ(type('d'), 0);  // no such key in Billboards
}

TEST_F(EditorKeys, StatueAndDecalKeys)
{
    add_statue(100, 100);
    editor_state.editor_mode = editor_mode_statues;
    editor_state.selected_statue = 0;
    cursor_at(150, 100);
    EXPECT_EQ(type('d'), 1);
    ASSERT_EQ(track_statue_list.count, 2);
    EXPECT_FLOAT_EQ(statue(1).x, 150);
    EXPECT_EQ(type('x'), 1);
    EXPECT_EQ(track_statue_list.count, 1);
    EXPECT_EQ(type('i'), 1);  // nothing between to spread
    EXPECT_EQ(type('m'), 0);

    editor_state.editor_mode = editor_mode_decals;
    add_decal(t, 100, 100, 0, 4);
    add_decal(t, 110, 100, 0, 4);
    add_decal(t, 300, 300, 0, 4);
    editor_state.selected_decal = 0;
    cursor_at(110, 100);
    EXPECT_EQ(type('m'), 1);
    EXPECT_EQ(group(), std::vector<int>{1});
    EXPECT_EQ(type('}'), 1);
    EXPECT_NEAR(decal(t, 1).x, 100 + 10 * 16.0f / 15, 1e-4);
    EXPECT_EQ(type('{'), 1);
    EXPECT_NEAR(decal(t, 1).x, 100 + 10 * 16.0f / 15 * 0.9375f, 1e-4);
    // "X" takes every decal within the brush radius (20 ft here).
    editor_radius.value = 20;
    cursor_at(105, 100);
    EXPECT_EQ(type('X'), 1);
    EXPECT_EQ(t->decals.count, 1);
    EXPECT_EQ(type('q'), 0);
}
