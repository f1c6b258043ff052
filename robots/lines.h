// The racing lines the robots follow and learn. Only the point record that a
// rider's point lists hold and the library's pointers are declared here; the
// line records, the lines files and the learning come with the robot riders.
#pragma once

// One recorded point of a racing line (20 bytes).
struct line_point {
    float x, y, z;     // feet
    float speed;       // ft/s; negative while both wheels are off the ground
    float roll_angle;  // radians
};
static_assert(sizeof(line_point) == 20, "line_point is a 20-byte record");

struct line_section;
// The sections of the loaded track; null while the track has no timing.
extern line_section* line_library;
// Three plans (modes 0, 1, 2) of one int per section each; null with the library.
extern int* line_plans;
