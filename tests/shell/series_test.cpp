// Points series, headless: which files load and which are refused, the reading
// of the standings, the round ranking, the recording of an event from the race
// order or the final results and the rewrite of the standings, the grid of a
// later event, the two pages' keys and the standings board's cells and totals.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/net.h"
#include "resources/util.h"
#include "shell/bindings.h"
#include "shell/menu.h"
#include "shell/race.h"
#include "shell/series.h"
#include "shell/series_menus.h"
#include "shell/settings.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "support/testutil.h"
#include "track/gates.h"

namespace {

// The program's home and data folders (the file layer fixes them at its first use).
const testutil::temp_dir& home_folder() { return testutil::process_home_folder(); }
const testutil::temp_dir& data_folder() { return testutil::process_data_folder(); }
std::string home_path(const std::string& name) { return home_folder().path + "/Corvale/" + name; }

constexpr int key_up = 0x1001, key_down = 0x1002, key_enter = 0x1005;

const char* const tracks[2] = {"ridevazava", "otherside"};

// A series text: N robots numbered from 20, events given as "title folder minutes laps closes".
struct event_spec {
    std::string title, folder;
    int minutes, laps;
    bool closes;
};
std::string points(int first)
{
    std::string s;
    for (int i = 0; i < 40; i++) s += std::to_string(first > i ? first - i : 0) + " ";
    return s + "\n";
}
std::string series_text(int n, const std::vector<event_spec>& events, const std::string& title = "\"A Cup\"",
                        const std::string& skill = "Expert")
{
    std::string s = title + "\n" + std::to_string(n) + " " + skill + "\n";
    for (int i = 0; i < n; i++) s += std::to_string(20 + i) + " ";
    s += "\n" + std::to_string(events.size()) + "\n";
    for (const event_spec& e : events) {
        s += e.title + " " + e.folder + " " + std::to_string(e.minutes) + " " + std::to_string(e.laps) + "\n";
        s += points(10) + (e.closes ? points(30) : points(0));
    }
    return s;
}
const std::vector<event_spec> three_events = {
    {"\"Moto One\"", "ridevazava", 0, 3, false}, {"Two", "otherside", 5, 1, true}, {"Three", "ridevazava", 0, 2, true}};

void write_home(const std::string& name, const std::string& text)
{
    FILE* f = fopen(home_path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

rider riders[41];

struct series_test : ::testing::Test {
    points_series s = {};

    void SetUp() override
    {
        setenv("XDG_DATA_HOME", home_folder().path.c_str(), 1);
        setenv("KV_HOME", data_folder().path.c_str(), 1);
        mkdir((home_folder().path + "/Corvale").c_str(), 0755);
        track_folder_names = const_cast<const char**>(tracks);
        opt_track.names = const_cast<const char**>(tracks);
        opt_track.count = 2;
        const int keys[menu_key_count] = {key_up, key_down, 0x1003, 0x1004, key_enter, 0x1006,
                                          0x1007, 0x1008, 0x2000, 0x2002, 0x1009, 0x100a};
        memcpy(window_state.menu_keys, keys, sizeof keys);
        for (int i = 0; i < 41; i++) {
            riders[i] = rider{};
            grow_array_init(&riders[i].gate_log, sizeof(int32_t));
        }
        race_session = race_session_t{};
        for (int32_t& kind : race_session.slot_kind) kind = slot_kind_robot;
        track_first_lap_length = 4;
        track_lap_length = 3;
        race_session.final_lap = 3;
        sim_dt = 1.0 / 128;
        net_connection = net_connection_t{};
    }
    void TearDown() override
    {
        race_session = race_session_t{};
        for (rider& r : riders) grow_array_free(&r.gate_log);
        release();
        series_list = {nullptr, 0};
        series_pending = {-1, -1};
    }
    // The series live to the end of the program; a test that loads again lets
    // the last one go.
    void release()
    {
        free(s.events);
        free(s.standings_path);
        s = {};
    }

    // Loads a series file written into the home folder under `name`.
    int load(const std::string& name, const std::string& text)
    {
        write_home(name, text);
        release();
        return series_read_file(name.c_str(), &s);
    }
    // Rider slot i carries `number`; robots unless `local`.
    rider* enter(int slot, const char* number, bool local = false)
    {
        rider* r = &riders[slot];
        snprintf(r->number, sizeof r->number, "%s", number);
        race_session.rider_slots[slot] = r;
        race_session.slot_kind[slot] = local ? slot_kind_local : slot_kind_robot;
        return r;
    }
    // The race order: the slots given, front to back.
    static void order(const std::vector<int>& slots, race_order_entry* into = race_session.order)
    {
        for (size_t i = 0; i < slots.size(); i++) into[i] = {slots[i], 0, 0};
        race_session.order_count = (int)slots.size();
    }
    // Makes s the one loaded series with its event e pending.
    void pend(int e)
    {
        series_list = {&s, 1};
        series_pending = {0, e};
    }
    std::vector<int> places(int e) const
    {
        return std::vector<int>(s.events[e].place, s.events[e].place + s.entrant_count + 1);
    }
};

// ---- loading -------------------------------------------------------------------

TEST_F(series_test, AGoodFileLoadsWithItsTablesAndStandingsPath)
{
    ASSERT_EQ(load("cup.series", series_text(3, three_events, "\"A  Cup\"", "Pro")), 1);
    EXPECT_STREQ(s.title, "A  Cup");
    EXPECT_EQ(s.skill, 2);  // an unknown skill word gives the Expert lines
    EXPECT_EQ(s.entrant_count, 3);
    EXPECT_EQ(s.entrant_numbers[2], 22);
    ASSERT_EQ(s.event_count, 3);
    EXPECT_STREQ(s.events[0].title, "Moto One");
    EXPECT_STREQ(s.events[1].title, "Two");
    EXPECT_EQ(s.events[1].track_index, 1);
    EXPECT_EQ(s.events[1].minutes, 5);
    EXPECT_EQ(s.events[1].laps, 1);
    EXPECT_EQ(s.events[0].event_points[0], 10);
    EXPECT_EQ(s.events[0].event_points[39], 0);
    EXPECT_EQ(s.events[0].round_points[0], 0);
    EXPECT_EQ(s.events[1].round_points[1], 29);
    EXPECT_EQ(s.events[1].round_points[40], 0);
    EXPECT_STREQ(s.standings_path, "@cup.series_standings");
    EXPECT_EQ(s.events_done, 0);

    struct {
        const char* word;
        int skill;
    } skills[] = {{"Novice", 0}, {"Amateur", 1}, {"Expert", 2}, {"novice", 2}};
    for (const auto& c : skills) {
        ASSERT_EQ(load("skill.series", series_text(1, three_events, "One", c.word)), 1) << c.word;
        EXPECT_EQ(s.skill, c.skill) << c.word;
        EXPECT_STREQ(s.title, "One");
    }
}

TEST_F(series_test, MalformedFilesAreRefused)
{
    auto event_with = [](const std::string& folder, int minutes, int laps) {
        return std::vector<event_spec>{{"E", folder, minutes, laps, true}};
    };
    std::string repeated = series_text(3, three_events);
    repeated.replace(repeated.find("20 21 22"), 8, "20 21 20");
    const std::string good = series_text(3, three_events);
    struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"40 robots", series_text(40, three_events)},
        {"N = -1", series_text(-1, three_events)},
        {"M = -1", "T\n1 Expert\n20\n-1\n"},
        {"minutes -1", series_text(1, event_with("ridevazava", -1, 2))},
        {"minutes 300000", series_text(1, event_with("ridevazava", 300000, 2))},
        {"laps -1", series_text(1, event_with("ridevazava", 0, -1))},
        {"a repeated number", repeated},
        {"a negative number", "T\n2 Expert\n20 -999\n0\n"},
        {"a number past 1000 + n", "T\n1 Expert\n2147483000\n0\n"},
        {"a track not installed", series_text(1, event_with("nowhere", 0, 2))},
        {"cut in the last table", good.substr(0, good.size() - 20)},
        {"an unclosed title", "\"A Cup\n1 Expert\n20\n0\n"},
        {"a word for a number", "T\nmany Expert\n"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(load("bad.series", c.text), 0) << c.what;
        EXPECT_EQ(s.events, nullptr) << c.what;
    }
    // The limits themselves load.
    EXPECT_EQ(load("big.series", series_text(39, event_with("ridevazava", 279620, 0))), 1);
    EXPECT_EQ(load("none.series", "T 0 Novice 0"), 1);
    release();
    EXPECT_EQ(series_read_file("missing.series", &s), 0);
}

TEST_F(series_test, StartUpKeepsTheGoodFilesAndFillsTheListRows)
{
    write_home("b.series", series_text(2, three_events, "Second"));
    write_home("a.series", series_text(2, three_events, "First"));
    write_home("c.series", series_text(2, {{"E", "nowhere", 0, 1, true}}, "Dropped"));
    write_home("d.series_notes", series_text(2, three_events, "NotASeries"));
    load_points_series();
    ASSERT_EQ(series_list.count, 2);
    EXPECT_STREQ(series_list.items[0].title, "First");
    EXPECT_STREQ(series_list.items[1].title, "Second");
    EXPECT_EQ(series_selected, 0);
    EXPECT_EQ(series_pending.series, -1);
    EXPECT_STREQ(series_rows[1].label, "Second");
    EXPECT_EQ(series_rows[2].label, nullptr);
    EXPECT_EQ(series_list_page, 0);
    for (int i = 0; i < series_list.count; i++) {
        free(series_list.items[i].events);
        free(series_list.items[i].standings_path);
    }
    free(series_list.items);
}

// ---- standings -----------------------------------------------------------------

TEST_F(series_test, StandingsReadWholeGroupsOfPlacesWithinTheField)
{
    struct {
        const char* what;
        const char* text;
        int done;
    } cases[] = {
        {"as written", "1 2 3 4 \n4 3 2 1 \n", 2},
        {"line breaks ignored", "1 2\n3 4 4 3 2 1", 2},
        {"cut mid-group", "1 2 3 4 \n4 3 ", 1},
        {"a 0 ends the reading", "1 2 3 4 \n0 3 2 1 \n", 1},
        {"N + 2 ends the reading", "1 2 3 4 \n4 3 5 1 \n", 1},
        {"a negative place", "-1 2 3 4 \n", 0},
        {"a word", "1 2 x 4 \n", 0},
        {"more groups than events", "1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4 ", 3},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        write_home("st.series_standings", c.text);
        ASSERT_EQ(load("st.series", series_text(3, three_events)), 1);
        EXPECT_EQ(s.events_done, c.done) << c.what;
    }
    write_home("st.series_standings", "4 3 2 1 \n");
    ASSERT_EQ(load("st.series", series_text(3, three_events)), 1);
    EXPECT_EQ(places(0), (std::vector<int>{3, 2, 1, 0}));
    std::remove(home_path("st.series_standings").c_str());
    ASSERT_EQ(load("st.series", series_text(3, three_events)), 1);
    EXPECT_EQ(s.events_done, 0);
}

TEST_F(series_test, ARoundRanksByItsSummedPointsThenTheLastEventsPlace)
{
    // A round of three events, then one of one. Event points 10, 9, 8, 7.
    ASSERT_EQ(load("r.series", series_text(3, {{"A", "ridevazava", 0, 1, false},
                                                {"B", "ridevazava", 0, 1, false},
                                                {"C", "ridevazava", 0, 1, true},
                                                {"D", "ridevazava", 0, 1, true}})),
              1);
    // Sums: entrant 0: 10+7+8 = 25, 1: 9+10+7 = 26, 2: 8+9+9 = 26, 3: 7+8+10 = 25.
    const int p[3][4] = {{0, 1, 2, 3}, {3, 0, 1, 2}, {2, 3, 1, 0}};
    for (int e = 0; e < 3; e++) memcpy(s.events[e].place, p[e], sizeof p[e]);
    s.events_done = 3;
    series_rank_rounds(&s);
    // 1 and 2 tie on 26: 2 was better in the last event; 0 and 3 tie on 25: 3 won it.
    EXPECT_EQ(s.events[2].round_rank[2], 0);
    EXPECT_EQ(s.events[2].round_rank[1], 1);
    EXPECT_EQ(s.events[2].round_rank[3], 2);
    EXPECT_EQ(s.events[2].round_rank[0], 3);

    // The next round counts from 0 again: only event D's points rank it.
    const int d[4] = {1, 3, 0, 2};
    memcpy(s.events[3].place, d, sizeof d);
    s.events_done = 4;
    series_rank_rounds(&s);
    std::vector<int> seen(4, 0);
    for (int k = 0; k < 4; k++) seen[s.events[3].round_rank[k]]++;
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(s.events[3].round_rank[2], 0);
    EXPECT_EQ(s.events[3].round_rank[1], 3);
}

TEST_F(series_test, AnEntrantWithoutEventPointsIsStillRankedOnce)
{
    // 12 robots: places 10 and beyond score nothing.
    ASSERT_EQ(load("z.series", series_text(12, {{"A", "ridevazava", 0, 1, true}, {"B", "ridevazava", 0, 1, true}})),
              1);
    for (int e = 0; e < 2; e++)
        for (int k = 0; k <= 12; k++) s.events[e].place[k] = 12 - k;
    s.events_done = 2;
    series_rank_rounds(&s);
    for (int e = 0; e < 2; e++) {
        std::vector<int> seen(13, 0);
        for (int k = 0; k <= 12; k++) seen[s.events[e].round_rank[k]]++;
        EXPECT_EQ(seen, std::vector<int>(13, 1)) << e;
        EXPECT_EQ(s.events[e].round_rank[12], 0);
        EXPECT_EQ(s.events[e].round_rank[0], 12);  // pointless, ordered by its place
    }
}

// ---- recording an event --------------------------------------------------------

TEST_F(series_test, ARaceLeftEarlyPlacesTheRobotsByOrderAndAnUnfinishedPlayerLast)
{
    ASSERT_EQ(load("e.series", series_text(3, three_events)), 1);
    pend(0);
    enter(0, "21");
    enter(1, "7", true);  // the player, not finished
    enter(2, "20");
    enter(3, "99");       // a robot that is no entrant
    order({2, 1, 3, 0});
    update_series_standings();
    EXPECT_EQ(s.events_done, 1);
    EXPECT_EQ(series_pending.series, -1);
    EXPECT_EQ(places(0), (std::vector<int>{0, 1, 3, 3}));  // entrant 2 is missing: last with the player
    EXPECT_EQ(testutil::read_file(home_path("e.series_standings")), "1 2 4 4 \n");

    // A finished player with an empty gate log has no penalty and is placed.
    riders[1].finished = 1;
    s.events_done = 0;
    pend(0);
    update_series_standings();
    EXPECT_EQ(places(0), (std::vector<int>{0, 2, 3, 1}));

    // A finished player who skipped gates has a penalty: last again.
    rider_set_gate_tick(&riders[1], 0, 100);
    rider_set_gate_tick(&riders[1], 1, -1);
    rider_set_gate_tick(&riders[1], 2, 200);
    rider_set_gates_passed(&riders[1], 3);
    riders[1].finished = 1;
    ASSERT_GT(race_cut_track_penalty(&riders[1]), 0);
    s.events_done = 0;
    pend(0);
    update_series_standings();
    EXPECT_EQ(places(0), (std::vector<int>{0, 1, 3, 3}));
}

TEST_F(series_test, FinalResultsPlaceByTheFinalOrderAndAPlayerWithAnEntrantsNumberTakesNoRobotsPlace)
{
    ASSERT_EQ(load("f.series", series_text(3, three_events)), 1);
    pend(0);
    enter(0, "20");
    enter(1, "21");
    enter(2, "22");
    enter(3, "21", true);  // the player wears robot entrant 1's number
    order({0, 1, 2, 3});
    order({3, 2, 1, 0}, race_session.final_order);  // the penalised classification
    race_session.order_count = 4;
    race_session.results_final = 1;
    update_series_standings();
    EXPECT_EQ(places(0), (std::vector<int>{3, 2, 1, 0}));
    std::vector<int> used(4, 0);
    for (int p : places(0)) used[p]++;
    EXPECT_EQ(used, std::vector<int>(4, 1));
    EXPECT_EQ(testutil::read_file(home_path("f.series_standings")), "4 3 2 1 \n");

    // A pending event that is no longer the next one records nothing.
    pend(0);
    update_series_standings();
    EXPECT_EQ(s.events_done, 1);
    EXPECT_EQ(series_pending.series, -1);
}

TEST_F(series_test, AStandingsFileThatCannotBeReplacedStaysByteForByte)
{
    ASSERT_EQ(load("w.series", series_text(3, three_events)), 1);
    const std::string old_text = "4 3 2 1 \n";
    write_home("w.series_standings", old_text);
    ASSERT_EQ(load("w.series", series_text(3, three_events)), 1);
    ASSERT_EQ(s.events_done, 1);
    // The temporary's name is taken by a folder in both search folders: it
    // cannot be created anywhere.
    const std::string data_temporary = data_folder().path + "/w.series_standings.new";
    ASSERT_EQ(mkdir(home_path("w.series_standings.new").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(data_temporary.c_str(), 0755), 0);
    pend(1);
    enter(0, "22");
    enter(1, "21");
    enter(2, "20");
    order({0, 1, 2});
    update_series_standings();
    EXPECT_EQ(testutil::read_file(home_path("w.series_standings")), old_text);
    EXPECT_EQ(s.events_done, 2);  // memory has it all the same
    EXPECT_EQ(places(1), (std::vector<int>{2, 1, 0, 3}));
    EXPECT_EQ(testutil::read_file(data_folder().path + "/w.series_standings"), "");
    rmdir(home_path("w.series_standings.new").c_str());
    rmdir(data_temporary.c_str());
}

// ---- the next event's grid -----------------------------------------------------

TEST_F(series_test, LaterEventsLineUpFromTheLastOfThePreviousEvent)
{
    int32_t lineup[rider_slot_count];
    ASSERT_EQ(load("g.series", series_text(20, three_events)), 1);
    series_event_lineup(&s, lineup);
    EXPECT_EQ(lineup[0], 1020);
    EXPECT_EQ(lineup[19], 1039);
    EXPECT_EQ(lineup[20], 1);

    // Second event of 20 robots: entrant k finished k-th, the player last.
    for (int k = 0; k <= 20; k++) s.events[0].place[k] = k;
    s.events_done = 1;
    series_event_lineup(&s, lineup);
    EXPECT_EQ(lineup[10], 1);     // the last starts on place 10
    EXPECT_EQ(lineup[9], 1039);   // then 9, 11, 8 ...
    EXPECT_EQ(lineup[11], 1038);
    EXPECT_EQ(lineup[8], 1037);
    EXPECT_EQ(lineup[20], 1020);  // the winner on place 20
    int riders_on_grid = 0;
    for (int g = 0; g < rider_slot_count; g++) riders_on_grid += lineup[g] != 0;
    EXPECT_EQ(riders_on_grid, 21);

    // Ten robots: places 6, 8, ... 26 from the last to the winner; entrant 3
    // had no place (N) and starts with the last, ahead of the player.
    ASSERT_EQ(load("t.series", series_text(10, three_events)), 1);
    for (int k = 0; k <= 10; k++) s.events[0].place[k] = k;
    s.events[0].place[3] = 10;
    s.events[0].place[10] = 3;
    s.events_done = 1;
    series_event_lineup(&s, lineup);
    EXPECT_EQ(lineup[6], 1023);
    EXPECT_EQ(lineup[8], 1029);
    EXPECT_EQ(lineup[26], 1020);
    EXPECT_EQ(lineup[20], 1);
    EXPECT_EQ(lineup[7], 0);
}

// ---- the pages -------------------------------------------------------------------

TEST_F(series_test, EnterNextEventStartsNothingWhileThisSeriesIsPendingAndMarksNothingAfterAFailedStart)
{
    ASSERT_EQ(load("p.series", series_text(2, three_events)), 1);
    series_list = {&s, 1};
    series_selected = 0;
    series_pending = {0, 0};
    menu_page = page_series;
    menu_item = 1;
    key_page_series(key_enter);
    EXPECT_EQ(menu_page, page_series);
    EXPECT_EQ(series_pending.series, 0);

    // Every event done: the start fails after the menu closed.
    s.events_done = s.event_count;
    series_pending = {-1, -1};
    key_page_series(key_enter);
    EXPECT_EQ(menu_page, -1);
    EXPECT_EQ(series_pending.series, -1);
    EXPECT_EQ(start_series_event(), 0);

    // Reset Points goes back to the first event.
    menu_page = page_series;
    menu_item = 3;
    key_page_series(key_enter);
    EXPECT_EQ(s.events_done, 0);
}

TEST_F(series_test, TheListSkipsItsHiddenRowsInTheDirectionOfTravel)
{
    std::vector<points_series> many(25);
    std::vector<std::string> titles(25);
    for (int i = 0; i < 25; i++) {
        titles[i] = "S" + std::to_string(i);
        many[i].title = titles[i].c_str();
    }
    series_list = {many.data(), 25};
    series_menus_rows_fill(0);
    menu_page = page_series_list;

    // First page: Prev Page is passed over both ways.
    menu_item = 0;
    key_page_series_list(key_down);
    EXPECT_EQ(menu_item, series_list_first_row);
    key_page_series_list(key_up);
    EXPECT_EQ(menu_item, 0);
    // Down to Next Page, which turns the page.
    menu_item = series_list_first_row + list_page_rows - 1;
    key_page_series_list(key_down);
    ASSERT_EQ(menu_item, series_list_next_row);
    key_page_series_list(key_enter);
    EXPECT_EQ(series_list_page, 1);
    EXPECT_STREQ(series_rows[4].label, "S24");
    EXPECT_EQ(series_rows[5].label, nullptr);
    // The character that follows Return, and Return again, move nothing and
    // open nothing: only Up and Down leave the hidden Next Page.
    for (int key : {(int)'\r', key_enter, (int)'\r', (int)'x'}) {
        key_page_series_list(key);
        EXPECT_EQ(menu_item, series_list_next_row) << key;
        EXPECT_EQ(menu_page, page_series_list) << key;
        EXPECT_EQ(series_list_page, 1) << key;
    }
    key_page_series_list(key_up);
    EXPECT_EQ(menu_item, series_list_first_row + 4);
    menu_item = series_list_next_row;
    key_page_series_list(key_down);
    EXPECT_EQ(menu_item, series_list_first_row + 4);

    // Last page: Down from the last series stays on it; Up reaches Prev Page.
    menu_item = series_list_first_row + 4;
    key_page_series_list(key_down);
    EXPECT_EQ(menu_item, series_list_first_row + 4);
    menu_item = series_list_first_row;
    key_page_series_list(key_up);
    EXPECT_EQ(menu_item, 1);

    // A series row opens its page.
    menu_item = series_list_first_row + 3;
    key_page_series_list(key_enter);
    EXPECT_EQ(series_selected, 23);
    EXPECT_EQ(menu_page, page_series);
    EXPECT_EQ(menu_item, 0);

    // No series at all: only Back can be reached.
    series_list = {nullptr, 0};
    series_menus_rows_fill(0);
    menu_page = page_series_list;
    menu_item = 0;
    key_page_series_list(key_down);
    EXPECT_EQ(menu_item, 0);
}

// ---- the board -------------------------------------------------------------------

TEST_F(series_test, TheBoardShowsTwoBlocksForTenRoundsWithTotalsUpToEachBlocksEnd)
{
    std::vector<event_spec> ten;
    for (int e = 0; e < 10; e++) ten.push_back({"E" + std::to_string(e), "ridevazava", 0, 1, true});
    ASSERT_EQ(load("ten.series", series_text(1, ten)), 1);
    for (int e = 0; e < 10; e++) {
        s.events[e].place[0] = 0;
        s.events[e].place[1] = 1;
    }
    s.events_done = 10;
    series_rank_rounds(&s);
    int first[16], last[16];
    ASSERT_EQ(series_menus_board_rounds(&s, first, last, 16), 10);
    series_total order[2];
    series_menus_board_order(&s, 8, order);
    EXPECT_EQ(order[0].entrant, 0);
    EXPECT_EQ(order[0].total, 8 * 30);
    EXPECT_EQ(order[1].total, 8 * 29);
    series_menus_board_order(&s, 10, order);
    EXPECT_EQ(order[0].total, 10 * 30);

    char cell[64];
    series_menus_board_cell(&s, first[9], last[9], 1, cell, sizeof cell);
    EXPECT_STREQ(cell, "29 (2)");
    // Reset Points empties every cell.
    s.events_done = 0;
    series_menus_board_cell(&s, first[9], last[9], 1, cell, sizeof cell);
    EXPECT_STREQ(cell, "-");
    series_menus_board_order(&s, 10, order);
    EXPECT_EQ(order[0].total + order[1].total, 0);
}

TEST_F(series_test, BoardCellsFollowTheRoundsLengthAndWhatIsDone)
{
    ASSERT_EQ(load("c.series", series_text(2, {{"A", "ridevazava", 0, 1, false},
                                                {"B", "ridevazava", 0, 1, true},
                                                {"C", "ridevazava", 0, 1, false},
                                                {"D", "ridevazava", 0, 1, false},
                                                {"E", "ridevazava", 0, 1, true}})),
              1);
    const int p[5][3] = {{0, 1, 2}, {1, 0, 2}, {2, 1, 0}, {2, 0, 1}, {1, 2, 0}};
    for (int e = 0; e < 5; e++) memcpy(s.events[e].place, p[e], sizeof p[e]);
    int first[4], last[4];
    ASSERT_EQ(series_menus_board_rounds(&s, first, last, 4), 2);
    struct {
        int done, round, entrant;
        const char* text;
    } cases[] = {
        {1, 0, 1, "- (2-)"}, {2, 0, 1, "30 (2-1)"}, {2, 0, 2, "28 (3-3)"},
        {0, 0, 0, "-"},      {3, 1, 2, "-"},        {5, 1, 2, "30 (1-2-1)"},
    };
    for (const auto& c : cases) {
        s.events_done = c.done;
        series_rank_rounds(&s);
        char cell[64];
        series_menus_board_cell(&s, first[c.round], last[c.round], c.entrant, cell, sizeof cell);
        EXPECT_STREQ(cell, c.text) << c.done << " " << c.round << " " << c.entrant;
    }
    // After the first event of a two-event round the total leaves it out.
    s.events_done = 1;
    series_total order[3];
    series_menus_board_order(&s, 2, order);
    for (const series_total& t : order) EXPECT_EQ(t.total, 0);

    // Equal totals go by the rank in the latest counted round.
    series_total a = {0, 50, 2}, b = {1, 50, 1}, c = {2, 60, 5};
    EXPECT_GT(compare_series_totals(&a, &b), 0);
    EXPECT_LT(compare_series_totals(&c, &b), 0);
}

}  // namespace
