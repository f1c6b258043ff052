// Riding sessions: the lineup the menus build and the session start that
// rebuilds the rider slots from it. The session code completes this module;
// until then no session starts.
#pragma once

#include <cstdint>

#include "shell/race.h"

// Per grid place: 0 empty (or the demo's next rider), 1 the local human, 2 a
// robot, 3 a robot on a "125", 4 a robot on a "250", 5 a remote rider, 1000 + n
// the robot numbered n.
extern int32_t race_lineup[rider_slot_count];

// (Re)starts a session from a lineup (or null for a time trial): from_demo
// plays demo_file_arg, record opens a recording, time_limit_ticks 0 means laps
// only, skill 0-2 picks the robots' lines. Does nothing until sessions land.
void start_session(const int32_t* lineup, int from_demo, int record, int time_limit_ticks, int laps,
                   int skill);
// 1 while the session is a time trial (set by the session start, which
// completes it; 0 until then).
extern int time_trial_mode;
// Puts the time-trial player back on the run-up to the start line (the
// session code completes it; until then it does nothing).
void reset_practice();
