// The line maker. The lap is cut into steps of about half a foot along the
// centre line; at each of three offsets across the course a speed profile
// corners within the grip, accelerates and brakes within fixed rates, and is
// mended wherever the point mass's flight off a crest would land short (on an
// up slope or in front of a rising face); the mass is then ridden once more
// and sampled every 0.25 s. The samples are cut at the counted gates.
#include "line_maker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float gravity = 32;
constexpr float step_length = 0.5f;
constexpr float accel = 12, brake = 16;          // ft/s^2
constexpr float frame_height = 1.9f;             // frame body over the ground of a standing bike
constexpr float lift_off = 0.1f;                 // ft above the ground that counts as a flight
constexpr float offsets[3] = {-4, 0, 4};         // to the left of travel, ft
constexpr float point_time = 0.25f;              // s between points
constexpr float start_blend = 150;               // ft over which a start line moves across
constexpr float min_speed = 8, max_speed = 75;   // range of the jump mends, ft/s
constexpr int uncounted = 100000;

struct step {
    float x, z, h, kappa, d;  // position, ground, curvature (> 0 left), length to the next step
    float s;                  // centre-line arc
};

struct state {
    float y, v;  // height of the mass, horizontal speed
    bool air;
};

struct flight {
    int take_off, landing;
    bool good;
};

struct point {
    float x, y, z, speed, lean, s;
};

float smoothstep(float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// The centre line resampled every step_length of arc: index, fraction.
struct lap_line {
    const line_maker_course* c;
    float length;
    int steps;
    lap_line(const line_maker_course& course) : c(&course)
    {
        const course_point &a = course.centre.back(), &b = course.centre.front();
        length = a.s + std::hypot(b.x - a.x, b.z - a.z);
        steps = (int)std::ceil(length / step_length);
    }
    float wrap(float s) const
    {
        s = std::fmod(s, length);
        return s < 0 ? s + length : s;
    }
    // Centre-line point at arc s, curvature averaged over +-8 ft.
    course_point at(float s) const
    {
        const std::vector<course_point>& line = c->centre;
        s = wrap(s);
        const auto it = std::upper_bound(line.begin(), line.end(), s,
                                         [](float v, const course_point& p) { return v < p.s; });
        const size_t i = it == line.begin() ? 0 : (size_t)(it - line.begin()) - 1;
        course_point p = line[i];
        const float t = s - p.s;
        p.x += p.dx * t;
        p.z += p.dz * t;
        p.s = s;
        return p;
    }
    float curvature(float s) const
    {
        float sum = 0;
        int n = 0;
        for (float d = -8; d <= 8; d += 2, n++) sum += at(s + d).curve;
        return sum / (float)n;
    }
    // Arc of the centre-line point nearest (x, z).
    float arc_of(float x, float z) const
    {
        float best = 1e30f, s = 0;
        for (const course_point& p : c->centre) {
            const float d = std::hypot(p.x - x, p.z - z);
            if (d < best) best = d, s = p.s;
        }
        return s;
    }
    // Signed offset to the left of travel of (x, z) at arc s.
    float across(float s, float x, float z) const
    {
        const course_point p = at(s);
        return (x - p.x) * p.dz - (z - p.z) * p.dx;
    }
};

// Steps from arc s0, n of them, at an offset given per arc.
template <typename Offset>
std::vector<step> make_steps(const lap_line& lap, float s0, int n, Offset offset)
{
    std::vector<step> out((size_t)n + 1);
    for (int j = 0; j <= n; j++) {
        const float s = s0 + (float)j * lap.length / (float)lap.steps;
        const course_point p = lap.at(s);
        const float o = offset(s);
        step& e = out[(size_t)j];
        e.x = p.x + o * p.dz;
        e.z = p.z - o * p.dx;
        e.h = lap.c->ground(e.x, e.z);
        const float k = lap.curvature(s);
        e.kappa = std::fabs(1 - o * k) > 0.05f ? k / (1 - o * k) : k;
        e.s = s;
    }
    for (int j = 0; j < n; j++)
        out[(size_t)j].d = std::max(std::hypot(out[(size_t)j + 1].x - out[(size_t)j].x,
                                               out[(size_t)j + 1].z - out[(size_t)j].z),
                                    1e-3f);
    out[(size_t)n].d = out[(size_t)n - 1].d;
    return out;
}

// Rides the mass over steps [0, n) at target speeds v from the ground at step
// 0. Where the ground falls away faster than the mass would, it flies,
// keeping its take-off speed; it counts as in the air while it is more than
// lift_off above the ground. A flight that rose that high lands well on flat
// ground or a down slope, and not in a gap: the ground after the landing
// does not rise again to near the take-off height.
std::vector<state> ride(const std::vector<step>& at, const std::vector<float>& v, std::vector<flight>* flights)
{
    const int n = (int)at.size() - 1;
    const int ahead = (int)(60 / step_length);
    std::vector<state> out((size_t)n + 1);
    float y = at[0].h, vy = 0, vh = std::max(v[0], 1.0f), top = 0;
    bool free = false;
    int take_off = 0;
    for (int j = 0; j < n; j++) {
        const step &a = at[(size_t)j], &b = at[(size_t)j + 1];
        out[(size_t)j] = {y, free ? vh : v[(size_t)j], free && y - a.h > lift_off};
        if (!free) {
            vh = std::max(v[(size_t)j], 1.0f);
            const float slope = j > 0 ? (a.h - at[(size_t)j - 1].h) / at[(size_t)j - 1].d : (b.h - a.h) / a.d;
            const float dt = a.d / vh;
            const float ball = a.h + slope * a.d - 0.5f * gravity * dt * dt;
            if (ball > b.h) {
                free = true;
                take_off = j;
                top = 0;
                vy = slope * vh - gravity * dt;
                y = ball;
            } else {
                y = b.h;
            }
            continue;
        }
        const float dt = a.d / vh;
        y += vy * dt - 0.5f * gravity * dt * dt;
        vy -= gravity * dt;
        top = std::max(top, y - b.h);
        if (y > b.h) continue;
        y = b.h;
        free = false;
        if (!flights || top <= lift_off) continue;
        const int k = std::min(j + 3, n);
        const float slope = (at[(size_t)k].h - b.h) / std::max(at[(size_t)j + 1].d * (float)(k - j - 1), 1e-3f);
        float rise = b.h;
        for (int m = j + 1; m <= std::min(j + ahead, n); m++) rise = std::max(rise, at[(size_t)m].h);
        const bool gap = rise > b.h + 2 && rise > at[(size_t)take_off].h - 1;
        flights->push_back({take_off, j + 1, slope <= 0.1f && !gap});
    }
    out[(size_t)n] = {y, free ? vh : v[(size_t)n], free && y - at[(size_t)n].h > lift_off};
    return out;
}

// Corner limits, then acceleration and braking, on a closed lap of m steps.
std::vector<float> lap_speeds(const std::vector<step>& at, int m, const line_maker_course& c,
                              const line_maker_skill& skill)
{
    std::vector<float> v((size_t)m);
    for (int j = 0; j < m; j++) {
        const float k = std::max(std::fabs(at[(size_t)j].kappa), 1e-6f);
        v[(size_t)j] = std::min(skill.top_speed, std::sqrt(skill.grip * c.friction * gravity / k));
    }
    for (int pass = 0; pass < 2; pass++)
        for (int j = 1; j <= m; j++) {
            const float& before = v[(size_t)(j - 1)];
            float& here = v[(size_t)(j % m)];
            here = std::min(here, std::sqrt(before * before + 2 * accel * at[(size_t)(j - 1)].d));
        }
    for (int pass = 0; pass < 2; pass++)
        for (int j = m - 1; j >= 0; j--) {
            const float& after = v[(size_t)((j + 1) % m)];
            float& here = v[(size_t)j];
            here = std::min(here, std::sqrt(after * after + 2 * brake * at[(size_t)j].d));
        }
    return v;
}

// Two laps of steps and speeds from lap step 0, for rides across the lap's end.
std::vector<float> twice(const std::vector<float>& v)
{
    std::vector<float> out(v);
    out.insert(out.end(), v.begin(), v.end());
    out.push_back(v[0]);
    return out;
}

// Mends the speeds before every flight that lands short: the speed over the
// 40 ft before its take-off nearest the profile's with which every flight
// from there lands well.
void mend_jumps(std::vector<step>& steps2, std::vector<float>& v, int m)
{
    const int region = (int)(40 / step_length);
    for (int round = 0; round < 400; round++) {
        std::vector<flight> flights;
        ride(steps2, twice(v), &flights);
        const flight* bad = nullptr;
        for (const flight& f : flights)
            if (!f.good && f.take_off < m + region) {
                bad = &f;
                break;
            }
        if (!bad) return;
        const int t = bad->take_off;
        const int from = t - region, to = t + 4;
        const float base = v[(size_t)((t % m + m) % m)];
        auto try_speed = [&](float vc) {
            std::vector<float> trial = twice(v);
            for (int j = from; j <= to; j++) trial[(size_t)((j + 2 * m) % (2 * m))] = vc;
            // Ride a window round the jump, from the ground well before it.
            const int w0 = std::max(from - region, 0), w1 = std::min(t + 600, 2 * m);
            std::vector<step> part(steps2.begin() + w0, steps2.begin() + w1 + 1);
            std::vector<float> speeds(trial.begin() + w0, trial.begin() + w1 + 1);
            std::vector<flight> fl;
            ride(part, speeds, &fl);
            for (const flight& f : fl)
                if (f.take_off + w0 >= from && f.take_off + w0 <= to + 4 && !f.good) return false;
            return true;
        };
        float found = -1;
        for (float delta = 1; delta <= max_speed && found < 0; delta += 1) {
            if (base + delta <= max_speed && try_speed(base + delta)) found = base + delta;
            else if (base - delta >= min_speed && try_speed(base - delta)) found = base - delta;
        }
        if (found < 0) return;  // nothing clears it: left as it is
        for (int j = from; j <= to; j++) v[(size_t)((j % m + m) % m)] = found;
        if (found < base) {
            // Braking into it in time.
            for (int j = from - 1; j > from - 4 * region; j--) {
                const int i = (j % m + m) % m, n = ((j + 1) % m + m) % m;
                v[(size_t)i] = std::min(v[(size_t)i], std::sqrt(v[(size_t)n] * v[(size_t)n] + 2 * brake * steps2[(size_t)i].d));
            }
        } else {
            // Faster before it, where the corners allow.
            for (int j = from - 1; j > from - 4 * region; j--) {
                const int i = (j % m + m) % m, n = ((j + 1) % m + m) % m;
                const float need = std::sqrt(std::max(v[(size_t)n] * v[(size_t)n] - 2 * accel * steps2[(size_t)i].d, 0.0f));
                if (need <= v[(size_t)i]) break;
                v[(size_t)i] = need;
            }
        }
    }
}

// Samples a ride every 0.25 s: frame position, speed (negated in the air)
// and lean.
std::vector<point> sample(const std::vector<step>& at, const std::vector<state>& rode)
{
    std::vector<point> out;
    double t = 0, next = 0;
    for (size_t j = 0; j + 1 < at.size(); j++) {
        const step& a = at[j];
        const state& q = rode[j];
        const float v = std::max(q.v, 0.5f);
        const double dt = a.d / v;
        while (next < t + dt) {
            const float f = (float)((next - t) / dt);
            const step& b = at[j + 1];
            const state& r = rode[j + 1];
            const float speed = q.v + (r.v - q.v) * f;
            const float kappa = a.kappa + (b.kappa - a.kappa) * f;
            point p;
            p.x = a.x + (b.x - a.x) * f;
            p.z = a.z + (b.z - a.z) * f;
            p.y = q.y + (r.y - q.y) * f + frame_height;
            p.s = a.s + (b.s - a.s) * f;
            p.speed = q.air ? -speed : speed;
            p.lean = std::atan(speed * speed * kappa / gravity);
            out.push_back(p);
            next += point_time;
        }
        t += dt;
    }
    return out;
}

struct line {
    std::vector<point> points;
    int next_count = 0;  // points of the line it runs on into
};

std::string file_text(const std::vector<std::vector<line>>& sections)
{
    std::string text;
    char buf[256];
    std::snprintf(buf, sizeof buf, "ct03 %d\n", (int)sections.size());
    text += buf;
    for (const std::vector<line>& lines : sections) {
        int stored = 0;
        for (const line& l : lines) stored += l.points.empty() ? 0 : 1;
        std::snprintf(buf, sizeof buf, "%d\n", stored);
        text += buf;
        for (const line& l : lines) {
            if (l.points.empty()) continue;
            const int count = (int)l.points.size();
            std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d %d\n", count, count * line_maker_point_ticks,
                          (count + l.next_count) * line_maker_point_ticks, 0, 1000000, 1000000, 0, 0, 0);
            text += buf;
            for (const point& p : l.points) {
                std::snprintf(buf, sizeof buf, "[%f %f %f] %f %f\n", (double)p.x, (double)p.y, (double)p.z,
                              (double)p.speed, (double)p.lean);
                text += buf;
            }
        }
    }
    return text;
}

// The points of a sampled ride whose arc (from the ride's start) lies in
// [from, to).
std::vector<point> cut(const std::vector<point>& ride, float s0, float from, float to)
{
    std::vector<point> out;
    for (const point& p : ride)
        if (p.s - s0 >= from && p.s - s0 < to) out.push_back(p);
    return out;
}

}  // namespace

std::string line_maker_file(const line_maker_course& course, const line_maker_skill& skill)
{
    const lap_line lap(course);
    const int m = lap.steps;
    std::vector<int> first, normal;  // counted gates in lap order
    for (int e : course.first_lap)
        if (e < uncounted && e >= 0 && e < (int)course.gate_x.size()) first.push_back(e);
    for (int e : course.normal_lap)
        if (e < uncounted && e >= 0 && e < (int)course.gate_x.size()) normal.push_back(e);
    const int s1 = (int)first.size(), sn = (int)normal.size();
    if (s1 == 0 || sn == 0 || course.centre.size() < 3) return "ct03 0\n";
    auto gate_arc = [&](int g) { return lap.arc_of(course.gate_x[(size_t)g], course.gate_z[(size_t)g]); };
    // The rides start at the gate that ends every later lap.
    const float start = gate_arc(normal.back());
    auto rel = [&](float s) { return lap.wrap(s - start); };
    float grid = 0;
    for (size_t k = 0; k < course.post_x.size(); k++) grid += lap.arc_of(course.post_x[k], course.post_z[k]);
    grid = course.post_x.empty() ? gate_arc(normal.back()) : grid / (float)course.post_x.size();

    // Per offset: two laps of samples from the start gate.
    std::vector<std::vector<point>> rides;
    std::vector<std::vector<float>> speeds;
    for (float o : offsets) {
        std::vector<step> steps2 = make_steps(lap, start, 2 * m, [o](float) { return o; });
        std::vector<float> v = lap_speeds(steps2, m, course, skill);
        mend_jumps(steps2, v, m);
        rides.push_back(sample(steps2, ride(steps2, twice(v), nullptr)));
        speeds.push_back(v);
    }

    std::vector<std::vector<line>> sections((size_t)(s1 + sn));
    auto span = [&](int k, float* from, float* to) {
        if (k == 0) {
            *from = rel(grid);
            *to = rel(gate_arc(first[0]));
        } else if (k < s1) {
            *from = rel(gate_arc(first[(size_t)k - 1]));
            *to = rel(gate_arc(first[(size_t)k]));
        } else {
            const int i = k - s1;
            *from = i == 0 ? 0 : rel(gate_arc(normal[(size_t)i - 1]));
            *to = i == sn - 1 ? lap.length : rel(gate_arc(normal[(size_t)i]));
        }
        if (*to <= *from) *to += lap.length;
    };
    for (int k = 0; k < s1 + sn; k++) {
        float from, to;
        span(k, &from, &to);
        for (size_t o = 0; o < 3; o++) sections[(size_t)k].push_back({cut(rides[o], start, from, to), 0});
    }
    auto next_of = [&](int k) { return k + 1 < s1 + sn ? k + 1 : s1; };
    for (int k = 0; k < s1 + sn; k++)
        for (size_t o = 0; o < 3; o++)
            sections[(size_t)k][o].next_count = (int)sections[(size_t)next_of(k)][o].points.size();

    // From each grid place: a standing start moving across into the nearest
    // line, ridden to the first counted gate.
    for (size_t g = 0; g < course.post_x.size(); g++) {
        const float px = course.post_x[g], pz = course.post_z[g];
        const float s0 = lap.arc_of(px, pz);
        const float a0 = lap.across(s0, px, pz);
        size_t nearest = 0;
        for (size_t o = 1; o < 3; o++)
            if (std::fabs(offsets[o] - a0) < std::fabs(offsets[nearest] - a0)) nearest = o;
        const float target = offsets[nearest];
        float from, to;
        span(0, &from, &to);
        to = from + lap.wrap(rel(gate_arc(first[0])) - rel(s0));
        const int n = (int)((to - from) / (lap.length / (float)m));
        if (n < 4) continue;
        const float wide = course.half_width ? course.half_width(s0) : 0;
        const float narrow = course.half_width ? course.half_width(gate_arc(first[0])) : 0;
        std::vector<step> steps = make_steps(lap, s0, n, [&](float s) {
            float keep = 1 - smoothstep(lap.wrap(s - s0) / start_blend);
            if (wide - narrow > 1) keep = std::clamp((course.half_width(s) - narrow) / (wide - narrow), 0.0f, 1.0f);
            return target + (a0 - target) * keep;
        });
        steps[0].x = px;
        steps[0].z = pz;
        std::vector<float> v((size_t)n + 1);
        const std::vector<float>& lapv = speeds[nearest];
        double run = 0;
        for (int j = 0; j <= n; j++) {
            const int i = (int)std::lround(lap.wrap(steps[(size_t)j].s - start) / (lap.length / (float)m)) % m;
            v[(size_t)j] = std::min(lapv[(size_t)i], (float)std::sqrt(2 * accel * run + 1));
            run += steps[(size_t)j].d;
        }
        line l{sample(steps, ride(steps, v, nullptr)), (int)sections[1 % (s1 + sn)][nearest].points.size()};
        if (l.points.size() >= 3) sections[0].push_back(l);
    }
    return file_text(sections);
}
