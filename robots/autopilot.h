// The robot riders' driving: the personality table that robot riders are
// given by name. The auto pilot itself comes with the robot riders.
#pragma once

#include <cstdint>

// One robot personality: its name, the plan modes (0-3, as the line costs
// take them) it rides by and while leading by more than lead_margin seconds,
// and the range of its reaction to the start-gate drop in seconds.
struct autopilot_personality {
    const char* name;
    int32_t normal_mode;
    int32_t leading_mode;
    float lead_margin;
    float reaction_min, reaction_max;
};

constexpr int autopilot_personality_count = 5;
// Entry 0 is "empty" (no personality); entries 1-4 are the robots' own.
extern const autopilot_personality autopilot_personalities[autopilot_personality_count];

struct rider;

// The world point a bike should head for (the fall assist turns a fallen bike
// toward it): a robot's target point on its path, else the centre of the
// rider's next gate; for a human the point 4 past the nearest point of the
// fastest line of its section (depth sections ahead), running on into the
// next section's fastest line. The frame's own position when the track has no
// gate to head for.
void autopilot_target_point(rider* r, float out[3], int depth);
// Where the bike is along its path: the integer part is the index of the
// first path point ahead of the frame body (walking back from path_index), the
// fraction how far the bike has come from the point before it; 0 with
// path_index 0.
float autopilot_path_progress(const rider* r);
// One tick of a robot rider before its physics step: the path advances, the
// next section's line is chosen and joined on, the start routine runs until
// 5 s after the drop, then the driving controller.
void autopilot_tick(rider* r);

// The driving controller: normal driving for one tick, recovery driving (while
// follow_state is above 0), and the launch seconds after the reaction, which
// returns the clutch value. They do nothing yet; the driving controller of the
// robot riders completes them.
void autopilot_drive(rider* r);
void autopilot_recover(rider* r);
float autopilot_launch(rider* r, float seconds);
