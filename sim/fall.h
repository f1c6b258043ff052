// The fall assist: a rider who is stopped, slow or tipping over with a foot
// down puts the foot out (dab_level), a fallen bike is turned toward the way
// on (the realign aid), and a leaning bike is pushed back upright.
#pragma once

struct rider;

// The lean up to which the righting push waits for the player's steer, at
// squared frame speed s2 for a rider whose dab speed is max_dab_speed: 0 at a
// standstill, rising fast to roll_limit_angle by dab_speed, then to 2 pi at
// max_dab_speed.
float fall_max_roll(float s2, float max_dab_speed, float roll_limit_angle);
// The righting torque of one tick (the sideways push 4 ft up the frame, in
// lbf) at roll angle phi, frame roll rate roll_rate and squared speed s2; 0
// when the bike needs no push.
float fall_righting_torque(const rider* r, float phi, float roll_rate, float s2);
// The fall assist of one tick (stage 13 of the physics step).
void rider_fall_assist(rider* r);

// What the fall assist asks of the robots above it, filled once at start-up by
// the program; a null entry is an absent service.
struct fall_services {
    // The point on the rider's way on (the robots' target on its path) that
    // the realign aid turns a fallen bike toward; absent, there is none and
    // the bike is not turned.
    void (*target_point)(rider* r, float out[3]);
};
extern fall_services fall_hooks;
