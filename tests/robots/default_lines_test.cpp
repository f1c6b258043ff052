// The shipped lines files of the default track: each loads into the track's
// line library whole (the header's section count, three lines a section or
// more, every line of three points or more, the start posts' own lines in
// section 0), and every plan mode finds a closed lap and a first lap into it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "resources/vfs.h"
#include "robots/lines.h"
#include "shell/level.h"
#include "shell/settings.h"
#include "sim/world.h"
#include "support/testutil.h"
#include "track/gates.h"
#include "track/track.h"

TEST(DefaultLines, LoadAndPlanForEverySkill)
{
    level_connect();
    testutil::temp_dir home;
    setenv("VORL_LOGFILE", (home / "log.txt").c_str(), 1);
    testutil::use_generated_data(home.path);
    track_folder = "ridevazava";
    runtime_settings.debug_level = 1;
    for (int skill = 0; skill < lines_skill_count; skill++) {
        SCOPED_TRACE(lines_file_names[skill]);
        track_gates_read("@ridevazava/timing_gates");
        lines_library_create();
        ASSERT_NE(line_library, nullptr);
        const int sections = track_first_lap_sections + track_lap_sections;
        const std::string path = std::string("@ridevazava/") + lines_file_names[skill];
        vfs_file* f = vfs_open(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        int stored = 0;
        EXPECT_EQ(vfs_scanf(f, "ct03 %d ", &stored), 1);
        vfs_close(f);
        EXPECT_EQ(stored, sections);

        const size_t mark = testutil::read_file(home / "log.txt").size();
        lines_load(skill);
        for (int k = 0; k < sections; k++) {
            int lines = 0;
            for (const line_slot& s : line_library[k].slots) {
                if (s.count == 0) continue;
                lines++;
                EXPECT_GE(s.count, 3) << "section " << k;
                EXPECT_EQ(s.time, s.count * 32);
                EXPECT_GT(s.time2, s.time);
            }
            EXPECT_EQ(lines, k == 0 ? 3 + track_start_post_count : 3) << "section " << k;
        }
        const std::string log = testutil::read_file(home / "log.txt").substr(mark);
        // Every plan mode logs its laps; a lap without a chain of linked
        // lines costs the no-chain price.
        int modes = 0;
        for (size_t at = log.find("First lap: "); at != std::string::npos; at = log.find("First lap: ", at + 1)) {
            double first = -1, normal = -1;
            const size_t n = log.find("Normal lap: ", at);
            ASSERT_NE(n, std::string::npos) << log;
            ASSERT_EQ(sscanf(log.c_str() + at, "First lap: %lf", &first), 1);
            ASSERT_EQ(sscanf(log.c_str() + n, "Normal lap: %lf", &normal), 1);
            EXPECT_LT(first, 781250);
            EXPECT_LT(normal, 781250);
            modes++;
        }
        EXPECT_EQ(modes, 3) << log;
        lines_remember();
        lines_library_free();
        track_gates_free();
    }
    track_folder = nullptr;
}
