// Crash detection and recovery; the crash module fills these.
#include "sim/crash.h"

void rider_check_crash(rider*) {}

void rider_crash_stage(rider*) {}
