// The points series file and its standings, read as the start-up reads them.
// The input is the series file, then, after a NUL byte, its standings file.
// What loads must keep its field within the grid, its places and round ranks
// within the field, and its standings must come back the same after a rewrite;
// the next event's grid holds every entrant exactly once.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz.h"
#include "shell/series.h"
#include "shell/settings.h"

static const char* tracks[2] = {"ridevazava", "fuzztrack"};

static void check(const points_series& s)
{
    const int n = s.entrant_count;
    if (n < 0 || n > series_max_entrants) fuzz::fail("a series of %d robots loaded", n);
    if (s.events_done < 0 || s.events_done > s.event_count)
        fuzz::fail("%d of %d events done", s.events_done, s.event_count);
    for (int e = 0; e < s.events_done; e++) {
        const series_event& ev = s.events[e];
        if (ev.minutes < 0 || ev.minutes > series_max_minutes || ev.laps < 0)
            fuzz::fail("event %d: %d minutes, %d laps", e, ev.minutes, ev.laps);
        int seen[160] = {};
        for (int k = 0; k <= n; k++) {
            if (ev.place[k] < 0 || ev.place[k] > n) fuzz::fail("event %d: place %d outside the field", e, ev.place[k]);
            if (ev.round_points[0] == 0) continue;
            if (ev.round_rank[k] < 0 || ev.round_rank[k] > n || seen[ev.round_rank[k]]++)
                fuzz::fail("event %d: round rank %d given twice or outside the field", e, ev.round_rank[k]);
        }
    }
    int32_t lineup[160];
    series_event_lineup(&s, lineup);
    int player = 0, robots = 0;
    for (int g = 0; g < 160; g++) {
        player += lineup[g] == 1;
        robots += lineup[g] >= 1000;
    }
    if (player != 1 || robots != n) fuzz::fail("the grid holds %d players and %d of %d robots", player, robots, n);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setup();
    track_folder_names = tracks;
    opt_track.names = tracks;
    opt_track.count = 2;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* split = static_cast<const uint8_t*>(memchr(data, 0, size));
    const size_t series_size = split ? (size_t)(split - data) : size;
    fuzz::write("fuzz.series", data, series_size);
    const std::string standings = fuzz::home() + "fuzz.series_standings";
    if (split)
        fuzz::write("fuzz.series_standings", split + 1, size - series_size - 1);
    else
        std::remove(standings.c_str());

    points_series s;
    if (!series_read_file("fuzz.series", &s)) return 0;
    check(s);
    // A rewrite reads back as it was.
    const int done = s.events_done;
    if (series_write_standings(&s)) {
        const std::string first = fuzz::read(standings);
        series_read_standings(&s);
        if (s.events_done != done) fuzz::fail("%d events done, %d after a rewrite", done, s.events_done);
        series_write_standings(&s);
        if (fuzz::read(standings) != first) fuzz::fail("rewriting the standings changes them");
    }
    free(s.events);
    free(s.standings_path);
    return 0;
}
