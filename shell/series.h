// Points series: championships of races against a fixed field of robot
// entrants, read from ".series" files with a standings file beside each. The
// entrants are numbered 0 ... N: the N robots in the file's order, then the
// player as entrant N.
#pragma once

#include <cstdint>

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

// The loaded series (count 0 and items null when none was kept).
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

// The series shown on the series page (0 after loading).
extern int series_selected;

// Most robot entrants of a series: its later events place the field on the
// 40 places of the grid table, the player included.
constexpr int series_max_entrants = 39;
// Most minutes of an event: the time limit's tick count must fit an int.
constexpr int series_max_minutes = 279620;

// Start-up: reads every ".series" file and its standings. Result 1.
int load_points_series();
// Reads the series file at data name `name` (without the "@") and its
// standings into *out: 1 when kept, 0 when it cannot be opened or is
// malformed (then *out holds nothing to free).
int series_read_file(const char* name, points_series* out);
// Reads the standings file: events_done and the places of the done events.
void series_read_standings(points_series* s);
// Ranks the entrants in every round the done events close.
void series_rank_rounds(points_series* s);
// Records the pending series event, if any (results final, next session,
// shut-down), and rewrites its standings file.
void update_series_standings();
// Rewrites the standings file through a replacing write; 1 when written, 0
// with the old file left as it was.
int series_write_standings(const points_series* s);
// The grid of the next event of s: the first event in entrant order, later
// ones from the previous event's places, its last on the first grid place.
void series_event_lineup(const points_series* s, int32_t lineup[160]);
// Starts the next event of series_selected: 1, or 0 when none is left.
int start_series_event();

// One entrant on the standings board.
struct series_total {
    int entrant;
    int total;  // round points so far
    int rank;   // round rank in the latest counted round: the tie-break
};
// heap_sort comparator over series_total: the higher total first, then the
// lower tie-break rank.
int compare_series_totals(const void* a, const void* b);
