// The console's lines headless, with a fresh home folder and the network's
// outgoing queue observed: the entry's history and scrolling, chat and its
// limits, the command table's matching, the setup files, the upload, the
// demo's name, the keyframes and the keyframe camera between them, and the
// commands that need a watched rider.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/app.h"
#include "net/net.h"
#include "net/packet.h"
#include "render/gfx.h"
#include "render/view.h"
#include "resources/vfs.h"
#include "shell/bindings.h"
#include "shell/commands.h"
#include "shell/console.h"
#include "shell/demo.h"
#include "shell/hud.h"
#include "shell/main_loop.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "shell/step.h"
#include "sim/engine_sound.h"
#include "support/ride_fixture.h"
#include "support/testutil.h"

namespace {

// Drives the console by two ways in, run_console_line for a single line and console_key for the
// entry as typed, and checks the globals, files, queued packets and messages that come of it. A
// console_watch notes where the message ring stands, so a case sees just the messages written
// after it was made. The console's state is global and carries over from line to line, so the
// order of the steps in a test matters. The commands that need a rider run on the ride fixture,
// while the keyframe camera is asked directly about keyframes put in the array by hand.
constexpr int key_up = 0x1001, key_down = 0x1002, key_enter = 0x1005, key_page_up = 0x1009, key_page_down = 0x100a;

// The named codes go to indices 0, 1, 4, 10 and 11 of the window's table, so the keys the tests
// press are the ones the table holds. The order follows the menu key indices, so a code moved here
// changes its meaning.
void set_menu_keys()
{
    const int keys[menu_key_count] = {key_up,  key_down, 0x1003, 0x1004, key_enter, 0x1006,
                                      0x1007, 0x1008,   0x2000, 0x2002, key_page_up, key_page_down};
    memcpy(window_state.menu_keys, keys, sizeof keys);
}

// Messages written to the console since the watcher was made.
struct console_watch {
    // Taken at construction, so the watch has to be made before the command it observes.
    int start = message_ring.write_index;
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        // Walks forward from the start and wraps at the ring's end. Equal indices mean no
        // messages, so a burst of exactly message_ring_size messages would look like none.
        for (int i = start; i != message_ring.write_index; i = (i + 1) % message_ring_size)
            out.push_back(message_ring.lines[i]);
        return out;
    }
    // Ends each message with a bar, so one comparison covers the texts, their order and their
    // number: two messages a and b give "a|b|", and silence gives an empty string.
    std::string all() const
    {
        std::string s;
        for (const auto& l : lines()) s += l + "|";
        return s;
    }
};

// Goes through the Enter key rather than run_console_line, because the history and the clearing of
// the entry are handled there. The cursor is set to the end as if the text had been typed.
void type_line(const char* text)
{
    widget_text_set(&console_entry, text);
    console_entry.cursor = (int)strlen(text);
    console_key(key_enter);
}

// Gives a test its own data folders and a connection and keyframe array in their starting state.
// Tests that open a socket or start an upload may leave them open, since TearDown closes them.
struct console_test : ::testing::Test {
    testutil::temp_dir base, data;
    std::string home;
    void SetUp() override
    {
        // Set before a command runs, so that files are looked for under the temporary folders;
        // `home` spells out the folder the console is expected to write in.
        setenv("XDG_DATA_HOME", base.path.c_str(), 1);
        setenv("KV_HOME", data.path.c_str(), 1);
        home = base.path + "/Corvale/";
        set_menu_keys();
        app.total_time = 100;
        net_connection = net_connection_t{};
        grow_array_init(&camera_keyframes, sizeof(camera_keyframe));
    }
    void TearDown() override
    {
        grow_array_free(&camera_keyframes);
        if (net_connection.socket != -1) net_client_reset();
        // The pointer is cleared after closing so that a later test doesn't take the closed file
        // for a transfer in progress.
        if (net_upload_file) vfs_close(net_upload_file);
        net_upload_file = nullptr;
    }
};

TEST_F(console_test, HistoryKeepsHundredLinesAndWalksBetweenThem)
{
    for (int i = 0; i < 105; i++) type_line(("/bbopt" + std::to_string(i)).c_str());
    EXPECT_EQ(console_history_count, 100);
    // Index 0 belongs to the line being edited, so a full history of 100 holds 99 entered lines.
    // With number 104 at index 1, index 99 holds 104 - 98 = 6.
    EXPECT_STREQ(console_history[1], "/bbopt104");
    EXPECT_STREQ(console_history[99], "/bbopt6");  // the five oldest are gone
    EXPECT_STREQ(console_entry.buffer, "");

    // Text not yet entered; the first Up must put it aside at index 0, where the walk back down
    // finds it again.
    widget_text_set(&console_entry, "/tog");
    console_key(key_up);
    EXPECT_STREQ(console_entry.buffer, "/bbopt104");
    EXPECT_EQ(console_entry.cursor, 9);
    // More presses than there are lines, so the cursor has to stop at the last index, 99, instead
    // of running past the history.
    for (int i = 0; i < 120; i++) console_key(key_up);
    EXPECT_EQ(console_history_cursor, 99);
    EXPECT_STREQ(console_entry.buffer, "/bbopt6");
    // An edited recalled line replaces the stored one; Down runs back to the
    // line being edited and stays there.
    widget_text_set(&console_entry, "/bbopt6x");
    console_key(key_down);
    EXPECT_STREQ(console_history[99], "/bbopt6x");
    for (int i = 0; i < 120; i++) console_key(key_down);
    EXPECT_EQ(console_history_cursor, 0);
    EXPECT_STREQ(console_entry.buffer, "/tog");
}

TEST_F(console_test, PageKeysScrollWithinTheRingAndOtherKeysEdit)
{
    console_key(key_page_down);
    EXPECT_EQ(console_scroll, 0);
    // One press scrolls one line and the limit is 950. The 50 extra presses are not saved up, so a
    // single press down already gives 949.
    for (int i = 0; i < 1000; i++) console_key(key_page_up);
    EXPECT_EQ(console_scroll, 950);
    console_key(key_page_down);
    EXPECT_EQ(console_scroll, 949);
    console_key('x');
    EXPECT_STREQ(console_entry.buffer, "x");
}

TEST_F(console_test, CommandMatching)
{
    // The toggles report the state they switch to, so the ON messages below depend on starting
    // from zero.
    draw_fps = draw_time = draw_ping = spy_mode = keyframe_camera = 0;
    // The cases run in order and build on one another: the second /togglespy undoes the first, and
    // /bboptabc and a bare /bbopt report the 12 left by /bbopt12. `taken` tells whether a command
    // matched, not whether its argument was good, so /fovnan is taken and prints its usage.
    // Matching differs by command: /togglespy allows nothing after it, /bbopt takes its number
    // with no space, and /messagelines needs the space.
    struct {
        const char* line;
        int taken;
        const char* message;  // the last message, "" for none
    } cases[] = {
        {"/togglespy", 1, "Spy mode ON"},
        {"\\togglespy", 1, "Spy mode OFF"},
        {"/togglespy now", 0, ""},
        {"/bbopt12", 1, "Billboard optimization window is now 12"},
        {"/bboptabc", 1, "Billboard optimization window is now 12"},
        {"/bbopt", 1, "Billboard optimization window is now 12"},
        {"/fov 90", 1, "fov set"},
        {"/fovnan", 1, "Usage: fov <degrees>"},
        {"/messagelines 7", 1, "Maximum showing messages is now 7"},
        {"/messagelines7", 0, ""},
        {"/togglefps", 1, "FPS display ON"},
        {"/toggletime", 1, "Time display ON"},
        {"/toggleping", 1, "Ping display ON"},
        {"/togglekeycam", 1, "Keycam mode ON"},
        {"/forcereload", 1, "Track will be reloaded on next restart"},
        {"/nosuchthing", 0, ""},
        {"/pipe", 0, ""},          // no watched rider
        {"/camangle 10 20", 0, ""},
        {"/savetrackinfo", 1, ""},  // no track: nothing happens
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        console_watch w;
        EXPECT_EQ(run_console_line(c.line), c.taken);
        const auto lines = w.lines();
        EXPECT_EQ(lines.empty() ? std::string() : lines.back(), c.message);
    }
    EXPECT_EQ(opt_billboard_lookahead, 12);
    // Still the 90 of the earlier line: /fovnan came later but its value was refused.
    EXPECT_DOUBLE_EQ(opt_fov.value, 90);
    EXPECT_EQ(opt_message_lines, 7);
    EXPECT_EQ(draw_fps, 1);
    EXPECT_EQ(force_track_reload, 1);

    // A refused line stays in the entry and goes into no history.
    type_line("/nosuchthing");
    EXPECT_STREQ(console_entry.buffer, "/nosuchthing");
    // The one entry counted is the slot of the line being edited. The lines given to
    // run_console_line above left no trace here either, since history is kept by the Enter key.
    EXPECT_EQ(console_history_count, 1);
}

TEST_F(console_test, ChatIsLimitedAndQueuedOnlyWhenConnected)
{
    console_watch w;
    type_line("hello");
    EXPECT_EQ(w.all(), "Not connected to server|");
    EXPECT_STREQ(console_entry.buffer, "");  // taken, though not sent
    // Exactly two seconds after the first message is still too soon. The first one counts against
    // the limit although it was never sent.
    app.total_time += 2.0;
    type_line("again");
    EXPECT_EQ(w.all(), "Not connected to server|No one likes a spammer|");
    EXPECT_STREQ(console_entry.buffer, "again");

    net_connection.socket = sock_open_udp();
    ASSERT_NE(net_connection.socket, -1);
    // Now 2.01 seconds after "hello" a message passes, which also shows that the refused "again"
    // did not restart the wait.
    app.total_time += 0.01;
    const std::string long_line(600, 'c');
    EXPECT_EQ(run_console_line(long_line.c_str()), 1);
    ASSERT_NE(net_queue_out, nullptr);
    // The 600 characters are cut to 466. The message's kind is in byte 13 and its text starts at
    // byte 14.
    EXPECT_EQ(net_queue_out->length, net_reliable_header + 466);
    EXPECT_EQ(net_queue_out->bytes[0], net_reliable);
    EXPECT_EQ(net_queue_out->bytes[13], 19);
    EXPECT_EQ(std::string((const char*)net_queue_out->bytes + 14, 466), long_line.substr(0, 466));
    app.total_time += 2.5;
    EXPECT_EQ(run_console_line("hi"), 1);
    // The second message is linked behind the first, which is still at the head of the queue. Its
    // length grows by 2 for "hi", so no terminator is counted.
    ASSERT_NE(net_queue_out->next, nullptr);
    EXPECT_EQ(net_queue_out->next->length, net_reliable_header + 2);
}

TEST_F(console_test, SetupFilesRoundTripAndStayInsideTheHomeFolder)
{
    opt_stability.value = 37;
    opt_fork_preload.value = 12;
    console_watch w;
    // The spaces around the name are dropped, so the file is setups/a.
    EXPECT_EQ(run_console_line("/writesetup  a "), 1);
    EXPECT_TRUE(testutil::file_exists(home + "setups/a"));
    // Moves both values away from the saved ones, so that finding 37 and 12 again can come only
    // from the file.
    opt_stability.value = 80;
    opt_fork_preload.value = 90;
    net_rider_info_changed = 0;
    EXPECT_EQ(run_console_line("/readsetup a"), 1);
    EXPECT_DOUBLE_EQ(opt_stability.value, 37);
    EXPECT_DOUBLE_EQ(opt_fork_preload.value, 12);
    EXPECT_EQ(net_rider_info_changed, 1);

    // Seen from the setups folder, ../config is this file; its content shows whether the refused
    // write touched it.
    testutil::write_file(home + "config", "keep");
    EXPECT_EQ(run_console_line("/writesetup ../config"), 1);
    EXPECT_EQ(run_console_line("/writesetup ../x"), 1);
    EXPECT_EQ(run_console_line("/readsetup missing"), 1);
    EXPECT_EQ(w.all(), "Setup written|Setup updated|Error writing setup|Error writing setup|Error reading setup|");
    EXPECT_EQ(testutil::read_file(home + "config"), "keep");
    // The name ../x would land in the home folder if taken from setups, and one level higher if
    // taken from home, so both places are checked.
    EXPECT_FALSE(testutil::file_exists(home + "x"));
    EXPECT_FALSE(testutil::file_exists(base.path + "/x"));
}

TEST_F(console_test, SendfileChecksTheNameThenOpensFromOutgoing)
{
    testutil::write_file(home + "outgoing/ok.txt", "payload");
    // A slash fails the name check, while \"..\" is made of permitted dots and fails later, at
    // opening. The file opened by the fifth case stays open without a connection, which is why the
    // sixth first stops a previous transfer.
    struct {
        const char* line;
        const char* messages;
        bool open;
    } cases[] = {
        {"/sendfile ../ok.txt", "Filename may only contain alphanumeric characters, '_' or '.'|", false},
        {"/sendfile sub/ok.txt", "Filename may only contain alphanumeric characters, '_' or '.'|", false},
        {"/sendfile ..", "Can't open file|", false},
        {"/sendfile none.txt", "Can't open file|", false},
        {"/sendfile ok.txt", "Not connected to server|", true},
        {"/sendfile   ok.txt", "Stopping previous transfer|Not connected to server|", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        console_watch w;
        EXPECT_EQ(run_console_line(c.line), 1);
        EXPECT_EQ(w.all(), c.messages);
        EXPECT_EQ(net_upload_file != nullptr, c.open);
    }
    EXPECT_STREQ(net_upload_name, "namefile ok.txt");
    EXPECT_EQ(run_console_line("/sendfilex"), 0);
    console_watch too_long;
    // An overlong name is still a taken command. It is refused before the open upload is touched,
    // so the next /sendfile again reports stopping a transfer.
    EXPECT_EQ(run_console_line(("/sendfile " + std::string(1014, 'a')).c_str()), 1);
    EXPECT_EQ(too_long.all(), "Filename too long|");

    // Connected, the server is asked to take the file.
    net_connection.socket = sock_open_udp();
    ASSERT_NE(net_connection.socket, -1);
    console_watch w;
    EXPECT_EQ(run_console_line("/sendfile ok.txt"), 1);
    EXPECT_EQ(w.all(), "Stopping previous transfer|Sending file|");
    ASSERT_NE(net_queue_out, nullptr);
    EXPECT_EQ(net_queue_out->bytes[13], 24);
    // The request carries just the word sendfile, with no terminator; the file's name is not in
    // this packet.
    EXPECT_EQ(std::string((const char*)net_queue_out->bytes + 14, (size_t)net_queue_out->length - 14), "sendfile");
}

TEST_F(console_test, NamedemoNeedsARecordingAndEndsTheNameInKvdemo)
{
    console_watch w;
    run_console_line("/namedemo mine");
    EXPECT_EQ(w.all(), "Not currently recording a demo|");
    testutil::write_file(home + "rec", "");
    // An open writer is what makes /namedemo believe a recording is under way.
    demo_writer = vfs_open((home + "rec").c_str(), "wb");
    ASSERT_NE(demo_writer, nullptr);
    // The name ends at the first space after it, and the suffix is added unless the name already
    // has it in full: x.kvdem lacks one letter and so gets the whole suffix. An empty name leaves
    // the suffix alone.
    struct {
        const char* line;
        const char* name;
    } cases[] = {{"/namedemo mine", "mine.kvdemo"},
                 {"/namedemo  two.kvdemo rest", "two.kvdemo"},
                 {"/namedemo", ".kvdemo"},
                 {"/namedemo x.kvdem", "x.kvdem.kvdemo"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        console_watch w2;
        EXPECT_EQ(run_console_line(c.line), 1);
        EXPECT_EQ(w2.all(), "Demo name updated|");
        EXPECT_STREQ(demo_save_name, c.name);
    }
    console_watch w3;
    // With the seven characters of the suffix this would make 1024. The refusal comes before the
    // stored name is changed, so the last accepted one remains.
    run_console_line(("/namedemo " + std::string(1017, 'n')).c_str());
    EXPECT_EQ(w3.all(), "Name too long|");
    EXPECT_STREQ(demo_save_name, "x.kvdem.kvdemo");
    // In time trial mode the command is refused even though the writer is still open.
    time_trial_mode = 1;
    run_console_line("/namedemo other");
    EXPECT_EQ(w3.all(), "Name too long|Not currently recording a demo|");
    vfs_close(demo_writer);
    demo_writer = nullptr;
}

TEST_F(console_test, KeyframesStaySortedAndDeleteTheNearer)
{
    // Prints tick/marker pairs, because ticks alone could not tell the two keyframes at 100 apart.
    auto ticks = [] {
        std::string s;
        for (int i = 0; i < camera_keyframes.count; i++)
            s += std::to_string(grow_array_at<camera_keyframe>(&camera_keyframes, i)->tick) + "/" +
                 std::to_string((int)grow_array_at<camera_keyframe>(&camera_keyframes, i)->x) + " ";
        return s;
    };
    const int order[][2] = {{100, 1}, {50, 2}, {100, 3}, {200, 4}};  // tick, marker in x
    for (const auto& o : order) {
        sim_tick = o[0];
        free_camera.x = (float)o[1];
        EXPECT_EQ(run_console_line("/addkey"), 1);
    }
    // A keyframe goes after those of the same tick, so marker 3 follows marker 1.
    EXPECT_EQ(ticks(), "50/2 100/1 100/3 200/4 ");

    // Of the two keyframes at 100, the one added later is deleted: marker 3 goes and marker 1
    // stays.
    sim_tick = 150;  // midway between 100 and 200: the earlier goes
    run_console_line("/deletekey");
    EXPECT_EQ(ticks(), "50/2 100/1 200/4 ");
    sim_tick = 190;
    run_console_line("/rmkey");
    EXPECT_EQ(ticks(), "50/2 100/1 ");
    // Before the first keyframe there is no earlier neighbour, so the first one, at 50, is
    // deleted.
    sim_tick = 0;
    run_console_line("/deletekey");
    EXPECT_EQ(ticks(), "100/1 ");
    run_console_line("/deletekey");
    EXPECT_EQ(ticks(), "");

    // The rotation is the yaw about the vertical axis, then the pitch.
    sim_tick = 256;
    free_camera = {1, 2, 3, (float)pi_d / 2, 0, 0, 0, 0, 0};
    opt_fov.value = 75;
    run_console_line("/addkey");
    console_watch w;
    run_console_line("/listkeys");
    // A yaw of half a turn's half, pi/2, has the half angle pi/4, whose sine and cosine are both
    // 0.71; they land in y and w. The pitch is zero, so x and z vanish, z with a minus sign from
    // its formula. Tick 256 is shown as 2.00, or 128 ticks to the second.
    EXPECT_EQ(w.all(), "pos = { 1.00, 2.00, 3.00 }, rot = { 0.00, 0.71, -0.00, 0.71 }, time = 2.00|");
    run_console_line("/clearkeys");
    EXPECT_EQ(camera_keyframes.count, 0);
}

TEST_F(console_test, ListfilesMatchesWithoutRegardToCase)
{
    testutil::write_file(data.path + "/tracks/alpha/desc", "x");
    testutil::write_file(data.path + "/other.txt", "x");
    // Built after both files are written, so that they are in the index the command lists.
    ASSERT_EQ(vfs_build_index(), 1);  // as at start-up
    console_watch w;
    EXPECT_EQ(run_console_line("/listfiles ALPHA"), 1);
    const auto lines = w.lines();
    ASSERT_EQ(lines.size(), 1u) << w.all();
    EXPECT_NE(lines[0].find("tracks/alpha/desc"), std::string::npos);
    console_watch all;
    run_console_line("/listfiles");
    EXPECT_GE(all.lines().size(), 2u);
}

TEST_F(console_test, FpshistPrintsAndEmptiesTheHistogram)
{
    // Distinct counts, so a swapped bucket would show. Index 0 is printed as 128 and the label
    // halves at each step down to 1 at index 7.
    for (int i = 0; i < 8; i++) frame_time_histogram[i] = 10 * i + 1;
    console_watch w;
    EXPECT_EQ(run_console_line("/fpshist"), 1);
    EXPECT_EQ(w.all(), "128=1 64=11 32=21 16=31 8=41 4=51 2=61 1=71 |");
    for (int v : frame_time_histogram) EXPECT_EQ(v, 0);
}

TEST_F(console_test, RenderstatsTurnsTheCountersOnAndZeroesTheirMaxima)
{
    for (int& v : render_stat_maxima) v = 9;
    EXPECT_EQ(run_console_line("/renderstats"), 1);
    EXPECT_EQ(draw_render_stats, 1);
    for (int v : render_stat_maxima) EXPECT_EQ(v, 0);
}

// The commands that need a rider in the watched slot.
struct watched_rider_test : fixtures::ride_test {
    void SetUp() override
    {
        // The ride fixture's own set-up comes first, so the clock value set after it is the one
        // that stands.
        fixtures::ride_test::SetUp();
        app.total_time = 100;
    }
};

TEST_F(watched_rider_test, CamangleTakesOnlyFiniteDegrees)
{
    free_camera.yaw = 0.5f;
    free_camera.pitch = 0.25f;
    // A rate other than zero, so the test can tell a refused line, which leaves it, from an
    // accepted one, which stops the turning.
    free_camera.yaw_rate = 1;
    for (const char* bad : {"/camangle nan 0", "/camangle 0 inf", "/camangle 10", "/camangle"}) {
        SCOPED_TRACE(bad);
        console_watch w;
        EXPECT_EQ(run_console_line(bad), 1);
        EXPECT_EQ(w.all(), "Usage: camangle <yaw> <pitch>|");
        EXPECT_EQ(free_camera.yaw, 0.5f);
        EXPECT_EQ(free_camera.pitch, 0.25f);
        EXPECT_EQ(free_camera.yaw_rate, 1.0f);
    }
    console_watch w;
    EXPECT_EQ(run_console_line("/camangle 90 -45"), 1);
    EXPECT_EQ(w.all(), "Camera aimed|");
    EXPECT_FLOAT_EQ(free_camera.yaw, (float)(pi_d / 2));
    EXPECT_FLOAT_EQ(free_camera.pitch, (float)(-pi_d / 4));
    EXPECT_EQ(free_camera.yaw_rate, 0.0f);
}

TEST_F(watched_rider_test, PipeStartsFromTheClassDefaultsAndSaysUpdatedOnlyWhenTaken)
{
    // A second class of bike in slot 1, so that the defaults are shown to follow the watched
    // rider's class.
    rider* small = rider_create("cr125", 1, "8", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(small, nullptr);
    race_session.rider_slots[1] = small;
    struct {
        int slot;
        float length, spread, gain;
    } cases[] = {{0, 5.0f, 0.9182072f, -0.85f}, {1, 1.75f, 0.3f, -0.75f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        race_session.watched_slot = c.slot;
        // The expected tables are computed on a copy of the voice's definition. The live delays
        // are then zeroed, so a command that changed nothing could not pass the comparison.
        engine_def expected = engine_voices[c.slot].def;
        ASSERT_EQ(engine_sound_pipe(&expected, c.length, c.spread, c.gain, 0, 15), 1);
        memset(engine_voices[c.slot].def.pipe_delay, 0, sizeof expected.pipe_delay);
        console_watch w;
        EXPECT_EQ(run_console_line("/pipe"), 1);
        EXPECT_EQ(w.all(), "Pipe updated|");
        EXPECT_EQ(memcmp(engine_voices[c.slot].def.pipe_delay, expected.pipe_delay, sizeof expected.pipe_delay), 0);
        EXPECT_EQ(memcmp(engine_voices[c.slot].def.pipe_gain, expected.pipe_gain, sizeof expected.pipe_gain), 0);
    }
    // Values the pipe refuses change nothing and are not reported as taken.
    const engine_def before = engine_voices[1].def;
    console_watch w;
    EXPECT_EQ(run_console_line("/pipe 1e30"), 1);
    const auto lines = w.lines();
    ASSERT_EQ(lines.size(), 1u) << w.all();
    // rfind with position 0 can match only at the start, so this tests the message's beginning and
    // leaves the rest of its text open.
    EXPECT_EQ(lines[0].rfind("Bad pipe", 0), 0u);
    EXPECT_EQ(memcmp(engine_voices[1].def.pipe_delay, before.pipe_delay, sizeof before.pipe_delay), 0);
    rider_free(small);
}

TEST_F(watched_rider_test, ReadsetupPushesTheSetupIntoALocalRider)
{
    opt_max_dab_speed.value = 45;
    ASSERT_EQ(run_console_line("/writesetup big"), 1);
    opt_max_dab_speed.value = 20;
    ASSERT_EQ(run_console_line("/readsetup big"), 1);
    EXPECT_DOUBLE_EQ(opt_max_dab_speed.value, 45);
    // The rider holds the option's value times 22/15, so 45 becomes 66.
    EXPECT_FLOAT_EQ(r->max_dab_speed, 45 * 22.0f / 15.0f);
    // A rider driven from outside keeps its own.
    race_session.slot_kind[0] = slot_kind_remote;
    rider_set_max_dab_speed(r, 10);
    ASSERT_EQ(run_console_line("/readsetup big"), 1);
    EXPECT_FLOAT_EQ(r->max_dab_speed, 10);
}

// ---- keyframe camera -------------------------------------------------------------

// The console's keyframe quaternion for a camera's yaw and pitch: the yaw about
// the vertical axis followed by the pitch.
camera_keyframe keyframe_from(float yaw, float pitch, float x, float y, float z, float fov, int tick)
{
    // Half angles, as quaternions need. The product of the yaw about y and the pitch about x is
    // stored as x, y, z, w and has unit length for any angles.
    const float a = yaw / 2, b = pitch / 2;
    return {x, y, z, std::cos(a) * std::sin(b), std::sin(a) * std::cos(b), -std::sin(a) * std::sin(b),
            std::cos(a) * std::cos(b), fov, tick};
}

struct keyframes : ::testing::Test {
    void SetUp() override { grow_array_init(&camera_keyframes, sizeof(camera_keyframe)); }
    void TearDown() override { grow_array_free(&camera_keyframes); }
    // Appends without sorting, unlike /addkey, so a test has to add its keyframes in tick order.
    void add(const camera_keyframe& k) { ASSERT_EQ(grow_array_append(&camera_keyframes, &k), 1); }
};

void expect_matrix_near(const float* got, const float* want, float tolerance, const char* what)
{
    for (int i = 0; i < 9; i++) EXPECT_NEAR(got[i], want[i], tolerance) << what << " entry " << i;
}

TEST_F(keyframes, AFreeCameraKeyframeGivesTheFreeCamerasRotation)
{
    const float yaws[] = {0.0f, 0.7f, -2.5f, 3.1f}, pitches[] = {0.0f, 0.4f, -1.2f, 1.5f};
    for (float yaw : yaws)
        for (float pitch : pitches) {
            // Empties the array without freeing it, so each pair of angles is tested on a lone
            // keyframe. That keyframe, at tick 0, is also what tick 10 must show.
            camera_keyframes.count = 0;
            add(keyframe_from(yaw, pitch, 1, 2, 3, 70, 0));
            float position[3], rotation[9], want[9], fov = 0;
            ASSERT_EQ(commands_keyframe_camera_at(10, position, rotation, &fov), 1);
            // The pitch comes before the yaw in this call, the reverse of keyframe_from.
            gfx_matrix_yaw_pitch(want, pitch, yaw);
            const std::string what = "yaw " + std::to_string(yaw) + " pitch " + std::to_string(pitch);
            expect_matrix_near(rotation, want, 1e-6f, what.c_str());
        }
}

TEST_F(keyframes, HoldsTheEndsAndInterpolatesTheShorterWayBetween)
{
    float position[3], rotation[9], fov;
    EXPECT_EQ(commands_keyframe_camera_at(0, position, rotation, &fov), 0) << "no keyframes";

    const camera_keyframe a = keyframe_from(0.3f, 0.1f, 0, 0, 0, 60, 100);
    camera_keyframe b = keyframe_from(1.1f, -0.3f, 10, 20, 30, 90, 200);
    // The same rotation stored with the other sign: the dot product with a is
    // negative, so a is negated before the blend.
    b.qx = -b.qx;
    b.qy = -b.qy;
    b.qz = -b.qz;
    b.qw = -b.qw;
    add(a);
    add(b);

    float ra[9], rb[9];
    gfx_matrix_yaw_pitch(ra, 0.1f, 0.3f);
    gfx_matrix_yaw_pitch(rb, -0.3f, 1.1f);
    const struct {
        int tick;
        float position[3];
        float fov;
        const float* rotation;
    } ends[] = {{-5, {0, 0, 0}, 60, ra}, {99, {0, 0, 0}, 60, ra}, {100, {0, 0, 0}, 60, ra},
                {200, {10, 20, 30}, 90, rb}, {100000, {10, 20, 30}, 90, rb}};
    // Ticks before the first keyframe or after the last hold that keyframe's values, and ticks on
    // a keyframe give it exactly.
    for (const auto& e : ends) {
        ASSERT_EQ(commands_keyframe_camera_at(e.tick, position, rotation, &fov), 1);
        for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(position[i], e.position[i]) << e.tick;
        EXPECT_FLOAT_EQ(fov, e.fov) << e.tick;
        expect_matrix_near(rotation, e.rotation, 1e-6f, ("tick " + std::to_string(e.tick)).c_str());
    }

    // Half way: the normalised mean of a and the b of a's sign.
    ASSERT_EQ(commands_keyframe_camera_at(150, position, rotation, &fov), 1);
    EXPECT_FLOAT_EQ(position[0], 5);
    EXPECT_FLOAT_EQ(position[1], 10);
    EXPECT_FLOAT_EQ(position[2], 15);
    EXPECT_FLOAT_EQ(fov, 75);
    // b is stored negated, so subtracting it adds the rotation of a's sign. The mean of two unit
    // quaternions is shorter than one, hence the division by the length.
    float q[4] = {a.qx - b.qx, a.qy - b.qy, a.qz - b.qz, a.qw - b.qw};
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (float& c : q) c /= length;
    float want[9];
    gfx_matrix_from_quat(want, q[3], q[0], q[1], q[2]);
    // Negating the first and third rows is a half turn about the vertical axis; it brings the
    // quaternion's matrix to the camera's form, the one gfx_matrix_yaw_pitch gives.
    for (int col = 0; col < 3; col++) {
        want[col] = -want[col];
        want[6 + col] = -want[6 + col];
    }
    expect_matrix_near(rotation, want, 1e-6f, "half way");
    // Which is a rotation between the two: its forward axis lies between theirs.
    const float forward_y = -rotation[5];
    // The pitch of 0.1 in a gives the larger height and the -0.3 in b the smaller, so the blend
    // must fall below a's and above b's.
    EXPECT_LT(forward_y, -ra[5]);
    EXPECT_GT(forward_y, -rb[5]);
}

}  // namespace
