// Crashes in the physics step: the test that throws the rider off (a hard hit
// against the bike or a hard deceleration), and the crash timer's life while
// he is down: springs that keep his hands near the bars and him near the bike,
// the countdown that only runs while he rests, the recovery springs that pull
// him back onto the seat, and the remount when the timer reaches 0.
#pragma once

#include <cstdint>

struct rider;

// Squared speed (ft/s) of the rider body relative to the frame above which he
// is thrown off: 31 ft/s.
constexpr float crash_impact_speed_sq = 961;
// Squared mean acceleration over four ticks (gravity taken out) above which
// he is thrown off: 1376 ft/s^2, 43 g.
constexpr float crash_deceleration_sq = 1893376;
// Squared rider-body speed from which the body counts as moving: 2 ft/s.
constexpr float crash_moving_speed_sq = 4;
// Timer values: above this the knock-out spring acts, at and below it the
// recovery springs; at and below crash_feet_ticks the foot is steered to its peg.
constexpr int32_t crash_knockout_until = 511;
constexpr int32_t crash_feet_ticks = 319;

// The crash test of one tick: starts a crash when the rider body moves fast
// against the bike or decelerates hard; nothing while the timer is not 0 or
// the bump timer is negative.
void rider_check_crash(rider* r);
// The crash-timer stage of one tick, only while crashed: the hand, knock-out
// and shape contacts while the rider body moves, the countdown while it rests,
// the recovery near the end and the remount at 0.
void rider_crash_stage(rider* r);
// The recovery of one tick: three springs pulling the rider body onto the seat
// (their rest length shrinking to 0 at 128 ticks left) and, in the last 320
// ticks, the upper foot steered toward a point above its peg.
void rider_crash_recovery(rider* r);
// The rest length of the recovery springs at this timer value: 5 ft at 512
// ticks left, falling linearly to 0 at 128.
float crash_recovery_rest(int32_t crash_timer);
