// Crashes: the test that separates the rider from the bike, the crash timer
// with its springs, and the recovery that puts the rider back on the seat.
#pragma once

struct rider;

// Tests for a crash and starts one (stage 3 of the physics step). Does
// nothing until the crash test comes with the crash module.
void rider_check_crash(rider* r);
// The crash-timer stage of the physics step for a crashed rider: springs,
// countdown, recovery and remount. Does nothing until the crash module
// completes it.
void rider_crash_stage(rider* r);
