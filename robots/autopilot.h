// The robot riders' driving: the personality table that robot riders are
// given by name, the target point, the path's progress, the tick that
// follows the lines, and the driving controller with its geometry helpers.
#pragma once

#include <cstdint>

struct line_point;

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
// A bike tilted past this roll (rad) is down, crash state or not.
constexpr double autopilot_down_roll = 0.8;
// Entry 0 is "empty" (no personality); entries 1-4 are the robots' own.
extern const autopilot_personality autopilot_personalities[autopilot_personality_count];

struct rider;

// Gives the rider the robot personality of that name (entries 1-4);
// personality 1, with a log line, when none matches.
void rider_set_autopilot_personality(rider* r, const char* name);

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
// The path given up: the robot stands where it is.
void autopilot_give_up_path(rider* r);

// The driving controller: normal driving for one tick, recovery driving (while
// follow_state is above 0), and the launch seconds after the reaction, which
// returns the clutch value.
void autopilot_drive(rider* r);
// Whether every flight of the points (from two in a row in the air to a
// second past the touchdown) lands clear of the riders down or stopped, as
// the robot r at its speed sees them.
bool autopilot_landing_clear(const rider* r, const line_point* p, int count);
void autopilot_recover(rider* r);
float autopilot_launch(rider* r, float seconds);

// A rider's motion frame: its side axis (to the right of the motion), up, and
// back axis (against the frame body's velocity); (1, 0, 0) and (0, 0, 1) at rest.
struct autopilot_frame {
    float side[3], up[3], back[3];
};
void autopilot_motion_frame(const rider* r, autopilot_frame* out);
// The corners centre + a*A + b*B, centre + a*A + d*B, centre + c*A + d*B,
// centre + c*A + b*B, with A the frame's side axis and B its back axis.
void autopilot_box_corners(float out[4][3], const float centre[3], const autopilot_frame& f, float a, float b, float c,
                           float d);
// The signed radius (positive to the right) of the turn tangent to the motion
// that reaches the target, the error against the present turn of `radius`
// tripled; +-10 ft for a target level with or behind the bike.
float autopilot_turn_radius(const rider* r, const float target[3], float radius, const autopilot_frame& f);
// Target speed V lowered for the rider `other` ahead, by a caution that comes
// in from 3 s after the drop; a run slowed by traffic books no line times.
float autopilot_traffic_term(rider* r, float radius, const autopilot_frame& f, float v, float V, const rider* other);
// Throttle, brakes and clutch toward target speed V at speed v, or the pitch
// control with throttle and rear brake while the rear wheel is in the air.
void autopilot_start_control(rider* r, float v, float V);
