// The setup pages. Each value lives in its record, which the settings file
// keeps; the bike pages also push a change into the locally driven rider.
#include "shell/setup_menus.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>

#include "game/app.h"
#include "net/net.h"
#include "platform/gl.h"
#include "platform/window.h"
#include "render/font.h"
#include "shell/bindings.h"
#include "shell/menu.h"
#include "shell/race.h"
#include "shell/race_menus.h"
#include "shell/settings.h"
#include "shell/setup.h"
#include "shell/startup.h"
#include "sim/bike.h"
#include "sim/rider.h"

// Expands to a braced initialiser, the label and a rectangle of four -1s, so it can stand only
// where a widget_button is being initialised.
#define BUTTON(label) {label, {-1, -1, -1, -1}}

// Gives null when no valid slot is watched, when the slot is empty, or when its rider is not
// driven on this machine, so a setup change never reaches somebody else's rider. The key handlers
// ask again on each key because the watched slot may have changed since.
rider* setup_menus_local_rider()
{
    if (race_session.watched_slot < 0 || race_session.watched_slot >= rider_slot_count) return nullptr;
    rider* r = race_session.rider_slots[race_session.watched_slot];
    return r && race_session.slot_kind[race_session.watched_slot] == slot_kind_local ? r : nullptr;
}

// ---- Bike Setup -------------------------------------------------------------

static widget_button bike_back = BUTTON("Back to Main Menu"), bike_suspension = BUTTON("Suspension and Gearing"),
                     bike_stability = BUTTON("Advanced Stability Setup");
// Menu row 6 + k shows entry k. The titles below are parallel to this array, so a change of order
// has to be made in both.
static widget_choice* const skin_rows[skin_list_count] = {&opt_rider_texture, &opt_head_texture, &opt_bike_texture,
                                                          &opt_wheel_texture};
static const char* const skin_titles[skin_list_count] = {"Choose Riding Gear", "Choose Helmet",
                                                         "Choose Bike Graphics", "Choose Wheel Graphics"};
// Rows 10 to 14 of the page, Stability first; the key handler treats that first one apart from the
// rest.
static widget_slider* const bike_sliders[5] = {&opt_stability, &opt_auto_clutch_rpms, &opt_brake_torque,
                                               &opt_rear_brake_torque, &opt_max_dab_speed};
// Rows 15 to 24, the first five drawn as the left column and the last five as the right. The row
// numbers in the key handler's switch follow this order, so moving an entry means changing the
// cases too.
static widget_choice* const bike_switches[10] = {&opt_arcade,     &opt_front_brake,    &opt_rear_brake,
                                                 &opt_stop_wheelies, &opt_auto_shift,  &opt_auto_dab,
                                                 &opt_sticky_dab, &opt_auto_align,     &opt_reverse_steering,
                                                 &opt_lean_indicator};

// Entry n is the rectangle of menu row n, from the Back button at 0 to the lean indicator at 24,
// with a null after the last. The order must agree with the row numbers used in drawing and in key
// handling.
widget_rect* bike_setup_hover[26] = {
    &bike_back.rect,          &bike_suspension.rect,       &bike_stability.rect,        &opt_bike.rect,
    &opt_name.rect,           &opt_number.rect,            &opt_rider_texture.rect,     &opt_head_texture.rect,
    &opt_bike_texture.rect,   &opt_wheel_texture.rect,     &opt_stability.rect,         &opt_auto_clutch_rpms.rect,
    &opt_brake_torque.rect,   &opt_rear_brake_torque.rect, &opt_max_dab_speed.rect,     &opt_arcade.rect,
    &opt_front_brake.rect,    &opt_rear_brake.rect,        &opt_stop_wheelies.rect,     &opt_auto_shift.rect,
    &opt_auto_dab.rect,       &opt_sticky_dab.rect,        &opt_auto_align.rect,        &opt_reverse_steering.rect,
    &opt_lean_indicator.rect, nullptr};

// Row 0, the Back button, is handed to menu_begin_frame; the other rows are drawn below with the
// numbers that key_page_bike_setup tests. Pen moves are relative, so each step counts from where
// the previous row was drawn.
void draw_page_bike_setup()
{
    widget_pen pen;
    widget_pixel_scale scale;
    menu_begin_frame("Bike Setup", &bike_back, &pen, &scale);
    // Remembers the left edge, so that the skin rows can return to it after the pen has gone to
    // the right-hand column.
    const float x = pen.x;
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_button(&bike_suspension, menu_item == 1, &pen, &scale, widget_default_width, 0);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_button(&bike_stability, menu_item == 2, &pen, &scale, widget_default_width, 0);

    // Goes right and slightly up, to set bike, name and number beside the buttons instead of under
    // them.
    widget_pen_move(&pen, 21.9933f, 0.875f);
    widget_draw_choice(&opt_bike, menu_item == 3, &pen, &scale, 20.3333f, 0, 0.33f);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_text_field(&opt_name, menu_item == 4, &pen, &scale, 20.3333f, 0, 0.33f);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_text_field(&opt_number, menu_item == 5, &pen, &scale, 20.3333f, 0, 0.33f);

    // Subtracting pen.x undoes whatever sideways moves came before and leaves the pen at x + 0.33.
    widget_pen_move(&pen, x + 0.33f - pen.x, -(0.5f + menu_row_step));
    for (int k = 0; k < skin_list_count; k++) {
        // The move ahead of the loop has already stepped down to the first row, so k = 0 must not
        // step again. The other row loops on these pages do the same.
        if (k > 0) widget_pen_move(&pen, 0, -menu_row_step);
        widget_draw_choice(skin_rows[k], menu_item == 6 + k, &pen, &scale, 41.9967f, 0, 0.33f);
    }
    widget_pen_move(&pen, 0, -(0.5f + menu_row_step));
    for (int k = 0; k < 5; k++) {
        if (k > 0) widget_pen_move(&pen, 0, -menu_row_step);
        widget_draw_slider(bike_sliders[k], menu_item == 10 + k, &pen, &scale, 41.9967f, 0, 0.5f);
    }
    widget_pen_move(&pen, 0, -(0.5f + menu_row_step));
    for (int half = 0; half < 2; half++) {
        for (int k = 0; k < 5; k++) {
            if (k > 0) widget_pen_move(&pen, 0, -menu_row_step);
            // In the second half, k = 2 gives entry 7 and menu row 22, auto align.
            widget_draw_choice(bike_switches[5 * half + k], menu_item == 15 + 5 * half + k, &pen, &scale, 20.3333f, 0,
                               0.67f);
        }
        // Five rows take four steps down, so four steps up return to the top row for the second
        // column.
        widget_pen_move(&pen, 21.6633f, 4 * menu_row_step);
    }
    widget_end();
}

// A new bike: its Bike Graphics list, the default graphics, and word to the server.
static void bike_changed()
{
    // The prefixes are parallel to the bike table, so the index is checked before it is used on
    // them.
    const int k = opt_bike.index;
    settings_rebuild_skin_choice(skin_bike, k >= 0 && k < bike_type_count ? bike_skin_prefixes[k] : "");
    net_rider_info_changed = 1;
}

// Sends the key to the record behind the selected row and, where the rider has a matching setting,
// on to the local rider. Without a local rider the record still changes, and apply_bike_setup can
// push it later.
void key_page_bike_setup(int key)
{
    // Takes the number of the last row and may move menu_item, so the row is read only afterwards.
    // The same key then goes on to the row that is selected by that time.
    menu_navigate(key, 24);
    rider* local = setup_menus_local_rider();
    const int row = menu_item;
    if (row == 0) {
        if (widget_activated(&bike_back, key)) menu_open(page_main);
    } else if (row == 1) {
        if (widget_activated(&bike_suspension, key)) menu_open(page_suspension);
    } else if (row == 2) {
        if (widget_activated(&bike_stability, key)) menu_open(page_stability);
    } else if (row == 3) {
        // A chooser key opens the full list, and the result comes back through on_bike_chosen;
        // other keys go to the choice widget in place.
        if (race_menus_chooser_key(key)) {
            race_menus_open_chooser(&opt_bike, "Choose Bike", on_bike_chosen);
        } else {
            // Rebuilding the Bike Graphics list sets it back to the default, so it is done only
            // when the index really moved. Otherwise a key that changes nothing here would throw
            // away the chosen graphics.
            const int before = opt_bike.index;
            widget_choice_key(&opt_bike, key);
            if (opt_bike.index != before) bike_changed();
        }
    } else if (row == 4 || row == 5) {
        widget_text_key(row == 4 ? &opt_name : &opt_number, key);
        net_rider_info_changed = 1;
    } else if (row <= 9) {
        // Rows 6 to 9 become entries 0 to 3 of the skin arrays.
        const int k = row - 6;
        if (race_menus_chooser_key(key))
            race_menus_open_chooser(skin_rows[k], skin_titles[k], chooser_result);
        else
            widget_choice_key(skin_rows[k], key);
        net_rider_info_changed = 1;
    } else if (row == 10) {
        // A shortcut from the Stability row to its advanced page. The return keeps the slider from
        // seeing the same key.
        if (key == '*') {
            menu_open(page_stability);
            return;
        }
        // Compared as whole numbers, which is what the preset takes. A key that leaves the whole
        // number alone, such as a step from 50.2 to 50.6, does not overwrite handling values tuned
        // by hand on the advanced page.
        const int before = (int)opt_stability.value;
        widget_slider_key(&opt_stability, key);
        if ((int)opt_stability.value != before) apply_stability_preset((int)opt_stability.value);
        // The preset may have moved fifteen sliders, so the whole setup is pushed, not Stability
        // alone.
        if (local) apply_bike_setup(local);
    } else if (row <= 14) {
        // Rows 11 to 14, entries 1 to 4 of bike_sliders.
        widget_slider_key(bike_sliders[row - 10], key);
        if (local) apply_bike_setup(local);
    } else {
        widget_choice* c = bike_switches[row - 15];
        widget_choice_key(c, key);
        // With no local rider the choice is already kept in its record, and there is nothing more
        // to do.
        if (!local) return;
        switch (row) {
        // The same rule as in apply_bike_setup; the two must agree, or a key press here would turn
        // arcade on where the full push turns it off.
        case 15: rider_set_arcade(local, net_no_arcade ? 0 : c->index); break;
        case 16: rider_set_front_brake(local, c->index); break;
        case 17: rider_set_rear_brake(local, c->index); break;
        // The remainder keeps the index inside the three-entry table.
        case 18: rider_set_stop_wheelies(local, stop_wheelies_values[c->index % 3]); break;
        case 19: rider_set_auto_shift(local, c->index); break;
        case 20: rider_set_auto_dab(local, c->index); break;
        case 22: rider_set_auto_align(local, c->index); break;
        default: break;  // read by the riding controls and the HUD
        }
    }
}

// ---- Suspension and Gearing -------------------------------------------------

static widget_button suspension_back = BUTTON("Back to Bike Setup Menu");
// Also the number of the last menu row, as the Back button takes row 0.
constexpr int suspension_count = 16;
// Menu row n is entry n - 1. The group ends and the figures below go by row number, so they depend
// on this order.
static widget_slider* const suspension_sliders[suspension_count] = {
    &opt_fork_compression,  &opt_fork_rebound,   &opt_fork_spring_rate, &opt_fork_preload,
    &opt_fork_oil_level,    &opt_shock_compression, &opt_shock_rebound, &opt_shock_spring_rate,
    &opt_shock_preload,     &opt_front_sprocket, &opt_rear_sprocket,    &opt_rider_yspring,
    &opt_rider_ydamping,    &opt_rider_zspring,  &opt_rider_zdamping,   &opt_rider_mass_distribution};
// One entry for the Back button, one for each slider and a last one that stays null. Filled by
// hover_filled at the end.
widget_rect* suspension_hover[suspension_count + 2];
// Rows after which a group ends.
static bool suspension_group_end(int row) { return row == 5 || row == 9 || row == 11 || row == 13 || row == 15; }

// The figure in the bike's own units a Suspension and Gearing row shows; false
// for rows without one.
static bool suspension_figure(const bike_type* type, int row, char* out, int size)
{
    // Turns the percentage into a fraction, so that 100 is passed to the display functions as 1.
    // The sprocket rows do not use it.
    const float s = (float)(suspension_sliders[row - 1]->value * 0.01);
    switch (row) {
    case 3: snprintf(out, (size_t)size, "%.3f kg/mm", (double)bike_type_fork_spring_display(type, s)); return true;
    case 4: snprintf(out, (size_t)size, "%.2f mm", (double)bike_type_fork_preload_display(type, s)); return true;
    case 5: snprintf(out, (size_t)size, "%.2f mm", (double)bike_type_fork_oil_display(type, s)); return true;
    case 8: snprintf(out, (size_t)size, "%.2f kg/mm", (double)bike_type_shock_spring_display(type, s)); return true;
    case 9: snprintf(out, (size_t)size, "%.2f mm", (double)bike_type_shock_preload_display(type, s)); return true;
    // Here the slider is a number of teeth added to the bike's own count: 13 teeth and a slider at
    // 0.5 show as 13.50 teeth.
    case 10:
        snprintf(out, (size_t)size, "%.2f teeth", (double)bike_type_front_sprocket(type) + opt_front_sprocket.value);
        return true;
    case 11:
        snprintf(out, (size_t)size, "%.2f teeth", (double)bike_type_rear_sprocket(type) + opt_rear_sprocket.value);
        return true;
    default: return false;
    }
}

void draw_page_suspension()
{
    // The bike is looked up by its name in the choice. With no list or an index outside it, type
    // stays null and the sliders are drawn without figures.
    const bike_type* type = opt_bike.names && opt_bike.index >= 0 && opt_bike.index < opt_bike.count
                                ? bike_type_lookup(opt_bike.names[opt_bike.index])
                                : nullptr;
    widget_pen pen;
    widget_pixel_scale scale;
    menu_begin_frame("Suspension and Gearing", &suspension_back, &pen, &scale);
    widget_pen_move(&pen, 0, -(1.5f + menu_row_step));
    for (int row = 1; row <= suspension_count; row++) {
        widget_draw_slider(suspension_sliders[row - 1], menu_item == row, &pen, &scale, 41.9967f, 0, 0.5f);
        char figure[64];
        // A null type must be ruled out first, because suspension_figure hands it straight to the
        // bike functions. The figure is centred between 20.9983 and 41.9967, the right half of the
        // row.
        if (type && suspension_figure(type, row, figure, sizeof figure))
            text_draw_centred(0.5f, 0.5f, 0.5f, 0.8f, 20.9983f, 41.9967f, figure);
        // Adds half a unit after the last row of a group, for example between the fork's rows 1 to
        // 5 and the shock's, which start at row 6.
        widget_pen_move(&pen, 0, -(menu_row_step + (suspension_group_end(row) ? 0.5f : 0.0f)));
    }
    widget_end();
}

void key_page_suspension(int key)
{
    menu_navigate(key, suspension_count);
    if (menu_item == 0) {
        if (widget_activated(&suspension_back, key)) menu_open(page_bike_setup);
        return;
    }
    widget_slider_key(suspension_sliders[menu_item - 1], key);
    // Pushes everything instead of one value, because setters such as rider_set_fork take several
    // sliders together.
    if (rider* local = setup_menus_local_rider()) apply_bike_setup(local);
}

// ---- Advanced Stability Setup -----------------------------------------------

static widget_button stability_back = BUTTON("Back to Bike Setup Menu");
constexpr int stability_count = 15;
// Parallel to stability_setters: row n uses entry n - 1 of both, so an entry added, removed or
// moved in one needs the same change in the other.
static widget_slider* const stability_sliders[stability_count] = {
    &opt_leveling,          &opt_roll_damping,         &opt_roll_limit_angle,   &opt_roll_limit_factor,
    &opt_steering_damping,  &opt_steering_strength,    &opt_max_steering_force, &opt_direct_steering,
    &opt_slow_damping_speed, &opt_slow_damping_factor, &opt_land_damping_falloff, &opt_land_damping_factor,
    &opt_full_lock_speed,   &opt_restricted_lock_speed, &opt_restricted_lock};
// Each of these setters takes one float, which lets the key handler call the one for the selected
// row without a switch.
static void (*const stability_setters[stability_count])(rider*, float) = {
    rider_set_leveling,          rider_set_roll_damping,        rider_set_roll_limit_angle,
    rider_set_roll_limit_factor, rider_set_steering_damping,    rider_set_steering_strength,
    rider_set_max_steering_force, rider_set_direct_steering,    rider_set_slow_damping_speed,
    rider_set_slow_damping_factor, rider_set_land_damping_falloff, rider_set_land_damping_factor,
    rider_set_full_lock_speed,   rider_set_restricted_lock_speed, rider_set_restricted_lock};
// Laid out like suspension_hover, with the Back button first and a null left at the end.
widget_rect* stability_hover[stability_count + 2];

void draw_page_stability()
{
    widget_pen pen;
    widget_pixel_scale scale;
    menu_begin_frame("Advanced Stability Setup", &stability_back, &pen, &scale);
    widget_pen_move(&pen, 0, -(1.5f + menu_row_step));
    for (int row = 1; row <= stability_count; row++) {
        if (row > 1) widget_pen_move(&pen, 0, -menu_row_step);
        // Rows count from 1 and the array from 0, as row 0 is the Back button.
        widget_draw_slider(stability_sliders[row - 1], menu_item == row, &pen, &scale, 41.9967f, 0, 0.5f);
    }
    widget_end();
}

// Changes one handling value and passes just that one to the local rider. Stability itself is not
// touched, so the values may differ from its preset until the whole number of Stability changes or
// its key is read again.
void key_page_stability(int key)
{
    menu_navigate(key, stability_count);
    if (menu_item == 0) {
        if (widget_activated(&stability_back, key)) menu_open(page_bike_setup);
        return;
    }
    widget_slider* s = stability_sliders[menu_item - 1];
    widget_slider_key(s, key);
    rider* local = setup_menus_local_rider();
    // The slider has already taken the key, so the value is kept even when nobody is riding.
    if (!local) return;
    // The two angles are set in radians.
    const bool angle = s == &opt_roll_limit_angle || s == &opt_restricted_lock;
    const float v = (float)s->value;
    // Must convert the same two sliders as apply_bike_setup does. A roll limit angle of 45 goes in
    // as about 0.785, while roll damping goes in unchanged.
    stability_setters[menu_item - 1](local, angle ? v * (float)(M_PI / 180.0) : v);
}

// ---- Customize Controls -----------------------------------------------------

static widget_button controls_back = BUTTON("Back to Main Menu");
// The Back button, a rectangle for each binding and a null at the end.
widget_rect* controls_hover[key_binding_count + 2];

// The first case that fits wins: a binding waiting for its key shows the prompt even if it has an
// old key, and a key name goes before an axis name. The direction of an axis is read from max
// alone, so a max of 1 shows as positive and -1 as negative.
void setup_menus_binding_row_text(const key_binding* binding, char* out, int size)
{
    if (binding == rebind_target)
        snprintf(out, (size_t)size, "<<PRESS A KEY>>");
    else if (binding->key_name)
        snprintf(out, (size_t)size, "%.1023s", binding->key_name);
    else if (binding->axis_name)
        snprintf(out, (size_t)size, "%.1000s %s", binding->axis_name, binding->max >= 0 ? "(Positive)" : "(Negative)");
    else
        snprintf(out, (size_t)size, "None");
}

// Draws the label in the left part of the row and the bound key or axis in the rest.
void draw_binding_row(key_binding* binding, int highlighted, const widget_pen* pen, const widget_pixel_scale* scale,
                      float width, float align, float label_fraction)
{
    // Room for the longest row text: at most 1000 characters of axis name, a space and the
    // direction, or 1023 characters of key name.
    char value[1100];
    setup_menus_binding_row_text(binding, value, sizeof value);
    // L is where the label part ends. The label box stops B before it and the value box starts B
    // after it, leaving a gap of 2 * B while the value box still ends at the full width.
    const float B = widget_border, L = width * label_fraction;
    // Keeps where the row was drawn, which key_page_controls needs to tell whether a click fell on
    // it.
    widget_store_rect(&binding->rect, pen, scale, width);
    const float* const* colours = nullptr;
    (void)colours;
    widget_draw_box(binding->label, widget_colours[widget_colour_label][0], widget_colours[widget_colour_label][1],
                    L - B, align);
    const int role = highlighted ? widget_colour_highlight : widget_colour_button;
    // The shift to the value box is undone below, so the next row starts from an unchanged
    // position.
    glPushMatrix();
    glTranslatef(L + B, 0, 0);
    widget_draw_box(value, widget_colours[role][0], widget_colours[role][1], width * (1 - label_fraction) - B, align);
    glPopMatrix();
}

void draw_page_controls()
{
    widget_pen pen;
    widget_pixel_scale scale;
    menu_begin_frame("Customize Controls", &controls_back, &pen, &scale);
    widget_pen_move(&pen, 0, -(0.5f + menu_row_step));
    for (int k = 0; k < key_binding_count; k++) {
        if (k > 0) widget_pen_move(&pen, 0, -menu_row_step);
        draw_binding_row(key_bindings[k], menu_item == k + 1, &pen, &scale, 41.9967f, 0, 0.25f);
    }
    widget_end();
}

// Passes the selected binding to watch_pots; the row shows its prompt for as long as rebind_target
// points to that binding.
void key_page_controls(int key)
{
    menu_navigate(key, key_binding_count);
    if (menu_item == 0) {
        if (widget_activated(&controls_back, key)) menu_open(page_main);
        return;
    }
    // Not on space: space may be the key being bound.
    key_binding* b = key_bindings[menu_item - 1];
    // The mouse key counts only with the pointer inside the row, because a row can stay selected
    // while the click falls somewhere else.
    if (menu_enter_key(key) || (widget_is_menu_key(key, menu_key_mouse) && widget_mouse_inside(&b->rect)))
        watch_pots(b);
}

// ---- Graphics/Sound Setup ---------------------------------------------------

static widget_button graphics_back = BUTTON("Back to Main Menu"), graphics_advanced = BUTTON("Advanced Graphics Setup"),
                     graphics_switch = BUTTON("Switch To Selected Mode Now");
// In the order of graphics_presets: menu row 2 + i is button i and applies preset i.
static widget_button preset_buttons[graphics_preset_count] = {
    BUTTON("Use Compatibility Settings"), BUTTON("Use High FPS Settings"), BUTTON("Use Normal Settings"),
    BUTTON("Use High Detail Settings")};
// Menu rows 10 to 16, in this order.
static widget_slider* const view_sliders[7] = {&opt_fov,           &opt_first_person_height, &opt_first_person_angle,
                                               &opt_third_person_height, &opt_third_person_distance, &opt_volume,
                                               &opt_comp_volume};
// Entry n belongs to menu row n, as on the bike page: the presets are 2 to 5, the video mode and
// its switch button 6 and 7, and the view sliders start at 10.
widget_rect* graphics_sound_hover[18] = {
    &graphics_back.rect,     &graphics_advanced.rect,   &preset_buttons[0].rect,        &preset_buttons[1].rect,
    &preset_buttons[2].rect, &preset_buttons[3].rect,   &opt_video_mode.rect,           &graphics_switch.rect,
    &opt_hide_rider.rect,    &opt_rigid_camera.rect,    &opt_fov.rect,                  &opt_first_person_height.rect,
    &opt_first_person_angle.rect, &opt_third_person_height.rect, &opt_third_person_distance.rect,
    &opt_volume.rect,        &opt_comp_volume.rect,     nullptr};

// Exact comparison of the sliders is intended to hold right after a preset is applied, since its
// values are copied into these records. One value that differs is enough to make the preset no
// match.
static bool preset_matches(const graphics_preset& p)
{
    return opt_ground_detail.value == p.ground_detail && opt_ground_texture_detail.value == p.ground_texture_detail &&
           opt_ground_texture_dim.index == p.ground_texture_dim && opt_ground_mipmaps.index == p.ground_mipmaps &&
           opt_texture_compress.index == p.texture_compress && opt_render_texture.index == p.render_texture &&
           opt_use_shader.index == p.use_shader && opt_model_detail.value == p.model_detail &&
           opt_model_texture_detail.value == p.model_texture_detail && opt_roost_density.value == p.roost_density &&
           opt_lens_flare.index == p.lens_flare && opt_reflections.index == p.reflections;
}

// Compares the records anew at each call, so the label follows any change made on the advanced
// page. The texts are parallel to graphics_presets, and if two presets were equal the later one
// would be named.
const char* setup_menus_detected_preset_text()
{
    static const char* const texts[graphics_preset_count] = {
        "Current Settings: Compatibility", "Current Settings: High FPS", "Current Settings: Normal",
        "Current Settings: High Detail"};
    const char* text = "Current Settings: Custom";
    for (int i = 0; i < graphics_preset_count; i++)
        if (preset_matches(graphics_presets[i])) text = texts[i];
    return text;
}

// Draws in two parts: the usual menu frame with its two buttons, then a second page with its own
// pen and scale for the wider rows. The first has to be closed by widget_end before the second
// begins.
void draw_page_graphics_sound()
{
    widget_pen pen;
    widget_pixel_scale scale;
    menu_begin_frame("Graphics/Sound Setup", &graphics_back, &pen, &scale);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_button(&graphics_advanced, menu_item == 1, &pen, &scale, widget_default_width, 0);
    widget_end();

    widget_begin_page(36, 0, -6 - widget_border, &pen, &scale);
    const float x = pen.x;
    // 12 to the right centres the 23.33 wide column over the 47.33 wide rows below, as 12 + 23.33
    // / 2 is half of 47.33.
    widget_pen_move(&pen, 12, -(0.5f + menu_row_step));
    widget_draw_box(setup_menus_detected_preset_text(), widget_colours[widget_colour_label][0],
                    widget_colours[widget_colour_label][1], 23.33f, 0);
    for (int i = 0; i < graphics_preset_count; i++) {
        widget_pen_move(&pen, 0, -menu_row_step);
        widget_draw_button(&preset_buttons[i], menu_item == 2 + i, &pen, &scale, 23.33f, 0);
    }
    // Back to the left edge saved in x, where the wide rows begin.
    widget_pen_move(&pen, x - pen.x, -(0.5f + menu_row_step));
    widget_draw_choice(&opt_video_mode, menu_item == 6, &pen, &scale, 47.33f, 0, 0.5f);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_button(&graphics_switch, menu_item == 7, &pen, &scale, 47.33f, 0);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_choice(&opt_hide_rider, menu_item == 8, &pen, &scale, 47.33f, 0, 0.5f);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_choice(&opt_rigid_camera, menu_item == 9, &pen, &scale, 47.33f, 0, 0.5f);
    for (int k = 0; k < 7; k++) {
        widget_pen_move(&pen, 0, -menu_row_step);
        widget_draw_slider(view_sliders[k], menu_item == 10 + k, &pen, &scale, 47.33f, 0, 0.5f);
    }
    // Half the row width, so that the text limits of -12.5 and 12.5 lie evenly about the middle of
    // the page.
    widget_pen_move(&pen, 23.67f, -1.5f);
    text_draw_centred(1, 0, 0, 1, -12.5f, 12.5f, "Some settings will not take effect until next restart");
    widget_pen_move(&pen, 0, -1);
    // Shrinks the driver lines. Their limits are divided by the same 0.75, so 16.67 scaled down is
    // again 12.5 and the lines keep the width of the notice above.
    glScalef(0.75f, 0.75f, 0.75f);
    const char* const lines[4] = {"Driver info:", gl_caps.vendor, gl_caps.renderer, gl_caps.version};
    for (int i = 0; i < 4; i++) {
        if (i > 0) glTranslatef(0, -1, 0);
        // A driver string that is null is drawn as an empty line.
        text_draw_centred(1, 1, 1, 1, -12.5f / 0.75f, 12.5f / 0.75f, lines[i] ? lines[i] : "");
    }
    widget_end();
}

// Switches to the Video Mode entry chosen: windowed at the run-time size, or
// full screen at the entry's size (the desktop's for the first).
static void switch_video_mode()
{
    const int k = opt_video_mode.index;
    // Windowed is tested before the size table is used, so that entry is never looked up there.
    if (k == video_mode_windowed)
        vorl_set_video_mode(app.window, runtime_settings.xres, runtime_settings.yres, 0);
    else if (video_mode_sizes && k >= 0 && k < opt_video_mode.count)
        vorl_set_video_mode(app.window, video_mode_sizes[k].width, video_mode_sizes[k].height, vorl_open_fullscreen);
    else
        return;
    // Reached only when one of the two branches asked for a mode; an entry without a size returns
    // above and leaves the active mode as it was.
    video_mode_active = k;
}

// The video mode is chosen on row 6 but takes effect from the button on row 7, so browsing the
// list does not switch the screen at every step.
void key_page_graphics_sound(int key)
{
    menu_navigate(key, 16);
    const int row = menu_item;
    if (row == 0) {
        if (widget_activated(&graphics_back, key)) menu_open(page_main);
    } else if (row == 1) {
        if (widget_activated(&graphics_advanced, key)) menu_open(page_advanced_graphics);
    } else if (row <= 5) {
        // A preset changes the twelve graphics records and none of the rows further down this
        // page.
        if (widget_activated(&preset_buttons[row - 2], key)) settings_apply_graphics_preset(&graphics_presets[row - 2]);
    } else if (row == 6) {
        widget_choice_key(&opt_video_mode, key);
    } else if (row == 7) {
        if (widget_activated(&graphics_switch, key)) switch_video_mode();
    } else if (row == 8) {
        widget_choice_key(&opt_hide_rider, key);
    } else if (row == 9) {
        widget_choice_key(&opt_rigid_camera, key);
    } else {
        widget_slider_key(view_sliders[row - 10], key);
    }
}

// ---- Advanced Graphics Setup ------------------------------------------------

static widget_button advanced_back = BUTTON("Back to Graphics/Sound Menu");
// Entry n is the rectangle of menu row n, which is also the case number in
// key_page_advanced_graphics.
widget_rect* advanced_graphics_hover[14] = {
    &advanced_back.rect,      &opt_ground_detail.rect, &opt_ground_texture_detail.rect, &opt_ground_texture_dim.rect,
    &opt_ground_mipmaps.rect, &opt_texture_compress.rect, &opt_render_texture.rect,     &opt_use_shader.rect,
    &opt_model_detail.rect,   &opt_model_texture_detail.rect, &opt_roost_density.rect,  &opt_lens_flare.rect,
    &opt_reflections.rect,    nullptr};

// Only entry 2 depends on render_texture_available; the other entries are reported as available
// whatever the flag says.
const char* setup_menus_render_method_note()
{
    return opt_render_texture.index == 2 && !render_texture_available ? "Not Available" : "Available";
}

const char* setup_menus_shader_note() { return shaders_available ? "Available" : "Not Available"; }

// The note box right of a row 31.67 wide.
static void draw_note(const char* text)
{
    // The colour goes by the first letter, so a new note text must begin with A exactly when it
    // means available.
    const bool available = text[0] == 'A';
    const int role = available ? widget_colour_available : widget_colour_not_available;
    glPushMatrix();
    glTranslatef(31.67f + 3 * widget_border, 0, 0);
    // Starting at 31.67 + 3 * B, where B is widget_border, this width ends at 31.67 + 10.9967 -
    // 0.67 = 41.9967, in line with the right edge of the full-width rows.
    widget_draw_box(text, widget_colours[role][0], widget_colours[role][1], 10.9967f - 3 * widget_border - 0.67f,
                    0.5f);
    glPopMatrix();
}

void draw_page_advanced_graphics()
{
    widget_pen pen;
    widget_pixel_scale scale;
    menu_begin_frame("Advanced Graphics Setup", &advanced_back, &pen, &scale);
    widget_pen_move(&pen, 0, -(1.5f + menu_row_step));
    widget_draw_slider(&opt_ground_detail, menu_item == 1, &pen, &scale, 41.9967f, 0, 0.5f);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_slider(&opt_ground_texture_detail, menu_item == 2, &pen, &scale, 41.9967f, 0, 0.5f);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_choice(&opt_ground_texture_dim, menu_item == 3, &pen, &scale, 41.9967f, 0, 0.5f);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_choice(&opt_ground_mipmaps, menu_item == 4, &pen, &scale, 41.9967f, 0, 0.5f);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_choice(&opt_texture_compress, menu_item == 5, &pen, &scale, 41.9967f, 0, 0.5f);
    widget_pen_move(&pen, 0, -menu_row_step);
    // The row is shortened to leave room for the note. 0.663035 of 31.67 is about 21, half of
    // 41.9967, so the label ends level with those of the wider rows.
    widget_draw_choice(&opt_render_texture, menu_item == 6, &pen, &scale, 31.67f, 0, 0.663035f);
    // Has to come before the next pen move, because the note is placed relative to the row just
    // drawn.
    draw_note(setup_menus_render_method_note());
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_choice(&opt_use_shader, menu_item == 7, &pen, &scale, 31.67f, 0, 0.663035f);
    draw_note(setup_menus_shader_note());
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_slider(&opt_model_detail, menu_item == 8, &pen, &scale, 41.9967f, 0, 0.5f);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_slider(&opt_model_texture_detail, menu_item == 9, &pen, &scale, 41.9967f, 0, 0.5f);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_slider(&opt_roost_density, menu_item == 10, &pen, &scale, 41.9967f, 0, 0.5f);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_choice(&opt_lens_flare, menu_item == 11, &pen, &scale, 41.9967f, 0, 0.5f);
    widget_pen_move(&pen, 0, -menu_row_step);
    widget_draw_choice(&opt_reflections, menu_item == 12, &pen, &scale, 41.9967f, 0, 0.5f);
    widget_end();
}

// Edits the record of the selected row. Roost density and reflections are also copied into
// runtime_settings at once; the other rows change nothing but their record here.
void key_page_advanced_graphics(int key)
{
    menu_navigate(key, 12);
    switch (menu_item) {
    case 0:
        if (widget_activated(&advanced_back, key)) menu_open(page_graphics_sound);
        break;
    case 1: widget_slider_key(&opt_ground_detail, key); break;
    case 2: widget_slider_key(&opt_ground_texture_detail, key); break;
    case 3: widget_choice_key(&opt_ground_texture_dim, key); break;
    case 4: widget_choice_key(&opt_ground_mipmaps, key); break;
    case 5: widget_choice_key(&opt_texture_compress, key); break;
    case 6: widget_choice_key(&opt_render_texture, key); break;
    case 7: widget_choice_key(&opt_use_shader, key); break;
    case 8: widget_slider_key(&opt_model_detail, key); break;
    case 9: widget_slider_key(&opt_model_texture_detail, key); break;
    case 10:
        widget_slider_key(&opt_roost_density, key);
        // The run-time setting is an integer, so the fraction of the slider is cut off.
        runtime_settings.roost_frequency = (int)opt_roost_density.value;
        break;
    case 11: widget_choice_key(&opt_lens_flare, key); break;
    case 12:
        widget_choice_key(&opt_reflections, key);
        runtime_settings.reflections = opt_reflections.index;
        break;
    }
}

// The hover lists whose rows come from tables.
static const bool hover_filled = [] {
    // The lambda runs during static initialisation, and the bool exists only to make it run. It
    // stores addresses, not rectangles, so the lists follow each later redraw. The entry after the
    // last row is not written and keeps the null that static arrays start with, matching the lists
    // written out by hand.
    suspension_hover[0] = &suspension_back.rect;
    for (int k = 0; k < suspension_count; k++) suspension_hover[1 + k] = &suspension_sliders[k]->rect;
    stability_hover[0] = &stability_back.rect;
    for (int k = 0; k < stability_count; k++) stability_hover[1 + k] = &stability_sliders[k]->rect;
    controls_hover[0] = &controls_back.rect;
    // Entry 1 + k matches the row number that draw_page_controls gives to binding k.
    for (int k = 0; k < key_binding_count; k++) controls_hover[1 + k] = &key_bindings[k]->rect;
    return true;
}();
