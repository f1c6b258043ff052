// Online races of the program against the tests' race server on 127.0.0.1:
// the whole way from hello to "disconnected" with one remote rider, a chat
// line and a file sent from the console; the Multiplayer page connecting and
// leaving a server gone silent; a server whose track hash differs, and a
// server that never answers; the start on the server's countdown, clock
// packets a server should never send, a welcome without a usable slot, and
// the editor's lock on a server's track while connected and only then. The game runs in a 320 x 240 window under Xvfb
// with a home folder of its own; the server's log (one line per packet) and
// "lastlog.txt" show what was said.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/demo_records.h"
#include "support/e2e.h"
#include "support/testutil.h"
#include "tools/datagen/course.h"

namespace {

constexpr double start_timeout = 180;  // the sanitizer build on a loaded machine starts slowly
const char* const outgoing_name = "notes.bin";

// The track hash of the default track as the game computes it, from the probe
// under an Xvfb of its own; "" when it fails.
std::string probe_hash()
{
    testutil::temp_dir home;
    e2e::helper probe;
    if (!probe.start({"xvfb-run", "-a", "-s", "-screen 0 640x480x24", e2e::track_hash_path(), "ridevazava"},
                     {"KV_HOME=" + e2e::data_folder(), "XDG_DATA_HOME=" + home.path}))
        return "";
    if (probe.wait(120) != 0) {
        fprintf(stderr, "track_hash failed: %s\n", probe.err().c_str());
        return "";
    }
    std::string hash = probe.out();
    while (!hash.empty() && hash.back() == '\n') hash.pop_back();
    return hash;
}

// The hash with its first digit changed: another track's.
std::string wrong_hash(std::string hash)
{
    hash[0] = hash[0] == '0' ? '1' : '0';
    return hash;
}

// Starts the race server with the scenario's flags; its port, or 0.
int start_server(e2e::helper& server, const std::vector<std::string>& flags)
{
    std::vector<std::string> argv = {e2e::race_server_path(), "--run-for", "300"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    if (!server.start(argv) || !server.wait_for_out("port ", 30)) return 0;
    return atoi(server.out().c_str() + 5);
}

// The game with a home folder of its own: a settings file for a small window
// (and any further lines) and a file to offer in "outgoing/".
bool start_game(e2e::game& g, const std::vector<std::string>& args, const std::string& more_config = "")
{
    const std::string home = g.dir.path + "/xdg/Corvale";
    if (system(("mkdir -p '" + home + "/outgoing'").c_str()) != 0) return false;
    testutil::write_file(home + "/config", "video_mode=Windowed\nxres=320\nyres=240\n" + more_config);
    std::string bytes;
    for (int i = 0; i < 1000; i++) bytes += (char)(i * 37 + i / 7);
    testutil::write_file(home + "/outgoing/" + outgoing_name, bytes);
    return g.start("640x480", args);
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// One line of the server's log: its time and its text.
struct server_line {
    double time;
    std::string text;
};

std::vector<server_line> server_lines(const std::string& out)
{
    std::vector<server_line> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        char* end = nullptr;
        const double t = strtod(line.c_str(), &end);
        if (end == line.c_str() || *end != ' ') continue;  // "port N" and the like
        lines.push_back({t, line.substr((size_t)(end - line.c_str()) + 1)});
    }
    return lines;
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The number after "name=" in a log line; -1 when there is none.
long long field(const std::string& line, const std::string& name)
{
    const size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return -1;
    return strtoll(line.c_str() + at + name.size() + 2, nullptr, 0);
}

// Ends the game with SIGTERM: the normal shut-down, status 0.
void quit_game(e2e::game& g)
{
    g.signal(SIGTERM);
    EXPECT_EQ(g.wait(120), 0) << g.log_tail() << g.err();
}

// Keeps a frame of the screen in e2e/ of the build for a person to look at.
void keep_frame(const e2e::game& g, const std::string& name)
{
    mkdir("e2e", 0755);
    const std::string path = "e2e/online_" + name + ".png";
    if (g.on_display({"import", "-window", "root", path}).exit_status == 0) printf("frame: %s\n", path.c_str());
}

// Waits until the server's log shows the client racing: a state up.
bool wait_for_racing(e2e::helper& server) { return server.wait_for_out("recv state_up", start_timeout + 60); }

// The time of the server's first clock packet, its client's race start; -1
// before it.
double race_start_time(const std::string& out)
{
    for (const server_line& l : server_lines(out))
        if (starts_with(l.text, "send clock ")) return l.time;
    return -1;
}

// Types a console line key by key (xdotool's key names), then Return.
void type_line(const e2e::game& g, const std::string& text)
{
    std::vector<std::string> names;
    for (char c : text) names.push_back(c == '/' ? "slash" : c == ' ' ? "space" : c == '.' ? "period" : std::string(1, c));
    e2e::keys(g, names, false);
    e2e::keys(g, {"Return"}, false);
}

TEST(OnlineRace, ConnectRacesAgainstTheServerUntilItDisconnects)
{
    const std::string hash = probe_hash();
    ASSERT_EQ(hash.size(), 40u) << hash;
    testutil::temp_dir uploads;
    e2e::helper server;
    const int port = start_server(server, {"--riders", "1", "--hash", hash, "--chat", "5:Hello from the server",
                                           "--disconnect-at", "25", "--upload-dir", uploads.path});
    ASSERT_GT(port, 0) << server.err();
    e2e::game g;
    ASSERT_TRUE(start_game(g, {"--connect", "127.0.0.1:" + std::to_string(port)}));
    ASSERT_TRUE(wait_for_racing(server)) << server.out() << g.err();

    // The file offered from the console goes up whole while the race runs. The
    // chat key opens the console; the pause keeps its letter out of the line.
    ASSERT_TRUE(e2e::focus_window(g, 30));
    e2e::keys(g, {"t"}, true);
    type_line(g, std::string("/sendfile ") + outgoing_name);
    EXPECT_TRUE(server.wait_for_out("note upload saved", 20)) << server.out().substr(0, 6000);
    keep_frame(g, "race");  // the ride view with the console open
    // The race runs 25 s; the server ends once it has said "disconnected". The
    // game's log is written through a buffer during a session, so it is read
    // once the game has ended.
    ASSERT_TRUE(server.wait_for_out("end: scenario done", start_timeout + 60)) << server.out() << g.err();
    usleep(500000);  // the last datagram on its way
    quit_game(g);

    // The game's side: the handshake, the race length, the chat line once.
    const std::string log = g.log();
    const char* const said[] = {"Contacting server", "Sending client info", "Sending track acknowledgment",
                                "Sending bike acknowledgment 0", "3 laps", "Hello from the server", "Disconnected"};
    size_t at = 0;
    for (const char* text : said) {
        const size_t found = log.find(text, at);
        ASSERT_NE(found, std::string::npos) << text << " after byte " << at << "\n" << g.log_tail();
        at = found;
    }
    EXPECT_EQ(count_of(log, "Hello from the server"), 1u) << g.log_tail();
    EXPECT_NE(log.find("Sending file"), std::string::npos) << g.log_tail();
    EXPECT_EQ(testutil::read_file(uploads / outgoing_name), testutil::read_file(g.home() + "outgoing/" + outgoing_name));
    EXPECT_EQ(count_of(log, "MB texture memory used"), 1u) << g.log_tail();

    // The server's side: the handshake in order, naming the remote rider's slot.
    const std::vector<server_line> lines = server_lines(server.out());
    const char* const heard[] = {"recv hello ", "recv client_info ", "recv track_ack ", "recv bike_ack ",
                                 "recv ready ", "send clock ", "recv state_up "};
    size_t k = 0;
    for (const char* text : heard) {
        while (k < lines.size() && !starts_with(lines[k].text, text)) k++;
        ASSERT_LT(k, lines.size()) << "no " << text << "in order\n" << server.out().substr(0, 4000);
        if (starts_with(lines[k].text, "recv bike_ack ")) {
            EXPECT_EQ(field(lines[k].text, "last"), 0) << lines[k].text;
        }
    }

    // State ups while racing: at least 25 a second, and once 2 s have passed
    // each within 128 ticks of the server's own tick. A frame advances the
    // game's clock by at most 1/8 s, so a game starved of the processor (a
    // loaded machine) runs behind the server by what its stalls held back: a
    // gap of g seconds between two state ups (or between the first clock
    // packet and the first state up: the first frames of a session are slow)
    // lets it fall (g - 1/8) x 128 ticks behind and leaves it g - 1/8 s short
    // of state ups. Without stalls the bounds are the plain ones.
    double race_start = -1, first = -1, last = -1, stalled = 0, stalled_before = 0;
    int states = 0;
    long long widest = 0;
    for (const server_line& l : lines) {
        if (race_start < 0 && starts_with(l.text, "send clock ")) last = race_start = l.time;
        if (!starts_with(l.text, "recv state_up ")) continue;
        if (l.time - last > 0.125 && last >= 0) stalled += l.time - last - 0.125;
        if (first < 0) {
            first = l.time;
            stalled_before = stalled;
        }
        last = l.time;
        states++;
        if (l.time >= race_start + 2) {
            const long long own = field(l.text, "sim_tick"), server_tick = field(l.text, "tick");
            EXPECT_LE(llabs(own - server_tick), 128 + (long long)(stalled * 128)) << l.time << " " << l.text;
            widest = std::max(widest, llabs(own - server_tick));
        }
    }
    ASSERT_GT(last - first, 15) << "the race ran " << last - first << " s";
    EXPECT_GE((states - 1) / (last - first - (stalled - stalled_before)), 25.0)
        << states << " state ups in " << last - first << " s, " << stalled - stalled_before << " s of it stalled";
    printf("%d state ups in %.1f s (%.1f a second), %.1f s stalled; sim_tick at most %lld ticks from the server's\n",
           states, last - first, (states - 1) / (last - first), stalled, widest);

    // Every reliable message the server sent was acknowledged.
    std::vector<long long> sent, acked;
    for (const server_line& l : lines) {
        if (starts_with(l.text, "send reliable ")) sent.push_back(field(l.text, "seq"));
        if (starts_with(l.text, "recv ack ")) acked.push_back(field(l.text, "seq"));
    }
    EXPECT_FALSE(sent.empty());  // the chat line at least
    for (long long seq : sent)
        EXPECT_NE(std::find(acked.begin(), acked.end(), seq), acked.end()) << "no ack of " << seq;
}

TEST(OnlineRace, TheMultiplayerPageConnectsAndLeavesASilentServerAfterThreeByes)
{
    const std::string hash = probe_hash();
    ASSERT_EQ(hash.size(), 40u) << hash;
    e2e::helper server;
    const int port = start_server(server, {"--riders", "1", "--hash", hash, "--silent-from", "10"});
    ASSERT_GT(port, 0) << server.err();
    e2e::game g;
    ASSERT_TRUE(start_game(g, {}, "server_name=127.0.0.1:" + std::to_string(port) + "\n"));
    ASSERT_TRUE(g.wait_for_log("GL_EXTENSIONS: ", start_timeout)) << g.log_tail() << g.err();
    ASSERT_TRUE(e2e::focus_window(g, 30));
    ASSERT_TRUE(e2e::wait_for_main_menu(g, start_timeout)) << g.log_tail();
    e2e::keys(g, {"Down", "Down", "Down", "Down"}, false);
    e2e::keys(g, {"Return"}, true);  // Multiplayer
    e2e::keys(g, {"Down"}, false);
    e2e::keys(g, {"Return"}, true);  // Connect, which closes the menu
    ASSERT_TRUE(wait_for_racing(server)) << server.out() << g.log_tail();

    // The server falls silent 10 s into the race; the client goes on racing.
    const double silence = race_start_time(server.out()) + 10;
    bool silent = false;
    for (int waited = 0; !silent && waited < 1200; waited++) {
        for (const server_line& l : server_lines(server.out()))
            silent = silent || (starts_with(l.text, "recv state_up ") && l.time > silence + 1);
        if (!silent) usleep(100000);
    }
    ASSERT_TRUE(silent) << server.out().substr(0, 6000);

    e2e::keys(g, {"Escape"}, true);  // the main menu, at its first row
    e2e::keys(g, {"Down", "Down", "Down", "Down"}, false);
    e2e::keys(g, {"Return"}, true);  // Multiplayer
    e2e::keys(g, {"Down"}, false);
    e2e::keys(g, {"Return"}, true);  // Disconnect: the client says bye until it gives up
    for (int waited = 0; count_of(server.out(), "recv bye") < 3 && waited < 600; waited++) usleep(100000);
    sleep(3);  // a fourth bye would have come by now
    std::vector<double> byes;
    for (const server_line& l : server_lines(server.out()))
        if (starts_with(l.text, "recv bye ")) byes.push_back(l.time);
    ASSERT_EQ(byes.size(), 3u) << server.out().substr(server.out().size() > 3000 ? server.out().size() - 3000 : 0);
    // A second of the game's clock apart. A game behind the server once the
    // race has started runs up to 1/8 faster than the wall to catch up, and
    // with the server silent its estimate of the server's tick only moves
    // with the game's own steps: the lag, and so the pace, stays.
    for (size_t i = 1; i < byes.size(); i++) EXPECT_GE(byes[i] - byes[i - 1], 1 / 1.125 - 0.01) << i;
    quit_game(g);
    EXPECT_EQ(count_of(server.out(), "recv bye"), 3u);  // the quit finds the client gone
    const std::string log = g.log();
    EXPECT_NE(log.find("Disconnected", log.rfind("Disconnecting")), std::string::npos) << g.log_tail();
}

TEST(OnlineRace, AServerTrackOfAnotherHashIsRefused)
{
    const std::string hash = probe_hash();
    ASSERT_EQ(hash.size(), 40u) << hash;
    e2e::helper server;
    const int port = start_server(server, {"--hash", wrong_hash(hash)});
    ASSERT_GT(port, 0) << server.err();
    e2e::game g;
    ASSERT_TRUE(start_game(g, {"--connect", "127.0.0.1:" + std::to_string(port)}));
    // The client leaves with a bye a second until the server says
    // "disconnected", which ends the server's scenario.
    ASSERT_TRUE(server.wait_for_out("end: scenario done", start_timeout)) << server.out() << g.err();
    EXPECT_EQ(count_of(server.out(), "recv state_up"), 0u);
    usleep(500000);
    quit_game(g);
    const char* const refusal = "Client track modified - does not match server's track (ridevazava)";
    const std::string log = g.log();
    ASSERT_NE(log.find(refusal), std::string::npos) << g.log_tail();
    EXPECT_LT(log.find(refusal), log.rfind("Disconnected")) << g.log_tail();
}

TEST(OnlineRace, ASilentServerHearsAHelloASecondAndOneByeAtTheQuit)
{
    e2e::helper server;
    const int port = start_server(server, {"--silent"});
    ASSERT_GT(port, 0) << server.err();
    e2e::game g;
    ASSERT_TRUE(start_game(g, {"--connect", "127.0.0.1:" + std::to_string(port)}));
    ASSERT_TRUE(server.wait_for_out("recv hello", start_timeout)) << g.log_tail() << g.err();
    // Four more hellos, one a second (the game's clock may run slower than the
    // wall's on a loaded machine, never faster).
    for (int waited = 0; count_of(server.out(), "recv hello") < 5 && waited < 600; waited++) usleep(100000);
    std::vector<double> hellos;
    for (const server_line& l : server_lines(server.out()))
        if (starts_with(l.text, "recv hello ")) hellos.push_back(l.time);
    ASSERT_GE(hellos.size(), 5u) << server.out();
    for (size_t i = 1; i < hellos.size(); i++) EXPECT_GE(hellos[i] - hellos[i - 1], 0.9) << i;
    EXPECT_EQ(count_of(server.out(), "recv bye"), 0u);

    quit_game(g);
    EXPECT_TRUE(server.wait_for_out("recv bye", 10)) << server.out();
    EXPECT_EQ(count_of(server.out(), "recv bye"), 1u) << server.out();
    EXPECT_NE(g.log().find("Disconnecting"), std::string::npos) << g.log_tail();
}

// One state up as the server logged it: when, the client's sim_tick and the
// server's own tick then.
struct state_up {
    double time;
    long long sim_tick, tick;
};

std::vector<state_up> state_ups(const std::vector<server_line>& lines)
{
    std::vector<state_up> out;
    for (const server_line& l : lines)
        if (starts_with(l.text, "recv state_up "))
            out.push_back({l.time, field(l.text, "sim_tick"), field(l.text, "tick")});
    return out;
}

// The race start tick of the server's (first) race setup; -1 without one.
long long setup_start_tick(const std::vector<server_line>& lines)
{
    for (const server_line& l : lines)
        if (starts_with(l.text, "send race_setup ")) return field(l.text, "start_tick");
    return -1;
}

// Holds a key for `seconds` (the game samples keys every step).
void hold_key(const e2e::game& g, const std::string& key, double seconds)
{
    g.on_display({"xdotool", "keydown", key});
    usleep((useconds_t)(seconds * 1e6));
    g.on_display({"xdotool", "keyup", key});
}

// The sanitizer build's reports in the game's error output.
void expect_no_sanitizer_report(const e2e::game& g)
{
    const std::string err = g.err();
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err.substr(0, 4000);
    EXPECT_EQ(err.find("ERROR: AddressSanitizer"), std::string::npos) << err.substr(0, 4000);
}

// Starts the server with the scenario's flags and the game connected to it,
// waits for the scenario's end and quits the game.
void run_scenario(e2e::helper& server, e2e::game& g, const std::vector<std::string>& flags)
{
    const int port = start_server(server, flags);
    ASSERT_GT(port, 0) << server.err();
    ASSERT_TRUE(start_game(g, {"--connect", "127.0.0.1:" + std::to_string(port)}));
    ASSERT_TRUE(server.wait_for_out("end: scenario done", start_timeout + 60)) << server.out() << g.err();
    usleep(500000);
    quit_game(g);
    expect_no_sanitizer_report(g);
}

TEST(OnlineRace, TheStartPostsDropOnTheServersCountdown)
{
    const std::string hash = probe_hash();
    ASSERT_EQ(hash.size(), 40u) << hash;
    for (int countdown : {40, 3}) {
        SCOPED_TRACE(countdown);
        e2e::helper server;
        const int port = start_server(server, {"--hash", hash, "--countdown", std::to_string(countdown),
                                               "--disconnect-at", std::to_string(countdown + 6)});
        ASSERT_GT(port, 0) << server.err();
        e2e::game g;
        ASSERT_TRUE(start_game(g, {"--connect", "127.0.0.1:" + std::to_string(port)}, "record=Yes\n"));
        ASSERT_TRUE(wait_for_racing(server)) << server.out() << g.err();
        if (countdown == 40) {
            // Backing up on the grid long before the start: the push comes one
            // second in four, so ten seconds move the bike well over 3 ft.
            ASSERT_TRUE(e2e::focus_window(g, 30));
            hold_key(g, "b", 10);
        }
        ASSERT_TRUE(server.wait_for_out("end: scenario done", countdown + start_timeout)) << server.out();
        usleep(500000);
        quit_game(g);
        expect_no_sanitizer_report(g);

        const std::vector<server_line> lines = server_lines(server.out());
        const long long start = setup_start_tick(lines);
        ASSERT_GT(start, 0) << server.out().substr(0, 3000);
        // The session's start is the server's: the recorded demo's header holds it.
        const std::string demo = testutil::read_file(g.home() + "demos/default.kvdemo");
        int riders = 0, limit = 0, laps = 0, demo_start = 0;
        ASSERT_EQ(sscanf(demo.c_str(), "KV05 %d %d %d %d", &riders, &limit, &laps, &demo_start), 4)
            << demo.substr(0, 80);
        EXPECT_EQ(demo_start, start);
        // And the game's tick reaches it within 1/8 s of the server's: the state
        // ups on either side of the start carry a tick within 16 of the server's.
        // A frame advances the game by at most 1/8 s, so a game starved of the
        // processor falls behind by what its stalls held back (gaps between
        // state ups, from the first clock on, beyond 1/8 s) and catches up
        // after: the bound grows by those stalls before the start.
        const std::vector<state_up> ups = state_ups(lines);
        const state_up* before = nullptr;
        const state_up* after = nullptr;
        double last = race_start_time(server.out()), stalled = 0;
        for (const state_up& u : ups) {
            if (after) break;
            stalled += std::max(0.0, u.time - last - 0.125);
            last = u.time;
            if (u.sim_tick <= start) before = &u;
            else after = &u;
        }
        ASSERT_NE(before, nullptr) << "the game was not on the grid before the start\n" << server.out().substr(0, 4000);
        ASSERT_NE(after, nullptr);
        const long long bound = 16 + (long long)(stalled * 128);
        EXPECT_LE(llabs(before->tick - before->sim_tick), bound) << before->time;
        EXPECT_LE(llabs(after->tick - after->sim_tick), bound) << after->time;
        printf("countdown %d s: start tick %lld; state ups at sim_tick %lld (server %lld) and %lld (server %lld); "
               "%.2f s stalled before\n",
               countdown, start, before->sim_tick, before->tick, after->sim_tick, after->tick, stalled);
        EXPECT_EQ(count_of(g.log(), "15 second false start penalty"), countdown == 40 ? 1u : 0u) << g.log_tail();
    }
}

TEST(OnlineRace, ClockPacketsNoServerShouldSendLeaveTheRaceRunning)
{
    const std::string hash = probe_hash();
    ASSERT_EQ(hash.size(), 40u) << hash;
    e2e::helper server;
    // A start 12 s after the race setup lets a game slowed at its first frames
    // catch up before it (up to four times as fast), so that the race runs on
    // the server's clock. Then tick 2^31 (negative as an int), 2^31 - 16 (wraps
    // within 16 steps), an hour ahead, and random bytes; the race runs on for
    // 14 s after the last.
    // Then a walking clock: 7,000 ticks ahead of the server's every 0.5 s for
    // 5 s, from 20 s on.
    std::vector<std::string> flags = {"--hash", hash, "--countdown", "12", "--clock-at", "12:2147483648:0",
                                      "--clock-at", "14:2147483632:0", "--clock-at", "16:+460800:0",
                                      "--clock-at", "18:random:0", "--disconnect-at", "36"};
    for (int k = 0; k < 10; k++) {
        flags.push_back("--clock-at");
        flags.push_back(std::to_string(20 + 0.5 * k) + ":+7000:0");
    }
    e2e::game g;
    ASSERT_NO_FATAL_FAILURE(run_scenario(server, g, flags));

    const std::vector<server_line> lines = server_lines(server.out());
    const double race_start = race_start_time(server.out());
    ASSERT_GE(race_start, 0);
    // From the first of those clocks to the end: state ups at 30 a second or
    // more, and the game's tick moving 128 a second within 2 %.
    std::vector<state_up> ups;
    for (const state_up& u : state_ups(lines))
        if (u.time >= race_start + 12) ups.push_back(u);
    ASSERT_GE(ups.size(), 2u) << server.out().substr(0, 6000);
    const double span = ups.back().time - ups.front().time;
    ASSERT_GT(span, 15) << "the race ran on " << span << " s";
    const double rate = (double)(ups.size() - 1) / span;
    const double ticks = (double)(ups.back().sim_tick - ups.front().sim_tick) / span;
    printf("%zu state ups in %.1f s (%.1f a second); tick %.1f a second; %lld and %lld ticks from the server's at "
           "the ends\n",
           ups.size(), span, rate, ticks, ups.front().tick - ups.front().sim_tick,
           ups.back().tick - ups.back().sim_tick);
    EXPECT_GE(rate, 30.0);
    EXPECT_NEAR(ticks, 128.0, 128 * 0.02);
    EXPECT_NE(g.log().find("Ignoring server clock"), std::string::npos) << g.log_tail();
}

TEST(OnlineRace, ClocksALittleAheadOfTheServersCarryTheGameNoFaster)
{
    // Among the server's own clocks, from 4 s of race on, 15 s each: clocks
    // 120 ticks past the server's 32 a second; 100 past every 0.5 s; clocks
    // up to 127 ticks either side of it, 32 a second. The race runs until
    // 51 s. About a minute and a half.
    const std::string hash = probe_hash();
    ASSERT_EQ(hash.size(), 40u) << hash;
    struct phase {
        const char* name;
        double from;
    } phases[] = {{"120 past, 32 a second", 4}, {"100 past every 0.5 s", 19}, {"random within 127", 34}};
    std::vector<std::string> flags = {"--hash", hash, "--countdown", "4", "--disconnect-at", "51"};
    const auto clock_at = [&flags](double t, int64_t ahead) {
        flags.push_back("--clock-at");
        flags.push_back(std::to_string(t) + ":+" + std::to_string((uint32_t)ahead) + ":0");
    };
    uint32_t random_state = 0x2545F491;
    for (int k = 0; k < 15 * 32; k++) {
        clock_at(phases[0].from + k / 32.0, 120);
        random_state = random_state * 1664525u + 1013904223u;
        clock_at(phases[2].from + k / 32.0, (int64_t)(random_state >> 8) % 255 - 127);
    }
    for (int k = 0; k < 30; k++) clock_at(phases[1].from + k * 0.5, 100);
    e2e::helper server;
    e2e::game g;
    ASSERT_NO_FATAL_FAILURE(run_scenario(server, g, flags));

    // In each phase after its first 2 s: the game's tick within 1 s of the
    // server's in every state up, and 128 a second within 2 % over every 2 s
    // (the windows the game spent on its own stalls, gaps beyond 1/8 s
    // between state ups, left out: a loaded machine's, not the clock's).
    const std::vector<server_line> lines = server_lines(server.out());
    const double race_start = race_start_time(server.out());
    ASSERT_GE(race_start, 0);
    const std::vector<state_up> ups = state_ups(lines);
    for (const phase& p : phases) {
        SCOPED_TRACE(p.name);
        std::vector<state_up> in;
        for (const state_up& u : ups)
            if (u.time >= race_start + p.from + 2 && u.time < race_start + p.from + 15) in.push_back(u);
        ASSERT_GE(in.size(), 300u) << server.out().substr(0, 3000);
        long long widest = 0;
        std::vector<double> rates;
        for (size_t i = 0; i < in.size(); i++) {
            widest = std::max(widest, llabs(in[i].tick - in[i].sim_tick));
            size_t j = i;
            bool stalled = false;
            while (j + 1 < in.size() && in[j].time < in[i].time + 2) {
                stalled = stalled || in[j + 1].time - in[j].time > 0.125;
                j++;
            }
            if (in[j].time < in[i].time + 2 || stalled) continue;
            // The slope of the ticks over the window's state ups: a state up
            // leaves with its frame, up to a frame after its tick's time.
            double st = 0, sk = 0, stt = 0, stk = 0;
            const double n = (double)(j - i + 1);
            for (size_t k = i; k <= j; k++) {
                const double t = in[k].time - in[i].time, tick = (double)(in[k].sim_tick - in[i].sim_tick);
                st += t, sk += tick, stt += t * t, stk += t * tick;
            }
            rates.push_back((n * stk - st * sk) / (n * stt - st * st));
        }
        ASSERT_FALSE(rates.empty());
        std::sort(rates.begin(), rates.end());
        EXPECT_LE(widest, 128);
        EXPECT_GE(rates.front(), 128 * 0.98);
        EXPECT_LE(rates.back(), 128 * 1.02);
        printf("%s: at most %lld ticks from the server's; over 2 s %.1f / %.1f / %.1f ticks a second (min / median / "
               "max of %zu windows)\n",
               p.name, widest, rates.front(), rates[rates.size() / 2], rates.back(), rates.size());
    }
    EXPECT_NE(g.log().find("Ignoring server clock"), std::string::npos) << g.log_tail();
}

TEST(OnlineRace, AGameStoppedMidRaceFollowsTheServerAgainWithinTenSeconds)
{
    // Stopped (SIGSTOP) for 20 s, then for 70 s, more than a minute of the
    // server's ticks; each time 20 s of racing follow. About 2.5 minutes.
    const std::string hash = probe_hash();
    ASSERT_EQ(hash.size(), 40u) << hash;
    e2e::helper server;
    const int port = start_server(server, {"--hash", hash, "--disconnect-at", "140"});
    ASSERT_GT(port, 0) << server.err();
    e2e::game g;
    ASSERT_TRUE(start_game(g, {"--connect", "127.0.0.1:" + std::to_string(port)}, "record=Yes\n"));
    ASSERT_TRUE(wait_for_racing(server)) << server.out() << g.err();
    sleep(10);
    for (int stop : {20, 70}) {
        g.signal(SIGSTOP);
        sleep((unsigned)stop);
        g.signal(SIGCONT);
        sleep(20);
    }
    ASSERT_TRUE(server.wait_for_out("end: scenario done", start_timeout + 60)) << server.out().substr(0, 3000);
    usleep(500000);
    quit_game(g);
    expect_no_sanitizer_report(g);

    // The stops are the gaps of more than 15 s between state ups. Within 10 s
    // of the end of each, a state up carries a tick within 1 s of the server's,
    // and from then on every one within 1 s, give or take the stalls of a
    // loaded machine (gaps beyond 1/8 s between them).
    const std::vector<state_up> ups = state_ups(server_lines(server.out()));
    int stops = 0;
    for (size_t i = 1; i < ups.size(); i++) {
        if (ups[i].time - ups[i - 1].time < 15) continue;
        stops++;
        const double resumed = ups[i].time;
        double caught = -1, stalled = 0;
        long long widest = 0;
        for (size_t k = i; k < ups.size() && ups[k].time < resumed + 18; k++) {
            if (k > i && ups[k].time - ups[k - 1].time > 15) break;
            const long long off = llabs(ups[k].tick - ups[k].sim_tick);
            if (caught < 0) {
                if (off <= 128) caught = ups[k].time;
                continue;
            }
            stalled += std::max(0.0, ups[k].time - ups[k - 1].time - 0.125);
            EXPECT_LE(off, 128 + (long long)(stalled * 128)) << ups[k].time;
            widest = std::max(widest, off);
        }
        ASSERT_GE(caught, 0) << "never within 1 s after the stop ending at " << resumed << "\n" << g.log_tail();
        EXPECT_LE(caught - resumed, 10.0);
        printf("stop of %.1f s: %lld ticks behind at the first state up, within 1 s after %.2f s, then at most %lld "
               "ticks off (%.2f s stalled)\n",
               ups[i].time - ups[i - 1].time, ups[i].tick - ups[i].sim_tick, caught - resumed, widest, stalled);
    }
    EXPECT_EQ(stops, 2) << server.out().substr(0, 3000);
    // The game stepped to the server's tick once for each stop (a clock sent
    // just before the stop and read after it is ignored: it is that much
    // late). A loaded machine can leave the game more than 2 s behind after
    // the track load, and that step is a short one.
    int long_steps = 0;
    std::istringstream log(g.log());
    for (std::string line; std::getline(log, line);) {
        const size_t at = line.find("Stepping from tick ");
        long long from = 0, to = 0;
        if (at == std::string::npos ||
            sscanf(line.c_str() + at, "Stepping from tick %lld to the server's %lld", &from, &to) != 2)
            continue;
        if (to - from > 15 * 128) long_steps++;
    }
    EXPECT_EQ(long_steps, 2) << g.log_tail();

    // The recording holds a tick for every tick of the session, the steps'
    // too: record k is tick k, so it reaches the last state up's tick less
    // the 127 it runs behind, then a few seconds of the game after the
    // server's "disconnected".
    testutil::demo_records demo;
    demo.riders = 1;
    ASSERT_TRUE(demo.read(g.home() + "demos/default.kvdemo", 3)) << demo.bytes.substr(0, 80);
    const long long recorded = (long long)demo.ticks, raced = ups.back().sim_tick - 127;
    printf("the recording holds %lld ticks; the last state up was at tick %lld\n", recorded, ups.back().sim_tick);
    EXPECT_GE(recorded, raced);
    EXPECT_LE(recorded, raced + 5 * 128);
}

// Where a state up puts the own bike's frame: x and z in feet on the default
// track's terrain (course_extent a side, the 24-bit fields its fractions); false
// without the fields.
bool state_up_place(const std::string& line, double* x, double* z)
{
    const size_t at = line.find(" pos=");
    unsigned px = 0, py = 0, pz = 0;
    if (at == std::string::npos || sscanf(line.c_str() + at, " pos=%u,%u,%u", &px, &py, &pz) != 3) return false;
    *x = px / 16777216.0 * course_extent;
    *z = pz / 16777216.0 * course_extent;
    return true;
}

TEST(OnlineRace, AGameStoppedAcrossTheDropFindsItsPostDownAtTheContinue)
{
    // The player holds the throttle against the raised post; the game is
    // stopped 40 s, from before the drop to 16 s or more after it. At the
    // continue it steps to the server's tick: its post lies flat, and the bike
    // is away and 50 ft on within 4 s. About a minute and a half.
    const std::string hash = probe_hash();
    ASSERT_EQ(hash.size(), 40u) << hash;
    e2e::helper server;
    const int port = start_server(server, {"--hash", hash, "--countdown", "40"});
    ASSERT_GT(port, 0) << server.err();
    e2e::game g;
    ASSERT_TRUE(start_game(g, {"--connect", "127.0.0.1:" + std::to_string(port)}));
    ASSERT_TRUE(wait_for_racing(server)) << server.out() << g.err();
    ASSERT_TRUE(e2e::focus_window(g, 30));
    g.on_display({"xdotool", "keydown", "x"});
    // The drop on the server's clock (its tick is 1 + 128 a second of its
    // time), and the server's time now: its last line.
    std::vector<server_line> lines = server_lines(server.out());
    const long long start = setup_start_tick(lines);
    ASSERT_GT(start, 0);
    const double drop = (double)(start - 1) / 128;
    const double now = lines.back().time;
    if (now > drop - 2) GTEST_SKIP() << "the game was racing only " << drop - now << " s before the drop";
    // Stopped 24 s before the drop (or now, when that is past), for 40 s.
    const double stop_at = std::max(now + 0.5, drop - 24);
    usleep((useconds_t)((stop_at - now) * 1e6));
    g.signal(SIGSTOP);
    sleep(40);
    g.signal(SIGCONT);
    sleep(6);
    g.on_display({"xdotool", "keyup", "x"});
    quit_game(g);
    expect_no_sanitizer_report(g);

    // The bike's place in every state up: where it stood before the stop, and
    // how long after the first state up of the continue it was past its post
    // (6 ft on: the raised post holds it within 3 ft) and 50 ft on.
    lines = server_lines(server.out());
    double grid_x = 0, grid_z = 0, resumed = -1, crept = 0, past_post = -1, away = -1, last = -1;
    bool placed = false;
    for (const server_line& l : lines) {
        if (!starts_with(l.text, "recv state_up ")) continue;
        double x, z;
        ASSERT_TRUE(state_up_place(l.text, &x, &z)) << l.text;
        if (!placed) grid_x = x, grid_z = z, placed = true;
        const double moved = std::hypot(x - grid_x, z - grid_z);
        if (resumed < 0 && last >= 0 && l.time - last > 15) resumed = l.time;
        last = l.time;
        if (resumed < 0) {
            crept = std::max(crept, moved);
            continue;
        }
        if (past_post < 0 && moved > 6) past_post = l.time - resumed;
        if (away < 0 && moved > 50) away = l.time - resumed;
    }
    ASSERT_GE(resumed, 0) << "no stop in the state ups";
    EXPECT_LT(resumed - 40, drop) << "the stop ended before the drop";
    EXPECT_GE(resumed, drop + 15) << "the stop ended " << resumed - drop << " s after the drop";
    EXPECT_LT(crept, 3.0) << "the raised post let the bike through before the stop";
    ASSERT_GE(past_post, 0) << "the bike never passed its post after the continue\n" << g.log_tail();
    EXPECT_LE(past_post, 1.0);
    ASSERT_GE(away, 0) << "the bike never got 50 ft on after the continue\n" << g.log_tail();
    EXPECT_LE(away, 4.0);
    EXPECT_NE(g.log().find("Stepping from tick "), std::string::npos) << g.log_tail();
    printf("stopped %.1f s before the drop until %.1f s after it; crept %.2f ft before; past the post %.2f s and "
           "50 ft on %.2f s after the continue\n",
           drop - (resumed - 40), resumed - drop, crept, past_post, away);
}

// Where rider i of the demo stands halfway from the drop to the demo's end
// (the race and what follows the server's "disconnected": the riders on the
// grid): its frame position as fractions of the terrain's box; false when it is
// blank there (not heard from) or the demo ends before the drop.
bool standing_position(const testutil::demo_records& d, int i, double out[3])
{
    if (d.drop < 0 || d.ticks <= (size_t)d.drop) return false;
    const uint8_t* record = d.record(((size_t)d.drop + d.ticks) / 2, i);
    testutil::record_position(record, out);
    return out[0] != 0 || out[1] != 0 || out[2] != 0;
}

TEST(OnlineRace, TwoGamesRaceEachOtherAndASpectatorSeesBoth)
{
    const std::string hash = probe_hash();
    ASSERT_EQ(hash.size(), 40u) << hash;
    e2e::helper server;
    // The race sets up once all three games are there; the third to come watches.
    const int port = start_server(server, {"--hash", hash, "--wait-clients", "3", "--spectator-from", "2",
                                           "--countdown", "6", "--disconnect-at", "16"});
    ASSERT_GT(port, 0) << server.err();
    e2e::game games[3];
    for (int k = 0; k < 3; k++)
        ASSERT_TRUE(start_game(games[k], {"--connect", "127.0.0.1:" + std::to_string(port)},
                               "record=Yes\nnumber=" + std::to_string(41 + k) + "\n"));
    ASSERT_TRUE(server.wait_for_out("end: scenario done", start_timeout + 120)) << server.out().substr(0, 4000);
    usleep(500000);
    for (e2e::game& g : games) {
        quit_game(g);
        expect_no_sanitizer_report(g);
    }

    const std::vector<server_line> lines = server_lines(server.out());
    const long long start = setup_start_tick(lines);
    size_t setups = 0;
    for (const server_line& l : lines) {
        if (!starts_with(l.text, "send race_setup ")) continue;
        setups++;
        EXPECT_EQ(field(l.text, "start_tick"), start) << l.text;
    }
    EXPECT_GE(setups, 3u);

    // Each demo holds two riders: a racer itself and the other racer, the
    // spectator both racers. Every one was heard in the race, and each racer
    // stands where the others saw it.
    testutil::demo_records demos[3];
    std::vector<std::pair<std::string, std::vector<double>>> seen;  // number, position
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        demos[k].riders = 2;
        ASSERT_TRUE(demos[k].read(games[k].home() + "demos/default.kvdemo", 3))
            << demos[k].bytes.substr(0, 80) << games[k].log_tail();
        EXPECT_EQ(demos[k].drop, start);
        for (int i = 0; i < 2; i++) {
            double p[3];
            ASSERT_TRUE(standing_position(demos[k], i, p)) << "rider " << demos[k].numbers[(size_t)i] << " blank";
            seen.push_back({demos[k].numbers[(size_t)i], {p[0], p[1], p[2]}});
        }
    }
    for (const auto& a : seen) {
        for (const auto& b : seen) {
            if (a.first != b.first) continue;
            // Within 1/512 of the box: the racers stand on the grid.
            for (int c = 0; c < 3; c++) EXPECT_NEAR(a.second[(size_t)c], b.second[(size_t)c], 1.0 / 512) << a.first;
        }
    }
    std::vector<std::string> numbers;
    for (const auto& a : seen) numbers.push_back(a.first);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    ASSERT_EQ(numbers.size(), 2u);
    // Two riders at two gates, not one rider seen twice.
    std::vector<double> first, second;
    for (const auto& a : seen) (a.first == numbers[0] ? first : second) = a.second;
    EXPECT_NE(first, second);
    printf("start tick %lld for all; riders seen:", start);
    for (const auto& a : seen)
        printf(" %s at (%.5f, %.5f, %.5f)", a.first.c_str(), a.second[0], a.second[1], a.second[2]);
    printf("\n");
}

TEST(OnlineRace, AWelcomeWithoutAUsableSlotIsLeftWithAMessage)
{
    for (const char* slot : {"160", "0xFFFFFFFF"}) {
        SCOPED_TRACE(slot);
        e2e::helper server;
        const int port = start_server(server, {"--welcome-slot", slot});
        ASSERT_GT(port, 0) << server.err();
        e2e::game g;
        ASSERT_TRUE(start_game(g, {"--connect", "127.0.0.1:" + std::to_string(port)}));
        ASSERT_TRUE(server.wait_for_out("send welcome", start_timeout)) << server.out() << g.err();
        // The client says bye at once and asks nothing more.
        ASSERT_TRUE(server.wait_for_out("recv bye", 5)) << server.out();
        sleep(3);
        double welcome = -1, bye = -1;
        size_t after_bye = 0;
        for (const server_line& l : server_lines(server.out())) {
            if (welcome < 0 && starts_with(l.text, "send welcome ")) welcome = l.time;
            if (bye < 0 && starts_with(l.text, "recv bye ")) bye = l.time;
            else if (bye >= 0 && starts_with(l.text, "recv ")) after_bye++;
        }
        EXPECT_LE(bye - welcome, 5.0);
        EXPECT_EQ(after_bye, 0u) << server.out();
        quit_game(g);
        expect_no_sanitizer_report(g);
        EXPECT_NE(g.log().find("Server gave no usable slot"), std::string::npos) << g.log_tail();
    }
}

// Waits until the file exists; false after `seconds`.
bool wait_for_file(const std::string& path, double seconds)
{
    for (double waited = 0; !testutil::file_exists(path); waited += 0.1) {
        if (waited >= seconds) return false;
        usleep(100000);
    }
    return true;
}

// Waits until the log holds `text` `count` times; false after `seconds`.
bool wait_for_count(const e2e::game& g, const std::string& text, size_t count, double seconds)
{
    for (double waited = 0; count_of(g.log(), text) < count; waited += 0.1) {
        if (waited >= seconds) return false;
        usleep(100000);
    }
    return true;
}

TEST(OnlineRace, TheEditLockHoldsWhileOnlineAndOnlyThen)
{
    const std::string hash = probe_hash();
    ASSERT_EQ(hash.size(), 40u) << hash;
    e2e::helper server;
    const int port = start_server(server, {"--hash", hash});
    ASSERT_GT(port, 0) << server.err();
    e2e::game g;
    // Started offline with the editor, on the track the server races.
    ASSERT_TRUE(start_game(g, {"--track", "ridevazava", "--editor"},
                           "server_name=127.0.0.1:" + std::to_string(port) + "\n"));
    const std::string failed = e2e::reach_main_menu(g, start_timeout);
    ASSERT_EQ(failed, "");
    const std::string saved = g.home() + "ridevazava/edinfo";
    // Into the editor, which saves with "s", and back to the riding view (the
    // views cycle: riding, editor, orbit, track cameras).
    // Into the editor, which saves with "s", and out of it again. The views
    // cycle (riding, editor, orbit, track cameras) with Tab, and the editor's
    // map is told from the other views by its top: ground, where they show sky.
    const std::string shot = g.dir.path + "/view.png";
    auto in_editor = [&g, &shot] {
        const std::string window = g.on_display({"xdotool", "search", "--name", "^Corvale$"}).out;
        const std::string id = window.substr(0, window.find('\n'));
        if (id.empty() || g.on_display({"import", "-window", id, shot}).exit_status != 0) return false;
        const std::string rgb =
            g.on_display({"convert", shot, "-format", "%[fx:int(255*p{160,4}.g)] %[fx:int(255*p{160,4}.b)]", "info:"})
                .out;
        int green = 0, blue = 0;
        return sscanf(rgb.c_str(), "%d %d", &green, &blue) == 2 && blue < green;
    };
    auto save_in_editor = [&g, &in_editor] {
        for (int tries = 0; tries < 8 && !in_editor(); tries++) {
            e2e::keys(g, {"Tab"}, true);
            sleep(1);
        }
        ASSERT_TRUE(in_editor()) << "no editor view";
        e2e::keys(g, {"s"}, true);
        sleep(1);
        for (int tries = 0; tries < 8 && in_editor(); tries++) {
            e2e::keys(g, {"Tab"}, true);
            sleep(1);
        }
    };

    // (a) Connected from the Multiplayer page: the server's track is locked.
    e2e::keys(g, {"Down", "Down", "Down", "Down"}, false);
    e2e::keys(g, {"Return"}, true);  // Multiplayer
    e2e::keys(g, {"Down"}, false);
    e2e::keys(g, {"Return"}, true);  // Connect, which closes the menu
    ASSERT_TRUE(wait_for_racing(server)) << server.out() << g.log_tail();
    ASSERT_NO_FATAL_FAILURE(save_in_editor());
    sleep(2);
    EXPECT_FALSE(testutil::file_exists(saved)) << "a server's track saved while connected";

    // (b) Left, then a New Race on the same track: editable again.
    e2e::keys(g, {"Escape"}, true);  // the main menu, at its first row
    e2e::keys(g, {"Down", "Down", "Down", "Down"}, false);
    e2e::keys(g, {"Return"}, true);  // Multiplayer
    e2e::keys(g, {"Down"}, false);
    e2e::keys(g, {"Return"}, true);  // Disconnect: a bye, which the server answers
    ASSERT_TRUE(server.wait_for_out("recv bye", 30)) << server.out();
    sleep(1);
    e2e::keys(g, {"Up"}, false);
    e2e::keys(g, {"Return"}, true);  // Back to Main Menu
    const size_t sessions = count_of(g.log(), "MB texture memory used");
    e2e::menu_start_new_race(g);
    ASSERT_TRUE(wait_for_count(g, "MB texture memory used", sessions + 1, start_timeout)) << g.log_tail();
    sleep(2);  // the first frames
    ASSERT_NO_FATAL_FAILURE(save_in_editor());
    EXPECT_TRUE(wait_for_file(saved, 30)) << "the track stayed locked offline\n" << g.log_tail();
    keep_frame(g, "editor_unlocked");
    quit_game(g);
    expect_no_sanitizer_report(g);
}

}  // namespace
