// The seat and the suspension of a bike, one stage of the physics step: two
// soft one-step contacts keep the rider on the seat, the seat joint's
// suspension axis acts as a pure damper, and the fork and the rear shock are
// computed here and handed to the fork slider's and the swingarm hinge's
// motors as force limits (the rigid-body engine's own springs are never used).
#pragma once

struct rider;

// Seat scale per slug of the rider's mass (16/75).
constexpr float suspension_seat_scale = 0.21333333333333335f;
// The fork's air spring: force at zero compression and its exponent.
constexpr float suspension_air_force = 82.4616928100586f;
constexpr double suspension_air_exponent = 1.4;
// Target speed of the suspension motors; the force limit does the work.
constexpr float suspension_motor_speed = 100;

// One seat contact: rider body first, frame second, at the rider body's centre.
struct seat_contact {
    int made;  // 1 when the stage makes this contact this tick
    float point[3];
    float normal[3];  // a unit axis of the frame, toward where the rider is pushed
    float depth;
    float kp, kd;  // spring and damper, already scaled by the rider's mass
};

// The fore-aft (0) and the vertical (1) seat contacts for the bodies' pose and
// the rider's dab and lean.
void suspension_seat_contacts(const rider* r, seat_contact out[2]);
// Fork force at slider position x (feet, from -fork_travel compressed to 0
// extended) moving at v: springs, air spring and damping, faded to 0 at full
// extension. Positive extends the fork.
float suspension_fork_force(const rider* r, float x, float v);
// Shock force at swingarm hinge angle a (from -swingarm_travel compressed to 0)
// turning at rate, through the linkage, faded to 0 at full extension.
// Positive extends the shock.
float suspension_shock_force(const rider* r, float a, float rate);
// The stage: makes the seat contacts in ode_contacts, sets the seat joint's
// damping, and sets the fork and shock motors.
void suspension_step(rider* r);
