// The bike setup keys, the Stability preset and the push into a rider.
#include "shell/setup.h"

#include <cmath>
#include <cstring>

#include "net/net.h"
#include "shell/settings.h"
#include "sim/rider.h"

// One setup key: a choice, a slider or a text field.
struct setup_key {
    // Matched exactly, case included, when a value is read, and written in front of the equals
    // sign.
    const char* key;
    // A row sets one of the three pointers and leaves the other two null. The code tests choice,
    // then text, and takes the slider for granted, so a row with none set would dereference a null
    // slider.
    widget_choice* choice;
    widget_slider* slider;
    widget_text* text;
};

// The setup keys in the order write_setup writes them; "stability" comes
// before the fifteen handling keys so that reading a file back keeps the
// hand-tuned values the preset would otherwise reset.
static const setup_key setup_keys[] = {
    {"bike", &opt_bike, nullptr, nullptr},
    {"name", nullptr, nullptr, &opt_name},
    {"number", nullptr, nullptr, &opt_number},
    {"rider_texture", &opt_rider_texture, nullptr, nullptr},
    {"head_texture", &opt_head_texture, nullptr, nullptr},
    {"bike_texture", &opt_bike_texture, nullptr, nullptr},
    {"wheel_texture", &opt_wheel_texture, nullptr, nullptr},
    {"stability", nullptr, &opt_stability, nullptr},
    {"leveling", nullptr, &opt_leveling, nullptr},
    {"roll_damping", nullptr, &opt_roll_damping, nullptr},
    {"roll_limit_angle", nullptr, &opt_roll_limit_angle, nullptr},
    {"roll_limit_factor", nullptr, &opt_roll_limit_factor, nullptr},
    {"steering_damping", nullptr, &opt_steering_damping, nullptr},
    {"steering_strength", nullptr, &opt_steering_strength, nullptr},
    {"max_steering_force", nullptr, &opt_max_steering_force, nullptr},
    {"direct_steering", nullptr, &opt_direct_steering, nullptr},
    {"slow_damping_speed", nullptr, &opt_slow_damping_speed, nullptr},
    {"slow_damping_factor", nullptr, &opt_slow_damping_factor, nullptr},
    {"land_damping_falloff", nullptr, &opt_land_damping_falloff, nullptr},
    {"land_damping_factor", nullptr, &opt_land_damping_factor, nullptr},
    {"full_lock_speed", nullptr, &opt_full_lock_speed, nullptr},
    {"restricted_lock_speed", nullptr, &opt_restricted_lock_speed, nullptr},
    {"restricted_lock", nullptr, &opt_restricted_lock, nullptr},
    {"arcade", &opt_arcade, nullptr, nullptr},
    {"front_brake", &opt_front_brake, nullptr, nullptr},
    {"rear_brake", &opt_rear_brake, nullptr, nullptr},
    {"stop_wheelies", &opt_stop_wheelies, nullptr, nullptr},
    {"auto_shift", &opt_auto_shift, nullptr, nullptr},
    {"auto_dab", &opt_auto_dab, nullptr, nullptr},
    {"auto_align", &opt_auto_align, nullptr, nullptr},
    {"sticky_dab", &opt_sticky_dab, nullptr, nullptr},
    {"reverse_steering", &opt_reverse_steering, nullptr, nullptr},
    {"lean_indicator", &opt_lean_indicator, nullptr, nullptr},
    {"auto_clutch_rpms", nullptr, &opt_auto_clutch_rpms, nullptr},
    {"brake_torque", nullptr, &opt_brake_torque, nullptr},
    {"rear_brake_torque", nullptr, &opt_rear_brake_torque, nullptr},
    {"max_dab_speed", nullptr, &opt_max_dab_speed, nullptr},
    {"front_sprocket_adjustment", nullptr, &opt_front_sprocket, nullptr},
    {"rear_sprocket_adjustment", nullptr, &opt_rear_sprocket, nullptr},
    {"fork_compression_adjustment", nullptr, &opt_fork_compression, nullptr},
    {"fork_rebound_adjustment", nullptr, &opt_fork_rebound, nullptr},
    {"fork_spring_rate_adjustment", nullptr, &opt_fork_spring_rate, nullptr},
    {"fork_preload_adjustment", nullptr, &opt_fork_preload, nullptr},
    {"fork_oil_level_adjustment", nullptr, &opt_fork_oil_level, nullptr},
    {"shock_compression_adjustment", nullptr, &opt_shock_compression, nullptr},
    {"shock_rebound_adjustment", nullptr, &opt_shock_rebound, nullptr},
    {"shock_spring_rate_adjustment", nullptr, &opt_shock_spring_rate, nullptr},
    {"shock_preload_adjustment", nullptr, &opt_shock_preload, nullptr},
    {"rider_yspring", nullptr, &opt_rider_yspring, nullptr},
    {"rider_ydamping", nullptr, &opt_rider_ydamping, nullptr},
    {"rider_zspring", nullptr, &opt_rider_zspring, nullptr},
    {"rider_zdamping", nullptr, &opt_rider_zdamping, nullptr},
    {"rider_mass_distribution", nullptr, &opt_rider_mass_distribution, nullptr},
};

// Searches the table from the top and hands the text to the record of the matching row. A 1 means
// that the key was known, not that the value was accepted: a bike name that matches nothing still
// gives 1.
int set_setup_value(const char* key, const char* value)
{
    for (const setup_key& k : setup_keys) {
        if (strcmp(k.key, key) != 0) continue;
        // Bike is picked out by address ahead of the general choice branch because it also
        // translates old names and rebuilds the Bike Graphics list. The rebuild puts that choice
        // back to index 0, so the bike key has to come before bike_texture in the table and in a
        // saved setup; the other way round the chosen graphics would be lost.
        if (k.choice == &opt_bike) {
            widget_choice_select(&opt_bike, settings_bike_name_current(value));
            // The graphics list follows the bike even when the name matched none.
            settings_rebuild_skin_choice(skin_bike, bike_skin_prefixes[opt_bike.index]);
        } else if (k.choice) {
            widget_choice_select(k.choice, value);
        } else if (k.text) {
            widget_text_set_line(k.text, value);
        } else {
            widget_slider_parse(k.slider, value);
            // Even a text that is no number re-applies the preset of the
            // current Stability.
            if (k.slider == &opt_stability) apply_stability_preset((int)opt_stability.value);
        }
        return 1;
    }
    return 0;
}

int write_setup(vfs_file* file)
{
    // A failed write does not end the loop: the remaining keys are still attempted, and one
    // failure is enough to make the result 0.
    bool ok = true;
    for (const setup_key& k : setup_keys) {
        int n;
        // A choice is stored by its entry's name, not its index, because widget_choice_select is
        // given a name when the setup is read back. The index is used unchecked, so it must lie
        // inside names.
        if (k.choice)
            n = vfs_printf(file, "%s=%s\n", k.key, k.choice->names[k.choice->index]);
        else if (k.text)
            n = vfs_printf(file, "%s=%s\n", k.key, k.text->buffer);
        else
            n = vfs_printf(file, "%s=%f\n", k.key, k.slider->value);
        if (n < 0) ok = false;
    }
    return ok;
}

// The fifteen handling values at Stability 0, 20, 40, 60, 80 and 100.
struct stability_row {
    widget_slider* slider;
    // In the slider's own units: the two angles are degrees here and become radians when they are
    // pushed into a rider.
    float column[6];
};
// Each row names its slider, so the order of the rows is free. It differs from the menu's, where
// the maximum steering force stands before direct steering.
static const stability_row stability_preset_table[15] = {
    {&opt_leveling, {20, 20, 20, 20, 20, 20}},
    {&opt_roll_damping, {40, 50, 60, 70, 75, 80}},
    {&opt_roll_limit_angle, {90, 45, 45, 40, 35, 35}},
    {&opt_roll_limit_factor, {0, 5, 10, 32, 32, 32}},
    {&opt_steering_damping, {45, 45, 45, 45, 45, 45}},
    {&opt_steering_strength, {75, 75, 75, 75, 75, 75}},
    {&opt_direct_steering, {1, 1, 1, 1, 1, 0}},
    {&opt_max_steering_force, {400, 400, 400, 400, 400, 400}},
    {&opt_slow_damping_speed, {40, 40, 40, 40, 40, 40}},
    {&opt_slow_damping_factor, {1, 1, 1.5f, 2, 2, 2}},
    {&opt_land_damping_falloff, {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f}},
    {&opt_land_damping_factor, {1, 1.5f, 2, 2, 2, 2}},
    {&opt_full_lock_speed, {10, 10, 10, 10, 10, 10}},
    {&opt_restricted_lock_speed, {50, 50, 50, 50, 50, 50}},
    {&opt_restricted_lock, {45, 15, 10, 5, 5, 5}},
};

// Changes the sliders alone; a caller with a rider on the track must follow it with
// apply_bike_setup. Stability 50 gives x = 2.5, so i = 2 and t = 0.5: roll damping lands halfway
// between 60 and 70, at 65, and the roll limit angle between 45 and 40, at 42.5.
void apply_stability_preset(int stability)
{
    float x = (float)stability * 5 * 0.01f;
    // Keeps a Stability outside 0-100, as a settings line may hold, from indexing outside the
    // columns.
    x = x < 0 ? 0 : x > 5 ? 5 : x;
    int i = (int)std::floor(x);
    // At Stability 100 x is 5, and column[i + 1] would be read past the end. Holding i at 4 makes
    // t = 1, which yields the last column exactly.
    if (i > 4) i = 4;
    const float t = x - (float)i;
    for (const stability_row& row : stability_preset_table)
        row.slider->value = row.column[i] + (row.column[i + 1] - row.column[i]) * t;
}

// The extern declaration in setup.h gives this const external linkage; without it the setup pages
// could not link to it.
const int stop_wheelies_values[3] = {0, 3, 2};

// A damping slider 0-100 as a factor of the bike's own damping: 0 doubles
// it, 50 keeps it, 100 halves it.
static float damping_factor(const widget_slider& s) { return std::exp2(1.0f - 0.02f * (float)s.value); }

// The slider's number as the float that the rider's setters take.
static float value(const widget_slider& s) { return (float)s.value; }

// Pushes the whole setup without looking for what changed, so it suits a preset that has moved
// many sliders at once. The key pages call it after checking that there is a local rider.
void apply_bike_setup(rider* r)
{
    constexpr float degrees = (float)(M_PI / 180.0);
    rider_set_leveling(r, value(opt_leveling));
    rider_set_roll_damping(r, value(opt_roll_damping));
    // The slider holds degrees and the setter takes radians: 45 becomes about 0.785. The
    // restricted lock below needs the same conversion.
    rider_set_roll_limit_angle(r, value(opt_roll_limit_angle) * degrees);
    rider_set_roll_limit_factor(r, value(opt_roll_limit_factor));
    rider_set_steering_damping(r, value(opt_steering_damping));
    rider_set_steering_strength(r, value(opt_steering_strength));
    rider_set_max_steering_force(r, value(opt_max_steering_force));
    // While net_no_arcade is set the rider gets 0, but the player's choice stays in its record and
    // counts again once the flag is clear.
    rider_set_arcade(r, net_no_arcade ? 0 : opt_arcade.index);
    rider_set_front_brake(r, opt_front_brake.index);
    rider_set_rear_brake(r, opt_rear_brake.index);
    // The choice index is not the rider's value: index 1 is passed as 3 and index 2 as 2.
    rider_set_stop_wheelies(r, stop_wheelies_values[opt_stop_wheelies.index]);
    rider_set_auto_shift(r, opt_auto_shift.index);
    rider_set_auto_dab(r, opt_auto_dab.index);
    rider_set_auto_align(r, opt_auto_align.index);
    rider_set_direct_steering(r, value(opt_direct_steering));
    rider_set_slow_damping_speed(r, value(opt_slow_damping_speed));
    rider_set_slow_damping_factor(r, value(opt_slow_damping_factor));
    rider_set_land_damping_falloff(r, value(opt_land_damping_falloff));
    rider_set_land_damping_factor(r, value(opt_land_damping_factor));
    rider_set_full_lock_speed(r, value(opt_full_lock_speed));
    rider_set_restricted_lock_speed(r, value(opt_restricted_lock_speed));
    rider_set_restricted_lock(r, value(opt_restricted_lock) * degrees);
    rider_set_auto_clutch_rpms(r, value(opt_auto_clutch_rpms));
    rider_set_brake_torque(r, value(opt_brake_torque));
    rider_set_rear_brake_torque(r, value(opt_rear_brake_torque));
    // 15 on the slider becomes 22.
    rider_set_max_dab_speed(r, value(opt_max_dab_speed) * 22.0f / 15.0f);  // mph to ft/s
    // The sprocket sliders are teeth to add or take away, not percentages, so they go in
    // undivided.
    rider_set_sprockets(r, value(opt_front_sprocket), value(opt_rear_sprocket));
    // The damping sliders run on a power of two and the others are plain percentages: compression
    // 75 gives 2 to the power -0.5, about 0.71, while a spring rate of 50 gives 0.5.
    rider_set_fork(r, damping_factor(opt_fork_compression), damping_factor(opt_fork_rebound),
                   value(opt_fork_spring_rate) / 100, value(opt_fork_preload) / 100, value(opt_fork_oil_level) / 100);
    rider_set_shock(r, damping_factor(opt_shock_compression), damping_factor(opt_shock_rebound),
                    value(opt_shock_spring_rate) / 100, value(opt_shock_preload) / 100);
    rider_set_rider_springs(r, value(opt_rider_yspring) / 100, value(opt_rider_zspring) / 100);
    rider_set_rider_damping(r, value(opt_rider_ydamping) / 100, value(opt_rider_zdamping) / 100);
    rider_set_mass_distribution(r, value(opt_rider_mass_distribution));
}
