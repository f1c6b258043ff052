// The racing client's judge of server clocks: the line through the clocks
// followed, and the confirmation of clocks off it.
#include "net/server_clock.h"

#include <algorithm>

void net_clock_watch_reset(net_clock_watch* watch)
{
    *watch = net_clock_watch{};
}

// The server's ticks per second of the client's wall time: the simulation's.
constexpr int64_t ticks_per_second = (int64_t)(1.0 / sim_step);

// Where a clock that came at from_ms puts the server's tick at now_ms.
static int64_t projected(uint32_t tick, int64_t from_ms, int64_t now_ms)
{
    // Time never runs back on the monotonic clock; were it to, the line stays.
    const int64_t elapsed = now_ms > from_ms ? now_ms - from_ms : 0;
    return (int64_t)tick + elapsed * ticks_per_second / 1000;
}

int64_t net_clock_expected(const net_clock_watch* watch, int64_t now_ms)
{
    return watch->has_line ? projected(watch->line_tick, watch->line_ms, now_ms) + watch->lead : 0;
}

static void move_line(net_clock_watch* watch, uint32_t tick, int64_t now_ms)
{
    watch->has_line = true;
    watch->line_tick = tick;
    watch->line_ms = now_ms;
    watch->lead = 0;
    watch->pull_ms = now_ms;
    watch->least_ahead = INT64_MAX;
    for (net_clock_candidates& run : watch->runs) run = net_clock_candidates{};
}

int net_clock_judge(net_clock_watch* watch, uint32_t tick, int64_t now_ms, uint32_t* follow)
{
    *follow = tick;
    if (!watch->has_line) {
        move_line(watch, tick, now_ms);
        return net_clock_new_line;
    }
    // Measured from where the wall clock alone puts the line: the pull of the
    // clocks before never widens the room ahead.
    const int64_t off = (int64_t)tick - projected(watch->line_tick, watch->line_ms, now_ms);
    if (off >= -net_clock_margin && off <= net_clock_jitter) {
        // Late datagrams lie below the line. A second in which every clock on
        // it lay ahead says the line itself came late (its first clock was
        // read a while after it came): the line moves to the least of them.
        // A real server's clocks among others ahead keep it where it is.
        if (off < watch->least_ahead) watch->least_ahead = off;
        if (now_ms - watch->pull_ms >= net_clock_pull_ms) {
            if (watch->least_ahead > watch->lead) watch->lead = watch->least_ahead;
            watch->pull_ms = now_ms;
            watch->least_ahead = INT64_MAX;
        }
        for (net_clock_candidates& run : watch->runs) run = net_clock_candidates{};
        // The clock is followed within a tick of the line, the wall clock's
        // rounding either way: a clock further ahead never sets the client
        // ahead of the line, one behind it never sets it back.
        const int64_t line = net_clock_expected(watch, now_ms);
        *follow = (uint32_t)std::clamp<int64_t>(tick, line - 1, line + 1);
        return net_clock_on_line;
    }
    // The run it agrees with, or a new one in place of the shorter (of equals,
    // the staler): a lone stray clock never displaces a run that keeps coming.
    net_clock_candidates* fresh = &watch->runs[0];
    for (net_clock_candidates& run : watch->runs) {
        if (run.count > 0) {
            const int64_t drift = (int64_t)tick - projected(run.tick, run.ms, now_ms);
            if (drift >= -net_clock_spread && drift <= net_clock_spread) {
                run.count++;
                run.tick = tick;
                run.ms = now_ms;
                if (run.count >= net_clock_confirmations && now_ms - run.first_ms >= net_clock_confirm_ms) {
                    move_line(watch, tick, now_ms);
                    return net_clock_new_line;
                }
                return net_clock_ignored;
            }
        }
        if (run.count < fresh->count || (run.count == fresh->count && run.ms < fresh->ms)) fresh = &run;
    }
    *fresh = net_clock_candidates{1, tick, now_ms, now_ms};
    return net_clock_ignored;
}
