// The default track's course, made by the part that shapes its ground and read
// by the parts that place things on it (timing gates, start posts, statues,
// billboards), so that everything stands where the ground was shaped for it.
#pragma once

#include <vector>

// Folder of the default track in the data: the default of the "track" setting.
constexpr const char* course_track_folder = "ridevazava";
// Side of the default track's terrain and half the ridden width, feet.
constexpr float course_extent = 1536.0f;
constexpr float course_half_width = 13.0f;
// Where the start posts stand, as a fraction of the lap from its start.
constexpr float course_grid_fraction = 0.035f;
// The start gate: one post for every gate a race offers, a metre apart, side
// by side across the start straight.
constexpr int course_start_posts = 40;
constexpr float course_start_spacing = 3.28f;

// One point of the course's centre line.
struct course_point {
    float x, z;    // world position, feet
    float dx, dz;  // unit direction of travel
    float s;       // arc length from the start of the lap, feet
    float curve;   // signed curvature, 1/ft, > 0 turning left
};

// The closed centre line, points about 2 ft apart, in the direction of travel;
// the lap starts on the start straight.
const std::vector<course_point>& course_centre_line();
// Length of one lap along the centre line, feet.
float course_lap_length();
// The centre-line point at arc length s (wrapped into the lap).
course_point course_at(float s);
// Height of the generated ground at world (x, z), on the surface the terrain's
// height query gives.
float course_ground_height(float x, float z);
// Distance from world (x, z) to the centre line, feet.
float course_distance(float x, float z);
// Half the ridden width at arc length s, feet: course_half_width, but the
// start straight is wide enough for the whole gate side by side and narrows
// into the first turn.
float course_half_width_at(float s);
// How far world (x, z) lies beyond the ridden edge, feet (negative on the track).
float course_edge_distance(float x, float z);
// The dirt reaches this far beyond the ridden edge (the tile map's rule).
constexpr float course_dirt_margin = 2.5f;

// A jump of the course, in centre-line arc: where its face ends (the lip) and
// the down slope a flight off it should land on.
struct course_jump {
    const char* name;
    float lip;
    float land_from, land_to;
};
// The course's jumps in lap order.
const std::vector<course_jump>& course_jumps();

// The default track's timing gates by index (centres), its lap sequence
// (100000 added for a gate passed but not counted), and the grid places (frame
// positions) of its start posts.
void course_gates(std::vector<float>* x, std::vector<float>* z, std::vector<int>* lap);
void course_grid_places(std::vector<float>* x, std::vector<float>* z);
