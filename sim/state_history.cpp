// The state history of remote riders, its fetch with blending, extrapolation
// and the velocities kept across the world step.
#include "sim/state_history.h"

#include <ode/ode.h>

#include <cmath>
#include <cstring>

#include "game/connection.h"
#include "resources/mathlib.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "terrain/height.h"
#include "terrain/terrain.h"

// Keeps a ring of recent records per rider slot and turns it into a pose for any tick. Append
// writes entries in arrival order; fetch walks back from the newest to the two entries around the
// wanted tick and has them blended field by field in packed form. The remote pass drives this each
// tick: a spectator applies a fetched, delayed record, while a racer skips the ring and pushes the
// bodies ahead along their last velocity. The velocity save and restore work on their own and must
// be called as a pair, save first.
state_history_slot state_history[rider_slot_count];

// The history is empty from the start, before the network first resets it.
static const int history_ready = (state_history_reset(), 1);

static bool slot_ok(int slot) { return slot >= 0 && slot < rider_slot_count; }

static float clamp01(float v)
{
    // Written as a negated test so that NaN also becomes 0.
    if (!(v >= 0)) return 0;
    return v > 1 ? 1 : v;
}

// The live rider of the slot, or 39 zero bytes.
static void live_or_zeros(int slot, uint8_t out[state_record_bytes])
{
    const rider* r = slot_ok(slot) ? race_session.rider_slots[slot] : nullptr;
    if (r) state_record_encode(r, out);
    else memset(out, 0, state_record_bytes);
}

// Blends one packed number of k bytes by unpacking both ends to fractions and packing the result
// again.
static void lerp_field(uint8_t* out, const uint8_t* a, const uint8_t* b, int k, float t)
{
    const float fa = state_field_fraction(a, k), fb = state_field_fraction(b, k);
    state_field_pack(out, k, fa + t * (fb - fa));
}

// Each component is a 2-byte fraction mapped from [0, 1] to [-1, 1]: 0.75 stands for 0.5, and
// packing maps it back with (0.5 + 1) / 2.
static void blend_quaternion(uint8_t* out, const uint8_t* a, const uint8_t* b, float t)
{
    float qa[4], qb[4], q[4];
    for (int i = 0; i < 4; i++) {
        qa[i] = state_field_fraction(a + 2 * i, 2) * 2 - 1;
        qb[i] = state_field_fraction(b + 2 * i, 2) * 2 - 1;
    }
    const float len = quat_blend_short(qa, qb, t, q);
    if (!(len > 0) || !std::isfinite(len)) {  // no orientation between them
        memcpy(out, a, 8);
        return;
    }
    for (int i = 0; i < 4; i++) {
        float c = q[i] / len;
        // Rounding in the division can leave a component just past 1, which would pack a fraction
        // outside [0, 1].
        c = c < -1 ? -1 : (c > 1 ? 1 : c);
        state_field_pack(out + 2 * i, 2, (c + 1) / 2);
    }
}

// Axle bytes as turn fractions: the wheel is taken to have turned between
// -1/8 and +7/8 of a turn from a to b.
static uint8_t blend_axle(uint8_t a_byte, uint8_t b_byte, float t)
{
    float a = (float)a_byte / 255, b = (float)b_byte / 255;
    // Shifting one end by a whole turn makes the blend cross the byte's wrap. With a = 250 and b =
    // 10 the ends become -0.020 and 0.039; at t = 0.25 that gives -0.005, which line by line below
    // returns to 0.995.
    if (b < a - 0.125f) a -= 1;
    else if (b > a + 0.875f) b -= 1;
    float f = a + t * (b - a);
    if (f < 0) f += 1;
    uint8_t out;
    state_field_pack(&out, 1, clamp01(f));
    return out;
}

void state_history_reset()
{
    for (state_history_slot& s : state_history) {
        s.newest = 0;
        // Zeroed storage would pass for a record of tick 0, so empty entries need a negative tick.
        for (int32_t& tick : s.ticks) tick = -1;
    }
}

void state_history_append(int slot, int32_t tick, const uint8_t record[state_record_bytes])
{
    if (!slot_ok(slot)) return;
    state_history_slot& s = state_history[slot];
    // Only the newest entry is compared. The walk in state_history_fetch relies on ticks rising
    // toward the newest, so records should be appended in tick order.
    if (s.ticks[s.newest] == tick) return;
    // After a reset the first record lands in entry 1; once the ring is full, each new one
    // overwrites the oldest.
    s.newest = (s.newest + 1) % state_history_length;
    s.ticks[s.newest] = tick;
    memcpy(s.records[s.newest].bytes, record, state_record_bytes);
}

void state_history_fetch(int slot, uint8_t out[state_record_bytes], int32_t tick)
{
    if (!slot_ok(slot)) {
        memset(out, 0, state_record_bytes);
        return;
    }
    const state_history_slot& s = state_history[slot];
    int a = s.newest, steps = 0;
    // Stops at the first entry older than tick, so b, the one after it, is at or past tick. An
    // empty entry's -1 also ends the walk for any tick from 0 up. The step count keeps a full ring
    // of later records from looping forever.
    while (steps < state_history_length && s.ticks[a] >= tick) {
        a = a == 0 ? state_history_length - 1 : a - 1;
        steps++;
    }
    const int b = (a + 1) % state_history_length;
    const int32_t ta = s.ticks[a], tb = s.ticks[b];
    // The newest entry is already older than tick: it is repeated as it is, not carried forward.
    if (steps == 0) {
        if (ta < 0) live_or_zeros(slot, out);
        else memcpy(out, s.records[a].bytes, state_record_bytes);
    } else if (steps == state_history_length || (ta < 0 && tb < 0)) {
        // Every entry is at or past tick, so nothing earlier is left to blend from.
        live_or_zeros(slot, out);
    } else if (ta < 0 || tick >= tb) {
        // Either the history starts at b, or b matches tick exactly.
        memcpy(out, s.records[b].bytes, state_record_bytes);
    } else if (tb <= ta || tick <= ta) {
        memcpy(out, s.records[a].bytes, state_record_bytes);
    } else {
        // With records at ticks 100 and 104, tick 101 gives t = 0.25. The differences are taken in
        // double, where 32-bit ticks are exact and cannot overflow.
        const float t = (float)((double)tick - ta) / (float)((double)tb - ta);
        state_history_blend(out, s.records[a].bytes, s.records[b].bytes, t);
    }
    // Done after all branches, so copied and live records get the same masking as blended ones.
    out[state_at_swingarm] &= state_joint_mask;
    out[state_at_fork] &= state_joint_mask;
}

void state_history_blend(uint8_t out[state_record_bytes], const uint8_t a[state_record_bytes],
                         const uint8_t b[state_record_bytes], float t)
{
    if (t == 0) {
        memcpy(out, a, state_record_bytes);
        return;
    }
    t = clamp01(t);
    const state_record_layout& L = state_layout_v5;
    for (int i = 0; i < 3; i++) {
        const int at = state_at_frame_position + 3 * i;
        lerp_field(out + at, a + at, b + at, 3, t);
    }
    blend_quaternion(out + state_at_frame_quaternion, a + state_at_frame_quaternion, b + state_at_frame_quaternion, t);
    for (int i : {state_at_steering, state_at_swingarm, state_at_fork}) {
        // The joint bytes carry their value in the upper seven bits.
        uint8_t ja = a[i], jb = b[i];
        // Masked before the blend so that the low bit does not sway the value, and again
        // afterwards because packing can set it.
        if (i != state_at_steering) {
            ja &= state_joint_mask;
            jb &= state_joint_mask;
        }
        lerp_field(out + i, &ja, &jb, 1, t);
    }
    out[state_at_swingarm] &= state_joint_mask;
    out[state_at_fork] &= state_joint_mask;
    for (int i = 0; i < 3; i++) {
        const int at = L.rider + 2 * i;
        lerp_field(out + at, a + at, b + at, 2, t);
    }
    blend_quaternion(out + L.rider_quaternion, a + L.rider_quaternion, b + L.rider_quaternion, t);
    for (int at : {L.axles, L.axles + 1}) out[at] = blend_axle(a[at], b[at], t);
    // The low four bits of the control byte blend; the high four are a's.
    const int la = a[L.control] & 15, lb = b[L.control] & 15;
    // The cast drops the fraction: 4 and 9 at t = 0.5 give 6.5, stored as 6.
    int low = (int)((float)la + t * (float)(lb - la));
    low = low < 0 ? 0 : (low > 15 ? 15 : low);
    out[L.control] = (uint8_t)((a[L.control] & 0xF0) | low);
    lerp_field(out + L.rpm, a + L.rpm, b + L.rpm, 2, t);
}

// Starts from the stored body_positions, not the engine's current ones, so repeated calls with a
// growing n do not add up. All bodies move by the same offset, which keeps their spacing;
// rotations and velocities stay as they are.
void rider_extrapolate(rider* r, int n)
{
    const dReal* v = dBodyGetLinearVel(r->frame_body);
    const float span = (float)n * (float)sim_dt;
    float d[3];
    for (int i = 0; i < 3; i++) {
        d[i] = (float)v[i] * span;
        if (!std::isfinite(d[i])) d[i] = 0;  // a body state gone bad moves nothing
    }
    // The bottom of the rear tyre's rim circle stays above the ground.
    dVector3 down;
    dBodyVectorToWorld(r->frame_body, 0, -r->bike.rear_wheel.major_radius, 0, down);
    float q[3];
    for (int i = 0; i < 3; i++) q[i] = r->body_positions[body_rear_wheel][i] + d[i] + (float)down[i];
    if (terrain_current) {
        const float ground = terrain_height_at(terrain_current, q[0], q[2]);
        // Only ever lifts: with the tyre point at 2.0 and ground at 2.5, every body rises by 0.5.
        if (q[1] < ground) d[1] += ground - q[1];
    }
    const rider_body_list bodies = rider_bodies(r);
    for (int i = 0; i < rider_body_count; i++) {
        const float* p = r->body_positions[i];
        dBodySetPosition(bodies.at[i], p[0] + d[0], p[1] + d[1], p[2] + d[2]);
    }
}

// Row i belongs to bodies.at[i] here and in rider_restore_velocities, so both depend on
// rider_bodies giving the same order.
void rider_save_velocities(rider* r)
{
    const rider_body_list bodies = rider_bodies(r);
    for (int i = 0; i < rider_body_count; i++) {
        const dReal* v = dBodyGetLinearVel(bodies.at[i]);
        const dReal* w = dBodyGetAngularVel(bodies.at[i]);
        for (int k = 0; k < 3; k++) {
            r->saved_linear_velocity[i][k] = (float)v[k];
            r->saved_angular_velocity[i][k] = (float)w[k];
        }
    }
}

void rider_restore_velocities(rider* r)
{
    const rider_body_list bodies = rider_bodies(r);
    for (int i = 0; i < rider_body_count; i++) {
        const float* v = r->saved_linear_velocity[i];
        const float* w = r->saved_angular_velocity[i];
        dBodySetLinearVel(bodies.at[i], v[0], v[1], v[2]);
        dBodySetAngularVel(bodies.at[i], w[0], w[1], w[2]);
    }
}

void state_history_remote_pass()
{
    if (net_connection.socket == -1) return;
    const bool spectator = net_connection.own_start_gate == net_spectator_gate;
    for (int slot = 0; slot < rider_slot_count; slot++) {
        rider* r = race_session.rider_slots[slot];
        if (!r || race_session.slot_kind[slot] != slot_kind_remote) continue;
        if (spectator) {
            uint8_t record[state_record_bytes];
            // In the first ticks this is negative, every entry counts as later, and the fetch
            // hands back the rider's own live state.
            state_history_fetch(slot, record, sim_tick - state_spectator_delay);
            state_record_apply(r, record, state_record_version, 1);
        } else {
            const int64_t behind = (int64_t)sim_tick - net_slot_tables[slot].last_state_tick;
            // 10 ticks behind moves the rider 10 ticks, 200 behind only 64; a state at or ahead of
            // sim_tick moves nothing.
            if (behind > 0) rider_extrapolate(r, (int)(behind < state_extrapolate_limit ? behind : state_extrapolate_limit));
        }
    }
}
