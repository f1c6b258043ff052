// The rider info text that describes a rider to the race server and the other
// clients: "bike|rider texture|bike texture|wheel texture|head texture",
// "\n", the race number, "\n", the rider name (the short form has the bike
// name alone on its first line).
#pragma once

// Splits a received rider info text (cut in place) into the slot's columns of
// net_slot_tables: the first line's "|"-separated fields in turn (those after
// the last "|" present are left as they are), the number line's first three
// characters and the name line up to any further "\n". A text without "\n"
// sets the bike and textures only. Slots of 160 or more are ignored.
void net_parse_rider_info(int slot, char* text);
