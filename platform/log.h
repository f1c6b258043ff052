// The lowest layer of the platform: the diagnostic log, the option switches read
// from VORL_OPTIONS, the clock and sleep, the message box and mutexes.
#pragma once

#include <cstdint>

// Writes one piece of diagnostic text (printf style, caller adds the newline).
// A null format closes the log file.
void vorl_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Closes the log file if one is open; later messages are dropped.
void vorl_log_close();
// A text that starts with this byte is a command to the log, not a line:
// vorl_log_flush writes each later line through to the file at once (as at
// start-up), vorl_log_no_flush lets lines wait in the file's buffer; any other
// command is dropped. Pass them as vorl_log("%s", vorl_log_flush).
constexpr char vorl_log_control = '\023';
constexpr char vorl_log_flush[] = "\023FLUSH";
constexpr char vorl_log_no_flush[] = "\023NOFLUSH";
static_assert(vorl_log_flush[0] == vorl_log_control && vorl_log_no_flush[0] == vorl_log_control,
              "the commands start with the control byte");
// Logs "Error: %s\n" and remembers the text (the pointer) as the last error.
void vorl_error(const char* text);
// The last error text given to vorl_error ("Unknown" before any).
const char* vorl_last_error();

// The switch [name:yes|on|no|off] from VORL_OPTIONS, else the default.
int vorl_option_bool(const char* name, int default_value);
// The switch [name:number] from VORL_OPTIONS, else the default.
int vorl_option_int(const char* name, int default_value);

// Current time of the millisecond clock as seconds and microseconds (a multiple
// of 1000). Returns 1.
int vorl_time(int* seconds, int* microseconds);
// Milliseconds of the same clock, for callers that want one number.
int64_t vorl_time_ms();
// Waits at least the given non-negative interval.
void vorl_sleep(int seconds, int microseconds);

// Shows a modal message box with an OK button; without a display it prints the
// title and the text to standard error and returns at once.
void vorl_message_box(const char* title, const char* format, ...) __attribute__((format(printf, 2, 3)));

struct vorl_mutex;
// An unnamed mutex, not owned.
vorl_mutex* vorl_mutex_create();
// Destroys a mutex made by vorl_mutex_create (null does nothing).
void vorl_mutex_destroy(vorl_mutex* mutex);
// Waits for the mutex without time-out; returns 1 when acquired.
int vorl_mutex_lock(vorl_mutex* mutex);
// Releases a mutex held by this thread.
void vorl_mutex_unlock(vorl_mutex* mutex);
