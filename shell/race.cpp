// The race state; the race tick, the session start and the ordering pass that
// keep it up to date come with the game shell's race code.
#include "shell/race.h"

#include "sim/rider.h"

rider* rider_slots[rider_slot_count];
int32_t slot_kind[rider_slot_count];
int watched_slot;
race_order_entry race_order[rider_slot_count];
int race_order_count;
int32_t race_final_lap = race_final_lap_unknown;
int crash_knockout_ticks[crash_knockout_entries];
int race_start_tick;
float off_course_scale = 1.5f;
float off_course_bias = 10.0f;

int rider_gates_passed(const rider* r) { return r->gate_log.count; }
