// Handing the riding controls to a rider.
#include "sim/controls.h"

#include "sim/rider.h"

// Passes each field of c to its own rider setter, unscaled and unclamped, keeping no state here;
// any limiting happens before the call or inside the setters.
void controls_apply(rider* r, const rider_controls& c)
{
    rider_set_steer(r, c.steer);
    rider_set_front_brake_input(r, c.front_brake);
    rider_set_rear_brake_input(r, c.rear_brake);
    rider_set_throttle(r, c.throttle);
    rider_set_dab(r, c.dab);
    rider_set_back_up(r, c.back_up);
    rider_set_lean(r, c.lean);
    rider_set_clutch(r, c.clutch);
    rider_shift_gear(r, c.shift);
}
