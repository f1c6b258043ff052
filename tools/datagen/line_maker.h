// The line maker: racing lines for the robots made from a course's closed
// centre line, its ground and its gates, written as a lines file ("ct03").
// A point mass rides three lines across the course, on the centre line and
// 6 ft either side of it, cornering within the ground's grip and with speeds
// that clear every jump and land on its down slope; each start post gets a
// line from a standing start into one of them, keeping its place across the
// course while the start straight is wide, with a pace of its own so that the
// field strings out.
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
    // The jumps, by centre-line arc: a flight off each must land on its down
    // slope.
    std::vector<course_jump> jumps;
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

// One flight of the lines the line maker makes: which line (0-2 the three lap
// lines, 3 + n the start line of post n), the jump it takes off at (an index
// into the course's jumps, or -1 off any other crest), where it takes off and
// lands (centre-line arc, feet), the ground's slope where it lands (rise per
// foot of travel) and whether that landing is good (on the jump's down slope;
// elsewhere on flat ground or a down slope and not in a gap). A jump a line
// rides over without a flight off it is listed with no take-off (-1) and a
// bad landing.
struct line_maker_flight {
    int line;
    int jump;
    float take_off, landing, slope;
    bool good;
};

// The lines file of a course for one skill (as line_maker_file) with the
// flights of its lines, both from one ride of the lines.
struct line_maker_lines {
    std::string file;
    std::vector<line_maker_flight> flights;
};
line_maker_lines line_maker_make(const line_maker_course& course, const line_maker_skill& skill);
