// The engine and drivetrain of a bike: the crankshaft speed in rpm, the engine
// torque at the current speed and throttle, and the physics step's automatic
// shift and engine-and-clutch stage (the clutch a slipping torsion spring
// between the crankshaft and the rear wheel).
#pragma once

struct rider;

// rpm per rad/s (30 / pi).
constexpr float engine_rpm_per_rad_s = 9.549296585513721f;

// The engine speed in rpm.
float engine_rpm(const rider* r);
// Engine torque at the current speed and throttle from the bike's two torque
// curves, after the stop-wheelies cut.
float engine_torque(const rider* r);

// Clutch engagement this tick: the clutch input, held back by the automatic
// clutch while the engine turns slower than auto_clutch_rpms + 2000 and the
// clutch torque drives the wheel (a braking torque always gets the input).
float engine_clutch_engagement(float clutch, float rpm, float auto_clutch_rpms, float clutch_torque);
// Engine turns per rear-wheel turn in the current gear.
float engine_overall_ratio(const rider* r);
// The automatic shift of one physics step: with automatic shifting on, every
// 32 ticks, one gear down or up by the rpm that matches the rear wheel.
void engine_auto_shift(rider* r);
// The engine and clutch of one physics step: the clutch spring's torque on the
// rear wheel and, reversed, on the frame; the crankshaft speed and the clutch
// angle move on by one step.
void engine_clutch_step(rider* r);
