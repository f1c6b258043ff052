// The rigid-body world of the simulation and ODE's reports routed to the log.
#include "sim/world.h"

#include <cstdarg>
#include <cstdio>

#include "platform/log.h"
#include "sim/step_pool.h"
#include "terrain/tileinfo.h"

int sim_tick;
double sim_dt = sim_step;
// The tile types store their sprays' fades per step of this length.
static_assert(tile_fade_step == sim_step, "tile fades are stored per simulation step");
dWorldID ode_world;
dJointGroupID ode_contacts;

static step_pool* world_step_pool;
// The workers start with the world's first race tick, not with the world: a
// program that never rides a race starts none.
static bool step_threads_pending;

static void ode_report(const char* kind, int number, const char* message, va_list args)
{
    char text[1024];
    vsnprintf(text, sizeof text, message, args);
    vorl_log("ODE %s %d: %s\n", kind, number, text);
}

// ODE ends the process after an error or an internal error report returns, so
// the line is forced to the file before that.
static void ode_fatal_report(const char* kind, int number, const char* message, va_list args)
{
    vorl_log("%s", vorl_log_flush);
    ode_report(kind, number, message, args);
}

static void ode_error_handler(int number, const char* message, va_list args)
{
    ode_fatal_report("Error", number, message, args);
}

static void ode_debug_handler(int number, const char* message, va_list args)
{
    ode_fatal_report("INTERNAL ERROR", number, message, args);
}

static void ode_message_handler(int number, const char* message, va_list args)
{
    ode_report("Message", number, message, args);
}

int sim_world_open()
{
    dSetErrorHandler(ode_error_handler);
    dSetDebugHandler(ode_debug_handler);
    dSetMessageHandler(ode_message_handler);
    if (!dInitODE2(0)) {
        vorl_log("Can't initialise ODE\n");
        return 0;
    }
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, sim_gravity, 0);
    ode_contacts = dJointGroupCreate(0);
    step_threads_pending = true;
    return 1;
}

void sim_world_close()
{
    if (ode_contacts) dJointGroupDestroy(ode_contacts);
    ode_contacts = nullptr;
    if (ode_world) {
        dWorldDestroy(ode_world);
        ode_world = nullptr;
        // The world frees its threading objects through the pool.
        step_pool_close(world_step_pool);
        world_step_pool = nullptr;
        step_threads_pending = false;
        dCloseODE();
    }
}

int sim_world_set_step_threads(int threads)
{
    if (!ode_world) return 1;
    step_threads_pending = false;
    // The step's working memory holds a wait and mutexes made by the threads
    // stepping now: freed while they still serve.
    dWorldCleanupWorkingMemory(ode_world);
    dWorldSetStepThreadingImplementation(ode_world, nullptr, nullptr);
    step_pool_close(world_step_pool);
    world_step_pool = step_pool_open(ode_world, threads);
    return step_pool_thread_count(world_step_pool);
}

int sim_world_step_threads() { return step_pool_thread_count(world_step_pool); }

void sim_world_run(int count, void (*job)(void* context, int index), void* context)
{
    step_pool_run(world_step_pool, count, job, context);
}

void sim_world_step_soon()
{
    if (step_threads_pending) sim_world_set_step_threads(step_pool_threads_for_machine());
    step_pool_wake(world_step_pool);
}
