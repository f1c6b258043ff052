// The terrain-shaping vehicle: a tracked hull on eight driven wheels with a
// blade in front that fills, smooths or cuts the ground as it drives, painting
// the ground it works with tile type 0. Nothing in the game creates one.
#pragma once

#include <ode/ode.h>

struct terrain;

// Wheels of the vehicle, and its bodies (the wheels, then the hull).
constexpr int dozer_wheel_count = 8;
constexpr int dozer_body_count = dozer_wheel_count + 1;
// Layout, feet: wheel track and base, wheel and hull heights over the origin,
// the blade's width, reach ahead of the hull centre and drop below it.
constexpr float dozer_track = 10;
constexpr float dozer_wheelbase = 10;
constexpr float dozer_wheel_height = 1;
constexpr float dozer_wheel_radius = 1;
constexpr float dozer_hull_height = 2;
constexpr float dozer_blade_width = 12;
constexpr float dozer_blade_reach = 7;
constexpr float dozer_blade_drop = 2;
// Hull mass (a 10 x 5 x 10 ft box), slugs; the wheel motors' force limit.
constexpr float dozer_hull_mass = 7.8125f;
constexpr float dozer_motor_force = 10000;
// Blade modes: fill and smooth; any other value cuts, and cut-and-spill spills
// the cut soil on ahead of the blade.
constexpr int dozer_mode_cut_spill = 0;
constexpr int dozer_mode_fill = 2;
constexpr int dozer_mode_smooth = 3;

// One vehicle.
struct dozer {
    dBodyID bodies[dozer_body_count];  // wheels 0-3 on the left (x < 0) front to back, 4-7 on the right, the hull
    dJointID hinges[dozer_wheel_count];  // hull to wheel, about x
    float speed;         // differential wheel speed
    float blade_height;  // blade's lower edge over its rest level, -1 ... 1
    float blade_target;
    float blade_rate;    // feet per second the blade is raised by hand
    int blade_mode;
};

// Builds the vehicle in ode_world at its start pose; null without a world.
dozer* dozer_create();
// Destroys its bodies and joints and frees it; null does nothing.
void dozer_destroy(dozer* d);
// Back to the start pose at rest, blade at 0.5 and cutting with spill.
void dozer_reset(dozer* d);
// Moves every body by (dx, dy, dz).
void dozer_move(dozer* d, float dx, float dy, float dz);
// Drives the wheels: v - speed on the left, v + speed on the right.
void dozer_steer(dozer* d, float v);
void dozer_set_speed(dozer* d, float speed);
void dozer_set_blade_target(dozer* d, float target);
void dozer_set_blade_rate(dozer* d, float rate);
void dozer_set_mode(dozer* d, int mode);
// The hull body; null for no vehicle.
dBodyID dozer_get_hull(const dozer* d);
// One step of the blade's height toward its target, plus the hand rate.
void dozer_update_blade(dozer* d);
// One step on terrain_current: the wheels' ground contacts (one-step joints in
// ode_contacts) and the blade's work on the ground.
void dozer_step(dozer* d);
// Adds `amount` feet of soil at sample (x, z); soil that would stand more than
// half a sample spacing above the next sample along `direction` (its x and z)
// runs on to it.
void dozer_spill_soil(terrain* t, int x, int z, const float direction[3], float amount);
