// The ride program's control script: lines "TICK NAME VALUE [BIKE]" read into
// commands, and a command applied to a bike; with the number parsing the
// program's options share.
#pragma once

#include <string>
#include <vector>

struct rider;
struct rider_controls;

// One script line: from tick on, control or setup flag `name` of `bike` has `value`.
struct ride_command {
    long tick;
    int line;
    std::string name;
    double value;
    int bike;  // -1: every bike
};

// A finite number within [lo, hi] that is the whole text, or false.
bool ride_parse_number(const char* text, double lo, double hi, double* out);
// The same for a whole number.
bool ride_parse_count(const char* text, long lo, long hi, long* out);
// Reads the script for a ride of `bikes` bikes; false with a message naming the
// line on standard error on any fault.
bool ride_read_script(const std::string& path, int bikes, std::vector<ride_command>* out);
// A script line for one bike: a control changes what is held (the caller gives
// the held controls to the rider every tick), a gear or a setup flag is set at once.
void ride_apply(rider* r, rider_controls* held, const ride_command& c);
