// The particle node pool: dirt and splash particles, each tied to one of the
// track's first 2000 billboards, which the scene draws with the others. The
// track loader binds node k to billboard k; spawning, the per-tick update and
// the roost emitters come with the particles.
#pragma once

struct roost_def;

constexpr int particle_count = 2000;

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

struct rider;

// Session start: no live particle, every node free, their billboards without
// texture.
void particle_reset();
// One rider's roost this tick (emit 0: ghosts and demo riders, which throw
// none); nothing until the roost emitters land.
void roost_emit_rider(rider* r, int emit);
// Moves every live particle one tick; nothing until the particle update lands.
void particle_update_all();
