// The program under test for the end-to-end tests.
#include "support/e2e.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace e2e {

// Starts the program or a helper as a child process, follows it by polling the files it writes,
// and drives its window by running xdotool and import on its display. A start builds the
// environment, hands it to spawn and keeps the pid; the wait functions then look for text or for
// the child's end, with a short pause between looks. An ended child can be collected only once, so
// whoever collects it stores the status and sets the pid kept for it to -1, which later calls and
// the destructors test before they signal or wait. The screen functions need a game started with a
// screen, and key presses need the window focused first.
std::string program_path() { return std::string(CORVALE_BINARY_DIR) + "/corvale"; }
std::string data_folder() { return std::string(CORVALE_BINARY_DIR) + "/data"; }

static void pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// The steady clock keeps the timeouts right when the system time is changed during a test.
static double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reaps the runner when it has ended; true then.
static bool reaped(pid_t runner, int* status)
{
    int raw = 0;
    // With WNOHANG the call returns 0 at once while the child runs and -1 on an error; both count
    // as not ended and leave *status alone. After a true result the pid is used up: a second call
    // would get -1 and report false for good, so callers set their pid to -1 straight away.
    if (waitpid(runner, &raw, WNOHANG) != runner) return false;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
}

// The sanitizer build's leak check knows the third-party leaks to ignore.
static void add_leak_suppressions(std::vector<std::string>* changes)
{
    // An LSAN_OPTIONS already set in the test's own environment is left to pass through unchanged.
    if (!getenv("LSAN_OPTIONS"))
        changes->push_back(std::string("LSAN_OPTIONS=suppressions=") + CORVALE_SOURCE_DIR + "/cmake/lsan.supp");
}

// Starts argv[0] (a path or a name on PATH) with the environment vars, standard
// input from /dev/null and standard output and error into files "stdout" and
// "stderr" of dir; its pid, or -1 when it did not start.
static pid_t spawn(std::vector<std::string> argv, std::vector<std::string> vars, const testutil::temp_dir& dir)
{
    // The pointers lead into the strings of argv and vars, which are taken by value so they can be
    // handed over as writable char*. Neither vector may change between here and the spawn call,
    // and both arrays must end with a null pointer.
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(&a[0]);
    argp.push_back(nullptr);
    for (std::string& v : vars) envp.push_back(&v[0]);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // The error comes back as the return value, and pid is used only when that is 0.
    const int spawned = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) return pid;
    fprintf(stderr, "could not start %s\n", argp[0]);
    return -1;
}

bool game::start(const std::string& screen, const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    mkdir((dir.path + "/xdg").c_str(), 0755);
    const std::string pid_file = dir / "pid", display_file = dir / "display";
    // A bare name such as VORL_LOGFILE removes the variable, so a value set for the test process
    // does not reach the program.
    std::vector<std::string> changes = {"KV_HOME=" + data_folder(), "XDG_DATA_HOME=" + dir.path + "/xdg",
                                        "VORL_LOGFILE", "E2E_PID_FILE=" + pid_file,
                                        "E2E_DISPLAY_FILE=" + display_file};
    add_leak_suppressions(&changes);
    if (screen.empty()) {
        changes.push_back("DISPLAY");
        changes.push_back("WAYLAND_DISPLAY");
    }
    changes.insert(changes.end(), env.begin(), env.end());
    std::vector<std::string> vars = testutil::environment_with(changes);

    // The shell notes, under Xvfb, the display and then the program's pid (its
    // own, which exec hands on; the pid file's line marks both as written),
    // then becomes the program.
    const char* script = "printf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > \"$E2E_DISPLAY_FILE\"; "
                         "echo $$ > \"$E2E_PID_FILE\"; exec \"$@\"";
    std::vector<std::string> argv;
    if (!screen.empty()) argv = {"xvfb-run", "-a", "-s", "-screen 0 " + screen + "x24"};
    // The second "sh" becomes $0 of the script, so "$@" begins with the program's path and passes
    // each argument on unsplit. Without it the path would be taken as $0 and the first argument
    // would be run instead.
    argv.insert(argv.end(), {"sh", "-c", script, "sh", program_path()});
    argv.insert(argv.end(), args.begin(), args.end());

    runner = spawn(argv, vars, dir);
    if (runner == -1) return false;

    const auto begin = std::chrono::steady_clock::now();
    while (seconds_since(begin) < 60) {
        const std::string text = testutil::file_exists(pid_file) ? testutil::read_file(pid_file) : "";
        // The file can be seen empty or half written, so the pid counts only once its newline is
        // there. The display file is written before it and is therefore complete by now.
        if (!text.empty() && text.back() == '\n') {
            pid = (pid_t)atoi(text.c_str());
            const std::string shown = testutil::read_file(display_file);
            const size_t line = shown.find('\n');
            display = shown.substr(0, line);
            // For ":99\n/tmp/a\n" line is 3 and the next newline is at 10, so 10 - 3 - 1 = 6
            // characters are taken: "/tmp/a".
            xauthority = line == std::string::npos ? "" : shown.substr(line + 1, shown.find('\n', line + 1) - line - 1);
            return true;
        }
        // Looked at after the pid file, so a program that starts and ends quickly still counts as
        // started and its status is left for wait().
        if (reaped(runner, &status)) {
            runner = -1;
            fprintf(stderr, "the program never started:\n%s\n", err().c_str());
            return false;
        }
        pause_briefly();
    }
    // The runner is kept here, so the destructor still ends it.
    fprintf(stderr, "the program did not start within 60 s\n");
    return false;
}

std::string game::home() const { return dir.path + "/xdg/Corvale/"; }

std::string game::log() const
{
    const std::string path = home() + "lastlog.txt";
    return testutil::file_exists(path) ? testutil::read_file(path) : "";
}

std::string game::log_tail() const
{
    const std::string text = log();
    size_t at = text.size();
    for (int lines = 0; lines < 20 && at > 0; lines++) at = text.rfind('\n', at - 1);
    return at == std::string::npos ? text : text.substr(at);
}

bool game::wait_for_log(const std::string& text, double seconds)
{
    const auto begin = std::chrono::steady_clock::now();
    while (seconds_since(begin) < seconds) {
        if (log().find(text) != std::string::npos) return true;
        // The text may have been written between the look above and the program's end, so the log
        // is searched once more after the child is collected.
        if (runner != -1 && reaped(runner, &status)) {
            runner = -1;
            pid = -1;
            return log().find(text) != std::string::npos;
        }
        pause_briefly();
    }
    return false;
}

void game::signal(int sig)
{
    // kill() treats 0 and -1 as groups of processes, so a pid that is not known must not get
    // there. Once the runner has been collected, the number may belong to another process.
    if (pid > 0 && runner != -1) kill(pid, sig);
}

// Returns the stored status at once when the program was already collected. With 0 seconds it
// still looks once before giving up, and a timeout leaves the program running, so it can be called
// again.
int game::wait(double seconds)
{
    const auto begin = std::chrono::steady_clock::now();
    while (runner != -1) {
        if (reaped(runner, &status)) {
            runner = -1;
            pid = -1;
            break;
        }
        if (seconds_since(begin) >= seconds) return -1;
        pause_briefly();
    }
    return status;
}

std::string game::out() const { return testutil::read_file(dir / "stdout"); }
std::string game::err() const { return testutil::read_file(dir / "stderr"); }

testutil::child_result game::on_display(const std::vector<std::string>& argv) const
{
    return testutil::run_program(argv, {"DISPLAY=" + display, "XAUTHORITY=" + xauthority});
}

game::~game()
{
    if (runner == -1) return;
    // The program first (xvfb-run then takes its Xvfb down), the runner only
    // when that did not end it.
    if (pid > 0) kill(pid, SIGKILL);
    // A successful wait sets runner to -1 and ends the clean-up. Each stronger step follows only a
    // timeout, and the last waitpid may block because SIGKILL cannot be ignored.
    if (wait(20) == -1) {
        kill(runner, SIGTERM);
        if (wait(10) == -1) {
            kill(runner, SIGKILL);
            waitpid(runner, nullptr, 0);
        }
    }
}

std::string race_server_path() { return std::string(CORVALE_BINARY_DIR) + "/race_server"; }
std::string track_hash_path() { return std::string(CORVALE_BINARY_DIR) + "/track_hash"; }

// Returns as soon as the process exists, not when it is ready; wait_for_out on a line it prints
// tells that.
bool helper::start(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    std::vector<std::string> changes;
    add_leak_suppressions(&changes);
    changes.insert(changes.end(), env.begin(), env.end());
    pid = spawn(args, testutil::environment_with(changes), dir);
    return pid != -1;
}

std::string helper::out() const
{
    return testutil::file_exists(dir / "stdout") ? testutil::read_file(dir / "stdout") : "";
}

std::string helper::err() const
{
    return testutil::file_exists(dir / "stderr") ? testutil::read_file(dir / "stderr") : "";
}

bool helper::wait_for_out(const std::string& text, double seconds)
{
    const auto begin = std::chrono::steady_clock::now();
    while (seconds_since(begin) < seconds) {
        if (out().find(text) != std::string::npos) return true;
        if (pid != -1 && reaped(pid, &status)) {
            pid = -1;
            // Output written just before the end still counts, hence the second search.
            return out().find(text) != std::string::npos;
        }
        pause_briefly();
    }
    return false;
}

void helper::signal(int sig)
{
    if (pid > 0) kill(pid, sig);
}

int helper::wait(double seconds)
{
    const auto begin = std::chrono::steady_clock::now();
    while (pid != -1) {
        if (reaped(pid, &status)) {
            pid = -1;
            break;
        }
        if (seconds_since(begin) >= seconds) return -1;
        pause_briefly();
    }
    return status;
}

helper::~helper()
{
    if (pid == -1) return;
    kill(pid, SIGTERM);
    // The wait also collects the child, so SIGKILL is sent only to one that outlasted the 10 s.
    if (wait(10) == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// What xdotool says of the program's window ("Position: X,Y ...",
// "Geometry: WxH"); "" while there is none.
static std::string window_description(const game& g)
{
    // The name is a pattern, anchored so that longer titles do not match. The search prints one
    // window id a line and the first is used.
    const testutil::child_result found = g.on_display({"xdotool", "search", "--name", "^Corvale$"});
    if (found.exit_status != 0 || found.out.empty()) return "";
    const std::string id = found.out.substr(0, found.out.find('\n'));
    return g.on_display({"xdotool", "getwindowgeometry", id}).out;
}

std::string window_geometry(const game& g)
{
    const std::string text = window_description(g);
    const size_t at = text.find("Geometry: ");
    if (at == std::string::npos) return "";
    // "Geometry: " is 10 characters long. In "  Geometry: 320x240\n" at is 2 and the newline is at
    // 19, which leaves 19 - 2 - 10 = 7 characters, "320x240".
    return text.substr(at + 10, text.find('\n', at) - at - 10);
}

// Where the window's top left corner lies on the screen; (0, 0) when unknown.
static void window_origin(const game& g, int* x, int* y)
{
    *x = *y = 0;
    const std::string text = window_description(g);
    const size_t at = text.find("Position: ");
    // Both numbers are reset when only one could be read, so a half-read position is not used.
    if (at == std::string::npos || sscanf(text.c_str() + at + 10, "%d,%d", x, y) != 2) *x = *y = 0;
}

bool focus_window(const game& g, double seconds)
{
    // The window may not take the focus until it is mapped: ask until the
    // display reports it focused.
    for (double waited = 0; waited < seconds; waited += 0.2) {
        // The search is repeated on each try because the window may not exist yet. Success is
        // judged by the id the display reports as focused, not by the windowfocus command's own
        // result.
        const testutil::child_result found = g.on_display({"xdotool", "search", "--name", "^Corvale$"});
        if (found.exit_status == 0 && !found.out.empty()) {
            const std::string id = found.out.substr(0, found.out.find('\n'));
            g.on_display({"xdotool", "windowfocus", id});
            const testutil::child_result focused = g.on_display({"xdotool", "getwindowfocus"});
            if (focused.out.substr(0, focused.out.find('\n')) == id) return true;
        }
        usleep(200000);
    }
    return false;
}

// The red of one pixel of the screen, or -1 when the screen cannot be read.
static int screen_red(const game& g, int x, int y)
{
    const std::string path = (g.dir / "probe.ppm");
    if (g.on_display({"import", "-window", "root", "-depth", "8", "-crop",
                      "1x1+" + std::to_string(x) + "+" + std::to_string(y), path})
            .exit_status != 0)
        return -1;
    const std::string ppm = testutil::read_file(path);
    // "P6\n1 1\n255\n" and three bytes.
    return ppm.size() >= 3 ? (unsigned char)ppm[ppm.size() - 3] : -1;
}

bool wait_for_main_menu(const game& g, double seconds)
{
    for (double waited = 0; waited < seconds; waited += 0.5) {
        int w = 0, h = 0;
        // An empty geometry, given while there is no window, fails this parse and leads to another
        // try.
        if (sscanf(window_geometry(g).c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
            // The menu's 4:3 area of 32 rows: row 0 is 15 units wide, 3.5 to
            // 4.5 units below the top; probe its right end, clear of the label.
            // A window smaller than the screen sits where the display put it.
            int left, top;
            window_origin(g, &left, &top);
            float unit, x0 = (float)left, y0 = (float)top;
            // A window wider than 4:3 has the menu area centred between side margins, otherwise
            // the margins lie above and below. At 640x360 the unit is 11.25 and x0 moves by (640 -
            // 480) / 2 = 80, so the probe is at (237, 45) from the window's corner. At 320x240 the
            // unit is 7.5, there is no margin, and the probe is at (105, 30).
            if (w * 3 > h * 4) {
                unit = (float)h / 32;
                x0 += ((float)w - 4.0f * (float)h / 3.0f) / 2;
            } else {
                unit = 0.75f * (float)w / 32;
                y0 += ((float)h - 0.75f * (float)w) / 2;
            }
            // An unreadable screen gives -1, which stays below the limit and is tried again.
            if (screen_red(g, (int)(x0 + 14 * unit), (int)(y0 + 4 * unit)) > 175) return true;
        }
        usleep(500000);
    }
    return false;
}

screen_frame read_screen(const game& g, const std::string& path)
{
    screen_frame f;
    const testutil::child_result r = g.on_display({"import", "-window", "root", "-depth", "8", path});
    if (r.exit_status != 0) {
        // The failure is recorded without stopping the test, so callers go on with an empty frame
        // and must allow for it.
        ADD_FAILURE() << "import: " << r.err;
        return f;
    }
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> f.w >> f.h >> maxval;
    // Exactly one whitespace byte separates the header from the pixels; left unread, it would
    // shift every colour by one byte.
    in.get();
    // The size is checked before it is used for the allocation. A failed header read leaves a zero
    // or an empty word behind and is caught here too.
    if (magic != "P6" || maxval != 255 || f.w <= 0 || f.h <= 0 || f.w > 16384 || f.h > 16384) {
        ADD_FAILURE() << "unreadable frame " << path;
        return screen_frame{};
    }
    f.rgb.resize((size_t)f.w * f.h * 3);
    in.read((char*)f.rgb.data(), (std::streamsize)f.rgb.size());
    if (!in) {
        ADD_FAILURE() << "frame cut short " << path;
        // A fresh frame is returned because f already carries the size and a partly filled buffer.
        return screen_frame{};
    }
    return f;
}

// The pause also follows the last key, so the next call or screen read finds the page settled.
void keys(const game& g, const std::vector<std::string>& names, bool page_changes)
{
    for (const std::string& k : names) {
        g.on_display({"xdotool", "key", k});
        usleep(page_changes ? 500000 : 100000);
    }
}

// The order matters: the log shows that GL is up, then the window needs the focus before any key
// can reach it, and the menu is looked for last. Each stage has its own time limit, so the whole
// may take twice `seconds` plus 30.
std::string reach_main_menu(game& g, double seconds)
{
    if (!g.wait_for_log("GL_EXTENSIONS: ", seconds)) return "no GL start-up in the log\n" + g.log_tail() + g.err();
    if (!focus_window(g, 30)) return "no window to focus\n" + g.log_tail();
    if (!wait_for_main_menu(g, seconds)) return "no main menu on the screen\n" + g.log_tail();
    return "";
}

void menu_start_new_race(const game& g)
{
    keys(g, {"Return"}, true);  // New Race
    keys(g, {"Down"}, false);
    keys(g, {"Return"}, true);  // Start
}

// With robots 2, slot00 and slot01 are "Robot" and the other 38 "Empty"; 0 leaves all empty. extra
// must end with a newline, or its last line would run into "slot00=".
std::string robot_race_config(int robots, const std::string& extra)
{
    return "video_mode=Windowed\nxres=320\nyres=240\nlaps=1.000000\nskill=Novice\n" + extra +
           slot_lines([robots](int slot) { return slot < robots ? "Robot" : "Empty"; });
}

std::string slot_lines(const std::function<const char*(int slot)>& entry)
{
    std::string lines;
    for (int slot = 0; slot < 40; slot++) {
        // "slotNN=", the newline and the end mark take 9 of the 32 bytes, so an entry may have up
        // to 23 characters. A longer one would be cut and lose its newline, joining it to the next
        // slot.
        char line[32];
        snprintf(line, sizeof line, "slot%02d=%s\n", slot, entry(slot));
        lines += line;
    }
    return lines;
}

}  // namespace e2e
