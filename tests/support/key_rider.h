// A rider made of keys for tests of the program itself: the first lap's path
// from a start post along the robots' racing lines of the loaded track, and a
// small closed loop that turns the bike's place, heading and lean (as a
// demo's records give them) into the keys a player would hold: left or
// right, and the throttle, kept below a speed that rides the jumps safely.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "robots/lines.h"
#include "sim/state.h"
#include "track/gates.h"

namespace testutil {

struct path_point {
    float x, z;   // feet
    float speed;  // ft/s the line rides there (negative in the air)
};

// The line of section k whose first point lies nearest p, or null when the
// section holds none.
inline const line_slot* line_starting_nearest(int k, const path_point& p)
{
    const line_slot* best = nullptr;
    float best_d = 1e30f;
    for (const line_slot& s : line_library[k].slots) {
        if (s.count == 0) continue;
        const float d = std::hypot(s.points[0].x - p.x, s.points[0].z - p.z);
        if (d < best_d) best_d = d, best = &s;
    }
    return best;
}

// The path from start post `post` to the end of the first lap through the
// line library (lines_load done): the post's own line of section 0, then in
// each later section of the first lap the line that starts nearest the
// path's last point. Empty when the library does not hold such a line.
inline std::vector<path_point> first_lap_path(int post)
{
    std::vector<path_point> path;
    if (!line_library || track_first_lap_sections < 1) return path;
    // Section 0 holds the three lap lines, then the start posts' lines in
    // post order.
    int seen = 0;
    const line_slot* own = nullptr;
    for (const line_slot& s : line_library[0].slots)
        if (s.count > 0 && seen++ == 3 + post) own = &s;
    if (!own) return path;
    for (int i = 0; i < own->count; i++) path.push_back({own->points[i].x, own->points[i].z, own->points[i].speed});
    for (int k = 1; k < track_first_lap_sections; k++) {
        const line_slot* best = line_starting_nearest(k, path.back());
        if (!best) return {};
        for (int i = 0; i < best->count; i++)
            path.push_back({best->points[i].x, best->points[i].z, best->points[i].speed});
    }
    // A little way past the lap's end, so the loop keeps aiming through it.
    if (track_lap_sections > 0) {
        const line_slot* next = line_starting_nearest(track_first_lap_sections, path.back());
        for (int i = 0; next && i < std::min(next->count, 12); i++)
            path.push_back({next->points[i].x, next->points[i].z, next->points[i].speed});
    }
    return path;
}

// What a record shows of the frame: place (feet), heading in the ground
// plane (atan2 of the forward direction's z and x) and lean (radians,
// positive to the left). extent is the side of the terrain's box (feet).
struct bike_pose {
    float x, z, heading, roll;
};

inline bike_pose record_pose(const uint8_t* record, float extent)
{
    float q[4], m[9];
    for (int i = 0; i < 4; i++) q[i] = state_field_fraction(record + state_at_frame_quaternion + 2 * i, 2) * 2 - 1;
    const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (float& v : q) v /= n > 0 ? n : 1;
    quat_to_matrix(q, m);
    // The bike points along its own -z axis; its own x axis points right.
    return {state_field_fraction(record + state_at_frame_position, 3) * extent,
            state_field_fraction(record + state_at_frame_position + 6, 3) * extent, std::atan2(-m[8], -m[2]),
            std::asin(std::clamp(m[3], -1.0f, 1.0f))};
}

// The closed loop. Each look at the bike (its pose and the tick it shows)
// sets the keys to hold: steer -1 (left), 0 or 1 (right), and the throttle.
struct key_rider {
    std::vector<path_point> path;
    float top_speed = 26;   // ft/s held at most
    float line_share = 0.75f;  // of the line's own speed
    float jump_speed = -1;     // ft/s over a jump; below 0 the line's own
    size_t jump_look = 12;     // path points ahead a jump is looked for
    float corner_lean = 0.3f;  // tan of the lean the bends are ridden at
    size_t at = 0;          // the path point nearest the bike
    int steer = 0;
    bool throttle = false;
    bool brake = false;    // the rear brake, when far too fast for what comes
    bool back_up = false;  // backing away from what holds the bike
    double stuck_since = -1, backing_until = -1;
    // The last look, for the speed and the lean's rate.
    bool seen = false;
    double last_tick = 0;
    bike_pose last{};
    float speed = 0, roll_rate = 0;

    static float wrap(float a)
    {
        while (a > (float)M_PI) a -= 2 * (float)M_PI;
        while (a < -(float)M_PI) a += 2 * (float)M_PI;
        return a;
    }

    // How far along the path the bike is, 0 to 1.
    float progress() const { return path.empty() ? 0 : (float)at / (float)(path.size() - 1); }

    void look(double tick, const bike_pose& b)
    {
        if (seen && tick > last_tick) {
            const float dt = (float)((tick - last_tick) / 128.0);
            const float v = std::hypot(b.x - last.x, b.z - last.z) / dt;
            const float w = std::min(1.0f, dt / 0.1f);
            speed += (v - speed) * w;
            roll_rate += ((b.roll - last.roll) / dt - roll_rate) * w;
        }
        seen = true;
        last_tick = tick;
        last = b;
        if (path.size() < 2) return;
        // The nearest point, searched a little way on from the last one.
        size_t best = at;
        float best_d = 1e30f;
        for (size_t i = at; i < std::min(path.size(), at + 24); i++) {
            const float d = std::hypot(path[i].x - b.x, path[i].z - b.z);
            if (d < best_d) best_d = d, best = i;
        }
        at = best;
        // Aim at the point a lookahead on along the path.
        const float ahead = std::clamp(speed * 0.9f, 12.0f, 30.0f);
        size_t t = at;
        float walked = 0;
        while (t + 1 < path.size() && walked < ahead) {
            walked += std::hypot(path[t + 1].x - path[t].x, path[t + 1].z - path[t].z);
            t++;
        }
        const float dx = path[t].x - b.x, dz = path[t].z - b.z;
        const float distance = std::max(std::hypot(dx, dz), 1.0f);
        const float error = wrap(std::atan2(dz, dx) - b.heading);  // negative: the aim lies to the left
        // Pure pursuit: the curvature that meets the aim, and the lean that
        // rides it at this speed.
        const float curvature = 2 * std::sin(std::clamp(error, -1.2f, 1.2f)) / std::min(distance, ahead);
        const float v = std::max(speed, 5.0f);
        float want = std::clamp(std::atan(v * v * -curvature / 32.2f), -0.4f, 0.4f);
        // Upright into the air and out of it.
        for (size_t i = at; i < std::min(path.size(), at + 3); i++)
            if (path[i].speed < 0) want = std::clamp(want, -0.1f, 0.1f);
        const float roll = b.roll + roll_rate * 0.12f;
        steer = roll < want - 0.05f ? -1 : roll > want + 0.05f ? 1 : 0;

        // The speed: the line's own, taken down and capped, slower in turns.
        float line = top_speed;
        for (size_t i = at; i < std::min(path.size(), at + 8); i++)
            line = std::min(line, std::fabs(path[i].speed) * line_share);
        // Slow enough for the bends ahead to be ridden at a modest lean.
        for (size_t i = at + 1; i + 2 < std::min(path.size(), at + 14); i++) {
            const float ax = path[i].x - path[i - 1].x, az = path[i].z - path[i - 1].z;
            const float bx = path[i + 1].x - path[i].x, bz = path[i + 1].z - path[i].z;
            const float turn = std::fabs(wrap(std::atan2(bz, bx) - std::atan2(az, ax)));
            const float arc = std::max(0.5f * (std::hypot(ax, az) + std::hypot(bx, bz)), 1.0f);
            if (turn > 1e-4f) line = std::min(line, std::sqrt(32.2f * corner_lean * arc / turn));
        }
        line = std::max(line, 12.0f);
        // A jump ahead (the line in the air) is met at the speed set for it.
        bool jump = false;
        for (size_t i = at; jump_speed != 0 && i < std::min(path.size(), at + jump_look); i++)
            if (path[i].speed < 0) {
                line = jump_speed > 0 ? std::min(line, jump_speed) : std::fabs(path[at].speed);
                jump = true;
            }
        brake = !jump && speed > line + 8;
        if (std::fabs(error) > 0.5f) line = std::min(line, 14.0f);
        if (speed < line - 1) throttle = true;
        else if (speed > line + 1) throttle = false;

        // Standing still for 2 s with the throttle open (against a fence, a
        // bale, a bike): back up for 1.5 s, then ride on.
        if (tick < backing_until) {
            throttle = false;
            brake = false;
            steer = 0;
            back_up = true;
            return;
        }
        back_up = false;
        if (speed > 2 || !throttle) stuck_since = -1;
        else if (stuck_since < 0) stuck_since = tick;
        else if (tick - stuck_since > 2 * 128) {
            backing_until = tick + 1.5 * 128;
            stuck_since = -1;
        }
    }
};

}  // namespace testutil
