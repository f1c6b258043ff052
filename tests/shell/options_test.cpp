// The option loop: values in both spellings, clamps, "any text" numbers,
// values that are not finite, the end of the options and the file argument,
// and the password taken out of the argument vector.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/net.h"
#include "robots/lines.h"
#include "shell/demo.h"
#include "shell/main_loop.h"
#include "shell/options.h"
#include "shell/settings.h"
#include "track/track.h"

namespace {

// An argument vector the parser may write into (as a real one).
struct args {
    // Owns the characters that argv points into, so it must outlive every pointer the parser
    // keeps.
    std::vector<std::string> texts;
    std::vector<char*> argv;
    explicit args(std::vector<std::string> list) : texts(std::move(list))
    {
        texts.insert(texts.begin(), "corvale");
        // Taken only after the program name is inserted, since the insert moves the strings and
        // could leave earlier pointers dangling. Copying an args would likewise leave its argv
        // pointing into the original.
        for (std::string& t : texts) argv.push_back(&t[0]);
        // A real argv ends with a null pointer too; the count passed to the parser leaves it out.
        argv.push_back(nullptr);
    }
    int parse() { return options_parse_command_line((int)texts.size(), argv.data()); }
};

int parse(std::vector<std::string> list, std::string* err = nullptr)
{
    // The parser keeps pointers into the arguments, as into a real argv.
    static std::vector<std::unique_ptr<args>> kept;
    // Held by pointer so that growth of the vector does not move an args and its short strings,
    // which store their characters inside themselves.
    kept.push_back(std::make_unique<args>(std::move(list)));
    testing::internal::CaptureStderr();
    const int status = kept.back()->parse();
    const std::string text = testing::internal::GetCapturedStderr();
    if (err) *err = text;
    return status;
}

TEST(CommandLine, ValuesAndClamps)
{
    // One of got_float and got_int is set in each case, naming the global to read after the parse.
    // "--texture-detail" also sets the ground detail, as the -3 case shows. "--fake-lag" takes
    // milliseconds and stores seconds, at most 1: 250 gives 0.25 and 2500 gives 1. Text that is no
    // number counts as 0 for "--width" and "--rotate-lineup", while "--texture-detail" refuses it.
    struct {
        std::vector<std::string> argv;
        const float* got_float;
        const int* got_int;
        double expected;
    } cases[] = {
        {{"--lock-fps", "30"}, &lock_rate, nullptr, 30},
        {{"--lock-fps=45"}, &lock_rate, nullptr, 45},
        {{"--texture-detail", "9"}, nullptr, &runtime_settings.texture_detail, 4},
        {{"--texture-detail", "-3"}, nullptr, &runtime_settings.ground_texture_detail, 0},
        {{"--ground-texture-detail=2"}, nullptr, &runtime_settings.ground_texture_detail, 2},
        {{"--roostfrequency", "5000"}, nullptr, &runtime_settings.roost_frequency, 1000},
        {{"--fake-lag", "2500"}, &net_fake_lag, nullptr, 1},
        {{"--fake-lag", "250"}, &net_fake_lag, nullptr, 0.25},
        {{"--fake-loss", "-5"}, nullptr, &net_fake_loss, 0},
        {{"--fake-loss", "150"}, nullptr, &net_fake_loss, 100},
        {{"--erode", "1e9"}, &runtime_settings.erode, nullptr, 100},
        {{"--lod-scale", "0"}, &runtime_settings.lod_scale, nullptr, 0.000001f},
        {{"--lod-bias", "-7.5"}, &runtime_settings.lod_bias, nullptr, -7.5},
        {{"--detail", "0.5"}, &runtime_settings.detail, nullptr, 0.5},
        {{"--rotate-lineup", "3"}, nullptr, &rotate_lineup, 3},
        {{"--rotate-lineup", "abc"}, nullptr, &rotate_lineup, 0},
        {{"--width", "800"}, nullptr, &runtime_settings.xres, 800},
        {{"--width", "wide"}, nullptr, &runtime_settings.xres, 0},
        {{"--draw-fps=2"}, nullptr, &draw_fps, 2},
        {{"--debug", "--super-debug"}, nullptr, &runtime_settings.debug_level, 2},
        {{"--learn"}, nullptr, &learn_lines, 1},
        {{"--learn", "--nolearn"}, nullptr, &learn_lines, 0},
        {{"--hidden-hud"}, nullptr, &hud_enabled, 0},
    };
    // The globals are not reset between cases, so each case must set the value it checks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv[0] + " " + (c.argv.size() > 1 ? c.argv[1] : ""));
        std::string err;
        ASSERT_EQ(parse(c.argv, &err), command_line_go_on) << err;
        if (c.got_float)
            EXPECT_FLOAT_EQ(*c.got_float, (float)c.expected);
        else
            EXPECT_EQ(*c.got_int, (int)c.expected);
    }
    // A value option given last keeps its setting when it has no message.
    rotate_lineup = 7;
    // A missing value is no error for this option, unlike "--lock-fps", and the 7 set above shows
    // that nothing is stored.
    EXPECT_EQ(parse({"--rotate-lineup"}), command_line_go_on);
    EXPECT_EQ(rotate_lineup, 7);
}

TEST(CommandLine, ErrorsEndWithTheirMessage)
{
    // The messages are compared whole. "--bikes" only warns and takes its 3 along, so parsing goes
    // on to the bad option after it and both lines appear. In "1,nan,2" one value that is not
    // finite spoils the whole triple.
    struct {
        std::vector<std::string> argv;
        const char* message;
    } cases[] = {
        {{"--learn=1"}, "bad option '--learn=1'\n"},
        {{"-x"}, "bad option '-x'\n"},
        {{"a.kvdemo", "b.kvdemo"}, "Too many files!\n"},
        {{"--texture-detail", "x"}, "Bad arg for --texture-detail\n"},
        {{"--chase-center", "1,2"}, "Bad arg for --chase-center\n"},
        {{"--chase-center", "1,nan,2"}, "Bad arg for --chase-center\n"},
        {{"--lock-fps", "nan"}, "Bad arg for --lock-fps\n"},
        {{"--lock-fps", "inf"}, "Bad arg for --lock-fps\n"},
        {{"--erode", "inf"}, "Bad arg for --erode\n"},
        {{"--fake-lag", "-nan"}, "Bad arg for --fake-lag\n"},
        {{"--lock-fps"}, "Bad arg for --lock-fps\n"},
        {{"--fake-loss"}, "Bad arg for --fake-loss\n"},
        {{"--bikes", "3", "--texture-detail", "x"},
         "--bikes doesn't do anything anymore\nBad arg for --texture-detail\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv[0]);
        // The file argument stays in this global after a parse, so the one from the "Too many
        // files!" case is cleared before the next.
        demo_file_arg = nullptr;
        std::string err;
        EXPECT_EQ(parse(c.argv, &err), 1);
        EXPECT_EQ(err, c.message);
    }
}

TEST(CommandLine, EndOfOptionsAndFiles)
{
    EXPECT_EQ(parse({"--", "-odd.kvdemo"}), command_line_go_on);
    EXPECT_STREQ(demo_file_arg, "-odd.kvdemo");
    // Cleared so that the null check after the next parse shows that a closing "--" brings no file
    // of its own.
    demo_file_arg = nullptr;
    EXPECT_EQ(parse({"--fugly", "--"}), command_line_go_on);
    EXPECT_EQ(demo_file_arg, nullptr);
    EXPECT_EQ(runtime_settings.fugly, 1);
    // After "--" even an option's text is a file.
    EXPECT_EQ(parse({"--", "--fugly"}), command_line_go_on);
    EXPECT_STREQ(demo_file_arg, "--fugly");

    // The "corvale:" in front is taken off and the host and port stay together as one text.
    EXPECT_EQ(parse({"--connect", "corvale:race.example:19801", "--track", "hills"}), command_line_go_on);
    EXPECT_STREQ(net_connect_address, "race.example:19801");
    EXPECT_STREQ(track_folder, "hills");
    EXPECT_EQ(parse({"--chase-center=1,2.5,-3"}), command_line_go_on);
    EXPECT_FLOAT_EQ(chase_center[0], 1);
    EXPECT_FLOAT_EQ(chase_center[1], 2.5f);
    EXPECT_FLOAT_EQ(chase_center[2], -3);
}

TEST(CommandLine, PasswordLeavesTheArgumentVector)
{
    for (const std::vector<std::string>& list :
         {std::vector<std::string>{"--password", "secret"}, std::vector<std::string>{"--password=secret"}}) {
        // Built here and not through parse(), because the argument texts must be looked at after
        // the parser has written into them.
        args a(list);
        ASSERT_EQ(a.parse(), command_line_go_on);
        ASSERT_NE(net_password, nullptr);
        // The password must be copied before its argument is wiped, or this would read the wiped
        // text.
        EXPECT_STREQ(net_password, "secret");
        // find searches the full length of the string, past any NUL, so merely ending
        // "--password=secret" early with a NUL would still fail here.
        for (const std::string& t : a.texts) EXPECT_EQ(t.find("secret"), std::string::npos) << t;
    }
}

}  // namespace
