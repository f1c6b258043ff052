// The rider slots' robot records.
#include "robots/robot.h"

#include <cstring>

#include "sim/line_point.h"
#include "sim/rider.h"

robot_state robot_states[rider_slot_count];

// Sets a point list up on its first use, else empties it and keeps its storage.
static void restart_points(grow_array* list)
{
    if (list->element_size == 0)
        grow_array_init(list, sizeof(line_point), 16);
    list->count = 0;
}

void robot_reset(rider* r)
{
    robot_state* s = robot_of(r);
    restart_points(&s->line_points);
    restart_points(&s->line_points_previous);
    restart_points(&s->path);
    s->next_line_section = s->path_index = s->path_tick = s->follow_state = 0;
    s->personality = 0;
    s->start_reaction = s->throttle_state = 0;
    s->line_flags = 0;
    memset(s->line_ids, 0, sizeof s->line_ids);
    s->autopilot_stamp = -1000000;
    s->flight_gear = -1;
    s->landing_aside[0] = s->landing_aside[1] = 0;
}

void robot_riders_touched(rider* a, rider* b)
{
    robot_state* sa = robot_of(a);
    robot_state* sb = robot_of(b);
    for (int i = 0; i < 4; i++) sa->line_ids[i] = sb->line_ids[i] = 0;
}
