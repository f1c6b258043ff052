// The program itself for end-to-end tests: the built "corvale" started on the
// generated data with a fresh home folder, under its own Xvfb (through
// xvfb-run) or without a display, watched through its log and ended by pid.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace e2e {

// The build's program and data folder.
std::string program_path();
std::string data_folder();

struct game {
    testutil::temp_dir dir;  // XDG_DATA_HOME is dir/xdg; the run's files sit beside it
    pid_t runner = -1;       // the process started: xvfb-run, or the program itself
    pid_t pid = -1;          // the program's own pid
    int status = -1;         // exit status once it ended (128 + signal when killed)
    std::string display;     // DISPLAY and XAUTHORITY of its Xvfb
    std::string xauthority;

    // Starts the program with `args`. screen is "WxH" for a 24-bit Xvfb of that
    // size, or "" to run it with DISPLAY and WAYLAND_DISPLAY unset. env entries
    // "NAME=value" are added ("NAME" alone unsets); KV_HOME defaults to the
    // build's data folder. False (with the reason in the test log) when it did
    // not start.
    bool start(const std::string& screen, const std::vector<std::string>& args = {},
               const std::vector<std::string>& env = {});
    // The per-user home folder of the run ("…/Corvale/").
    std::string home() const;
    // The contents of "lastlog.txt" in the home folder ("" before it exists).
    std::string log() const;
    // Waits until the log holds `text`; false after `seconds`.
    bool wait_for_log(const std::string& text, double seconds);
    // Sends a signal to the program.
    void signal(int sig);
    // Waits until the program has ended; its exit status, or -1 after `seconds`.
    int wait(double seconds);
    // What the program wrote to standard output and standard error.
    std::string out() const;
    std::string err() const;
    // Runs a command against the program's display (xdotool, import); its output.
    testutil::child_result on_display(const std::vector<std::string>& argv) const;
    // The last lines of the log, for failure messages.
    std::string log_tail() const;

    ~game();  // ends whatever is still running, by pid
};

// A program run beside the game (the race server, a probe): its standard
// output and error go to files, and it is ended by its pid.
struct helper {
    testutil::temp_dir dir;
    pid_t pid = -1;
    int status = -1;  // exit status once it ended (128 + signal when killed)

    // Starts argv[0] (a path, or a name on PATH) with the environment changed
    // by `env` ("NAME=value", "NAME" alone unsets); false when it did not start.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    std::string out() const;
    std::string err() const;
    // Waits until its standard output holds `text`; false after `seconds` or
    // when it ended without.
    bool wait_for_out(const std::string& text, double seconds);
    void signal(int sig);
    // Waits until it has ended; its exit status, or -1 after `seconds`.
    int wait(double seconds);

    ~helper();  // SIGTERM, then SIGKILL when that did not end it
};

// The build's programs beside the game: the tests' race server and the track
// hash probe.
std::string race_server_path();
std::string track_hash_path();

// The root window of the program's display, read with ImageMagick's import
// into a binary PPM at `path`: its size and its RGB rows from the top; an
// empty frame (with the reason in the test log) when it could not be read.
struct screen_frame {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
};
screen_frame read_screen(const game& g, const std::string& path);

// The size ("WxH") of the program's window named "Corvale" on its display, or
// "" while there is no such window.
std::string window_geometry(const game& g);

// Waits for the program's window and gives it the keyboard (there is no
// window manager); false when no window came within `seconds`.
bool focus_window(const game& g, double seconds);
// Waits until the screen shows the main menu with its first row highlighted
// (the menu takes keys from then on); false after `seconds`.
bool wait_for_main_menu(const game& g, double seconds);
// Sends each key by name (xdotool's names), pausing after each: about 0.5 s
// when the keys change the menu page, else 0.1 s.
void keys(const game& g, const std::vector<std::string>& names, bool page_changes);
// Waits up to `seconds` for the started program's GL start-up, gives its
// window the keyboard and waits for the main menu: "" once it is there, else
// what failed with the log's end and the error output.
std::string reach_main_menu(game& g, double seconds);
// From the main menu: New Race, then its Start row.
void menu_start_new_race(const game& g);
// A settings file for a one-lap Novice race in a 320x240 window: the first
// `robots` start gates "Robot", the others "Empty"; `extra` lines follow.
std::string robot_race_config(int robots, const std::string& extra = "");
// The config's forty "slotNN=" lines, each slot's entry ("Human", "Robot",
// "Empty") given by entry(slot).
std::string slot_lines(const std::function<const char*(int slot)>& entry);

}  // namespace e2e
