// The particle node pool and the wheel roost: dirt and splash particles thrown
// by spinning and skidding wheels, each tied to one of the track's first 2000
// billboards, which the scene draws with the others. The track loader binds
// node k to billboard k; the race tick emits roost for every rider before the
// world step and moves every live particle after the riders' physics.
#pragma once

struct roost_def;
struct rider;
struct wheel_contact;

constexpr int particle_count = 2000;

// Spread limits of the two wheels' roost, radians: the front wheel throws in a
// narrow fan, the rear one may throw all round.
constexpr float roost_front_angle_limit = 0.3926991f;  // pi / 8
constexpr float roost_rear_angle_limit = 6.2831855f;   // 2 pi
// The spread of a wheel that does not spin against its travel.
constexpr float roost_skid_angle = 0.049087387f;  // pi / 64

// One particle: a moving point shown by its billboard.
struct particle {
    float position[3];     // feet
    float velocity[3];     // ft/s
    int billboard;         // index in track_billboard_list
    const roost_def* def;  // the definition that made it
    particle* next;        // next node of the live or free list
};

// The 2000 nodes, and the heads of their live and free lists (null: empty; the
// session start puts every node on the free list).
extern particle particle_nodes[particle_count];
extern particle* particle_live;
extern particle* particle_free;

// Session start: no live particle, every node free, their billboards without
// texture.
void particle_reset();
// Takes the first free node for a particle made by def at position with
// velocity, and shows its billboard: 1, or 0 when no node is free.
int particle_spawn(const float position[3], const float velocity[3], const roost_def* def);
// Moves every live particle one tick; one falling below the ground is freed.
void particle_update_all();
// One tick of roost for both wheels of the rider. locally_simulated is 0 for a
// rider driven from outside (network, demo), whose contacts the physics does
// not compute: its wheels are tested against the terrain here. Takes one
// random draw for the rider's budget whatever it comes to.
void roost_emit_rider(rider* r, int locally_simulated);
// One wheel's roost with at most `budget` particles per definition, spread by
// at most angle_limit radians when the wheel spins.
void roost_emit_wheel(wheel_contact* wheel, int locally_simulated, int budget, float angle_limit);
