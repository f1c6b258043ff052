// The ride program's control script: the input is a script for two bikes,
// read as the program reads it, and every command it gives is applied to a
// created rider, the held controls handed over after each as every tick does
// (the setters clamp whatever value they get).
#include <vector>

#include "fuzz/fuzz.h"
#include "sim/controls.h"
#include "sim/rider.h"
#include "tools/ride/script.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setup(true);
    fuzz::world_rider();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::write("script", data, size);
    std::vector<ride_command> commands;
    ride_read_script(path, 2, &commands);
    rider* r = fuzz::world_rider();
    rider_controls held{};
    for (const ride_command& c : commands) {
        ride_apply(r, &held, c);
        controls_apply(r, held);
    }
    return 0;
}
