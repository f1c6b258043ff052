// The line library's storage; the lines files, learning and plans fill it.
#include "robots/lines.h"

line_section* line_library;
int* line_plans;
int line_id_counter;

void line_slot_empty(line_slot* slot)
{
    slot->points = nullptr;
    slot->count = 0;
    slot->time = line_time_unknown;
    slot->time2 = line_time_unknown;
    slot->runs = 0;
    slot->best_time = line_time_unknown;
    slot->best_time2 = line_time_unknown;
    slot->time_sum = 0;
    slot->time2_sum = 0;
    slot->failures = 0;
    slot->id = 0;
}

int learn_lines;

void lines_remember() {}
