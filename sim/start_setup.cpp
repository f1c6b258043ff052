// The handling values of the game's start-up bike setup.
#include "sim/start_setup.h"

#include "resources/mathlib.h"
#include "sim/rider.h"

// Hands a rider a fixed set of handling values, one setter call each, turning degrees into radians
// and miles per hour into feet per second first.
constexpr float degrees = pi_f / 180;
// The float divisor prevents an integer division, which would give 1; 20 mph becomes about 29.33.
constexpr float mph = 22 / 15.0f;  // feet per second

void start_setup_apply(rider* r)
{
    rider_set_leveling(r, 20);
    rider_set_roll_damping(r, 80);
    rider_set_roll_limit_angle(r, 35 * degrees);
    rider_set_roll_limit_factor(r, 32);
    rider_set_steering_damping(r, 45);
    rider_set_steering_strength(r, 75);
    rider_set_max_steering_force(r, 400);
    rider_set_direct_steering(r, 0);
    rider_set_slow_damping_speed(r, 40);
    rider_set_slow_damping_factor(r, 2);
    rider_set_land_damping_falloff(r, 0.25f);
    rider_set_land_damping_factor(r, 2);
    rider_set_full_lock_speed(r, 10);
    rider_set_restricted_lock_speed(r, 50);
    rider_set_restricted_lock(r, 5 * degrees);
    rider_set_max_dab_speed(r, 20 * mph);
}
