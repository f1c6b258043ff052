// The engine and drivetrain of a bike: the crankshaft speed in rpm and the
// engine torque at the current speed and throttle. The physics step's automatic
// shift and its engine-and-clutch stage join this module with the drivetrain.
#pragma once

struct rider;

// rpm per rad/s (30 / pi).
constexpr float engine_rpm_per_rad_s = 9.549296585513721f;

// The engine speed in rpm.
float engine_rpm(const rider* r);
// Engine torque at the current speed and throttle from the bike's two torque
// curves, after the stop-wheelies cut.
float engine_torque(const rider* r);
