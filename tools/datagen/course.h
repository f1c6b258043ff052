// The default track's course, shared by the data parts that shape the ground
// and those that place things on it: a stadium loop on the 1024 ft square of a
// size-8 terrain with 2 ft cells. The start straight runs toward -z at
// x = course_start_x; the near turn is centred at (course_centre_x,
// course_near_z), the far turn at (course_centre_x, course_far_z), both with
// radius course_turn_radius to the middle of the track.
#pragma once

// Folder of the default track in the data.
constexpr const char* course_track_folder = "stonehill";

constexpr float course_extent = 1024.0f;     // side of the terrain, feet
constexpr float course_half_width = 24.0f;   // half the ridden width, feet
constexpr float course_centre_x = 512.0f;
constexpr float course_turn_radius = 200.0f;
constexpr float course_start_x = course_centre_x - course_turn_radius;  // 312
constexpr float course_near_z = 280.0f;      // centre of the turn at the straights' -z end
constexpr float course_far_z = 744.0f;       // centre of the turn at their +z end

// The starting grid: posts side by side across the start straight, just past
// the lap line, facing -z (heading 0).
constexpr int course_start_posts = 12;
constexpr float course_start_z = 680.0f;
constexpr float course_start_spacing = 3.5f;
constexpr float course_start_heading = 0.0f;

// One timing gate: centre, forward direction, radius; counted gates end a
// racing-line section.
struct course_gate {
    float x, y, z;
    float dx, dz;
    float radius;
    bool counted;
};

// Gate 0 is the lap line on the start straight; the rest follow the course.
constexpr int course_gate_count = 6;
constexpr course_gate course_gates[course_gate_count] = {
    {course_start_x, 0.0f, 700.0f, 0.0f, -1.0f, 40.0f, true},
    {course_start_x, 0.0f, 450.0f, 0.0f, -1.0f, 40.0f, true},
    {course_centre_x, 0.0f, course_near_z - course_turn_radius, 1.0f, 0.0f, 40.0f, true},
    {course_centre_x + course_turn_radius, 0.0f, 400.0f, 0.0f, 1.0f, 40.0f, true},
    {course_centre_x + course_turn_radius, 0.0f, 620.0f, 0.0f, 1.0f, 40.0f, false},
    {course_centre_x, 0.0f, course_far_z + course_turn_radius, -1.0f, 0.0f, 40.0f, true},
};
