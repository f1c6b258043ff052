// The editor panel's widget records and the list that numbers them.
#include "editor/panel.h"

static const char* submode_names[] = {"Assign", "Raise Only", "Lower Only"};
static const char* segment_names[] = {"Line", "Curve"};
static const char* orientation_names[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
static const char* no_yes_names[] = {"No", "Yes"};
static const char* level_names[] = {"Top", "Under Current", "Over Current", "Bottom"};

widget_button editor_mode_buttons[16] = {
    {"Raise", {}},
    {"Lower", {}},
    {"Smooth", {}},
    {"Smudge", {}},
    {"Snap", {}},
    {"Gradient Linear Paint", {}},
    {"Gradient Linear Add", {}},
    {"Gradient Radial Paint", {}},
    {"Gradient Radial Add", {}},
    {"Gradient Placement", {}},
    {"Gradient Edit", {}},
    {"Timing Gate", {}},
    {"Billboards", {}},
    {"Statues", {}},
    {"Tilemap Edit", {}},
    {"Decals", {}},
};
widget_choice editor_submode = {"SubMode", submode_names, 3, 0, {}};
widget_button editor_save_button = {"Save", {}};
widget_slider editor_zoom = {"Zoom", 1, 0.125, -3, 8, {}, 0, 0};
widget_slider editor_strength = {"Strength", 3, 0.25, -5, 5, {}, 0, 0};
widget_slider editor_focus = {"Focus", 0.5, 0.03125, 0, 1, {}, 0, 0};
widget_slider editor_radius = {"Radius", 64, 1, 1, 128, {}, 0, 0};
widget_slider editor_billboard_spacing = {"Spacing", 1, 0.25, 0.25, 1000, {}, 0, 0};
widget_slider editor_billboard_height = {"Height", 0, 0.25, -50, 50, {}, 0, 0};
widget_button editor_new_gradient = {"New Gradient", {}};
widget_button editor_copy_gradient = {"Copy Gradient", {}};
widget_choice editor_segment_type = {"Segment Type", segment_names, 2, 0, {}};
widget_slider editor_granularity = {"Granularity", 0, 0.0625, 0, 1, {}, 0, 0};
widget_button editor_set_from_terrain = {"Set From Terrain", {}};
widget_button editor_flatten = {"Flatten", {}};
widget_button editor_set_switch_point = {"Set AI Switch Point", {}};
widget_button editor_clear_switch_point = {"Clear AI Switch Point", {}};
widget_slider editor_tile = {"Tile", 0, 1, 0, 255, {}, 0, 0};
widget_button editor_snap_to_gradient = {"Snap to Gradient", {}};
widget_slider editor_decal_spacing = {"Spacing", 0.75, 0.0625, 0.25, 4, {}, 0, 0};
widget_choice editor_orientation = {"Orientation", orientation_names, 5, 2, {}};
widget_choice editor_hide_different = {"Hide different", no_yes_names, 2, 0, {}};
widget_choice editor_level = {"Level", level_names, 4, 2, {}};
widget_button editor_dummy = {"dummy", {}};

widget_rect* const editor_widget_list[editor_widget_count + 1] = {
    &editor_mode_buttons[0].rect,  &editor_mode_buttons[1].rect,  &editor_mode_buttons[2].rect,
    &editor_mode_buttons[3].rect,  &editor_mode_buttons[4].rect,  &editor_mode_buttons[5].rect,
    &editor_mode_buttons[6].rect,  &editor_mode_buttons[7].rect,  &editor_mode_buttons[8].rect,
    &editor_mode_buttons[9].rect,  &editor_mode_buttons[10].rect, &editor_mode_buttons[11].rect,
    &editor_mode_buttons[12].rect, &editor_mode_buttons[13].rect, &editor_mode_buttons[14].rect,
    &editor_mode_buttons[15].rect, &editor_submode.rect,          &editor_save_button.rect,
    &editor_zoom.rect,             &editor_strength.rect,         &editor_focus.rect,
    &editor_radius.rect,           &editor_billboard_spacing.rect, &editor_billboard_height.rect,
    &editor_new_gradient.rect,     &editor_copy_gradient.rect,    &editor_segment_type.rect,
    &editor_granularity.rect,      &editor_set_from_terrain.rect, &editor_flatten.rect,
    &editor_set_switch_point.rect, &editor_clear_switch_point.rect, &editor_tile.rect,
    &editor_snap_to_gradient.rect, &editor_decal_spacing.rect,    &editor_orientation.rect,
    &editor_hide_different.rect,   &editor_level.rect,            &editor_dummy.rect,
    nullptr,
};

void editor_click_widget(int) {}
