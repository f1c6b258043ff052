// Lines placed straight into the loaded track's line library, as a lines
// file would leave them.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "resources/util.h"
#include "robots/lines.h"

namespace fixtures {

// Stores a line in a slot of the library: its points (the slot owns a copy),
// its statistics (time half of time2) and a fresh id.
inline line_slot& put_line(int section, int i, const std::vector<line_point>& points, int time2 = 100, int runs = 0,
                           int time_sum = 0, int time2_sum = 0, int failures = 0)
{
    line_slot& s = line_library[section].slots[i];
    free(s.points);
    s.points = static_cast<line_point*>(xmalloc(sizeof(line_point) * points.size()));
    memcpy(s.points, points.data(), sizeof(line_point) * points.size());
    s.count = (int)points.size();
    s.time = time2 / 2;
    s.time2 = time2;
    s.runs = runs;
    s.time_sum = time_sum;
    s.time2_sum = time2_sum;
    s.failures = failures;
    s.id = ++line_id_counter;
    return s;
}

// n points on a circle of that radius round the origin (x/z, y = 0), from
// angle `from` on by `step`, at one speed.
inline std::vector<line_point> line_arc(float radius, float from, float step, int n, float speed = 30)
{
    std::vector<line_point> out;
    for (int i = 0; i < n; i++)
        out.push_back({radius * std::cos(from + step * i), 0, radius * std::sin(from + step * i), speed, 0});
    return out;
}

}  // namespace fixtures
