// Points series. The series code completes this module; until then there are
// no series and nothing is pending.
#pragma once

// One event of a points series.
struct series_event {
    const char* title;       // interned
    int track_index;         // index into track_folder_names
    int minutes;             // race time limit (0 = laps only)
    int laps;                // laps (after the time limit when there is one)
    int event_points[160];   // by finishing place, 0 = winner
    int round_points[160];   // by round rank; a non-zero first entry closes a round
    int place[160];          // finishing place of each entrant (0 = first)
    int round_rank[160];     // rank of each entrant in the round this event closes
};

// One loaded series.
struct points_series {
    const char* title;       // interned
    char* standings_path;    // "@" + series file name + "_standings"
    int event_count;
    series_event* events;
    int events_done;         // events with a recorded result
    int skill;               // 0 Novice, 1 Amateur, 2 Expert
    int entrant_count;       // robot entrants
    int entrant_numbers[160];
};

// The loaded series; empty until the series code loads them.
struct series_list_t {
    points_series* items;
    int count;
};
extern series_list_t series_list;

// The series and event whose result is to be recorded; (-1, -1) = none.
struct series_pending_t {
    int series;
    int event;
};
extern series_pending_t series_pending;

// Start-up: reads every ".series" file and its standings. Result 1.
int load_points_series();
// Records the pending series event, if any (results final, next session,
// shut-down).
void update_series_standings();
