// A rider's progress through the timing gates, once per tick after its physics
// step: the gate log that race order, laps, results and penalties read, a
// human's ridden path recorded and learned as racing lines, a robot's runs
// booked into the statistics of the lines it followed, and the finish.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "game/race.h"
#include "game/settings.h"
#include "platform/log.h"
#include "resources/util.h"
#include "robots/autopilot.h"
#include "robots/lines.h"
#include "robots/robot.h"
#include "sim/gate_log.h"
#include "sim/rider.h"
#include "sim/body.h"
#include "sim/collide.h"
#include "sim/state.h"
#include "sim/world.h"
#include "terrain/terrain.h"
#include "track/gates.h"

namespace {

// Ticks between two recorded points of a human's path (0.25 s).
constexpr int record_interval = 32;
// A robot farther than this from its path at a counted gate has lost it (ft).
constexpr double on_path_distance = 4.0;
// Faster than 16/15 of both path points at a counted gate is off the line.
constexpr double on_path_speed_share = 0.9375;

bool debug_on() { return runtime_settings.debug_level >= 1; }

bool gate_missing(const rider* r, int g) { return rider_get_gate_tick(r, g) == -1; }

// Whether gate position g is a counted gate (ends a section).
bool gate_counted(int g)
{
    const int entry = track_gate_entry(g);
    return entry >= 0 && *grow_array_at<int>(&track_lap_sequence, entry) < track_uncounted_gate;
}

// Whether gate position g is the last gate of a lap.
bool gate_ends_lap(int g)
{
    const int64_t from_lap = (int64_t)g + 1 - track_first_lap_length;
    if (from_lap < 0) return false;
    if (track_lap_length <= 0) return from_lap == 0;
    return from_lap % track_lap_length == 0;
}

// The slot of the section of counted index c holding line id, or null.
line_slot* slot_with_id(int c, int id)
{
    if (!line_library || id == 0 || c < 0) return nullptr;
    line_slot* slots = line_library[lines_section(c)].slots;
    for (int i = 0; i < line_slots_per_section; i++)
        if (slots[i].id == id) return &slots[i];
    return nullptr;
}

// A failure for the line a robot chose for counted index c; its choice is
// cleared.
void mark_failure(rider* r, int c)
{
    int32_t& chosen = robot_of(r)->line_ids[c & 3];
    if (line_slot* s = slot_with_id(c, chosen)) s->failures++;
    chosen = 0;
}

void clear_choices(rider* r)
{
    robot_state* robot = robot_of(r);
    memset(robot->line_ids, 0, sizeof robot->line_ids);
}

int32_t add_saturating(int32_t a, int32_t b)
{
    const int64_t s = (int64_t)a + b;
    return (int32_t)(s > INT32_MAX ? INT32_MAX : (s < INT32_MIN ? INT32_MIN : s));
}

// The counted gates at and before counted gate g: idx[2] = g, idx[1] the last
// counted gate before it and idx[0] the one before that (-1 for none).
void counted_before(int g, int idx[3])
{
    idx[2] = g;
    idx[1] = idx[0] = -1;
    int found = 0;
    for (int k = g - 1; k >= 0 && found < 2; k--)
        if (gate_counted(k)) idx[1 - found++] = k;
}

// The first gate from `from` to `to` missing from the log, or -1.
int first_missing(const rider* r, int from, int to)
{
    for (int k = from < 0 ? 0 : from; k <= to; k++)
        if (gate_missing(r, k)) return k;
    return -1;
}

// Log tick of a counted gate found by counted_before (0 for none).
int tick_of(const rider* r, int idx) { return idx < 0 ? 0 : rider_get_gate_tick(r, idx); }

double distance(const double a[3], const line_point& p)
{
    const double dx = p.x - a[0], dy = p.y - a[1], dz = p.z - a[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Distance of point a from the straight line through p and q; from p itself
// when the two coincide (a path's first point comes in five copies).
double distance_from_line(const double a[3], const line_point& p, const line_point& q)
{
    const double d[3] = {(double)q.x - p.x, (double)q.y - p.y, (double)q.z - p.z};
    const double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (!(len2 > 0)) return distance(a, p);
    const double w[3] = {a[0] - p.x, a[1] - p.y, a[2] - p.z};
    const double c[3] = {w[1] * d[2] - w[2] * d[1], w[2] * d[0] - w[0] * d[2], w[0] * d[1] - w[1] * d[0]};
    return std::sqrt((c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / len2);
}

// Whether the robot is on its path at a counted gate: near the stretch
// between the points around its progress and not much faster than they were
// recorded.
bool on_path(const rider* r)
{
    const grow_array* path = &robot_of(r)->path;
    const int m = path->count;
    if (m <= 0) return false;
    const int k = (int)std::trunc(autopilot_path_progress(r));
    auto clamped = [m](int i) { return i < 0 ? 0 : (i >= m ? m - 1 : i); };
    const line_point* points = static_cast<const line_point*>(path->items);
    const line_point& p = points[clamped(k - 1)];
    const line_point& q = points[clamped(k)];
    const dReal* f = dBodyGetPosition(r->frame_body);
    const double at[3] = {f[0], f[1], f[2]};
    if (distance_from_line(at, p, q) > on_path_distance) return false;
    const dReal* v = dBodyGetLinearVel(r->frame_body);
    const double speed = on_path_speed_share * std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return !(speed > std::fabs(p.speed) && speed > std::fabs(q.speed));
}

// A robot's run that ends at counted gate g: the run of section c - 1, timed
// over that section and the next, goes into the statistics of its line.
void book_line(rider* r, int g)
{
    const int c = counted_gates(g);
    if (c <= 0 || !line_library) return;
    if (!on_path(r)) {
        mark_failure(r, c);
        clear_choices(r);
        return;
    }
    int idx[3];
    counted_before(g, idx);
    const int lost = first_missing(r, idx[0] + 1, idx[1]);
    if (lost >= 0) {
        mark_failure(r, counted_gates(lost));
        clear_choices(r);
        return;
    }
    if (first_missing(r, idx[0], idx[2]) >= 0) return;
    const int t0 = tick_of(r, idx[0]), t1 = tick_of(r, idx[1]), t2 = tick_of(r, idx[2]);
    const int32_t time = t1 - t0, time2 = t2 - t0;
    line_slot* s = slot_with_id(c - 1, robot_of(r)->line_ids[(c - 1) & 3]);
    if (!s) return;
    s->runs = add_saturating(s->runs, 1);
    if (time < s->best_time) s->best_time = time;
    if (time2 < s->best_time2) s->best_time2 = time2;
    s->time_sum = add_saturating(s->time_sum, time);
    s->time2_sum = add_saturating(s->time2_sum, time2);
}

// Whether a recorded run repeats a stored line point for point.
bool same_line(const line_slot& s, const grow_array* run)
{
    if (s.count != run->count || s.count <= 0) return false;
    const line_point* b = static_cast<const line_point*>(run->items);
    for (int k = 0; k < s.count; k++) {
        const line_point &p = s.points[k], &q = b[k];
        const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
        if (!(dx * dx + dy * dy + dz * dz <= 1.0f / 256) || !(std::fabs(p.speed - q.speed) <= 1.0f / 16)) return false;
    }
    return true;
}

// Learns a human's run of section c - 1 (c = counted gates before counted
// gate g) as a new line, now that the section after it is done as well.
void learn_run(rider* r, int g, int c)
{
    robot_state* robot = robot_of(r);
    int idx[3];
    counted_before(g, idx);
    if (first_missing(r, idx[0], idx[2]) >= 0) return;
    const int t0 = tick_of(r, idx[0]), t1 = tick_of(r, idx[1]), t2 = tick_of(r, idx[2]);
    const int32_t time = t1 - t0, time2 = t2 - t0;
    const int section = lines_section(c - 1);
    const grow_array* run = robot_line_buffer(robot, (c - 1) & 1);
    if (run->count <= 0 || (robot->line_flags & (1 << ((c - 1) & 1)))) {
        if (debug_on()) vorl_log("auto pilot: %d canceled\n", section);
        return;
    }
    line_slot* slots = line_library[section].slots;
    for (int i = 0; i < line_slots_per_section; i++)
        if (same_line(slots[i], run)) {
            if (debug_on()) vorl_log("auto pilot: %d rejected (duplicate)\n", section);
            return;
        }
    int target = -1;
    for (int i = 0; i < line_slots_per_section && target < 0; i++)
        if (slots[i].count <= 0) target = i;
    if (target < 0) target = lines_pick_eviction(section);
    if (target < 0) return;  // every line is kept (not reached with a full section)
    line_slot* s = &slots[target];
    if ((int64_t)time2 * 5 / 4 > lines_expected_time(s)) {
        if (debug_on()) vorl_log("auto pilot: %d rejected (too slow)\n", section);
        return;
    }
    if (debug_on()) {
        const double avg = s->runs > 0 ? (s->time_sum / s->runs) * sim_dt : 0;
        const double avg2 = s->runs > 0 ? (s->time2_sum / s->runs) * sim_dt : 0;
        vorl_log("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", section,
                 s->time * sim_dt, s->time2 * sim_dt, s->runs, s->failures, avg, avg2, time * sim_dt,
                 time2 * sim_dt);
    }
    line_point* points = static_cast<line_point*>(xmalloc(sizeof(line_point) * (size_t)run->count));
    memcpy(points, run->items, sizeof(line_point) * (size_t)run->count);
    free(s->points);
    const int32_t last_pick = s->last_pick;
    line_slot_empty(s);
    s->points = points;
    s->count = run->count;
    s->time = time;
    s->time2 = time2;
    s->last_pick = last_pick;
    s->id = ++line_id_counter;
}

// A human's run at counted gate g taken at offset 0: the section before is
// learned, and the buffer that held it starts on the section after next.
void learn_at_gate(rider* r, int g)
{
    robot_state* robot = robot_of(r);
    const int c = counted_gates(g);
    if (c > 0 && line_library) learn_run(r, g, c);
    robot_line_buffer(robot, (c + 1) & 1)->count = 0;
    robot->line_flags &= ~(1 << ((c + 1) & 1));
}

// A finished robot's ride off the racing line: the lengths (path points past
// the finish, a quarter second apart) over which it may move across and slow,
// the offsets aside of its line it may stop at (ft: past the lines the others
// race on, a few feet apart, and the course's edge), the room its stop keeps
// from where another finished robot stops and the room its way there keeps
// from them; how near a robot still racing must be to ride beside it and how
// many of its path points ahead count, and the seconds apart two robots may
// pass the place where their ways cross.
constexpr int run_off_lengths[] = {28, 26, 24, 22, 20, 18, 16, 14, 12};
constexpr float run_off_offsets[] = {30, 24, 18};
constexpr float run_off_room = 5.5f;
constexpr float run_off_pass_room = 5;
constexpr float run_off_beside = 16;
constexpr int run_off_beside_points = 8;
constexpr float run_off_crossing_time = 1.5f;

// The unit vector across the path at point j (x, z), to the right of its travel.
void path_across(const line_point* p, int m, int j, float* ax, float* az)
{
    const int a = j + 1 < m ? j : j - 1, b = a + 1;
    const float dx = p[b].x - p[a].x, dz = p[b].z - p[a].z;
    const float d = std::sqrt(dx * dx + dz * dz);
    *ax = d > 0 ? -dz / d : 0;
    *az = d > 0 ? dx / d : 0;
}

// The least horizontal distance from (x, z) to a point of a line of the
// section of counted index c or the next.
float clearance_from_lines(int c, float x, float z)
{
    float best = HUGE_VALF;
    if (!line_library || c < 0) return best;
    for (int s = c; s <= c + 1; s++)
        for (const line_slot& slot : line_library[lines_section(s)].slots)
            for (int i = 0; i < slot.count; i++)
                best = std::fmin(best, std::hypot(slot.points[i].x - x, slot.points[i].z - z));
    return best;
}

// The index of the point of a finished robot's path of m points where it
// comes to rest: its target point runs off the end of the path some points
// ahead of the bike, which brakes to a stop from there. The path runs on
// straight past it, the move aside done.
constexpr int run_off_rest_points = 5;
int stop_index(int m) { return std::max(0, m - 1 - run_off_rest_points); }
// That of a ride off from point k cut to m points: the point after k at least.
int stop_index(int m, int k) { return std::max(std::min(k + 1, m - 1), stop_index(m)); }

// The stops of the other finished robots: the point of its path where one
// still riding will stop, or where one stands once it has given its path up.
std::vector<line_point> stops_of_others(const rider* r)
{
    std::vector<line_point> stops;
    for (const rider* o : race_session.rider_slots) {
        if (!o || o == r || !o->finished) continue;
        const robot_state* s = robot_of(o);
        if (s->personality == 0) continue;
        if (s->path.count > 0) {
            const int i = std::max(stop_index(s->path.count), std::min(s->path_index, s->path.count - 1));
            stops.push_back(static_cast<const line_point*>(s->path.items)[i]);
        } else {
            const dReal* p = dBodyGetPosition(o->frame_body);
            stops.push_back(line_point{(float)p[0], (float)p[1], (float)p[2], 0, 0});
        }
    }
    return stops;
}

float distance(const line_point& a, const line_point& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// A way a robot rides: its points, and the seconds from now it passes each,
// at the speeds of the points (5 ft/s at least).
struct timed_way {
    std::vector<line_point> points;
    std::vector<float> times;
    bool beside = false;  // the rider is within run_off_beside of the finisher
};

void time_way(timed_way* w)
{
    w->times.assign(1, 0.0f);
    for (size_t i = 1; i < w->points.size(); i++) {
        const float v = std::fmax(0.5f * (std::fabs(w->points[i - 1].speed) + std::fabs(w->points[i].speed)), 5.0f);
        w->times.push_back(w->times.back() + distance(w->points[i - 1], w->points[i]) / v);
    }
}

// The ways of the other robots a finished robot's ride off keeps clear of:
// from where the bike is on along its path, up to its stop for every other
// finished robot still riding to it, and over the next run_off_beside_points
// for a robot still racing beside it at (x, z).
std::vector<timed_way> ways_of_others(const rider* r, float x, float z)
{
    std::vector<timed_way> ways;
    for (const rider* o : race_session.rider_slots) {
        if (!o || o == r) continue;
        const robot_state* s = robot_of(o);
        if (s->personality == 0 || s->path.count < 1) continue;
        const dReal* at = dBodyGetPosition(o->frame_body);
        if (!o->finished && std::hypot((float)at[0] - x, (float)at[2] - z) > run_off_beside) continue;
        const line_point* p = static_cast<const line_point*>(s->path.items);
        const int from = std::min((int)std::trunc(autopilot_path_progress(o)), s->path.count - 1);
        const int to = o->finished ? stop_index(s->path.count) + 1 : from + run_off_beside_points;
        timed_way w;
        w.beside = std::hypot((float)at[0] - x, (float)at[2] - z) <= run_off_beside;
        w.points.push_back(line_point{(float)at[0], (float)at[1], (float)at[2], collide_rider_speed(o), 0});
        w.points.insert(w.points.end(), p + from, p + std::max(from, std::min(s->path.count, to)));
        time_way(&w);
        ways.push_back(std::move(w));
    }
    return ways;
}

// One way to stop: the path's count once cut, and the offset to the right.
struct run_off {
    int m;
    float offset;
};

// The point j of path p (from point k on, across its directions `across`)
// moved aside on the ride off `o`: from nothing at k, easing in and out, to
// the offset at its stop and on to the end; its speed falls evenly from the
// finish to a quarter at the end (slowed late and sharply, the robot braked
// hard in the bends of the move aside and washed the front out).
line_point run_off_point(const line_point* p, int k, const float* across, const run_off& o, int j)
{
    const float t = std::fmin(1.0f, (float)(j - k) / (float)(stop_index(o.m, k) - k));
    const float d = o.offset * t * t * (3 - 2 * t);
    line_point q = p[j];
    q.x += d * across[2 * (j - k)];
    q.z += d * across[2 * (j - k) + 1];
    q.speed *= 1 - 0.75f * (float)(j - k) / (float)(o.m - 1 - k);
    return q;
}

// How a ride off (its way, ridden up to its stop) fits among the others: the
// room its stop keeps from the other finished robots' stops, the room the way
// keeps from them and its stop from the others' ways, and whether it crosses
// one of those ways about when that robot passes there, and one of a rider
// beside it.
struct run_off_fit {
    float room, pass;
    bool crosses, crosses_beside;
};

run_off_fit fit_of(const timed_way& way, const std::vector<line_point>& stops, const std::vector<timed_way>& ways)
{
    run_off_fit f{HUGE_VALF, HUGE_VALF, false, false};
    const std::vector<line_point>& p = way.points;
    const line_point& stop = p.back();
    for (const line_point& s : stops) {
        f.room = std::fmin(f.room, distance(stop, s));
        for (const line_point& q : p) f.pass = std::fmin(f.pass, distance(q, s));
    }
    for (const timed_way& w : ways) {
        for (const line_point& q : w.points) f.pass = std::fmin(f.pass, distance(stop, q));
        bool crosses = false;
        for (size_t a = 0; a + 1 < p.size() && !crosses; a++)
            for (size_t b = 0; b + 1 < w.points.size() && !crosses; b++)
                crosses = std::fabs(way.times[a] - w.times[b]) < run_off_crossing_time &&
                          lines_segments_intersect(p[a], p[a + 1], w.points[b], w.points[b + 1]);
        f.crosses = f.crosses || crosses;
        f.crosses_beside = f.crosses_beside || (crosses && w.beside);
    }
    return f;
}

// A finished robot's ride off its line, of those its path (points k to count)
// leaves room for: on the side farther from the racing lines of section c,
// then on the other, from the longest to the shortest, from the farthest
// offset to the nearest, the first whose stop keeps run_off_room from the
// other finished robots' stops, and whose way keeps run_off_pass_room from
// them (its stop from their ways as well) and crosses none of the ways of the
// others about when they pass there. Those that finish later thus stop short
// of and inside the ones before them, and none cuts across another. When none
// fits, the one crossing no way, else one crossing no way of a rider beside
// it (two finishing side by side and turning across each other at speed lay
// the one behind down), else any, that keeps the most room.
run_off choose_run_off(const rider* r, int c, const line_point* p, int k, int count, const float* across)
{
    std::vector<int> ms;
    for (int n : run_off_lengths)
        if (k + n + 1 <= count) ms.push_back(k + n + 1);
    if (ms.empty()) ms.push_back(count);
    const int e = ms.back() - 1;
    const float ax = across[2 * (e - k)], az = across[2 * (e - k) + 1];
    const float d0 = run_off_offsets[std::size(run_off_offsets) - 1];
    const float right = clearance_from_lines(c, p[e].x + d0 * ax, p[e].z + d0 * az);
    const float left = clearance_from_lines(c, p[e].x - d0 * ax, p[e].z - d0 * az);
    const float first = right >= left ? 1.0f : -1.0f;
    const std::vector<line_point> stops = stops_of_others(r);
    const std::vector<timed_way> ways = ways_of_others(r, p[k].x, p[k].z);
    run_off best{ms.back(), first * run_off_offsets[0]};
    float best_room = -1;
    int best_rank = 3;
    timed_way way;
    for (float side : {first, -first})
        for (int m : ms)
            for (float d : run_off_offsets) {
                const run_off o{m, side * d};
                way.points.clear();
                for (int j = k; j <= stop_index(m, k); j++) way.points.push_back(run_off_point(p, k, across, o, j));
                time_way(&way);
                const run_off_fit f = fit_of(way, stops, ways);
                if (!f.crosses && f.room >= run_off_room && f.pass >= run_off_pass_room) return o;
                const float room = std::fmin(f.room, f.pass);
                const int rank = f.crosses_beside ? 2 : (f.crosses ? 1 : 0);
                if (rank < best_rank || (rank == best_rank && room > best_room)) {
                    best = o;
                    best_room = room;
                    best_rank = rank;
                }
            }
    return best;
}

// A finished robot rides off its line: the rest of its path, cut to the end
// of its ride off (choose_run_off), turns gently aside and slows evenly toward
// a quarter of the recorded speeds at its end, where the robot stops, clear of
// the riders still racing and of those stopped before it.
void ride_off_after_finish(rider* r)
{
    robot_state* robot = robot_of(r);
    const int k = std::max(0, (int)std::trunc(autopilot_path_progress(r)));
    const int count = robot->path.count;
    if (count - k < 2) return;
    line_point* points = static_cast<line_point*>(robot->path.items);
    // The directions across first, from the path as it was.
    const int reach = std::min(count, k + run_off_lengths[0] + 1);
    std::vector<float> across(2 * (size_t)(reach - k));
    for (int j = k; j < reach; j++) path_across(points, reach, j, &across[2 * (j - k)], &across[2 * (j - k) + 1]);
    const run_off o = choose_run_off(r, counted_gates(r->gates_passed), points, k, reach, across.data());
    robot->path.count = o.m;
    for (int j = o.m - 1; j > k; j--) points[j] = run_off_point(points, k, across.data(), o, j);
}

// Whether a rider that has just ended a lap with gate g has finished: the
// leader is past the gate that ends the final lap, or the rider's own laps
// reach it.
bool finished_at(int g)
{
    const int64_t final_lap = race_session.final_lap;
    const int64_t final_gate = final_lap != 0 ? track_lap_end_entry(final_lap) : 0;
    if (race_session.order_count > 0 && race_session.order[0].gates_passed > final_gate) return true;
    // Without a later lap, the first lap's end is the one lap there is.
    int64_t laps = track_laps_of_gates(g + 1);
    if (track_lap_length <= 0 && (int64_t)g + 1 >= track_first_lap_length) laps = 1;
    return laps >= final_lap;
}

// The rider has passed gate g, at offset i from the gate it was to pass next;
// c is its counted index before. A state read back rather than ridden
// (`ridden` false) books and learns nothing: its path was not recorded.
void accept_gate(rider* r, int g, int i, int c, bool ridden)
{
    robot_state* robot = robot_of(r);
    if (r->spoiled != 0) robot->line_flags |= 1 << (c & 1);
    r->gates_passed = g;
    rider_set_gate_tick(r, g, sim_tick);
    if (gate_counted(g)) {
        if (!ridden) {
            robot->line_points.count = 0;
            robot->line_points_previous.count = 0;
        } else if (robot->personality != 0) {
            book_line(r, g);
        } else if (i == 0) {
            learn_at_gate(r, g);
        } else {
            robot->line_points.count = 0;
            robot->line_points_previous.count = 0;
        }
    }
    r->gates_passed = g + 1;
    if (gate_ends_lap(g) && !r->finished && finished_at(g)) {
        r->finished = 1;
        if (robot->personality != 0) ride_off_after_finish(r);
    }
    if (lines_hooks.update_race_results) lines_hooks.update_race_results();
    r->spoiled = 0;
}

// A human's path point of this tick: the frame body's position, its speed
// (negative with both wheels in the air) and its lean.
void record_point(rider* r, int c)
{
    const dReal* p = dBodyGetPosition(r->frame_body);
    const dReal* v = dBodyGetLinearVel(r->frame_body);
    line_point pt;
    pt.x = (float)p[0];
    pt.y = (float)p[1];
    pt.z = (float)p[2];
    pt.speed = (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(r->wheel_contacts[0].contact.depth > 0) && !(r->wheel_contacts[1].contact.depth > 0)) pt.speed = -pt.speed;
    pt.roll_angle = body_pitch_angle(r->frame_body);
    grow_array_append(robot_line_buffer(robot_of(r), c & 1), &pt);  // a point that does not fit is dropped
}

// The gates a rider at n gates passed is tested against, by their offset
// from n.
constexpr int tested_gates[] = {-3, -2, 0, 1, 2};

// Where the rider meets the gates: the front wheel as the rider's record
// places it, so that the race and its demo log a gate at the same tick. A
// rider shown from a record (`placed`) already has its wheel there; with no
// track box a record holds no position, and the wheel itself counts.
void gate_wheel(const rider* r, bool placed, double out[3])
{
    const dReal* w = dBodyGetPosition(r->front_wheel_body);
    for (int i = 0; i < 3; i++) out[i] = w[i];
    if (placed || !terrain_current || !(terrain_current->extent > 0)) return;
    uint8_t record[state_record_bytes];
    state_record_encode(r, record);
    float at[3];
    state_record_front_wheel(r, record, at);
    for (int i = 0; i < 3; i++) out[i] = at[i];
}

// One tick of the progress; a state read back (not `ridden`) only passes
// gates; `placed`: the rider shows a record rather than its own physics.
void progress_tick(rider* r, bool ridden, bool placed)
{
    robot_state* robot = robot_of(r);
    if (track_checkpoint_list.count == 0 || r->finished) return;
    const int n = r->gates_passed;
    const int c = counted_gates(n);

    if (ridden && sim_tick % record_interval == 0 && robot->personality == 0) record_point(r, c);

    if (r->spoiled == 1) {
        r->spoiled = 2;
        if (ridden && robot->personality != 0) {
            mark_failure(r, c);
            // A crash within a second of the last gate spoils the line before too.
            const double since_gate = ((double)sim_tick - rider_get_gate_tick(r, n - 1)) * sim_dt;
            if (since_gate < 1.0) mark_failure(r, counted_gates(n - 1));
            clear_choices(r);
        }
    }

    // The gate just passed (offset -1) is never tested again; gates behind it
    // count only once a gate scanned before is missing from the log.
    double w[3];
    gate_wheel(r, placed, w);
    bool missing = false;
    for (const int i : tested_gates) {
        const int g = n + i;
        if (g < 0) continue;
        const bool g_missing = gate_missing(r, g);
        if (g_missing) missing = true;
        const track_checkpoint* gate = lines_gate_checkpoint(g);
        bool crossed = false;
        if (gate) {
            const double dx = w[0] - gate->centre[0], dz = w[2] - gate->centre[2];
            crossed = dx * dx + dz * dz <= (double)gate->radius * gate->radius &&
                      dx * gate->direction[0] + dz * gate->direction[2] >= 0;
        }
        if (!crossed) {
            // Nothing beyond a lap-end gate not yet passed can be taken.
            if (gate_ends_lap(g) && g_missing) return;
            continue;
        }
        if (i < 0 && !missing) continue;
        accept_gate(r, g, i, c, ridden);
        return;
    }
}

}  // namespace

void lines_progress_tick(rider* r) { progress_tick(r, true, false); }

void lines_played_progress_tick(rider* r) { progress_tick(r, true, true); }

void lines_gate_tick(rider* r) { progress_tick(r, false, true); }

int lines_gate_within(const rider* r, float x, float z, float reach)
{
    if (track_checkpoint_list.count == 0 || r->finished) return 0;
    for (const int i : tested_gates) {
        const int g = r->gates_passed + i;
        if (g < 0) continue;
        const track_checkpoint* gate = lines_gate_checkpoint(g);
        if (!gate) continue;
        const double dx = x - gate->centre[0], dz = z - gate->centre[2], within = (double)gate->radius + reach;
        if (dx * dx + dz * dz <= within * within) return 1;
    }
    return 0;
}
