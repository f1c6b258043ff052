// The command line: the options that set the main loop's switches, override
// the derived render settings and name a track, a server or a demo to play.
#pragma once

// Value of options_parse_command_line when the program goes on starting.
constexpr int command_line_go_on = -1;

// The arguments after the program name, the next one to look at, and
// whether "--" has been seen.
struct argument_cursor {
    int remaining;
    char** next;
    int options_ended;
};

// 1 when the next argument is this option (it is consumed, and its value
// when it has one), else 0 with nothing consumed. A flag passes no place for
// a value; a value option takes the next argument or the text after "=",
// and finds *value null when it is the last argument. An argument "--" ends
// the options (it is consumed, and 0 returned).
int match_option(argument_cursor* cursor, const char* option, char** value = nullptr);

// Reads the arguments after the program name, in order, after the settings
// file and the first derivation of runtime_settings. Returns
// command_line_go_on, or the exit status when the program must end here (a bad
// option or value, with its message on standard error; "--open-home").
// A "--password" value is copied and its characters in argv overwritten.
int options_parse_command_line(int argc, char** argv);
