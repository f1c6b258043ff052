// Program-wide statics.
#include "game/app.h"

vorl_window* app_window;
void* app_audio;
double total_time;
float watched_velocity[3];
