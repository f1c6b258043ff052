// The robot riders' driving controller: from the followed path to the control
// inputs a person gives. It leans the bike toward a point a few path points
// ahead, within the grip and the camber of the ground, steers (counter-
// steering) for the roll rate that lean needs, meters throttle and brakes
// toward the line's speed (slowed by grip and by riders ahead, kept up before
// jumps unless that rides into someone, full throttle over the last of a
// long jump's face), steers an avoiding line past riders down or stopped in the
// way, and also holds the launch after the start, the pitch control in the air
// (in the top gear through a long flight) and the simpler driving of a robot
// that has lost its path.
#include <ode/ode.h>

#include <cmath>
#include <iterator>

#include "game/race.h"
#include "robots/autopilot.h"
#include "robots/lines.h"
#include "robots/robot.h"
#include "sim/body.h"
#include "sim/collide.h"
#include "sim/rider.h"
#include "sim/steer.h"
#include "sim/world.h"
#include "terrain/height.h"
#include "terrain/terrain.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double gravity = 32;
// A turn radius beyond this counts as a straight line (ft).
constexpr double straight_radius = 1e6;
// Seconds without an advance of the target point before recovery driving, the
// stall push and a fresh start at another path point.
constexpr double stall_recover = 3, stall_push = 19, stall_restart = 40;
// T_jump when no take-off lies ahead (s).
constexpr double no_jump = 1000000;
// Seconds before a take-off from which the throttle is fully open.
constexpr double takeoff_drive = 0.5;
// Air points of the path still ahead (a quarter second each) that make a
// flight long enough for the top gear.
constexpr int long_flight_points = 3;
// Below this speed (ft/s) the clutch only slips in the air and the gear stays,
// so that the engine keeps running.
constexpr double flight_drive_speed = 20;
// Seconds before a take-off from which the speed is kept up for the jump
// (the jump approach below).
constexpr double jump_approach = 3;
// Up to this many seconds before a take-off a robot keeps jump_gap seconds
// behind a rider ahead, dropping back to jump_drop_back of his speed.
constexpr double jump_gap_from = 6, jump_gap = 1, jump_drop_back = 0.85;
// A rider ahead at this share of the take-off speed or more is followed up
// the face at his speed.
constexpr double jump_follow_share = 0.85;
// Over the last jump_commit seconds before a take-off a rider ahead flying
// the jump himself, at jump_commit_share of the take-off speed or more and
// jump_commit_room ft ahead or more, is not slowed for below the take-off
// speed; up to jump_commit_over ft/s above it the throttle over the last of a
// long jump's face still opens fully.
constexpr double jump_commit = 0.75, jump_commit_share = 0.67, jump_commit_room = 10, jump_commit_over = 2;

double clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

const line_point& point_at(const rider* r, int i)
{
    const robot_state* robot = robot_of(r);
    const line_point* p = static_cast<const line_point*>(robot->path.items);
    const int n = robot->path.count;
    return p[i < 0 ? 0 : (i >= n ? n - 1 : i)];
}

void vec(double out[3], const dReal* in)
{
    for (int i = 0; i < 3; i++) out[i] = in[i];
}

// How far the rider o's frame lies from F on the level (ft).
double level_distance(const rider* o, const double F[3])
{
    const dReal* X = dBodyGetPosition(o->frame_body);
    return std::hypot(X[0] - F[0], X[2] - F[2]);
}
double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(const double a[3]) { return std::sqrt(dot(a, a)); }

bool crashed(const rider* r) { return r->crash_timer > 0; }
bool wheel_touches(const rider* r, int w) { return r->wheel_contacts[w].contact.depth > 0; }
double contact_speed(const rider* r, int w)
{
    const float* u = r->wheel_contacts[w].contact.velocity;
    return std::sqrt((double)u[0] * u[0] + (double)u[1] * u[1] + (double)u[2] * u[2]);
}

// The frame body's angular velocity in its own axes.
void frame_rates(const rider* r, double w[3])
{
    const dReal* a = dBodyGetAngularVel(r->frame_body);
    dVector3 local;
    dBodyVectorFromWorld(r->frame_body, a[0], a[1], a[2], local);
    vec(w, local);
}

// The first j from k while j < min(k + 20, count) - 1 where points j and j + 1
// both lie in the air (negative speed), or -1.
int jump_ahead(const rider* r, int k)
{
    const robot_state* robot = robot_of(r);
    const int end = (k + 20 < robot->path.count ? k + 20 : robot->path.count) - 1;
    for (int j = k < 0 ? 0 : k; j < end; j++)
        if (point_at(r, j).speed < 0 && point_at(r, j + 1).speed < 0) return j;
    return -1;
}

// Whether the path from point j on lies in the air for long_flight_points.
bool long_flight(const rider* r, int j)
{
    const int n = robot_of(r)->path.count;
    for (int i = 0; i < long_flight_points; i++)
        if (j + i >= n - 1 || point_at(r, j + i).speed >= 0) return false;
    return true;
}

void lerp_point(double out[3], const rider* r, double q)
{
    const int i = (int)std::trunc(q);
    const double f = q - i;
    const line_point &a = point_at(r, i), &b = point_at(r, i + 1);
    out[0] = a.x + ((double)b.x - a.x) * f;
    out[1] = a.y + ((double)b.y - a.y) * f;
    out[2] = a.z + ((double)b.z - a.z) * f;
}

void to_array(double out[3], const line_point& p)
{
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

line_point as_point(const float p[3]) { return line_point{p[0], 0, p[2], 0, 0}; }

// The lean radius of the present lean: -v^2 / (32 G tan lean), a straight
// line (1e6 ft, signed; + for a value that is no number) when the bike stands
// upright or at rest.
double lean_radius(double v, double G, double lean)
{
    const double r = -v * v / (gravity * G * std::tan(lean));
    if (std::isfinite(r) && std::fabs(r) <= straight_radius) return r;
    return std::signbit(r) && !std::isnan(r) ? -straight_radius : straight_radius;
}

// The vertical load on both wheels in g, from the contact feedback of the
// wheels that touched.
double wheel_load(const rider* r)
{
    double f = 0;
    for (int w = 0; w < 2; w++)
        if (wheel_touches(r, w)) f += r->wheel_contacts[w].contact.feedback.f1[1];
    const double m = r->total_mass > 0 ? r->total_mass : 1;
    return f / (gravity * m);
}

}  // namespace

void autopilot_motion_frame(const rider* r, autopilot_frame* out)
{
    const dReal* u = dBodyGetLinearVel(r->frame_body);
    const double v = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    double b[3] = {0, 0, 1};
    if (v > 0 && std::isfinite(v))
        for (int i = 0; i < 3; i++) b[i] = -u[i] / v;
    for (int i = 0; i < 3; i++) out->back[i] = (float)b[i];
    out->side[0] = (float)b[2];
    out->side[1] = 0;
    out->side[2] = (float)-b[0];
    out->up[0] = 0;
    out->up[1] = 1;
    out->up[2] = 0;
}

void autopilot_box_corners(float out[4][3], const float centre[3], const autopilot_frame& f, float a, float b, float c,
                           float d)
{
    const float ab[4][2] = {{a, b}, {a, d}, {c, d}, {c, b}};
    for (int k = 0; k < 4; k++)
        for (int i = 0; i < 3; i++) out[k][i] = centre[i] + ab[k][0] * f.side[i] + ab[k][1] * f.back[i];
}

float autopilot_turn_radius(const rider* r, const float target[3], float radius, const autopilot_frame& f)
{
    const dReal* F = dBodyGetPosition(r->frame_body);
    const double D[3] = {target[0] - F[0], target[1] - F[1], target[2] - F[2]};
    const double s[3] = {f.side[0], f.side[1], f.side[2]}, bk[3] = {f.back[0], f.back[1], f.back[2]};
    const double x = dot(D, s), z = -dot(D, bk);
    if (!(z > 0)) return x >= 0 ? 10.0f : -10.0f;
    // The point of the present turning circle nearest the target; the target
    // is pushed away from it, so the error is tripled.
    const double cx = radius, cz = 0;
    const double ex = cx - x, ez = cz - z;
    const double e = std::sqrt(ex * ex + ez * ez);
    double qx = x, qz = z;
    if (e > 0) {
        qx = cx - std::fabs(radius) * ex / e;
        qz = cz - std::fabs(radius) * ez / e;
    }
    double xp = x + 2 * (x - qx);
    const double zp = z + 2 * (z - qz);
    if (std::fabs(xp) < 1e-6) xp = std::signbit(xp) ? -1e-6 : 1e-6;
    return (float)((xp * xp + zp * zp) / (2 * xp));
}

float autopilot_traffic_term(rider* r, float radius, const autopilot_frame& f, float v, float V, const rider* other)
{
    const double t = std::fmin(((double)sim_tick - race_session.start_tick) * sim_dt, 100);
    const double w = clamp((t - 3) / 2, 0, 1) * clamp((120 - t) * 0.01, 0, 1);
    double O[3], X[3], U[3];
    vec(O, dBodyGetPosition(r->frame_body));
    vec(X, dBodyGetPosition(other->frame_body));
    vec(U, dBodyGetLinearVel(other->frame_body));
    const double OX[3] = {O[0] - X[0], O[1] - X[1], O[2] - X[2]};
    const double dist = length(OX);
    const double M[3] = {X[0] - (O[0] + radius * f.side[0]), X[1] - (O[1] + radius * f.side[1]),
                         X[2] - (O[2] + radius * f.side[2])};
    const double mm = dot(M, M);
    const double along = mm > 0 ? dot(U, M) / mm : 0;
    const double Up[3] = {U[0] - along * M[0], U[1] - along * M[1], U[2] - along * M[2]};
    const double bk[3] = {f.back[0], f.back[1], f.back[2]};
    const double vt = dot(Up, bk) < 0 ? length(Up) : 0;
    const double g = 12 + 8 * w;
    if (dist < g) return (float)std::fmin(V, (1 - w / 4) * vt);
    double target = V;
    if (vt < V) {
        const double tau = (v - vt) / 5;
        const double e = (v * tau - 2.5 * tau * tau) - (vt * tau + dist);
        if (e > -g) {
            const double k = clamp((e + g) / 3, 0, 1);
            target = V + (vt - V) * k;
            for (int32_t& id : robot_of(r)->line_ids) id = 0;
        }
    }
    return (float)target;
}

namespace {

// The throttle turns the frame in the air only while the rear wheel spins
// up, and the engine's limit ends that soonest in a low gear: in the top gear
// the wheel spins furthest past the ground speed, so the first lift of a
// long flight shifts up to it, and the gear of the take-off is kept for the
// landing.
void shift_up_for_flight(rider* r)
{
    robot_state* robot = robot_of(r);
    if (robot->flight_gear >= 0 || robot->path.count <= 0) return;
    // Only in a long flight: after a short hop the over-spun wheel lands
    // before it has turned the frame much, and throws the bike.
    const int k = (int)std::trunc(autopilot_path_progress(r));
    if (!long_flight(r, k)) return;
    robot->flight_gear = r->gear;
    int top = r->gear;
    while (top + 1 < bike_gear_count && r->bike.gear_ratios[top + 1] > 0) top++;
    rider_set_gear(r, top);
}

}  // namespace

void autopilot_start_control(rider* r, float v, float V)
{
    const bool down = crashed(r);
    if (!wheel_touches(r, 1)) {
        double w[3];
        frame_rates(r, w);
        const double Fy = dBodyGetPosition(r->front_wheel_body)[1], Ry = dBodyGetPosition(r->rear_wheel_body)[1];
        r->front_brake = 0;
        r->rear_brake = 0;
        // The rider sits centred in the air; the throttle and the rear brake
        // below keep the nose.
        r->lean = 0;
        if ((Ry <= Fy || w[0] >= 0) && w[0] >= -pi / 4) {
            r->throttle = 0;
            if (Ry + 1 < Fy && w[0] >= -pi / 8) {
                r->clutch = 0;
                r->rear_brake = 1;
            } else {
                r->clutch = 0.125f;
            }
        } else {
            r->throttle = down ? 0 : 1;
            // In a flight the engine spins the rear wheel up against the
            // frame: fully engaged, the clutch gives the throttle its grip
            // on the nose. Slow or down, it only slips, so that the engine
            // keeps running.
            r->clutch = down || v < flight_drive_speed ? 0.125f : 1;
            if (!down && v >= flight_drive_speed) shift_up_for_flight(r);
        }
        return;
    }
    // Landed: back in the gear of the take-off.
    robot_state* robot = robot_of(r);
    if (robot->flight_gear >= 0) {
        rider_set_gear(r, robot->flight_gear);
        robot->flight_gear = -1;
    }
    r->lean = 0;
    float throttle = 0, brake = 0;
    if (v < V - 1) throttle = 1;
    else if (v < V) throttle = V - v;
    else brake = (float)clamp(v - V, 0, 1);
    r->throttle = down ? 0 : throttle;
    r->front_brake = r->rear_brake = brake;
    if (r->gear > 0) {
        r->clutch = 1;
    } else {
        const double rpm = r->engine_speed * 60 / (2 * pi);
        r->clutch = (float)clamp((rpm - (r->bike.shift_down_rpm - 1000)) / 1000, 0, 1);
    }
}

float autopilot_launch(rider* r, float seconds)
{
    const bool down = crashed(r);
    const float c = (float)clamp(4.0 * seconds, 0, 1);
    if (4.0 * seconds >= 0.75) {
        r->setup_flags |= setup_flag_auto_shift;
    } else {
        r->setup_flags &= (uint8_t)~setup_flag_auto_shift;
        r->gear = r->bike.gear_ratios[1] > 0 ? 1 : 0;
    }
    r->throttle = down ? 0 : 1;
    r->dab = down ? 0 : 1 - c;
    r->clutch = c;
    r->front_brake = r->rear_brake = 0;
    r->steer = 0;
    return c;
}

namespace {

// Below this speed (ft/s) a robot puts its feet down, fully crawl_span ft/s
// lower: they come down gradually as the bike slows, not all at once.
constexpr double crawl_speed = 7.5, crawl_span = 2.5;

// Half the width of the lane straight ahead in which a rider is always seen:
// wider than a bike, so that a rider half a lane across is followed too.
constexpr double ahead_half_width = 3.2;

// Below this speed (ft/s) a rider ahead counts as stopped in the way.
constexpr double stopped_speed = 8;
// The room kept beside a rider down or stopped in the way (ft, centre to
// centre), the offsets across the way tried for it, and the speed of a pass.
constexpr double pass_clearance = 4.5, pass_speed = 20;
constexpr double pass_offsets[] = {3, 6, 9};
constexpr double pass_reach = 3;

// Whether a bike is tilted past autopilot_down_roll. A frame whose up axis
// stands within 0.75 rad of upright cannot be, whatever its heading: that is
// told from the rotation alone, without the roll's arc cosine.
bool lying_over(const rider* o)
{
    static const double upright_y = std::cos(0.75);
    if (dBodyGetRotation(o->frame_body)[5] > upright_y) return false;
    return std::fabs(body_roll_angle(o->frame_body)) > autopilot_down_roll;
}

// A rider down on the track, or all but stopped on it in the way of one
// riding at v.
bool blocking(const rider* o, double v)
{
    if (crashed(o) || lying_over(o)) return true;
    const double u = collide_rider_speed(o);
    return u < stopped_speed && v - u > stopped_speed;
}

// Horizontal distance from X to the segment A-B.
double segment_distance(const double A[3], const double B[3], const double X[3])
{
    const double ax = B[0] - A[0], az = B[2] - A[2], px = X[0] - A[0], pz = X[2] - A[2];
    const double aa = ax * ax + az * az;
    const double t = aa > 0 ? clamp((px * ax + pz * az) / aa, 0, 1) : 0;
    return std::hypot(px - t * ax, pz - t * az);
}

// The room the way from F to P leaves to the riders down or stopped that lie
// ahead within reach, HUGE_VAL when none does; *nearest (when given) is how
// far ahead the nearest of them lies.
double way_room(const rider* r, double v, const double F[3], const double P[3], const double back[3], double reach,
                double* nearest = nullptr)
{
    double room = HUGE_VAL;
    if (nearest) *nearest = HUGE_VAL;
    for (rider* o : race_session.rider_slots) {
        if (!o || o == r) continue;
        double X[3];
        vec(X, dBodyGetPosition(o->frame_body));
        const double dx = X[0] - F[0], dz = X[2] - F[2];
        const double ahead = -(dx * back[0] + dz * back[2]);
        // Where it lies first: most riders are out of reach, and the test
        // for one down or stopped costs more.
        if (!(ahead > 0 && ahead < reach) || !blocking(o, v)) continue;
        room = std::fmin(room, segment_distance(F, P, X));
        if (nearest) *nearest = std::fmin(*nearest, ahead);
    }
    return room;
}

// An avoiding line: the steering target T moved across the way by the least
// offset (either side, the roomier first) that passes every rider down or
// stopped in the way with pass_clearance to spare. False when the way to T is
// clear already or no offset clears it; T is then left as it was.
bool avoid_blocking(const rider* r, double v, double T[3], const double F[3], const double side[3], const double back[3])
{
    const double to_T = std::hypot(T[0] - F[0], T[2] - F[2]), reach = to_T + 6;
    double nearest;
    if (way_room(r, v, F, T, back, reach, &nearest) >= pass_clearance) return false;
    // The offsets are those beside the nearest rider in the way: at T they
    // are as many times larger as T lies farther (up to pass_reach times).
    const double scale = clamp(to_T / std::fmax(nearest, 1), 1, pass_reach);
    for (double m : pass_offsets) {
        double best = -1, P[3] = {0, 0, 0};
        for (double sign : {-1.0, 1.0}) {
            const double o = sign * m * scale;
            const double Q[3] = {T[0] + o * side[0], T[1], T[2] + o * side[2]};
            const double room = way_room(r, v, F, Q, back, reach);
            if (room >= pass_clearance && room > best) {
                best = room;
                for (int i = 0; i < 3; i++) P[i] = Q[i];
            }
        }
        if (best >= 0) {
            for (int i = 0; i < 3; i++) T[i] = P[i];
            return true;
        }
    }
    return false;
}

// Riders alongside: one overlapping the bike's length (alongside_length ft
// ahead or behind) closer across than alongside_room (ft, centre to centre)
// pushes the steering target away by the room missing, up to alongside_room
// in all. Two riders come side by side on one line (a lane change at a
// section's start in the pack) would each steer for the line, into the other,
// and bring both down; so they ride it apart until one is clear ahead.
constexpr double alongside_room = 4.5, alongside_length = 7;

void keep_alongside_room(const rider* r, double T[3], const double F[3], const double side[3], const double back[3])
{
    double push = 0;
    for (rider* o : race_session.rider_slots) {
        if (!o || o == r || crashed(o)) continue;
        double X[3];
        vec(X, dBodyGetPosition(o->frame_body));
        const double dx = X[0] - F[0], dz = X[2] - F[2];
        if (dx * dx + dz * dz > (alongside_length + alongside_room) * (alongside_length + alongside_room)) continue;
        const double ahead = -(dx * back[0] + dz * back[2]), aside = dx * side[0] + dz * side[2];
        if (std::fabs(ahead) > alongside_length || std::fabs(aside) >= alongside_room) continue;
        const double need = alongside_room - std::fabs(aside);
        push += aside > 0 ? -need : need;
    }
    push = clamp(push, -alongside_room, alongside_room);
    T[0] += push * side[0];
    T[2] += push * side[2];
}

// Up to this many seconds before a take-off a robot looks at the landing for
// riders down or stopped: it flies the jump on a line beside the path that
// lands landing_clearance (ft, centre to centre) clear of them, the offset
// the least of landing_offsets (ft) that does, or else rolls the jump at
// pass_speed. The landing reaches landing_points path points (a second) past
// the touchdown; an offset under which the ground lies more than
// landing_ground_step (ft) off the path's own somewhere from the face to the
// landing's end, at the offset or landing_edge_room (ft) beyond it, misses
// the jump's face, deck or landing or rides its edge.
constexpr double landing_look = 5, landing_clearance = 6, landing_ground_step = 1, landing_edge_room = 3;
constexpr double landing_offsets[] = {3, 6, 9};
constexpr int landing_points = 4;

// The riders down or stopped near a flight's points from..to (its take-off
// to the end of its landing) of the list p, for a rider r at speed v.
struct landing_way {
    const line_point* p;
    int from, to;
    int count = 0;
    double at[rider_slot_count][2];
};

landing_way landing_riders(const rider* r, double v, const line_point* p, int from, int to)
{
    landing_way way;
    way.p = p;
    way.from = from;
    way.to = to;
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (int i = from; i <= to; i++) {
        lo[0] = std::fmin(lo[0], p[i].x), hi[0] = std::fmax(hi[0], p[i].x);
        lo[1] = std::fmin(lo[1], p[i].z), hi[1] = std::fmax(hi[1], p[i].z);
    }
    const double reach = landing_offsets[std::size(landing_offsets) - 1] + landing_clearance;
    for (rider* o : race_session.rider_slots) {
        if (!o || o == r) continue;
        const dReal* X = dBodyGetPosition(o->frame_body);
        if (X[0] < lo[0] - reach || X[0] > hi[0] + reach || X[2] < lo[1] - reach || X[2] > hi[1] + reach) continue;
        if (!blocking(o, v)) continue;
        way.at[way.count][0] = X[0];
        way.at[way.count][1] = X[2];
        way.count++;
    }
    return way;
}

// The least horizontal distance from the riders of a landing way to its
// points moved by the offset (x, z); HUGE_VAL with none.
double landing_room(const landing_way& way, const double aside[2])
{
    double room = HUGE_VAL;
    for (int i = way.from; i < way.to; i++) {
        const line_point &a = way.p[i], &b = way.p[i + 1];
        const double A[3] = {a.x + aside[0], 0, a.z + aside[1]}, B[3] = {b.x + aside[0], 0, b.z + aside[1]};
        for (int n = 0; n < way.count; n++) {
            const double X[3] = {way.at[n][0], 0, way.at[n][1]};
            room = std::fmin(room, segment_distance(A, B, X));
        }
    }
    return room;
}

// The end of the landing of a flight off point J of the list p of count
// points: landing_points past its touchdown (the first point on the ground).
int landing_end(const line_point* p, int count, int J)
{
    int t = J;
    while (t < count - 1 && p[t].speed < 0) t++;
    return t + landing_points < count - 1 ? t + landing_points : count - 1;
}

// Whether the path from point from to point to, moved by the offset and by
// landing_edge_room farther out, still lies over the ground under the path
// itself (at its points and half way between them): the jump's face, its
// deck and its landing, not where they fall away at their edge.
bool aside_on_ground(const rider* r, const double aside[2], int from, int to)
{
    const terrain* ground = terrain_current;
    if (!ground || !ground->heights) return true;
    const double m = std::hypot(aside[0], aside[1]);
    if (!(m > 0)) return true;
    const double out = (m + landing_edge_room) / m;
    for (int i = from; i < to; i++)
        for (double f : {0.0, 0.5, 1.0}) {
            const line_point &a = point_at(r, i), &b = point_at(r, i + 1);
            const double x = a.x + (b.x - a.x) * f, z = a.z + (b.z - a.z) * f;
            const double own = terrain_height_at(ground, (float)x, (float)z);
            for (double s : {1.0, out}) {
                const double moved = terrain_height_at(ground, (float)(x + s * aside[0]), (float)(z + s * aside[1]));
                if (!(std::fabs(moved - own) <= landing_ground_step)) return false;
            }
        }
    return true;
}

// The line over the jump taking off at path point J. With a clear landing the
// robot flies its path, or keeps its offset while it is kept_on (the landing
// it was taken for not yet passed). Else it keeps its offset while that still
// clears the riders by landing_clearance, or takes the least of
// landing_offsets either side that does (the roomier side first), on the
// jump's own ground; failing that, the roomiest of them and the path with
// pass_clearance at least. False when none has.
bool landing_line(rider* r, double v, int J, bool airborne, bool kept_on)
{
    robot_state* robot = robot_of(r);
    // In the air the line flown is the line the robot took off on.
    if (airborne) return true;
    const line_point* p = static_cast<const line_point*>(robot->path.items);
    const int end = landing_end(p, robot->path.count, J);
    const landing_way way = landing_riders(r, v, p, J, end);
    const double none[2] = {0, 0};
    const double own_room = landing_room(way, none);
    if (own_room >= landing_clearance) {
        if (!kept_on) robot->landing_aside[0] = robot->landing_aside[1] = 0;
        return true;
    }
    const line_point &j0 = point_at(r, J), &je = point_at(r, end);
    double dir[2] = {(double)je.x - j0.x, (double)je.z - j0.z};
    const double n = std::hypot(dir[0], dir[1]);
    if (!(n > 0)) return false;
    dir[0] /= n;
    dir[1] /= n;
    const int face = J > 2 ? J - 2 : 0;
    auto room_of = [&](const double o[2]) {
        return aside_on_ground(r, o, face, end) ? landing_room(way, o) : -1.0;
    };
    double aside[2] = {robot->landing_aside[0], robot->landing_aside[1]};
    bool found = (aside[0] != 0 || aside[1] != 0) && room_of(aside) >= landing_clearance;
    double roomiest = std::fmax(own_room, pass_clearance), fallback[2] = {0, 0};
    bool any = false;
    for (double m : landing_offsets) {
        if (found) break;
        double best = -1;
        for (double sign : {-1.0, 1.0}) {
            // Across the flight: its direction turned a right angle.
            const double o[2] = {-dir[1] * sign * m, dir[0] * sign * m};
            const double room = room_of(o);
            if (room > roomiest) {
                roomiest = room;
                fallback[0] = o[0], fallback[1] = o[1];
                any = true;
            }
            if (room >= landing_clearance && room > best) {
                best = room;
                aside[0] = o[0], aside[1] = o[1];
            }
        }
        found = best >= 0;
    }
    if (!found && any) {
        aside[0] = fallback[0], aside[1] = fallback[1];
        found = true;
    }
    if (!found) {
        robot->landing_aside[0] = robot->landing_aside[1] = 0;
        return own_room >= pass_clearance;
    }
    robot->landing_aside[0] = (float)aside[0];
    robot->landing_aside[1] = (float)aside[1];
    robot->landing_end[0] = je.x;
    robot->landing_end[1] = je.z;
    robot->landing_dir[0] = (float)dir[0];
    robot->landing_dir[1] = (float)dir[1];
    return true;
}

// A disc that holds the own box and the lane ahead of a rider at F, at speed
// v, in the motion frame own: round the box's middle, 6 ft and half the box's
// length out, or the lane's length and half width (both measured on the level
// parts of the frame's axes, so longer and wider as the motion leaves the
// level). Unbounded for motion all but straight up or down.
struct traffic_disc {
    double x, z, radius;
};
traffic_disc own_traffic_disc(const autopilot_frame& own, const double F[3], double v)
{
    const double level = std::sqrt((double)own.back[0] * own.back[0] + (double)own.back[2] * own.back[2]);
    if (!(level >= 0.5)) return {F[0], F[2], HUGE_VAL};
    const double radius = std::fmax(6 + v / 2, (4 + v + ahead_half_width) / level - level * v / 2);
    return {F[0] - own.back[0] * v / 2, F[2] - own.back[2] * v / 2, radius};
}

// Whether the rider o lies too far for the traffic test to take it: its box,
// within 6 ft and half its length of its middle, lies clear of the own disc,
// and so does its position for the lane. Most of the field lies that far, and
// the box test costs much more.
bool beyond_traffic_reach(const rider* o, const traffic_disc& own)
{
    const dReal* X = dBodyGetPosition(o->frame_body);
    const dReal* U = dBodyGetLinearVel(o->frame_body);
    const double ov = std::sqrt(U[0] * U[0] + U[1] * U[1] + U[2] * U[2]);
    const double dx = X[0] + U[0] / 2 - own.x, dz = X[2] + U[2] / 2 - own.z;
    // With a foot of room for the boxes' rounding to floats.
    const double reach = own.radius + (6 + ov / 2) + 1;
    return dx * dx + dz * dz > reach * reach;
}

// The rider ahead whose box crosses the own box, nearest first, or null.
const rider* traffic_ahead(const rider* r, const autopilot_frame& own, double v, const double F[3], bool skip_blocking)
{
    float own_box[4][3];
    const float centre[3] = {(float)F[0], 0, (float)F[2]};
    autopilot_box_corners(own_box, centre, own, -2, (float)(-4 - v), 2, 4);
    const double own_dir[3] = {-own.back[0], -own.back[1], -own.back[2]};
    const rider* taken = nullptr;
    double best = HUGE_VAL;
    const traffic_disc disc = own_traffic_disc(own, F, v);
    for (rider* o : race_session.rider_slots) {
        if (!o || o == r) continue;
        if (skip_blocking && blocking(o, v)) continue;
        if (beyond_traffic_reach(o, disc)) continue;
        autopilot_frame of;
        autopilot_motion_frame(o, &of);
        double X[3], U[3];
        vec(X, dBodyGetPosition(o->frame_body));
        vec(U, dBodyGetLinearVel(o->frame_body));
        const double ov = length(U);
        const float oc[3] = {(float)X[0], 0, (float)X[2]};
        float box[4][3];
        autopilot_box_corners(box, oc, of, -2, (float)(-4 - ov), 2, 4);
        // A rider straight ahead in the own lane (ahead_half_width either
        // side, as far ahead as the own box): the corresponding edges of two
        // boxes on one line run parallel and never cross, so the box test
        // alone would ride into the back of a slower rider on the same line.
        {
            const double dx = X[0] - F[0], dz = X[2] - F[2];
            const double ahead = -(dx * own.back[0] + dz * own.back[2]), aside = dx * own.side[0] + dz * own.side[2];
            const double d = std::sqrt(dx * dx + dz * dz);
            // Only one of two riders that each lie in the other's lane gives
            // way, the one behind along both directions (as in the box test
            // below): were both to slow for the other, they would crawl on
            // side by side, locked together. A rider at rest has no
            // direction of his own.
            const double his = ov > 1 ? 1 : 0;
            const double behind = dx * (own_dir[0] - his * of.back[0]) + dz * (own_dir[2] - his * of.back[2]);
            if (ahead > 0 && ahead < 4 + v && std::fabs(aside) < ahead_half_width && behind > 0) {
                if (d < best) {
                    best = d;
                    taken = o;
                }
                continue;
            }
        }
        for (int e = 0; e < 4; e++) {
            const int n = (e + 1) % 4;
            if (!lines_segments_intersect(as_point(own_box[e]), as_point(own_box[n]), as_point(box[e]), as_point(box[n])))
                continue;
            const double dx = X[0] - F[0], dz = X[2] - F[2];
            const double d = std::sqrt(dx * dx + dz * dz);
            const double sum[3] = {own_dir[0] - of.back[0], own_dir[1] - of.back[1], own_dir[2] - of.back[2]};
            const double rel[3] = {X[0] - F[0], X[1] - F[1], X[2] - F[2]};
            if (d < best && dot(rel, sum) > 0) {
                best = d;
                taken = o;
            }
            break;
        }
    }
    return taken;
}

}  // namespace

void autopilot_drive(rider* r)
{
    robot_state* robot = robot_of(r);
    if (robot->path.count <= 0) return;
    if (((double)sim_tick - robot->path_tick) * sim_dt > stall_recover) {
        // A finished robot held up on its way to its stop stands where it
        // is: the recovery driving would push through whoever holds it up.
        if (r->finished) {
            autopilot_give_up_path(r);
            return;
        }
        robot->follow_state = 3;
        return;
    }
    const double p = autopilot_path_progress(r);
    const int k = (int)std::trunc(p);
    const int count = robot->path.count;

    double V = std::fabs(point_at(r, k).speed) +
               (std::fabs(point_at(r, k + 1).speed) - std::fabs(point_at(r, k).speed)) * (p - k);

    double F[3], U[3];
    vec(F, dBodyGetPosition(r->frame_body));
    vec(U, dBodyGetLinearVel(r->frame_body));
    const double v = length(U);
    // Feet down at a crawl, as a rider held up in traffic puts them down:
    // a bike slowed to walking pace behind another would topple over.
    r->dab = crashed(r) ? 0 : (float)clamp((crawl_speed - v) / crawl_span, 0, 1);

    const int J = jump_ahead(r, k);
    double T_jump = no_jump;
    if (J >= 0) {
        if (v > 0) {
            double pk[3];
            to_array(pk, point_at(r, k));
            const double d[3] = {pk[0] - F[0], pk[1] - F[1], pk[2] - F[2]};
            T_jump = 0.25 * (J - k) + length(d) / v;
        }
        // At rest there is no time to the take-off to speak of.
    }

    double w[3];
    frame_rates(r, w);
    const double lean = body_pitch_angle(r->frame_body);
    const double L = wheel_load(r);
    const double G = std::fmax(L - 1, 1);
    double Rmax = pi / G;
    const double r_lean = lean_radius(v, G, lean);
    autopilot_frame own;
    autopilot_motion_frame(r, &own);
    const double side[3] = {own.side[0], own.side[1], own.side[2]}, back[3] = {own.back[0], own.back[1], own.back[2]};

    double T[3];
    // The share of T that lies on the path (the rest heads along the flight
    // from where the bike is).
    double on_path = 1;
    double gain = 4;
    if (r->gates_passed < 1) {
        lerp_point(T, r, p + 4);
    } else {
        int n = 0;
        const int end = k + 7 < count ? k + 7 : count;
        for (int i = k + 1; i < end; i++) {
            const line_point& q = point_at(r, i);
            const double d[3] = {q.x - F[0], 0, q.z - F[2]};
            const double db = dot(d, back), ds = dot(d, side);
            if (!(db < 0 && std::fabs(ds) <= -db * 0.125)) break;
            n++;
        }
        const double straightness = clamp((20.0 - n) / 17, 0, 1);
        gain = 4 * straightness;
        Rmax *= straightness;
        if (T_jump >= 2) {
            lerp_point(T, r, n > 4 && std::fabs(lean) < pi / 8 ? p + 3 : p + 2);
        } else {
            const double m = clamp(2 * (2 - T_jump), 0, 1);
            on_path = 1 - m;
            double a[3], j0[3], j3[3];
            to_array(a, point_at(r, k + 3));
            to_array(j0, point_at(r, J));
            to_array(j3, point_at(r, J + 3));
            for (int i = 0; i < 3; i++) T[i] = a[i] + m * ((F[i] + j3[i] - j0[i]) - a[i]);
        }
    }

    // A rider down or stopped on the landing of the jump ahead: the robot
    // flies it on a line beside its path, kept on past the landing, or rolls
    // it. The line's offset moves the steering target; over the last of the
    // face that heads along the flight from where the bike is, already beside
    // the path.
    bool roll = false;
    {
        const bool airborne = !wheel_touches(r, 0) && !wheel_touches(r, 1);
        bool kept_on = false;
        if (robot->landing_aside[0] != 0 || robot->landing_aside[1] != 0) {
            const double past = (F[0] - robot->landing_end[0]) * robot->landing_dir[0] +
                                (F[2] - robot->landing_end[1]) * robot->landing_dir[1];
            kept_on = past <= 0 && !r->finished;
            if (!kept_on) robot->landing_aside[0] = robot->landing_aside[1] = 0;
        }
        if (J >= 0 && T_jump < landing_look && !r->finished) roll = !landing_line(r, v, J, airborne, kept_on);
        T[0] += on_path * robot->landing_aside[0];
        T[2] += on_path * robot->landing_aside[1];
        if (roll) V = std::fmin(V, pass_speed);
    }

    // Past a rider down or stopped in the way, on an avoiding line at a
    // passing speed; the traffic term then looks only at riders still going.
    // A finished robot slowing to its stop swerves round nobody: the others
    // stand apart from its stop, and a swerve at its slow end, near them,
    // turns the bars to full lock and lays the bike down; it slows behind
    // one in its way instead.
    const bool passing = !r->finished && avoid_blocking(r, v, T, F, side, back);
    if (!passing && !roll && on_path == 1 && !r->finished && r->gates_passed >= 1) keep_alongside_room(r, T, F, side, back);
    if (passing) V = std::fmin(V, pass_speed);
    double V_traffic = HUGE_VAL;
    const rider* other = traffic_ahead(r, own, v, F, passing);
    if (other) {
        V = autopilot_traffic_term(r, (float)r_lean, own, (float)v, (float)V, other);
        V_traffic = V;
    }
    // Some seconds before a jump's face, closer behind a rider ahead than
    // jump_gap, the robot drops back while it still rides the flat: on the
    // face it would have to slow for him and fly short.
    if (other && J >= 0 && T_jump >= jump_approach && T_jump < jump_gap_from && !blocking(other, v) &&
        level_distance(other, F) < jump_gap * v)
        V = std::fmin(V, jump_drop_back * collide_rider_speed(other));

    const float Tf[3] = {(float)T[0], (float)T[1], (float)T[2]};
    const double R = autopilot_turn_radius(r, Tf, (float)r_lean, own);
    double lean_target = std::atan2(-v * v / R, gravity * G);
    const double lean_free = lean_target;

    // The lean stays within the friction angle around the slope across the bike.
    const terrain* ground = terrain_current;
    auto grip_limit = [&](double x, double z) {
        float n[3];
        terrain_normal_at(ground, (float)x, (float)z, n);
        dVector3 local;
        dBodyVectorFromWorld(r->frame_body, n[0], n[1], n[2], local);
        const double camber = std::atan2(local[0], local[1]);
        const double g = std::fmin(std::atan(terrain_tile_friction_at((float)x, (float)z)), 3 * pi / 8);
        lean_target = clamp(lean_target, lean - camber - g, lean - camber + g);
    };
    if (ground && ground->heights) {  // no ground filled: no limit
        for (int i = k + 4; i >= k; i--) grip_limit(point_at(r, i).x, point_at(r, i).z);
        const dReal* fw = dBodyGetPosition(r->front_wheel_body);
        const dReal* fu = dBodyGetLinearVel(r->front_wheel_body);
        grip_limit(fw[0] + 0.25 * fu[0], fw[2] + 0.25 * fu[2]);
    }
    if (lean_target != lean_free) {
        V = std::fmin(V, std::sqrt(std::tan(std::fabs(lean_target)) * G * std::fabs(R) * gravity));
        robot->autopilot_stamp = sim_tick;
    }

    const bool front_touches = wheel_touches(r, 0);
    const double front_speed = contact_speed(r, 0);
    double K = front_touches ? clamp((16 - front_speed) / 16, 0, 1) : 1;

    if (v < 7.5) {
        lean_target = 0;
        K = 1;
    } else if (v < 10) {
        const double f = clamp((v - 7.5) * 0.4, 0, 1);
        lean_target *= f;
        K = 1 - (1 - K) * f;
    }

    bool committed = false;
    if (T_jump < 3 && !roll) {
        const double w1 = clamp((3 - T_jump) / 2, 0, 1);
        K += (1 - K) * w1;
        V += (std::fmax(v, std::fabs(point_at(r, k).speed) + 2) - V) * w1;
        const double limit = pi / 2 - 7 * pi / 16 * w1;
        lean_target = clamp(lean_target, -limit, limit);
        const double w2 = clamp((3 - T_jump) / 3, 0, 1);
        Rmax += (pi / 8 - Rmax) * w2;
        // The speed kept up for a jump never rides into a rider ahead; but
        // one riding near the take-off speed is followed at his speed up the
        // face, not at the traffic term's share of it below, which flies the
        // jump short onto the landing's deck.
        if (other && V_traffic < HUGE_VAL) {
            const double take_off = std::fabs(point_at(r, J).speed), u = collide_rider_speed(other);
            if (u >= jump_follow_share * take_off) V_traffic = std::fmax(V_traffic, std::fmin(u, take_off));
            // At the foot of the face the robot is committed. The rider ahead
            // slows as he climbs it and leaves the lip before the robot gets
            // there; slowing for him as well, the robot would lose the climb
            // twice over and fly short into the gap behind him. Not on an
            // avoiding line: that passes a rider down near the jump.
            if (T_jump < jump_commit && !passing && !crashed(other) && u >= jump_commit_share * take_off &&
                level_distance(other, F) >= jump_commit_room) {
                V_traffic = std::fmax(V_traffic, take_off);
                committed = true;
            }
        }
        V = std::fmin(V, V_traffic);
    }

    const double e = (lean_target - lean) * gain;
    if ((e >= 0) != (lean >= 0)) Rmax *= 2;
    const double rho = clamp(e, -Rmax, Rmax);

    r->restricted_lock = (float)clamp((4 * clamp(std::fabs(rho) / pi, 0, 1) + 1) * pi / 180, 0, pi / 4);
    r->full_lock_speed = 1.0f;
    r->restricted_lock_speed = 50.0f;

    const double delta = clamp(rho - w[2], -0.125, 0.125);
    const double s0 = steer_servo(r, steer_front_slip_angle(r));
    double steer = s0;
    if (front_touches) {
        const double a = 4 * (w[2] - (rho - delta));
        const double h = clamp((4 - front_speed) / 4, 0, 1);
        steer = s0 + (a - s0) * h;
    }
    r->steer = (float)clamp(steer, -1, 1);

    autopilot_start_control(r, (float)v, (float)V);
    // Over the last of a long jump's face, full throttle unless a rider
    // ahead asks for less: the drive on the rear wheel holds the nose up
    // against the face's throw as the front leaves first, and the bike
    // leaves the lip at the line's speed rather than below it. Committed
    // behind one flying it ahead, a robot a little over the take-off speed
    // drives on as well: braked back to it at the foot of the face, it lost
    // the drive up the face and left the lip 7 ft/s short.
    const bool drive_on = V >= v || (committed && v < V + jump_commit_over);
    if (T_jump < takeoff_drive && !roll && drive_on && wheel_touches(r, 1) && long_flight(r, J)) {
        r->throttle = 1;
        r->front_brake = r->rear_brake = 0;
        K = 1;
    }

    const double x = K * r->throttle;
    if (robot->autopilot_stamp * sim_dt + 0.125 <= sim_tick * sim_dt)
        robot->throttle_state = (float)clamp(x, robot->throttle_state - 1.0 / 32, 1);
    else
        robot->throttle_state = (float)clamp(x, 0, robot->throttle_state + 1.0 / 32);
    r->throttle = crashed(r) ? 0 : (float)clamp(robot->throttle_state, 0, 1);
}

void autopilot_recover(rider* r)
{
    robot_state* robot = robot_of(r);
    const int count = robot->path.count;
    if (count <= 0) return;
    if (((double)sim_tick - robot->path_tick) * sim_dt > stall_restart) {
        robot->follow_state = 3;
        robot->path_index = sim_tick % count;
        robot->path_tick = sim_tick;
    }
    double P[3];
    to_array(P, point_at(r, robot->path_index));
    const int j = (int)std::trunc(autopilot_path_progress(r));
    const int J = jump_ahead(r, j);

    if (((double)sim_tick - robot->path_tick) * sim_dt <= stall_push) {
        double U[3], w[3];
        vec(U, dBodyGetLinearVel(r->frame_body));
        const double v = length(U);
        frame_rates(r, w);
        const double lean = body_pitch_angle(r->frame_body);
        dVector3 local;
        dBodyGetPosRelPoint(r->frame_body, P[0], P[1], P[2], local);
        const double x = local[0], z = local[2];
        r->dab = 0;
        double V = 15, limit;
        if (v < 10) {
            r->dab = crashed(r) ? 0 : 1;
            limit = 1.0 / 6;
            if (std::fabs(lean) > 1.0 / 6) V = 5;
        } else if (v < 20) {
            limit = 1.0 / 6 + (v - 10) / 30;
        } else {
            limit = 0.5;
        }
        double sigma;
        if (std::fabs(x) <= -z) sigma = z != 0 ? clamp(0.5 * x / z, -limit, limit) : 0;
        else sigma = x < 0 ? limit : -limit;
        if (-z < 4 * std::fabs(x) || (J >= 0 && J <= j + 8)) robot->follow_state = 3;
        const double rho = clamp(4 * (sigma - lean), -4, 4);
        r->steer = (float)clamp(2 * (w[2] - rho), -1, 1);
        autopilot_start_control(r, (float)v, (float)V);
        return;
    }

    // No progress for a long while: push the front wheel toward the target,
    // carry half the weight and centre the bars.
    const dReal* W = dBodyGetPosition(r->front_wheel_body);
    double toward[3] = {P[0] - W[0], P[1] - W[1], P[2] - W[2]};
    const double d = length(toward);
    float vel[3] = {0, 0, 0};
    if (d > 0)
        for (int i = 0; i < 3; i++) vel[i] = (float)(5 * toward[i] / d);
    body_push_velocity_toward(r->front_wheel_body, 2000, vel);
    dBodyAddForce(r->frame_body, 0, 16 * r->total_mass, 0);
    const double a = dJointGetHingeAngle(r->steering_joint), ar = dJointGetHingeAngleRate(r->steering_joint);
    r->steer = (float)clamp(-(a + ar) * 0.25, -1, 1);
    r->dab = crashed(r) ? 0 : 1;
    r->clutch = 0;
    r->throttle = 0;
    r->front_brake = r->rear_brake = 0;
}

bool autopilot_landing_clear(const rider* r, const line_point* p, int count)
{
    double U[3];
    vec(U, dBodyGetLinearVel(r->frame_body));
    const double v = length(U), none[2] = {0, 0};
    for (int J = 0; J + 1 < count; J++) {
        if (!(p[J].speed < 0 && p[J + 1].speed < 0)) continue;
        const int end = landing_end(p, count, J);
        if (landing_room(landing_riders(r, v, p, J, end), none) < landing_clearance) return false;
        J = end;
    }
    return true;
}
