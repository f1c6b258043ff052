// The robot riders' driving: the personality table that robot riders are
// given by name. The auto pilot itself comes with the robot riders.
#pragma once

#include <cstdint>

// One robot personality: its name and the driving values the auto pilot reads.
struct autopilot_personality {
    const char* name;
    int32_t mode_a;
    int32_t mode_b;
    float f1, f2, f3;
};

constexpr int autopilot_personality_count = 5;
// Entry 0 is "empty" (no personality); entries 1-4 are the robots' own.
extern const autopilot_personality autopilot_personalities[autopilot_personality_count];

struct rider;

// The world point a bike should head for (the fall assist turns a fallen bike
// toward it; it reads x and z): for now the centre of the rider's next timing
// gate, or the frame's own position when the track has no such gate. The robot
// riders' auto pilot completes it with a robot's path point and the fastest
// recorded line of the rider's section; depth counts sections ahead.
void autopilot_target_point(rider* r, float out[3], int depth);
// Where the bike is along its path: the integer part is the index of the
// first path point ahead of the frame body (walking back from path_index), the
// fraction how far the bike has come from the point before it; 0 with
// path_index 0.
float autopilot_path_progress(const rider* r);
// One tick of a robot rider's driving; nothing until the auto pilot lands.
void autopilot_tick(rider* r);
