// The line maker. The lap is cut into steps of about half a foot along the
// centre line; at each of three offsets across the course a speed profile
// corners within the grip, accelerates and brakes within fixed rates, and is
// mended wherever the point mass's flight off a crest would land badly: off
// one of the course's jumps anywhere but on its down slope (with room for a
// rider who comes to the lip a little slower or faster than the line), off
// any other crest on an up slope or in front of a rising face. The mass is
// then ridden once more and sampled every 0.25 s. The samples are cut at the
// counted gates.
#include "line_maker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

constexpr float gravity = 32;
constexpr float step_length = 0.5f;
constexpr float accel = 12, brake = 16;          // ft/s^2
constexpr float frame_height = 1.9f;             // frame body over the ground of a standing bike
constexpr float lift_off = 0.1f;                 // ft above the ground that counts as a flight
// The lap lines' offsets to the left of travel (ft): far enough apart that
// bikes on neighbouring lines ride side by side with room between them.
constexpr float offsets[3] = {-6, 0, 6};
constexpr float point_time = 0.25f;              // s between points
constexpr float start_blend = 150;               // ft over which a start line moves across
constexpr float min_speed = 8, max_speed = 75;   // range of the jump mends, ft/s
// A jump's flight takes off from the upper part of its face or its top and
// lands this far inside its down slope, at the line's speed and at speeds
// this much below and above it (a robot comes to the lip up to 2 ft/s
// faster than its line).
constexpr float face_reach = 12;                 // ft before the lip
constexpr float land_margin_front = 3, land_margin_back = 3;
constexpr float slower_lip = 1, faster_lip = 2;
// The start lines' paces: the posts that go to one line each keep to a top
// speed of their own, from the line's own down to this share less, in an
// order in which neighbours differ, so that a field leaving the gate side by
// side comes to the narrowing course one after another.
constexpr float start_pace_spread = 0.25f;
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

// The slope of the ground over two steps from step j (the landing's rule).
float slope_after(const std::vector<step>& at, int j)
{
    const int n = (int)at.size() - 1, k = std::min(j + 2, n);
    if (k <= j) return 0;
    float run = 0;
    for (int i = j; i < k; i++) run += at[(size_t)i].d;
    return (at[(size_t)k].h - at[(size_t)j].h) / std::max(run, 1e-3f);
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
        const float slope = slope_after(at, j + 1);
        float rise = b.h;
        for (int m = j + 1; m <= std::min(j + ahead, n); m++) rise = std::max(rise, at[(size_t)m].h);
        const bool gap = rise > b.h + 2 && rise > at[(size_t)take_off].h - 1;
        flights->push_back({take_off, j + 1, slope <= 0.1f && !gap});
    }
    out[(size_t)n] = {y, free ? vh : v[(size_t)n], free && y - at[(size_t)n].h > lift_off};
    return out;
}

// How one jump of the course was ridden in a ride over steps: the flight off
// it (or none), and where that landed.
struct jump_ride {
    int jump;
    int lip;  // step of the lip
    int take_off, landing;  // steps, -1 without a flight
    float slope;
    bool good;
};

// Judges every jump whose lip lies in steps [from, to] of a ride: the first
// flight that takes off within face_reach before its lip and before its down
// slope must land inside the down slope, by the margins.
std::vector<jump_ride> judge_jumps(const lap_line& lap, const std::vector<step>& at, const std::vector<flight>& flights,
                                   int from, int to)
{
    std::vector<jump_ride> out;
    const std::vector<course_jump>& jumps = lap.c->jumps;
    from = std::max(from, 0);
    to = std::min(to, (int)at.size() - 2);
    for (int j = from; j <= to; j++) {
        const float a = at[(size_t)j].s, b = at[(size_t)j + 1].s;
        for (size_t k = 0; k < jumps.size(); k++) {
            const course_jump& J = jumps[k];
            const float ahead = lap.wrap(J.lip - a);
            if (ahead >= b - a) continue;
            // Unwrapped arcs of this pass over the jump.
            const float lip = a + ahead, land0 = lip + (J.land_from - J.lip), land1 = lip + (J.land_to - J.lip);
            jump_ride r{(int)k, j, -1, -1, 0, false};
            for (const flight& f : flights) {
                const float s = at[(size_t)f.take_off].s;
                if (s < lip - face_reach || s >= land0) continue;
                const float l = at[(size_t)f.landing].s;
                r.take_off = f.take_off;
                r.landing = f.landing;
                r.slope = slope_after(at, f.landing);
                r.good = l >= land0 + land_margin_front && l <= land1 - land_margin_back;
                break;
            }
            out.push_back(r);
        }
    }
    return out;
}

// The last of the judged jumps whose flight took off at step take_off, or
// null: a flight off none of them.
const jump_ride* jump_taken_off(const std::vector<jump_ride>& jumps, int take_off)
{
    const jump_ride* found = nullptr;
    for (const jump_ride& r : jumps)
        if (r.take_off == take_off) found = &r;
    return found;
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

// The first trouble of a ride over two laps that starts in the first lap (or
// within region steps after it): a jump not landed on its down slope (at its
// lip) or another flight that lands badly (at its take-off); -1 for none.
int first_trouble(const lap_line& lap, const std::vector<step>& steps2, const std::vector<float>& v2, int after, int end,
                  bool* at_jump)
{
    *at_jump = false;
    std::vector<flight> flights;
    ride(steps2, v2, &flights);
    int at = -1;
    for (const jump_ride& r : judge_jumps(lap, steps2, flights, after + 1, end))
        if (!r.good) {
            at = r.lip;
            break;
        }
    for (const flight& f : flights) {
        if (f.take_off <= after) continue;
        if (f.take_off >= end || (at >= 0 && f.take_off >= at)) break;
        const bool of_jump = jump_taken_off(
            judge_jumps(lap, steps2, flights, f.take_off, f.take_off + (int)(60 / step_length)), f.take_off);
        if (!f.good && !of_jump) return f.take_off;
    }
    *at_jump = at >= 0;
    return at;
}

// Whether the speeds v (over steps) ride well in steps [from, to]: every
// jump whose lip lies there landed on its down slope (or, with
// unflown_is_well, rolled over without a flight), every other flight that
// takes off there good.
bool rides_well(const lap_line& lap, const std::vector<step>& steps, const std::vector<float>& v, int from, int to,
                bool unflown_is_well)
{
    std::vector<flight> flights;
    ride(steps, v, &flights);
    const std::vector<jump_ride> jumps = judge_jumps(lap, steps, flights, from, to + (int)(face_reach / step_length));
    for (const jump_ride& r : jumps)
        if (!r.good && !(unflown_is_well && r.take_off < 0)) return false;
    for (const flight& f : flights) {
        if (f.take_off < from || f.take_off > to || f.good) continue;
        if (!jump_taken_off(jumps, f.take_off)) return false;
    }
    return true;
}

// Sets the speed vc over steps [from, to] of a lap's speeds v (m steps), and
// brakes into it or speeds up before it, where the corners allow, over the
// span steps before.
void set_speed(std::vector<float>& v, const std::vector<step>& steps2, int m, int from, int to, float vc, int span)
{
    const float base = v[(size_t)((to % m + m) % m)];
    for (int j = from; j <= to; j++) v[(size_t)((j % m + m) % m)] = vc;
    for (int j = from - 1; j > from - span; j--) {
        const int i = (j % m + m) % m, n = ((j + 1) % m + m) % m;
        if (vc < base) {
            v[(size_t)i] = std::min(v[(size_t)i], std::sqrt(v[(size_t)n] * v[(size_t)n] + 2 * brake * steps2[(size_t)i].d));
        } else {
            const float need = std::sqrt(std::max(v[(size_t)n] * v[(size_t)n] - 2 * accel * steps2[(size_t)i].d, 0.0f));
            if (need <= v[(size_t)i]) break;
            v[(size_t)i] = need;
        }
    }
}

// Mends the speeds before every trouble: the speed over the 40 ft before it
// nearest the profile's with which it rides well (at one of the course's
// jumps also a little below and above that speed, where rolling over it
// without a flight does too), and with which the jumps before it still do.
void mend_jumps(const lap_line& lap, std::vector<step>& steps2, std::vector<float>& v, int m)
{
    const int region = (int)(40 / step_length), span = 4 * region;
    int after = -1;  // troubles up to here are mended or given up
    for (int round = 0; round < 400; round++) {
        bool at_jump = false;
        const int t = first_trouble(lap, steps2, twice(v), after, m + region, &at_jump);
        if (t < 0) return;
        const int from = t - region, to = t + 4;
        const float base = v[(size_t)((t % m + m) % m)];
        // Ride a window round the jump, from the ground well before the speeds change.
        const int w0 = std::max(from - span - region, 0), w1 = std::min(t + 600, 2 * m);
        const std::vector<step> part(steps2.begin() + w0, steps2.begin() + w1 + 1);
        auto try_speed = [&](float vc) {
            for (float dv : {0.0f, -slower_lip, faster_lip}) {
                if (dv != 0 && !at_jump) break;
                std::vector<float> trial = v;
                set_speed(trial, steps2, m, from, to, vc + dv, span);
                const std::vector<float> two = twice(trial);
                const std::vector<float> speeds(two.begin() + w0, two.begin() + w1 + 1);
                // At the line's own speed the jumps before it must still ride well.
                const int first = dv == 0 && after < from - span ? from - span - w0 : from - w0;
                if (!rides_well(lap, part, speeds, std::max(first, 0), to + 4 - w0, dv != 0)) return false;
            }
            return true;
        };
        float found = -1;
        for (float delta = 1; delta <= max_speed && found < 0; delta += 1) {
            if (base + delta <= max_speed && try_speed(base + delta)) found = base + delta;
            else if (base - delta >= min_speed && try_speed(base - delta)) found = base - delta;
        }
        if (found < 0) {
            after = t;  // nothing rides it well: left as it is (the flights table shows it)
            continue;
        }
        set_speed(v, steps2, m, from, to, found, span);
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

// Everything the line maker rides for one course and skill: the three lap
// lines over two laps from the start gate, and one start line per post.
struct ridden {
    std::vector<step> steps;
    std::vector<state> states;
    std::vector<flight> flights;
    std::vector<point> points;
    size_t lap_line;  // the lap line it runs on into (a start line)
};

struct plan {
    std::vector<int> first, normal;  // counted gates in lap order
    float start = 0, grid = 0;       // arcs of the lap's start gate and of the grid
    std::vector<ridden> laps;        // the three offsets
    std::vector<ridden> starts;      // by post; a post too close to the first gate has no steps
};

ridden ride_steps(std::vector<step> steps, const std::vector<float>& v)
{
    ridden r;
    r.steps = std::move(steps);
    r.states = ride(r.steps, v, &r.flights);
    r.points = sample(r.steps, r.states);
    r.lap_line = 0;
    return r;
}

// The share of its lap line's speed the start line of the i-th of n posts
// going to that line keeps to: 1 - spread ... 1, neighbours well apart.
float start_pace(size_t i, size_t n)
{
    if (n < 2) return 1;
    // Ranks i * step mod n, with step coprime to n and about a third of it.
    auto gcd = [](size_t a, size_t b) {
        while (b) a = std::exchange(b, a % b);
        return a;
    };
    size_t step = std::max<size_t>(n / 3, 1);
    while (gcd(step, n) != 1) step++;
    return 1 - start_pace_spread * (float)((i * step) % n) / (float)(n - 1);
}

bool make_plan(const lap_line& lap, const line_maker_course& course, const line_maker_skill& skill, plan* out)
{
    plan& P = *out;
    const int m = lap.steps;
    for (int e : course.first_lap)
        if (e < uncounted && e >= 0 && e < (int)course.gate_x.size()) P.first.push_back(e);
    for (int e : course.normal_lap)
        if (e < uncounted && e >= 0 && e < (int)course.gate_x.size()) P.normal.push_back(e);
    if (P.first.empty() || P.normal.empty() || course.centre.size() < 3) return false;
    auto gate_arc = [&](int g) { return lap.arc_of(course.gate_x[(size_t)g], course.gate_z[(size_t)g]); };
    // The rides start at the gate that ends every later lap.
    P.start = gate_arc(P.normal.back());
    auto rel = [&](float s) { return lap.wrap(s - P.start); };
    float grid = 0;
    for (size_t k = 0; k < course.post_x.size(); k++) grid += lap.arc_of(course.post_x[k], course.post_z[k]);
    P.grid = course.post_x.empty() ? P.start : grid / (float)course.post_x.size();

    // Per offset: two laps from the start gate.
    std::vector<std::vector<float>> speeds;
    for (float o : offsets) {
        std::vector<step> steps2 = make_steps(lap, P.start, 2 * m, [o](float) { return o; });
        std::vector<float> v = lap_speeds(steps2, m, course, skill);
        mend_jumps(lap, steps2, v, m);
        P.laps.push_back(ride_steps(std::move(steps2), twice(v)));
        speeds.push_back(v);
    }

    // From each grid place: a standing start at the post's own pace, keeping
    // its place across the course while the start is wide and moving into one
    // of the three lines as it narrows, ridden to the first counted gate. A
    // wide start's posts go to the lines by thirds across the gate, a narrow
    // one's to the nearest line.
    const float gate1 = gate_arc(P.first[0]);
    const float narrow = course.half_width ? course.half_width(gate1) : 0;
    const size_t posts = course.post_x.size();
    std::vector<size_t> target(posts, 0), rank(posts, 0), of_target(3, 0);
    for (size_t g = 0; g < posts; g++) {
        const float s0 = lap.arc_of(course.post_x[g], course.post_z[g]);
        const float a0 = lap.across(s0, course.post_x[g], course.post_z[g]);
        const float wide = course.half_width ? course.half_width(s0) : 0;
        if (wide - narrow > 1) {
            const float u = a0 / std::max(wide - offsets[2], 1.0f);
            target[g] = u < -1.0f / 3 ? 0 : u > 1.0f / 3 ? 2 : 1;
        } else {
            for (size_t o = 1; o < 3; o++)
                if (std::fabs(offsets[o] - a0) < std::fabs(offsets[target[g]] - a0)) target[g] = o;
        }
        rank[g] = of_target[target[g]]++;
    }
    for (size_t g = 0; g < posts; g++) {
        const float px = course.post_x[g], pz = course.post_z[g];
        const float s0 = lap.arc_of(px, pz);
        const float a0 = lap.across(s0, px, pz);
        const float wide = course.half_width ? course.half_width(s0) : 0;
        const bool funnel = wide - narrow > 1;
        const size_t to_line = target[g];
        const float to_gate = lap.wrap(rel(gate1) - rel(s0));
        const int n = (int)(to_gate / (lap.length / (float)m));
        if (n < 4) {
            P.starts.push_back({});
            continue;
        }
        std::vector<step> steps = make_steps(lap, s0, n, [&](float s) {
            float keep = 1 - smoothstep(lap.wrap(s - s0) / start_blend);
            if (funnel) keep = std::clamp((course.half_width(s) - narrow) / (wide - narrow), 0.0f, 1.0f);
            return offsets[to_line] + (a0 - offsets[to_line]) * keep;
        });
        steps[0].x = px;
        steps[0].z = pz;
        std::vector<float> v((size_t)n + 1);
        const std::vector<float>& lapv = speeds[to_line];
        const float pace = start_pace(rank[g], of_target[to_line]);
        // Back to the lap line's own speed over the last 150 ft before the gate.
        const float rejoin = (float)n * lap.length / (float)m - start_blend;
        double run = 0;
        for (int j = 0; j <= n; j++) {
            const int i = (int)std::lround(lap.wrap(steps[(size_t)j].s - P.start) / (lap.length / (float)m)) % m;
            const float share = pace + (1 - pace) * smoothstep(((float)run - rejoin) / start_blend);
            v[(size_t)j] = std::min(lapv[(size_t)i] * share, (float)std::sqrt(2 * accel * run + 1));
            run += steps[(size_t)j].d;
        }
        P.starts.push_back(ride_steps(std::move(steps), v));
        P.starts.back().lap_line = to_line;
    }
    return true;
}

// The lines file of a plan: its rides cut at the counted gates.
std::string plan_file(const lap_line& lap, const line_maker_course& course, const plan& P)
{
    const int s1 = (int)P.first.size(), sn = (int)P.normal.size();
    auto gate_arc = [&](int g) { return lap.arc_of(course.gate_x[(size_t)g], course.gate_z[(size_t)g]); };
    auto rel = [&](float s) { return lap.wrap(s - P.start); };

    std::vector<std::vector<line>> sections((size_t)(s1 + sn));
    auto span = [&](int k, float* from, float* to) {
        if (k == 0) {
            *from = rel(P.grid);
            *to = rel(gate_arc(P.first[0]));
        } else if (k < s1) {
            *from = rel(gate_arc(P.first[(size_t)k - 1]));
            *to = rel(gate_arc(P.first[(size_t)k]));
        } else {
            const int i = k - s1;
            *from = i == 0 ? 0 : rel(gate_arc(P.normal[(size_t)i - 1]));
            *to = i == sn - 1 ? lap.length : rel(gate_arc(P.normal[(size_t)i]));
        }
        if (*to <= *from) *to += lap.length;
    };
    for (int k = 0; k < s1 + sn; k++) {
        float from, to;
        span(k, &from, &to);
        for (size_t o = 0; o < 3; o++) sections[(size_t)k].push_back({cut(P.laps[o].points, P.start, from, to), 0});
    }
    auto next_of = [&](int k) { return k + 1 < s1 + sn ? k + 1 : s1; };
    for (int k = 0; k < s1 + sn; k++)
        for (size_t o = 0; o < 3; o++)
            sections[(size_t)k][o].next_count = (int)sections[(size_t)next_of(k)][o].points.size();
    for (const ridden& r : P.starts) {
        line l{r.points, (int)sections[1 % (s1 + sn)][r.lap_line].points.size()};
        if (l.points.size() >= 3) sections[0].push_back(l);
    }
    return file_text(sections);
}

// The flights of a plan's rides, with the jumps they ride over unflown.
std::vector<line_maker_flight> plan_flights(const lap_line& lap, const plan& P)
{
    std::vector<line_maker_flight> out;
    auto list = [&](const ridden& r, int line, int end) {
        if (r.steps.size() < 2) return;
        const std::vector<jump_ride> jumps = judge_jumps(lap, r.steps, r.flights, 0, end);
        for (const flight& f : r.flights) {
            if (f.take_off >= end) break;
            const jump_ride* j = jump_taken_off(jumps, f.take_off);
            out.push_back({line, j ? j->jump : -1, lap.wrap(r.steps[(size_t)f.take_off].s),
                           lap.wrap(r.steps[(size_t)f.landing].s), slope_after(r.steps, f.landing),
                           j ? j->good : f.good});
        }
        for (const jump_ride& j : jumps)
            if (j.take_off < 0) out.push_back({line, j.jump, -1, -1, 0, false});
    };
    // The lap lines' second lap is ridden only to carry the first's flights
    // across the lap's end: one lap of each is listed.
    for (size_t o = 0; o < P.laps.size(); o++) list(P.laps[o], (int)o, lap.steps);
    for (size_t g = 0; g < P.starts.size(); g++) list(P.starts[g], 3 + (int)g, (int)P.starts[g].steps.size() - 1);
    return out;
}

}  // namespace

line_maker_lines line_maker_make(const line_maker_course& course, const line_maker_skill& skill)
{
    const lap_line lap(course);
    plan P;
    if (!make_plan(lap, course, skill, &P)) return {"ct03 0\n", {}};
    return {plan_file(lap, course, P), plan_flights(lap, P)};
}

std::string line_maker_file(const line_maker_course& course, const line_maker_skill& skill)
{
    return line_maker_make(course, skill).file;
}
