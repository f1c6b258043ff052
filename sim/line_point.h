// One point of a ridden path or a racing line: what a rider records of its
// own ride, what a robot follows and what the robots' line library stores.
#pragma once

// One recorded point of a racing line (20 bytes).
struct line_point {
    float x, y, z;     // feet
    float speed;       // ft/s; negative while both wheels are off the ground
    float roll_angle;  // radians
};
static_assert(sizeof(line_point) == 20, "line_point is a 20-byte record");
