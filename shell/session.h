// Riding sessions: the lineup the menus build, the robot profiles, and the
// session start that rebuilds the rider slots from a lineup and lines the
// bikes up on the start grid.
#pragma once

#include <cstdint>

#include "game/lineup.h"
#include "shell/race.h"

// Per grid place its lineup code (game/lineup.h).
extern int32_t race_lineup[rider_slot_count];

// One robot rider: its race number, personality, bike and skins (empty text =
// the bike's own).
struct robot_profile {
    char number[4];
    const char* personality;
    const char* bike;
    char rider_texture[40];
    char head_texture[40];
    char bike_texture[48];
    char wheel_texture[40];
};
constexpr int robot_profile_count = 80;
// Numbers "20" to "99", in that order.
extern const robot_profile* const robot_profiles;

// The session's order of the profiles and the position of the next robot's.
extern int session_profile_order[robot_profile_count];
extern int session_next_profile;
// Fills the profile order from a seed: every entry moves (a derangement of
// 0-79), and the next position is 0.
void session_profile_order_shuffle(uint32_t seed);
// The profile index for a robot's lineup code (lineup_robot,
// lineup_robot_two_stroke, lineup_robot_four_stroke or lineup_robot_number +
// n): all but lineup_robot first bring a matching profile to the next position (when one lies after
// it); the next position then advances, wrapping after the last.
int session_profile_take(int entry);

// Turns the caller's lineup (null for a time trial) into the session's: a time
// trial has only the human in slot 0; without a demo an all-empty lineup puts a
// robot in slot 0; at most one human, in the first slot asking for one. Sets
// race_session.watched_slot.
void session_lineup_prepare(const int32_t* lineup, int demo_playing, int32_t out[rider_slot_count]);
// Grid place g: x, z (feet) and heading behind the track's start posts, rows
// 10 ft apart; without posts 5 ft apart along x from the terrain centre.
void session_grid_place(int g, float out[3]);
// Stands the rider at (x, z) with a heading, raised in 0.25 ft steps from the
// terrain sample below until it touches no ground.
void session_stand_clear(rider* r, float x, float z, float heading);
// Online, the grid place of a slot: the own rider's start gate (place 0 for
// a spectator), and for the n-th remote rider (from 0) the places after the
// first row of posts, stepping over the own gate.
int session_online_grid_index(int own, int remote_count);
// The half-way and final lap for a race of `laps` laps, or both still open
// when there is a time limit.
void session_race_length_set(int time_limit_ticks, int laps);

// (Re)starts a session from a lineup (or null for a time trial): from_demo
// plays demo_file_arg, record opens a recording, time_limit_ticks 0 means laps
// only, skill 0-2 picks the robots' lines.
void start_session(const int32_t* lineup, int from_demo, int record, int time_limit_ticks, int laps,
                   int skill);
// 1 while the session is a time trial.
extern int time_trial_mode;
// Laps of the time trial in ticks: the best and the last; 0 = none yet.
extern int time_trial_best_lap;
extern int time_trial_last_lap;
// Set to reload the track at the next session start ("forcereload").
extern int force_track_reload;
// Where the own rider stood on the grid, and the ticks it is still held for a
// false start.
extern float false_start_point[3];
extern int false_start_hold;
// Frees a slot's engine sample and rider (the slot is then empty).
void session_free_slot(int s);
// Closes the demo being played and the recording, and forgets the demo.
void session_close_demos();
// Puts the time-trial player back on the run-up to the start line: the ghosts
// go, the player stands at the gate two before the end of the first lap.
void reset_practice();
