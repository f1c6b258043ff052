// The racing client's judge of server clocks, fed on a simulated wall clock:
// a real server's clocks 32 times a second (the states packets), with the
// client stopped for a while, or with stray, random and walking clocks mixed
// in, and servers whose own clock moved. The estimate follows a clock as the
// client does: on the line only upward, to a new line whatever its tick, and
// runs on at 128 ticks a second between clocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "net/server_clock.h"

namespace {

// The client's estimate of the server's tick, moved as the client moves it.
struct follower {
    net_clock_watch watch{};
    int64_t estimate = 0;
    int followed = 0, ignored = 0;
    int64_t last_sent = 0;
    int64_t estimate_ms = 0;  // when the estimate was last set
    void take(uint32_t tick, int64_t now_ms)
    {
        last_sent = tick;
        uint32_t follow;
        const int v = net_clock_judge(&watch, tick, now_ms, &follow);
        if (v == net_clock_ignored) {
            ignored++;
            return;
        }
        followed++;
        if (v == net_clock_new_line || (int64_t)follow > estimate) {
            estimate = follow;
            estimate_ms = now_ms;
        }
    }
    // The estimate moved on by the client's own steps since it was set.
    int64_t running(int64_t now_ms) const { return estimate + (now_ms - estimate_ms) * 128 / 1000; }
};

// The real server's tick at a wall time (ms): tick 100000 at 0 and 128 a second.
uint32_t real_tick(int64_t ms) { return (uint32_t)(100000 + ms * 128 / 1000); }

// Runs a server for `seconds` from `from_ms` with a clock every 1/32 s; `clock`
// gives the tick sent at a time (or false for none), `extra` the further
// clocks a hostile sender mixes in at that time.
void run(follower* f, int64_t from_ms, double seconds, const std::function<bool(int64_t, uint32_t*)>& clock,
         const std::function<std::vector<uint32_t>(int64_t)>& extra = nullptr)
{
    for (int64_t ms = from_ms; ms < from_ms + (int64_t)(seconds * 1000); ms += 31) {
        uint32_t tick;
        if (extra)
            for (uint32_t t : extra(ms)) f->take(t, ms);
        if (clock(ms, &tick)) f->take(tick, ms);
    }
}

// A small generator of clocks no server would send.
struct xorshift {
    uint32_t state;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

bool real(int64_t ms, uint32_t* tick)
{
    *tick = real_tick(ms);
    return true;
}

TEST(ServerClock, ARealServerIsFollowedWhateverTheClientsOwnStalls)
{
    for (double stop : {0.0, 20.0, 70.0, 600.0}) {
        SCOPED_TRACE(stop);
        follower f;
        run(&f, 0, 10, real);
        EXPECT_EQ(f.ignored, 0);
        // The client was stopped: no clock handled, the wall clock ran on. The
        // very first clock after it is on the line.
        const int64_t back = 10000 + (int64_t)(stop * 1000);
        f.take(real_tick(back), back);
        EXPECT_EQ(f.ignored, 0);
        EXPECT_EQ(f.estimate, real_tick(back));
        run(&f, back, 5, real);
        EXPECT_EQ(f.ignored, 0);
    }
}

TEST(ServerClock, ALineSetByAClockReadLateMeetsTheServersClocksWithinASecond)
{
    // The first clock read a while after it came (a slow first frame): the
    // server's later clocks all lie ahead of the line it set.
    for (int64_t late_ms : {50, 100, 500}) {
        SCOPED_TRACE(late_ms);
        follower f;
        f.take(real_tick(0), late_ms);
        int64_t exact_at = -1;
        int64_t ms = late_ms;
        for (ms += 31; ms < late_ms + 4000; ms += 31) {
            f.take(real_tick(ms), ms);
            if (exact_at < 0 && f.estimate == real_tick(ms)) exact_at = ms;
        }
        ASSERT_GE(exact_at, 0);
        EXPECT_LE(exact_at - late_ms, net_clock_confirm_ms + 100);
        EXPECT_EQ(f.estimate, real_tick(ms - 31));
    }
}

TEST(ServerClock, ALineThatCameLateMeetsTheServerThroughClocksMixedIn)
{
    // The first clock was read 5 s after it came (a long track load with the
    // datagrams queued), and from then on a hostile sender's clocks come
    // among the server's, as many: every one of them off the line too.
    const struct {
        const char* name;
        std::function<uint32_t(int64_t, int)> extra;
    } cases[] = {
        {"120 past the server's", [](int64_t ms, int) { return real_tick(ms) + 120; }},
        {"random within 127", [](int64_t ms, int k) { return (uint32_t)((int64_t)real_tick(ms) + (k * 7919) % 255 - 127); }},
        {"100 past, now and then", [](int64_t ms, int k) { return k % 16 ? 0u : real_tick(ms) + 100; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        follower f;
        f.take(real_tick(0), 5000);
        int64_t met_at = -1, widest_after = 0;
        int k = 0;
        for (int64_t ms = 5031; ms < 15000; ms += 31, k++) {
            if (const uint32_t t = c.extra(ms, k)) f.take(t, ms);
            f.take(real_tick(ms), ms);
            const int64_t off = std::llabs(f.running(ms) - (int64_t)real_tick(ms));
            if (met_at < 0 && off <= 128) met_at = ms;
            if (met_at >= 0) widest_after = std::max(widest_after, off);
        }
        ASSERT_GE(met_at, 0) << "the client stayed " << real_tick(15000) - f.running(15000) << " ticks behind";
        EXPECT_LE(met_at - 5000, 2 * net_clock_confirm_ms);
        EXPECT_LE(widest_after, 128);
    }
}

TEST(ServerClock, LateDatagramsStayOnTheLineAndLeaveTheEstimate)
{
    follower f;
    run(&f, 0, 5, real);
    // Clocks up to 0.9 s late, each after a newer one.
    for (int64_t ms = 5000; ms < 8000; ms += 100) {
        f.take(real_tick(ms), ms);
        f.take(real_tick(ms - 900), ms);
    }
    EXPECT_EQ(f.ignored, 0);
    EXPECT_EQ(f.estimate, real_tick(7900));
}

TEST(ServerClock, StrayRandomAndWalkingClocksAmongARealServersMoveNothing)
{
    xorshift random{0x2545F491};
    auto next_random = [&random] { return random.next(); };
    struct hostile {
        const char* name;
        std::function<std::vector<uint32_t>(int64_t)> extra;
        int count;  // clocks it sends
    } cases[] = {
        // (The first clock of all starts the line: these come after it.)
        {"one clock 0x80000000 - 1000", [](int64_t ms) { return ms == 5022 ? std::vector<uint32_t>{0x7FFFFC18u} : std::vector<uint32_t>{}; }, 1},
        {"an hour ahead, once", [](int64_t ms) { return ms == 5022 ? std::vector<uint32_t>{real_tick(ms) + 460800} : std::vector<uint32_t>{}; }, 1},
        {"random clocks, ten a second", [&](int64_t ms) { return ms >= 1000 && ms % 93 == 0 ? std::vector<uint32_t>{next_random() & 0x7FFFFFFF} : std::vector<uint32_t>{}; }, -1},
        // 7,000 ticks ahead every 0.5 s for 5 s, from 5 s on.
        {"walking 7000 ahead", [](int64_t ms) { return ms >= 5000 && ms < 10000 && ms % 496 < 31 ? std::vector<uint32_t>{real_tick(ms) + 7000} : std::vector<uint32_t>{}; }, 10},
        // The same walk, ten clocks a burst.
        {"walking in bursts", [](int64_t ms) { return ms >= 5000 && ms < 10000 && ms % 496 < 31 ? std::vector<uint32_t>(10, real_tick(ms) + 7000) : std::vector<uint32_t>{}; }, 100},
        {"a minute behind", [](int64_t ms) { return ms >= 1000 && ms % 248 == 0 ? std::vector<uint32_t>{real_tick(ms) - 7680} : std::vector<uint32_t>{}; }, -1},
    };
    for (const hostile& h : cases) {
        SCOPED_TRACE(h.name);
        follower f;
        int64_t widest = 0;
        for (int64_t ms = 0; ms < 30000; ms += 31) {
            for (uint32_t t : h.extra(ms)) f.take(t, ms);
            f.take(real_tick(ms), ms);
            widest = std::max<int64_t>(widest, std::llabs(f.estimate - (int64_t)real_tick(ms)));
        }
        if (h.count > 0) {
            EXPECT_EQ(f.ignored, h.count);
        }
        EXPECT_GT(f.ignored, 0);
        // The estimate never left the real clock.
        EXPECT_EQ(widest, 0);
    }
}

TEST(ServerClock, ClocksALittleAheadOfTheLineCarryTheClientNoFurtherThanTheJitter)
{
    xorshift random{0x9E3779B9};
    auto next_random = [&random] { return random.next(); };
    struct creeping {
        const char* name;
        // The clocks mixed in at a time, given where the client's line is.
        std::function<std::vector<uint32_t>(int64_t, int64_t)> extra;
    } cases[] = {
        {"120 past the line, 32 a second", [](int64_t, int64_t line) { return std::vector<uint32_t>{(uint32_t)(line + 120)}; }},
        {"100 past the line every 0.5 s", [](int64_t ms, int64_t line) { return ms % 496 < 31 ? std::vector<uint32_t>{(uint32_t)(line + 100)} : std::vector<uint32_t>{}; }},
        {"random within 127 of the real clock, 32 a second", [&](int64_t ms, int64_t) { return std::vector<uint32_t>{(uint32_t)((int64_t)real_tick(ms) + (int64_t)(next_random() % 255) - 127)}; }},
    };
    for (const creeping& c : cases) {
        SCOPED_TRACE(c.name);
        follower f;
        run(&f, 0, 2, real);
        // 20 s of a real server's clocks with these among them; the client's
        // tick sampled every step.
        std::vector<int64_t> at;
        int64_t ahead = 0;
        for (int64_t ms = 2000; ms < 22000; ms += 31) {
            for (uint32_t t : c.extra(ms, net_clock_expected(&f.watch, ms))) f.take(t, ms);
            f.take(real_tick(ms), ms);
            at.push_back(f.running(ms));
            ahead = std::max<int64_t>(ahead, std::llabs(f.running(ms) - (int64_t)real_tick(ms)));
        }
        // Never a second from the real clock; no further ahead than the jitter.
        EXPECT_LE(ahead, net_clock_jitter + 1);
        // 128 ticks a second within 2 % over every 2 s after the first 2 s
        // (64 steps of 31 ms is 1.984 s).
        double slowest = 1e9, fastest = 0;
        for (size_t i = 64; i + 64 < at.size(); i++) {
            const double rate = (double)(at[i + 64] - at[i]) / 1.984;
            slowest = std::min(slowest, rate);
            fastest = std::max(fastest, rate);
        }
        EXPECT_GE(slowest, 128 * 0.98);
        EXPECT_LE(fastest, 128 * 1.02);
        printf("%s: at most %lld ticks from the real clock; %.1f to %.1f ticks a second\n", c.name, (long long)ahead,
               slowest, fastest);
    }
}

TEST(ServerClock, AClockTheServerKeepsSendingIsFollowedAfterASecond)
{
    struct moved {
        const char* name;
        int64_t offset;  // ticks the server's clock moved by
    } cases[] = {
        {"the client's machine slept 70 s", 70 * 128},
        {"the server stalled 70 s", -70 * 128},
        {"an hour ahead", 3600 * 128},
        {"just off the line", 2 * 128},
        {"half a second ahead", 64},
    };
    for (const moved& m : cases) {
        SCOPED_TRACE(m.name);
        follower f;
        run(&f, 0, 5, real);
        // From 5 s on the server's clock runs `offset` from where it was.
        int64_t followed_at = -1;
        run(&f, 5000, 5, [&](int64_t ms, uint32_t* tick) {
            *tick = (uint32_t)((int64_t)real_tick(ms) + m.offset);
            if (followed_at < 0 && f.estimate == (int64_t)real_tick(ms - 31) + m.offset) followed_at = ms;
            return true;
        });
        ASSERT_GE(followed_at, 0);
        // Confirmed by a second's clocks, and no sooner.
        EXPECT_GE(followed_at - 5000, net_clock_confirm_ms);
        EXPECT_LE(followed_at - 5000, net_clock_confirm_ms + 100);
        EXPECT_EQ(f.estimate, f.last_sent);
    }
}

TEST(ServerClock, OnlyClocksSentAloneForASecondMoveTheLine)
{
    // A burst of clocks that agree, all within a moment: not a second's worth.
    follower f;
    run(&f, 0, 2, real);
    const int64_t before = f.estimate;
    for (int i = 0; i < 100; i++) f.take(real_tick(2000) + 7000, 2000 + i / 10);
    EXPECT_EQ(f.estimate, before);
    // One real clock between them starts the count again.
    f.take(real_tick(2500), 2500);
    f.take(real_tick(3100) + 7000, 3100);
    EXPECT_EQ(f.estimate, real_tick(2500));
    // A walking clock that the server keeps sending, the real one gone: followed
    // once eight in a row agree over a second, then the real clock again after
    // a second of its own.
    run(&f, 3200, 5, [](int64_t ms, uint32_t* tick) {
        *tick = real_tick(ms) + 7000;
        return ms % 124 < 31;  // eight a second
    });
    EXPECT_EQ(f.estimate, f.last_sent);
    EXPECT_GT(f.estimate, (int64_t)real_tick(8200) + 6000);
    int64_t back_at = -1;
    run(&f, 8200, 3, [&](int64_t ms, uint32_t* tick) {
        *tick = real_tick(ms);
        if (back_at < 0 && f.estimate <= (int64_t)real_tick(ms)) back_at = ms;
        return true;
    });
    ASSERT_GE(back_at, 0);
    EXPECT_LE(back_at - 8200, net_clock_confirm_ms + 100);
    EXPECT_EQ(f.estimate, f.last_sent);
}

TEST(ServerClock, TheFirstClockStartsTheLineAndAResetForgetsIt)
{
    follower f;
    EXPECT_EQ(net_clock_expected(&f.watch, 0), 0);
    f.take(0x7FF00000u, 500);
    EXPECT_EQ(f.estimate, 0x7FF00000);
    EXPECT_EQ(net_clock_expected(&f.watch, 1500), 0x7FF00000 + 128);
    // The monotonic clock never runs back; were it to, the line would stay.
    EXPECT_EQ(net_clock_expected(&f.watch, 0), 0x7FF00000);
    net_clock_watch_reset(&f.watch);
    f.take(5, 2000);
    EXPECT_EQ(f.estimate, 5);
    EXPECT_EQ(f.ignored, 0);
}

}  // namespace
