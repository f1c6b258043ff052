// Worker threads for the world step: the rigid-body islands (a bike and its
// rider, or riders that touch) are stepped side by side, each island whole on
// one thread, so the results are bit for bit those of a step on one thread.
#pragma once

#include <ode/ode.h>

struct step_pool;

// The processors this process may run on (its CPU affinity set; at least 1).
int step_pool_processors();
// The threads worth giving the world step: one per processor the process may
// run on, at most step_pool_max_threads, and 1 where that is one processor.
constexpr int step_pool_max_threads = 4;
int step_pool_threads_for_machine();
// Gives the world's island stepping to `threads` threads: the one calling the
// world step and threads - 1 workers. Idle threads look for work a while
// before they sleep only when each has a processor of its own. Null (the world
// left stepping on its caller alone) when threads is below 2 or the workers
// cannot start.
step_pool* step_pool_open(dWorldID world, int threads);
// Stops and joins the workers and frees the pool; call it after the world it
// served was destroyed (the world frees its threading objects through it).
// Null does nothing.
void step_pool_close(step_pool* pool);
// Wakes the workers ahead of a world step, so they are looking for its islands
// when it starts (a worker that finds none soon sleeps again). Null does nothing.
void step_pool_wake(step_pool* pool);
// Threads that step islands, the caller included (1 for a null pool).
int step_pool_thread_count(const step_pool* pool);
// Runs job(context, i) for every i from 0 to count - 1 on the pool's threads,
// the caller among them, and returns when every one has ended; with a null pool
// on the caller alone, in order. The jobs run side by side in any order, so each
// may write only what its own index owns.
void step_pool_run(step_pool* pool, int count, void (*job)(void* context, int index), void* context);
