// The rider-ground pass: each tick, a locally simulated rider's tyres and part
// shapes are tested against the terrain and their contact joints made; a rider
// body that lands upside down at speed starts a crash, and a touch of any part
// but the frame and the tyres spoils the run.
#pragma once

struct rider;

// Grip of the tyres: 1, or with arcade physics falling linearly from 1 upright
// to 0.625 at a side lean of pi/4 and beyond.
float collide_grip_factor(const rider* r);
// The ground pass of one rider in this tick: 1 when a tyre or any part shape
// touches the terrain (contact joints made in ode_contacts), 0 when nothing does.
int collide_rider_ground(rider* r);
// The collision hook of riders that are not simulated here: nothing, 0.
int collide_remote_noop(rider* r = nullptr);
// Starts a crash: the rider is let go from the bike, the foot tethers start at
// the feet with the rider body's velocity there, and the crash timer is set
// from the knock-out table by the crash count, which then grows by one.
void collide_crash_start(rider* r);
