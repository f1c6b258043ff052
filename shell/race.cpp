// The race state, the part of the race tick that the simulation needs and the
// race rules it uses (the speed order of the pair pass, the lost-time test);
// the session start, the ordering pass and the rest of the tick come with the
// game shell's race code.
#include "shell/race.h"

#include <cmath>

#include "net/net.h"
#include "resources/util.h"
#include "shell/settings.h"
#include "sim/collide.h"
#include "sim/object_grid.h"
#include "sim/physics.h"
#include "sim/rider.h"
#include "sim/rider_create.h"
#include "sim/state_history.h"
#include "sim/world.h"
#include "terrain/rut.h"

rider* rider_slots[rider_slot_count];
int32_t slot_kind[rider_slot_count];
int watched_slot;
race_order_entry race_order[rider_slot_count];
int race_order_count;
int32_t race_final_lap = race_final_lap_unknown;
int32_t race_half_lap = race_final_lap_unknown;
int start_flagger_tick;
int crash_knockout_ticks[crash_knockout_entries];
int race_start_tick;

void race_tick()
{
    const bool online = net_socket != -1;
    // Remote riders take their received state (late for a spectator, else
    // moved ahead from their last state).
    if (online) state_history_remote_pass();
    // The object pass (which makes the ground contacts first) for each locally
    // simulated rider, nothing for the others.
    rider* moving[rider_slot_count];
    int count = 0;
    for (int slot = 0; slot < rider_slot_count; slot++) {
        rider* r = rider_slots[slot];
        if (!r) continue;
        if (slot_kind[slot] != slot_kind_remote)
            collide_rider_objects(r);
        else
            collide_remote_noop(r);
        moving[count++] = r;
    }
    // Every pair of riders, the fastest first (the network's pairs come with the
    // multiplayer client).
    // A pair whose reach spheres are apart cannot touch: its tests are skipped.
    if (!online) {
        heap_sort(moving, count, sizeof(rider*), compare_rider_speed);
        double centre[rider_slot_count][3], reach[rider_slot_count];
        for (int i = 0; i < count; i++) reach[i] = collide_rider_reach(moving[i], centre[i]);
        for (int i = 0; i < count; i++)
            for (int j = i + 1; j < count; j++)
                if (!collide_riders_apart(centre[i], reach[i], centre[j], reach[j]))
                    collide_rider_pair(moving[i], moving[j], 0);
    }
    if (online)
        for (int slot = 0; slot < rider_slot_count; slot++)
            if (rider_slots[slot] && slot_kind[slot] == slot_kind_remote) rider_save_velocities(rider_slots[slot]);
    dWorldStep(ode_world, sim_dt);
    // Every contact and one-step joint acts in exactly one world step.
    dJointGroupEmpty(ode_contacts);
    if (online)
        for (int slot = 0; slot < rider_slot_count; slot++)
            if (rider_slots[slot] && slot_kind[slot] == slot_kind_remote) rider_restore_velocities(rider_slots[slot]);
    // Ruts, when on; riders driven from outside make none.
    if (runtime_settings.erode > 0)
        for (int slot = 0; slot < rider_slot_count; slot++)
            if (rider_slots[slot] && slot_kind[slot] != slot_kind_remote) rut_deform_terrain(rider_slots[slot]);
    for (int slot = 0; slot < rider_slot_count; slot++) {
        rider* r = rider_slots[slot];
        if (!r) continue;
        if (online && slot_kind[slot] == slot_kind_remote) rider_disable_bodies(r);
        rider_physics_step(r, slot_kind[slot] != slot_kind_remote);
    }
    sim_tick++;
}

float off_course_scale = 1.5f;
float off_course_bias = 10.0f;

int rider_gates_passed(const rider* r) { return r->gate_log.count; }

void rider_set_gate_tick(rider* r, int i, int tick)
{
    const int32_t not_known = -1;
    while (r->gate_log.count <= i)
        if (!grow_array_append(&r->gate_log, &not_known)) break;  // the log stops growing
    if (i >= 0 && i < r->gate_log.count) *grow_array_at<int32_t>(&r->gate_log, i) = tick;
}

void rider_set_gates_passed(rider* r, int n)
{
    if (n < r->gates_passed) r->finished = 0;
    if (n < r->gate_log.count) r->gate_log.count = n > 0 ? n : 0;
    r->gates_passed = n;
    r->spoiled = 0;
}

void update_race_results() {}

int compare_rider_speed(const void* pa, const void* pb)
{
    auto speed = [](const rider* r) {
        const dReal* v = dBodyGetLinearVel(r->frame_body);
        const float x = (float)v[0], y = (float)v[1], z = (float)v[2];
        return std::sqrt(z * z + (x * x + y * y));
    };
    const float a = speed(*static_cast<rider* const*>(pa)), b = speed(*static_cast<rider* const*>(pb));
    return a > b ? -1 : (a == b ? 0 : 1);
}

int rider_lost_time(const rider* r, int g)
{
    const float dt = (float)sim_dt;
    int t_prev = -1;
    for (int k = g - 1; k >= 0 && k >= g - 3 && t_prev == -1; k--) t_prev = rider_get_gate_tick(r, k);
    if (t_prev == -1) t_prev = race_start_tick;
    int t_next = -1;
    for (int k = g; k < rider_gates_passed(r) && t_next == -1; k++) t_next = rider_get_gate_tick(r, k);
    if (t_next == -1) t_next = sim_tick;
    for (int i = 0; i < race_order_count; i++) {
        const int slot = race_order[i].slot;
        if (slot < 0 || slot >= rider_slot_count || !rider_slots[slot]) continue;
        const rider* leader = rider_slots[slot];
        if (rider_gates_passed(leader) <= g) return 0;
        const int a = g >= 1 ? rider_get_gate_tick(leader, g - 1) : -1;
        const int b = rider_get_gate_tick(leader, g);
        if (a == -1 || b == -1) continue;
        const float lost = (float)(b - a) * dt * off_course_scale + off_course_bias;
        return lost + (float)t_prev * dt <= (float)t_next * dt ? 1 : 0;
    }
    return 0;
}

// Finished, no gate passed, or time lost over one of the last gates (up to four).
static bool off_course(rider* r)
{
    if (rider_check_finished(r)) return true;
    const int n = rider_gates_passed(r);
    if (n == 0) return true;
    for (int g = n - 3 > 1 ? n - 3 : 1; g <= n; g++)
        if (rider_lost_time(r, g)) return true;
    return false;
}

int remote_rider_filter(int slot)
{
    rider* own = net_own_slot >= 0 && net_own_slot < rider_slot_count ? rider_slots[net_own_slot] : nullptr;
    if (!own) return 1;
    rider* r = slot >= 0 && slot < rider_slot_count ? rider_slots[slot] : nullptr;
    if (!r) return 1;
    if (slot != net_own_slot) {
        const int64_t age = (int64_t)sim_tick - net_slot_tables[slot].last_state_tick;
        if ((double)age * sim_dt >= 1.0) return 0;
    }
    if (race_order_count <= 1 || (double)((int64_t)sim_tick - race_start_tick) * sim_dt < off_course_bias) return 1;
    if (off_course(own)) return 1;
    return off_course(r) ? 0 : 1;
}
