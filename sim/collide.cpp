// The rider-ground pass and the crash start it shares with the object pass.
#include "sim/collide.h"

#include <cmath>
#include <cstdint>

#include "render/feet.h"
#include "shell/race.h"
#include "sim/body.h"
#include "sim/contact.h"
#include "sim/rider.h"
#include "terrain/terrain.h"

// Ticks of a crash before the knock-out extra.
constexpr int32_t crash_base_ticks = 512;
// Squared linear speed (ft/s) above which an upside-down landing crashes.
constexpr float crash_ground_speed_sq = 25;

namespace {

// The shape's sphere contacts against the terrain on its body; 0 for a part
// the rider does not have.
int shape_on_ground(shape* s, dBodyID body)
{
    if (!s || !body) return 0;
    float position[3], rotation[9];
    body_placement(body, position, rotation);
    return contact_shape_terrain(s, body, position, rotation, terrain_current);
}

void point_velocity(dBodyID body, const float p[3], float out[3])
{
    dVector3 v;
    dBodyGetPointVel(body, p[0], p[1], p[2], v);
    for (int i = 0; i < 3; i++) out[i] = (float)v[i];
}

}  // namespace

float collide_grip_factor(const rider* r)
{
    if (!(r->arcade_flags & arcade_flag_arcade)) return 1;
    const float lean = body_roll_angle(r->frame_body);
    float k = 4 * std::fabs(lean) / 3.14159265f;
    if (!(k < 1)) k = 1;
    return 1 - 0.375f * k;
}

void collide_crash_start(rider* r)
{
    if (r->rider_joint) dJointAttach(r->rider_joint, nullptr, nullptr);
    rider_foot_points(r, r->tether_a_pos, nullptr, r->tether_b_pos, nullptr);
    point_velocity(r->rider_body, r->tether_a_pos, r->tether_a_vel);
    point_velocity(r->rider_body, r->tether_b_pos, r->tether_b_vel);
    int c = r->crash_count;
    c = c < 0 ? 0 : (c > crash_knockout_entries - 1 ? crash_knockout_entries - 1 : c);
    // The table comes from the race server; a huge entry saturates rather
    // than wrapping the timer negative.
    int64_t ticks = (int64_t)crash_base_ticks + crash_knockout_ticks[c];
    if (ticks > INT32_MAX) ticks = INT32_MAX;
    r->crash_timer = (int32_t)ticks;
    r->crash_count += 1;
}

int collide_rider_ground(rider* r)
{
    const float grip = collide_grip_factor(r);
    int W = 0;
    for (wheel_contact& wc : r->wheel_contacts) {
        if (wc.body) W |= contact_wheel_terrain(terrain_current, &wc, grip);
        else wc.contact.depth = 0;
    }

    // The frame may scrape the ground without spoiling the run; any other part
    // touching it does.
    W |= shape_on_ground(r->frame_shape, r->frame_body);
    int P = 0;
    P |= shape_on_ground(r->fork_upper_shape, r->fork_upper_body);
    P |= shape_on_ground(r->fork_lower_shape, r->fork_lower_body);
    P |= shape_on_ground(r->swingarm_shape, r->swingarm_body);
    if (shape_on_ground(r->rider_shape, r->rider_body)) {
        P |= 1;
        // Element (1, 1): the world y of the body's own y axis.
        const dReal* m = dBodyGetRotation(r->rider_body);
        const dReal* v = dBodyGetLinearVel(r->rider_body);
        const float vx = (float)v[0], vy = (float)v[1], vz = (float)v[2];
        const bool upside_down = (float)m[5] < 0;
        const bool fast = vx * vx + vy * vy + vz * vz > crash_ground_speed_sq;
        if (upside_down && fast && r->crash_timer < 1 && r->bump_timer >= 0) collide_crash_start(r);
    }
    if (P && r->spoiled == 0) r->spoiled = 1;
    return W | P;
}

int collide_remote_noop(rider*)
{
    return 0;
}
