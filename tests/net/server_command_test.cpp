// The server's command texts and its gate-time records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/net.h"
#include "net/server_command.h"
#include "resources/vfs.h"
#include "shell/console.h"
#include "shell/race.h"
#include "shell/settings.h"
#include "sim/rider.h"
#include "support/testutil.h"

namespace {

// Feeds text commands to net_run_server_command and hand-built byte messages to
// net_apply_gate_times, then checks the globals that they change. Those globals outlive a test, so
// several tests put defaults back at their end: the check for 10.0 and 1.5 in OtherTextsAreIgnored
// holds because OffCourseSettings resets net_connection. The gate tests go through a fixture that
// puts three fresh riders into race_session, and read results back through the rider getters. What
// the player would be told is read from the newest line of message_ring.
std::string last_message()
{
    int i = (message_ring.write_index + message_ring_size - 1) % message_ring_size;
    return message_ring.lines[i];
}

TEST(ServerCommand, NoArcadeTurnsItOffForTheLocalRiders)
{
    rider local{}, robot{};
    // The session keeps bare pointers to these two stack riders, so it must be reset before the
    // test returns.
    race_session.rider_slots[0] = &local;
    race_session.rider_slots[1] = &robot;
    race_session.slot_kind[0] = slot_kind_local;
    race_session.slot_kind[1] = slot_kind_robot;
    rider_set_arcade(&local, 1);
    rider_set_arcade(&robot, 1);
    // The option is on here, so turning arcade off is a change worth a message; the second half of
    // the test runs with it off.
    opt_arcade.index = 1;

    net_run_server_command("no_arcade ");  // the whole text only
    EXPECT_EQ(net_no_arcade, 0);
    EXPECT_EQ(rider_get_arcade(&local), 1);

    net_run_server_command("no_arcade");
    EXPECT_EQ(net_no_arcade, 1);
    EXPECT_EQ(rider_get_arcade(&local), 0);
    EXPECT_EQ(rider_get_arcade(&robot), 1);
    EXPECT_NE(last_message().find("Arcade physics disabled"), std::string::npos);

    // With the option off there is nothing to tell the player.
    opt_arcade.index = 0;
    // An unchanged write index shows that no line was added, which comparing the text alone would
    // miss if the same message came twice.
    const int lines = message_ring.write_index;
    net_run_server_command("no_arcade");
    EXPECT_EQ(message_ring.write_index, lines);
    race_session = race_session_t{};
}

TEST(ServerCommand, OffCourseSettings)
{
    net_run_server_command("off_course_bias 4.5");
    EXPECT_FLOAT_EQ(net_connection.off_course_bias, 4.5f);
    net_run_server_command("off_course_scale 2");
    EXPECT_FLOAT_EQ(net_connection.off_course_scale, 2.0f);
    net_run_server_command("off_course_scale x");  // no number: nothing changes
    EXPECT_FLOAT_EQ(net_connection.off_course_scale, 2.0f);
    net_run_server_command(" off_course_bias 1");  // a format's first word has no blanks before it
    EXPECT_FLOAT_EQ(net_connection.off_course_bias, 4.5f);
    // Puts the defaults back for later tests that read them.
    net_connection = net_connection_t{};
}

TEST(ServerCommand, KnockoutRepeatsTheLastNumber)
{
    // The last number read fills the rest: 30 60 gives 30 once and 60 fifteen times. No number
    // gives zeros, a 17th number is dropped, and reading stops at the first word that is no
    // number, so the 9 after x never counts.
    struct {
        const char* text;
        std::vector<int> want;  // entries 0..15
    } cases[] = {
        {"knockout 30 60", {30, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60}},
        {"  knockout", std::vector<int>(16, 0)},
        {"knockout 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"knockout\t-5 x 9", std::vector<int>(16, -5)},
    };
    for (const auto& c : cases) {
        // 77 is in none of the expected lists, so an entry the command failed to write shows up
        // instead of passing with a value from the case before.
        for (int& k : crash_knockout_ticks) k = 77;
        net_run_server_command(c.text);
        EXPECT_EQ(std::vector<int>(crash_knockout_ticks, crash_knockout_ticks + 16), c.want) << c.text;
    }
    for (int& k : crash_knockout_ticks) k = 77;
    net_run_server_command("knockouts 1");  // not the word
    EXPECT_EQ(crash_knockout_ticks[0], 77);
}

TEST(ServerCommand, UploadReadyAndDenied)
{
    net_run_server_command("sendready ");  // whole-text match only
    EXPECT_EQ(net_upload_ready, 0);
    net_run_server_command("sendready");
    EXPECT_EQ(net_upload_ready, 1);

    testutil::temp_dir dir;
    // A real open file and a name are set up so that the denial has something to clear.
    testutil::write_file(dir / "up.bin", "data");
    net_upload_file = vfs_open((dir / "up.bin").c_str(), "rb");
    ASSERT_NE(net_upload_file, nullptr);
    strcpy(net_upload_name, "namefile up.bin");
    net_run_server_command("  senddenied");  // blanks before it are allowed
    EXPECT_EQ(net_upload_ready, 0);
    EXPECT_EQ(net_upload_file, nullptr);
    EXPECT_STREQ(net_upload_name, "");
    EXPECT_NE(last_message().find("Send file denied"), std::string::npos);
}

TEST(ServerCommand, OtherTextsAreIgnored)
{
    // The upload test changes this flag too, so it gets a known start here.
    net_upload_ready = 0;
    for (const char* text : {"", "hello", "senddeniedx", "SENDREADY"}) net_run_server_command(text);
    EXPECT_EQ(net_upload_ready, 0);
    EXPECT_FLOAT_EQ(net_connection.off_course_bias, 10.0f);
    EXPECT_FLOAT_EQ(net_connection.off_course_scale, 1.5f);
}

// Riders with only a gate log in slots 3 and 4; the own slot is 2.
struct GateTimes : ::testing::Test {
    // riders[i] sits in session slot 2 + i, so riders[0] is the own rider and riders[1] and
    // riders[2] are slots 3 and 4.
    std::unique_ptr<rider> riders[3];
    void SetUp() override
    {
        net_session = 0x0A0B0C0D;
        net_connection.own_slot = 2;
        for (int i = 0; i < 3; i++) {
            riders[i].reset(new rider());
            grow_array_init(&riders[i]->gate_log, sizeof(int32_t));
            race_session.rider_slots[2 + i] = riders[i].get();
        }
    }
    void TearDown() override
    {
        // The slots are emptied before the logs are freed, so the session never points at a rider
        // whose log is gone.
        race_session = race_session_t{};
        for (auto& r : riders) grow_array_free(&r->gate_log);
    }
    // Returns the slot's gate ticks in gate order; a gate that was jumped over reads as -1.
    std::vector<int> log(int slot)
    {
        std::vector<int> out;
        for (int i = 0; i < rider_gates_passed(race_session.rider_slots[slot]); i++)
            out.push_back(rider_get_gate_tick(race_session.rider_slots[slot], i));
        return out;
    }
};

// Appends v with the low byte first: 0x0A0B0C0D becomes 0D 0C 0B 0A.
void put32(std::vector<uint8_t>& m, uint32_t v)
{
    for (int i = 0; i < 4; i++) m.push_back((uint8_t)(v >> (8 * i)));
}

// Builds a 9-byte header (the byte 21, session, count) and then 12 bytes for a record of slot,
// gate index and tick. The count is passed apart from the records so that a test can make the two
// disagree.
std::vector<uint8_t> gate_message(uint32_t session, uint32_t count,
                                  std::vector<std::vector<uint32_t>> records)
{
    std::vector<uint8_t> m = {21};
    put32(m, session);
    put32(m, count);
    for (auto& r : records)
        for (uint32_t v : r) put32(m, v);
    return m;
}

void apply(const std::vector<uint8_t>& m) { net_apply_gate_times(m.data(), (int)m.size()); }

TEST_F(GateTimes, RecordsFillTheLogsAndEarlierGatesMoveBack)
{
    // Index 2 on an empty log means three gates passed, so entries 0 and 1 are padded with -1.
    apply(gate_message(0x0A0B0C0D, 2, {{3, 2, 500}, {4, 0, 90}}));
    EXPECT_EQ(log(3), (std::vector<int>{-1, -1, 500}));
    EXPECT_EQ(riders[1]->gates_passed, 3);
    EXPECT_EQ(log(4), (std::vector<int>{90}));

    apply(gate_message(0x0A0B0C0D, 1, {{3, 0, 100}}));  // an earlier gate: back to one gate
    EXPECT_EQ(log(3), (std::vector<int>{100}));
    EXPECT_EQ(riders[1]->gates_passed, 1);
    riders[1]->finished = 1;
    // One gate is passed, so index 1 is the next one and counts as forward.
    apply(gate_message(0x0A0B0C0D, 1, {{3, 1, 150}}));
    EXPECT_EQ(riders[1]->finished, 1);  // forward keeps the finished flag
    apply(gate_message(0x0A0B0C0D, 1, {{3, 0, 120}}));
    EXPECT_EQ(riders[1]->finished, 0);  // back clears it

    // The index is read as signed, and the gate count becomes index + 1, here 0, which empties the
    // log.
    apply(gate_message(0x0A0B0C0D, 1, {{4, 0xFFFFFFFF, 0}}));  // index -1: no gate passed
    EXPECT_EQ(log(4), std::vector<int>{});
    EXPECT_EQ(riders[2]->gates_passed, 0);
}

TEST_F(GateTimes, RecordsOutsideTheRulesAreSkippedOneByOne)
{
    apply(gate_message(0x0A0B0C0D, 1, {{3, 1, 40}}));
    const std::vector<int> before = log(3);
    // The own slot, slots 160 and above, an empty slot and indices outside
    // -1..65535 are skipped; the good record among them is applied.
    apply(gate_message(0x0A0B0C0D, 8,
                       {{2, 0, 7}, {160, 0, 7}, {0xFFFFFFFF, 0, 7}, {5, 0, 7}, {3, 0xFFFFFFFE, 7}, {3, 65536, 7},
                        {3, 0x7FFFFFFF, 7}, {4, 1, 66}}));
    // Slot 2 had a well-formed record with tick 7, so an empty log shows that the own slot is left
    // to the local game.
    EXPECT_EQ(log(2), std::vector<int>{});
    EXPECT_EQ(riders[0]->gates_passed, 0);
    EXPECT_EQ(log(3), before);
    EXPECT_EQ(riders[1]->gates_passed, 2);
    EXPECT_EQ(log(4), (std::vector<int>{-1, 66}));

    // The largest index taken grows the log to 65536 entries.
    apply(gate_message(0x0A0B0C0D, 1, {{4, 65535, 9}}));
    EXPECT_EQ(rider_gates_passed(race_session.rider_slots[4]), 65536);
    EXPECT_EQ(rider_get_gate_tick(race_session.rider_slots[4], 65535), 9);
}

TEST_F(GateTimes, OtherSessionAndCutRecordsChangeNothing)
{
    apply(gate_message(0x0A0B0C0E, 1, {{3, 0, 1}}));
    EXPECT_EQ(log(3), std::vector<int>{});
    // The count promises three, the third is cut mid-record.
    std::vector<uint8_t> m = gate_message(0x0A0B0C0D, 3, {{3, 0, 11}, {4, 0, 22}, {3, 1, 33}});
    // The whole message is 9 + 3 * 12 = 45 bytes. At 44 the first two records still fit, and the
    // third has 11 of its 12 bytes; had it been taken, slot 3 would read 11, 33.
    m.resize(m.size() - 1);
    apply(m);
    EXPECT_EQ(log(3), (std::vector<int>{11}));
    EXPECT_EQ(log(4), (std::vector<int>{22}));
    // A count near 2^32 reads only what is there; a message without its header
    // is ignored.
    apply(gate_message(0x0A0B0C0D, 0xFFFFFFFF, {{4, 1, 44}}));
    EXPECT_EQ(log(4), (std::vector<int>{22, 44}));
    m = gate_message(0x0A0B0C0D, 1, {});
    // With no records the message is just the 9-byte header, so this leaves 8 bytes.
    m.pop_back();
    apply(m);
    EXPECT_EQ(log(4), (std::vector<int>{22, 44}));
}

}  // namespace
