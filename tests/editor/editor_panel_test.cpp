// The editor panel's clicks through editor_key and the step: the background
// widget, a held slider following the cursor, the mode buttons, Copy
// Gradient, Set From Terrain, the AI switch-point buttons, Snap to Gradient,
// the billboard Height slider and the Segment Type choice.
#include <gtest/gtest.h>

#include <vector>

#include "editor/input_fixture.h"
#include "editor/widgets.h"
#include "track/gates.h"

using namespace input_fixture;

namespace {

struct EditorPanel : ::testing::Test {
    terrain* t = nullptr;
    void SetUp() override { begin([](int, int) { return 0.0f; }); }
    void begin(float (*h)(int, int))
    {
        t = start_tools(h);
        resolve_menu_keys();
        lay_out_panel();
        cursor_at(256, 256);
        mouse_on_map();
    }
    void TearDown() override { editor_free(); }

    // A click on a widget drawn in panel row `row` (its rectangle set as the
    // frame would), with the cursor going back onto the map afterwards.
    void click(widget_rect* rect, int row)
    {
        *rect = panel_row(row);
        mouse_on(*rect);
        EXPECT_EQ(press_mouse(), 0);
        EXPECT_EQ(release_mouse(), 1);
        mouse_on_map();
    }
};

// A new gradient from (x0, z0) to (x1, z1), selected.
gradient* new_gradient(float x0, float z0, float x1, float z1)
{
    gradient_new();
    gradient* g = gradient_selected();
    g->x0 = x0;
    g->z0 = z0;
    g->x1 = x1;
    g->z1 = z1;
    return g;
}

gradient& gradient_number(int i) { return *grow_array_at<gradient>(&editor_state.gradients, i); }

std::vector<float> distances(gradient& g)
{
    std::vector<float> d;
    for (int i = 0; i < g.points.count; i++) d.push_back(grow_array_at<gradient_point>(&g.points, i)->distance);
    return d;
}

void set_lap_sequence(const std::vector<int>& entries, int first, int lap)
{
    grow_array_free(&track_lap_sequence);
    grow_array_init(&track_lap_sequence, sizeof(int));
    for (int v : entries) grow_array_append(&track_lap_sequence, &v);
    track_first_lap_length = first;
    track_lap_length = lap;
}

std::vector<int> lap_sequence()
{
    const int* e = static_cast<const int*>(track_lap_sequence.items);
    return std::vector<int>(e, e + track_lap_sequence.count);
}

}  // namespace

TEST_F(EditorPanel, TheBackgroundTakesAPressThatNoWidgetMeetsAndADragFromItPaintsNothing)
{
    mouse_at(10, 500);  // below the last row
    EXPECT_EQ(press_mouse(), 0);
    EXPECT_EQ(editor_state.hover_widget, editor_widget_dummy);
    EXPECT_EQ(editor_state.button_state, editor_button_widget + editor_widget_dummy);
    mouse_on_map();
    steps(64);
    EXPECT_EQ(release_mouse(), 1);
    EXPECT_EQ(editor_state.dirty, 0);
    for (int k = 0; k < samples * samples; k++) ASSERT_EQ(t->heights[k], 0) << k;
    EXPECT_EQ(editor_state.editor_mode, editor_mode_raise);
    EXPECT_STREQ(editor_state.status_text, "OK");
}

TEST_F(EditorPanel, AHeldSliderFollowsTheCursorOnlyWhileItIsOverTheSlider)
{
    lay_out_bar(&editor_zoom);  // bar from x = 84 to 156, -3 ... 8 in steps of 0.125
    const int y = (editor_zoom.rect.top + editor_zoom.rect.bottom) / 2;
    mouse_at(84, y);
    press_mouse();
    EXPECT_DOUBLE_EQ(editor_zoom.value, -3);
    mouse_at(120, y);
    steps(1);
    EXPECT_DOUBLE_EQ(editor_zoom.value, 2.5);
    mouse_at(120, y + 20);  // off the slider, on the row below
    steps(1);
    mouse_at(156, y + 20);
    steps(1);
    EXPECT_DOUBLE_EQ(editor_zoom.value, 2.5);
    mouse_at(156, y);
    steps(1);
    EXPECT_DOUBLE_EQ(editor_zoom.value, 8);
    release_mouse();
    mouse_at(84, y);
    steps(1);
    EXPECT_DOUBLE_EQ(editor_zoom.value, 8);
}

TEST_F(EditorPanel, ModeButtonsChangeTheModeAndOnlyANewModeStoresAnUndoLevel)
{
    const int levels = editor_state.undo_ring.levels;
    editor_state.dirty = 1;
    click(&editor_mode_buttons[editor_mode_raise].rect, 1);
    EXPECT_EQ(editor_state.undo_ring.levels, levels);
    EXPECT_EQ(editor_state.dirty, 1);
    click(&editor_mode_buttons[editor_mode_decals].rect, 16);
    EXPECT_EQ(editor_state.editor_mode, editor_mode_decals);
    EXPECT_EQ(editor_state.undo_ring.levels, levels + 1);
    EXPECT_STREQ(editor_state.status_text, "OK");
    // Enter over a button is a click too.
    mouse_on(editor_mode_buttons[editor_mode_smooth].rect);
    EXPECT_EQ(editor_key(key_enter, 1), 1);
    EXPECT_EQ(editor_state.editor_mode, editor_mode_smooth);
}

// The widget calls are the program's: with none connected a click over a mode
// button finds no widget and changes nothing (and nothing is called).
TEST_F(EditorPanel, WithoutTheWidgetServicesAClickReachesNoWidget)
{
    const int mode = editor_state.editor_mode;
    editor_widgets = {};
    editor_mode_buttons[editor_mode_decals].rect = panel_row(16);
    mouse_on(editor_mode_buttons[editor_mode_decals].rect);
    press_mouse();
    release_mouse();
    editor_step();
    EXPECT_EQ(editor_state.hover_widget, -1);
    EXPECT_EQ(editor_state.editor_mode, mode);
    // Nor does Enter over the button: nothing answers that it is activated.
    editor_state.hover_widget = editor_mode_decals;
    editor_click_widget(key_enter);
    EXPECT_EQ(editor_state.editor_mode, mode);
}

TEST_F(EditorPanel, CopyGradientMovesTheCopyTenFeetToTheRightOfItsLine)
{
    editor_state.editor_mode = editor_mode_gradient_placement;
    click(&editor_copy_gradient.rect, 24);
    EXPECT_STREQ(editor_state.status_text, "No gradient selected");
    EXPECT_EQ(editor_state.gradients.count, 0);

    // Enough gradients that the first copy moves the list (16 fit at first).
    for (int k = 0; k < 14; k++) gradient_new();
    struct {
        float x0, z0, x1, z1;  // the source's line
        float cx0, cz0, cx1, cz1;  // the copy's
    } cases[] = {
        {100, 100, 100, 150, 110, 100, 110, 150},
        {100, 100, 160, 100, 100, 90, 160, 90},
        {100, 100, 100, 100, 100, 90, 100, 90},  // ends that coincide: along +x
    };
    for (const auto& c : cases) {
        new_gradient(c.x0, c.z0, c.x1, c.z1);
        set_profile({{0, 1, 0}, {20, 5, 1}, {50, 0, 0}});
        const int source = editor_state.selected_gradient;
        click(&editor_copy_gradient.rect, 24);
        ASSERT_EQ(editor_state.selected_gradient, source + 1);
        gradient& copy = gradient_number(source + 1);
        EXPECT_FLOAT_EQ(copy.x0, c.cx0);
        EXPECT_FLOAT_EQ(copy.z0, c.cz0);
        EXPECT_FLOAT_EQ(copy.x1, c.cx1);
        EXPECT_FLOAT_EQ(copy.z1, c.cz1);
        EXPECT_EQ(distances(copy), (std::vector<float>{0, 20, 50}));
        EXPECT_EQ(*grow_array_at<uint8_t>(&copy.kinds, 1), 1);
        EXPECT_FLOAT_EQ(grow_array_at<gradient_point>(&copy.points, 1)->height, 5);
        // The source keeps its own profile.
        EXPECT_EQ(distances(gradient_number(source)), (std::vector<float>{0, 20, 50}));
    }
}

TEST_F(EditorPanel, SetFromTerrainThinsAStraightSlopeToOneLineAndAZeroLengthToOnePoint)
{
    editor_free();
    begin([](int i, int) { return 0.25f * (float)i; });  // 1 ft up per 8 ft along x
    editor_state.editor_mode = editor_mode_gradient_edit;
    gradient* g = new_gradient(100, 101, 171, 101);
    editor_state.selected_point = 1;
    click(&editor_set_from_terrain.rect, 24);
    g = gradient_selected();
    ASSERT_EQ(distances(*g), (std::vector<float>{0, 71}));
    EXPECT_FLOAT_EQ(grow_array_at<gradient_point>(&g->points, 0)->height, 12.5f);
    EXPECT_FLOAT_EQ(grow_array_at<gradient_point>(&g->points, 1)->height, 171 / 8.0f);
    EXPECT_EQ(*grow_array_at<uint8_t>(&g->kinds, 0), 0);
    EXPECT_EQ(editor_state.selected_point, -1);

    g->x1 = g->x0;
    g->z1 = g->z0;
    click(&editor_set_from_terrain.rect, 24);
    ASSERT_EQ(distances(*g), (std::vector<float>{0}));
    EXPECT_FLOAT_EQ(grow_array_at<gradient_point>(&g->points, 0)->height, 12.5f);
}

TEST_F(EditorPanel, SetFromTerrainKeepsTheBendsOfAHump)
{
    editor_free();
    // A ridge 8 ft high across x = 200.
    begin([](int i, int) { return 8 * std::exp(-((float)i - 100) * ((float)i - 100) / 50.0f); });
    gradient* g = new_gradient(140, 60, 260, 60);
    editor_state.editor_mode = editor_mode_gradient_edit;
    click(&editor_set_from_terrain.rect, 24);
    g = gradient_selected();
    ASSERT_GT(g->points.count, 4);
    ASSERT_EQ(g->points.count, g->kinds.count);
    // The flat ends are straight; the profile follows the ridge within the curve tolerance.
    EXPECT_EQ(*grow_array_at<uint8_t>(&g->kinds, 0), 0);
    for (float d = 0; d <= 120; d += 2)
        EXPECT_NEAR(gradient_profile_height(d), editor_snapshot_height_at(t, size_log2, 140 + d, 60), 0.2f) << d;
}

TEST_F(EditorPanel, SwitchPointButtonsTurnTheSelectedGateEverywhereAndUndoEachOther)
{
    editor_state.editor_mode = editor_mode_timing_gate;
    set_lap_sequence({0, 1, 2, 0, 1, 2}, 3, 3);
    editor_state.selected_gate = 1;
    click(&editor_set_switch_point.rect, 25);
    EXPECT_EQ(lap_sequence(), (std::vector<int>{0, 1, 2, 0, 1, 2}));
    click(&editor_clear_switch_point.rect, 26);
    EXPECT_EQ(lap_sequence(), (std::vector<int>{0, 100001, 2, 0, 100001, 2}));
    EXPECT_EQ(t->modified, 0);
    click(&editor_set_switch_point.rect, 25);
    EXPECT_EQ(lap_sequence(), (std::vector<int>{0, 1, 2, 0, 1, 2}));

    // No gate selected, or a locked track: nothing changes.
    set_lap_sequence({0, 99999, 100000, 1}, 2, 2);
    editor_state.selected_gate = -1;
    click(&editor_set_switch_point.rect, 25);
    click(&editor_clear_switch_point.rect, 26);
    EXPECT_EQ(lap_sequence(), (std::vector<int>{0, 99999, 100000, 1}));
    editor_state.selected_gate = 1;
    t->edit_lock = 1;
    click(&editor_clear_switch_point.rect, 26);
    EXPECT_EQ(lap_sequence(), (std::vector<int>{0, 99999, 100000, 1}));
    set_lap_sequence({0, 100001}, 1, 1);
    click(&editor_set_switch_point.rect, 25);
    EXPECT_EQ(lap_sequence(), (std::vector<int>{0, 100001}));
    grow_array_free(&track_lap_sequence);
    track_first_lap_length = track_lap_length = 0;
}

TEST_F(EditorPanel, SnapToGradientPutsTheStatueOnTheLineOrOnTheNearestProfileCircle)
{
    editor_state.editor_mode = editor_mode_statues;
    gradient* g = new_gradient(100, 100, 200, 100);
    set_profile({{0, 0, 0}, {50, 2, 1}, {100, 0, 0}});
    struct {
        float x, z;          // the statue
        float sx, sz;        // where it goes
        float angle;         // the angle its heading comes from
    } cases[] = {
        // 4 ft off the line, 10 ft from the 50 ft circle: onto the line.
        {160, 104, 160, 100, std::atan2(-60.0f, -0.0f)},
        // 40 ft off the line, 14 ft from the 50 ft circle: onto the circle.
        {150, 140, 100 + 50 * 50 / std::hypot(50.0f, 40.0f), 100 + 40 * 50 / std::hypot(50.0f, 40.0f),
         std::atan2(-40.0f, 50.0f)},
    };
    for (const auto& c : cases) {
        const int s = add_statue(c.x, c.z, 1.0f);
        editor_state.selected_statue = s;
        t->modified = 0;
        click(&editor_snap_to_gradient.rect, 24);
        EXPECT_NEAR(statue(s).x, c.sx, 1e-4) << c.x << " " << c.z;
        EXPECT_NEAR(statue(s).z, c.sz, 1e-4) << c.x << " " << c.z;
        EXPECT_FLOAT_EQ(statue(s).heading, editor_turn_heading(1.0f, c.angle));
        EXPECT_EQ(t->modified, 1);
    }

    // A line whose ends coincide runs along +x: a finite place and heading.
    g->x1 = g->x0;
    g->z1 = g->z0;
    int s = add_statue(130, 110);
    editor_state.selected_statue = s;
    click(&editor_snap_to_gradient.rect, 24);
    EXPECT_TRUE(std::isfinite(statue(s).x) && std::isfinite(statue(s).z) && std::isfinite(statue(s).heading));

    // Under the lock, or without a gradient, nothing moves.
    s = add_statue(150, 140);
    editor_state.selected_statue = s;
    t->edit_lock = 1;
    click(&editor_snap_to_gradient.rect, 24);
    t->edit_lock = 0;
    editor_state.selected_gradient = -1;
    click(&editor_snap_to_gradient.rect, 24);
    EXPECT_FLOAT_EQ(statue(s).x, 150);
    EXPECT_FLOAT_EQ(statue(s).z, 140);
}

TEST_F(EditorPanel, TheHeightSliderLiftsTheSourceBillboardAndSegmentTypeSetsThePointsKind)
{
    editor_state.editor_mode = editor_mode_billboards;
    track_billboard_add(100, 0, 100, 10, 0.5f, nullptr);
    editor_state.source_billboard = 0;
    editor_billboard_height.rect = panel_row(24);
    lay_out_bar(&editor_billboard_height);
    mouse_at(editor_billboard_height.bar_x1, editor_billboard_height.rect.top + 4);
    press_mouse();
    release_mouse();
    EXPECT_DOUBLE_EQ(editor_billboard_height.value, 50);
    const track_billboard* b = grow_array_at<track_billboard>(&track_billboard_list, 0);
    EXPECT_FLOAT_EQ(b->height_offset, 50);
    EXPECT_FLOAT_EQ(b->y, 50);

    // Gradient Edit's frame no longer shows the Billboards widgets.
    editor_state.editor_mode = editor_mode_gradient_edit;
    widget_rect_reset(&editor_billboard_height.rect);
    gradient_new();
    set_profile({{0, 0, 0}, {20, 3, 0}, {50, 0, 0}});
    editor_state.selected_point = 1;
    click(&editor_segment_type.rect, 24);
    EXPECT_EQ(editor_segment_type.index, 1);
    EXPECT_EQ(*grow_array_at<uint8_t>(&gradient_selected()->kinds, 1), 1);
    EXPECT_EQ(*grow_array_at<uint8_t>(&gradient_selected()->kinds, 0), 0);
    editor_state.selected_point = 7;  // beyond the points: the choice alone turns
    click(&editor_segment_type.rect, 24);
    EXPECT_EQ(editor_segment_type.index, 0);
    EXPECT_EQ(*grow_array_at<uint8_t>(&gradient_selected()->kinds, 1), 1);
}
