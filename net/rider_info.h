// The rider info text that describes a rider to the race server and the other
// clients: "bike|rider texture|bike texture|wheel texture|head texture",
// "\n", the race number, "\n", the rider name (the short form has the bike
// name alone on its first line).
#pragma once

// Room for the local rider's text in the client info packet and in a
// reliable message.
constexpr int net_rider_info_packet_capacity = 982;
constexpr int net_rider_info_reliable_capacity = 465;

// Writes the rider info text of the seven texts into buffer (capacity bytes
// with the zero): the long form "%s|%s|%s|%s|%s\n%s\n%s" when it fits, else
// the short form "bike\nnumber\nname" (cut to fit). Returns the text's length.
int net_rider_info_text(char* buffer, int capacity, const char* bike, const char* rider_texture,
                        const char* bike_texture, const char* wheel_texture, const char* head_texture,
                        const char* number, const char* name);
// The local rider's text from the Bike Setup records: the Bike entry, the
// Riding Gear, Bike Graphics, Wheel Graphics and Helmet entries (empty for the
// default entry or an index outside the list), the Number and the Name.
int net_format_rider_info(char* buffer, int capacity);

// Splits a received rider info text (cut in place) into the slot's columns of
// net_slot_tables: the first line's "|"-separated fields in turn (those after
// the last "|" present are left as they are), the number line's first three
// characters and the name line up to any further "\n". A text without "\n"
// sets the bike and textures only. Slots of 160 or more are ignored. The
// texts are copies that stay until net_rider_info_release.
void net_parse_rider_info(int slot, char* text);
// Frees every text net_parse_rider_info kept; the race setup calls it once it
// has cleared the slot tables that point at them.
void net_rider_info_release();
