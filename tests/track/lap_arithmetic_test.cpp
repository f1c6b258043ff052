// The lap arithmetic over the lap sequence: which entry and checkpoint a rider
// passes next, how many laps a count of entries makes and which entry ends a
// lap, on a track with a first lap and a later lap, without a later lap,
// without timing, and with a sequence shorter than its two lengths.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "resources/util.h"
#include "track/gates.h"

namespace {

void set_track(int first, int lap, const std::vector<int>& sequence)
{
    grow_array_free(&track_lap_sequence);
    grow_array_init(&track_lap_sequence, sizeof(int), 8);
    for (int e : sequence) grow_array_append(&track_lap_sequence, &e);
    track_first_lap_length = first;
    track_lap_length = lap;
}

TEST(LapArithmetic, EntryCheckpointAndLapsOfAGateCount)
{
    // First lap: gates 0, 1 (uncounted), 2; every later lap: 1, 2.
    const std::vector<int> oval = {0, track_uncounted_gate + 1, 2, 1, 2};
    struct {
        int first, lap;
        std::vector<int> sequence;
        int n, entry, checkpoint, laps;
    } cases[] = {
        {3, 2, oval, -1, -1, -1, 0},  // negative: nothing
        {3, 2, oval, 0, 0, 0, 0},
        {3, 2, oval, 1, 1, 1, 0},     // the uncounted mark comes off
        {3, 2, oval, 2, 2, 2, 0},
        {3, 2, oval, 3, 3, 1, 1},     // the first lap is done
        {3, 2, oval, 4, 4, 2, 1},
        {3, 2, oval, 5, 3, 1, 2},     // the later lap repeats
        {3, 2, oval, 8, 4, 2, 3},
        {3, 0, oval, 2, 2, 2, 0},     // no later lap: the first lap only
        {3, 0, oval, 3, -1, -1, 0},
        {3, 2, {0, 1, 2, 1}, 4, -1, -1, 1},  // past the end of a shortened sequence
        {0, 0, {}, 0, -1, -1, 0},     // no timing
        {0, 0, {}, 5, -1, -1, 0},
    };
    for (const auto& c : cases) {
        set_track(c.first, c.lap, c.sequence);
        EXPECT_EQ(track_gate_entry(c.n), c.entry) << c.first << " " << c.lap << " n " << c.n;
        EXPECT_EQ(track_gate_checkpoint(c.n), c.checkpoint) << c.first << " " << c.lap << " n " << c.n;
        EXPECT_EQ(track_laps_of_gates(c.n), c.laps) << c.first << " " << c.lap << " n " << c.n;
    }
    grow_array_free(&track_lap_sequence);
}

TEST(LapArithmetic, EntryThatEndsALap)
{
    set_track(3, 2, {0, 1, 2, 1, 2});
    EXPECT_EQ(track_lap_end_entry(1), 2);
    EXPECT_EQ(track_lap_end_entry(2), 4);
    EXPECT_EQ(track_lap_end_entry(3), 6);
    // The "not yet known" final lap stays in range in 64 bits.
    EXPECT_EQ(track_lap_end_entry(1000000), 3 + 999999LL * 2 - 1);
    // Entries ending a lap are where the lap count steps up.
    for (int lap = 1; lap <= 4; lap++) {
        const int64_t e = track_lap_end_entry(lap);
        EXPECT_EQ(track_laps_of_gates((int)e + 1), lap);
        EXPECT_EQ(track_laps_of_gates((int)e), lap - 1);
    }
    grow_array_free(&track_lap_sequence);
}

}  // namespace
