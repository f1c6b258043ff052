// Points series. The series code completes this module; until then there are
// no series and nothing is pending.
#pragma once

// Start-up: reads every ".series" file and its standings. Result 1.
int load_points_series();
// Records the pending series event, if any (results final, next session,
// shut-down).
void update_series_standings();
