// Program-wide state of the game shell.
#include "shell/app.h"

vorl_window* app_window;
void* app_audio;
double total_time;
float watched_velocity[3];
