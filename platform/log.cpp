// The platform's log file, option switches, clock, sleep, message box and mutexes.
#include "platform/log.h"

#include <SDL.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

// ---- log ------------------------------------------------------------------

static FILE* log_file;
// Not cleared by vorl_log_close, so the next message after a close finds no file and is dropped
// instead of opening the log again.
static bool log_started;
static bool log_flush = true;
static const char* last_error = "Unknown";
// Lines from the audio thread and the main thread are each formatted whole and
// written under this lock, so they never interleave.
static std::mutex log_lock;

// A first message that begins with this names the log file when the environment does not. The
// sizeof - 1 at each use leaves the terminating zero out of the comparison.
static const char naming_prefix[] = "VORL_LOGFILE=";

// Expects log_lock to be held by the caller, since it writes the stamp and the text in two calls.
static void log_write_line(const char* text)
{
    if (!log_file) return;
    int seconds, micro;
    vorl_time(&seconds, &micro);
    char line[64];
    int hundredths = micro / 10000;
    // The stamp comes from the monotonic clock, not the time of day: 3725 s and 430000 us print as
    // [1:02:05.43].
    snprintf(line, sizeof line, "[%d:%02d:%02d.%02d] ", seconds / 3600, seconds / 60 % 60, seconds % 60,
             hundredths);
    fputs(line, log_file);
    fputs(text, log_file);
    if (log_flush) {
        fflush(log_file);
        // fflush only hands the line to the system; fsync waits until it is on the disk, at the
        // price of a disk wait for each line.
        fsync(fileno(log_file));
    }
}

// Runs once, from log_text with log_lock held, so it writes through log_write_line; vorl_log would
// lock the same mutex again.
static void log_start(const char* first_text)
{
    const char* env_path = getenv("VORL_LOGFILE");
    const char* env_flags = getenv("VORL_LOGFILE_FLAGS");
    std::string path;
    bool have_path = false;
    if (env_path) {
        path = env_path;
        have_path = true;
    } else if (strncmp(first_text, naming_prefix, sizeof naming_prefix - 1) == 0) {
        path = first_text + sizeof naming_prefix - 1;
        have_path = true;
    }
    if (have_path) {
        const char* mode = "w";
        // The two-character prefix has to be tested first, as ">" matches it too. ">>run.log"
        // appends to run.log, while ">run.log" and "run.log" both start it afresh.
        if (path.compare(0, 2, ">>") == 0) {
            mode = "a";
            path.erase(0, 2);
        } else if (path.compare(0, 1, ">") == 0) {
            path.erase(0, 1);
        }
        if (env_flags) mode = env_flags;
        // A failed open leaves log_file null. log_started is set all the same, so there is no
        // second try and later lines are dropped.
        log_file = fopen(path.c_str(), mode);
    }
    log_started = true;
    std::string opened = "Logfile \"" + path + "\" opened\n";
    log_write_line(opened.c_str());
    log_write_line("VORL 0.31\n");
}

static void log_text(const char* text)
{
    std::lock_guard<std::mutex> hold(log_lock);
    if (!log_started) {
        log_start(text);
        // The naming message is used up here even when VORL_LOGFILE took precedence over it, so it
        // does not show up as a line.
        if (strncmp(text, naming_prefix, sizeof naming_prefix - 1) == 0) return;
    }
    // Tested after the start-up step, so a command sent as the very first message still opens the
    // log.
    if (text[0] == vorl_log_control) {
        if (strcmp(text, vorl_log_flush) == 0) log_flush = true;
        else if (strcmp(text, vorl_log_no_flush) == 0) log_flush = false;
        return;
    }
    log_write_line(text);
}

void vorl_log(const char* format, ...)
{
    if (!format) {
        vorl_log_close();
        return;
    }
    char small[1024];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf uses up args; the copy is kept for a second pass over a long text.
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(copy);
        return;
    }
    // n leaves out the terminating zero: 1023 characters still fit, 1024 take the heap path.
    if ((size_t)n < sizeof small) {
        va_end(copy);
        log_text(small);
        return;
    }
    std::string big((size_t)n + 1, '\0');
    vsnprintf(&big[0], big.size(), format, copy);
    va_end(copy);
    log_text(big.c_str());
}

void vorl_log_close()
{
    std::lock_guard<std::mutex> hold(log_lock);
    if (log_file) fclose(log_file);
    log_file = nullptr;
}

void vorl_error(const char* text)
{
    vorl_log("Error: %s\n", text);
    // Only the pointer is kept, so the text must outlive later calls of vorl_last_error, as a
    // string literal does.
    last_error = text;
}

const char* vorl_last_error() { return last_error; }

// ---- option switches ---------------------------------------------------------

static const char* option_text()
{
    // The environment is read on the first call only. The text does not change after that, so
    // pointers into it from option_find stay valid.
    static std::string text;
    static bool read;
    if (!read) {
        const char* env = getenv("VORL_OPTIONS");
        if (env) text = env;
        read = true;
    }
    return text.c_str();
}

// The text right after "[name:", or null when the switch is not given.
static const char* option_find(const char* name)
{
    char key[64];
    // At most 60 characters of the name are used, which with bracket, colon and zero fill 63 of
    // the 64 bytes. The bracket and colon make the whole name match, not a part of a longer one.
    snprintf(key, sizeof key, "[%.60s:", name);
    const char* at = strstr(option_text(), key);
    return at ? at + strlen(key) : nullptr;
}

int vorl_option_bool(const char* name, int default_value)
{
    const char* value = option_find(name);
    if (!value) return default_value;
    // The closing bracket is part of the comparison, so a longer word that begins with "yes" is
    // not taken for it.
    if (strncmp(value, "yes]", 4) == 0 || strncmp(value, "on]", 3) == 0) return 1;
    if (strncmp(value, "no]", 3) == 0 || strncmp(value, "off]", 4) == 0) return 0;
    vorl_log("unrecognized setting for %s\n", name);
    return default_value;
}

int vorl_option_int(const char* name, int default_value)
{
    const char* value = option_find(name);
    if (!value) return default_value;
    char* end = nullptr;
    errno = 0;
    long n = strtol(value, &end, 10);
    if (end == value) {
        vorl_log("unrecognized setting for %s\n", name);
        return default_value;
    }
    // Matters where long is wider than int: 5000000000 becomes 2147483647 instead of losing its
    // upper bits.
    if (n > 0x7fffffffL) n = 0x7fffffffL;
    if (n < -0x7fffffffL - 1) n = -0x7fffffffL - 1;
    return (int)n;
}

// ---- clock and sleep -------------------------------------------------------

int64_t vorl_time_ms()
{
    timespec now;
    // The monotonic clock does not jump when the system time is set, which the waiting loop in
    // vorl_sleep relies on.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

int vorl_time(int* seconds, int* microseconds)
{
    int64_t ms = vorl_time_ms();
    *seconds = (int)(ms / 1000);
    *microseconds = (int)(ms % 1000) * 1000;
    return 1;
}

static void sleep_ms(int64_t ms)
{
    timespec span{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    // An interrupted nanosleep stores the time left in its second argument, so the next round
    // sleeps only the rest.
    while (nanosleep(&span, &span) != 0 && errno == EINTR) {
    }
}

void vorl_sleep(int seconds, int microseconds)
{
    int s, u;
    vorl_time(&s, &u);
    int end_s = s + seconds;
    int end_u = u + microseconds;
    // A sum of exactly 1000000 needs no carry: u peaks at 999000, so the wait ends through s >
    // end_s at the same moment.
    if (end_u > 1000000) {
        end_s += 1;
        end_u -= 1000000;
    }
    int64_t m = 1000LL * seconds + microseconds / 1000;
    // Sleeps one millisecond short and lets the loop below yield through the rest, as a sleep may
    // overrun. A wait of 20000 us sleeps 19 ms first.
    sleep_ms(m >= 2 ? m - 1 : m);
    for (;;) {
        vorl_time(&s, &u);
        if (s > end_s || (s == end_s && u >= end_u)) break;
        sched_yield();
    }
}

// ---- message box -----------------------------------------------------------

void vorl_message_box(const char* title, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Without a display (or when the box cannot be shown) the player still gets
    // the message, and nothing waits for a click that cannot come.
    const char* display = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    bool shown = false;
    if ((display && *display) || (wayland && *wayland))
        shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0;
    if (!shown) fprintf(stderr, "%s: %s%s", title, text, text[0] && text[strlen(text) - 1] == '\n' ? "" : "\n");
}

// ---- mutexes ---------------------------------------------------------------

struct vorl_mutex {
    std::mutex m;
};

vorl_mutex* vorl_mutex_create() { return new vorl_mutex; }

void vorl_mutex_destroy(vorl_mutex* mutex) { delete mutex; }

int vorl_mutex_lock(vorl_mutex* mutex)
{
    mutex->m.lock();
    return 1;
}

void vorl_mutex_unlock(vorl_mutex* mutex) { mutex->m.unlock(); }
