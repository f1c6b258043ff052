// The generated points series in the program itself, under a 1024 x 768 Xvfb
// with a fresh home folder and no track named: the main menu's Points Series,
// the series' row, then Enter Next Event start its first event on the default
// track; a quit before the gate drops records that event in the standings
// file: the robots in grid order, the unfinished player last.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/e2e.h"
#include "support/testutil.h"

namespace {

constexpr double start_timeout = 120;
const char* const texture_line = "MB texture memory used";

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

void keep_frame(const e2e::game& g, const std::string& name)
{
    mkdir("e2e", 0755);
    const std::string path = "e2e/series_" + name + ".png";
    if (g.on_display({"import", "-window", "root", path}).exit_status == 0)
        printf("frame: build-test/%s\n", path.c_str());
}

TEST(SeriesProgram, EnterNextEventStartsTheFirstEventAndAQuitRecordsIt)
{
    e2e::game g;
    ASSERT_TRUE(g.start("1024x768", {"--debug"}));
    ASSERT_TRUE(g.wait_for_log("GL_EXTENSIONS: ", start_timeout)) << g.log_tail() << g.err();
    EXPECT_NE(g.log().find("series championship.series (Millbrook Championship)\n"), std::string::npos)
        << g.log_tail();
    ASSERT_TRUE(e2e::focus_window(g, 30));
    ASSERT_TRUE(e2e::wait_for_main_menu(g, 60)) << g.log_tail();

    e2e::keys(g, {"Down", "Down"}, false);
    e2e::keys(g, {"Return"}, true);
    keep_frame(g, "list");
    // Down passes over the hidden Prev Page onto the series.
    e2e::keys(g, {"Down"}, false);
    e2e::keys(g, {"Return"}, true);
    keep_frame(g, "page");
    EXPECT_EQ(count_of(g.log(), texture_line), 0u) << g.log_tail();
    e2e::keys(g, {"Down"}, false);
    e2e::keys(g, {"Return"}, true);
    ASSERT_TRUE(g.wait_for_log(texture_line, start_timeout)) << g.log_tail() << g.err();

    g.signal(SIGTERM);
    ASSERT_EQ(g.wait(60), 0) << g.log_tail() << g.err();
    const std::string log = g.log();
    EXPECT_EQ(count_of(log, texture_line), 1u) << g.log_tail();
    const size_t loading = log.find("Loading '");
    ASSERT_NE(loading, std::string::npos) << g.log_tail();
    EXPECT_NE(log.substr(loading, log.find('\n', loading) - loading).find("ridevazava"), std::string::npos)
        << g.log_tail();
    EXPECT_EQ(testutil::read_file(g.home() + "championship.series_standings"), "1 2 3 4 5 6 7 8 9 10 \n")
        << g.log_tail();
}

}  // namespace
