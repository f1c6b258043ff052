// The command line: the options that set the main loop's switches, override
// the derived render settings and name a track, a server or a demo to play.
#pragma once

// Value of parse_command_line when the program goes on starting.
constexpr int command_line_go_on = -1;

// Reads the arguments after the program name, in order, after the settings
// file and the first derivation of runtime_settings. Returns
// command_line_go_on, or the exit status when the program must end here (a bad
// option or value, "--open-home"). The option table completes it; until then
// every argument is ignored.
int parse_command_line(int argc, char** argv);
