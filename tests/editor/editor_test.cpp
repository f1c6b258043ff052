// The editor's start and stop, its undo ring, the Tile slider's range, the
// panel's widget table and the map geometry shared by the tools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "editor/view.h"
#include "editor/editor_fixture.h"
#include "terrain/decal.h"
#include "terrain/height.h"

using namespace editor_fixture;

// A stroke as the height tools make one: a push, heights (and with them the
// shading and normal map) written with dirty set, a push.
static void stroke(terrain* t, float height)
{
    // The first push stores edits left pending before the stroke. With none pending it adds no
    // level, so a stroke on a clean map costs one level, not two.
    editor_undo_push();
    for (int j = 100; j < 120; j++)
        for (int i = 50; i < 70; i++) {
            // Samples lie row by row, with i running along x and j counting the rows along z.
            const size_t k = (size_t)j * samples + i;
            t->heights[k] = height;
            // Shading and normals hold three bytes per sample. Writing one byte of each is enough
            // for a lost restore to show: a stroke at 40 leaves 40 in the first shading byte and
            // 215 in the second normal byte. Heights must stay within 0 to 255 for these casts to
            // keep their value.
            t->shading[k * 3] = (uint8_t)height;
            t->base_normals[k * 3 + 1] = (uint8_t)(255 - height);
        }
    // Without this flag the push below would take the new heights for no change and store nothing.
    editor_state.dirty = 1;
    editor_undo_push();
}

// Sample (60, 110) lies inside the square that stroke() fills (i from 50 to 69, j from 100 to
// 119), so it reads the height of the latest stroke or of the level an undo went back to.
static float marked_height(const terrain* t) { return t->heights[110 * samples + 60]; }

TEST(EditorUndo, StartStoresOneLevelSoTheFirstUndoHasNothingToGoBackTo)
{
    terrain* t = start();
    EXPECT_EQ(editor_state.undo_ring.levels, 1);
    EXPECT_EQ(editor_state.undo_ring.write_index, 1);
    EXPECT_EQ(editor_state.dirty, 0);
    EXPECT_STREQ(editor_state.status_text, "OK");
    // A refused undo must leave the terrain alone; an unchanged generation shows that it was not
    // marked as edited.
    const int generation = t->lod_generation;
    editor_undo();
    EXPECT_STREQ(editor_state.status_text, "No more undo levels!");
    EXPECT_EQ(t->lod_generation, generation);
    EXPECT_EQ(editor_state.undo_ring.levels, 1);
    editor_free();
}

TEST(EditorUndo, UndoRestoresHeightsShadingAndNormalsAndMarksTheWholeMap)
{
    terrain* t = start([](int i, int j) { return (float)(i + j) * 0.25f; });
    t->render_path = terrain_path_software;
    // These are deep copies taken before the stroke, because both the stroke and the undo write
    // into the terrain's own arrays.
    const std::vector<float> heights(t->heights, t->heights + samples * samples);
    const std::vector<uint8_t> shading(t->shading, t->shading + samples * samples * 3);
    const std::vector<uint8_t> normals(t->base_normals, t->base_normals + samples * samples * 3);
    stroke(t, 40);
    // Guards the test itself: the slope gives (60 + 110) * 0.25 = 42.5 here, so a stroke at 40
    // really changes the sample. If they were equal, the comparisons below could pass without any
    // restore.
    ASSERT_NE(marked_height(t), heights[110 * samples + 60]);

    // The flags form a square grid with 2^(size_log2 - 6) blocks a side; a size_log2 of 8, for
    // instance, gives 4 a side and 16 flags.
    const int blocks = 1 << (size_log2 - 6);
    for (int b = 0; b < blocks * blocks; b++) t->block_dirty[b] = 0;
    // The flags were just cleared and the stamp is a value they do not hold, so a block that reads
    // 7 afterwards can only have been marked by the undo.
    t->frame_stamp = 7;
    const int generation = t->lod_generation;
    editor_undo();
    EXPECT_STREQ(editor_state.status_text, "Undo!");
    EXPECT_EQ(std::vector<float>(t->heights, t->heights + samples * samples), heights);
    // The heights kept for a press must follow the undo too, or the next tool would start from the
    // undone surface.
    EXPECT_EQ(std::vector<float>(editor_state.press_heights, editor_state.press_heights + samples * samples), heights);
    EXPECT_EQ(std::vector<uint8_t>(t->shading, t->shading + samples * samples * 3), shading);
    EXPECT_EQ(std::vector<uint8_t>(t->base_normals, t->base_normals + samples * samples * 3), normals);
    EXPECT_EQ(t->lod_generation, generation + 1);
    for (int b = 0; b < blocks * blocks; b++) EXPECT_EQ(t->block_dirty[b], 7) << b;
    editor_free();
}

// The start level and eight strokes make nine states, but the ring keeps eight, so the flat start
// state drops out. The newest level is the current state, which leaves seven to go back to: 7, 6
// and so on down to 1.
TEST(EditorUndo, EightStrokesGiveSevenUndosEndingAtTheFirstStroke)
{
    terrain* t = start();
    for (int k = 1; k <= 8; k++) stroke(t, (float)k);
    EXPECT_EQ(editor_state.undo_ring.levels, 8);
    for (int k = 7; k >= 1; k--) {
        editor_undo();
        EXPECT_STREQ(editor_state.status_text, "Undo!");
        EXPECT_EQ(marked_height(t), (float)k);
    }
    // The oldest level is now the current one. The refused undo must not wrap round to a newer
    // slot, so the height stays 1.
    editor_undo();
    EXPECT_STREQ(editor_state.status_text, "No more undo levels!");
    EXPECT_EQ(marked_height(t), 1.0f);
    editor_free();
}

TEST(EditorUndo, AStrokeAfterAnUndoReplacesTheUndoneState)
{
    terrain* t = start();
    stroke(t, 5);
    editor_undo();
    // The levels were 0 and 5, and the undo went back to 0. This stroke stores 9 in the place of
    // 5, so the next undo gives 0 and the one after it finds nothing left.
    stroke(t, 9);
    editor_undo();
    EXPECT_EQ(marked_height(t), 0.0f);
    editor_undo();
    EXPECT_STREQ(editor_state.status_text, "No more undo levels!");
    // Edits still pending become the newest level before an undo goes back.
    stroke(t, 3);
    // The levels 0 and 3 are stored and 30 is pending. The undo first stores 30, then steps back
    // to 3; had it stepped back without storing, it would have landed on 0.
    t->heights[110 * samples + 60] = 30;
    editor_state.dirty = 1;
    editor_undo();
    EXPECT_EQ(marked_height(t), 3.0f);
    editor_free();
}

TEST(EditorUndo, APushWithNothingPendingOnlySaysOK)
{
    terrain* t = start();
    stroke(t, 5);
    // A text other than "OK" is put in first, so that the check below proves the push wrote the
    // status. The two levels expected are the start's and the stroke's.
    editor_state.status_text = "Saved!";
    const int w = editor_state.undo_ring.write_index;
    editor_undo_push();
    EXPECT_STREQ(editor_state.status_text, "OK");
    EXPECT_EQ(editor_state.undo_ring.write_index, w);
    EXPECT_EQ(editor_state.undo_ring.levels, 2);
    editor_free();
}

TEST(EditorStart, FieldsStartAsTheEditorNeedsThem)
{
    editor_state.drag_state = 2;  // kept across starts
    start();
    const editor_state_t& e = editor_state;
    EXPECT_EQ(e.centre_x, extent / 2);
    EXPECT_EQ(e.centre_z, extent / 2);
    EXPECT_EQ(e.anchor[0], -1);
    EXPECT_EQ(e.editor_mode, editor_mode_raise);
    // The selections start at -1, as 0 would already name the first item.
    EXPECT_EQ(e.selected_gate, -1);
    EXPECT_EQ(e.selected_gradient, -1);
    EXPECT_EQ(e.selected_point, -1);
    EXPECT_EQ(e.placed_billboard, -1);
    EXPECT_EQ(e.drag_state, 2);
    EXPECT_EQ(e.hover_widget, -1);
    EXPECT_EQ(e.hover_mouse[0], -1);
    EXPECT_EQ(e.hover_mouse[1], -1);
    EXPECT_EQ(e.gradients.count, 0);
    EXPECT_EQ(e.decal_group.count, 0);
    editor_free();
}

// Started and stopped twice, with gradients; the leak checker sees the rest.
TEST(EditorStart, StartAndStopTwiceHoldNothing)
{
    // The second run starts from whatever the first stop left behind, so a stale pointer or count
    // would show there.
    for (int run = 0; run < 2; run++) {
        start();
        gradient_new();
        gradient_new();
        const int one = 1;
        // Gives the group an entry, so that the null check after the stop has a filled array to
        // prove itself on.
        grow_array_append(&editor_state.decal_group, &one);
        editor_free();
        EXPECT_EQ(editor_state.press_heights, nullptr);
        EXPECT_EQ(editor_state.gradients.items, nullptr);
        EXPECT_EQ(editor_state.gradients.count, 0);
        EXPECT_EQ(editor_state.decal_group.items, nullptr);
        // Goes through the whole ring, including the slots this short run did not reach.
        for (const undo_snapshot& s : editor_state.undo_ring.slots) {
            EXPECT_EQ(s.heights, nullptr);
            EXPECT_EQ(s.normals, nullptr);
        }
    }
    editor_free();  // stopping again is harmless
}

TEST(EditorStart, WithoutANormalMapTheSnapshotsHoldNone)
{
    // The terrain is built by hand because start() gives one with a normal map, which the other
    // undo tests read. The assertion below stops the test if a map is present after all.
    terrain* t = terrain_current;
    terrain_tile_defaults(t, 0, 0);
    t->tile_count = 1;
    terrain_fill_heights(t, size_log2, cell, 0, 0, [](int, int) { return 0.0f; });
    ASSERT_EQ(t->base_normals, nullptr);
    editor_init(nullptr, t);
    EXPECT_EQ(editor_state.undo_ring.slots[0].normals, nullptr);
    t->heights[0] = 4;
    editor_state.dirty = 1;
    editor_undo_push();
    // Written without setting dirty, so the undo does not store it. The levels are 0 and 4, and
    // the undo goes from 4 back to 0; with dirty set, 8 would become the newest level and the
    // result would be 4.
    t->heights[0] = 8;
    editor_undo();
    EXPECT_EQ(t->heights[0], 0.0f);
    editor_free();
}

// The Tile slider reaches the plain material tiles that lead the tile kinds.
TEST(EditorStart, TileSliderCoversTheLeadingPlainTiles)
{
    // Packs two materials and a corner mask into one number: code(1, 1, 0) is 65792 and code(0, 1,
    // 5) is 261. Kind k counts as a leading plain tile when its code is code(k, k, 0). The run
    // ends at the first kind that fails this, so in the third case kind 3 is plain but lies behind
    // a transition tile, and the maximum stays 1.
    const auto code = [](int a, int b, int corners) { return a * 65536 + b * 256 + corners; };
    const struct {
        std::vector<int> codes;
        double max;
    } cases[] = {
        {{code(0, 0, 0)}, 0},
        {{code(0, 0, 0), code(1, 1, 0), code(2, 2, 0)}, 2},
        {{code(0, 0, 0), code(1, 1, 0), code(0, 1, 5), code(3, 3, 0)}, 1},
        {{code(0, 1, 5), code(1, 1, 0)}, 0},  // a transition tile first
        {{code(0, 0, 0), code(0, 0, 0)}, 0},  // kind 1 names material 0
    };
    for (const auto& c : cases) {
        // Overwrites the result of the case before, so that a start which leaves the maximum alone
        // cannot pass by chance.
        editor_tile.max = 255;
        terrain* t = terrain_current;
        terrain_free(t);
        for (int i = 0; i < (int)c.codes.size(); i++) terrain_tile_defaults(t, i, 0);
        t->tile_count = (int)c.codes.size();
        for (int i = 0; i < t->tile_count; i++) t->tile_codes[i] = c.codes[i];
        terrain_fill_heights(t, size_log2, cell, 0, 0, [](int, int) { return 0.0f; });
        editor_init(nullptr, t);
        EXPECT_EQ(editor_tile.max, c.max) << c.codes.size();
        editor_free();
    }
}

// The numbers 0 to 38 are split between 16 mode buttons, 9 sliders, 5 choices and 9 plain buttons,
// with none left out. Widgets are matched by the address of their rectangle, since a label does
// not identify one: "Spacing" is both 22 and 34. A new widget shifts the numbers after it and
// needs its row here.
TEST(EditorPanel, TheWidgetTable)
{
    static const char* const labels[editor_widget_count] = {
        "Raise", "Lower", "Smooth", "Smudge", "Snap", "Gradient Linear Paint", "Gradient Linear Add",
        "Gradient Radial Paint", "Gradient Radial Add", "Gradient Placement", "Gradient Edit", "Timing Gate",
        "Billboards", "Statues", "Tilemap Edit", "Decals", "SubMode", "Save", "Zoom", "Strength", "Focus", "Radius",
        "Spacing", "Height", "New Gradient", "Copy Gradient", "Segment Type", "Granularity", "Set From Terrain",
        "Flatten", "Set AI Switch Point", "Clear AI Switch Point", "Tile", "Snap to Gradient", "Spacing",
        "Orientation", "Hide different", "Level", "dummy"};
    // Every rectangle of the list is the record of that number.
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(editor_widget_list[i], &editor_mode_buttons[i].rect);
        EXPECT_STREQ(editor_mode_buttons[i].label, labels[i]);
    }
    // The list has one entry more than there are widgets, and that null marks its end.
    EXPECT_EQ(editor_widget_list[editor_widget_count], nullptr);
    const struct {
        int number;
        const widget_slider* slider;
        double value, step, min, max;
    } sliders[] = {
        {18, &editor_zoom, 1, 0.125, -3, 8},
        {19, &editor_strength, 3, 0.25, -5, 5},
        {20, &editor_focus, 0.5, 0.03125, 0, 1},
        {21, &editor_radius, 64, 1, 1, 128},
        {22, &editor_billboard_spacing, 1, 0.25, 0.25, 1000},
        {23, &editor_billboard_height, 0, 0.25, -50, 50},
        {27, &editor_granularity, 0, 0.0625, 0, 1},
        {32, &editor_tile, 0, 1, 0, 255},
        {34, &editor_decal_spacing, 0.75, 0.0625, 0.25, 4},
    };
    for (const auto& s : sliders) {
        EXPECT_EQ(editor_widget_list[s.number], &s.slider->rect) << s.number;
        EXPECT_STREQ(s.slider->label, labels[s.number]);
        // Exact comparison works here because the values and steps are sums of powers of two, such
        // as 0.03125 = 1/32, which a double holds without rounding.
        EXPECT_EQ(s.slider->value, s.value) << s.number;
        EXPECT_EQ(s.slider->step, s.step) << s.number;
        EXPECT_EQ(s.slider->min, s.min) << s.number;
        EXPECT_EQ(s.slider->max, s.max) << s.number;
    }
    const struct {
        int number;
        const widget_choice* choice;
        std::vector<std::string> names;
        int index;
    } choices[] = {
        {16, &editor_submode, {"Assign", "Raise Only", "Lower Only"}, 0},
        {26, &editor_segment_type, {"Line", "Curve"}, 0},
        {35, &editor_orientation, {"Copy", "Random", "Flow", "Flow2", "Uphill"}, 2},
        {36, &editor_hide_different, {"No", "Yes"}, 0},
        {37, &editor_level, {"Top", "Under Current", "Over Current", "Bottom"}, 2},
    };
    for (const auto& c : choices) {
        EXPECT_EQ(editor_widget_list[c.number], &c.choice->rect) << c.number;
        EXPECT_STREQ(c.choice->label, labels[c.number]);
        // Building the list from the record's own count checks the number of names along with
        // their text and order.
        EXPECT_EQ(std::vector<std::string>(c.choice->names, c.choice->names + c.choice->count), c.names);
        EXPECT_EQ(c.choice->index, c.index) << c.number;
    }
    const struct {
        int number;
        const widget_button* button;
    } buttons[] = {{17, &editor_save_button},     {24, &editor_new_gradient},       {25, &editor_copy_gradient},
                   {28, &editor_set_from_terrain}, {29, &editor_flatten},           {30, &editor_set_switch_point},
                   {31, &editor_clear_switch_point}, {33, &editor_snap_to_gradient}, {38, &editor_dummy}};
    for (const auto& b : buttons) {
        EXPECT_EQ(editor_widget_list[b.number], &b.button->rect) << b.number;
        EXPECT_STREQ(b.button->label, labels[b.number]);
    }
}

TEST(EditorView, ScreenToMapMarkerUnitAndBrushScale)
{
    start();
    // The two centre coordinates differ, so swapped axes would show.
    editor_state.centre_x = 100;
    editor_state.centre_z = 300;
    // One pixel covers 512 / 2^zoom / 600 ft, and a point is the centre plus its pixel distance
    // from (400, 300) times that. At Zoom 1, (700, 0) gives x = 100 + 300 * 256 / 600 = 228 and z
    // = 300 - 128 = 172. The marker unit is a hundredth of the visible height but at least 1: 2.56
    // at Zoom 1, while Zoom 3 would give 0.64 and so stays at 1.
    const struct {
        double zoom;
        float sx, sy;
        float x, z;       // the map point
        float unit;       // marker unit
        float per_pixel;  // brush scale
    } cases[] = {
        // 801 wide: the centre column is 400; at Zoom 0 the window height shows the extent.
        {0, 400, 300, 100, 300, 5.12f, 512.0f / 600},
        {0, 401, 300, 100 + 512.0f / 600, 300, 5.12f, 512.0f / 600},
        {0, 0, 600, 100 - 400 * 512.0f / 600, 300 + 256, 5.12f, 512.0f / 600},
        {1, 700, 0, 100 + 300 * 256.0f / 600, 300 - 128, 2.56f, 256.0f / 600},
        // Zoomed in: the unit stays at 1 ft.
        {3, 400, 450, 100, 300 + 16, 1, 64.0f / 600},
        {8, 400, 300, 100, 300, 1, 2.0f / 600},
        {-3, 400, 0, 100, 300 - 2048, 40.96f, 4096.0f / 600},
    };
    for (const auto& c : cases) {
        editor_zoom.value = c.zoom;
        const editor_point p = editor_screen_to_map(c.sx, c.sy);
        EXPECT_NEAR(p.x, c.x, 1e-3) << c.zoom << " " << c.sx;
        EXPECT_NEAR(p.z, c.z, 1e-3) << c.zoom << " " << c.sy;
        EXPECT_NEAR(editor_marker_unit(), c.unit, 1e-5) << c.zoom;
        EXPECT_NEAR(brush_scale(), c.per_pixel, 1e-6) << c.zoom;
    }
    // The cursor goes through the same conversion.
    editor_zoom.value = 0;
    // The same pixel as in the second case, so the same x of about 100.853 is expected.
    window_state.mouse_pos[0] = 401;
    window_state.mouse_pos[1] = 300;
    EXPECT_NEAR(editor_cursor_map().x, 100 + 512.0f / 600, 1e-3);
    editor_free();
}

TEST(EditorView, GroundHeightIsTheTerrainsAndBorderHeightsContinueOutside)
{
    terrain* t = start([](int i, int j) { return (float)(i * i % 17) + 0.5f * (float)j; });
    // The steps of 3.3 and 4.7 ft do not fit the cell size, so the points fall at changing places
    // within the cells, and the range runs past all four edges. Equality is exact: both functions
    // must give the same float.
    for (float x = -7; x < extent + 9; x += 3.3f)
        for (float z = -5; z < extent + 8; z += 4.7f) ASSERT_EQ(editor_terrain_height(t, x, z), terrain_height_at(t, x, z));
    // Beyond the map: the border samples.
    EXPECT_EQ(editor_terrain_height(t, -50, 0), t->heights[0]);
    // The last sample is the corner with the largest x and z, so both coordinates are held at the
    // border here.
    EXPECT_EQ(editor_terrain_height(t, extent + 50, extent + 50), t->heights[samples * samples - 1]);
    // Inside a cell: the plane of its triangle (even cell 0,0 split along (0,0)-(1,1)).
    const float h00 = t->heights[0], h10 = t->heights[1], h11 = t->heights[samples + 1];
    // With cells 2 ft wide the point lies at fractions 0.75 and 0.25. The x fraction is the
    // larger, so the triangle is the one through (1, 0). The heights 0, 1 and 1.5 give 0.75 * 1 +
    // 0.25 * 0.5 = 0.875.
    EXPECT_NEAR(editor_terrain_height(t, 1.5f, 0.5f), h00 + 0.75f * (h10 - h00) + 0.25f * (h11 - h10), 1e-5);
    editor_free();
}

TEST(EditorView, SamePictureNeedsTheSameImageAndColourTexture)
{
    // The arrays are left unfilled, as they serve only as two different addresses.
    uint8_t a_pixels[4], b_pixels[4];
    const struct {
        uint8_t* pixels;
        int texture;
        int same;
    } cases[] = {{a_pixels, 3, 1}, {a_pixels, 4, 0}, {b_pixels, 3, 0}, {nullptr, 3, 0}};
    terrain_decal a{};
    a.pixels = a_pixels;
    a.colour_texture = 3;
    for (const auto& c : cases) {
        terrain_decal b{};
        b.pixels = c.pixels;
        b.colour_texture = c.texture;
        b.x = 40;  // where a decal lies does not matter
        EXPECT_EQ(editor_same_picture(&a, &b), c.same);
        // The order of the two decals must not change the answer.
        EXPECT_EQ(editor_same_picture(&b, &a), c.same);
    }
}
