// The log file, the option switches, the clock and sleep, the message box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "platform/log.h"
#include "support/testutil.h"

using testutil::in_child;
using testutil::run_self;

// Each log case runs in a child process: the log starts once per process.
static std::string log_dir()
{
    // An unset variable gives null, which std::string must not be built from, so it becomes an
    // empty string.
    const char* d = getenv("LOG_TEST_DIR");
    return d ? d : "";
}

// Parent and child run the same test body: the parent starts the test again through run_self with
// the listed environment, then checks the file the child left behind. The directory exists only in
// the parent, so its path reaches the child in LOG_TEST_DIR.
TEST(Log, AppendPathAndNamingMessage)
{
    if (in_child()) {
        // The environment already gives a path, so this first message must neither open its own
        // file nor show up as a line.
        vorl_log("VORL_LOGFILE=%s/ignored.txt", log_dir().c_str());
        vorl_log("hello %d\n", 42);
        vorl_log_close();
        // After the close a message is lost without a trace; the pattern below has no room for it.
        vorl_log("dropped\n");
        return;
    }
    testutil::temp_dir dir;
    testutil::write_file(dir / "log.txt", "old line\n");
    auto r = run_self("Log.AppendPathAndNamingMessage",
                      {"VORL_LOGFILE=>>" + (dir / "log.txt"), "VORL_LOGFILE_FLAGS", "LOG_TEST_DIR=" + dir.path});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::string text = testutil::read_file(dir / "log.txt");
    // regex_match has to cover the whole text, so this fixes the number and order of the lines as
    // well as their wording. The old line comes first and has no time stamp.
    std::regex want("old line\n"
                    "\\[\\d+:\\d\\d:\\d\\d\\.\\d\\d\\] Logfile \"" + dir.path + "/log.txt\" opened\n"
                    "\\[\\d+:\\d\\d:\\d\\d\\.\\d\\d\\] VORL 0.31\n"
                    "\\[\\d+:\\d\\d:\\d\\d\\.\\d\\d\\] hello 42\n");
    EXPECT_TRUE(std::regex_match(text, want)) << text;
    EXPECT_FALSE(testutil::file_exists(dir / "ignored.txt"));
}

TEST(Log, OpenModes)
{
    if (in_child()) {
        vorl_log("line\n");
        return;
    }
    struct {
        std::string prefix;
        const char* flags;
        bool keeps_old;
    } cases[] = {
        {"", nullptr, false},   // plain path truncates
        {">", nullptr, false},  // single ">" truncates too
        {">>", nullptr, true},  // ">>" appends
        {"", "a", true},        // the flags replace the mode
        {">>", "w", false},
    };
    for (auto& c : cases) {
        testutil::temp_dir dir;
        testutil::write_file(dir / "log.txt", "old\n");
        std::vector<std::string> env = {"VORL_LOGFILE=" + c.prefix + (dir / "log.txt")};
        // Without flags only the bare variable name is passed, so the prefix alone decides the
        // mode.
        env.push_back(c.flags ? std::string("VORL_LOGFILE_FLAGS=") + c.flags : "VORL_LOGFILE_FLAGS");
        auto r = run_self("Log.OpenModes", env);
        ASSERT_EQ(r.exit_status, 0);
        std::string text = testutil::read_file(dir / "log.txt");
        // rfind with position 0 can match only at the very start, so this asks whether the old
        // text is still the beginning of the file.
        EXPECT_EQ(text.rfind("old\n", 0) == 0, c.keeps_old) << c.prefix << " " << (c.flags ? c.flags : "");
        EXPECT_NE(text.find("] line\n"), std::string::npos);
    }
}

TEST(Log, NamingMessageOpensFileAndControlMessages)
{
    if (in_child()) {
        // With no path in the environment, the first message names the file. It has no line end
        // here, while the later one at second.txt does.
        vorl_log("VORL_LOGFILE=%s/named.txt", log_dir().c_str());
        vorl_log("\x13NOFLUSH");
        // The literal is split because a hex escape takes in every hex digit that follows, and F
        // is one. NOFLUSH and other start with letters that are not hex digits, so they need no
        // split.
        vorl_log("\x13" "FLUSH");
        vorl_log("\x13other");
        vorl_log("VORL_LOGFILE=%s/second.txt\n", log_dir().c_str());
        vorl_error("bad thing");
        return;
    }
    testutil::temp_dir dir;
    auto r = run_self("Log.NamingMessageOpensFileAndControlMessages", {"VORL_LOGFILE", "LOG_TEST_DIR=" + dir.path});
    ASSERT_EQ(r.exit_status, 0);
    std::string text = testutil::read_file(dir / "named.txt");
    EXPECT_NE(text.find("Logfile \"" + dir.path + "/named.txt\" opened\n"), std::string::npos);
    // This search covers NOFLUSH too, since it contains the same word.
    EXPECT_EQ(text.find("FLUSH"), std::string::npos);
    EXPECT_EQ(text.find("other"), std::string::npos);
    // A naming message after the first call is an ordinary line.
    EXPECT_NE(text.find("] VORL_LOGFILE=" + dir.path + "/second.txt\n"), std::string::npos);
    EXPECT_NE(text.find("] Error: bad thing\n"), std::string::npos);
    EXPECT_FALSE(testutil::file_exists(dir / "second.txt"));
}

TEST(Log, NoPathWritesNothing)
{
    if (in_child()) {
        vorl_log("first\n");
        // The last error has a fixed text until vorl_error is called, and vorl_error stores its
        // message even when there is no log file.
        EXPECT_STREQ(vorl_last_error(), "Unknown");
        vorl_error("x");
        EXPECT_STREQ(vorl_last_error(), "x");
        return;
    }
    testutil::temp_dir dir;
    auto r = run_self("Log.NoPathWritesNothing", {"VORL_LOGFILE"});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
}

TEST(Log, ThreadsNeverInterleave)
{
    if (in_child()) {
        auto spam = [](char c) {
            std::string s(200, c);
            for (int i = 0; i < 300; i++) vorl_log("%s\n", s.c_str());
        };
        // The child never closes the log, so the line count below also shows that unflushed lines
        // reach the file by the time the process ends.
        vorl_log("\x13NOFLUSH");
        std::thread a(spam, 'a'), b(spam, 'b');
        a.join();
        b.join();
        return;
    }
    testutil::temp_dir dir;
    auto r = run_self("Log.ThreadsNeverInterleave", {"VORL_LOGFILE=" + (dir / "log.txt")});
    ASSERT_EQ(r.exit_status, 0);
    std::string text = testutil::read_file(dir / "log.txt");
    // A line must be 200 equal letters after one time stamp; a single letter from the other
    // thread, or a second stamp inside the line, fails the match.
    std::regex line("\\[[^\\]]*\\] (a{200}|b{200}|Logfile.*|VORL 0.31)");
    size_t start = 0, lines = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        std::string one = text.substr(start, end - start);
        EXPECT_TRUE(std::regex_match(one, line)) << one;
        start = end + 1;
        lines++;
    }
    // Two threads write 300 lines each, and the opening adds two more, the file name and the
    // version: 2 * 300 + 2 = 602.
    EXPECT_EQ(lines, 602u);
}

// ---- option switches -----------------------------------------------------------

TEST(Options, Table)
{
    if (in_child()) {
        // VORL_OPTIONS is read on the first query and kept.
        EXPECT_EQ(vorl_option_bool("dsnd", 1), 1);        // bad value: default
        EXPECT_EQ(vorl_option_bool("waveout", 1), 0);     // off
        EXPECT_EQ(vorl_option_bool("threaded", 0), 1);    // on
        EXPECT_EQ(vorl_option_bool("dinput", 1), 0);      // no
        EXPECT_EQ(vorl_option_bool("dinputsticksonly", 1), 1);  // key includes the colon
        EXPECT_EQ(vorl_option_int("sound-rate", 22050), 44100); // trailing letters ignored
        EXPECT_EQ(vorl_option_int("sound-channels", 16), 16);   // empty value: default
        EXPECT_EQ(vorl_option_int("sound-mixahead", 125), -40); // blanks and sign
        EXPECT_EQ(vorl_option_int("absent", 7), 7);
        EXPECT_EQ(vorl_option_bool("yesno", 0), 1);
        return;
    }
    testutil::temp_dir dir;
    auto r = run_self("Options.Table",
                      {"VORL_LOGFILE=" + (dir / "log.txt"),
                       "VORL_OPTIONS=[dsnd:maybe] junk [waveout:off][threaded:on][dinput:no]"
                       "[sound-rate:44100hz][sound-channels:][sound-mixahead:  -40][yesno:yes]"});
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
    std::string text = testutil::read_file(dir / "log.txt");
    EXPECT_NE(text.find("] unrecognized setting for dsnd\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] unrecognized setting for sound-channels\n"), std::string::npos) << text;
    // A number followed by letters counts as a good setting, so unlike the empty value it leaves
    // no message.
    EXPECT_EQ(text.find("sound-rate"), std::string::npos);
}

// ---- clock, sleep, message box ---------------------------------------------------

TEST(Clock, SleepWaitsAtLeastTheInterval)
{
    int s0, u0, s1, u1;
    vorl_time(&s0, &u0);
    EXPECT_EQ(u0 % 1000, 0);
    vorl_sleep(0, 1500);
    vorl_time(&s1, &u1);
    // The microsecond difference may be negative when a second boundary is crossed: from 1 s
    // 999000 to 2 s 1000 gives 1000000 - 998000 = 2000.
    long elapsed_us = (long)(s1 - s0) * 1000000 + (u1 - u0);
    EXPECT_GE(elapsed_us, 1000);  // clock resolution is 1 ms: 1.5 ms reads as at least 1
    int64_t before = vorl_time_ms();
    vorl_sleep(0, 20000);
    EXPECT_GE(vorl_time_ms() - before, 20);
    vorl_sleep(0, 0);
}

TEST(MessageBox, PrintsWithoutDisplayAndCutsAt1023)
{
    if (in_child()) {
        std::string long_text(2000, 'x');
        vorl_message_box("Problem", "%s", long_text.c_str());
        return;
    }
    auto r = run_self("MessageBox.PrintsWithoutDisplayAndCutsAt1023", {"DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_EQ(r.exit_status, 0);
    // The limit applies to the formatted text alone; the title, colon and line end come on top of
    // the 1023 characters.
    EXPECT_EQ(r.err, "Problem: " + std::string(1023, 'x') + "\n");
}

TEST(Mutex, LockUnlock)
{
    vorl_mutex* m = vorl_mutex_create();
    // A plain int on purpose: without mutual exclusion, increments from the two threads could be
    // lost and the total would fall short of 20000.
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; i++) {
            EXPECT_EQ(vorl_mutex_lock(m), 1);
            counter++;
            vorl_mutex_unlock(m);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
    vorl_mutex_destroy(m);
}
