// The demo file: the input is a demo, opened for playback as the session start
// opens it, then played tick by tick into a rider driven from outside and
// sought back and forth. A header that reads must keep its rider count within
// the slots and its version one the records have a size for; every body must
// stay finite, and after the playback closes no reader is left.
#include "fuzz/fuzz.h"
#include "resources/vfs.h"
#include "shell/demo.h"
#include "shell/race.h"
#include "sim/rider.h"
#include "sim/world.h"

static rider* the_rider;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    the_rider = fuzz::setup_rider_on_flat_ground();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write("demos/fuzz.kvdemo", data, size);
    demo_file_arg = "@demos/fuzz.kvdemo";
    const int opened = open_demo_reader();
    demo_file_arg = nullptr;
    if (!opened) {
        if (demo_reader || demo_track) fuzz::fail("a refused demo left its reader or track");
        return 0;
    }
    if (demo_rider_count < 0 || demo_rider_count > rider_slot_count)
        fuzz::fail("a demo of %d riders was accepted", demo_rider_count);
    if (rider_record_size(demo_version) == 0) fuzz::fail("version %d was accepted", demo_version);
    if (demo_data_offset < 0 || (uint64_t)demo_data_offset > size) fuzz::fail("the records begin past the file");
    race_session.rider_slots[0] = the_rider;
    race_session.slot_kind[0] = slot_kind_remote;
    sim_tick = 0;
    for (int t = 0; t < 8; t++) {
        demo_read_tick();
        sim_tick++;
        fuzz::check_finite(the_rider, "after a demo tick");
    }
    seek_demo(-1.0f);
    fuzz::check_finite(the_rider, "after a seek");
    seek_demo(0.05f);
    fuzz::check_finite(the_rider, "after a seek");
    race_session.rider_slots[0] = nullptr;
    vfs_close(demo_reader);
    demo_reader = nullptr;
    demo_rider_count = 0;
    return 0;
}
