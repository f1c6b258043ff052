// The handling a rider starts a race with: the values the game's bike setup
// holds after start-up (its Stability slider at 100), pushed through the rider
// setters. With the rider record's own defaults a moving bike does not balance
// (its steering damper outweighs the leveling).
#pragma once

struct rider;

// Stability 100: leveling 20, roll damping 80, roll limit 35 degrees with
// factor 32, steering damping 45 and strength 75, no direct steering, steering
// force up to 400, slow damping 40 with factor 2, landing damping falloff 0.25
// with factor 2, full lock up to 10 ft/s, restricted lock of 5 degrees from
// 50 ft/s; and the foot down up to 20 mph. Nothing else of the setup changes.
void start_setup_apply(rider* r);
