// The editor panel's widget records: the sixteen mode buttons, the brush
// settings shown in every mode and the widgets of single modes. The values live
// here for the whole run (editor_init only resets the Tile slider's maximum);
// the panel's drawing lays them out and the tools read them.
#pragma once

#include "game/widget.h"

struct editor_point;

// Panel widgets in all: a widget's number is its place in editor_widget_list.
constexpr int editor_widget_count = 39;

// Widget numbers after the mode buttons (0-15 are the modes).
constexpr int editor_widget_submode = 16;
constexpr int editor_widget_save = 17;
constexpr int editor_widget_zoom = 18;
constexpr int editor_widget_strength = 19;
constexpr int editor_widget_focus = 20;
constexpr int editor_widget_radius = 21;
constexpr int editor_widget_billboard_spacing = 22;
constexpr int editor_widget_billboard_height = 23;
constexpr int editor_widget_new_gradient = 24;
constexpr int editor_widget_copy_gradient = 25;
constexpr int editor_widget_segment_type = 26;
constexpr int editor_widget_granularity = 27;
constexpr int editor_widget_set_from_terrain = 28;
constexpr int editor_widget_flatten = 29;
constexpr int editor_widget_set_switch_point = 30;
constexpr int editor_widget_clear_switch_point = 31;
constexpr int editor_widget_tile = 32;
constexpr int editor_widget_snap_to_gradient = 33;
constexpr int editor_widget_decal_spacing = 34;
constexpr int editor_widget_orientation = 35;
constexpr int editor_widget_hide_different = 36;
constexpr int editor_widget_level = 37;
constexpr int editor_widget_dummy = 38;

// The mode buttons, in mode order ("Raise" ... "Decals").
extern widget_button editor_mode_buttons[16];
extern widget_choice editor_submode;          // "SubMode": "Assign", "Raise Only", "Lower Only"
extern widget_button editor_save_button;      // "Save"
extern widget_slider editor_zoom;             // "Zoom": the map magnification is 2^value
extern widget_slider editor_strength;         // "Strength": brush rate 2^value
extern widget_slider editor_focus;            // "Focus": full-strength part of the radius
extern widget_slider editor_radius;           // "Radius": brush radius in pixels
extern widget_slider editor_billboard_spacing;  // "Spacing" of billboard strokes
extern widget_slider editor_billboard_height; // "Height" of the source billboard over the ground
extern widget_button editor_new_gradient;     // "New Gradient"
extern widget_button editor_copy_gradient;    // "Copy Gradient"
extern widget_choice editor_segment_type;     // "Segment Type": "Line", "Curve"
extern widget_slider editor_granularity;      // "Granularity" of Gradient Edit
extern widget_button editor_set_from_terrain; // "Set From Terrain"
extern widget_button editor_flatten;          // "Flatten"
extern widget_button editor_set_switch_point; // "Set AI Switch Point"
extern widget_button editor_clear_switch_point;  // "Clear AI Switch Point"
extern widget_slider editor_tile;             // "Tile": the tile kind painted
extern widget_button editor_snap_to_gradient; // "Snap to Gradient"
extern widget_slider editor_decal_spacing;    // "Spacing" of decal strokes
extern widget_choice editor_orientation;      // "Orientation": "Copy", "Random", "Flow", "Flow2", "Uphill"
extern widget_choice editor_hide_different;   // "Hide different": "No", "Yes"
extern widget_choice editor_level;            // "Level": "Top", "Under Current", "Over Current", "Bottom"
extern widget_button editor_dummy;            // "dummy": the panel background

// The 39 widgets' screen rectangles by number, then null (for widget_hit_test).
extern widget_rect* const editor_widget_list[editor_widget_count + 1];

// Acts on the panel widget under the cursor (hover_widget) with a key code, or
// menu_drag_code while it is held: a slider or choice takes the key, a button
// it activates does its action.
void editor_click_widget(int key);
// The Billboards panel's read-out: the name of the source billboard's picture,
// or "[none]" when there is no such billboard or its picture has no name.
const char* editor_source_billboard_name();
// Draws the panel over the left of the map (the cursor's map point m for its
// read-out), storing the rectangles of the widgets the current mode shows and
// resetting the others'.
void editor_draw_panel(editor_point m);
