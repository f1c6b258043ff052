// The simulation's world: the rigid-body world and its contact group, the fixed
// step and the tick counter. The race tick advances sim_tick and steps the world.
#pragma once

#include <ode/ode.h>

// The fixed simulation step h in seconds.
constexpr double sim_step = 1.0 / 128.0;
// Gravity of the world, feet per second squared, along y.
constexpr double sim_gravity = -32.0;

// The simulation tick counter, +1 per race tick.
extern int sim_tick;
// The fixed step h (1/128 s) that the contact code, the physics step and the
// state records use.
extern double sim_dt;
// The rigid-body world (gravity (0, -32, 0)); null before start-up.
extern dWorldID ode_world;
// The one joint group for contact and one-step joints, emptied after each world step.
extern dJointGroupID ode_contacts;

// Start-up: initialises ODE, sends its error, debug and message reports to the
// log, and creates ode_world and ode_contacts. Returns 1, or 0 when ODE could
// not be initialised.
int sim_world_open();
// The threads that step the world's islands side by side (each island whole on
// one thread, so a ride is the same to the bit): 1 steps on the caller alone.
// Without a call, the world's first sim_world_step_soon starts as many as the
// machine is worth (step_pool.h). Returns the count now stepping (1 when the
// workers could not start); 1 with no world.
int sim_world_set_step_threads(int threads);
// Tells the threads stepping the world that a step comes soon (the race tick,
// before it makes the step's contacts): waking them takes longer than an island.
// The first call starts them, unless sim_world_set_step_threads chose already.
void sim_world_step_soon();
// The threads stepping the world now (1 with no world).
int sim_world_step_threads();
// Runs job(context, i) for i = 0 ... count - 1 on the threads stepping the
// world, the caller among them (step_pool_run): a pass of the race tick whose
// parts each read the state before it and write only their own index's output.
void sim_world_run(int count, void (*job)(void* context, int index), void* context);
// Shut-down: destroys the contact group and the world and closes ODE; safe when
// nothing is open.
void sim_world_close();
