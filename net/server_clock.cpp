// The racing client's judge of server clocks: the line through the clocks
// followed, and the confirmation of clocks off it.
#include "net/server_clock.h"

void net_clock_watch_reset(net_clock_watch* watch)
{
    *watch = net_clock_watch{};
}

// Where a clock that came at from_ms puts the server's tick at now_ms.
static int64_t projected(uint32_t tick, int64_t from_ms, int64_t now_ms)
{
    // Time never runs back on the monotonic clock; were it to, the line stays.
    const int64_t elapsed = now_ms > from_ms ? now_ms - from_ms : 0;
    return (int64_t)tick + elapsed * net_clock_ticks_per_second / 1000;
}

int64_t net_clock_expected(const net_clock_watch* watch, int64_t now_ms)
{
    return watch->has_line ? projected(watch->line_tick, watch->line_ms, now_ms) : 0;
}

static void move_line(net_clock_watch* watch, uint32_t tick, int64_t now_ms)
{
    watch->has_line = true;
    watch->line_tick = tick;
    watch->line_ms = now_ms;
    watch->candidates = 0;
}

int net_clock_judge(net_clock_watch* watch, uint32_t tick, int64_t now_ms)
{
    if (!watch->has_line) {
        move_line(watch, tick, now_ms);
        return net_clock_new_line;
    }
    const int64_t off = (int64_t)tick - net_clock_expected(watch, now_ms);
    if (off >= -net_clock_margin && off <= net_clock_margin) {
        // Late datagrams lie below the line; only a newer clock carries it on.
        if (tick > watch->line_tick) {
            watch->line_tick = tick;
            watch->line_ms = now_ms;
        }
        watch->candidates = 0;
        return net_clock_on_line;
    }
    if (watch->candidates > 0) {
        const int64_t drift = (int64_t)tick - projected(watch->candidate_tick, watch->candidate_ms, now_ms);
        if (drift >= -net_clock_spread && drift <= net_clock_spread) {
            watch->candidates++;
            watch->candidate_tick = tick;
            watch->candidate_ms = now_ms;
            if (watch->candidates >= net_clock_confirmations &&
                now_ms - watch->first_candidate_ms >= net_clock_confirm_ms) {
                move_line(watch, tick, now_ms);
                return net_clock_new_line;
            }
            return net_clock_ignored;
        }
    }
    watch->candidates = 1;
    watch->candidate_tick = tick;
    watch->candidate_ms = now_ms;
    watch->first_candidate_ms = now_ms;
    return net_clock_ignored;
}
