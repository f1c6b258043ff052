// The robot riders' auto pilot: the personality table, the followed path
// (advanced as the bike comes near its target point, grown a whole line at a
// time and blended into each new line), the choice of each section's line,
// the start-gate routine, a robot's progress along its path and the target
// point of the fall assist.
#include "robots/autopilot.h"

#include <ode/ode.h>

#include <cmath>
#include <cstring>

#include "game/race.h"
#include "game/settings.h"
#include "platform/log.h"
#include "resources/mt.h"
#include "resources/util.h"
#include "robots/lines.h"
#include "robots/robot.h"
#include "sim/body.h"
#include "sim/collide.h"
#include "sim/gate_log.h"
#include "sim/physics.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/gates.h"

const autopilot_personality autopilot_personalities[autopilot_personality_count] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},
    {"vosk", 0, 0, 1.0f, 0.2f, 0.4f},
    {"quenol", 2, 1, 10.0f, 0.2f, 0.4f},
    {"pell", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

void rider_set_autopilot_personality(rider* r, const char* name)
{
    robot_state* robot = robot_of(r);
    if (name) {
        for (int i = 1; i < autopilot_personality_count; i++) {
            if (strcmp(autopilot_personalities[i].name, name) == 0) {
                robot->personality = i;
                return;
            }
        }
    }
    vorl_log("auto pilot personality '%s' not found\n", name ? name : "");
    robot->personality = 1;
}

namespace {

constexpr int slots_n = line_slots_per_section;
// Sections ahead over which a line's chains are weighed.
constexpr int choice_sections = 8;
// Path points kept behind the target point when a line is joined on.
constexpr int kept_behind = 30;
// Copies of a line's first point that start an empty path, and the points of
// the path that bend into a line joined on; wide_lead_in of them for a line
// that starts more than a lane (wide_join, ft) across from where the path
// ends: in a pack, a robot changing lanes at the join moves across over a
// longer way, not into the riders beside it.
constexpr int path_lead_in = 5, wide_lead_in = 8;
constexpr double wide_join = 8;
// A line that starts farther across than another by this much (ft) lies
// beyond it.
constexpr double lane_margin = 2;
// The start-gate routine runs until this long after the drop (s).
constexpr double start_routine_time = 5.0;
// Setup flag bits a robot rides with: stop wheelies, both antilocks,
// automatic shifting.
constexpr uint8_t robot_setup_flags =
    setup_flag_stop_wheelies_mask | setup_flag_front_antilock | setup_flag_rear_antilock | setup_flag_auto_shift;

double clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A uniform random number in [0, 1) from the low 31 bits of the generator.
double uniform() { return (double)(mt_next() & 0x7fffffffu) * (1.0 / 2147483648.0); }

line_point* path_points(rider* r) { return static_cast<line_point*>(robot_of(r)->path.items); }

// A bike lying over (past autopilot_down_roll) at the fall assist's pace:
// the rider puts a foot down, shuts the throttle and turns the bars toward
// upright, as a player does, so that the assist stands the bike up. Riding
// on, or with the throttle open, it would drag along on its side.
void get_up(rider* r)
{
    if (r->crash_timer > 0) return;
    const double roll = body_roll_angle(r->frame_body);
    if (std::fabs(roll) <= autopilot_down_roll || collide_rider_speed(r) >= dab_speed) return;
    r->dab = 1;
    r->steer = roll >= 0 ? 1 : -1;
    r->throttle = 0;
}

// The bike's forward direction: the frame's -z axis.
void forward_of(const rider* r, double f[3])
{
    const dReal* m = dBodyGetRotation(r->frame_body);
    f[0] = -m[2];
    f[1] = -m[6];
    f[2] = -m[10];
}

double horizontal_distance(const line_point& a, const line_point& b)
{
    const double dx = (double)a.x - b.x, dz = (double)a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}
double horizontal_distance(const float k[3], const line_point& p)
{
    const double dx = (double)p.x - k[0], dz = (double)p.z - k[2];
    return std::sqrt(dx * dx + dz * dz);
}
double distance_squared(const line_point& a, const line_point& b)
{
    const double dx = (double)a.x - b.x, dy = (double)a.y - b.y, dz = (double)a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

line_point frame_point(const rider* r)
{
    const dReal* p = dBodyGetPosition(r->frame_body);
    return line_point{(float)p[0], (float)p[1], (float)p[2], 0, 0};
}

// The slot of a rider, or -1.
int slot_of(const rider* r)
{
    for (int s = 0; s < rider_slot_count; s++)
        if (race_session.rider_slots[s] == r) return s;
    return -1;
}

// The plan mode of a line choice: the leading mode while the robot leads the
// second rider by more than its margin.
int choice_mode(const rider* r, const autopilot_personality& who)
{
    int lead = 0;
    if (race_session.order_count > 1 && race_session.order[0].slot == slot_of(r)) {
        const int second = race_session.order[1].slot;
        const rider* other = second >= 0 && second < rider_slot_count ? race_session.rider_slots[second] : nullptr;
        const int g = race_session.order[1].gates_passed - 1;
        const int own = rider_get_gate_tick(r, g), theirs = other ? rider_get_gate_tick(other, g) : -1;
        if (own >= 1 && theirs >= 1 && theirs > own) lead = theirs - own;
    }
    return lead * sim_dt <= who.lead_margin ? who.normal_mode : who.leading_mode;
}

// How well a line continues the present path: from the bike when the path is
// shorter than three points, else along the circle its last three points
// turn on, at its speed.
double line_match(const rider* r, const line_slot& line)
{
    const robot_state* robot = robot_of(r);
    const int m = robot->path.count;
    if (m < 3) {
        if (line.count <= 0) return 0;
        const line_point f = frame_point(r);
        const double d = std::sqrt(distance_squared(f, line.points[0]));
        const double x = clamp((100 - d) / 96, 0, 1);
        return 10 * x * x * x;
    }
    if (line.count < 2) return 0;
    const line_point* p = static_cast<const line_point*>(robot->path.items);
    const line_point &a = p[m - 3], &b = p[m - 2], &c = p[m - 1];
    float k[3];
    lines_circle_centre(k, a, b, c);
    const double radius = horizontal_distance(k, c), v = std::fabs(c.speed);
    const double d0 = horizontal_distance(k, line.points[0]), d1 = horizontal_distance(k, line.points[1]);
    const double speed_term = clamp((15 - (v - std::fabs(line.points[0].speed))) / 5, 0, 1);
    const double radius_term = clamp((5 - std::fabs(radius - d0)) / 3.5, 0, 1);
    const double tangent_term = clamp((3 - std::fabs(d1 - d0)) / 2, 0, 1);
    const double shape = radius_term * tangent_term;
    return speed_term * shape * shape * shape;
}

// Bends the path points between b and n0 (the first point of the line just
// joined on) into a cubic from point b (or the bike) into the line.
void blend_junction(rider* r, int b, int n0)
{
    line_point* p = path_points(r);
    const int count = robot_of(r)->path.count;
    const int n = n0 - b;
    if (n <= 0 || p[b].speed < 0 || p[n0].speed < 0) return;
    double a[3], ta[3];
    if (b == 0) {
        const line_point f = frame_point(r);
        double fwd[3];
        forward_of(r, fwd);
        a[0] = f.x, a[1] = f.y, a[2] = f.z;
        for (int i = 0; i < 3; i++) ta[i] = fwd[i] * 7.5 * n;
    } else {
        a[0] = p[b].x, a[1] = p[b].y, a[2] = p[b].z;
        ta[0] = ((double)p[b].x - p[b - 1].x) * n;
        ta[1] = ((double)p[b].y - p[b - 1].y) * n;
        ta[2] = ((double)p[b].z - p[b - 1].z) * n;
    }
    // A line of one point has no point after its first: the tangent into it
    // is then 0.
    const int after = n0 + 1 < count ? n0 + 1 : count - 1;
    const double e[3] = {p[n0].x, p[n0].y, p[n0].z};
    const double tb[3] = {((double)p[after].x - p[n0].x) * n, ((double)p[after].y - p[n0].y) * n,
                          ((double)p[after].z - p[n0].z) * n};
    double c2[3], c3[3];
    for (int i = 0; i < 3; i++) {
        c2[i] = 3 * (e[i] - a[i]) - 2 * ta[i] - tb[i];
        c3[i] = 2 * (a[i] - e[i]) + ta[i] + tb[i];
    }
    const double speed_b = p[b].speed, speed_e = p[n0].speed, lean_b = p[b].roll_angle, lean_e = p[n0].roll_angle;
    for (int i = b + 1; i < n0; i++) {
        const double s = (double)(i - b) / n;
        line_point& q = p[i];
        q.x = (float)(a[0] + ta[0] * s + c2[0] * s * s + c3[0] * s * s * s);
        q.y = (float)(a[1] + ta[1] * s + c2[1] * s * s + c3[1] * s * s * s);
        q.z = (float)(a[2] + ta[2] * s + c2[2] * s * s + c3[2] * s * s * s);
        const double blended = speed_b + (speed_e - speed_b) * s;
        q.speed = (float)(q.speed < blended ? q.speed : blended);
        q.roll_angle = (float)(lean_b + (lean_e - lean_b) * s);
    }
}

// Joins the chosen line onto the path: 30 points stay behind the target, an
// empty path starts with copies of the line's first point, and the last few
// points of the old path bend into the new line (more of them for a line
// that starts a lane or more across).
void join_line(rider* r, const line_slot& line)
{
    robot_state* robot = robot_of(r);
    grow_array* path = &robot->path;
    if (robot->path_index > kept_behind) {
        const int drop = robot->path_index - kept_behind;
        if (drop >= path->count) {
            path->count = 0;
            robot->path_index = 0;
        } else {
            memmove(path->items, path_points(r) + drop, sizeof(line_point) * (size_t)(path->count - drop));
            path->count -= drop;
            robot->path_index = kept_behind;
        }
    }
    if (path->count == 0)
        for (int i = 0; i < path_lead_in; i++) grow_array_append(path, &line.points[0]);
    const int n0 = path->count;
    const int lead = n0 > 0 && horizontal_distance(path_points(r)[n0 - 1], line.points[0]) > wide_join ? wide_lead_in
                                                                                                   : path_lead_in;
    const int b = n0 - lead > robot->path_index ? n0 - lead : robot->path_index;
    for (int i = 0; i < line.count; i++) grow_array_append(path, &line.points[i]);  // a point that does not fit is skipped
    if (n0 < path->count) blend_junction(r, b, n0);
}

// Marks the clear lines that start beyond another clear line, seen across the
// end of the path: with a line passed over for a rider down on its landing,
// the robots on it move over to the next line, not across the riders on that
// one to the line beyond (a lane change at the section's start, in the pack).
void beyond_another_line(rider* r, const line_slot* slots, const bool clear[], bool across[])
{
    const robot_state* robot = robot_of(r);
    const int m = robot->path.count;
    if (m < 2) return;
    const line_point* p = path_points(r);
    const line_point &a = p[m - 2], &b = p[m - 1];
    const double dx = (double)b.x - a.x, dz = (double)b.z - a.z, d = std::sqrt(dx * dx + dz * dz);
    if (!(d > 0)) return;
    double offset[slots_n];
    for (int j = 0; j < slots_n; j++)
        if (clear[j]) offset[j] = (((double)slots[j].points[0].x - b.x) * -dz + ((double)slots[j].points[0].z - b.z) * dx) / d;
    for (int j = 0; j < slots_n; j++) {
        if (!clear[j]) continue;
        for (int k = 0; k < slots_n; k++)
            if (k != j && clear[k] && offset[k] * offset[j] > 0 && std::fabs(offset[k]) > lane_margin &&
                std::fabs(offset[k]) + lane_margin < std::fabs(offset[j]))
                across[j] = true;
    }
}

// Chooses the line of the section of counted index next_line_section and
// joins it onto the path.
void choose_line(rider* r, const autopilot_personality& who)
{
    robot_state* robot = robot_of(r);
    const int c = robot->next_line_section;
    const int s = lines_section(c);
    line_slot* slots = line_library[s].slots;
    const int mode = choice_mode(r, who);

    static uint8_t back[choice_sections - 1][slots_n][slots_n];
    static int cost[slots_n][slots_n];
    lines_link_costs(back, cost, c, choice_sections, mode);
    int best_row[slots_n];
    int m = lines_no_chain;
    for (int i = 0; i < slots_n; i++) {
        best_row[i] = cost[i][0];
        for (int j = 1; j < slots_n; j++)
            if (cost[i][j] < best_row[i]) best_row[i] = cost[i][j];
        if (best_row[i] < m) m = best_row[i];
    }
    const double t = sim_tick * sim_dt;
    const int plan_id = mode <= 2 && line_plans ? line_plans[mode * (track_first_lap_sections + track_lap_sections) + s]
                                                : 0;
    double score[slots_n], match[slots_n];
    for (int i = 0; i < slots_n; i++) {
        score[i] = best_row[i] <= 0 ? 1.0 : (double)m / best_row[i];
        // The plan weighs in from 40 s after the session's tick 0, fully from 60 s.
        if (plan_id != 0 && slots[i].id == plan_id) score[i] += (1 - score[i]) * clamp((t - 40) * 0.05, 0, 1);
        if (s == 0) score[i] = score[i] * 0.2 + 0.8;
        match[i] = line_match(r, slots[i]);
    }
    // A line whose flight would land on a rider down or stopped is passed
    // over while another lands clear.
    bool clear[slots_n], any_clear = false, any_blocked = false;
    for (int j = 0; j < slots_n; j++) {
        clear[j] = slots[j].count > 0 && autopilot_landing_clear(r, slots[j].points, slots[j].count);
        any_clear = any_clear || clear[j];
        any_blocked = any_blocked || (slots[j].count > 0 && !clear[j]);
    }
    bool across[slots_n] = {};
    if (any_clear && any_blocked) beyond_another_line(r, slots, clear, across);
    int pick = 0;
    double best = 0;
    for (int j = 0; j < slots_n; j++) {
        if (any_clear && slots[j].count > 0 && (!clear[j] || across[j])) continue;
        const double since = ((double)sim_tick - slots[j].last_pick) * sim_dt;
        const double total = score[j] * clamp(since / 3, 0, 1) + match[j];
        if (total > best) {
            best = total;
            pick = j;
        }
    }
    line_slot& line = slots[pick];
    if (runtime_settings.debug_level >= 1)
        vorl_log("auto pilot: picking %d score = %f match = %f last_picked = %f\n", pick, score[pick], match[pick],
                 ((double)sim_tick - line.last_pick) * sim_dt);
    line.last_pick = sim_tick;
    if (line.count <= 0) return;  // tried again next tick
    // Lines ending next to the pick count as picked too, so robots spread out.
    for (int j = 0; j < slots_n; j++)
        if (j != pick && slots[j].count > 0 &&
            distance_squared(slots[j].points[slots[j].count - 1], line.points[line.count - 1]) < 9)
            slots[j].last_pick = sim_tick;
    robot->line_ids[c & 3] = line.id;
    robot->next_line_section = c + 1;
    join_line(r, line);
    if (c == 0) {
        // The first line starts past the start post's crowd of points, with
        // extra time before the stall rules act.
        const line_point* p = path_points(r);
        int i = 1;
        while (i < robot->path.count && !(distance_squared(p[i], p[0]) > 100)) i++;
        robot->path_index = i;
        robot->path_tick = (int)(30 / sim_dt);
    }
}

// The target point moves on as the bike comes within 60 ft of it (30 ft while
// recovering), unless the path runs against the heading there.
void advance_path(rider* r)
{
    robot_state* robot = robot_of(r);
    const int count = robot->path.count;
    if (robot->path_index < 0 || robot->path_index >= count) return;
    const line_point* p = path_points(r);
    const line_point& target = p[robot->path_index];
    const line_point f = frame_point(r);
    const double d = horizontal_distance(f, target);
    if (!(d < (robot->follow_state == 3 ? 30 : 60))) return;
    if (d > 4 && robot->path_index >= 1) {
        const line_point& before = p[robot->path_index - 1];
        const double dx = (double)target.x - before.x, dz = (double)target.z - before.z;
        double fwd[3];
        forward_of(r, fwd);
        if (dx * dx + dz * dz > 1 && dx * fwd[0] + dz * fwd[2] < 0) return;
    }
    robot->path_index++;
    robot->path_tick = sim_tick;
    if (robot->path_index >= count) {
        robot->path.count = 0;
        robot->path_index = 0;
    }
    if (robot->follow_state > 0) robot->follow_state--;
}

// A finished robot level with the point finished_stop_points short of the end
// of its path stops there: riding on to the last point it would circle round
// it when it comes up beside it. Within finished_slow_points of the end, held
// up to below finished_stop_speed (ft/s) by those stopped there, it stops
// where it is: setting off again to reach its last point it turns the bars to
// full lock and lays the bike down.
constexpr float finished_stop_points = 3, finished_slow_points = 8;
constexpr double finished_stop_speed = 7.5;

// Standing at the start post: foot down, first gear, clutch out, both brakes.
void start_hold(rider* r, float throttle)
{
    const bool crashed = r->crash_timer > 0;
    r->dab = crashed ? 0 : 1;
    r->setup_flags &= (uint8_t)~setup_flag_auto_shift;
    r->gear = r->bike.gear_ratios[1] > 0 ? 1 : 0;
    r->clutch = 0;
    r->front_brake = r->rear_brake = 1;
    r->steer = 0;
    r->throttle = crashed ? 0 : throttle;
}

// The start-gate routine until 5 s after the drop: blips of the throttle
// until the ready time, a short pause, revs against clutch and brakes until
// the robot reacts to the drop, then the launch. True when it drove the bike
// this tick.
bool start_routine(rider* r, const autopilot_personality& who)
{
    robot_state* robot = robot_of(r);
    const double t = sim_tick * sim_dt, t_drop = race_session.start_tick * sim_dt,
                 t_ready = race_session.flagger_tick * sim_dt;
    double reaction = robot->start_reaction;
    if (reaction == 0) reaction = 2 * uniform();
    bool drove = true;
    if (t < t_ready) {
        // A blip runs until -reaction; between blips the throttle is closed
        // until reaction.
        if (reaction < 0) {
            start_hold(r, 1);
            if (t > -reaction) reaction = std::fmin(t + 2 + 0.5 * uniform(), t_ready);
        } else {
            start_hold(r, 0);
            if (t > reaction) reaction = -(t + 0.25 + 0.5 * uniform());
        }
    } else {
        if (reaction <= t_ready) reaction = t_ready + 0.125 + 0.375 * uniform();
        if (reaction < t_drop) {
            if (t < reaction) {
                start_hold(r, 0);
                robot->start_reaction = (float)reaction;
                return true;
            }
            reaction = t_drop + who.reaction_min + (who.reaction_max - who.reaction_min) * uniform();
        }
        if (t < reaction) start_hold(r, 1);
        else if (t < reaction + 2) autopilot_launch(r, (float)(t - reaction));
        else drove = false;
    }
    robot->start_reaction = (float)reaction;
    return drove;
}

// The next gate's centre for a rider, or its own position when the track has
// no such gate.
void next_gate_centre(const rider* r, float out[3])
{
    if (const track_checkpoint* c = lines_gate_checkpoint(r->gates_passed)) {
        for (int i = 0; i < 3; i++) out[i] = c->centre[i];
        return;
    }
    const dReal* p = dBodyGetPosition(r->frame_body);
    for (int i = 0; i < 3; i++) out[i] = (float)p[i];
}

// The line of a section with points and the smallest time (the first of
// equals), or null.
const line_slot* fastest_line(int section)
{
    const line_slot* best = nullptr;
    for (const line_slot& s : line_library[section].slots)
        if (s.count > 0 && (!best || s.time < best->time)) best = &s;
    return best;
}

void copy_point(float out[3], const line_point& p)
{
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

}  // namespace

void autopilot_target_point(rider* r, float out[3], int depth)
{
    const robot_state* robot = robot_of(r);
    if (robot->personality != 0) {
        if (robot->path_index >= 0 && robot->path_index < robot->path.count)
            copy_point(out, path_points(r)[robot->path_index]);
        else next_gate_centre(r, out);
        return;
    }
    const int c = counted_gates(r->gates_passed) + depth;
    const line_slot* line = line_library && depth <= 1 ? fastest_line(lines_section(c)) : nullptr;
    if (!line || line->count < 2) {
        next_gate_centre(r, out);
        return;
    }
    const line_point f = frame_point(r);
    int nearest = 0;
    for (int i = 1; i < line->count; i++)
        if (distance_squared(line->points[i], f) < distance_squared(line->points[nearest], f)) nearest = i;
    if (nearest == line->count - 1) {
        autopilot_target_point(r, out, depth + 1);
        return;
    }
    const int ahead = nearest + 4;
    if (ahead < line->count) {
        copy_point(out, line->points[ahead]);
        return;
    }
    const line_slot* next = fastest_line(lines_section(c + 1));
    if (!next) {
        copy_point(out, line->points[nearest]);
        return;
    }
    const int i = ahead - line->count;
    copy_point(out, next->points[i < next->count ? i : next->count - 1]);
}

float autopilot_path_progress(const rider* r)
{
    const robot_state* robot = robot_of(r);
    const dReal* fp = dBodyGetPosition(r->frame_body);
    const dReal* m = dBodyGetRotation(r->frame_body);
    // The bike points along the frame's -z axis, the rotation's third column.
    const double f[3] = {-m[2], -m[6], -m[10]};
    const grow_array* path = &robot->path;
    const line_point* points = static_cast<const line_point*>(path->items);
    int k = (robot->path_index < path->count ? robot->path_index : path->count) - 1;
    double d_after = 0;  // distance ahead of the point after k, once walked
    bool walked = false;
    for (; k >= 0; k--) {
        const line_point& p = points[k];
        const double d = (p.x - fp[0]) * f[0] + (p.y - fp[1]) * f[1] + (p.z - fp[2]) * f[2];
        if (d < 0) {
            if (walked && d_after > 0) {
                double t = -d / (d_after - d);
                t = t < 0 ? 0 : (t > 1 ? 1 : t);
                return (float)(k + 1 + t);
            }
            break;
        }
        d_after = d;
        walked = true;
    }
    return (float)(k + 1);
}

void autopilot_give_up_path(rider* r)
{
    robot_state* robot = robot_of(r);
    robot->path.count = 0;
    robot->path_index = 0;
}

void autopilot_tick(rider* r)
{
    const robot_state* robot = robot_of(r);
    if (robot->personality <= 0 || robot->personality >= autopilot_personality_count) return;
    const autopilot_personality& who = autopilot_personalities[robot->personality];
    r->setup_flags |= robot_setup_flags;
    advance_path(r);
    if (r->finished && robot->path.count > 0) {
        const float p = autopilot_path_progress(r);
        const float left = (float)robot->path.count - p;
        if (left <= finished_stop_points || (left <= finished_slow_points && collide_rider_speed(r) < finished_stop_speed))
            autopilot_give_up_path(r);
    }
    if (robot->path_index >= robot->path.count - 10 && line_library && !r->finished) {
        const line_section& next = line_library[lines_section(robot->next_line_section)];
        bool any = false;
        for (const line_slot& s : next.slots) any = any || s.count > 0;
        if (any) choose_line(r, who);
    }
    if (robot->path_index >= robot->path.count) {
        // No path left: a robot without a line stands.
        r->throttle = 0;
        r->clutch = 0;
        r->front_brake = r->rear_brake = 1;
        r->steer = 0;
        r->dab = 1;
        return;
    }
    if (sim_tick * sim_dt < race_session.start_tick * sim_dt + start_routine_time && start_routine(r, who)) return;
    if (robot->follow_state == 0) autopilot_drive(r);
    else autopilot_recover(r);
    get_up(r);
}

