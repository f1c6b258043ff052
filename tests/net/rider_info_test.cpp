// Received rider info texts split into a slot's columns.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/net.h"
#include "net/rider_info.h"
#include "shell/settings.h"

namespace {

std::string or_null(const char* s) { return s ? s : "(null)"; }

// A slot's columns as one line, for whole-row comparisons.
std::string row(int slot)
{
    const net_slot_table& t = net_slot_tables[slot];
    return or_null(t.bike_name) + "," + or_null(t.rider_texture) + "," + or_null(t.bike_texture) + "," +
           or_null(t.wheel_texture) + "," + or_null(t.head_texture) + "," + t.number + "," + or_null(t.rider_name);
}

void parse(int slot, std::string text) { net_parse_rider_info(slot, text.data()); }

TEST(RiderInfo, TextsSplitIntoTheSlotsColumns)
{
    struct {
        const char* before;  // parsed first, or null
        const char* text;
        const char* want;
    } cases[] = {
        // The long form; an absent texture is an empty field.
        {nullptr, "crf450|gear-red||wheel-b|helm\n12\nAna Lee", "crf450,gear-red,,wheel-b,helm,12,Ana Lee"},
        // The short form keeps the textures, sets bike, number and name.
        {"a|r|b|w|h\n1\nX", "yz250\n7\nBo", "yz250,r,b,w,h,7,Bo"},
        // Fields after the last "|" present are left as they were.
        {"a|r|b|w|h\n1\nX", "c|r2\n2\nY", "c,r2,b,w,h,2,Y"},
        // A number line of four characters keeps its first three.
        {nullptr, "b\n1234\nN", "b,(null),(null),(null),(null),123,N"},
        // The name stops at a further line break.
        {nullptr, "b\n5\nName\nmore", "b,(null),(null),(null),(null),5,Name"},
        // Without "\n" only the bike and textures change.
        {"a|r|b|w|h\n1\nX", "k|s", "k,s,b,w,h,1,X"},
        // One line break: the number, and the name as it was.
        {"a\n1\nX", "a\n99", "a,(null),(null),(null),(null),99,X"},
        // Empty text: an empty bike name.
        {nullptr, "", ",(null),(null),(null),(null),,(null)"},
    };
    int slot = 0;
    for (const auto& c : cases) {
        if (c.before) parse(slot, c.before);
        parse(slot, c.text);
        EXPECT_EQ(row(slot), c.want) << c.text;
        slot++;
    }
}

TEST(RiderInfo, SlotOutOfRangeIsIgnored)
{
    for (int slot : {-1, 160, 100000}) parse(slot, "b|r\n1\nN");
    for (int slot = 0; slot < 160; slot++) EXPECT_EQ(net_slot_tables[slot].bike_name, nullptr);
}

TEST(RiderInfo, LongFormWhileItFitsThenTheShortForm)
{
    char buffer[64];
    EXPECT_EQ(net_rider_info_text(buffer, 64, "crf450", "gear", "", "w", "h", "12", "Ana"), 23);
    EXPECT_STREQ(buffer, "crf450|gear||w|h\n12\nAna");
    EXPECT_EQ(net_rider_info_text(buffer, 64, "b", nullptr, nullptr, nullptr, nullptr, "1", "N"), 9);
    EXPECT_STREQ(buffer, "b||||\n1\nN");

    // Seven texts of 3 + 6 separators = 27 characters: the long form needs a
    // capacity of 28 with its zero; at 27 the short form is written.
    std::vector<char> room(40);
    EXPECT_EQ(net_rider_info_text(room.data(), 28, "abc", "abc", "abc", "abc", "abc", "abc", "abc"), 27);
    EXPECT_EQ(std::string(room.data()), "abc|abc|abc|abc|abc\nabc\nabc");
    EXPECT_EQ(net_rider_info_text(room.data(), 27, "abc", "abc", "abc", "abc", "abc", "abc", "abc"), 11);
    EXPECT_EQ(std::string(room.data()), "abc\nabc\nabc");
    // A short form that does not fit either is cut, zero included.
    EXPECT_EQ(net_rider_info_text(room.data(), 6, "abc", "abc", "abc", "abc", "abc", "abc", "abc"), 5);
    EXPECT_EQ(std::string(room.data()), "abc\na");
}

TEST(RiderInfo, LocalTextFromTheBikeSetup)
{
    // The skins go as their data paths (the display names are for the menus).
    const char* bikes[] = {"yz125", "crf450"};
    const std::string long_name = "@" + std::string(500, 'g');
    const char* paths[skin_list_count][2] = {{nullptr, "@skins/gear-red.png"}, {nullptr, long_name.c_str()},
                                             {nullptr, "@skins/gear-red.png"}, {nullptr, "@skins/gear-red.png"}};
    const char* names[] = {"default", "red"};
    widget_choice* choices[skin_list_count] = {&opt_rider_texture, &opt_head_texture, &opt_bike_texture,
                                               &opt_wheel_texture};
    for (int k = 0; k < skin_list_count; k++) {
        grow_array_init(&skin_variant_paths[k], sizeof(const char*), 2);
        for (const char* path : paths[k]) grow_array_append(&skin_variant_paths[k], &path);
        choices[k]->names = names;
        choices[k]->count = 2;
    }
    opt_bike.names = bikes;
    opt_bike.count = 2;
    opt_bike.index = 1;
    opt_rider_texture.index = 1;
    opt_bike_texture.index = 0;   // the default: empty
    opt_wheel_texture.index = 5;  // outside the list: empty
    opt_head_texture.index = 0;
    strcpy(opt_number.buffer, "42");
    strcpy(opt_name.buffer, "Ana");

    char buffer[net_rider_info_packet_capacity];
    net_format_rider_info(buffer, net_rider_info_packet_capacity);
    EXPECT_STREQ(buffer, "crf450|@skins/gear-red.png|||\n42\nAna");
    // A long helmet name still fits the client info, not a reliable message.
    opt_head_texture.index = 1;
    net_format_rider_info(buffer, net_rider_info_packet_capacity);
    EXPECT_EQ(std::string(buffer), "crf450|@skins/gear-red.png|||" + long_name + "\n42\nAna");
    net_format_rider_info(buffer, net_rider_info_reliable_capacity);
    EXPECT_STREQ(buffer, "crf450\n42\nAna");
    for (grow_array& a : skin_variant_paths) grow_array_free(&a);
}

}  // namespace
