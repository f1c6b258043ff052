// The rider record's setters, getters, gearbox, suspension settings, mass
// distribution and setup defaults.
#include "sim/rider.h"

#include <cmath>
#include <cstring>

#include "game/race.h"
#include "platform/log.h"
#include "resources/mathlib.h"
#include "resources/tex.h"
#include "sim/mass.h"

// The setters clamp with clamp_nan_low: NaN (a settings file or the console can
// spell it) becomes the low bound, so no setter ever stores a value outside its
// range.

static float lerp(float u, float v, float w)
{
    // A weight of 0 returns u exactly, and the callers clamp w to [0, 1] first, so the result
    // stays between the bike's two limits. With limits 10 and 20, a setting of 0.25 gives 12.5.
    return u + w * (v - u);
}

// A control that reads 0 while the rider is crashed.
static float crash_control(const rider* r, float value, float lo, float hi)
{
    // The crash timer is looked at only when a setter is called, so a value stored before the
    // crash stays until its setter runs again. Every range passed in contains 0, so the clamp
    // leaves the forced 0 alone.
    if (r->crash_timer > 0) value = 0;
    return clamp_nan_low(value, lo, hi);
}

// ---- controls ---------------------------------------------------------------

void rider_set_throttle(rider* r, float value) { r->throttle = crash_control(r, value, 0, 1); }
// Clutch, both brakes and steer skip the crash check, so these inputs are stored as given even
// while crash_timer runs.
void rider_set_clutch(rider* r, float value) { r->clutch = clamp_nan_low(value, 0, 1); }
void rider_set_front_brake_input(rider* r, float value) { r->front_brake = clamp_nan_low(value, 0, 1); }
void rider_set_rear_brake_input(rider* r, float value) { r->rear_brake = clamp_nan_low(value, 0, 1); }
void rider_set_steer(rider* r, float value) { r->steer = clamp_nan_low(value, -1, 1); }
void rider_set_dab(rider* r, float value) { r->dab = crash_control(r, value, 0, 1); }
void rider_set_back_up(rider* r, float value) { r->back_up = crash_control(r, value, 0, 1); }
void rider_set_lean(rider* r, float value) { r->lean = crash_control(r, value, -1, 1); }

// The gear actually selected for a request: within 0..5, and down to the
// nearest gear the bike has.
static int settle_gear(const rider* r, int gear)
{
    // Both limits must come before the search below, which uses gear as an index into gear_ratios.
    // The search stops at 0 whatever that ratio is, so the result is always a valid index. If gear
    // 5 has ratio 0 and gear 4 a positive one, a request for 5 gives 4.
    if (gear < 0) gear = 0;
    if (gear > bike_gear_count - 1) gear = bike_gear_count - 1;
    while (gear > 0 && !(r->bike.gear_ratios[gear] > 0)) gear--;
    return gear;
}

// Compares the input with the one remembered in last_shift and acts only on a difference. From
// gear 0 with all gears present, the inputs 1, 1, 0, 1 give gears 1, 1, 1, 2.
void rider_shift_gear(rider* r, int direction)
{
    // A call during a crash returns before last_shift is updated. An input that changes in the
    // crash and is still held afterwards therefore counts as new on the first call after it.
    if (r->crash_timer > 0 || direction == r->last_shift || direction < -1 || direction > 1) return;
    // Stored even when the gear cannot change, and for 0 too: the return to 0 is what lets the
    // next push in the same direction count.
    r->last_shift = direction;
    r->gear = settle_gear(r, r->gear + direction);
}

// Unlike rider_shift_gear this works during a crash and leaves last_shift alone, so a held shift
// input does not fire again because of it.
void rider_set_gear(rider* r, int gear)
{
    r->gear = settle_gear(r, gear);
}

// ---- setup ------------------------------------------------------------------

void rider_set_roll_damping(rider* r, float value) { r->roll_damping = clamp_nan_low(value, 0, 100); }
void rider_set_leveling(rider* r, float value) { r->leveling = clamp_nan_low(value, 0, 100); }
void rider_set_roll_limit_factor(rider* r, float value) { r->roll_limit_factor = clamp_nan_low(value, 0, 64); }
void rider_set_roll_limit_angle(rider* r, float value) { r->roll_limit_angle = clamp_nan_low(value, 0, pi_f); }
void rider_set_steering_damping(rider* r, float value) { r->steering_damping = clamp_nan_low(value, 0, 100); }
void rider_set_steering_strength(rider* r, float value) { r->steering_strength = clamp_nan_low(value, 0, 100); }
void rider_set_max_steering_force(rider* r, float value) { r->max_steering_force = clamp_nan_low(value, 0, 1000); }
void rider_set_direct_steering(rider* r, float value) { r->direct_steering = clamp_nan_low(value, 0, 1); }
void rider_set_slow_damping_speed(rider* r, float value) { r->slow_damping_speed = clamp_nan_low(value, 0, 100); }
// The low bound is 1, not 0, so this factor can raise but never reduce what it multiplies; the
// landing factor below is bounded the same way.
void rider_set_slow_damping_factor(rider* r, float value) { r->slow_damping_factor = clamp_nan_low(value, 1, 10); }
void rider_set_land_damping_falloff(rider* r, float value) { r->land_damping_falloff = clamp_nan_low(value, 0, 0.5f); }
void rider_set_land_damping_factor(rider* r, float value) { r->land_damping_factor = clamp_nan_low(value, 1, 3); }
void rider_set_auto_clutch_rpms(rider* r, float value) { r->auto_clutch_rpms = clamp_nan_low(value, 0, 5000); }
void rider_set_brake_torque(rider* r, float value) { r->brake_torque = clamp_nan_low(value, 0, 500); }
void rider_set_rear_brake_torque(rider* r, float value) { r->rear_brake_torque = clamp_nan_low(value, 0, 500); }
void rider_set_max_dab_speed(rider* r, float value) { r->max_dab_speed = clamp_nan_low(value, 7, 100); }
// This speed and restricted_lock_speed are clamped separately. Nothing here keeps them in order,
// so code that uses both cannot assume which is larger.
void rider_set_full_lock_speed(rider* r, float value) { r->full_lock_speed = clamp_nan_low(value, 1, 100); }
void rider_set_restricted_lock_speed(rider* r, float value) { r->restricted_lock_speed = clamp_nan_low(value, 1, 100); }
// The upper bound is the same angle as the stops that create_joints puts on the steering hinge.
void rider_set_restricted_lock(rider* r, float value) { r->restricted_lock = clamp_nan_low(value, 0, pi_f / 4); }

void rider_set_rider_springs(rider* r, float y, float z)
{
    r->rider_yspring = clamp_nan_low(y, 0, 1);
    r->rider_zspring = clamp_nan_low(z, 0, 1);
}

void rider_set_rider_damping(rider* r, float y, float z)
{
    r->rider_ydamping = clamp_nan_low(y, 0, 1);
    r->rider_zdamping = clamp_nan_low(z, 0, 1);
}

// Works from the bike's own tooth counts, not the last result, so repeated calls do not add up.
void rider_set_sprockets(rider* r, float front_adjust, float rear_adjust)
{
    // The floor gives whole teeth and always rounds down. With sprockets of 13 and 48, adjustments
    // of 1.5 and -0.5 give 14.5 and 47.5, so 14 and 47 teeth and a final ratio of about 3.36.
    float front = std::floor(r->bike.front_sprocket + clamp_nan_low(front_adjust, -2, 2));
    float rear = std::floor(r->bike.rear_sprocket + clamp_nan_low(rear_adjust, -2, 2));
    // At least three teeth each keeps the division below away from zero and the ratio positive,
    // even for a bike type with tiny or missing counts.
    if (front < 3) front = 3;
    if (rear < 3) rear = 3;
    r->final_ratio = rear / front;
}

// Turns relative settings into the bike's own units, so r->bike must be filled in first;
// rider_create copies the type before it calls rider_setup_defaults.
void rider_set_fork(rider* r, float compression, float rebound, float spring, float preload, float oil_level)
{
    const bike_type& b = r->bike;
    // Damping is a multiple of the base value, from half to double, while spring, preload and oil
    // level are positions between two limits.
    r->fork_compression = clamp_nan_low(compression, 0.5f, 2) * b.fork_compression_base;
    r->fork_rebound = clamp_nan_low(rebound, 0.5f, 2) * b.fork_rebound_base;
    r->fork_spring = lerp(b.fork_spring_min, b.fork_spring_max, clamp_nan_low(spring, 0, 1));
    r->fork_preload = lerp(b.fork_preload_min, b.fork_preload_max, clamp_nan_low(preload, 0, 1));
    r->fork_oil_level = lerp(b.fork_oil_level_low, b.fork_oil_level_high, clamp_nan_low(oil_level, 0, 1));
}

void rider_set_shock(rider* r, float compression, float rebound, float spring, float preload)
{
    const bike_type& b = r->bike;
    r->shock_compression = clamp_nan_low(compression, 0.5f, 2) * b.shock_compression_base;
    r->shock_rebound = clamp_nan_low(rebound, 0.5f, 2) * b.shock_rebound_base;
    r->shock_spring = lerp(b.shock_spring_min, b.shock_spring_max, clamp_nan_low(spring, 0, 1));
    r->shock_preload = lerp(b.shock_preload_min, b.shock_preload_max, clamp_nan_low(preload, 0, 1));
}

// Moves rider mass between two bodies without changing their sum, so total_mass, added up once at
// creation, stays right. With a rider mass of 5 and x = 0.4, the rider body gets 2 and the frame
// body frame_mass + 3.
void rider_set_mass_distribution(rider* r, float x)
{
    x = clamp_nan_low(x, 0.33f, 0.5f);
    const bike_type& b = r->bike;
    // Each body is handled only if it exists, so the call does nothing on a record whose bodies
    // are not yet created.
    if (r->frame_body) {
        dMass frame;
        dMassSetBoxTotal(&frame, b.frame_mass + (1 - x) * b.rider_mass, b.frame_size[0], b.frame_size[1],
                         b.frame_size[2]);
        mass_set_body(r->frame_body, &frame);
    }
    if (r->rider_body) {
        dMass seat;
        dMassSetSphereTotal(&seat, x * b.rider_mass, 1.0);
        mass_set_body(r->rider_body, &seat);
    }
}

// ---- flags ------------------------------------------------------------------

static void set_flag(uint8_t* flags, uint8_t bit, int value)
{
    // Only the low bit counts: 2 clears the flag and -1 sets it. The casts are there because the
    // bit operators widen to int.
    if (value & 1)
        *flags = (uint8_t)(*flags | bit);
    else
        *flags = (uint8_t)(*flags & ~bit);
}

void rider_set_flag_bit0(rider* r, int value) { set_flag(&r->setup_flags, setup_flag_aid_term, value); }

void rider_set_stop_wheelies(rider* r, int value)
{
    // The old two-bit setting is cleared before the new one is merged, or the two would mix. From
    // flags 141, a value of 1 gives 137 and then 139; a value of 4 is cut to 0.
    r->setup_flags = (uint8_t)((r->setup_flags & ~setup_flag_stop_wheelies_mask) |
                               ((value & 3) << setup_flag_stop_wheelies_shift));
}

// Switches the antilock bit, not the brake itself; the lever input is rider_set_front_brake_input.
// The rear pair is split the same way.
void rider_set_front_brake(rider* r, int value) { set_flag(&r->setup_flags, setup_flag_front_antilock, value); }
void rider_set_rear_brake(rider* r, int value) { set_flag(&r->setup_flags, setup_flag_rear_antilock, value); }
void rider_set_auto_shift(rider* r, int value) { set_flag(&r->setup_flags, setup_flag_auto_shift, value); }
void rider_set_auto_dab(rider* r, int value) { set_flag(&r->setup_flags, setup_flag_auto_dab, value); }
void rider_set_auto_align(rider* r, int value) { set_flag(&r->setup_flags, setup_flag_auto_align, value); }
void rider_set_arcade(rider* r, int value) { set_flag(&r->arcade_flags, arcade_flag_arcade, value); }

// ---- getters ----------------------------------------------------------------

dBodyID rider_get_frame_body(const rider* r) { return r->frame_body; }
dBodyID rider_get_rider_body(const rider* r) { return r->rider_body; }
float rider_get_throttle(const rider* r) { return r->throttle; }
float rider_get_clutch(const rider* r) { return r->clutch; }
int rider_get_gear(const rider* r) { return r->gear; }
float rider_get_direct_steering(const rider* r) { return r->direct_steering; }
float rider_get_slow_damping_speed(const rider* r) { return r->slow_damping_speed; }
float rider_get_slow_damping_factor(const rider* r) { return r->slow_damping_factor; }
float rider_get_leveling(const rider* r) { return r->leveling; }
float rider_get_max_steering_force(const rider* r) { return r->max_steering_force; }
float rider_get_roll_damping(const rider* r) { return r->roll_damping; }
float rider_get_roll_limit_angle(const rider* r) { return r->roll_limit_angle; }
float rider_get_roll_limit_factor(const rider* r) { return r->roll_limit_factor; }
float rider_get_steering_damping(const rider* r) { return r->steering_damping; }
float rider_get_steering_strength(const rider* r) { return r->steering_strength; }

// Returns 1 rather than the masked bit, which for the higher flags would be a larger number such
// as 32 or 64.
static int flag(uint8_t flags, uint8_t bit) { return (flags & bit) ? 1 : 0; }

int rider_get_flag_bit0(const rider* r) { return flag(r->setup_flags, setup_flag_aid_term); }
int rider_get_front_antilock(const rider* r) { return flag(r->setup_flags, setup_flag_front_antilock); }
int rider_get_rear_antilock(const rider* r) { return flag(r->setup_flags, setup_flag_rear_antilock); }
int rider_get_auto_shift(const rider* r) { return flag(r->setup_flags, setup_flag_auto_shift); }
int rider_get_auto_dab(const rider* r) { return flag(r->setup_flags, setup_flag_auto_dab); }

int rider_get_stop_wheelies(const rider* r)
{
    // The mask drops the neighbouring flags before the shift. The default flags 141 give 4 after
    // the mask and 2 after the shift.
    return (r->setup_flags & setup_flag_stop_wheelies_mask) >> setup_flag_stop_wheelies_shift;
}

int rider_get_arcade(const rider* r) { return flag(r->arcade_flags, arcade_flag_arcade); }
const char* rider_get_bike_name(const rider* r) { return r->bike.name; }
const char* rider_get_bike_class(const rider* r) { return r->bike.bike_class; }
// The pointer leads into the record itself, so it must not be used after rider_free.
const char* rider_get_number(const rider* r) { return r->number; }
float rider_get_max_rpm(const rider* r) { return r->bike.max_rpm; }
const char* rider_get_rider_texture_name(const rider* r) { return tex_name(r->rider_texture); }
const char* rider_get_head_texture_name(const rider* r) { return tex_name(r->head_texture); }
const char* rider_get_bike_texture_name(const rider* r) { return tex_name(r->bike_texture); }
const char* rider_get_wheel_texture_name(const rider* r) { return tex_name(r->wheel_texture); }

// Projects the frame's velocity on its own long axis, so sideways sliding adds nothing and the
// result follows the bike's heading.
float rider_get_speed_mph(const rider* r)
{
    if (!r->frame_body) return 0;
    const dReal* v = dBodyGetLinearVel(r->frame_body);
    const dReal* m = dBodyGetRotation(r->frame_body);
    // The frame's own z axis in world coordinates is its rotation's third
    // column (ODE rows are 4 wide); the bike points along -z.
    float vz = (float)v[0] * (float)m[2] + (float)v[1] * (float)m[6] + (float)v[2] * (float)m[10];
    // The factor is 3600 / 5280, from feet per second to miles per hour. An unturned frame moving
    // at -88 along z gives vz = -88 and a result of 60.
    return -vz * 0.6818182f;
}

int rider_get_spoiled(const rider* r)
{
    // Both nonzero spoiled values read as 1, and once finished is set the answer is 0 even if
    // spoiled is still set.
    return (r->spoiled != 0 && r->finished == 0) ? 1 : 0;
}

// ---- defaults ---------------------------------------------------------------

void rider_setup_defaults(rider* r)
{
    // Going through the setters keeps the defaults inside the same ranges as user values. Controls
    // and mass distribution are not touched; rider_reset and set_masses see to those.
    rider_set_roll_damping(r, 60);
    rider_set_leveling(r, 20);
    rider_set_roll_limit_factor(r, 10);
    rider_set_roll_limit_angle(r, pi_f / 4);
    rider_set_steering_damping(r, 45);
    rider_set_steering_strength(r, 75);
    rider_set_max_steering_force(r, 400);
    rider_set_direct_steering(r, 1);
    rider_set_slow_damping_speed(r, 0);
    rider_set_slow_damping_factor(r, 1);
    rider_set_land_damping_falloff(r, 0.25f);
    rider_set_land_damping_factor(r, 2);
    rider_set_auto_clutch_rpms(r, 5000);
    rider_set_brake_torque(r, 250);
    rider_set_rear_brake_torque(r, 250);
    rider_set_max_dab_speed(r, 30);
    rider_set_full_lock_speed(r, 10);
    rider_set_restricted_lock_speed(r, 50);
    // This is 5 degrees in radians, well inside the setter's limit of 45 degrees.
    rider_set_restricted_lock(r, 0.0872665f);
    // aid term on, front brake released in stoppies, front antilock, realign after falls
    r->setup_flags = 141;
    // Only the arcade bit is cleared and the other bits of this byte survive, whereas setup_flags
    // above is replaced whole.
    r->arcade_flags = (uint8_t)(r->arcade_flags & ~arcade_flag_arcade);
    // Zero adjustment still has to be applied, because this call is what computes final_ratio from
    // the bike's sprockets.
    rider_set_sprockets(r, 0, 0);
    // Factors of 1 give the bike's base damping, 0.5 puts spring and preload midway between their
    // limits, and 0 picks the low oil level.
    rider_set_fork(r, 1, 1, 0.5f, 0.5f, 0);
    rider_set_shock(r, 1, 1, 0.5f, 0.5f);
    rider_set_rider_springs(r, 0.5f, 0.5f);
    rider_set_rider_damping(r, 0.5f, 0.5f);
}
