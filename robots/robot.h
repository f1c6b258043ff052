// Each rider slot's robot record: the path a robot follows with its target
// point, the lines it chose and its driving state, and the line a human
// rides, recorded per section for the line learning. The robots own it; the
// rider it belongs to is the one whose slot_tag names the slot.
#pragma once

#include <cassert>
#include <cstdint>

#include "game/race.h"
#include "resources/util.h"
#include "sim/rider.h"

struct robot_state {
    // line_point: a human's ridden path, recorded per section for the line
    // learning; a section of even counted index goes into line_points, an odd
    // one into line_points_previous (robot_line_buffer picks by parity).
    grow_array line_points;
    grow_array line_points_previous;
    int32_t line_flags;  // bit p: the run recorded in line buffer p was spoiled
    grow_array path;     // line_point: the path a robot follows
    int32_t next_line_section;  // counted index of the next section whose line a robot chooses
    int32_t path_index;         // the robot's target point on its path
    int32_t path_tick;          // sim_tick of the target point's last advance
    int32_t follow_state;       // 0 normal driving, above 0 recovery driving
    int32_t personality;        // index into autopilot_personalities, 0 = none
    float start_reaction;       // seconds: the robot's start routine timer
    float throttle_state;       // the robot's smoothed throttle
    int32_t autopilot_stamp;    // sim_tick of the robot's last grip limit on its target speed
    int32_t line_ids[4];        // ids of the lines a robot chose, by counted index mod 4; 0 none
    int32_t flight_gear;        // the gear before a flight's shift up, -1 none
    // A line beside the path over a jump whose landing a rider down or
    // stopped is in: the offset (x, z, ft) kept until the robot has passed
    // landing_end along landing_dir (x, z); no offset is 0, 0.
    float landing_aside[2];
    float landing_end[2];
    float landing_dir[2];
};

// One record per rider slot. Written by the robots' driving and line progress
// of the slot's rider; started over by robot_reset whenever that rider is made
// or reset. The storage of the point lists lasts the program and is reused by
// the slot's next rider.
extern robot_state robot_states[rider_slot_count];

// The robot record of a rider: that of its slot.
inline robot_state* robot_of(const rider* r)
{
    assert(r->slot_tag >= 0 && r->slot_tag < rider_slot_count);
    return &robot_states[r->slot_tag];
}

// Line buffer p (0 or 1) of a recording: line_points for even counted
// indices, line_points_previous for odd ones.
inline grow_array* robot_line_buffer(robot_state* s, int parity)
{
    return (parity & 1) ? &s->line_points_previous : &s->line_points;
}

// Starts the rider's robot record over: no path, no recording, no chosen
// lines, no personality (the rider's reset service).
void robot_reset(rider* r);
// Two riders touched: the lines both chose are dropped (the riders' contact
// service).
void robot_riders_touched(rider* a, rider* b);
