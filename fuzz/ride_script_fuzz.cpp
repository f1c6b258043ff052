// The ride program's control script: the input is a script for two bikes,
// read as the program reads it, and every command it gives is applied to a
// created rider (the setters clamp whatever value they get).
#include <vector>

#include "fuzz/fuzz.h"
#include "shell/sim_world.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "tools/ride/script.h"

namespace {

rider* the_rider;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setup(true);
    if (!sim_world_open()) fuzz::fail("cannot start the world");
    the_rider = rider_create(bike_types[0]->name, 0, "1", nullptr, nullptr, nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::write("script", data, size);
    std::vector<ride_command> commands;
    ride_read_script(path, 2, &commands);
    for (const ride_command& c : commands) ride_apply(the_rider, c);
    return 0;
}
