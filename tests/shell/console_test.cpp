// The console's message ring: what console_message keeps and shows, and the
// lines it writes to the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/app.h"
#include "shell/console.h"
#include "shell/settings.h"
#include "support/testutil.h"

TEST(ConsoleMessage, RingCapsAndStamp)
{
    opt_message_lines = 5;
    app.total_time = 10.0;
    // The returned count of shown lines climbs from 1 to 5, then the sixth message stays at the
    // cap.
    for (int i = 0; i < 6; i++) EXPECT_EQ(console_message("hello"), std::min(i + 1, 5));
    EXPECT_EQ(message_ring.visible_count, 5);
    EXPECT_DOUBLE_EQ(message_ring.show_until, 12.0);
    // The write index ignores that cap: six messages moved it from 0 to 6, so the next one lands
    // in slot 6.
    EXPECT_EQ(message_ring.write_index, 6);

    std::string long_text(200, 'y');
    console_message(long_text.c_str());
    EXPECT_EQ(std::string(message_ring.lines[6]), std::string(127, 'y'));

    // Slot 6 is taken, so these 993 messages fill slots 7 to 999 and bring the index back to 0.
    for (int i = 7; i < 1000; i++) console_message("fill");
    EXPECT_EQ(message_ring.write_index, 0);
    console_message("wraps");
    EXPECT_STREQ(message_ring.lines[0], "wraps");
}

TEST(ConsoleMessage, LogLineEndings)
{
    // The test runs itself again as a child with its own log file; this branch only writes the
    // messages that the parent then checks.
    if (testutil::in_child()) {
        console_message("plain");
        console_message("ends\n");
        console_message("\033[31mred");
        return;
    }
    testutil::temp_dir dir;
    auto r = testutil::run_self("ConsoleMessage.LogLineEndings", {"VORL_LOGFILE=" + (dir / "log.txt")});
    ASSERT_EQ(r.exit_status, 0);
    std::string text = testutil::read_file(dir / "log.txt");
    EXPECT_NE(text.find("] plain\n["), std::string::npos);
    // A message that brings its own newline gets no second one: the next entry's bracket follows
    // directly.
    EXPECT_NE(text.find("] ends\n["), std::string::npos);
    EXPECT_NE(text.find("] \033[31mred\033[0m\n"), std::string::npos);
}
