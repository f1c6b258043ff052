// The settings of the game (the file and the render settings come with the shell).
#include "shell/settings.h"

runtime_settings_t runtime_settings;
int opt_message_lines = 5;
