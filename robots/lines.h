// The racing lines the robots follow and learn (their points are the
// line_point records of sim/line_point.h): the line library of the loaded
// track (sized by its timing) with the rule that turns a rider's gates into a
// section, the lines files kept per robot skill, the choice of the line that
// makes room for a new one, and the plans: which lines link into which, and
// the cheapest chains of linked lines.
#pragma once

struct rider;

#include <cstdint>

#include "sim/line_point.h"

struct vfs_file;
struct track_checkpoint;

// Ticks standing for a time not yet known.
constexpr int32_t line_time_unknown = 1000000;

// One racing line of a section (times in ticks).
struct line_slot {
    line_point* points;  // owned by the slot; null when empty
    int32_t count;       // points; 0 = empty slot
    int32_t time;        // ticks of the recording over its section
    int32_t time2;       // ticks over this section and the next
    int32_t runs;        // clean robot runs to the end
    int32_t best_time;
    int32_t best_time2;
    int32_t time_sum;
    int32_t time2_sum;
    int32_t failures;
    int32_t last_pick;   // tick a robot last chose it (not touched by emptying)
    int32_t id;          // from line_id_counter
};

constexpr int line_slots_per_section = 45;
// The lines of one section: between two counted gates.
struct line_section {
    line_slot slots[line_slots_per_section];
};

// Empties a slot (no points, unknown times, no runs); keeps its last pick.
void line_slot_empty(line_slot* slot);

// The sections of the loaded track (first-lap sections, then later-lap ones);
// null while the track has no timing.
extern line_section* line_library;
// Three plans (modes 0, 1, 2) of one int per section each, in that order; null
// with the library.
extern int* line_plans;
// Source of line ids, reset with the library.
extern int line_id_counter;

// Sizes the library by the counted gates of the timing just read (the
// first-lap and later-lap sections), every slot empty and every plan 0, and
// restarts the line ids; nothing while the track has no timing. The level load
// calls it after the timing-gates reader; no library may be held.
void lines_library_create();
// Frees the library with the lines it still holds, and the plans; called while
// the timing it was sized by is still there, before that is freed.
void lines_library_free();

// The program's services the line library uses; a null entry is an absent
// service (the call is skipped).
struct lines_services {
    void (*loading_screen)(const char* text);  // draws one frame of the loading screen
    // After the gate progress books a gate: rebuilds the race order and the
    // results.
    void (*update_race_results)();
};
extern lines_services lines_hooks;

// 1 when learned racing lines are saved into the lines files ("--learn").
extern int learn_lines;
// The skill whose lines file was loaded last; -1 (at start-up) when no file
// belongs to the library and nothing is saved.
extern int lines_current_skill;
constexpr int lines_skill_count = 3;
// The lines file of each skill in the track folder: "lines_novice",
// "lines_amateur", "lines_expert".
extern const char* const lines_file_names[lines_skill_count];

// No chain of linked lines (a cost), and no predecessor line (a back-pointer).
constexpr int lines_no_chain = 100000000;
constexpr uint8_t lines_no_line = line_slots_per_section;

// Counted gates (lap-sequence entries below 100000) among the first n gates
// of a rider's log, counting from gate 0 of the race.
int counted_gates(int n);
// The checkpoint a rider passes as gate position g, null when there is none.
const track_checkpoint* lines_gate_checkpoint(int g);
// The library section of a counted index c (>= 0): c on the first lap, then
// the later-lap sections repeat. Always inside the library.
int lines_section(int c);
// Expected ticks of a line over its section and the next: its average time2
// plus the price of its failures, or 5/4 of its recorded time2.
int lines_expected_time(const line_slot* slot);
// The slot (0-44) of a section to give up for a new line, -1 when none may go.
int lines_pick_eviction(int section);
// Whether R and S lie on different sides of the line through P and Q (x/z).
bool lines_segments_cross(const line_point& p, const line_point& q, const line_point& r, const line_point& s);
// Whether the segments PQ and RS cross each other (x/z): each one's ends lie
// on different sides of the other's line.
bool lines_segments_intersect(const line_point& p, const line_point& q, const line_point& r, const line_point& s);
// Most bytes of a lines file the reader takes (the rest is ignored, with a
// console line): ten times the largest shipped file (7,455 points in 407 kB,
// about 55 bytes a point), room for 45 lines of 100 points in 16 sections.
constexpr int lines_file_bound = 4 << 20;
// Reads one stored line of a lines file opened with vfs_open_bounded into the
// slot (or past it when slot is null); a header that fails leaves the slot as
// it was, and points that do not parse leave it without them, the file read on
// at the next text line that starts a point, a line header or a section count.
// 0 when nothing further can be read.
int lines_read_line(vfs_file* file, line_slot* slot);
// Writes the library as the lines file of that name in the track folder, only
// with learn_lines and a library; a failed write keeps the old file.
void lines_save_file(const char* name);

// Shut-down and session start: saves the loaded skill's lines file (with
// "--learn") and empties every slot of the library.
void lines_remember();
// Session start, after the track: reads the skill's (0-2) lines file into the
// emptied library, prunes the first-lap sections and builds the plans.
void lines_load(int skill);
// Session start, after the riders: no line counts as recently chosen.
void lines_reset_picks();
// One tick of a rider's gate progress, after its physics step: records a
// human's path every 0.25 s, settles a spoiled run, logs the tick at which the
// front wheel enters a gate's forward half-disc, and at a counted gate learns
// a human's run of the section before as a line or books a robot's run into
// the statistics of the line it followed; latches the finish.
void lines_progress_tick(rider* r);
// lines_progress_tick of a rider shown from a demo's records: its wheel is
// where the record put it.
void lines_played_progress_tick(rider* r);
// The gate crossing of lines_progress_tick alone, for a state read back from
// a demo rather than ridden (a seek replaying the records it jumps over): the
// same gates are logged at sim_tick and the finish latched, but no path point
// is recorded and no run is booked or learned; a counted gate empties both
// line buffers, as a skipped one does.
void lines_gate_tick(rider* r);
// Whether the rider's front wheel could be inside one of the gates its next
// gate test looks at, given that the wheel lies within `reach` of (x, z).
int lines_gate_within(const rider* r, float x, float z, float reach);

// Centre of the circle through a, b and c in the x/z plane, at a's height;
// nearly collinear points give a centre 10^6 times |ab| out to the side.
void lines_circle_centre(float out[3], const line_point& a, const line_point& b, const line_point& c);
// Cheapest chains over the sections of counted indices a .. a + n - 1 in a
// plan mode (0-3): cost[s][j] for line s of the first section to line j of the
// section after the run (lines_no_chain when none), and for every section of
// the run after the first a layer back[layer][s][j] of the line before j
// (lines_no_line when none); back holds n - 1 layers.
void lines_link_costs(uint8_t (*back)[line_slots_per_section][line_slots_per_section],
                      int cost[line_slots_per_section][line_slots_per_section], int a, int n, int mode);
// Fills one plan (an id per section, 0 for none) of mode 0-2: the cheapest
// closed later lap and the cheapest first lap into it.
void lines_plan_mode(int* plan, int mode);
// Builds the plans of modes 0, 1 and 2 into line_plans.
void lines_plan_all();
