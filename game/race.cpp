// The race state's storage and initial values.
#include "game/race.h"

race_session_t race_session;
int crash_knockout_ticks[crash_knockout_entries];

// The session record is filled before any code runs (constant initialization),
// as its separate globals were: its default constructor must stay constexpr.
static_assert(race_session_t{}.final_lap == race_final_lap_unknown, "race_session_t must be constexpr-constructible");
