// The racing-line library: counted gates and sections, the choice of the line
// that makes room, the lines files (reading broken files, clamping, pruning,
// saving only with "--learn" and never over a good file with a broken one),
// turning circles, links between lines and the plans built over them.
#include "robots/lines.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resources/util.h"
#include "shell/console.h"
#include "shell/level.h"
#include "support/lines_fixture.h"
#include "support/testutil.h"
#include "track/gates.h"
#include "track/track.h"

using testutil::read_file;
using testutil::write_file;

namespace {

constexpr int slots_n = line_slots_per_section;

struct Lines : ::testing::Test {
    testutil::temp_dir dir;
    std::string track_dir;
    void SetUp() override
    {
        level_connect();
        setenv("KV_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
        track_folder = "tr";
        track_dir = dir / "xdg/Corvale/tr/";
        learn_lines = 0;
        lines_current_skill = -1;
    }
    void TearDown() override
    {
        learn_lines = 0;
        lines_current_skill = -1;
        lines_remember();
        lines_library_free();
        track_gates_free();
        track_folder = nullptr;
    }
    // A library for the lap sequence (the first lap's entries, then one later
    // lap's), made by the timing-gates reader over eight checkpoints.
    void make_library(const std::vector<int>& first, const std::vector<int>& lap)
    {
        std::string text = "checkpoints:\n";
        for (int i = 0; i < 8; i++) text += "10 [" + std::to_string(10 * i) + " 0 0] [0 0 1]\n";
        text += "firstlap:\n";
        for (int e : first) text += std::to_string(e) + " ";
        text += "\nnormallap:\n";
        for (int e : lap) text += std::to_string(e) + " ";
        write_file(dir / "data/tr/timing_gates", text + "\n");
        track_gates_read("@tr/timing_gates");
        lines_library_create();
        ASSERT_NE(line_library, nullptr);
    }
    // Library of sections counted gates: first lap with s1, later laps with sn.
    void make_sections(int s1, int sn)
    {
        std::vector<int> first, lap;
        for (int i = 0; i < s1; i++) first.push_back(i);
        for (int i = 0; i < sn; i++) lap.push_back(i);
        make_library(first, lap);
    }
    std::string lines_file() { return track_dir + "lines_novice"; }
    void write_lines(const std::string& text) { write_file(lines_file(), text); }
};

line_slot& slot(int section, int i) { return line_library[section].slots[i]; }

line_point pt(float x, float z, float speed = 30, float y = 0) { return {x, y, z, speed, 0}; }

int occupied(int section)
{
    int n = 0;
    for (const line_slot& s : line_library[section].slots) n += s.count > 0;
    return n;
}

// Points along a circle about the origin (x/z), angles in radians.
// One stored line as the file writes it.
std::string stored(int count, const std::string& stats, const std::string& points)
{
    return std::to_string(count) + " " + stats + "\n" + points;
}

}  // namespace

TEST_F(Lines, CountedGatesAndSections)
{
    // First lap: counted 0, uncounted 1, counted 2; later laps: counted 3,
    // uncounted 1, counted 4. S1 = 2, Sn = 2.
    make_library({0, 100001, 2}, {3, 100001, 4});
    struct {
        int gates, counted;
    } counts[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {6, 4}, {7, 5}, {9, 6}, {3003, 2002}};
    for (auto c : counts) EXPECT_EQ(counted_gates(c.gates), c.counted) << c.gates;
    struct {
        int counted, section;
    } sections[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 2}, {5, 3}, {1000003, 3}};
    for (auto c : sections) EXPECT_EQ(lines_section(c.counted), c.section) << c.counted;

    // The editor shortens the lap sequence after the load: the count stays
    // inside what is there, and every section inside the library.
    track_lap_sequence.count = 3;
    EXPECT_EQ(counted_gates(4), 2);
    EXPECT_EQ(counted_gates(7), 4);
    for (int n = 0; n < 50; n++) {
        const int s = lines_section(counted_gates(n));
        EXPECT_TRUE(s >= 0 && s < 4) << n;
    }
}

TEST_F(Lines, ExpectedTimeAndCrossing)
{
    struct {
        int time2, runs, time2_sum, failures, expected;
    } cases[] = {
        {100, 0, 0, 0, 125},              // unridden: 5/4 of its recording
        {100, 0, 0, 2, 125 + 640},        // with failures: one failure's price
        {1000000, 0, 0, 0, 1250000},      // an empty slot
        {100, 4, 400, 0, 100},            // the average time2
        {100, 3, 300, 1, 100 + 640 / 4},  // plus failures' share of the price
        {100, 5, 300, -5, 60},            // failures cancelling the runs add nothing
    };
    for (auto c : cases) {
        line_slot s;
        line_slot_empty(&s);
        s.time2 = c.time2;
        s.runs = c.runs;
        s.time2_sum = c.time2_sum;
        s.failures = c.failures;
        EXPECT_EQ(lines_expected_time(&s), c.expected) << c.time2 << " " << c.runs << " " << c.failures;
    }

    const line_point p = pt(0, 0), q = pt(10, 0);
    EXPECT_TRUE(lines_segments_cross(p, q, pt(5, -1), pt(5, 1)));
    EXPECT_FALSE(lines_segments_cross(p, q, pt(5, 1), pt(6, 2)));
    // R exactly on the line counts with the non-negative side.
    EXPECT_FALSE(lines_segments_cross(p, q, pt(5, 0), pt(6, 2)));
    EXPECT_TRUE(lines_segments_cross(p, q, pt(5, 0), pt(6, -2)));

    // Two segments cross only when each straddles the other's line: one that
    // straddles the endless line through PQ beyond its ends does not.
    const struct {
        line_point r, s;
        bool cross;
        const char* what;
    } pairs[] = {
        {pt(5, -1), pt(5, 1), true, "an X"},
        {pt(1, -5), pt(9, 5), true, "slanted across"},
        {pt(15, -1), pt(15, 1), false, "across the line beyond Q"},
        {pt(-3, -4), pt(-1, 4), false, "across the line before P"},
        {pt(5, 1), pt(6, 2), false, "on one side"},
        {pt(0, 2), pt(10, 2), false, "parallel"},
        {pt(12, 0), pt(20, 0), false, "on the same line, apart"},
        {pt(20, -3), pt(12, 4), false, "far along, slanted"},
    };
    for (const auto& c : pairs) {
        EXPECT_EQ(lines_segments_intersect(p, q, c.r, c.s), c.cross) << c.what;
        EXPECT_EQ(lines_segments_intersect(c.r, c.s, p, q), c.cross) << c.what << ", swapped";
    }
}

TEST_F(Lines, EvictionPick)
{
    make_sections(1, 1);
    struct line {
        int slot;
        float x;  // first point at (x, 0, 0)
        int time2, runs, failures;
    };
    struct {
        const char* what;
        std::vector<line> lines;
        int pick;
    } cases[] = {
        {"empty section", {}, -1},
        {"unique lines: the slowest", {{3, 0, 100, 0, 0}, {7, 10, 120, 0, 0}}, 7},
        // Twins (first points 1.9 ft apart) keep their full score and go before
        // a unique line with a larger expected time; the tie keeps the lower.
        {"twins go first", {{2, 0, 100, 0, 0}, {5, 1.9f, 100, 0, 0}, {9, 20, 120, 0, 0}}, 2},
        {"2 ft apart is unique", {{2, 0, 100, 0, 0}, {5, 2, 100, 0, 0}, {9, 20, 120, 0, 0}}, 9},
        {"tie keeps the lower slot", {{4, 0, 100, 0, 0}, {1, 10, 100, 0, 0}}, 1},
        {"a proven line is kept", {{0, 0, 900, 1, 0}, {1, 10, 100, 0, 0}}, 1},
        {"only proven lines", {{0, 0, 900, 2, 1}, {1, 10, 100, 1, 0}}, -1},
    };
    for (auto& c : cases) {
        lines_remember();
        for (const line& l : c.lines)
            fixtures::put_line(0, l.slot, {pt(l.x, 0), pt(l.x + 1, 0)}, l.time2, l.runs, 0, l.time2 * l.runs,
                               l.failures);
        EXPECT_EQ(lines_pick_eviction(0), c.pick) << c.what;
    }

    // With 30 proven lines none is protected: the slowest of them goes.
    lines_remember();
    for (int i = 0; i < 30; i++)
        fixtures::put_line(0, i, {pt(10.0f * i, 0), pt(10.0f * i + 1, 0)}, 1, 1, 0, i == 17 ? 500 : 100, 0);
    EXPECT_EQ(lines_pick_eviction(0), 17);
    EXPECT_EQ(lines_pick_eviction(-1), -1);
    EXPECT_EQ(lines_pick_eviction(2), -1);
}

TEST_F(Lines, TurningCircles)
{
    float out[3];
    lines_circle_centre(out, pt(0, 0, 30, 7), pt(10, 10), pt(20, 0));
    EXPECT_FLOAT_EQ(out[0], 10);
    EXPECT_FLOAT_EQ(out[1], 7);
    EXPECT_NEAR(out[2], 0, 1e-4);
    lines_circle_centre(out, pt(0, 0, 30, 3), pt(1, 0), pt(2, 0));
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 3);
    EXPECT_FLOAT_EQ(out[2], -1e6f);
}

TEST_F(Lines, Links)
{
    // Section 0 holds a line turning on a circle of 50 ft about the origin;
    // each candidate of section 1 sits in a slot of its own. Mode 3 costs an
    // unridden line 0, so a link shows as a cost of 0.
    make_sections(1, 1);
    fixtures::put_line(0, 0, fixtures::line_arc(50, 0.0f, 0.1f, 5));
    std::vector<line_point> on = fixtures::line_arc(50, 0.5f, 0.1f, 4);
    std::vector<line_point> slower = on, off = fixtures::line_arc(53, 0.5f, 0.1f, 4), inward = on;
    slower[0].speed = 14;
    inward[1] = fixtures::line_arc(47.5f, 0.6f, 0.1f, 1)[0];
    std::vector<line_point> fifteen_slower = on, from_side = fixtures::line_arc(50, 2.0f, 0.1f, 4);
    fifteen_slower[0].speed = 15;
    struct {
        const char* what;
        std::vector<line_point> points;
        bool linked;
    } cases[] = {
        {"runs on along the circle", on, true},
        {"starts anywhere on the circle", from_side, true},
        {"starts 15 ft/s slower", fifteen_slower, true},
        {"starts 16 ft/s slower", slower, false},
        {"starts 3 ft off the circle", off, false},
        {"second point 2.5 ft nearer the centre", inward, false},
        {"two points", {on[0], on[1]}, true},
        {"a single point", {on[0]}, false},
    };
    int i = 0;
    for (auto& c : cases) fixtures::put_line(1, i++, c.points);

    static uint8_t back[1][slots_n][slots_n];
    static int cost[slots_n][slots_n];
    lines_link_costs(back, cost, 0, 1, 3);
    i = 0;
    for (auto& c : cases) EXPECT_EQ(cost[0][i++], c.linked ? 0 : lines_no_chain) << c.what;

    // A line of 2 points can be linked to but links onward to nothing.
    lines_remember();
    fixtures::put_line(0, 0, fixtures::line_arc(50, 0.0f, 0.1f, 2));
    fixtures::put_line(1, 0, on);
    lines_link_costs(back, cost, 0, 1, 3);
    EXPECT_EQ(cost[0][0], lines_no_chain);
}

TEST_F(Lines, ChainsAndPlans)
{
    // One counted gate on the first lap, three on every later one. Lines are
    // arcs about the origin in lanes of 50, 52 and 56 ft: a line links to the
    // next section's lines in its own lane or one within 2.5 ft (50 and 52).
    make_sections(1, 3);
    auto line = [](int section, int i, float radius, int average, int runs = 5) {
        return fixtures::put_line(section, i, fixtures::line_arc(radius, 0.5f * section, 0.1f, 4), 100, runs, average * runs, 0, 0).id;
    };
    const int first_a = line(0, 0, 50, 20);
    line(0, 1, 52, 5, 4);  // cheaper, but unproven in mode 0
    const int one_a = line(1, 0, 50, 100);
    line(1, 1, 56, 10);
    const int two_b = line(2, 0, 52, 30);
    const int two_a = line(2, 1, 50, 30);
    line(2, 2, 56, 200);
    const int three_a = line(3, 0, 50, 40);
    line(3, 1, 56, 50);

    // The closed later lap, by hand: from 1/0 (100) over 2/0 or 2/1 (30 each,
    // the lower line kept) and 3/0 (40) back into 1/0 costs 170; the lane of
    // 56 ft costs 10 + 200 + 50 = 260; lanes never mix beyond 2.5 ft.
    static uint8_t back[2][slots_n][slots_n];
    static int cost[slots_n][slots_n];
    lines_link_costs(back, cost, 1, 3, 0);
    EXPECT_EQ(cost[0][0], 170);
    EXPECT_EQ(cost[1][1], 260);
    EXPECT_EQ(cost[0][1], lines_no_chain);
    EXPECT_EQ(cost[1][0], lines_no_chain);
    EXPECT_EQ(cost[5][5], lines_no_chain);
    EXPECT_EQ(back[1][0][0], 0);  // 3/0 before 1/0
    EXPECT_EQ(back[0][0][0], 0);  // 2/0 before 3/0: the tie with 2/1 keeps the lower line
    EXPECT_EQ(back[0][1][1], 2);  // 2/2 before 3/1 on the chain from 1/1
    EXPECT_EQ(back[1][0][1], lines_no_line);

    lines_plan_all();
    auto plan = [](int mode) { return std::vector<int>(line_plans + mode * 4, line_plans + (mode + 1) * 4); };
    EXPECT_EQ(plan(0), (std::vector<int>{first_a, one_a, two_b, three_a}));
    EXPECT_EQ(plan(1), plan(0));
    // Mode 2 accepts the cheaper first-lap line of 4 runs but names no line there.
    EXPECT_EQ(plan(2), (std::vector<int>{0, one_a, two_b, three_a}));

    // 2/0 with only 4 runs: mode 0 no longer takes it, and mode 2, whose
    // costs accept it, still names no line there.
    slot(2, 0).runs = 4;
    slot(2, 0).time_sum = 120;
    lines_plan_all();
    EXPECT_EQ(plan(0), (std::vector<int>{first_a, one_a, two_a, three_a}));
    EXPECT_EQ(plan(2), (std::vector<int>{0, one_a, 0, three_a}));

    // An empty library plans nothing.
    lines_remember();
    lines_plan_all();
    for (int i = 0; i < 3 * 4; i++) EXPECT_EQ(line_plans[i], 0) << i;
}

TEST_F(Lines, SaveAndLoadAgain)
{
    make_sections(1, 1);
    fixtures::put_line(0, 3, {pt(1.5f, -2.25f, 30.125f, 4), pt(2, 3, -12.5f)}, 200, 7, 630, 1400, 2);
    line_slot& s = fixtures::put_line(1, 0, {pt(0.015625f, 8, 1)}, 300, 0, 0, 0, 1);
    s.time = 123;
    s.best_time = 111;
    s.best_time2 = 222;
    slot(0, 3).points[1].roll_angle = -0.5f;
    slot(0, 3).last_pick = 55;

    lines_save_file("lines_novice");
    EXPECT_FALSE(testutil::file_exists(lines_file())) << "nothing is written without --learn";

    learn_lines = 1;
    lines_save_file("lines_novice");
    const std::string text = read_file(lines_file());
    EXPECT_EQ(text,
              "ct03 2\n"
              "1\n"
              "2 100 200 7 1000000 1000000 630 1400 2\n"
              "[1.500000 4.000000 -2.250000] 30.125000 0.000000\n"
              "[2.000000 0.000000 3.000000] -12.500000 -0.500000\n"
              "1\n"
              "1 123 300 0 111 222 0 0 1\n"
              "[0.015625 0.000000 8.000000] 1.000000 0.000000\n");

    const std::vector<line_slot> before = {slot(0, 3), slot(1, 0)};
    std::vector<line_point> points_before(slot(0, 3).points, slot(0, 3).points + 2);
    points_before.push_back(slot(1, 0).points[0]);
    lines_current_skill = -1;
    lines_remember();
    for (int k = 0; k < 2; k++)
        for (line_slot& e : line_library[k].slots) e.last_pick = 77;
    const int counter = line_id_counter;

    lines_load(0);
    EXPECT_EQ(lines_current_skill, 0);
    const line_slot* got[2] = {&slot(0, 0), &slot(1, 0)};
    for (int i = 0; i < 2; i++) {
        const line_slot &a = before[i], &b = *got[i];
        EXPECT_EQ(std::vector<int>({a.count, a.time, a.time2, a.runs, a.best_time, a.best_time2, a.time_sum,
                                    a.time2_sum, a.failures}),
                  std::vector<int>({b.count, b.time, b.time2, b.runs, b.best_time, b.best_time2, b.time_sum,
                                    b.time2_sum, b.failures}));
        EXPECT_EQ(b.id, counter + 1 + i) << "fresh ids in file order";
        EXPECT_EQ(b.last_pick, 77) << "loading leaves the last pick";
    }
    EXPECT_EQ(memcmp(slot(0, 0).points, points_before.data(), 2 * sizeof(line_point)), 0);
    EXPECT_EQ(memcmp(slot(1, 0).points, &points_before[2], sizeof(line_point)), 0);

    // The shut-down's remember writes the loaded skill's file again, the same.
    lines_remember();
    EXPECT_EQ(read_file(lines_file()), text);
    EXPECT_EQ(occupied(0) + occupied(1), 0);

    lines_reset_picks();
    EXPECT_EQ(slot(1, 44).last_pick, -1000000);
}

TEST_F(Lines, ReadingBrokenFiles)
{
    make_sections(1, 1);
    const std::string stats = "10 20 5 8 18 50 100 1";
    const std::string two = "[1 2 3] 4 5\n[6 7 8] 9 10\n";
    struct {
        const char* what;
        std::string text;
        std::vector<int> section0, section1;  // counts of the first slots
    } cases[] = {
        {"good", "ct03 2\n1\n" + stored(2, stats, two) + "1\n" + stored(1, stats, "[1 1 1] 1 1\n"), {2}, {1}},
        {"free spacing", "ct03   2 1 2 " + stats + "[ 1 2 3 ]4 5 [6 7 8]9 10 0", {2}, {0}},
        {"another section count", "ct03 3\n1\n" + stored(2, stats, two), {0}, {0}},
        {"no header", "1\n" + stored(2, stats, two), {0}, {0}},
        {"section count that does not parse", "ct03 2\n1\n" + stored(2, stats, two) + "x\n1\n" + stored(2, stats, two),
         {2}, {0}},
        // A short header is a bad entry: its points are read past and the
        // next section reads.
        {"short header", "ct03 2\n2\n" + stored(2, stats, two) + "2 10 20\n" + two + "1\n" +
                             stored(1, stats, "[1 1 1] 1 1\n"),
         {2, 0}, {1}},
        {"more points than the count", "ct03 2\n2\n" + stored(1, stats, two) + stored(2, stats, two) + "0\n",
         {1, 2}, {0}},
        {"fewer points than the count", "ct03 2\n2\n" + stored(3, stats, two) + stored(2, stats, two) + "0\n", {0, 2},
         {0}},
        {"a point cut by text", "ct03 2\n2\n" + stored(2, stats, "[1 2 3] 4 5\n[6 x") + stored(2, stats, two) + "0\n",
         {0, 0}, {0}},
        {"negative count", "ct03 2\n2\n" + stored(-1, stats, "") + stored(2, stats, two) + "1\n" +
                               stored(1, stats, "[1 1 1] 1 1\n"),
         {0, 2}, {1}},
        {"count beyond the points", "ct03 2\n1\n" + stored(2147483647, stats, two), {0}, {0}},
        {"line count beyond the file", "ct03 2\n2147483647\n" + stored(2, stats, two), {2, 0}, {0}},
        {"header of \"--5\"", "ct03 2\n2\n--5 " + stats + "\n" + stored(2, stats, two) + "1\n" +
                                  stored(1, stats, "[1 1 1] 1 1\n"),
         {0, 2}, {1}},
        // A point that reads as infinite (or a speed) makes its line a bad
        // entry: that line is dropped and the lines after it still load.
        {"a point that is not finite", "ct03 2\n3\n" + stored(2, stats, "[1 2 3] 4 5\n[1e39 7 8] 9 10\n") +
                                           stored(1, stats, "[1 1 1] -1e39 1\n") + stored(2, stats, two) + "1\n" +
                                           stored(1, stats, "[1 1 1] 1 1\n"),
         {0, 0, 2}, {1}},
        {"count 0 for one line", "ct03 2\n1\n" + stored(0, stats, "") + "1\n" + stored(1, stats, "[1 1 1] 1 1\n"), {0},
         {1}},
    };
    for (auto& c : cases) {
        lines_remember();
        write_lines(c.text);
        lines_load(0);
        for (size_t i = 0; i < c.section0.size(); i++) EXPECT_EQ(slot(0, (int)i).count, c.section0[i]) << c.what << i;
        for (size_t i = 0; i < c.section1.size(); i++) EXPECT_EQ(slot(1, (int)i).count, c.section1[i]) << c.what << i;
    }
    // "--5": the read takes the sign and fails, the rest of its text line is
    // read past and leaves slot 0 as it was; the next line lands in slot 1.
    lines_remember();
    write_lines("ct03 2\n2\n--5 " + stats + "\n" + stored(2, stats, two) + "0\n");
    lines_load(0);
    EXPECT_EQ(slot(0, 1).count, 2);
    EXPECT_EQ(slot(0, 1).time2_sum, 100);
    EXPECT_EQ(slot(0, 0).time, line_time_unknown);

    // Every prefix of a good file loads some of its lines, each whole or not at all.
    const std::string good = cases[0].text;
    for (size_t n = 0; n <= good.size(); n++) {
        lines_remember();
        write_lines(good.substr(0, n));
        lines_load(0);
        EXPECT_TRUE(slot(0, 0).count == 0 || slot(0, 0).count == 2) << n;
        EXPECT_TRUE(slot(1, 0).count == 0 || (slot(1, 0).count == 1 && slot(0, 0).count == 2)) << n;
        // Cut inside the last number of a point, the point reads the digits there.
        if (slot(0, 0).count) {
            const float last = slot(0, 0).points[1].roll_angle;
            EXPECT_TRUE(last == 1 || last == 10) << n;
        }
    }

    // A missing file leaves the library empty.
    lines_remember();
    lines_load(1);
    EXPECT_EQ(occupied(0) + occupied(1), 0);
    EXPECT_EQ(lines_current_skill, 1);
}

// A point that does not scan with the file layer's "%f" ("inf", "nan", a
// typo, a lost bracket) is a bad entry like one that is not finite: only its
// line is dropped, and the reader goes on at the next point line.
TEST_F(Lines, PointsThatDoNotScan)
{
    make_sections(5, 5);
    const std::string small =
        "ct03 10\n2\n3 1 104 0 1 1 0 0 0\n[500 37 1300] 30 0\n[inf 37 1310] 30 0\n[520 37 1320] 0 1\n"
        "3 1 104 0 1 1 0 0 0\n[500 37 1290] 30 0\n[510 37 1300] 30 0\n[520 37 1310] 0 1\n0\n0\n0\n0\n0\n0\n0\n0\n0\n";
    ASSERT_EQ(small.size(), 180u);
    write_lines(small);
    lines_load(0);
    EXPECT_EQ(slot(0, 0).count, 0) << "the line with \"inf\" is dropped";
    ASSERT_EQ(slot(0, 1).count, 3) << "the line after it loads";
    EXPECT_EQ(slot(0, 1).points[2].z, 1310);

    // One bad point in the middle line of three in section 0, a line in
    // section 1 after it, and lines after those in sections 5 and 9.
    const char* bad[] = {"[inf 7 8] 9 10",  "[6 nan 8] 9 10", "[6 7 -inf] 9 10", "[6 7 8] -inf 10",
                         "[6 7 8] 9 nan",   "[6 zz 8] 9 10",  "[6 7 8 9 10",     "[6 7 8] zz 10",
                         "[1e39 7 8] 9 10", "[6 7 8 9] 9 10", "[6 7 8] 9 10]",   "[6 - 8] 9 10"};
    const std::string stats = "10 20 5 8 18 50 100 1";
    const std::string two = "[1 2 3] 4 5\n[6 7 8] 9 10\n";
    for (const char* b : bad) {
        std::string text = "ct03 10\n3\n" + stored(2, stats, two) + stored(3, stats, "[1 2 3] 4 5\n" + std::string(b) +
                                                                               "\n[6 7 8] 9 10\n") +
                           stored(2, stats, two) + "1\n" + stored(1, stats, "[1 1 1] 1 1\n");
        for (int k = 2; k < 10; k++) text += k == 5 || k == 9 ? "1\n" + stored(2, stats, two) : "0\n";
        lines_remember();
        write_lines(text);
        lines_load(0);
        EXPECT_EQ(std::vector<int>({slot(0, 0).count, slot(0, 1).count, slot(0, 2).count, slot(1, 0).count,
                                    slot(5, 0).count, slot(9, 0).count}),
                  std::vector<int>({2, 0, 2, 1, 2, 2}))
            << b;
    }
}

// The saver writes no line the reader would refuse: a line with a point that
// is not finite is left out, and the file reads back whole.
TEST_F(Lines, SaverLeavesOutWhatTheReaderRefuses)
{
    make_sections(1, 1);
    fixtures::put_line(0, 0, {pt(1, 2), pt(3, 4)}, 200, 0, 0, 0, 0);
    fixtures::put_line(0, 1, {pt(1, 2), pt(3, NAN)}, 200, 0, 0, 0, 0);
    fixtures::put_line(0, 2, {pt(1, INFINITY), pt(3, 4)}, 200, 0, 0, 0, 0);
    fixtures::put_line(1, 0, {pt(5, 6, -INFINITY)}, 200, 0, 0, 0, 0);
    fixtures::put_line(1, 1, {pt(5, 6)}, 200, 0, 0, 0, 0);
    learn_lines = 1;
    lines_save_file("lines_novice");
    const std::string text = read_file(lines_file());
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    lines_remember();
    lines_load(0);
    EXPECT_EQ(std::vector<int>({occupied(0), slot(0, 0).count, occupied(1), slot(1, 0).count}),
              std::vector<int>({1, 2, 1, 1}));
}

TEST_F(Lines, StatisticsClamped)
{
    make_sections(1, 1);
    struct {
        const char* what;
        std::string stats;  // time time2 runs best best2 sum sum2 failures
        std::vector<int> want;  // runs, time sum, time2 sum, failures
    } cases[] = {
        {"halved twice", "10 20 200000 8 18 200000000 400000000 40", {50000, 50000000, 100000000, 10}},
        {"failures alone", "10 20 0 8 18 0 0 70000", {0, 0, 0, 35000}},
        {"limited", "10 20 3 8 18 2000000000 50 7", {3, 100000000, 50, 7}},
        {"averages truncated", "10 20 70001 8 18 7 140003 0", {35000, 0, 70000, 0}},
        {"in range", "10 20 65535 8 18 100000000 100000000 65535", {65535, 100000000, 100000000, 65535}},
    };
    for (auto& c : cases) {
        lines_remember();
        write_lines("ct03 2\n1\n1 " + c.stats + "\n[0 0 0] 1 0\n0\n");
        lines_load(0);
        const line_slot& s = slot(0, 0);
        EXPECT_EQ(std::vector<int>({s.runs, s.time_sum, s.time2_sum, s.failures}), c.want) << c.what;
    }
}

TEST_F(Lines, PruningFirstLapSections)
{
    // 44 parallel lines 3 ft apart and one that cuts across them all, in a
    // first-lap section and in a later-lap one.
    make_sections(1, 1);
    std::string section = "45\n";
    for (int i = 0; i < 45; i++) {
        const int time2 = i == 10 ? 900 : 100 + i;
        section += std::to_string(3) + " 1 " + std::to_string(time2) + " 0 1 1 0 0 0\n";
        for (int k = 0; k < 3; k++) {
            const float x = 10.0f * k, z = i == 20 ? -10.0f + 100.0f * k : 3.0f * i;
            section += "[" + std::to_string(x) + " 0 " + std::to_string(z) + "] 30 0\n";
        }
    }
    write_lines("ct03 2\n" + section + section);
    lines_load(0);
    EXPECT_EQ(occupied(0), 43);
    EXPECT_EQ(slot(0, 20).count, 0) << "the line crossing every other goes";
    EXPECT_EQ(slot(0, 10).count, 0) << "then the slowest";
    EXPECT_EQ(occupied(1), 45) << "later-lap sections are not pruned";
}

TEST_F(Lines, PruningLongLinesFindsTheOneCrossing)
{
    // The same crowd with lines of 2,000 points: the line that cuts across
    // the others does so in one long segment far from its ends, so the
    // crossing is found only where the segments' boxes meet.
    make_sections(1, 1);
    constexpr int points = 2000;
    std::string section = "45\n";
    char buf[64];
    for (int i = 0; i < 45; i++) {
        const int time2 = i == 10 ? 900 : 100 + i;
        section += std::to_string(points) + " 1 " + std::to_string(time2) + " 0 1 1 0 0 0\n";
        for (int k = 0; k < points; k++) {
            float x = (float)k, z = 3.0f * (float)i;
            if (i == 20) {
                x = k < points / 4 ? (float)k : (float)(points / 2 + k);
                z = k < points / 4 ? -10.0f : 200.0f;
            }
            snprintf(buf, sizeof buf, "[%g 0 %g] 30 0\n", x, z);
            section += buf;
        }
    }
    write_lines("ct03 2\n" + section + "0\n");
    lines_load(0);
    EXPECT_EQ(occupied(0), 43);
    EXPECT_EQ(slot(0, 20).count, 0) << "the line crossing every other goes";
    EXPECT_EQ(slot(0, 10).count, 0) << "then the slowest";
}

TEST_F(Lines, FailedSaveKeepsTheOldFile)
{
    make_sections(1, 1);
    std::vector<line_point> many;
    for (int i = 0; i < 500; i++) many.push_back(pt(1.0f * i, 2.0f * i));
    fixtures::put_line(0, 0, many);
    write_lines("ct03 2\n0\n0\n");
    const std::string old = read_file(lines_file());
    learn_lines = 1;
    setenv("VORL_LOGFILE", (dir / "log.txt").c_str(), 1);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        lines_save_file("lines_novice");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(lines_file()), old);
    EXPECT_FALSE(testutil::file_exists(lines_file() + ".new"));
    EXPECT_NE(read_file(dir / "log.txt").find("Could not save the lines file"), std::string::npos);

    lines_save_file("lines_novice");
    EXPECT_GT(read_file(lines_file()).size(), 4096u) << "the same save without the limit";
}

// A point count no file can back allocates nothing for it: the child runs with
// allocations above 64 MiB made fatal.
TEST_F(Lines, HugeCountsAllocateNothing)
{
    if (!testutil::in_child()) {
        testutil::child_result r = testutil::run_self_with_allocation_limit("Lines.HugeCountsAllocateNothing", 64);
        EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
        return;
    }
    make_sections(1, 1);
    write_lines("ct03 2\n1\n2147483647 10 20 5 8 18 50 100 1\n[1 2 3] 4 5\n[6 7 8] 9 10\n"
                "1\n1 10 20 5 8 18 50 100 1\n[1 1 1] 1 1\n");
    lines_load(0);
    EXPECT_EQ(slot(0, 0).count, 0);
    EXPECT_EQ(slot(0, 0).points, nullptr);
}

// One damaged point line costs its own line and no other: the lines after it
// keep their sections and slots. A section of three lines of three points in
// the saver's form, in five sections; each damage at each point of each line
// of the first, a middle and the last section.
TEST_F(Lines, DamageLosesOnlyItsLine)
{
    make_sections(3, 2);
    constexpr int sections = 5, lines = 3, points = 3;
    auto time2 = [](int k, int w) { return 1000 + 10 * k + w; };
    auto point = [](int k, int w, int j) {
        char text[96];
        snprintf(text, sizeof text, "[%f 37.250000 %f] 40.000000 0.050105", 500.0 + 10 * j, 1300.0 + 20 * k + w);
        return std::string(text);
    };
    struct damage {
        const char* what;
        std::string (*apply)(const std::string&);
    } damages[] = {
        {"\"[\" gone", [](const std::string& p) { return p.substr(1); }},
        {"\"(\" for \"[\"", [](const std::string& p) { return "(" + p.substr(1); }},
        {"a stray \"x\" before it", [](const std::string& p) { return "x" + p; }},
        {"both brackets gone",
         [](const std::string& p) {
             std::string q = p.substr(1);
             q.erase(q.find(']'), 1);
             return q;
         }},
        {"whole numbers without brackets", [](const std::string&) { return std::string("6 7 8 9 10"); }},
        {"text glued to the roll", [](const std::string& p) { return p + "zz"; }},
        {"a roll of \"1.5.3\"", [](const std::string& p) { return p.substr(0, p.rfind(' ') + 1) + "1.5.3"; }},
        {"text after the roll", [](const std::string& p) { return p + " zz"; }},
        {"the roll lost", [](const std::string& p) { return p.substr(0, p.rfind(' ')); }},
        {"speed and roll lost", [](const std::string& p) { return p.substr(0, p.find(']') + 1); }},
    };
    auto file = [&](int dk, int dw, int dj, const damage* d) {
        std::string text = "ct03 " + std::to_string(sections) + "\n";
        for (int k = 0; k < sections; k++) {
            text += std::to_string(lines) + "\n";
            for (int w = 0; w < lines; w++) {
                text += std::to_string(points) + " 300 " + std::to_string(time2(k, w)) + " 0 1000000 1000000 0 0 0\n";
                for (int j = 0; j < points; j++) {
                    const std::string p = point(k, w, j);
                    text += (d && k == dk && w == dw && j == dj ? d->apply(p) : p) + "\n";
                }
            }
        }
        return text;
    };
    // The saver's form reads whole.
    write_lines(file(0, 0, 0, nullptr));
    lines_load(0);
    for (int k = 0; k < sections; k++)
        for (int w = 0; w < lines; w++) ASSERT_EQ(slot(k, w).time2, time2(k, w));

    for (const damage& d : damages)
        for (int dk : {0, 2, sections - 1})
            for (int dw = 0; dw < lines; dw++)
                for (int dj = 0; dj < points; dj++) {
                    lines_remember();
                    write_lines(file(dk, dw, dj, &d));
                    lines_load(0);
                    for (int k = 0; k < sections; k++) {
                        for (int w = 0; w < lines; w++) {
                            const bool lost = k == dk && w == dw;
                            EXPECT_EQ(slot(k, w).count, lost ? 0 : points)
                                << d.what << ": section " << dk << " line " << dw << " point " << dj << "; at " << k
                                << "/" << w;
                            if (!lost) {
                                EXPECT_EQ(slot(k, w).time2, time2(k, w)) << d.what << " " << k << "/" << w;
                            }
                        }
                        EXPECT_EQ(occupied(k), lines - (k == dk)) << d.what << " section " << k;
                    }
                    if (HasFailure()) return;
                }
}

// The reader takes the first lines_file_bound bytes of a file: past them a
// console line, and the line cut there is dropped. A header counting two
// thousand million points over 64 MiB of them (a small file inflating) costs
// no allocation above 16 MiB (the child's limit).
TEST_F(Lines, FileReadToItsBound)
{
    const std::string stats = " 10 20 5 8 18 50 100 1\n";
    const std::string point = "[0 0 0] 0 0\n";
    std::string many;
    for (int i = 0; i < (1 << 20) / (int)point.size(); i++) many += point;
    if (testutil::in_child()) {
        make_sections(1, 1);
        write_lines("");  // the track folder
        unlink(lines_file().c_str());
        gzFile gz = gzopen((lines_file() + ".gz").c_str(), "wb1");
        ASSERT_NE(gz, nullptr);
        const std::string head = "ct03 2\n1\n1" + stats + point + "1\n2000000000" + stats;
        gzwrite(gz, head.data(), (unsigned)head.size());
        for (int i = 0; i < 64; i++) gzwrite(gz, many.data(), (unsigned)many.size());
        ASSERT_EQ(gzclose(gz), Z_OK);
        lines_load(0);
        EXPECT_EQ(slot(0, 0).count, 1);
        EXPECT_EQ(slot(1, 0).count, 0);
        return;
    }
    make_sections(1, 1);
    for (bool past : {false, true}) {
        // Section 1's line ends at the bound, or one byte past it.
        const std::string head = "ct03 2\n1\n1" + stats + point + "1\n";
        std::string text = head;
        const size_t points = (lines_file_bound - head.size() - 40) / point.size();
        const std::string header = std::to_string(points) + stats;
        text += header;
        for (size_t i = 0; i < points; i++) text += point;
        text += std::string(lines_file_bound - text.size() - (past ? 0 : 1), ' ') + "\n";
        ASSERT_EQ(text.size(), (size_t)lines_file_bound + past);
        lines_remember();
        write_lines(text);
        const int before = message_ring.write_index;
        lines_load(0);
        EXPECT_EQ(slot(0, 0).count, 1);
        EXPECT_EQ(slot(1, 0).count, (int)points) << past;
        EXPECT_EQ(message_ring.write_index != before, past);
        const int at = (message_ring.write_index + message_ring_size - 1) % message_ring_size;
        if (past) {
            EXPECT_EQ(std::string(message_ring.lines[at]),
                      "Warning: '@tr/lines_novice' is longer than 4194304 bytes; the rest is ignored");
        }
    }
    // Cut inside its points, the line is dropped.
    lines_remember();
    write_lines("ct03 2\n1\n1" + stats + point + "1\n1000000" + stats + many + many + many + many + many);
    lines_load(0);
    EXPECT_EQ(slot(0, 0).count, 1);
    EXPECT_EQ(slot(1, 0).count, 0);

    testutil::child_result c = testutil::run_self_with_allocation_limit("Lines.FileReadToItsBound", 16);
    EXPECT_EQ(c.exit_status, 0) << c.out << c.err;
}
