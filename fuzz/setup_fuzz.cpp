// A bike setup, read by the console's "readsetup" as a player's file is, then
// given to a rider that rides some ticks on level ground: every body must stay
// finite whatever the setup holds. The setup then goes round twice (written,
// read, written): the second write must equal the first.
#include <string>

#include "fuzz/fuzz.h"
#include "shell/commands.h"
#include "shell/race.h"
#include "shell/setup.h"
#include "sim/rider.h"
#include "sim/rider_create.h"

static rider* the_rider;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    the_rider = fuzz::setup_rider_on_flat_ground();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write("setups/fuzz", data, size);
    run_console_line("/readsetup fuzz");
    rider_reset(the_rider);
    apply_bike_setup(the_rider);
    fuzz::check_finite(the_rider, "after the setup");
    race_session.rider_slots[0] = the_rider;
    race_session.slot_kind[0] = slot_kind_local;
    for (int t = 0; t < 30; t++) {
        race_tick();
        fuzz::check_finite(the_rider, "after a riding tick");
    }
    race_session.rider_slots[0] = nullptr;

    run_console_line("/writesetup fuzz-first");
    run_console_line("/readsetup fuzz-first");
    run_console_line("/writesetup fuzz-second");
    const std::string first = fuzz::read(fuzz::home() + "setups/fuzz-first");
    const std::string second = fuzz::read(fuzz::home() + "setups/fuzz-second");
    if (first.empty() || first != second)
        fuzz::fail("writing the setup again changes it:\n--- first\n%s\n--- second\n%s", first.c_str(),
                   second.c_str());
    return 0;
}
