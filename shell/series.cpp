// Points series: reading the ".series" files and their standings, the round
// ranking, recording an event's finishing places and rewriting the standings,
// and the grid and start of the next event.
#include "shell/series.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/net.h"
#include "platform/log.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "shell/race.h"
#include "shell/series_menus.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "sim/rider.h"
#include "sim/world.h"

// Loads the championships, keeps their standings and turns them into race grids. A series is
// parsed whole before it joins series_list; its standings file then sets events_done, which splits
// the events: those below it have places, the one at it comes next. The previous event's places
// give the next grid, and when the session's result is in, the event named by series_pending gets
// its places, the rounds are ranked anew and the file is rewritten. Tracks must be listed before
// loading, since event folders are looked up among them.
series_list_t series_list;
series_pending_t series_pending = {-1, -1};
int series_selected;

// Points read per table of an event; the rest of the 160 entries are 0.
constexpr int series_table_read = 40;
// The width 1023 is repeated in the scan formats, so a change here needs one there; each buffer
// has one more char for the terminator.
constexpr int series_text_max = 1023;

// ---- reading ----------------------------------------------------------------

// A title or folder name: a text in double quotes, else one word. 1 or 0.
static int read_text(vfs_file* f, char out[series_text_max + 1])
{
    // The scan stops at the closing quote or after 1023 characters, and the next character tells
    // which: an over-long title fails instead of being cut. Without an opening quote only blanks
    // are used up, so the second scan starts at the word.
    if (vfs_scanf(f, " \"%1023[^\"]", out) == 1) return vfs_getc(f) == '"';
    return vfs_scanf(f, "%1023s", out) == 1;
}

static int read_ints(vfs_file* f, int* out, int count)
{
    for (int i = 0; i < count; i++)
        if (vfs_scanf(f, "%d", &out[i]) != 1) return 0;
    return 1;
}

// Exact, case-sensitive match against the track folders; -1 makes read_events fail, which rejects
// the whole series, not just the event.
static int track_index_of(const char* folder)
{
    for (int i = 0; i < opt_track.count; i++)
        if (track_folder_names && track_folder_names[i] && strcmp(track_folder_names[i], folder) == 0) return i;
    return -1;
}

static int skill_of(const char* word)
{
    if (strcmp(word, "Novice") == 0) return 0;
    if (strcmp(word, "Amateur") == 0) return 1;
    return 2;
}

// The events of a series file; 0 on the first token that does not fit.
static int read_events(vfs_file* f, int count, std::vector<series_event>* events)
{
    char title[series_text_max + 1], folder[series_text_max + 1];
    // Grown as the events are read, so a huge count costs only what the file holds.
    for (int e = 0; e < count; e++) {
        series_event ev = {};
        if (!read_text(f, title) || !read_text(f, folder)) return 0;
        ev.track_index = track_index_of(folder);
        if (ev.track_index < 0) return 0;
        if (vfs_scanf(f, "%d %d", &ev.minutes, &ev.laps) != 2) return 0;
        if (ev.minutes < 0 || ev.minutes > series_max_minutes || ev.laps < 0) return 0;
        if (!read_ints(f, ev.event_points, series_table_read) || !read_ints(f, ev.round_points, series_table_read))
            return 0;
        ev.title = intern_string(title);
        if (runtime_settings.debug_level) vorl_log("  event %s (%s)\n", folder, title);
        events->push_back(ev);
    }
    return 1;
}

int series_read_file(const char* name, points_series* out)
{
    *out = points_series{};
    const std::string path = std::string("@") + name;
    vfs_file* f = vfs_open(path.c_str(), "rb");
    if (!f) return 0;
    char title[series_text_max + 1], skill[series_text_max + 1];
    int n = 0, m = 0;
    std::vector<series_event> events;
    // The order of the tests matters: n is bounded before read_ints uses it as a count, so
    // entrant_numbers cannot be overrun.
    int ok = read_text(f, title) && vfs_scanf(f, "%d %1023s", &n, skill) == 2 && n >= 0 &&
             n <= series_max_entrants && read_ints(f, out->entrant_numbers, n);
    // Each entrant is found by its number: a repeated one could never be placed.
    // The grid asks for robot n as lineup_robot_number + n, which a negative
    // number would turn into another kind of rider (1000 - 999 is the human)
    // and a huge one would overflow.
    for (int i = 0; ok && i < n; i++) {
        if (out->entrant_numbers[i] < 0 || out->entrant_numbers[i] > INT_MAX - lineup_robot_number) ok = 0;
        for (int j = 0; j < i; j++)
            if (out->entrant_numbers[i] == out->entrant_numbers[j]) ok = 0;
    }
    if (ok) ok = vfs_scanf(f, "%d", &m) == 1 && m >= 0;
    if (ok && runtime_settings.debug_level) vorl_log("series %s (%s)\n", name, title);
    if (ok) ok = read_events(f, m, &events);
    vfs_close(f);
    // Nothing has been allocated for *out up to here, so clearing the struct is all the cleanup a
    // rejected file needs.
    if (!ok) {
        *out = points_series{};
        return 0;
    }
    out->title = intern_string(title);
    out->skill = skill_of(skill);
    out->entrant_count = n;
    out->event_count = m;
    out->events = static_cast<series_event*>(xmalloc(sizeof(series_event) * (m > 0 ? m : 1)));
    if (m > 0) memcpy(out->events, events.data(), sizeof(series_event) * m);
    const std::string standings = path + "_standings";
    out->standings_path = static_cast<char*>(xmalloc(standings.size() + 1));
    memcpy(out->standings_path, standings.c_str(), standings.size() + 1);
    series_read_standings(out);
    return 1;
}

void series_read_standings(points_series* s)
{
    s->events_done = 0;
    vfs_file* f = vfs_open(s->standings_path, "rb");
    if (f) {
        const int n = s->entrant_count;
        // Collected here first, so a group that breaks off leaves the event untouched. With two
        // robots, 2 1 3 3 9 gives one done event with places 1, 0, 2; the second group ends at 9,
        // which is above 3. Repeated places are accepted, since unplaced entrants share the last
        // one.
        int places[rider_slot_count];
        // A group of N + 1 places 1 ... N + 1 makes its event done; a short group
        // or a place outside the field ends the reading.
        while (s->events_done < s->event_count) {
            int i = 0;
            for (; i <= n; i++) {
                const int number = vfs_read_int(f);
                if (number < 1 || number > n + 1) break;
                places[i] = number - 1;
            }
            if (i <= n) break;
            memcpy(s->events[s->events_done].place, places, sizeof(int) * (n + 1));
            s->events_done++;
        }
        vfs_close(f);
    }
    series_rank_rounds(s);
}

int load_points_series()
{
    const char* const* names = vfs_file_list();
    std::vector<points_series> kept;
    for (int i = 0; names && names[i]; i++) {
        const size_t len = strlen(names[i]);
        // The length test keeps the pointer from going below the start of a short name; standings
        // files end in _standings and so are not taken for series.
        if (len < 7 || strcmp(names[i] + len - 7, ".series") != 0) continue;
        points_series s;
        if (series_read_file(names[i], &s)) kept.push_back(s);
    }
    series_list.count = (int)kept.size();
    series_list.items = nullptr;
    if (!kept.empty()) {
        series_list.items = static_cast<points_series*>(xmalloc(sizeof(points_series) * kept.size()));
        memcpy(series_list.items, kept.data(), sizeof(points_series) * kept.size());
    }
    series_selected = 0;
    series_pending = {-1, -1};
    // The rows hold titles from the list, so they are refilled once series_list has been replaced.
    series_menus_rows_fill(0);
    return 1;
}

// ---- scoring ----------------------------------------------------------------

void series_rank_rounds(points_series* s)
{
    // totals gathers event points from one closing event to the next. There the best remaining
    // entrant is picked for each rank in turn: higher total first, then the better place in that
    // event. With totals 30, 45, 45 and places 0, 2, 1, entrant 2 gets rank 0, entrant 1 rank 1
    // and entrant 0 rank 2.
    const int n = s->entrant_count;
    int totals[rider_slot_count] = {};
    for (int e = 0; e < s->events_done; e++) {
        series_event& ev = s->events[e];
        for (int i = 0; i <= n; i++) totals[i] += ev.event_points[ev.place[i]];
        if (ev.round_points[0] == 0) continue;
        bool ranked[rider_slot_count] = {};
        for (int j = 0; j <= n; j++) {
            int best = -1;
            for (int i = 0; i <= n; i++) {
                if (ranked[i]) continue;
                if (best < 0 || totals[i] > totals[best] ||
                    (totals[i] == totals[best] && ev.place[i] < ev.place[best]))
                    best = i;
            }
            ranked[best] = true;
            ev.round_rank[best] = j;
        }
        for (int i = 0; i <= n; i++) totals[i] = 0;
    }
}

int compare_series_totals(const void* pa, const void* pb)
{
    const series_total* a = static_cast<const series_total*>(pa);
    const series_total* b = static_cast<const series_total*>(pb);
    if (a->total != b->total) return b->total > a->total ? 1 : -1;
    return a->rank - b->rank;
}

// ---- recording an event -----------------------------------------------------

int series_write_standings(const points_series* s)
{
    vfs_replacement r;
    if (!vfs_replace_begin(&r, s->standings_path)) return 0;
    int ok = 1;
    for (int e = 0; ok && e < s->events_done; e++) {
        // Places are written from 1, one line per event, as series_read_standings expects them. A
        // failed print ends both loops, and ok tells vfs_replace_end to keep the old file.
        for (int i = 0; ok && i <= s->entrant_count; i++) ok = vfs_printf(r.file, "%d ", s->events[e].place[i] + 1) > 0;
        if (ok) ok = vfs_printf(r.file, "\n") > 0;
    }
    return vfs_replace_end(&r, ok);
}

void update_series_standings()
{
    const int si = series_pending.series, e = series_pending.event;
    if (si < 0) return;
    // A result is taken only while the pending event is still the next undone one: if events_done
    // has gone back to 0, a pending event 3 is dropped.
    if (si >= series_list.count || series_list.items[si].events_done != e || e >= series_list.items[si].event_count) {
        series_pending = {-1, -1};
        return;
    }
    points_series& s = series_list.items[si];
    const int n = s.entrant_count;
    const race_order_entry* order = race_session.results_final ? race_session.final_order : race_session.order;
    series_event& ev = s.events[e];
    // Everyone starts on the shared last place n, and whoever the loop below does not place keeps
    // it.
    for (int i = 0; i < rider_slot_count; i++) ev.place[i] = n;
    bool placed[rider_slot_count] = {};
    // Rises only for placed entrants, so other riders leave no gaps: in the order robot, stranger,
    // player, the robot gets place 0 and the player 1.
    int next = 0;
    for (int o = 0; o < race_session.order_count; o++) {
        const int slot = order[o].slot;
        if (slot < 0 || slot >= rider_slot_count || !race_session.rider_slots[slot]) continue;
        rider* r = race_session.rider_slots[slot];
        if (race_session.slot_kind[slot] == slot_kind_local) {
            const bool counts =
                race_session.results_final || (rider_check_finished(r) && race_cut_track_penalty(r) == 0);
            if (counts && !placed[n]) {
                placed[n] = true;
                ev.place[n] = next++;
            }
        } else if (race_session.slot_kind[slot] == slot_kind_robot) {
            // Only robots carry the entrants' numbers: a player numbered like an
            // entrant must not take that entrant's place.
            const char* number = rider_get_number(r);
            for (int k = 0; k < n; k++) {
                char text[16];
                snprintf(text, sizeof text, "%d", s.entrant_numbers[k]);
                if (strcmp(text, number) != 0) continue;
                if (!placed[k]) {
                    placed[k] = true;
                    ev.place[k] = next++;
                }
                break;
            }
        }
    }
    s.events_done++;
    series_rank_rounds(&s);
    // Cleared before the write: if that fails, the result still stands in memory and the event is
    // not recorded twice.
    series_pending = {-1, -1};
    if (!series_write_standings(&s)) vorl_log("Can't write %s\n", s.standings_path);
}

// ---- the next event ---------------------------------------------------------

void series_event_lineup(const points_series* s, int32_t lineup[160])
{
    static const int small_grid[15] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34};
    static const int large_grid[40] = {10, 9, 11, 8, 12, 7, 13, 6, 14, 5, 15, 4, 16, 3, 17, 2, 18, 1, 19, 0,
                                       20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
    const int n = s->entrant_count;
    for (int i = 0; i < rider_slot_count; i++) lineup[i] = lineup_empty;
    if (s->events_done == 0) {
        for (int k = 0; k < n; k++) lineup[k] = lineup_robot_number + s->entrant_numbers[k];
        lineup[n] = lineup_human;
        return;
    }
    // small_grid seats 14 robots and the player, large_grid 39 and the player; series_max_entrants
    // keeps j inside the table.
    const int* table = n <= 14 ? small_grid : large_grid;
    const int* place = s->events[s->events_done - 1].place;
    int j = 0;
    // Goes from the last place to the winner, robots before the player where a place is shared.
    // With two robots on places 0 and 2 and the player on 1, the second robot gets grid place 6,
    // the player 8 and the first robot 10. Clamping to n gives each entrant exactly one matching
    // i.
    for (int i = n; i >= 0; i--) {
        for (int k = 0; k < n; k++)
            if ((place[k] < n ? place[k] : n) == i) lineup[table[j++]] = lineup_robot_number + s->entrant_numbers[k];
        if ((place[n] < n ? place[n] : n) == i) lineup[table[j++]] = lineup_human;
    }
}

int start_series_event()
{
    if (series_selected < 0 || series_selected >= series_list.count) return 0;
    const points_series& s = series_list.items[series_selected];
    if (s.events_done >= s.event_count) return 0;
    int32_t lineup[rider_slot_count];
    series_event_lineup(&s, lineup);
    const series_event& ev = s.events[s.events_done];
    opt_track.index = ev.track_index;
    net_leave();
    // Minutes become seconds, then ticks of sim_dt, in floating point until the cast; 0 minutes
    // give 0 ticks, a race by laps only.
    start_session(lineup, 0, opt_record.index, (int)(ev.minutes * 60.0 / sim_dt), ev.laps, s.skill);
    return 1;
}
