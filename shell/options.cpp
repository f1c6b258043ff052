// The command line. The option table is not here yet: every argument is
// ignored and the program goes on starting.
#include "shell/options.h"

int parse_command_line(int, char**) { return command_line_go_on; }
