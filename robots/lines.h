// The racing lines the robots follow and learn: the point record of a rider's
// point lists, and the line library of the loaded track with its plans, which
// the timing-gates reader sizes and empties. The lines files, the learning and
// the plan computation come with the robot riders.
#pragma once

#include <cstdint>

// One recorded point of a racing line (20 bytes).
struct line_point {
    float x, y, z;     // feet
    float speed;       // ft/s; negative while both wheels are off the ground
    float roll_angle;  // radians
};
static_assert(sizeof(line_point) == 20, "line_point is a 20-byte record");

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

// 1 when learned racing lines are saved into the lines files ("--learn").
extern int learn_lines;

// Shut-down and session start: saves the loaded skill's lines file (with
// "--learn") and empties every slot of the library. Nothing is loaded until
// the lines files land, so it does nothing yet.
void lines_remember();
