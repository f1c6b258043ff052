// A session started from the command line, in a 320 x 240 window under Xvfb:
// "--track" starts one at once (one "MB texture memory used" line), also on a
// folder that is not installed; "--connect" waits for the server instead; the
// recorded audio holds whole ticks and the recorded video whole frames.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/e2e.h"
#include "support/testutil.h"

namespace {

constexpr double start_timeout = 120;
const char* const texture_line = "MB texture memory used";

// Starts the program with a settings file for a small window.
bool start_small(e2e::game& g, const std::vector<std::string>& args)
{
    const std::string home = g.dir.path + "/xdg/Corvale";
    if (system(("mkdir -p '" + home + "'").c_str()) != 0) return false;
    testutil::write_file(home + "/config", "video_mode=Windowed\nxres=320\nyres=240\n");
    return g.start("640x480", args);
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// Lets the program run on for a while.
void run_on(double seconds) { usleep((useconds_t)(seconds * 1e6)); }

TEST(SessionProgram, TrackStartsASessionAndRecordsWholeAudioTicks)
{
    e2e::game g;
    const std::string audio_file = g.dir.path + "/a.raw";
    ASSERT_TRUE(start_small(g, {"--track", "ridevazava", "--lock-fps", "32", "--record-audio", audio_file}));
    ASSERT_TRUE(g.wait_for_log(texture_line, start_timeout)) << g.log_tail() << g.err();
    run_on(3);
    g.signal(SIGTERM);
    ASSERT_EQ(g.wait(60), 0) << g.log_tail() << g.err();
    EXPECT_EQ(count_of(g.log(), texture_line), 1u) << g.log_tail();

    const std::string audio = testutil::read_file(audio_file);
    EXPECT_GT(audio.size(), 0u);
    EXPECT_EQ(audio.size() % 1380, 0u) << audio.size();
}

TEST(SessionProgram, ConnectWaitsForTheServerInsteadOfStartingTheTrack)
{
    e2e::game g;
    ASSERT_TRUE(start_small(g, {"--track", "ridevazava", "--connect", "127.0.0.1:1"}));
    ASSERT_TRUE(g.wait_for_log("Contacting server", start_timeout)) << g.log_tail() << g.err();
    run_on(3);
    g.signal(SIGTERM);
    ASSERT_EQ(g.wait(60), 0) << g.log_tail() << g.err();
    const std::string log = g.log();
    EXPECT_GE(count_of(log, "Contacting server"), 2u) << g.log_tail();
    EXPECT_EQ(count_of(log, texture_line), 0u) << g.log_tail();
}

// Standard output as whole binary PPM frames of the given size; the count, or
// -1 when anything else is there.
int whole_frames(const std::string& out, int width, int height)
{
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    const size_t frame = header.size() + (size_t)width * height * 3;
    if (out.size() % frame != 0) return -1;
    for (size_t at = 0; at < out.size(); at += frame)
        if (out.compare(at, header.size(), header) != 0) return -1;
    return (int)(out.size() / frame);
}

TEST(SessionProgram, RecordVideoWritesWholeFramesOnlyInASession)
{
    for (bool track : {true, false}) {
        SCOPED_TRACE(track ? "with --track" : "title screen");
        e2e::game g;
        std::vector<std::string> args = {"--lock-fps", "32", "--record-video"};
        if (track) args.insert(args.begin(), {"--track", "ridevazava"});
        ASSERT_TRUE(start_small(g, args));
        ASSERT_TRUE(g.wait_for_log(track ? texture_line : "GL_EXTENSIONS: ", start_timeout)) << g.log_tail() << g.err();
        run_on(3);
        g.signal(SIGTERM);
        ASSERT_EQ(g.wait(60), 0) << g.log_tail() << g.err();
        const std::string out = g.out();
        if (track) {
            EXPECT_GT(whole_frames(out, 320, 240), 0) << out.size() << " bytes";
        } else {
            EXPECT_EQ(out.size(), 0u);
        }
    }
}

TEST(SessionProgram, UninstalledTrackStartsOnTheSelectedEntry)
{
    e2e::game g;
    ASSERT_TRUE(start_small(g, {"--track", "no-such-track"}));
    ASSERT_TRUE(g.wait_for_log(texture_line, start_timeout)) << g.log_tail() << g.err();
    g.signal(SIGTERM);
    ASSERT_EQ(g.wait(60), 0) << g.log_tail() << g.err();
    EXPECT_EQ(count_of(g.log(), texture_line), 1u);
    // The settings written at the quit keep the entry the session ran on.
    const std::string config = testutil::read_file(g.home() + "config");
    EXPECT_NE(config.find("\ntrack=ridevazava\n"), std::string::npos) << config;
}

}  // namespace
