// The race state's storage and initial values.
#include "game/race.h"

rider* rider_slots[rider_slot_count];
int32_t slot_kind[rider_slot_count];
int watched_slot;
race_order_entry race_order[rider_slot_count];
int race_order_count;
race_order_entry final_order[rider_slot_count];
int32_t race_final_lap = race_final_lap_unknown;
int32_t race_half_lap = race_final_lap_unknown;
int start_flagger_tick;
int crash_knockout_ticks[crash_knockout_entries];
int race_start_tick;
int results_final;
int race_time_limit;
int race_laps;
float start_post_raise[160];

float off_course_scale = 1.5f;
float off_course_bias = 10.0f;
