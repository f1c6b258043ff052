// The rider state record: the input is a record (the first byte picks version
// 4 or 5 and the next one the ticks since the shown state), applied to a rider
// created on flat ground. Every body must stay finite, and the record the
// rider then encodes must apply again.
#include <cmath>
#include <cstring>

#include "fuzz/fuzz.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/state.h"
#include "sim/world.h"

static rider* the_rider;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    the_rider = fuzz::setup_rider_on_flat_ground();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const int version = data[0] % 2 ? 4 : 5;
    const int ticks = (int8_t)data[1];
    uint8_t record[state_record_bytes] = {};
    memcpy(record, data + 2, size - 2 < sizeof record ? size - 2 : sizeof record);
    rider_reset(the_rider);
    // Velocities are made only after the first tick.
    sim_tick = ticks & 1;
    state_record_apply(the_rider, record, version, ticks);
    fuzz::check_finite(the_rider, "after a record was applied");
    uint8_t again[state_record_bytes];
    state_record_encode(the_rider, again);
    state_record_apply(the_rider, again, state_record_version, 1);
    fuzz::check_finite(the_rider, "after its own record was applied");
    return 0;
}
