// The world step's worker threads, given to the rigid-body engine as its
// threading implementation. The engine posts its work as calls that wait for a
// count of other calls and release one call when they end; a call may add to
// its own count while it runs, and it ends when that count is back to 0.
//
// The engine's step hands out islands to as many jobs as there are threads and
// runs each island's stepper in calls of its own. Those calls stay on the
// thread whose call posted them: the first of a stage's calls then does the
// whole stage in the order the single-threaded stepper takes, and the rest find
// nothing left, so an island's sums are made in the same order as on one
// thread. Only the jobs the stepping thread posts are shared out.
#include "sim/step_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct step_wait {
    std::mutex lock;
    std::condition_variable signal;
    std::atomic<bool> done{false};  // set under the lock, polled without it
};

struct step_call {
    // Calls still to release this one; while it runs, one more is held by the
    // running thread. Reaching 0 starts it (before it ran) or ends it.
    std::atomic<ptrdiff_t> pending{0};
    std::atomic<bool> ran{false};
    std::atomic<bool> fault{false};
    dThreadedCallFunction* function = nullptr;
    void* context = nullptr;
    dcallindex_t index = 0;
    step_call* dependent = nullptr;
    step_wait* wait = nullptr;
    int* summary_fault = nullptr;
    step_call* next = nullptr;  // in a queue or a free list
};

// A singly linked first-in first-out list of calls.
struct call_queue {
    step_call* head = nullptr;
    step_call* tail = nullptr;
    void push(step_call* c)
    {
        c->next = nullptr;
        if (tail)
            tail->next = c;
        else
            head = c;
        tail = c;
    }
    step_call* pop()
    {
        step_call* c = head;
        if (c) {
            head = c->next;
            if (!head) tail = nullptr;
        }
        return c;
    }
};

// What one thread owns: its calls to run, and spare calls. Slot 0 is the
// thread that steps the world.
struct step_slot {
    call_queue ready;
    step_call* spare = nullptr;
    int spare_count = 0;
    bool in_wait = false;  // slot 0: running calls while it waits
};

struct mutex_group {
    std::unique_ptr<std::mutex[]> at;
};

}  // namespace

struct step_pool {
    int thread_count = 1;
    // How long an idle thread looks for work before it sleeps: 0 when the
    // threads share processors, where looking would hold up the one working.
    std::chrono::microseconds poll_span{0};
    std::vector<std::unique_ptr<step_slot>> slots;
    std::vector<std::thread> workers;

    std::mutex lock;  // the shared queue, the shared spares, the list of all calls, stop
    std::condition_variable work;
    call_queue shared;
    std::atomic<int> shared_count{0};  // calls in the shared queue, polled without the lock
    std::atomic<unsigned> wake_round{0};  // one more at each step_pool_wake
    step_call* spare = nullptr;
    std::vector<std::unique_ptr<step_call>> all_calls;
    bool stop = false;
    step_wait run_done;  // the end of a step_pool_run
};

// The pool and slot of the running thread: a worker's own, else slot 0 of
// whichever pool the caller uses.
static thread_local step_pool* own_pool;
static thread_local step_slot* own_slot;

static step_pool* pool_of(dThreadingImplementationID impl) { return reinterpret_cast<step_pool*>(impl); }

static step_slot* slot_for(step_pool* pool) { return own_pool == pool ? own_slot : pool->slots[0].get(); }

// Spare calls move to and from the shared list in batches of this many.
constexpr int spare_batch = 64;

static step_call* call_new(step_pool* pool)
{
    step_slot* slot = slot_for(pool);
    if (!slot->spare) {
        std::lock_guard<std::mutex> hold(pool->lock);
        for (int i = 0; i < spare_batch && pool->spare; i++) {
            step_call* c = pool->spare;
            pool->spare = c->next;
            c->next = slot->spare;
            slot->spare = c;
            slot->spare_count++;
        }
        if (!slot->spare) {
            pool->all_calls.push_back(std::make_unique<step_call>());
            slot->spare = pool->all_calls.back().get();
            slot->spare->next = nullptr;
            slot->spare_count = 1;
        }
    }
    step_call* c = slot->spare;
    slot->spare = c->next;
    slot->spare_count--;
    c->next = nullptr;
    return c;
}

static void call_free(step_pool* pool, step_call* c)
{
    step_slot* slot = slot_for(pool);
    c->next = slot->spare;
    slot->spare = c;
    if (++slot->spare_count < 2 * spare_batch) return;
    // Calls made on one thread end on another: hand a batch back.
    std::lock_guard<std::mutex> hold(pool->lock);
    for (int i = 0; i < spare_batch; i++) {
        step_call* s = slot->spare;
        slot->spare = s->next;
        s->next = pool->spare;
        pool->spare = s;
    }
    slot->spare_count -= spare_batch;
}

// A call whose count reached 0 before it ran: onto the running thread's own
// queue when that thread is running calls, else onto the shared one.
static void call_ready(step_pool* pool, step_call* c)
{
    step_slot* slot = slot_for(pool);
    if (own_pool == pool || slot->in_wait) {
        slot->ready.push(c);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(pool->lock);
        pool->shared.push(c);
        pool->shared_count.fetch_add(1);
    }
    pool->work.notify_one();
}

// The first shared call, or null; pool->lock held.
static step_call* shared_pop_locked(step_pool* pool)
{
    step_call* c = pool->shared.pop();
    if (c) pool->shared_count.fetch_sub(1);
    return c;
}

static step_call* shared_pop(step_pool* pool)
{
    if (pool->shared_count.load() == 0) return nullptr;
    std::lock_guard<std::mutex> hold(pool->lock);
    return shared_pop_locked(pool);
}

// Waking a sleeping thread takes longer than stepping an island: a thread that
// expects work looks for it this long before it sleeps.
constexpr auto poll_span = std::chrono::microseconds(1000);

static void call_release(step_pool* pool, step_call* c, ptrdiff_t count);

static void call_end(step_pool* pool, step_call* c)
{
    const bool fault = c->fault.load();
    if (c->summary_fault) *c->summary_fault = fault ? 1 : 0;
    step_wait* wait = c->wait;
    step_call* dependent = c->dependent;
    call_free(pool, c);
    if (dependent) {
        if (fault) dependent->fault = true;
        call_release(pool, dependent, 1);
    }
    if (wait) {
        std::lock_guard<std::mutex> hold(wait->lock);
        wait->done = true;
        wait->signal.notify_all();
    }
}

static void call_release(step_pool* pool, step_call* c, ptrdiff_t count)
{
    const ptrdiff_t left = c->pending.fetch_sub(count) - count;
    assert(left >= 0);
    if (left != 0) return;
    if (c->ran.load())
        call_end(pool, c);
    else
        call_ready(pool, c);
}

static void call_run(step_pool* pool, step_call* c)
{
    c->pending.store(1);
    c->ran.store(true);
    if (!c->function(c->context, c->index, reinterpret_cast<dCallReleaseeID>(c))) c->fault = true;
    call_release(pool, c, 1);
}

// ---- the engine's threading functions ----

static dMutexGroupID mutex_group_alloc(dThreadingImplementationID, dmutexindex_t count, const char* const*)
{
    mutex_group* group = new mutex_group;
    group->at.reset(new std::mutex[count ? count : 1]);
    return reinterpret_cast<dMutexGroupID>(group);
}

static void mutex_group_free(dThreadingImplementationID, dMutexGroupID group)
{
    delete reinterpret_cast<mutex_group*>(group);
}

static void mutex_lock(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t index)
{
    reinterpret_cast<mutex_group*>(group)->at[index].lock();
}

static void mutex_unlock(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t index)
{
    reinterpret_cast<mutex_group*>(group)->at[index].unlock();
}

static dCallWaitID wait_alloc(dThreadingImplementationID) { return reinterpret_cast<dCallWaitID>(new step_wait); }

static void wait_reset(dThreadingImplementationID, dCallWaitID id)
{
    step_wait* wait = reinterpret_cast<step_wait*>(id);
    std::lock_guard<std::mutex> hold(wait->lock);
    wait->done = false;
}

static void wait_free(dThreadingImplementationID, dCallWaitID id) { delete reinterpret_cast<step_wait*>(id); }

static void call_post(dThreadingImplementationID impl, int* out_summary_fault, dCallReleaseeID* out_post_releasee,
                      ddependencycount_t dependencies_count, dCallReleaseeID dependent_releasee, dCallWaitID call_wait,
                      dThreadedCallFunction* call_func, void* call_context, dcallindex_t instance_index,
                      const char*)
{
    step_pool* pool = pool_of(impl);
    step_call* c = call_new(pool);
    c->pending.store((ptrdiff_t)dependencies_count);
    c->ran.store(false);
    c->fault.store(false);
    c->function = call_func;
    c->context = call_context;
    c->index = instance_index;
    c->dependent = reinterpret_cast<step_call*>(dependent_releasee);
    c->wait = reinterpret_cast<step_wait*>(call_wait);
    c->summary_fault = out_summary_fault;
    if (out_post_releasee) *out_post_releasee = reinterpret_cast<dCallReleaseeID>(c);
    if (dependencies_count == 0) call_ready(pool, c);
}

static void call_dependencies_alter(dThreadingImplementationID impl, dCallReleaseeID target,
                                    ddependencychange_t change)
{
    step_call* c = reinterpret_cast<step_call*>(target);
    if (change > 0)
        c->pending.fetch_add(change);
    else if (change < 0)
        call_release(pool_of(impl), c, -change);
}

// The stepping thread runs calls (its own, then shared ones) until the wait
// is done, then sleeps on it.
static void call_wait(dThreadingImplementationID impl, int* out_wait_status, dCallWaitID id,
                      const dThreadedWaitTime* timeout, const char*)
{
    step_pool* pool = pool_of(impl);
    step_wait* wait = reinterpret_cast<step_wait*>(id);
    step_slot* slot = slot_for(pool);
    const bool was_in_wait = slot->in_wait;
    slot->in_wait = true;
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(wait->lock);
            if (wait->done) break;
        }
        step_call* c = slot->ready.pop();
        if (!c) c = shared_pop(pool);
        if (!c) break;
        call_run(pool, c);
    }
    slot->in_wait = was_in_wait;
    // The workers end their islands soon: look before sleeping.
    const auto poll_end = std::chrono::steady_clock::now() + pool->poll_span;
    while (!wait->done.load() && std::chrono::steady_clock::now() < poll_end) std::this_thread::yield();
    std::unique_lock<std::mutex> hold(wait->lock);
    bool done;
    if (timeout) {
        const auto span = std::chrono::seconds(timeout->wait_sec) + std::chrono::nanoseconds(timeout->wait_nsec);
        done = wait->signal.wait_for(hold, span, [wait] { return wait->done.load(); });
    } else {
        wait->signal.wait(hold, [wait] { return wait->done.load(); });
        done = true;
    }
    if (out_wait_status) *out_wait_status = done ? 1 : 0;
}

static unsigned thread_count_get(dThreadingImplementationID impl) { return (unsigned)pool_of(impl)->thread_count; }

static int calls_preallocate(dThreadingImplementationID impl, ddependencycount_t count)
{
    step_pool* pool = pool_of(impl);
    std::lock_guard<std::mutex> hold(pool->lock);
    while (pool->all_calls.size() < count) {
        pool->all_calls.push_back(std::make_unique<step_call>());
        step_call* c = pool->all_calls.back().get();
        c->next = pool->spare;
        pool->spare = c;
    }
    return 1;
}

// The functions in the order of the engine's record.
static const dThreadingFunctionsInfo step_functions = {
    sizeof(dThreadingFunctionsInfo),
    mutex_group_alloc,
    mutex_group_free,
    mutex_lock,
    mutex_unlock,
    wait_alloc,
    wait_reset,
    wait_free,
    call_post,
    call_dependencies_alter,
    call_wait,
    thread_count_get,
    calls_preallocate,
};

// ---- workers ----

static int run_jobs(void* context, dcallindex_t, dCallReleaseeID);
static int run_end(void*, dcallindex_t, dCallReleaseeID);

static void worker_main(step_pool* pool, step_slot* slot)
{
    own_pool = pool;
    own_slot = slot;
    unsigned seen_round = pool->wake_round.load();
    auto poll_end = std::chrono::steady_clock::now();
    for (;;) {
        step_call* c = slot->ready.pop();
        if (!c) c = shared_pop(pool);
        if (!c && pool->wake_round.load() != seen_round) {
            // Woken ahead of a step: its jobs, and those of the passes before
            // it, come soon; look for them a while, as long as only the
            // passes' jobs turn up.
            seen_round = pool->wake_round.load();
            poll_end = std::chrono::steady_clock::now() + pool->poll_span;
        }
        while (!c && std::chrono::steady_clock::now() < poll_end) {
            std::this_thread::yield();
            c = shared_pop(pool);
        }
        if (!c) {
            std::unique_lock<std::mutex> hold(pool->lock);
            pool->work.wait(hold, [pool, seen_round] {
                return pool->stop || pool->shared.head || pool->wake_round.load() != seen_round;
            });
            if (pool->stop && !pool->shared.head) break;
            c = shared_pop_locked(pool);
            if (!c) continue;  // woken ahead of a step
        }
        // After a job of a pass more comes (the next pass, the step); after
        // a job of the world step itself there is none to wait for.
        const bool pass_job = c->function == run_jobs || c->function == run_end;
        call_run(pool, c);
        if (!pass_job) poll_end = std::chrono::steady_clock::now();
    }
}

int step_pool_processors()
{
    // The machine's count says 15 under "taskset -c 9"; the affinity set is
    // what the process may use.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? (int)cores : 1;
}

int step_pool_threads_for_machine() { return std::min(step_pool_processors(), step_pool_max_threads); }

step_pool* step_pool_open(dWorldID world, int threads)
{
    if (threads < 2) return nullptr;
    step_pool* pool = new step_pool;
    pool->thread_count = threads;
    if (threads <= step_pool_processors()) pool->poll_span = poll_span;
    for (int i = 0; i < threads; i++) pool->slots.push_back(std::make_unique<step_slot>());
    // The workers take no signals: SIGINT and SIGTERM stay the main thread's.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    for (int i = 1; i < threads; i++) {
        try {
            pool->workers.emplace_back(worker_main, pool, pool->slots[i].get());
        } catch (...) {
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if ((int)pool->workers.size() != threads - 1) {
        step_pool_close(pool);
        return nullptr;
    }
    dWorldSetStepThreadingImplementation(world, &step_functions, reinterpret_cast<dThreadingImplementationID>(pool));
    return pool;
}

void step_pool_close(step_pool* pool)
{
    if (!pool) return;
    {
        std::lock_guard<std::mutex> hold(pool->lock);
        pool->stop = true;
    }
    pool->work.notify_all();
    for (std::thread& t : pool->workers) t.join();
    delete pool;
}

void step_pool_wake(step_pool* pool)
{
    if (!pool) return;
    {
        std::lock_guard<std::mutex> hold(pool->lock);
        pool->wake_round.fetch_add(1);
    }
    pool->work.notify_all();
}

int step_pool_thread_count(const step_pool* pool) { return pool ? pool->thread_count : 1; }

namespace {

// The jobs of one step_pool_run, taken by index by whichever thread comes.
struct run_share {
    std::atomic<int> next{0};
    int count = 0;
    void (*job)(void*, int) = nullptr;
    void* context = nullptr;
};

}  // namespace

static int run_jobs(void* context, dcallindex_t, dCallReleaseeID)
{
    run_share* share = static_cast<run_share*>(context);
    for (int i; (i = share->next.fetch_add(1)) < share->count;) share->job(share->context, i);
    return 1;
}

static int run_end(void*, dcallindex_t, dCallReleaseeID) { return 1; }

void step_pool_run(step_pool* pool, int count, void (*job)(void* context, int index), void* context)
{
    if (!pool || count < 2) {
        for (int i = 0; i < count; i++) job(context, i);
        return;
    }
    run_share share;
    share.count = count;
    share.job = job;
    share.context = context;
    const dThreadingImplementationID impl = reinterpret_cast<dThreadingImplementationID>(pool);
    const int helpers = std::min(pool->thread_count - 1, count - 1);
    // One call for each worker that may help, and one that ends the wait when
    // they all have ended: the caller takes jobs too, and runs any helper call
    // no worker has taken yet, so sleeping workers never hold it up.
    wait_reset(impl, reinterpret_cast<dCallWaitID>(&pool->run_done));
    dCallReleaseeID end;
    call_post(impl, nullptr, &end, (ddependencycount_t)helpers, nullptr, reinterpret_cast<dCallWaitID>(&pool->run_done),
              run_end, nullptr, 0, nullptr);
    for (int h = 0; h < helpers; h++) call_post(impl, nullptr, nullptr, 0, end, nullptr, run_jobs, &share, 0, nullptr);
    run_jobs(&share, 0, nullptr);
    call_wait(impl, nullptr, reinterpret_cast<dCallWaitID>(&pool->run_done), nullptr, nullptr);
}
