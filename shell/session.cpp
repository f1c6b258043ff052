// The lineup; sessions are not started until the session code lands.
#include "shell/session.h"

int32_t race_lineup[rider_slot_count];

void start_session(const int32_t*, int, int, int, int, int) {}

int time_trial_mode;
void reset_practice() {}
