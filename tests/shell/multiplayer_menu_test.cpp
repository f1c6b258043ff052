// The Multiplayer page driven by keys, headless: the server history with its
// paging, Connect and Disconnect in each state, Request Restart, the player
// table over filled slot tables, and the history in the settings file.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "net/net.h"
#include "net/packet.h"
#include "render/font.h"
#include "render/gfx.h"
#include "game/app.h"
#include "shell/main_loop.h"
#include "shell/bindings.h"
#include "shell/console.h"
#include "shell/menu.h"
#include "shell/multiplayer_menu.h"
#include "shell/settings.h"
#include "support/testutil.h"

namespace {

// Each test puts menu_page, menu_item and the network globals into a state, hands one key to
// key_page_multiplayer, and reads the outcome from other globals: the server history, the
// connection state, the message ring or a socket at the far end. The fixture renews the
// connection, the menu keys and the page around each test. It leaves the server history, the slot
// tables, the Server field and the message ring alone, so what a test writes there stays for later
// code in the same process. The drawing tests compare glyph counts between two states instead of
// looking at pixels.
constexpr int key_up = 0x1001, key_down = 0x1002, key_enter = 0x1005, key_page_up = 0x1009, key_page_down = 0x100a;

struct multiplayer_test : ::testing::Test {
    void SetUp() override
    {
        // A code's place in this array gives it its meaning: Enter is at index 4, the paging keys
        // at 10 and 11. The codes need only be distinct and differ from typed characters such as
        // 'c'.
        const int keys[menu_key_count] = {key_up,  key_down, 0x1003, 0x1004, key_enter, 0x1006,
                                          0x1007, 0x1008,   0x2000, 0x2002, key_page_up, key_page_down};
        memcpy(window_state.menu_keys, keys, sizeof keys);
        net_connection = net_connection_t{};
        open_page();
    }
    void TearDown() override
    {
        // Closed before the struct is overwritten, which would lose the descriptor. A test whose
        // disconnect already closed it leaves -1 here.
        if (net_connection.socket != -1) sock_close(net_connection.socket);
        net_connection = net_connection_t{};
    }
    static void open_page()
    {
        menu_page = page_multiplayer;
        menu_item = 0;
    }
    // Row `row` of the page activated with Enter.
    static void activate(int row)
    {
        menu_item = row;
        // Row 1 is Connect or Disconnect, row 2 Request Restart and row 3 the Server field.
        key_page_multiplayer(key_enter);
    }
    static void connect_to(const char* server)
    {
        // A connect closes the menu, so the page is opened again before each one.
        open_page();
        widget_text_set(&opt_server, server);
        activate(1);
        net_connect_address = nullptr;  // the client never got to it
    }
    static std::string last_message()
    {
        // write_index is the entry written next, so the newest is the one before it. Adding the
        // ring size first keeps the index from going negative: at write_index 0 it gives the last
        // entry.
        return message_ring.lines[(message_ring.write_index + message_ring_size - 1) % message_ring_size];
    }
};

TEST_F(multiplayer_test, ConnectKeepsTheHistoryAndPagingWalksIt)
{
    connect_to("a");
    connect_to("b");
    EXPECT_STREQ(server_history[0], "b");
    EXPECT_STREQ(server_history[1], "a");
    // Connecting again to the newest entry adds no second copy, so "a" stays at index 1.
    connect_to("b");
    EXPECT_STREQ(server_history[1], "a");
    EXPECT_STREQ(server_history[2], "");

    open_page();
    menu_item = 3;
    // The field holds the single character "b", so 1 is the position after it; the 'c' typed at
    // the end is expected there.
    opt_server.cursor = 1;
    key_page_multiplayer(key_page_up);  // entry 0 is what the field shows: on to a
    EXPECT_STREQ(opt_server.buffer, "a");
    EXPECT_EQ(server_history_cursor, 1);
    key_page_multiplayer(key_page_up);  // nothing older
    EXPECT_STREQ(opt_server.buffer, "a");
    EXPECT_EQ(server_history_cursor, 1);
    key_page_multiplayer(key_page_down);
    EXPECT_STREQ(opt_server.buffer, "b");
    EXPECT_EQ(server_history_cursor, 0);
    // Paging down from entry 0 goes to -1, off the history, and leaves the text as it was; a
    // further press stays at -1.
    key_page_multiplayer(key_page_down);
    EXPECT_STREQ(opt_server.buffer, "b");
    EXPECT_EQ(server_history_cursor, -1);
    key_page_multiplayer(key_page_down);
    EXPECT_EQ(server_history_cursor, -1);

    // Other keys edit the field.
    key_page_multiplayer('c');
    EXPECT_STREQ(opt_server.buffer, "bc");
}

TEST_F(multiplayer_test, ConnectSetsTheAddressAndClosesTheMenu)
{
    strcpy(server_history[0], "old");
    widget_text_set(&opt_server, "");
    activate(1);
    ASSERT_NE(net_connect_address, nullptr);
    EXPECT_STREQ(net_connect_address, "");
    EXPECT_STREQ(server_history[0], "old");
    EXPECT_STREQ(server_history[1], "");
    EXPECT_EQ(menu_page, -1);
    EXPECT_EQ(menu_item, 0);

    // A full history drops its oldest entry.
    for (int i = 0; i < server_history_entries; i++) connect_to(("s" + std::to_string(i)).c_str());
    // The loop leaves s15 at index 0 and s0 at index 15. One more connect moves each down a place,
    // so s0 falls out and s1 is last.
    connect_to("new");
    EXPECT_STREQ(server_history[0], "new");
    EXPECT_STREQ(server_history[15], "s1");
    // The field may change after the connect: the client reads its own copy.
    connect_to("kept");
    // connect_to cleared the address, so a second connect is made here to have one to compare with
    // the changed field.
    open_page();
    activate(1);
    widget_text_set(&opt_server, "changed");
    EXPECT_STREQ(net_connect_address, "kept");
}

TEST_F(multiplayer_test, DisconnectLeavesThroughTheClientPastStateZero)
{
    net_connection.socket = sock_open_udp();
    ASSERT_NE(net_connection.socket, -1);
    // With a socket open, row 1 disconnects. While racing it only moves to the leaving state and
    // keeps the socket, which the client still needs in order to leave.
    net_connection_state = net_state_racing;
    activate(1);
    EXPECT_EQ(net_connection_state, net_state_leaving);
    EXPECT_NE(net_connection.socket, -1);
    EXPECT_EQ(menu_page, page_multiplayer);

    // From the hello state the disconnect is finished at once: the socket is closed and the
    // message printed within the key press.
    net_connection_state = net_state_hello;
    activate(1);
    EXPECT_EQ(last_message(), "Disconnected\n");
    EXPECT_EQ(net_connection.socket, -1);
    EXPECT_EQ(menu_page, page_multiplayer);
}

TEST_F(multiplayer_test, RequestRestartIsSentOnlyWhileRacing)
{
    // A server of our own on the loopback.
    const int server = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(server, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in `at` is zero, so the system picks a free one; getsockname then writes it back
    // into `at`, which must happen before the address is given to the client.
    ASSERT_EQ(bind(server, (sockaddr*)&at, sizeof at), 0);
    socklen_t length = sizeof at;
    ASSERT_EQ(getsockname(server, (sockaddr*)&at, &length), 0);
    net_server_address.length = sizeof at;
    net_server_address.address = at;
    uint8_t got[64];

    activate(2);  // not connected
    EXPECT_EQ(menu_page, -1);
    net_connection.socket = sock_open_udp();
    ASSERT_NE(net_connection.socket, -1);
    net_connection.own_slot = 3;
    net_client_id = 0x01020304;
    for (int state : {net_state_client_info, net_state_ready, net_state_racing}) {
        SCOPED_TRACE(state);
        net_connection_state = state;
        open_page();
        activate(2);
        EXPECT_EQ(menu_page, -1);
        // Gives a datagram time to cross the loopback. The server socket does not block, so recv
        // returns -1 at once if nothing has come, which is what the states before racing expect.
        usleep(20000);
        const ssize_t n = recv(server, got, sizeof got, 0);
        if (state != net_state_racing) {
            EXPECT_EQ(n, -1);
            continue;
        }
        ASSERT_EQ(n, net_short_packet_bytes);
        // Byte 1 is own_slot, and bytes 5 to 8 are net_client_id with its lowest byte first.
        const uint8_t expected[net_short_packet_bytes] = {13, 3, 0, 0, 0, 4, 3, 2, 1, 1, 0, 0, 0};
        EXPECT_EQ(memcmp(got, expected, sizeof expected), 0);
        EXPECT_EQ(last_message(), "Requesting restart\n");
    }
    close(server);
}

TEST_F(multiplayer_test, PlayerTableListsOwnAndRemoteSlotsWithPingsInMilliseconds)
{
    // Kinds 1 and 5 are listed, 0 and 2 are not. Pings are in ticks of 1/128 second and are cut
    // toward zero: 3 * 1000 / 128 = 23.4 gives 23, and -1 gives -7, not -8. The largest int needs
    // a 64-bit product.
    struct {
        int slot, kind, ping_ticks;
        int64_t ping_ms;
    } cases[] = {{0, 5, 128, 1000}, {2, 1, 3, 23}, {7, 0, 50, 0}, {9, 2, 50, 0},
                 {12, 5, -1, -7},   {159, 5, 2147483647, 16777215992LL}};
    for (const auto& c : cases) {
        net_slot_kind[c.slot] = c.kind;
        net_slot_tables[c.slot].ping = c.ping_ticks;
        strcpy(net_slot_tables[c.slot].number, "42");
    }
    net_slot_tables[2].bike_name = "cr125";
    net_slot_tables[2].rider_name = "Own";
    multiplayer_player_row rows[rider_slot_count];
    ASSERT_EQ(multiplayer_menu_player_rows(rows), 4);
    const int slots[] = {0, 2, 12, 159};
    const int64_t pings[] = {1000, 23, -7, 16777215992LL};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(rows[i].slot, slots[i]);
        EXPECT_EQ(rows[i].ping_ms, pings[i]);
        EXPECT_STREQ(rows[i].number, "42");
    }
    EXPECT_STREQ(rows[0].bike, "");
    EXPECT_STREQ(rows[0].name, "");
    EXPECT_STREQ(rows[1].bike, "cr125");
    EXPECT_STREQ(rows[1].name, "Own");
}

int glyphs;
void count_glyphs(int count, const float*, const float*, const unsigned*, const float*) { glyphs += count; }

// Glyphs the page draws headless (into a recorder, without a GL context).
int page_glyphs()
{
    for (float& a : font_main.advance) a = 0.5f;
    font_main.texture = 1;
    text_batch_sink = count_glyphs;
    view_half_extents[0] = 4.0f / 3.0f;
    view_half_extents[1] = 1.0f;
    window_state.size[0] = 800;
    window_state.size[1] = 600;
    glyphs = 0;
    draw_menu_page();
    // The sink and texture are put back so that later text does not go on being counted.
    text_batch_sink = text_flush;
    font_main.texture = 0;
    return glyphs;
}

TEST_F(multiplayer_test, TheTableIsDrawnOnlyWhileRacingWithALinePerRider)
{
    widget_text_set(&opt_server, "");
    const int offline = page_glyphs();
    net_connection.socket = sock_open_udp();
    ASSERT_NE(net_connection.socket, -1);
    net_connection_state = net_state_ready;
    // "Disconnect" has three letters more than "Connect".
    EXPECT_EQ(page_glyphs() - offline, 3);
    net_connection_state = net_state_racing;
    // Measured before any rider is filled in, so the next difference is one table line alone.
    const int header = page_glyphs();
    net_slot_kind[4] = 1;
    net_slot_tables[4].ping = 128;  // "4", "1000"
    strcpy(net_slot_tables[4].number, "7");
    net_slot_tables[4].rider_name = "Ann";
    // Slot, ping, number and name, each glyph with its shadow.
    EXPECT_EQ(page_glyphs() - header, 2 * (1 + 4 + 1 + 3));
    EXPECT_GT(header, offline);
}

TEST_F(multiplayer_test, AfterConnectTheSettingsFileHoldsTheServerAsNewestHistory)
{
    testutil::temp_dir home, data;
    // Both folders must be redirected before write_config, so that the file lands in the temporary
    // home and not in the user's own.
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("KV_HOME", data.path.c_str(), 1);
    widget_text_set(&opt_server, "race.example:19801");
    activate(1);
    write_config();
    const std::string config = testutil::read_file(home.path + "/Corvale/config");
    // The leading newline makes the match start at the beginning of a line, so a longer key ending
    // in the same text cannot pass.
    EXPECT_NE(config.find("\nserver_name=race.example:19801\n"), std::string::npos) << config;
    EXPECT_NE(config.find("\nserver_name_hist00=race.example:19801\n"), std::string::npos) << config;
}

}  // namespace
