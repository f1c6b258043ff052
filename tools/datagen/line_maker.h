// The line maker: racing lines for the robots made from a course's closed
// centre line, its ground and its gates, written as a lines file ("ct03").
// A point mass rides three lines 4 ft apart across the course, cornering
// within the ground's grip and with speeds that clear every jump; each start
// post gets a line from a standing start into the nearest of them, keeping
// its lane while the start straight is wide.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "course.h"

struct line_maker_course {
    std::vector<course_point> centre;           // closed, in the direction of travel
    std::function<float(float, float)> ground;  // ground height at world (x, z)
    float friction = 1;                         // grip of the ridden ground
    std::vector<float> gate_x, gate_z;          // gate centres by gate index
    // Lap sequences of gate indices, 100000 added for a gate passed but not
    // counted.
    std::vector<int> first_lap, normal_lap;
    // The grid places of the start posts: frame position x, z.
    std::vector<float> post_x, post_z;
    // Half the ridden width at a centre-line arc, or empty for a course of one
    // width. Where the start is wider than the course further on, a start line
    // keeps its post's lane and merges as the course narrows; otherwise it
    // moves across within 150 ft.
    std::function<float(float)> half_width;
};

struct line_maker_skill {
    float grip;       // share of the ground's friction a corner may use
    float top_speed;  // ft/s
};

// Ticks per line point (points lie 0.25 s apart).
constexpr int line_maker_point_ticks = 32;

// The lines file of a course for one skill: S1 + Sn sections, three lines in
// each, and in section 0 one more from every start post.
std::string line_maker_file(const line_maker_course& course, const line_maker_skill& skill);
